/*
 * Stores and loads the files of the classification steps: labelled patterns as text (MVP), sets of
 * trial maps in binary (FMP), and text files with GLM settings and voxel coordinates. The text
 * writers build the whole content in memory and hand it over in one go, while the text readers
 * take it apart word by word in the same order. Each reader fills local objects and gives them to
 * the caller as its last step, so a failure leaves the caller's data as they were. The outcome is
 * a status, with a message where there is something to explain.
 */
#include "classify/ClassificationFiles.h"

#include "core/AtomicFile.h"
#include "core/ByteOrder.h"
#include "core/TextWords.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

ClassificationFileResult fileResult(ClassificationFileStatus status, const QString& message = QString()) {
    return ClassificationFileResult{status, message};
}

// Turns the status of a write into the result for the caller. A failed write leaves the switch and
// shares the return below it. openMessage matters only for OpenFailed; writeFMPFile passes an
// empty one because it reports a failed open itself.
ClassificationFileResult writeResult(FileWriteStatus status, const QString& openMessage, const QString& path,
                                     const QString& reason) {
    switch (status) {
    case FileWriteStatus::Written:
        return fileResult(ClassificationFileStatus::Done);
    case FileWriteStatus::OpenFailed:
        return fileResult(ClassificationFileStatus::OpenFailed, openMessage);
    case FileWriteStatus::WriteFailed:
        break;
    }
    return fileResult(
        ClassificationFileStatus::WriteFailed,
        QStringLiteral("Could not write \"%1\" completely (%2) - the file was not saved.").arg(path, reason));
}

// The line number is the current position of words, so this has to be called before any further
// word is read.
ClassificationFileResult invalidFile(const QString& path, const TextWords& words, const QString& what) {
    return fileResult(
        ClassificationFileStatus::Invalid,
        QStringLiteral("The file \"%1\" is not valid (line %2): %3.").arg(path).arg(words.line()).arg(what));
}

// The key of a text header, padded with blanks to its column.
QString keyColumn(const QString& key, int width) {
    // A key longer than width is not cut but returned without any blank, and would then run into
    // its value. "NrOfExemplars:" has 14 characters, so a width of 15 leaves exactly one blank.
    return key.leftJustified(width, QLatin1Char(' '));
}

// %g with 6 significant digits, in the C locale whatever the process locale is.
QString numberField(double value, int width) {
    // The width is a minimum: 0.5 in a width of 12 gets nine blanks in front, and a longer number
    // is written in full. Six digits also mean that values are rounded on their way through a
    // file: 1234567 is stored as 1.23457e+06.
    return QString::asprintf("%*g", width, value);
}

// Tells a missing file, reported without a message, from one that exists but cannot be read.
// failure is set only when the result is false.
bool readTextFile(const QString& path, QString& text, ClassificationFileResult& failure, const QString& openMessage) {
    if (!QFileInfo::exists(path)) {
        failure = fileResult(ClassificationFileStatus::Missing);
        return false;
    }
    if (!readLatin1TextFile(path, text)) {
        failure = fileResult(ClassificationFileStatus::OpenFailed, openMessage);
        return false;
    }
    return true;
}

// The texts passed in consist of ASCII keys and numbers, so the conversion to Latin-1 loses
// nothing.
ClassificationFileResult writeText(const QString& path, const QString& text, const QString& openMessage) {
    QString reason;
    const FileWriteStatus status = writeFileAtomicallyStatus(path, text.toLatin1(), &reason);
    return writeResult(status, openMessage, path, reason);
}

} // namespace

// ---- MVP ----

QString mvpFileText(const DoubleMatrix& patterns, const DoubleVector& labels) {
    // One label belongs to each row; with unequal counts the loop below could read beyond the
    // labels.
    if (labels.size() != patterns.rows())
        return QString();
    QString text;
    text += keyColumn(QStringLiteral("FileVersion:"), 15) + QStringLiteral("1\n\n");
    text += keyColumn(QStringLiteral("NrOfExemplars:"), 15) + QString::number(patterns.rows()) + QLatin1Char('\n');
    text +=
        keyColumn(QStringLiteral("NrOfFeatures:"), 15) + QString::number(patterns.columns()) + QStringLiteral("\n\n");
    for (int i = 0; i < patterns.rows(); i++) {
        // A row is the label in 3 columns, then each feature in 12 columns. The blank in front of
        // each feature is needed: -1.23457e+06 fills all 12 columns and would otherwise join the
        // number before it, and the reader splits at blanks.
        text += numberField(labels[i], 3) + QLatin1Char(' ');
        for (int k = 0; k < patterns.columns(); k++)
            text += QLatin1Char(' ') + numberField(patterns[i][k], 12);
        text += QLatin1Char('\n');
    }
    return text;
}

