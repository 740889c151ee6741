/*
 * Reads a run settings document, a sequence of key words and values in a fixed order, into
 * RunSettings and reports messages, a status and the prepared run in RunSettingsReadResult. The
 * parser runs one stage after another over a single shared word cursor, so the order of the calls
 * is the order of the entries in the document. Values read early, such as the file version and the
 * scanner type, decide which keys the later stages expect. A stage that returns false ends the
 * reading; what was stored in RunSettings by then stays there, while the prepared run is kept only
 * for a complete read. The free functions at the end open the file, resolve folder patterns and
 * find a project path without a full parse.
 */
#include "settings/RunSettingsReader.h"

#include "core/FileWaiting.h"
#include "core/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Backslashes become '/', a non-empty folder ends in '/', and "./" means the settings folder.
QString resolvedFolder(QString value, const QString& settingsFolder) {
    // Converted before the tests below, so that ".\raw" is recognised as "./raw" and "data\" does
    // not get a second separator.
    backslashesToSlashes(value);
    // An empty value stays empty; adding a slash would turn "no folder" into the root folder.
    if (!value.isEmpty() && !value.endsWith(QLatin1Char('/')))
        value += QLatin1Char('/');
    // Comes after the slash was added, so a plain "." has become "./" and also resolves to the
    // settings folder. Other relative folders are returned as written.
    if (value.startsWith(QLatin1String("./")))
        value = joinPath(settingsFolder, value.mid(2));
    return value;
}

// Like resolvedFolder but without the closing slash. A relative name that does not start with "./"
// is returned relative, so a caller that needs a full path must join it itself, as
// readWatchFolderList does.
QString resolvedFile(QString value, const QString& settingsFolder) {
    backslashesToSlashes(value);
    if (value.startsWith(QLatin1String("./")))
        value = joinPath(settingsFolder, value.mid(2));
    return value;
}

// The name of the two ANALYZE types without its last 9 characters (5 digits and ".img").
QString analyzePrefix(const QString& name) {
    // "scan00012.img" has 13 characters, so left(4) gives "scan". The lower limit of 0 matters
    // because left() returns the whole string for a negative length.
    return name.left(qMax<qsizetype>(0, name.length() - 9));
}

// The five characters before the 4-character extension, as a number.
int analyzeImageNumber(const QString& name) {
    // Shorter names would give a negative start position below. For "scan00012.img" the call is
    // mid(4, 5), which picks "00012".
    if (name.length() < 9)
        return 0;
    return settingsInt(name.mid(name.length() - 9, 5));
}

