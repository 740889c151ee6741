/*
 * Pins the names and the exact text of the motion log and the motion parameter file, and checks
 * which parameter files the reader accepts. The formatting functions are compared byte for byte,
 * so a changed space or digit fails here. The parameter file is also written to a temporary folder
 * and read back, with one series of values per motion parameter on both sides. For the reader,
 * hand-made contents are paired with the status each must return, and a refused file must leave
 * the caller's series as it was.
 */
#include "scanner/preprocessing/MotionFiles.h"

#include "support/PreprocessingTestVolumes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace preprocessing_test;

namespace {

TEST(MotionFilePaths, AreNamedAfterTheFunctionalProject) {
    struct Case {
        const char* name;
        QString folder, fmrName, log;
    };
    // The folder is used as given, with its closing slash. Only the text after the last dot is
    // dropped, so a.b.fmr keeps a.b, and a name without a dot gives way to REALTIME.
    const std::vector<Case> logCases = {
        {"extension replaced", "D:/data/", "run1.fmr", "D:/data/run1_3DMC.log"},
        {"only the last extension", "/t/", "a.b.fmr", "/t/a.b_3DMC.log"},
        {"no extension", "/t/", "run1", "/t/REALTIME_3DMC.log"},
    };
    for (const Case& c : logCases)
        EXPECT_EQ(motionLogFilePath(c.folder, c.fmrName), c.log) << c.name;

    EXPECT_EQ(motionParameterFilePath("D:/data/run1.fmr"), "D:/data/run1_3DMC.rtc");
    // Without an extension the result is the bare file name: unlike the log path, neither the
    // folder nor the project name is kept.
    EXPECT_EQ(motionParameterFilePath("/data/run1"), "3DMC.rtc");
}

TEST(MotionLog, HeaderStatesInterpolationSamplingAndIterationLimit) {
    struct Case {
        const char* name;
        int x, y, z;
        QByteArray header;
    };
    // One step other than 1 is enough for the data set to count as sampled, and then all three
    // steps are printed, as in 1 1 2.
    const std::vector<Case> cases = {
        {"sampled", 4, 4, 1,
         "InterpolationMethod: Trilinear\nFullDataSet: No   (sampling: 4 4 1)\nMaxNrOfLevMarqIterations: 10\n\n"},
        {"every voxel", 1, 1, 1, "InterpolationMethod: Trilinear\nFullDataSet: Yes\nMaxNrOfLevMarqIterations: 10\n\n"},
        {"only z sampled", 1, 1, 2,
         "InterpolationMethod: Trilinear\nFullDataSet: No   (sampling: 1 1 2)\nMaxNrOfLevMarqIterations: 10\n\n"},
    };
    for (const Case& c : cases) {
        MotionSampling sampling;
        sampling.step[0] = c.x;
        sampling.step[1] = c.y;
        sampling.step[2] = c.z;
        // The expected text holds the number 10, so changing motionMaxIterations fails this test
        // too.
        EXPECT_EQ(motionLogHeader(sampling, motionMaxIterations), c.header) << c.name;
    }
}

TEST(MotionLog, VolumeLineHasFixedColumns) {
    // At four decimals 0.1234567 rounds up to 0.1235, while -0.00004 rounds to zero but keeps its
    // minus sign.
    const float params[MotionParameterCount] = {0.1234567f, -1.5f, 0.0f, 12.25f, -0.00004f, 3.0f};
    EXPECT_EQ(motionLogLine(2, 5, params),
              QByteArray("-> volume:    2   n_its:    5   dx: 0.1235 mm  dy: -1.5000 mm  dz: 0.0000 mm    "
                         "rx: 12.2500 degs   ry: -0.0000 degs  rz: 3.0000 degs\n"));
    const float zeros[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
    // A four-digit volume number fills its column exactly, so no padding is left before it.
    EXPECT_EQ(motionLogLine(1234, 12, zeros),
              QByteArray("-> volume: 1234   n_its:   12   dx: 0.0000 mm  dy: 0.0000 mm  dz: 0.0000 mm    "
                         "rx: 0.0000 degs   ry: 0.0000 degs  rz: 0.0000 degs\n"));
}

// Values are held per parameter, with one entry per volume. The series pointers refer to this
// object's own vectors, so use it in place: a copy's pointers would still lead to the original's
// data.
struct ThreeVolumes {
    std::vector<float> values[MotionParameterCount] = {{0, -0.25f, 1},    {0, 12.5f, 2}, {0, 0.1f, -3},
                                                       {0, 1, 0.000001f}, {0, 2, -0.5f}, {0, 3, 100}};
    const float* series[MotionParameterCount];
    ThreeVolumes() {
        for (int p = 0; p < MotionParameterCount; p++)
            series[p] = values[p].data();
    }
};

TEST(MotionParameterFile, WritesTheDesignMatrixLayout) {
    const ThreeVolumes run;
    // Formatting turns the data round: each text row takes one entry from all six series. Row two
    // is index 1 of each, -0.25 12.5 0.1 1 2 3.
    EXPECT_EQ(formatMotionParameterFile(run.series, 3),
              QByteArray("FileVersion:     2\n"
                         "Type:            DesignMatrix\n"
                         "NrOfPredictors:  6\n"
                         "NrOfDataPoints:  3\n"
                         "\n"
                         "\"X translation [mm]\" \"Y translation [mm]\" \"Z translation [mm]\" \"X rotation [deg]\" "
                         "\"Y rotation [deg]\" \"Z rotation [deg]\"\n"
                         "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
                         "-0.250000 12.500000 0.100000 1.000000 2.000000 3.000000\n"
                         "1.000000 2.000000 -3.000000 0.000001 -0.500000 100.000000\n"));
}

TEST(MotionParameterFile, ReadsBackWhatItWrote) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ThreeVolumes run;
    const QString path = folder.filePath("run1_3DMC.rtc");
    ASSERT_TRUE(writeMotionParameterFile(path, run.series, 3));
    MotionParameterSeries series;
    ASSERT_EQ(readMotionParameterFile(path, 3, series), MotionFileStatus::Ok);
    for (int p = 0; p < MotionParameterCount; p++) {
        ASSERT_EQ(series[p].size(), 3u);
        // Six decimals are written, so a value read back may differ by up to half of the last one,
        // 5e-7.
        for (int v = 0; v < 3; v++)
            EXPECT_NEAR(series[p][v], run.values[p][v], 5e-7) << "parameter " << p << " volume " << v;
    }
}

TEST(MotionParameterFile, WriteFailsInAMissingFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ThreeVolumes run;
    // The parent folder does not exist, and the writer must report that by returning false.
    EXPECT_FALSE(writeMotionParameterFile(folder.filePath("missing/run1_3DMC.rtc"), run.series, 3));
}

TEST(MotionParameterFile, ReaderRefusesWhatItCannotHold) {
    const QByteArray names = "\"a\" \"b\" \"c\" \"d\" \"e\" \"f\"\n";
    const QByteArray twoVolumes = "0 0 0 0 0 0\n1 2 3 4 5 6\n";
    // The head already ends its last line, so the added line break makes the blank line that
    // stands before the predictor names.
    const auto file = [&](const QByteArray& head, const QByteArray& body) { return head + "\n" + body; };
    const QByteArray goodHead = "FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: 6\nNrOfDataPoints: 2\n";
    struct Case {
        const char* name;
        QByteArray content;
        MotionFileStatus status;
    };
    // Most refused cases spoil one thing in an otherwise good file, so the status shows which
    // check caught it. Header fields count by position, not by key word, but the type's value must
    // match in letter case. In the long-name case names.mid(4) cuts off the first quoted name and
    // its space, which keeps the count at six.
    const std::vector<Case> cases = {
        {"any key words and names, CRLF line ends",
         "Version:\t2\r\nKind: DesignMatrix\r\nN: 6\r\nM: 2\r\n\r\n\"x\" \"y\" \"z\" \"rx\" \"ry\" \"rz\"\r\n"
         "0 0 0 0 0 0\r\n1 2 3 4 5 6\r\n",
         MotionFileStatus::Ok},
        {"a predictor name longer than 255 characters",
         file(goodHead, "\"" + QByteArray(300, 'n') + "\" " + names.mid(4) + twoVolumes), MotionFileStatus::Ok},
        {"version 3",
         file("FileVersion: 3\nType: DesignMatrix\nNrOfPredictors: 6\nNrOfDataPoints: 2\n", names + twoVolumes),
         MotionFileStatus::UnsupportedVersion},
        {"version not a number",
         file("FileVersion: two\nType: DesignMatrix\nNrOfPredictors: 6\nNrOfDataPoints: 2\n", names + twoVolumes),
         MotionFileStatus::UnsupportedVersion},
        {"empty file", "", MotionFileStatus::UnsupportedVersion},
        {"type in other letter case",
         file("FileVersion: 2\nType: designmatrix\nNrOfPredictors: 6\nNrOfDataPoints: 2\n", names + twoVolumes),
         MotionFileStatus::NotDesignMatrix},
        {"five predictors",
         file("FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: 5\nNrOfDataPoints: 2\n", names + twoVolumes),
         MotionFileStatus::WrongPredictorCount},
        {"another run length",
         file("FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: 6\nNrOfDataPoints: 3\n", names + twoVolumes),
         MotionFileStatus::WrongVolumeCount},
        {"five names", file(goodHead, "\"a\" \"b\" \"c\" \"d\" \"e\"\n"), MotionFileStatus::Incomplete},
        {"a value missing", file(goodHead, names + "0 0 0 0 0 0\n1 2 3 4 5\n"), MotionFileStatus::Incomplete},
        {"a value that is no number", file(goodHead, names + "0 0 0 0 0 0\n1 2 x 4 5 6\n"),
         MotionFileStatus::Incomplete},
        {"a value that is not finite", file(goodHead, names + "0 0 0 0 0 0\n1 2 nan 4 5 6\n"),
         MotionFileStatus::Incomplete},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath("m.rtc");
        ASSERT_TRUE(writeFileBytes(path, c.content));
        MotionParameterSeries series;
        // A marker that no file here contains: it shows whether the reader wrote to the series
        // before it refused the file.
        series[0] = {42.0f};
        EXPECT_EQ(readMotionParameterFile(path, 2, series), c.status) << c.name;
        // In an accepted file the last parameter must hold the last column of both rows, 0 and 6,
        // which also proves the marker's series was not simply returned unread.
        if (c.status == MotionFileStatus::Ok) {
            EXPECT_EQ(series[5], (std::vector<float>{0, 6})) << c.name;
        } else {
            EXPECT_EQ(series[0], std::vector<float>{42.0f}) << c.name << ": the series was touched";
        }
    }

    MotionParameterSeries series;
    QTemporaryDir folder;
    // A file that is not there has its own status, whereas an empty one opens and then fails at
    // the version.
    EXPECT_EQ(readMotionParameterFile(folder.filePath("none.rtc"), 2, series), MotionFileStatus::CannotOpen);
}

} // namespace