// The folder "/data", kind "train", region "V1", classes "A" and "B" and counts "10-10" give
// "/data/train_V1_A-B_10-10.mvp". Without class names that part drops out together with its
// separator.
QString mvpFilePath(const QString& folder, const QString& kind, const QString& roiName, const QStringList& classNames,
                    const QString& countsText) {
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += kind + QLatin1Char('_') + roiName;
    for (int i = 0; i < classNames.size(); i++)
        path += (i == 0 ? QLatin1Char('_') : QLatin1Char('-')) + classNames[i];
    return path + QLatin1Char('_') + countsText + QStringLiteral(".mvp");
}

ClassificationFileResult writeMVPFile(const QString& path, const DoubleMatrix& patterns, const DoubleVector& labels) {
    // Tested before the text is built, because mvpFileText answers a mismatch with an empty
    // string, which would be written as an empty file.
    if (labels.size() != patterns.rows())
        return fileResult(ClassificationFileStatus::Invalid,
                          QStringLiteral("The pattern matrix has %1 rows but %2 labels - nothing was written.")
                              .arg(patterns.rows())
                              .arg(labels.size()));
    return writeText(path, mvpFileText(patterns, labels),
                     QStringLiteral("Unable to open multi-voxel pattern file for writing!"));
}

ClassificationFileResult readMVPFile(const QString& path, DoubleMatrix& patterns, DoubleVector& labels) {
    QString text;
    ClassificationFileResult failure;
    if (!readTextFile(path, text, failure,
                      QStringLiteral("Unable to open multi-voxel pattern file \"%1\" for reading!").arg(path)))
        return failure;
    TextWords words(text);
    int version = 0, rows = 0, columns = 0;
    // The three reads follow the order in which mvpFileText writes the header, and the first one
    // that fails ends the chain.
    if (!words.keyInt(version) || !words.keyInt(rows) || !words.keyInt(columns))
        return invalidFile(path, words,
                           QStringLiteral("the header needs a version and the counts of exemplars and features"));
    if (rows < 0 || columns < 0)
        return invalidFile(path, words, QStringLiteral("negative count of exemplars or features"));
    // Each exemplar takes one word for its label and one per feature: 3 exemplars of 4 features
    // need 15 words. The product is formed in 64 bits, where two int counts cannot overflow it.
    // Checking it before the matrix is created keeps a wrong exemplar count from deciding how much
    // memory is taken.
    const qint64 values = qint64(rows) * (qint64(columns) + 1);
    if (!words.hasWords(values))
        return invalidFile(path, words,
                           QStringLiteral("the header announces %1 exemplars of %2 features, the file is shorter")
                               .arg(rows)
                               .arg(columns));
    DoubleMatrix readPatterns(rows, columns);
    DoubleVector readLabels(rows);
    for (int i = 0; i < rows; i++) {
        if (!words.finiteDoubleValue(readLabels[i]))
            return invalidFile(path, words, QStringLiteral("\"%1\" is not a label").arg(words.lastWord()));
        for (int k = 0; k < columns; k++)
            if (!words.finiteDoubleValue(readPatterns[i][k]))
                return invalidFile(path, words, QStringLiteral("\"%1\" is not a feature value").arg(words.lastWord()));
    }
    // The earlier check only proved that there are enough words; this one refuses a file with
    // more, whose counts and contents do not belong together.
    if (!words.atEnd())
        return invalidFile(
            path, words,
            QStringLiteral("the file holds more than the %1 exemplars of %2 features its header announces")
                .arg(rows)
                .arg(columns));
    patterns = std::move(readPatterns);
    labels = std::move(readLabels);
    return fileResult(ClassificationFileStatus::Done);
}

// ---- FMP ----

namespace {

// Two 16-bit values, then four 32-bit ones: the map count at offset 4, columns at 8, rows at 12
// and slices at 16, which makes 20 bytes.
constexpr qint64 fmpHeaderBytes = 2 + 2 + 4 * 4;

} // namespace