// "%i": decimal, 0x hexadecimal or 0 octal, leading digits only; 0 when there are none.
int scanfInteger(const QString& word) {
    const QByteArray bytes = word.toLatin1();
    // Base 0 lets the prefix choose the number system: "0x10" gives 16, "010" gives 8 and "12abc"
    // gives 12.
    const long value = std::strtol(bytes.constData(), nullptr, 0);
    // Where long has 64 bits, a plain cast would cut off the high bits of a large value; clamping
    // keeps it at the nearest int limit.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

bool endsWithAny(const QString& text, std::initializer_list<const char*> endings) {
    for (const char* ending : endings) {
        if (text.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

// The parent folder joined with prefix + the highest existing number 1..99 (4 digits), or 0.
QString highestNumberedFolder(QString folder, const QString& prefix) {
    // Without its closing slash the pattern itself is the last path component, so that
    // getDirectory yields the folder around it.
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString parent = getDirectory(folder);
    int highest = 0;
    // All 99 numbers are tested without an early stop, so gaps do no harm: with Ser0001 and
    // Ser0007 present the result ends in Ser0007. With none present it ends in 0000, a folder that
    // has not been looked for.
    for (int n = 1; n <= 99; n++) {
        if (QFileInfo(joinPath(parent, prefix + zeroPaddedNumber(n, 4))).isDir())
            highest = n;
    }
    return joinPath(parent, prefix + zeroPaddedNumber(highest, 4));
}

// What a float value of the file may be besides finite.
enum class FloatRange {
    Any,         // thresholds
    Duration,    // milliseconds: above 0 and below a day
    Length,      // mm: above 0
    NonNegative, // mm: 0 or more
};

// Any accepts everything, NaN and infinity included, so the caller has to test for a finite value
// itself, as readFloat does.
bool floatInRange(float value, FloatRange range) {
    // 86,400,000 ms. Both limits are exclusive: a value of 2000 passes, 0 and a full day do not.
    constexpr float dayMs = 24.0f * 3600.0f * 1000.0f;
    switch (range) {
    case FloatRange::Any:
        return true;
    case FloatRange::Duration:
        return value > 0.0f && value < dayMs;
    case FloatRange::Length:
        return value > 0.0f;
    case FloatRange::NonNegative:
        return value >= 0.0f;
    }
    return false;
}

// The largest slice matrix and run the settings editor offers; larger values are typing errors that
// would only end in failed allocations.
constexpr int maxMatrixSize = 4096;
constexpr int maxNrOfVolumes = 100000;

bool matrixSizeUsable(int size) {
    return size > 0 && size <= maxMatrixSize;
}

// Reads one document once; the cursor is not reset, so a second read needs a new object. Methods
// that return bool return false when reading must stop, and by then the message and the status are
// already in the result. True does not mean that there were no messages, because in check mode a
// bad value is reported and reading goes on.
class RunSettingsParser {
public:
    // The settings and the result are held by reference and belong to the caller, so they must
    // outlive the parser. In the initializer list settingsFilePath is the parameter, not the
    // member, so settingsFolder does not depend on the order of the members.
    RunSettingsParser(const QString& words, const QString& settingsFilePath, SettingsReadMode mode,
                      bool reloadingStoredRun, RunSettings& settings, RunSettingsReadResult& result)
        : in(words), settingsFilePath(settingsFilePath), settingsFolder(getDirectory(settingsFilePath)),
          preparation(mode == SettingsReadMode::Preparation), reloadingStoredRun(reloadingStoredRun), s(settings),
          r(result) {}

    void read();

private:
    // Key checks and values. The value is stored before its key is checked.
    bool key(const QString& word, const QString& expectedKey);
    bool readInt(const QString& expectedKey, int& target);
    bool readFlag(const QString& expectedKey, bool& target);
    bool readFloat(const QString& expectedKey, float& target, FloatRange range);
    // A value word that is no number of the key's kind, or outside its range: the file is refused
    // and the key's member keeps its value.
    bool badNumber(const QString& expectedKey, const QString& valueWord);
    bool readWord(const QString& expectedKey, QString& target);
    bool readQuoted(const QString& expectedKey, QString& target);
    bool readFolder(const QString& expectedKey, QString& target);
    bool readFile(const QString& expectedKey, QString& target);

    // A value that fails its check: shown; preparation mode ends there.
    bool valueError(const QString& text);
    // An error that ends the program in preparation mode and stops the state timer in check mode.
    void hardError(const QString& text);
    // An error that only preparation mode checks.
    void preparationError(const QString& text);

    // Each stage starts where the one before left the cursor, so a stage cannot be moved, left out
    // or called twice without putting the later ones out of step.
    bool readMultiRun();
    bool readWatchFolder();
    bool readWatchFolderList(const QString& listName);
    bool readTargetFolder();
    bool readDataType();
    bool readDataTypeBlock();
    bool readGeometry();
    bool readDicomBlock(QString& firstFile);
    bool readAcquisition();
    bool readRun();
    bool readProtocol();
    bool readAnalysis();
    bool readInplaneOverlay();
    bool readFlipSetting();
    bool readTail();

    // The only cursor into the words. No method here puts a word back, so a key that may be one of
    // several must be taken once and then compared with each.
    TextWords in;
    const QString settingsFilePath;
    const QString settingsFolder;
    // Preparation ends at the first error and fills r.prepared; check mode also passes over bad
    // values and leaves the file system unchanged.
    const bool preparation;
    const bool reloadingStoredRun;
    RunSettings& s;
    RunSettingsReadResult& r;
    // Set by readDataType; readDataTypeBlock, readAcquisition and readTail choose their keys by it
    // and so must run later.
    ScannerDataType type = ScannerDataType::GeI;
};

// A wrong key ends the reading in both modes, since the words after it can no longer be matched to
// their entries. Only the status differs: Fatal while preparing, otherwise Failed together with a
// request to stop the state timer.
bool RunSettingsParser::key(const QString& word, const QString& expectedKey) {
    if (settingsKeyMatches(word, expectedKey))
        return true;
    const QString message = expectedTokenMessage(expectedKey, word, settingsFilePath);
    if (preparation) {
        r.messages.append({true, false, message});
        r.status = SettingsReadStatus::Fatal;
    } else {
        r.stopStateTimer = true;
        r.messages.append({false, false, message});
        r.status = SettingsReadStatus::Failed;
    }
    return false;
}

bool RunSettingsParser::readInt(const QString& expectedKey, int& target) {
    // Both words are taken before anything is tested, so the cursor moves by a whole entry
    // whatever the outcome.
    const QString word = in.next();
    const QString valueWord = in.next();
    bool isNumber = false;
    // The whole word must be a decimal int: "12abc", an empty word and 3000000000 are all refused,
    // and the target then keeps its old value.
    const int value = valueWord.toInt(&isNumber, 10);
    if (isNumber)
        target = value;
    // The key is judged before the number, so that entries in the wrong order are reported by key
    // and not as a bad value.
    if (!key(word, expectedKey))
        return false;
    return isNumber || badNumber(expectedKey, valueWord);
}

bool RunSettingsParser::readFlag(const QString& expectedKey, bool& target) {
    int value = 0;
    const bool ok = readInt(expectedKey, value);
    // Any non-zero integer switches the flag on, so 2 and -1 count like 1. A word such as "true"
    // is no integer and is refused by readInt.
    target = value != 0;
    return ok;
}

bool RunSettingsParser::readFloat(const QString& expectedKey, float& target, FloatRange range) {
    const QString word = in.next();
    const QString valueWord = in.next();
    bool isNumber = false;
    // toFloat uses the C locale whatever the system language: "2.5" is a number, "2,5" is not.
    const float value = valueWord.toFloat(&isNumber);
    // The finite test is needed because toFloat accepts the words "nan" and "inf", and
    // FloatRange::Any would let them through.
    const bool usable = isNumber && std::isfinite(value) && floatInRange(value, range);
    if (usable)
        target = value;
    if (!key(word, expectedKey))
        return false;
    return usable || badNumber(expectedKey, valueWord);
}

bool RunSettingsParser::badNumber(const QString& expectedKey, const QString& valueWord) {
    QString name = expectedKey;
    // The message names the entry without its colon, so "TR:" is shown as "TR".
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    hardError(QStringLiteral("ERROR: Problem reading \"%1\" value (%2). Check respective entry in settings file!")
                  .arg(name, valueWord));
    // Returns false in both modes, so that the read methods can return this call directly.
    return false;
}

bool RunSettingsParser::readWord(const QString& expectedKey, QString& target) {
    const QString word = in.next();
    target = in.next();
    return key(word, expectedKey);
}

bool RunSettingsParser::readQuoted(const QString& expectedKey, QString& target) {
    const QString word = in.next();
    // The result of quotedPrefix is ignored, so a missing text is not an error at this point; the
    // key alone decides whether reading goes on.
    in.quotedPrefix(target, maxQuotedLength);
    return key(word, expectedKey);
}

bool RunSettingsParser::readFolder(const QString& expectedKey, QString& target) {
    QString value;
    // Read into a local first, so the target receives only the resolved path and never the raw
    // text.
    const bool ok = readQuoted(expectedKey, value);
    target = resolvedFolder(value, settingsFolder);
    return ok;
}

bool RunSettingsParser::readFile(const QString& expectedKey, QString& target) {
    QString value;
    const bool ok = readQuoted(expectedKey, value);
    target = resolvedFile(value, settingsFolder);
    return ok;
}

// True means "go on". Callers therefore write "value is bad && !valueError(...)" and return false
// only when this does. In check mode the status is left alone and the bad value stays in the
// settings, so one pass can report several bad values.
bool RunSettingsParser::valueError(const QString& text) {
    r.messages.append({true, true, text});
    if (!preparation)
        return true;
    r.status = SettingsReadStatus::Fatal;
    return false;
}

// Returns nothing and does not stop the reading by itself; the caller has to return false after
// it.
void RunSettingsParser::hardError(const QString& text) {
    if (preparation) {
        r.messages.append({true, false, text});
        r.status = SettingsReadStatus::Fatal;
    } else {
        r.stopStateTimer = true;
        r.messages.append({false, false, text});
        r.status = SettingsReadStatus::Failed;
    }
}

// Does not look at the mode and sets Fatal at once, so it may be called only from code that runs
// while preparing.
void RunSettingsParser::preparationError(const QString& text) {
    r.messages.append({true, false, text});
    r.status = SettingsReadStatus::Fatal;
}

bool RunSettingsParser::readMultiRun() {
    int average = 0;
    if (!readInt(QStringLiteral("MergeAverageTimeCourse:"), average))
        return false;
    // The two merge flags go into r.prepared in both modes, whereas the stages for a single run
    // fill it only while preparing.
    r.prepared.mergeAverageTimeCourse = average != 0;
    int separate = 0;
    if (!readInt(QStringLiteral("MergeSeparatePredictors:"), separate))
        return false;
    r.prepared.mergeSeparatePredictors = separate != 0;

    const QString word = in.next();
    QString folder;
    in.quotedPrefix(folder, maxQuotedLength);
    backslashesToSlashes(folder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    s.mergeTargetFolder = folder;
    if (!key(word, QStringLiteral("TargetFolder:")))
        return false;
    // The folder must already exist, in check mode too; unlike readTargetFolder this stage does
    // not create it.
    if (!QDir(folder).exists()) {
        hardError(QStringLiteral("ERROR: Target folder  \"%1\"  does not exist!\n\nCheck \"%2\" file and/or create "
                                 "target folder;\nthen rerun Kestrion.")
                      .arg(folder, settingsFilePath));
        return false;
    }
    const bool nameOk = readQuoted(QStringLiteral("ProjectName:"), s.multiRunProjectName);
    // Plain joining is enough because a non-empty folder ends in '/': "D:/merge/" and "group" give
    // "D:/merge/group".
    s.multiRunGLMBase = s.mergeTargetFolder + s.multiRunProjectName;
    if (!nameOk || !key(in.next(), QStringLiteral("MergeFiles:")))
        return false;
    // The settings object may still hold the list of an earlier read, so the count and the names
    // are both reset before appending.
    s.nrOfMergeFiles = 0;
    s.mergeFiles.clear();
    QString name;
    // The list carries no count; it ends at the first place where quotedPrefix finds no further
    // text. The counter stays equal to the length of mergeFiles, and an empty list is accepted.
    while (in.quotedPrefix(name, maxQuotedLength)) {
        s.mergeFiles.append(name);
        s.nrOfMergeFiles++;
    }
    return true;
}

// The list file holds a count followed by that many folder names. Check mode only makes sure that
// the file can be read; its content is judged while preparing.
bool RunSettingsParser::readWatchFolderList(const QString& listName) {
    // Resolved against the settings folder like the other file values, also when it is relative.
    QString name = resolvedFile(listName, settingsFolder);
    if (QFileInfo(name).isRelative())
        name = joinPath(settingsFolder, name);
    QByteArray bytes;
    if (!readSettingsFileBytes(name, bytes)) {
        hardError(QStringLiteral("ERROR: Can not open watch folder list file.\nCheck KSR file."));
        return false;
    }
    // Any white space separates the words, so a folder name in this file cannot contain a blank.
    const QStringList words =
        decodeSettingsBytes(bytes).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const int count = words.isEmpty() ? 0 : scanfInteger(words.first());
    if (!preparation)
        return true;

    PreparedRun& p = r.prepared;
    p.watchFolderList = true;
    p.nrOfWatchFolders = count;
    p.watchFolders.clear();
    // Word 0 is the count, so the names start at index 1. Words beyond the count are ignored: "2 a
    // b c" keeps a/ and b/. With "3 a b" the loop ends after two names and the test below refuses
    // the file.
    for (int i = 1; i <= count && i < words.size(); i++)
        p.watchFolders.append(resolvedFolder(words[i], settingsFolder));
    // Fewer names than the count would leave the readers indexing past the list.
    if (count < 1 || p.watchFolders.size() < count) {
        preparationError(QStringLiteral("ERROR: Can not find directories in watch folder list file."));
        return false;
    }
    // The list and the single folder are alternatives; with a list the single folder is left
    // empty.
    p.watchFolder.clear();
    return true;
}

bool RunSettingsParser::readWatchFolder() {
    const QString word = in.next();
    QString value;
    in.quotedPrefix(value, maxQuotedLength);
    // The list key is tried first on the word already taken. This test ignores case but requires
    // the colon; any other word must then match "WatchFolder:".
    if (word.toUpper() == QLatin1String("WATCHFOLDERLIST:"))
        return readWatchFolderList(value);

    const QString folder = resolvedFolder(value, settingsFolder);
    s.WatchFolder = folder;
    if (!key(word, QStringLiteral("WatchFolder:")))
        return false;
    // Patterns such as "<N>" are replaced by an existing numbered folder only while preparing;
    // check mode keeps the text as written. This must happen before readDataTypeBlock, which joins
    // file names to the folder.
    if (preparation) {
        s.WatchFolder = applyWatchFolderPatterns(folder);
        r.prepared.watchFolder = s.WatchFolder;
    }
    return true;
}

bool RunSettingsParser::readTargetFolder() {
    if (!readFolder(QStringLiteral("TargetFolder:"), s.TargetFolder))
        return false;
    if (preparation) {
        r.prepared.targetFolder = s.TargetFolder;
        // mkpath also creates missing parent folders. Check mode neither tests nor creates the
        // folder.
        if (!QDir(s.TargetFolder).exists() && !QDir().mkpath(s.TargetFolder)) {
            preparationError(QStringLiteral("ERROR: Target folder  \"%1\"  does not exist and could not be "
                                            "created!\n\nCheck \"%2\" file and/or create target folder;\nthen rerun "
                                            "Kestrion.")
                                 .arg(s.TargetFolder, settingsFilePath));
            return false;
        }
    }
    // A default only: a folder that is already set is kept, and a FeedbackTargetFolder entry at
    // the end of the document replaces it in readTail.
    if (s.FeedbackTargetFolder.isEmpty())
        s.FeedbackTargetFolder = s.TargetFolder;
    return true;
}

bool RunSettingsParser::readDataType() {
    if (!readWord(QStringLiteral("DataType:"), s.DataType))
        return false;
    const ScannerDataTypeRow* found = scannerDataTypeNamed(s.DataType, true);
    if (!found) {
        hardError(QStringLiteral("ERROR: Data type \"%1\" not supported!\n\nCheck settings file: \"%2\".")
                      .arg(s.DataType, settingsFilePath));
        return false;
    }
    type = found->type;
    // A name that is found only with the wider lookup above is replaced by the name in the table
    // row, so that later code sees a single spelling.
    if (!scannerDataTypeNamed(s.DataType, false))
        s.DataType = QString::fromLatin1(found->name);
    return true;
}

bool RunSettingsParser::readGeometry() {
    // The && chain reads the four entries in file order and stops at the first failure. The slice
    // thickness must be above 0, while a gap of 0 is valid.
    return readInt(QStringLiteral("InplaneFoVX:"), s.InplaneFoVX) &&
           readInt(QStringLiteral("InplaneFoVY:"), s.InplaneFoVY) &&
           readFloat(QStringLiteral("SliceThickness:"), s.SliceThickness, FloatRange::Length) &&
           readFloat(QStringLiteral("GapThickness:"), s.GapThickness, FloatRange::NonNegative);
}

bool RunSettingsParser::readDicomBlock(QString& firstFile) {
    // A reference to the slot of the current type, so the delimiters kept for other types are not
    // touched.
    QString& delimiter = s.nameDelimiters[type];
    if (!readQuoted(QStringLiteral("FirstFileName:"), firstFile) ||
        !readQuoted(QStringLiteral("DicomNameDelimiter:"), delimiter) ||
        !readQuoted(QStringLiteral("DicomNameExtension:"), s.DicomNameExtension) ||
        !readInt(QStringLiteral("DicomFirstVolumeNr:"), s.DicomFirstVolumeNr))
        return false;
    bool found = false;
    // The number in the file name takes precedence over the DicomFirstVolumeNr entry. That entry
    // is still read, to move past it and as the value for names without such a number.
    const int volume = volumeNumberFromFileName(firstFile, delimiter, found);
    if (found)
        s.DicomFirstVolumeNr = volume;
    if (!readInt(QStringLiteral("DicomFirstImageNr:"), s.DicomFirstImageNr))
        return false;
    // Prefix and width both come from the first file name and the delimiter, so they can be worked
    // out only after those entries were read.
    s.dicomNamePrefix = removeExtensionAndNumberFields(firstFile, delimiter);
    s.dicomNumberWidth = getPaddedNumberWidth(firstFile, delimiter);
    return readGeometry();
}

bool RunSettingsParser::readDataTypeBlock() {
    // The table row tells which entries follow the data type; taking the wrong case would put
    // every later stage out of step.
    const ScannerDataTypeRow& row = scannerDataTypeRow(type);
    QString& firstFile = s.firstFileNames[type];
    switch (row.fileKeys) {
    case ScannerFileKeys::SiemensNumbers:
        if (!readInt(QStringLiteral("SiemensPatientID:"), s.SiemensPatientID) ||
            !readInt(QStringLiteral("SiemensFirstStudyNr:"), s.SiemensFirstStudyNr) ||
            !readInt(QStringLiteral("SiemensFirstImageNr:"), s.firstImageNr))
            return false;
        break;
    case ScannerFileKeys::GeNumbers:
        if (!readInt(QStringLiteral("GESeriesNr:"), s.GESeriesNr) ||
            !readInt(QStringLiteral("GEFirstImageNr:"), s.firstImageNr))
            return false;
        break;
    // This kind has no entries of its own, so no words are taken.
    case ScannerFileKeys::WatchFolderOnly:
        break;
    case ScannerFileKeys::PFile: {
        const QString word = in.next();
        in.quotedPrefix(s.PFileHeader, maxQuotedLength);
        backslashesToSlashes(s.PFileHeader);
        if (!key(word, QStringLiteral("PFileHeader:")))
            return false;
        // The file name is taken to start at the last 'P': "raw/P12800" is split into the folder
        // "raw/" and the name "P12800". A header without a folder is looked for in the watch
        // folder, and without any 'P' pFilePath keeps its value.
        const qsizetype lastP = s.PFileHeader.lastIndexOf(QLatin1Char('P'));
        if (lastP >= 0) {
            const QString folder = getDirectoryWithSlash(s.PFileHeader);
            s.pFilePath = joinPath(folder.isEmpty() ? s.WatchFolder : folder, s.PFileHeader.mid(lastP));
        }
        if (!readInt(QStringLiteral("SliceTimeLooping:"), s.SliceTimeLooping))
            return false;
        break;
    }
    case ScannerFileKeys::FirstFile:
        if (!readQuoted(QStringLiteral("FirstFileName:"), firstFile) || !readGeometry())
            return false;
        break;
    case ScannerFileKeys::AnalyzeFile:
        if (!readQuoted(QStringLiteral("FirstFileName:"), firstFile))
            return false;
        s.analyzeFilePrefix = analyzePrefix(firstFile);
        s.firstImageNr = analyzeImageNumber(firstFile);
        if (!readGeometry())
            return false;
        // The entry exists only from version 4 on and only for types whose row asks for it. The &&
        // chain makes sure that no words are taken otherwise.
        if (row.imageTransformation && s.FileVersion >= 4 &&
            !readInt(QStringLiteral("ImageTransformation:"), s.ImageTransformation))
            return false;
        break;
    case ScannerFileKeys::DicomNames:
        if (!readDicomBlock(firstFile))
            return false;
        break;
    }
    if (preparation && row.firstFileName) {
        // A bare file name is taken to lie in the watch folder, a name with a folder is used as it
        // is. The settings keep the name as written; only the prepared run gets the joined path.
        r.prepared.firstFileName =
            getDirectory(firstFile).isEmpty() ? joinPath(r.prepared.watchFolder, firstFile) : firstFile;
    }
    return true;
}

bool RunSettingsParser::readAcquisition() {
    int seconds = 0;
    if (!readInt(QStringLiteral("TimeOutSeconds:"), seconds))
        return false;
    // Multiplied in 64 bits, because 3,000,000 s would be 3,000,000,000 ms, above the int limit of
    // 2,147,483,647; such a value ends up at that limit.
    s.timeOutMs = static_cast<int>(std::clamp<qint64>(qint64(seconds) * 1000, INT_MIN, INT_MAX));
    if (!readInt(QStringLiteral("MatrixSizeX:"), s.MatrixSizeX) ||
        !readInt(QStringLiteral("MatrixSizeY:"), s.MatrixSizeY))
        return false;
    // Tested after both sizes were read, so that one message covers both and check mode can go on
    // with the next entry.
    if ((!matrixSizeUsable(s.MatrixSizeX) || !matrixSizeUsable(s.MatrixSizeY)) &&
        !valueError(QStringLiteral("ERROR: Problem reading MatrixSizeX / MatrixSizeY values. Check respective "
                                   "entries in settings file!")))
        return false;

    const ScannerDataTypeRow& row = scannerDataTypeRow(type);
    if (row.mosaicResolution) {
        if (!readInt(QStringLiteral("MosaicResolutionX:"), s.MosaicResolutionX) ||
            !readInt(QStringLiteral("MosaicResolutionY:"), s.MosaicResolutionY))
            return false;
    }
    if (row.siemensMosaicKeys) {
        if (!readFlag(QStringLiteral("SiemensMosaicSequence:"), s.SiemensMosaicSequence) ||
            !readInt(QStringLiteral("SiemensMosaicResolution:"), s.SiemensMosaicResolution) ||
            !readFlag(QStringLiteral("SiemensFixedRunNumber:"), s.SiemensFixedRunNumber))
            return false;
    } else {
        // Types without these entries must not inherit the flag from settings read earlier.
        s.SiemensMosaicSequence = false;
    }
    return true;
}

bool RunSettingsParser::readRun() {
    if (!readInt(QStringLiteral("NrOfVolumes:"), s.NrOfVolumes))
        return false;
    if ((s.NrOfVolumes <= 0 || s.NrOfVolumes > maxNrOfVolumes) &&
        !valueError(QStringLiteral("ERROR: Problem reading \"NrOfVolumes\" value (%1). Check "
                                   "respective entry in settings file!")
                        .arg(s.NrOfVolumes)))
        return false;
    if (!readInt(QStringLiteral("NrOfVolumesToSkip:"), s.NrOfVolumesToSkip))
        return false;
    // At least one volume must remain: with 100 volumes a skip of 99 is accepted and 100 is
    // refused. The test needs both numbers, so it follows the second entry.
    if (s.NrOfVolumesToSkip >= s.NrOfVolumes &&
        !valueError(QStringLiteral("ERROR: \"NrOfVolumesToSkip\" value (%1) must be smaller than \"NrOfVolumes\" "
                                   "value (%2). Check respective entries in settings file!")
                        .arg(s.NrOfVolumesToSkip)
                        .arg(s.NrOfVolumes)))
        return false;
    if (!readInt(QStringLiteral("NrOfSlices:"), s.NrOfSlices))
        return false;
    // The document keeps one cluster-size image per slice for at most 256 slices.
    if ((s.NrOfSlices <= 0 || s.NrOfSlices > 256) &&
        !valueError(QStringLiteral("ERROR: Problem reading \"NrOfSlices\" value (%1). Check respective entries in "
                                   "settings file!")
                        .arg(s.NrOfSlices)))
        return false;

    if (!readQuoted(QStringLiteral("SlicePrefix:"), s.SlicePrefix) ||
        !readQuoted(QStringLiteral("ProjectName:"), s.ProjectName))
        return false;
    // Folder and extension are both dropped, so "out/run1.fmr" gives "run1".
    s.projectBaseName = removeFileExtension(getFileName(s.ProjectName));
    if (preparation) {
        r.prepared.fmrFileName = s.ProjectName;
        // The extension is added only to a name that has none: "run1" becomes "run1.fmr". The path
        // below uses the prepared target folder, which readTargetFolder must have set before.
        if (getFileSuffixLower(s.ProjectName).isEmpty())
            r.prepared.fmrFileName += QLatin1String(".fmr");
        r.prepared.fmrFilePath = joinPath(r.prepared.targetFolder, r.prepared.fmrFileName);
    }

    if (!readFloat(QStringLiteral("TR:"), s.TR, FloatRange::Duration) ||
        !readFloat(QStringLiteral("InterSliceTime:"), s.InterSliceTime, FloatRange::Duration))
        return false;
    if (s.FileVersion >= 3) {
        // Tested silently: a wrong key only drops the value.
        const QString word = in.next();
        QString value;
        in.quotedPrefix(value, maxQuotedLength);
        // The key and its value have been taken from the cursor either way, so an entry with
        // another name is passed over and the next read stays in step.
        if (settingsKeyMatches(word, QStringLiteral("ROIColorsFile:")))
            s.ROIColorsFile = resolvedFile(value, settingsFolder);
        if (!readInt(QStringLiteral("MultiSliceROISelection:"), s.MultiSliceROISelection))
            return false;
    }
    if (!readFloat(QStringLiteral("Threshold:"), s.Threshold, FloatRange::Any) ||
        !readInt(QStringLiteral("ClusterSizePixels:"), s.ClusterSizePixels) ||
        !readInt(QStringLiteral("NrOfColumns:"), s.NrOfColumns) || !readInt(QStringLiteral("NrOfRows:"), s.NrOfRows))
        return false;
    // Files below version 2 have no such entry; the setting then keeps the value it had.
    if (s.FileVersion >= 2 && !readFlag(QStringLiteral("ForceTRDelay:"), s.forceTRDelay))
        return false;
    return true;
}

bool RunSettingsParser::readProtocol() {
    // One of three keys may stand here, so the word is taken once and compared with each instead
    // of going through key().
    const QString word = in.next();
    QString value;
    in.quotedPrefix(value, maxQuotedLength);
    const QString file = resolvedFile(value, settingsFolder);
    QString* protocol = nullptr;
    if (settingsKeyMatches(word, QStringLiteral("TDatFile:")))
        protocol = &s.TDatFile;
    else if (settingsKeyMatches(word, QStringLiteral("StimulationProtocol:")))
        protocol = &s.StimulationProtocol;
    else if (settingsKeyMatches(word, QStringLiteral("RealTimeProtocol:")))
        protocol = &s.RealTimeProtocol;
    // Treated as a bad value, not as a wrong key: check mode reports it, leaves the three protocol
    // members as they were and goes on with the next entry.
    if (!protocol) {
        return valueError(QStringLiteral("ERROR: Expected \"StimulationProtocol:\" or \"RealTimeProtocol:\" or "
                                         "\"TDatFile:\" token but found \"%1\".\nCheck entry name and order of "
                                         "entries in settings file!")
                              .arg(word));
    }
    // At most one protocol may be set, so all three are cleared before the chosen one is stored.
    // The path is held in a local, so clearing cannot lose it.
    s.TDatFile.clear();
    s.StimulationProtocol.clear();
    s.RealTimeProtocol.clear();
    *protocol = file;
    return true;
}

// Up to version 2 this part consists of the MotionCorrection entry alone; from version 3 on there
// are three entries before it and two after it.
bool RunSettingsParser::readAnalysis() {
    if (s.FileVersion >= 3) {
        if (!readFile(QStringLiteral("ContrastFile:"), s.ContrastFile) ||
            !readInt(QStringLiteral("AutoContrastGenerationLevel:"), s.AutoContrastGenerationLevel) ||
            !readInt(QStringLiteral("DriftConfoundPredictors:"), s.DriftConfoundPredictors))
            return false;
    }
    if (!readFlag(QStringLiteral("MotionCorrection:"), s.MotionCorrection))
        return false;
    if (s.FileVersion >= 3) {
        if (!readFlag(QStringLiteral("SpatialGaussianSmoothing:"), s.SpatialGaussianSmoothing) ||
            !readFloat(QStringLiteral("SpatialSmoothingFWHM:"), s.SpatialSmoothingFWHM, FloatRange::NonNegative))
            return false;
    }
    return true;
}

bool RunSettingsParser::readInplaneOverlay() {
    if (!readFlag(QStringLiteral("OverlayInplaneData:"), s.OverlayInplaneData))
        return false;
    // With the overlay off the document has no further inplane entries, so nothing more may be
    // read here. Folder and target are reset so that no earlier overlay remains active.
    if (!s.OverlayInplaneData) {
        s.overlayTarget = -1;
        s.OverlayInplaneFolder.clear();
        return true;
    }
    if (!readFolder(QStringLiteral("OverlayInplaneFolder:"), s.OverlayInplaneFolder))
        return false;
    // A stored run that is being reloaded may name a folder that is gone by now, so the existence
    // test is left out for it.
    if (preparation && !reloadingStoredRun && !QDir(s.OverlayInplaneFolder).exists()) {
        preparationError(QStringLiteral("ERROR: Inplane data folder  \"%1\"  does not exist!\n\nCheck \"%2\" file "
                                        "and/or create target folder;\nthen rerun Kestrion.")
                             .arg(s.OverlayInplaneFolder, settingsFilePath));
        return false;
    }
    if (!readWord(QStringLiteral("OverlayInplaneDataType:"), s.OverlayInplaneDataType) ||
        !readQuoted(QStringLiteral("OverlayInplaneFirstFileName:"), s.OverlayInplaneFirstFileName))
        return false;
    // For this type the name is split at the last 'I' before the extension: "E1S2I5.MR" gives the
    // prefix "E1S2I" and the number 5. Without an 'I' they become empty and 0; without a dot both
    // keep their old values.
    if (s.OverlayInplaneDataType == QLatin1String("GE_MR")) {
        const qsizetype dot = s.OverlayInplaneFirstFileName.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            const QString stem = s.OverlayInplaneFirstFileName.left(dot);
            s.inplaneGEMRPrefix.clear();
            s.inplaneGEMRFirstNumber = 0;
            const qsizetype lastI = stem.lastIndexOf(QLatin1Char('I'));
            if (lastI >= 0) {
                s.inplaneGEMRPrefix = stem.left(lastI + 1);
                s.inplaneGEMRFirstNumber = settingsInt(stem.mid(lastI + 1));
            }
        }
    }
    if (!readInt(QStringLiteral("OverlayInplaneMatrixSizeX:"), s.OverlayInplaneMatrixSizeX) ||
        !readInt(QStringLiteral("OverlayInplaneMatrixSizeY:"), s.OverlayInplaneMatrixSizeY))
        return false;
    if ((!matrixSizeUsable(s.OverlayInplaneMatrixSizeX) || !matrixSizeUsable(s.OverlayInplaneMatrixSizeY)) &&
        !valueError(QStringLiteral("ERROR: Problem reading OverlayInplaneMatrixSizeX / OverlayInplaneMatrixSizeY "
                                   "values. Check respective entries in settings file!")))
        return false;
    // Set last, so that a failure in one of the entries above does not switch the overlay on.
    s.overlayTarget = 1;
    return true;
}

bool RunSettingsParser::readFlipSetting() {
    if (s.FileVersion >= 4)
        return readInt(QStringLiteral("FlipSliceOrderInVolumeView:"), s.FlipSliceOrderInVolumeView);
    if (s.FileVersion >= 2) {
        // Both entries are stored in the same member, so the second one wins: 0 followed by 1
        // leaves 1. The first has to be read all the same, to move past it.
        return readInt(QStringLiteral("FlipSliceOrderInMultiSliceView:"), s.FlipSliceOrderInVolumeView) &&
               readInt(QStringLiteral("FlipSliceOrderInVolumeView:"), s.FlipSliceOrderInVolumeView);
    }
    // A version 1 document may end here, in which case flipping is switched on.
    if (in.atEnd()) {
        s.FlipSliceOrderInVolumeView = 1;
        return true;
    }
    // Starts from the current value, so that a word that is no number does not change the setting
    // beyond bringing it to 0 or 1.
    int flip = s.FlipSliceOrderInVolumeView;
    const bool ok = readInt(QStringLiteral("FlipSliceOrder:"), flip);
    s.FlipSliceOrderInVolumeView = flip != 0 ? 1 : 0;
    return ok;
}

bool RunSettingsParser::readTail() {
    if (!readFlag(QStringLiteral("IntraSessionMotionCorrection:"), s.intraSessionMotionCorrection))
        return false;
    if (s.intraSessionMotionCorrection &&
        !readFile(QStringLiteral("IntraSessionMotionCorrectionFile:"), s.IntraSessionMotionCorrectionFile))
        return false;

    if (!readInt(QStringLiteral("OverlayOnVMRMode:"), s.OverlayOnVMRMode))
        return false;
    // The mode decides which file entries follow. Modes 1 to 3 all start with the VMR position
    // file; mode 1 adds the session VMR, modes 2 and 3 add the ACPC transformation and then their
    // own VMR files. Any other mode has no file entries.
    const int vmrMode = s.OverlayOnVMRMode;
    if (vmrMode >= 1 && vmrMode <= 3) {
        // This extra position file is expected only from version 4 on and only for types whose
        // positions come from a settings file. Its place is after the session VMR of mode 1 and
        // before the ACPC transformation of modes 2 and 3.
        const bool functionalPositions =
            s.FileVersion >= 4 && scannerDataTypeRow(type).positions == ScannerPositionSource::SettingsPosFile;
        if (!readFile(QStringLiteral("FMRVMRAlignVMRPosFile:"), s.FMRVMRAlignVMRPosFile))
            return false;
        if (vmrMode == 1 && !readFile(QStringLiteral("IntraSessionVMRFile:"), s.IntraSessionVMRFile))
            return false;
        if (functionalPositions && !readFile(QStringLiteral("FMRVMRAlignFMRPosFile:"), s.FMRVMRAlignFMRPosFile))
            return false;
        if (vmrMode >= 2 && !readFile(QStringLiteral("ACPCTransformationFile:"), s.ACPCTransformationFile))
            return false;
        if (vmrMode == 2 && !readFile(QStringLiteral("ACPCVMRFile:"), s.ACPCVMRFile))
            return false;
        if (vmrMode == 3 && (!readFile(QStringLiteral("TalairachCerebrumBorderFile:"), s.TalairachCerebrumBorderFile) ||
                             !readFile(QStringLiteral("TalairachVMRFile:"), s.TalairachVMRFile)))
            return false;
        // Replaces the -1 that read() sets before the tail, and only after all files of the mode
        // were read.
        s.anatomicalViewContent = 0;
    }

    if (!readInt(QStringLiteral("OverlayOnSRFMode:"), s.OverlayOnSRFMode))
        return false;
    if (s.OverlayOnSRFMode == 1) {
        if (!readFile(QStringLiteral("SRFFile:"), s.SRFFile))
            return false;
    } else if (s.OverlayOnSRFMode == 2) {
        // The first of the two files shares SRFFile with mode 1, so code that needs one surface
        // finds it in the same member in both modes.
        if (!readFile(QStringLiteral("SRFFileLH:"), s.SRFFile) || !readFile(QStringLiteral("SRFFileRH:"), s.SRFFileRH))
            return false;
    }
    // A surface file that is named but cannot be read switches the surfaces off; without a name the
    // 3-D view starts empty (a sphere mesh can be made there).
    if (s.OverlayOnSRFMode == 1 || s.OverlayOnSRFMode == 2) {
        // The second file is tested only in mode 2, since in mode 1 the member may still hold a
        // name from an earlier read.
        QStringList named{s.SRFFile};
        if (s.OverlayOnSRFMode == 2)
            named << s.SRFFileRH;
        for (const QString& file : named)
            if (!file.isEmpty() && !isFileReadable(file)) {
                r.surfaceOverlayOff =
                    QStringLiteral(
                        "WARNING: The surface overlay is off: the surface file \"%1\" is not a readable file.")
                        .arg(file);
                // A warning, not an error: the status is unchanged, the file names are kept and
                // reading goes on. Only the first unreadable file is named.
                s.OverlayOnSRFMode = 0;
                break;
            }
    }

    // The last entry is optional; without it the folder chosen in readTargetFolder remains. If any
    // word does follow, it must be this key.
    if (in.atEnd())
        return true;
    if (!key(in.next(), QStringLiteral("FeedbackTargetFolder:")))
        return false;
    QString value;
    in.quotedPrefix(value, maxQuotedLength);
    s.FeedbackTargetFolder = resolvedFolder(value, settingsFolder);
    return true;
}

void RunSettingsParser::read() {
    int mergeType = 0;
    if (!readInt(QStringLiteral("FileVersion:"), s.FileVersion))
        return;
    // The result is kept aside so that multiRun is set even when the entry is refused; mergeType
    // is then still 0 if the value was no number.
    const bool mergeOk = readInt(QStringLiteral("MergeType:"), mergeType);
    s.multiRun = mergeType >= 1;
    if (!mergeOk || !readQuoted(QStringLiteral("Title:"), s.title) ||
        !readQuoted(QStringLiteral("ParadigmHelpFile:"), s.ParadigmHelpFile) ||
        !readWord(QStringLiteral("IFISfMRIAnalysisTests:"), s.IFISfMRIAnalysisTests) ||
        !readWord(QStringLiteral("IFISfMRIAnalysisOptions:"), s.IFISfMRIAnalysisOptions))
        return;
    // A multi-run document shares only the entries above; from here on its layout is different and
    // none of the stages below apply.
    if (s.multiRun) {
        readMultiRun();
        return;
    }

    int bigEndian = 0;
    const bool byteOrderOk = readInt(QStringLiteral("RawDataBigEndian:"), bigEndian);
    // The entry value 1 is stored as 2, any other number as 1.
    s.dataByteOrder = bigEndian == 1 ? 2 : 1;
    if (!byteOrderOk)
        return;
    if (s.FileVersion >= 3 && !readFlag(QStringLiteral("ShowGODlgAfterPreparation:"), s.ShowGODlgAfterPreparation))
        return;
    // The || chain calls the stages from left to right and stops at the first one that fails. That
    // order is the layout of the document.
    if (!readWatchFolder() || !readTargetFolder() || !readDataType() || !readDataTypeBlock() || !readAcquisition() ||
        !readRun() || !readProtocol() || !readAnalysis() || !readInplaneOverlay())
        return;

    // Reset before the tail, because a version 1 document never reaches readTail and each overlay
    // mode sets only some of these files. Without this, values from an earlier read would survive.
    s.OverlayOnVMRMode = 0;
    s.OverlayOnSRFMode = 0;
    s.anatomicalViewContent = -1;
    s.srfOverlayDisplay = -1;
    for (QString* file :
         {&s.FMRVMRAlignVMRPosFile, &s.IntraSessionVMRFile, &s.FMRVMRAlignFMRPosFile, &s.ACPCTransformationFile,
          &s.ACPCVMRFile, &s.TalairachCerebrumBorderFile, &s.TalairachVMRFile})
        file->clear();

    // Documents of version 1 end after the flip setting.
    if (!readFlipSetting() || s.FileVersion <= 1)
        return;
    // The returned value is not needed here, since a failure is already recorded in the status of
    // the result.
    readTail();
}

} // namespace

QString applyWatchFolderPatterns(const QString& folder) {
    QString result = folder;
    // Must come before the general test, because "Ser<N>" also ends in "<N>" and would lose its
    // "Ser" there. With Ser0001 and Ser0003 present, "data/Ser<N>/" becomes "data/Ser0003", which
    // no longer matches the second test.
    if (endsWithAny(result, {"Ser<N>", "Ser<N>/", "Ser<n>", "Ser<n>/"}))
        result = highestNumberedFolder(result, QStringLiteral("Ser"));
    // Here the folder name is the number alone, so "data/<N>" becomes "data/0003" if 3 is the
    // highest one present.
    if (endsWithAny(result, {"<N>", "<N>/", "<n>", "<n>/"}))
        result = highestNumberedFolder(result, QString());
    return result;
}

int volumeNumberFromFileName(const QString& fileName, const QString& delimiter, bool& found) {
    // Tells a real volume number 0 from "no number", as both return 0.
    found = false;
    if (delimiter.isEmpty())
        return 0;
    // The extension goes first, so that a delimiter of "." is not matched at the extension.
    QString name = removeFileExtension(fileName);
    const qsizetype last = name.lastIndexOf(delimiter);
    if (last < 0)
        return 0;
    // Cutting at the last delimiter removes the image number, and what follows the delimiter
    // before it is the volume number. With "_", "001_0003_0017.dcm" is cut to "001_0003" and
    // yields 3, while "run_0017.dcm" has only one delimiter and counts as not found.
    name.truncate(last);
    const qsizetype previous = name.lastIndexOf(delimiter);
    if (previous < 0)
        return 0;
    found = true;
    return settingsInt(name.mid(previous + delimiter.length()));
}

RunSettingsReadResult readRunSettingsWords(const QString& words, const QString& settingsFilePath, SettingsReadMode mode,
                                           bool reloadingStoredRun, RunSettings& settings) {
    RunSettingsReadResult result;
    result.words = words;
    RunSettingsParser(words, settingsFilePath, mode, reloadingStoredRun, settings, result).read();
    // A partly filled prepared run must not be used, so it is replaced by an empty one. Messages
    // and status stay, and so do the values already stored in the settings.
    if (result.status != SettingsReadStatus::Complete)
        result.prepared = PreparedRun();
    return result;
}

RunSettingsReadResult readRunSettingsFile(const QString& settingsFilePath, SettingsReadMode mode,
                                          bool reloadingStoredRun, RunSettings& settings) {
    QString words;
    if (!readSettingsWords(settingsFilePath, words)) {
        RunSettingsReadResult result;
        // The same split as for errors inside the document: Fatal while preparing, Failed in check
        // mode. The settings are not touched.
        result.status = mode == SettingsReadMode::Preparation ? SettingsReadStatus::Fatal : SettingsReadStatus::Failed;
        result.messages.append({true, false, QStringLiteral("ERROR: \"%1\" file not found!").arg(settingsFilePath)});
        return result;
    }
    if (words.isEmpty()) {
        RunSettingsReadResult result;
        // Unlike a file that cannot be read, an empty one gives Failed in both modes.
        result.status = SettingsReadStatus::Failed;
        result.messages.append(
            {false, false, QStringLiteral("ERROR - No content in file \"%1\" found!").arg(settingsFilePath)});
        return result;
    }
    return readRunSettingsWords(words, settingsFilePath, mode, reloadingStoredRun, settings);
}

QString completeRunSettingsFileName(const QString& name, const QString& currentSettingsFilePath) {
    QString completed = name;
    // "run2" becomes "run2.ksr"; a name that already has an extension is kept, whatever the
    // extension is.
    if (getFileSuffixLower(completed).isEmpty())
        completed += QLatin1String(".ksr");
    // Relative names, also with a folder, lie beside the multi-run file, whatever the current folder.
    if (QFileInfo(completed).isRelative())
        completed = joinPath(getDirectoryWithSlash(currentSettingsFilePath), completed);
    return completed;
}

QString runProjectPath(const QString& words, const QString& runSettingsFile) {
    const QString path = projectPathFromSettingsWords(words);
    // "./out/run1" in "D:/set/a.ksr" becomes "D:/set/out/run1". The two characters "./" are cut
    // off, and the folder already brings its closing slash.
    if (path.startsWith(QLatin1String("./")))
        return getDirectoryWithSlash(runSettingsFile) + path.mid(2);
    return path;
}

// Looks only for two keys and skips every other word, so it works whatever the file version or
// data type. It stops at the first ProjectName, so a TargetFolder entry counts only if it stands
// before it.
QString projectPathFromSettingsWords(const QString& words) {
    TextWords in(words);
    QString targetFolder;
    while (!in.atEnd()) {
        const QString word = in.next().toUpper();
        if (word == QLatin1String("TARGETFOLDER:") || word == QLatin1String("TARGETFOLDER")) {
            in.quotedPrefix(targetFolder, maxQuotedLength);
            backslashesToSlashes(targetFolder);
            if (!targetFolder.isEmpty() && !targetFolder.endsWith(QLatin1Char('/')))
                targetFolder += QLatin1Char('/');
        } else if (word == QLatin1String("PROJECTNAME:") || word == QLatin1String("PROJECTNAME")) {
            QString projectName;
            // A key without a text after it ends the search with an empty path.
            if (!in.quotedPrefix(projectName, maxQuotedLength))
                return QString();
            // A project name that has a folder of its own overrides the target folder.
            if (!getDirectory(projectName).isEmpty())
                return projectName;
            return targetFolder + projectName;
        }
    }
    // An empty string means that no ProjectName entry was found.
    return QString();
}
