/*
 * Checks four kinds of file by writing them, reading them back and feeding malformed input:
 * multi-voxel pattern text, binary trial maps, single-trial settings and training voxel lists. The
 * helpers build small matrices and maps whose values are known in advance. Tests that touch the
 * disk work inside a QTemporaryDir of their own, so they share no state and can run in any order.
 * Two rules run through the refusal tests: a failed read leaves the caller's object as it was, and
 * a failed pattern write leaves the former file content in place.
 */
#include "classify/ClassificationFiles.h"

#include "core/ByteOrder.h"

#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The column count comes from the first row while the inner loop runs over each row's own length,
// so no row may be longer than the first. An empty list gives a 0 x 0 matrix.
DoubleMatrix matrixOf(const std::vector<std::vector<double>>& rows) {
    DoubleMatrix m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (size_t i = 0; i < rows.size(); i++)
        for (size_t k = 0; k < rows[i].size(); k++)
            m[static_cast<int>(i)][static_cast<int>(k)] = rows[i][k];
    return m;
}

DoubleVector vectorOf(const std::vector<double>& values) {
    DoubleVector v(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); i++)
        v[static_cast<int>(i)] = values[i];
    return v;
}

} // namespace

TEST(MvpFile, WritesTheFixedColumnLayout) {
    // Numbers print with six significant digits and change to exponent form by magnitude: 1000000
    // becomes 1e+06 and 0.0000123456 becomes 1.23456e-05, while -2 gets no trailing zeros.
    const DoubleMatrix patterns = matrixOf({{0.5, -2, 1000000}, {0.0000123456, 0, -0.5}});
    const QString expected = QStringLiteral("FileVersion:   1\n"
                                            "\n"
                                            "NrOfExemplars: 2\n"
                                            "NrOfFeatures:  3\n"
                                            "\n"
                                            "  1           0.5           -2        1e+06\n"
                                            " -1   1.23456e-05            0         -0.5\n");
    EXPECT_EQ(mvpFileText(patterns, vectorOf({1, -1})), expected);
    EXPECT_EQ(mvpFilePath(QStringLiteral("/data/run"), QStringLiteral("Train"), QStringLiteral("R"),
                          {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("20-20")),
              QStringLiteral("/data/run/Train_R_A-B_20-20.mvp"));
}

TEST(MvpFile, ReadsBackWhatItWroteToSixDigits) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mvp"));
    // Six digits turn 1.23456789 into 1.23457 and 123456789 into 1.23457e+08, an error of about
    // 1.7e-6 of the value. The tolerance of 1e-5 of the value allows for that; for the entry 0 it
    // shrinks to nothing, so zero must come back exactly.
    const DoubleMatrix patterns = matrixOf({{1.23456789, -3.5, 0}, {2, 1e-7, 123456789}, {-0.25, 7, 8}});
    ASSERT_TRUE(writeMVPFile(path, patterns, vectorOf({1, 2, 3})).ok());
    DoubleMatrix read;
    DoubleVector labels;
    ASSERT_TRUE(readMVPFile(path, read, labels).ok());
    ASSERT_EQ(read.rows(), 3);
    ASSERT_EQ(read.columns(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(labels[i], i + 1);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(read[i][k], patterns[i][k], 1e-5 * std::abs(patterns[i][k])) << i << "," << k;
    }
}

TEST(MvpFile, RefusesLabelsThatDoNotMatchTheRowsAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mvp"));
    // Old content is put in place first: a writer that truncated the target before comparing two
    // rows with one label would lose it.
    ASSERT_TRUE(writeBytes(path, "old"));
    const ClassificationFileResult result = writeMVPFile(path, matrixOf({{1}, {2}}), vectorOf({1}));
    EXPECT_EQ(result.status, ClassificationFileStatus::Invalid);
    EXPECT_EQ(result.message, QStringLiteral("The pattern matrix has 2 rows but 1 labels - nothing was written."));
    EXPECT_EQ(readBytes(path), QByteArray("old"));
}

TEST(MvpFile, ReportsWritesThatFail) {
    QTemporaryDir dir;
    // With at least a separator and a digit per value, 200 x 50 values need 20000 bytes or more,
    // far beyond the 4096 allowed further down, so that write has to break off partway.
    const DoubleMatrix patterns(200, 50);
    const ClassificationFileResult noFolder =
        writeMVPFile(dir.filePath(QStringLiteral("missing/p.mvp")), patterns, DoubleVector(200));
    EXPECT_EQ(noFolder.status, ClassificationFileStatus::OpenFailed);
    EXPECT_EQ(noFolder.message, QStringLiteral("Unable to open multi-voxel pattern file for writing!"));

    const QString path = dir.filePath(QStringLiteral("full.mvp"));
    ASSERT_TRUE(writeBytes(path, "old"));
    ClassificationFileResult full;
    {
        // The limit object lives until the end of this block, so the checks run after it is gone.
        // The result is declared outside so that it survives the block.
        FileSizeLimit limit(4096);
        full = writeMVPFile(path, patterns, DoubleVector(200));
    }
    EXPECT_EQ(full.status, ClassificationFileStatus::WriteFailed);
    EXPECT_TRUE(full.message.startsWith(QStringLiteral("Could not write \"%1\" completely").arg(path)))
        << full.message.toStdString();
    // Output that broke off partway must not replace the target: the three old bytes are still the
    // whole content.
    EXPECT_EQ(readBytes(path), QByteArray("old"));
}

TEST(MvpFile, RefusesFilesItCannotHoldAndLeavesTheMatrix) {
    struct Case {
        const char* name;
        QByteArray text;
        QString message; // empty: the file is missing
    };
    // Two exemplars of two features take six numbers, a label and two values per row. The cases
    // append rows that give too few, too many or unusable ones.
    const QByteArray header = "FileVersion: 1\nNrOfExemplars: 2\nNrOfFeatures: 2\n";
    // The huge count announces 2000000000 x 2000000000 values, a product that overflows 32 bits,
    // so the reader has to find the file too short without relying on such a product or reserving
    // that much memory. "nan" counts as a number for many parsers and therefore has a case of its
    // own.
    const std::vector<Case> cases = {
        {"truncated", header + "1 0.5 0.25\n-1 3\n",
         QStringLiteral("the header announces 2 exemplars of 2 features, the file is shorter")},
        {"negative count", "FileVersion: 1\nNrOfExemplars: -2\nNrOfFeatures: 2\n",
         QStringLiteral("negative count of exemplars or features")},
        {"huge count", "FileVersion: 1\nNrOfExemplars: 2000000000\nNrOfFeatures: 2000000000\n1 2 3\n",
         QStringLiteral("the header announces 2000000000 exemplars of 2000000000 features, the file is shorter")},
        {"more rows than announced", header + "1 0.5 0.25\n-1 3 4\n1 7 8\n",
         QStringLiteral("the file holds more than the 2 exemplars of 2 features its header announces")},
        {"one value too many", header + "1 0.5 0.25\n-1 3 4 5\n",
         QStringLiteral("the file holds more than the 2 exemplars of 2 features its header announces")},
        {"not a number", header + "1 0.5 x\n-1 3 4\n", QStringLiteral("\"x\" is not a feature value")},
        {"not finite", header + "nan 0.5 1\n-1 3 4\n", QStringLiteral("\"nan\" is not a label")},
        {"no header", "FileVersion: 1\n",
         QStringLiteral("the header needs a version and the counts of exemplars and features")},
        {"missing", QByteArray(), QString()},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mvp"));
        // An empty message marks the case whose file is not created, so the reader meets a path
        // that does not exist.
        if (!c.message.isEmpty()) {
            ASSERT_TRUE(writeBytes(path, c.text));
        }
        // Sentinel content: a reader that resized or filled its output before it had accepted the
        // whole file would disturb the 9 or the 5.
        DoubleMatrix patterns = matrixOf({{9}});
        DoubleVector labels = vectorOf({5});
        const ClassificationFileResult result = readMVPFile(path, patterns, labels);
        if (c.message.isEmpty()) {
            EXPECT_EQ(result.status, ClassificationFileStatus::Missing);
            EXPECT_TRUE(result.message.isEmpty());
        } else {
            EXPECT_EQ(result.status, ClassificationFileStatus::Invalid);
            EXPECT_TRUE(result.message.endsWith(c.message + QLatin1Char('.'))) << result.message.toStdString();
        }
        ASSERT_EQ(patterns.rows(), 1);
        EXPECT_EQ(patterns[0][0], 9);
        EXPECT_EQ(labels[0], 5);
    }
}

TEST(MvpFile, ReadsWindowsLineEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crlf.mvp"));
    // The last value before a line end is the critical one: if the reader kept the carriage return
    // as part of the token, it would see more than the digit 2, which is why patterns[0][1] is
    // checked.
    ASSERT_TRUE(writeBytes(path, "FileVersion:   1\r\n\r\nNrOfExemplars: 1\r\nNrOfFeatures:  2\r\n\r\n -1 0.5 2\r\n"));
    DoubleMatrix patterns;
    DoubleVector labels;
    ASSERT_TRUE(readMVPFile(path, patterns, labels).ok());
    EXPECT_EQ(labels[0], -1);
    EXPECT_EQ(patterns[0][1], 2);
}

namespace {

// Builds one map per name, so an empty name list gives dimensions without maps. Voxel i of map m
// holds 1000 m + 0.25 i - 7; voxel 2 of the second map is 993.5. Quarter steps of this size are
// exact in a float, which lets the tests compare maps for equality after a round trip.
TrialMaps sampleMaps(int columns, int rows, int slices, const QStringList& names) {
    TrialMaps maps;
    maps.columns = columns;
    maps.rows = rows;
    maps.slices = slices;
    maps.names = names;
    for (int m = 0; m < names.size(); m++) {
        std::vector<float> map(static_cast<size_t>(maps.voxelsPerMap()));
        for (size_t i = 0; i < map.size(); i++)
            map[i] = static_cast<float>(m) * 1000.0f + static_cast<float>(i) * 0.25f - 7.0f;
        maps.maps.push_back(map);
    }
    return maps;
}

} // namespace

TEST(FmpFile, HasTheLittleEndianLayoutNumpyReads) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trials.fmp"));
    const TrialMaps maps = sampleMaps(64, 64, 30, {QStringLiteral("Faces_T-1"), QStringLiteral("House_T-2")});
    ASSERT_TRUE(writeFMPFile(path, maps).ok());
    const QByteArray bytes = readBytes(path);
    // 20 header bytes, two names of 9 characters with a closing zero byte each, and 2 x 64 x 64 x
    // 30 floats of 4 bytes: 20 + 20 + 983040 = 983080.
    EXPECT_EQ(bytes.size(), 983080);
    // The length is passed explicitly because the literal holds zero bytes; without it the
    // QByteArray would end after the first byte.
    EXPECT_EQ(bytes.left(4), QByteArray("\x01\x00\x01\x00", 4));
    // A script outside the C++ code looks at the file too, so a mistake that writer and reader
    // share can still show. Its output is printed when the exit code is not 0.
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/classify/reference/check_fmp_file.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(FmpFile, ReadsBackMapsAndNamesAndCutsLongNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trials.fmp"));
    const QString longName(300, QLatin1Char('n'));
    // The names cover the plain case, one of 300 characters that comes back cut to 255, and one
    // with accented letters that has to survive the encoding in the file.
    TrialMaps written = sampleMaps(3, 2, 4, {QStringLiteral("A_Trial-1"), longName, QStringLiteral("\u00e9t\u00e9")});
    ASSERT_TRUE(writeFMPFile(path, written).ok());
    TrialMaps read;
    ASSERT_TRUE(readFMPFile(path, read).ok());
    EXPECT_EQ(read.columns, 3);
    EXPECT_EQ(read.rows, 2);
    EXPECT_EQ(read.slices, 4);
    EXPECT_EQ(read.names,
              QStringList({QStringLiteral("A_Trial-1"), longName.left(255), QStringLiteral("\u00e9t\u00e9")}));
    EXPECT_EQ(read.maps, written.maps);
}

TEST(FmpFile, WritesNothingWithoutMapsOrWithMapsThatDoNotFit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trials.fmp"));
    TrialMaps none = sampleMaps(2, 2, 2, {});
    EXPECT_EQ(writeFMPFile(path, none).status, ClassificationFileStatus::Invalid);
    // One of the eight voxel values is removed next, so the map no longer matches its 2 x 2 x 2
    // dimensions.
    TrialMaps wrongSize = sampleMaps(2, 2, 2, {QStringLiteral("a")});
    wrongSize.maps[0].pop_back();
    EXPECT_EQ(writeFMPFile(path, wrongSize).status, ClassificationFileStatus::Invalid);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(
        writeFMPFile(dir.filePath(QStringLiteral("no/x.fmp")), sampleMaps(1, 1, 1, {QStringLiteral("a")})).message,
        QStringLiteral("Can not open specified file for saving map data !"));
}

TEST(FmpFile, RefusesFilesItCannotHold) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.fmp"));
    ASSERT_TRUE(writeFMPFile(good, sampleMaps(2, 2, 1, {QStringLiteral("ab"), QStringLiteral("c")})).ok());
    const QByteArray bytes = readBytes(good); // 20 header + 3 + 2 names + 2 x 16 map bytes
    ASSERT_EQ(bytes.size(), 57);
    // Copies the valid file and overwrites 32-bit little-endian header fields at byte offsets: 4
    // is the map count, 8, 12 and 16 are columns, rows and slices. Names and map bytes stay as
    // they are, so the header alone is wrong.
    auto withInts = [&bytes](std::initializer_list<std::pair<int, qint32>> values) {
        QByteArray changed = bytes;
        for (const auto& [offset, value] : values)
            qToLittleEndian<qint32>(value, changed.data() + offset);
        return changed;
    };
    auto withInt = [&withInts](int offset, qint32 value) { return withInts({{offset, value}}); };
    // Keeps the valid header and the total of 57 bytes, but the 37 bytes after the header hold no
    // zero, so the first name has no terminator.
    QByteArray unterminated = bytes.left(20) + QByteArray(37, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // Cutting the file to 12 bytes leaves the 20-byte header incomplete; cutting it to 56 takes
    // one byte from the last float. Where rows or slices are huge, the 2 columns alone still fit
    // the file length, so the excess shows up once the other dimensions are included.
    const std::vector<Case> cases = {
        {"short header", bytes.left(12), QStringLiteral("the header is incomplete")},
        {"no maps", withInt(4, 0), QStringLiteral("the map count and the dimensions must be positive")},
        {"negative dimension", withInt(12, -2), QStringLiteral("the map count and the dimensions must be positive")},
        {"too many maps", withInt(4, 100000000),
         QStringLiteral("the header announces 100000000 maps of 2 x 2 x 1 voxels, the file is shorter")},
        {"huge volume", withInt(16, 1000000000),
         QStringLiteral("the header announces 2 maps of 2 x 2 x 1000000000 voxels, the file is shorter")},
        // Each product of two of these overflows 32 bits and the product of all three 64 bits.
        {"dimensions near 2^31", withInts({{8, 2147483001}, {12, 2147483002}, {16, 2147483000}}),
         QStringLiteral(
             "the header announces 2 maps of 2147483001 x 2147483002 x 2147483000 voxels, the file is shorter")},
        {"columns within the bytes, rows not", withInt(12, 1000000000),
         QStringLiteral("the header announces 2 maps of 2 x 1000000000 x 1 voxels, the file is shorter")},
        {"name without end", unterminated, QStringLiteral("map name 1 has no end")},
        {"truncated maps", bytes.left(56), QStringLiteral("the map data are incomplete")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad.fmp"));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        TrialMaps maps = sampleMaps(1, 1, 1, {QStringLiteral("kept")});
        const ClassificationFileResult result = readFMPFile(path, maps);
        EXPECT_EQ(result.status, ClassificationFileStatus::Invalid);
        EXPECT_EQ(result.message, QStringLiteral("The map file \"%1\" is not valid: %2.").arg(path, c.message));
        EXPECT_EQ(maps.names, QStringList({QStringLiteral("kept")}));
    }
    // A map file that is absent is reported with a message, whereas a missing pattern file is
    // reported by status alone.
    TrialMaps maps;
    EXPECT_EQ(readFMPFile(dir.filePath(QStringLiteral("none.fmp")), maps).message,
              QStringLiteral("Unable to open map file for reading!"));
}

TEST(SingleTrialSettingsFile, WritesKeysInTheirColumnAndReadsThemBack) {
    // The windows of 2 and 10 differ from the defaults 1 and 8, so a reader that ignored those
    // lines would be noticed. StandardTwoGamma and TrialsEstimatedAsBValues are not set here and
    // print their defaults.
    SingleTrialGlmSettings settings;
    settings.conditionDurationForTrialWindow = true;
    settings.addedLinearPredictor = true;
    settings.preOnset = 2;
    settings.postOnset = 10;
    settings.tValues = false;
    settings.percentValues = true;
    settings.zNormalized = false;
    settings.intensityExclusionCriterion = 250;
    const QString expected = QStringLiteral("FileVersion:   1\n"
                                            "\n"
                                            "UsedGLMSettings:\n"
                                            "StandardTwoGamma:                1\n"
                                            "ConditionDurationForTrialWindow: 1\n"
                                            "AddedLinearPredictor:            1\n"
                                            "TrialWindowPreOnsetValue:        2\n"
                                            "TrialWindowPostOnsetValue:       10\n"
                                            "TrialsEstimatedAsTValues:        0\n"
                                            "TrialsEstimatedAsBValues:        0\n"
                                            "TrialsEstimatedAsPercentValues:  1\n"
                                            "TrialsTimeCourseZNormalized:     0\n"
                                            "IntensityExclusionCriterion:     250\n");
    EXPECT_EQ(singleTrialGlmSettingsText(settings), expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(singleTrialGlmSettingsFileName);
    ASSERT_TRUE(writeSingleTrialGLMSettings(path, settings).ok());
    SingleTrialGlmSettings read;
    ASSERT_TRUE(readSingleTrialGLMSettings(path, read).ok());
    // Comparing the texts covers all ten settings at once.
    EXPECT_EQ(singleTrialGlmSettingsText(read), expected);
}

TEST(SingleTrialSettingsFile, RefusesShortFilesAndWindowsOutOfRange) {
    QString text = singleTrialGlmSettingsText(SingleTrialGlmSettings());
    struct Case {
        const char* name;
        QString text;
        QString message;
    };
    // The window cases edit the text of default settings and depend on the defaults 8 and 1: with
    // other defaults, replace would find nothing and the unedited text would no longer provoke the
    // refusal. The truncated case ends right before a key, so that setting is absent as a whole.
    const std::vector<Case> cases = {
        {"truncated", text.left(text.indexOf(QStringLiteral("TrialsEstimatedAsBValues"))),
         QStringLiteral("a setting and its whole-number value are expected")},
        {"window too long",
         QString(text).replace(QStringLiteral("TrialWindowPostOnsetValue:       8"),
                               QStringLiteral("TrialWindowPostOnsetValue:       100000")),
         QStringLiteral("a trial window of 100000 volumes is outside 0 to 999")},
        {"negative window",
         QString(text).replace(QStringLiteral("TrialWindowPreOnsetValue:        1"),
                               QStringLiteral("TrialWindowPreOnsetValue:        -1")),
         QStringLiteral("a trial window of -1 volumes is outside 0 to 999")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(singleTrialGlmSettingsFileName);
        ASSERT_TRUE(writeBytes(path, c.text.toLatin1()));
        SingleTrialGlmSettings settings;
        // The post-onset window in the three files is 8, 100000 and 8, so a value stored before
        // the refusal would show against this 5.
        settings.postOnset = 5;
        const ClassificationFileResult result = readSingleTrialGLMSettings(path, settings);
        EXPECT_EQ(result.status, ClassificationFileStatus::Invalid);
        EXPECT_TRUE(result.message.endsWith(c.message + QLatin1Char('.'))) << result.message.toStdString();
        EXPECT_EQ(settings.postOnset, 5);
    }
}

TEST(TrainingVoxelFile, WritesFiveCharacterFieldsAndReadsThemBack) {
    // x, y and z are parallel lists: entry i of the three forms one voxel, here (3, 12, 7) and
    // (63, 0, 29).
    TrainingVoxels voxels;
    voxels.x = {3, 63};
    voxels.y = {12, 0};
    voxels.z = {7, 29};
    EXPECT_EQ(trainingVoxelsText(voxels), QStringLiteral("FileVersion:   1\n\nNrOfVoxels: 2\n"
                                                         "    3   12    7    \n"
                                                         "   63    0   29    \n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(trainingVoxelsFileName);
    ASSERT_TRUE(writeTrainingVoxels(path, voxels).ok());
    TrainingVoxels read;
    ASSERT_TRUE(readTrainingVoxels(path, read).ok());
    EXPECT_EQ(read.x, voxels.x);
    EXPECT_EQ(read.y, voxels.y);
    EXPECT_EQ(read.z, voxels.z);
    // The largest coordinates are 63, 12 and 29, so 64 x 13 x 30 is the tightest volume that holds
    // both voxels. The next three calls take one from a single dimension each, which shows that
    // the axes are compared separately.
    EXPECT_TRUE(read.fitVolume(64, 13, 30));
    EXPECT_FALSE(read.fitVolume(63, 13, 30));
    EXPECT_FALSE(read.fitVolume(64, 12, 30));
    EXPECT_FALSE(read.fitVolume(64, 13, 29));
}

TEST(TrainingVoxelFile, RefusesShortFilesAndNegativeCoordinates) {
    struct Case {
        const char* name;
        QByteArray text;
        QString message;
    };
    // 2147483647 voxels need three times as many numbers, which overflows 32 bits, so the
    // announced count has to be checked against the content first. 2.5 has to be refused as a
    // whole, not read as 2 with a remainder.
    const std::vector<Case> cases = {
        {"fewer voxels than announced", "FileVersion: 1\nNrOfVoxels: 3\n1 2 3\n4 5 6\n",
         QStringLiteral("the file does not hold the 3 voxels it announces")},
        {"huge count", "FileVersion: 1\nNrOfVoxels: 2147483647\n1 2 3\n",
         QStringLiteral("the file does not hold the 2147483647 voxels it announces")},
        {"negative count", "FileVersion: 1\nNrOfVoxels: -1\n",
         QStringLiteral("the file does not hold the -1 voxels it announces")},
        {"negative coordinate", "FileVersion: 1\nNrOfVoxels: 1\n1 -2 3\n",
         QStringLiteral("voxel 1 has a negative coordinate")},
        {"not a coordinate", "FileVersion: 1\nNrOfVoxels: 1\n1 2.5 3\n",
         QStringLiteral("\"2.5\" is not a voxel coordinate")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(trainingVoxelsFileName);
        ASSERT_TRUE(writeBytes(path, c.text));
        TrainingVoxels voxels;
        voxels.x = {1};
        voxels.y = {1};
        voxels.z = {1};
        const ClassificationFileResult result = readTrainingVoxels(path, voxels);
        EXPECT_EQ(result.status, ClassificationFileStatus::Invalid);
        EXPECT_TRUE(result.message.endsWith(c.message + QLatin1Char('.'))) << result.message.toStdString();
        // The one voxel set before the read is still there, so the refused file did not clear the
        // lists.
        EXPECT_EQ(voxels.size(), 1);
    }
    TrainingVoxels voxels;
    EXPECT_EQ(readTrainingVoxels(dir.filePath(QStringLiteral("absent.txt")), voxels).status,
              ClassificationFileStatus::Missing);
}