// The layout is the fixed header, then the names, each ended by a zero byte, then the voxel values
// of map after map. readFMPFile depends on this order and on names and maps matching by position.
ClassificationFileResult writeFMPFile(const QString& path, const TrialMaps& trialMaps) {
    const qint64 voxels = trialMaps.voxelsPerMap();
    const auto maps = static_cast<qint64>(trialMaps.maps.size());
    // The count is stored in 32 bits, hence the upper limit, and each map needs its own name
    // because the reader expects as many names as maps.
    if (maps == 0 || trialMaps.columns <= 0 || trialMaps.rows <= 0 || trialMaps.slices <= 0 ||
        trialMaps.names.size() != maps || maps > std::numeric_limits<qint32>::max())
        return fileResult(ClassificationFileStatus::Invalid, QStringLiteral("No map data to save."));
    // The conversion further down reads this many floats from each map without looking at its
    // size, so a shorter map would be read beyond its end.
    for (const std::vector<float>& map : trialMaps.maps)
        if (static_cast<qint64>(map.size()) != voxels)
            return fileResult(ClassificationFileStatus::Invalid,
                              QStringLiteral("A map does not fit the dimensions - nothing was saved."));
    QByteArray header;
    // Together with the next value this fills bytes 0 to 3, which readFMPFile steps over without
    // using them.
    appendInt16(header, 1);
    appendInt16(header, 1);
    appendInt32(header, static_cast<int>(maps));
    appendInt32(header, trialMaps.columns);
    appendInt32(header, trialMaps.rows);
    appendInt32(header, trialMaps.slices);
    for (const QString& name : trialMaps.names) {
        // Latin-1 takes one byte per character, so a stored name has at most maxTrialMapNameLength
        // bytes before its zero byte.
        header += name.left(TrialMaps::maxTrialMapNameLength).toLatin1();
        header += '\0';
    }
    QString reason;
    CheckedFileWriter writer(path, &reason);
    if (!writer.open())
        return fileResult(ClassificationFileStatus::OpenFailed,
                          QStringLiteral("Can not open specified file for saving map data !"));
    writer.write(header);
    // One buffer serves all maps. It can stay uninitialized because each conversion overwrites it
    // completely.
    QByteArray bytes(static_cast<qsizetype>(voxels) * 4, Qt::Uninitialized);
    for (const std::vector<float>& map : trialMaps.maps) {
        qToLittleEndian<float>(map.data(), voxels, bytes.data());
        writer.write(bytes);
    }
    // The single writes are not checked one by one; the result rests on commit(). reason is passed
    // by reference, so a text that commit() leaves there reaches the message whatever the order in
    // which the arguments are evaluated.
    return writeResult(writer.commit() ? FileWriteStatus::Written : FileWriteStatus::WriteFailed, QString(), path,
                       reason);
}

