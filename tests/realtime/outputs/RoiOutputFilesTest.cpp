// The per-volume ROI outputs: the ROI time point line, the ERT and BTC blocks and their file
// names, and the checked writers they go through.

#include "realtime/outputs/RoiOutputFiles.h"
#include "support/OutputsTestSupport.h"
#include "realtime/outputs/OutputsText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Converts for the comparisons, so that a failure prints both texts readably.
std::string str(const QByteArray& bytes) {
    return bytes.toStdString();
}

TEST(RoiTimePointFile, LineHoldsCountMeansAndCondition) {
    struct Case {
        const char* name;
        QVector<float> means;
        int condition;
        const char* expected;
    };
    // Nine significant digits are enough to restore any float. Floats near 123456789 are 8 apart,
    // so the value is already 123456792 before it is written. Without ROIs the line still has the
    // space after the count.
    const std::vector<Case> cases = {
        {"two ROIs", {812.5f, 790.25f}, 1, "2 812.5 790.25 1\n"},
        {"no ROI writes no condition", {}, 3, "0 \n"},
        {"nine significant digits of the float", {0.1f}, 0, "1 0.100000001 0\n"},
        {"large mean without exponent", {123456789.0f}, 2, "1 123456792 2\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(roiTimePointLine(c.means, c.condition)), c.expected) << c.name;
}

// The volume argument is 0-based, the number in the name 1-based: 11 gives 12.
TEST(RoiTimePointFile, NamedAfterTheOneBasedVolume) {
    EXPECT_EQ(roiTimePointFilePath(QStringLiteral("/fb/run"), 11), QStringLiteral("/fb/run-12.rtp"));
    EXPECT_EQ(roiTimePointFilePath(QStringLiteral("run"), 0), QStringLiteral("run-1.rtp"));
}

TEST(RunLogFiles, NamesFollowTheProject) {
    struct Case {
        const char* fmrName;
        const char* ert;
        const char* btc;
    };
    // Only the last extension is removed, so my.run.fmr keeps its inner dot. Without an extension
    // the two files fall back to different fixed names. The directory is passed with its closing
    // slash.
    const std::vector<Case> cases = {
        {"run1.fmr", "/t/run1_plots.ert", "/t/run1_ROI_betas.btc"},
        {"my.run.fmr", "/t/my.run_plots.ert", "/t/my.run_ROI_betas.btc"},
        {"noextension", "/t/xxx.ert", "/t/noname_ROI_betas.btc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ertFilePath(QStringLiteral("/t/"), QString::fromLatin1(c.fmrName)), QString::fromLatin1(c.ert))
            << c.fmrName;
        EXPECT_EQ(btcFilePath(QStringLiteral("/t/"), QString::fromLatin1(c.fmrName)), QString::fromLatin1(c.btc))
            << c.fmrName;
    }
}

// These texts come before the first block of each file, so their blank lines are part of the
// layout.
TEST(RunLogFiles, HeadersStartTheFiles) {
    EXPECT_EQ(str(ertHeader()), "FileVersion: 1\n\n\n");
    EXPECT_EQ(str(btcHeader()), "FileVersion:    1\nBetaMode:       PercentToBaseline\n\n");
}

// Declares three voxels, of which one is outside. The written count is 2, so the voxels have to be
// checked before the count line goes out. A ROI without voxels still gets its entry, which keeps
// the numbering complete.
TEST(ErtBlock, ListsTheUnsignedSamplesOfTheVoxelsInsideTheVolume) {
    const VolumeGrid grid{3, 2, 2};
    std::vector<unsigned short> volume(12);
    // Each sample shows its own index: voxel (x, y, z) is at z * 6 + y * 3 + x, so (0, 0, 0)
    // prints 1000 and (2, 1, 1) is index 11.
    for (int i = 0; i < 12; i++)
        volume[i] = static_cast<unsigned short>(1000 + i);
    // Read as a signed 16-bit value, this would print as -25536.
    volume[11] = 40000;                                                 // voxel (2, 1, 1): above 32767
    const std::vector<int> x = {0, 2, 5}, y = {0, 1, 0}, z = {0, 1, 0}; // (5, 0, 0) lies outside
    const std::vector<int> none;
    // The average is written as passed in and not computed from the listed samples: 812.5 is far
    // from the mean of 1000 and 40000.
    const std::vector<ErtRoi> rois = {{3, x, y, z, 812.5f}, {0, none, none, none, 0.0f}};
    EXPECT_EQ(str(ertBlock(11, rois, volume.data(), grid)), "TimePoint:   12\n\n"
                                                            "NrOfROIs:    2\n\n"
                                                            "ROI:         1\n"
                                                            "NrOfVoxels:  2\n"
                                                            "  0   0   0   1000\n"
                                                            "  2   1   1  40000\n"
                                                            "AvgValue: 812.500000000\n\n"
                                                            "ROI:         2\n"
                                                            "NrOfVoxels:  0\n"
                                                            "AvgValue:  0.000000000\n\n"
                                                            "\n\n");
}

// The ROI claims four voxels but its lists hold one. Both the loop and the written count follow
// the lists, so nothing past their end is read.
TEST(ErtBlock, VoxelCountBeyondTheListsReadsOnlyTheLists) {
    const VolumeGrid grid{2, 1, 1};
    const std::vector<unsigned short> volume = {7, 9};
    const std::vector<int> x = {1}, y = {0}, z = {0};
    const std::vector<ErtRoi> rois = {{4, x, y, z, 9.0f}};
    EXPECT_EQ(str(ertBlock(0, rois, volume.data(), grid)), "TimePoint:   1\n\nNrOfROIs:    1\n\nROI:         1\n"
                                                           "NrOfVoxels:  1\n  1   0   0      9\n"
                                                           "AvgValue:  9.000000000\n\n\n\n");
}

TEST(BtcBlock, WritesTheTaskBetasOfFittedRois) {
    // Two task betas followed by the constant. The tiny second beta is written as plain 0, not in
    // exponent form.
    const std::vector<float> fitted = {12.5f, 0.000001f, 100.0f};
    // Two values where the full model has three, which marks the ROI as not fitted. It gets no
    // entry, but still counts in NrOfROIs and keeps its number, so the next one is ROI 2.
    const std::vector<float> shortVector = {3.0f, 4.0f};
    const std::vector<float> smallConstant = {12.5f, 3.0f, 0.01f};
    // With a constant of 100 or -100 the expected numbers equal the betas themselves, and the
    // negative constant does not turn their sign.
    const std::vector<float> wide = {1234567.0f, 0.123456789f, -100.0f};
    struct Case {
        const char* name;
        std::vector<BtcRoi> rois;
        // task is how many leading betas are written, full how many values a fitted vector has to
        // hold.
        int task;
        int full;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no ROI", {}, 2, 3, "TimePoint:      5\nNrOfROIs:       0\n\n"},
        {"unfitted ROI left out, numbers kept",
         {{5, shortVector}, {3, fitted}},
         2,
         3,
         "TimePoint:      5\nNrOfROIs:       2\nROI:            2\nNrOfVoxels:     3\nNrOfCondBetas:  2\n12.5 0 \n\n"},
        {"constant of 0.01 gives no beta line",
         {{4, smallConstant}},
         2,
         3,
         "TimePoint:      5\nNrOfROIs:       1\nROI:            1\nNrOfVoxels:     4\nNrOfCondBetas:  2\n\n"},
        {"ROI without voxels",
         {{0, fitted}},
         2,
         3,
         "TimePoint:      5\nNrOfROIs:       1\nROI:            1\nNrOfVoxels:     0\n\n"},
        {"six significant digits",
         {{2, wide}},
         2,
         3,
         "TimePoint:      5\nNrOfROIs:       1\nROI:            1\nNrOfVoxels:     2\nNrOfCondBetas:  2\n"
         "1.23457e+06 0.123457 \n\n"},
        {"no task predictors",
         {{2, fitted}},
         0,
         3,
         "TimePoint:      5\nNrOfROIs:       1\nROI:            1\nNrOfVoxels:     2\nNrOfCondBetas:  0\n\n"},
    };
    // Volume index 4 is written as time point 5. A ROI without voxels ends after its voxel count,
    // whereas one with too small a constant still announces its betas but has no line with them.
    for (const Case& c : cases)
        EXPECT_EQ(str(btcBlock(4, c.rois, c.task, c.full)), c.expected) << c.name;
}

// A failed replacement must leave the earlier content whole, so the new bytes may not go into the
// old file directly.
TEST(CheckedWriters, FailedReplaceKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.ert"));
    ASSERT_TRUE(writeBytes(path, "earlier run"));
    {
        // The 1000 bytes below exceed this limit of 64, so the write fails after the file could be
        // opened. The inner scope ends the limit before the checks that follow.
        FileSizeLimit limit(64);
        QString reason;
        EXPECT_EQ(writeFileAtomicallyStatus(path, QByteArray(1000, 'x'), &reason), FileWriteStatus::WriteFailed);
        EXPECT_FALSE(reason.isEmpty());
    }
    EXPECT_EQ(readBytes(path), QByteArray("earlier run"));
    // Listing the whole directory also catches a leftover under a name the test does not know.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.ert")})
        << "no temporary file is left behind";
}

TEST(CheckedWriters, AppendCreatesAndExtends) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.btc"));
    EXPECT_EQ(appendToFile(path, "a\n"), FileWriteStatus::Written);
    EXPECT_EQ(appendToFile(path, "b\n"), FileWriteStatus::Written);
    EXPECT_EQ(readBytes(path), QByteArray("a\nb\n"));
    // A missing directory is not created; it is reported as a failure to open, distinct from a
    // failed write.
    EXPECT_EQ(appendToFile(dir.filePath(QStringLiteral("missing/run.btc")), "c"), FileWriteStatus::OpenFailed);
    // The file already holds 4 bytes, so ten more go past 5. Opening still works and the failure
    // has to come from the write itself.
    FileSizeLimit limit(5);
    EXPECT_EQ(appendToFile(path, "0123456789"), FileWriteStatus::WriteFailed);
}

} // namespace