ClassificationFileResult readFMPFile(const QString& path, TrialMaps& trialMaps) {
    const QString openMessage = QStringLiteral("Unable to open map file for reading!");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fileResult(QFileInfo::exists(path) ? ClassificationFileStatus::OpenFailed
                                                  : ClassificationFileStatus::Missing,
                          openMessage);
    const auto refuse = [&path](const QString& what) {
        return fileResult(ClassificationFileStatus::Invalid,
                          QStringLiteral("The map file \"%1\" is not valid: %2.").arg(path, what));
    };
    const qint64 size = file.size();
    const QByteArray header = file.read(fmpHeaderBytes);
    if (header.size() != fmpHeaderBytes)
        return refuse(QStringLiteral("the header is incomplete"));
    TrialMaps read;
    const qint32 maps = loadInt32(header.constData() + 4);
    read.columns = loadInt32(header.constData() + 8);
    read.rows = loadInt32(header.constData() + 12);
    read.slices = loadInt32(header.constData() + 16);
    // Values below 1 have to be gone before the next step, which divides by the dimensions.
    if (maps < 1 || read.columns < 1 || read.rows < 1 || read.slices < 1)
        return refuse(QStringLiteral("the map count and the dimensions must be positive"));
    // Every name takes at least its zero byte; the maps follow the names. The dimensions are
    // compared with the bytes one factor at a time, so that their product never overflows.
    const qint64 remaining = size - fmpHeaderBytes;
    // Example: 97 bytes remain for maps of 2 x 3 x 4 voxels. That is room for 24 floats; 2 is
    // within 24, 3 within 24 / 2 = 12 and 4 within 24 / 6 = 4, so the dimensions fit and voxels
    // becomes 24.
    const qint64 floats = remaining / 4;
    const bool fits = read.columns <= floats && read.rows <= floats / read.columns &&
                      read.slices <= floats / (qint64(read.columns) * read.rows);
    const qint64 voxels = fits ? read.voxelsPerMap() : 0;
    // A map needs its voxels and at least one byte of name. In the example that is 97 bytes, so 97
    // / 97 allows one map. The added 1 also keeps the divisor from being zero.
    if (!fits || maps > remaining / (voxels * 4 + 1))
        return refuse(QStringLiteral("the header announces %1 maps of %2 x %3 x %4 voxels, the file is shorter")
                          .arg(maps)
                          .arg(read.columns)
                          .arg(read.rows)
                          .arg(read.slices));
    const QByteArray rest = file.readAll();
    qsizetype position = 0;
    for (qint32 m = 0; m < maps; m++) {
        const qsizetype end = rest.indexOf('\0', position);
        if (end < 0)
            return refuse(QStringLiteral("map name %1 has no end").arg(m + 1));
        const QByteArray name = rest.mid(position, end - position);
        // The name is cut to the same length as in the writer, but position moves past the full
        // stored name, so a longer one does not shift what follows.
        read.names.append(QString::fromLatin1(name.left(TrialMaps::maxTrialMapNameLength)));
        position = end + 1;
    }
    const qint64 mapBytes = voxels * 4;
    // The first check counted one byte per name; now the real lengths are known. In the example a
    // name "A" takes 2 of the 97 bytes, and the 95 left are too few for the 96 of the map. Bytes
    // after the last map are ignored.
    if (rest.size() - position < maps * mapBytes)
        return refuse(QStringLiteral("the map data are incomplete"));
    read.maps.resize(static_cast<size_t>(maps));
    for (qint32 m = 0; m < maps; m++) {
        std::vector<float>& map = read.maps[static_cast<size_t>(m)];
        map.resize(static_cast<size_t>(voxels));
        // The names have varying lengths, so the values can start at any address; this function
        // accepts unaligned input and swaps bytes where the machine needs it.
        qFromLittleEndian<float>(rest.constData() + position + m * mapBytes, voxels, map.data());
    }
    trialMaps = std::move(read);
    return fileResult(ClassificationFileStatus::Done);
}

// ---- single-trial settings ----

namespace {

// The longest key, "ConditionDurationForTrialWindow:", has 32 characters, so this width leaves one
// blank before its value. A longer key needs a larger width.
constexpr int settingsKeyWidth = 33;

QString settingsLine(const char* key, int value) {
    return keyColumn(QString::fromLatin1(key), settingsKeyWidth) + QString::number(value) + QLatin1Char('\n');
}

} // namespace

// The order of the lines is part of the format: readSingleTrialGLMSettings assigns the values by
// position, so a line added, removed or moved here needs the same change there.
QString singleTrialGlmSettingsText(const SingleTrialGlmSettings& s) {
    QString text = keyColumn(QStringLiteral("FileVersion:"), 15) + QStringLiteral("1\n\nUsedGLMSettings:\n");
    text += settingsLine("StandardTwoGamma:", s.standardTwoGamma);
    text += settingsLine("ConditionDurationForTrialWindow:", s.conditionDurationForTrialWindow);
    text += settingsLine("AddedLinearPredictor:", s.addedLinearPredictor);
    text += settingsLine("TrialWindowPreOnsetValue:", s.preOnset);
    text += settingsLine("TrialWindowPostOnsetValue:", s.postOnset);
    text += settingsLine("TrialsEstimatedAsTValues:", s.tValues);
    text += settingsLine("TrialsEstimatedAsBValues:", s.betaValues);
    text += settingsLine("TrialsEstimatedAsPercentValues:", s.percentValues);
    text += settingsLine("TrialsTimeCourseZNormalized:", s.zNormalized);
    text += settingsLine("IntensityExclusionCriterion:", s.intensityExclusionCriterion);
    return text;
}

ClassificationFileResult writeSingleTrialGLMSettings(const QString& path, const SingleTrialGlmSettings& settings) {
    return writeText(path, singleTrialGlmSettingsText(settings),
                     QStringLiteral("Unable to open \"%1\" for writing!").arg(path));
}

ClassificationFileResult readSingleTrialGLMSettings(const QString& path, SingleTrialGlmSettings& settings) {
    QString text;
    ClassificationFileResult failure;
    if (!readTextFile(path, text, failure, QStringLiteral("Unable to open \"%1\" for reading!").arg(path)))
        return failure;
    TextWords words(text);
    // "FileVersion:" and its value, then "UsedGLMSettings:".
    if (!words.skip(3))
        return invalidFile(path, words, QStringLiteral("the header is incomplete"));
    // One slot for each line that singleTrialGlmSettingsText writes after its header, in the same
    // order.
    int values[10] = {};
    for (int& value : values)
        if (!words.keyInt(value))
            return invalidFile(path, words, QStringLiteral("a setting and its whole-number value are expected"));
    SingleTrialGlmSettings read;
    // For the on/off settings any number other than 0 counts as on.
    read.standardTwoGamma = values[0] != 0;
    read.conditionDurationForTrialWindow = values[1] != 0;
    read.addedLinearPredictor = values[2] != 0;
    read.preOnset = values[3];
    read.postOnset = values[4];
    read.tValues = values[5] != 0;
    read.betaValues = values[6] != 0;
    read.percentValues = values[7] != 0;
    read.zNormalized = values[8] != 0;
    read.intensityExclusionCriterion = values[9];
    // Both limits are allowed values. Only the two window lengths have a range here; the exclusion
    // criterion is taken as read.
    for (int window : {read.preOnset, read.postOnset})
        if (window < 0 || window > SingleTrialGlmSettings::maxWindowVolumes)
            return invalidFile(path, words,
                               QStringLiteral("a trial window of %1 volumes is outside 0 to %2")
                                   .arg(window)
                                   .arg(SingleTrialGlmSettings::maxWindowVolumes));
    settings = read;
    return fileResult(ClassificationFileStatus::Done);
}

// ---- training voxels ----

bool TrainingVoxels::fitVolume(int columns, int rows, int slices) const {
    // Indices count from 0, so with 64 columns an x of 63 fits and 64 does not. x, y and z must
    // have equal lengths, and an empty set fits any volume.
    for (int v = 0; v < size(); v++)
        if (x[v] < 0 || x[v] >= columns || y[v] < 0 || y[v] >= rows || z[v] < 0 || z[v] >= slices)
            return false;
    return true;
}

QString trainingVoxelsText(const TrainingVoxels& voxels) {
    QString text = keyColumn(QStringLiteral("FileVersion:"), 15) + QStringLiteral("1\n\nNrOfVoxels: ") +
                   QString::number(voxels.size()) + QLatin1Char('\n');
    // The voxel 3, 12, 7 becomes "    3   12    7" and four blanks. Coordinates of up to four
    // digits keep a blank in front, which the reader needs to tell them apart.
    for (int v = 0; v < voxels.size(); v++)
        text += QString::asprintf("%5d%5d%5d    \n", voxels.x[v], voxels.y[v], voxels.z[v]);
    return text;
}

ClassificationFileResult writeTrainingVoxels(const QString& path, const TrainingVoxels& voxels) {
    return writeText(path, trainingVoxelsText(voxels), QStringLiteral("Unable to open \"%1\" for writing!").arg(path));
}

ClassificationFileResult readTrainingVoxels(const QString& path, TrainingVoxels& voxels) {
    QString text;
    ClassificationFileResult failure;
    if (!readTextFile(path, text, failure, QStringLiteral("Unable to open \"%1\" for reading!").arg(path)))
        return failure;
    TextWords words(text);
    int count = 0;
    // Steps over "FileVersion:" and its value, then reads the key with the number of voxels.
    if (!words.skip(2) || !words.keyInt(count))
        return invalidFile(path, words, QStringLiteral("the header needs a version and the number of voxels"));
    // Three words per voxel, multiplied in 64 bits. A negative count is refused first, and both
    // tests come before the count sizes the arrays.
    if (count < 0 || !words.hasWords(qint64(count) * 3))
        return invalidFile(path, words, QStringLiteral("the file does not hold the %1 voxels it announces").arg(count));
    TrainingVoxels read;
    read.x.resize(count);
    read.y.resize(count);
    read.z.resize(count);
    for (int v = 0; v < count; v++) {
        if (!words.intValue(read.x[v]) || !words.intValue(read.y[v]) || !words.intValue(read.z[v]))
            return invalidFile(path, words, QStringLiteral("\"%1\" is not a voxel coordinate").arg(words.lastWord()));
        // The file does not state the size of the volume, so only the lower limit can be tested
        // here; the upper one is left to fitVolume.
        if (read.x[v] < 0 || read.y[v] < 0 || read.z[v] < 0)
            return invalidFile(path, words, QStringLiteral("voxel %1 has a negative coordinate").arg(v + 1));
    }
    voxels = std::move(read);
    return fileResult(ClassificationFileStatus::Done);
}
