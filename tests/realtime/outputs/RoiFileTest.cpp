// The ROI file: the version 5 layout, reading versions 3 to 5, and refusing damaged files.

#include "realtime/outputs/RoiFile.h"
#include "support/OutputsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Valid voxel indices are columns 0 to 15, rows 0 to 7 and slices 0 to 3; the limit cases below
// are chosen around these.
const VolumeGrid grid{16, 8, 4};

// FromSlice and the rectangle are 1-based as in the file, while the voxel lists are 0-based. The
// top voxel entries, the sorted list and maxPSC keep their defaults for the caller to set.
RoiFileTimeCourse block(int fromSlice, int left, int right, int top, int bottom, QVector<int> columns,
                        QVector<int> rows, QVector<int> slices) {
    RoiFileTimeCourse tc;
    tc.fromSlice = fromSlice;
    tc.left = left;
    tc.right = right;
    tc.top = top;
    tc.bottom = bottom;
    tc.columns = columns;
    tc.rows = rows;
    tc.slices = slices;
    return tc;
}

// Two plots: one of three voxels with a complete sorted list, one without voxels.
RoiFileContent twoPlots() {
    RoiFileContent content;
    content.sortedListsSaved = true;
    content.maxPSCSaved = true;
    // Column 12 lies outside the rectangle's 3 to 5 on purpose: voxels have to lie in the volume,
    // not in the rectangle, and the file still reads back.
    RoiFileTimeCourse first = block(2, 3, 5, 1, 4, {2, 3, 12}, {0, 1, 2}, {1, 1, 1});
    first.topVoxelRatio = 33;
    first.topVoxelSelectionMode = 2;
    // A complete list names each voxel index from 0 to 2 once; its length has to equal the number
    // of voxels to be written.
    first.sortedVoxelList = {2, 0, 1};
    first.maxPSC = 1.5f;
    RoiFileTimeCourse second = block(1, 1, 2, 1, 2, {}, {}, {});
    second.sortedVoxelList = {4}; // a stale list of a plot without voxels is not written
    second.maxPSC = 2.25f;
    content.plots = {RoiFilePlot{{first}}, RoiFilePlot{{second}}};
    return content;
}

// The top voxel entries and the sorted list are left out because they do not always survive the
// round trip: a plot without voxels loses its list. Tests that need them check them separately.
void expectSameBlock(const RoiFileTimeCourse& read, const RoiFileTimeCourse& written, const char* what) {
    EXPECT_EQ(read.fromSlice, written.fromSlice) << what;
    EXPECT_EQ(read.left, written.left) << what;
    EXPECT_EQ(read.right, written.right) << what;
    EXPECT_EQ(read.top, written.top) << what;
    EXPECT_EQ(read.bottom, written.bottom) << what;
    EXPECT_EQ(read.columns, written.columns) << what;
    EXPECT_EQ(read.rows, written.rows) << what;
    EXPECT_EQ(read.slices, written.slices) << what;
    EXPECT_EQ(read.maxPSC, written.maxPSC) << what;
}

TEST(RoiFile, WritesTheVersionFiveLayout) {
    // The text is compared as a whole, so a change in padding or blank lines fails as well as a
    // changed value.
    EXPECT_EQ(formatRoiFile(twoPlots()).toStdString(), goldenFile("two-plots.roi").toStdString());
}

TEST(RoiFile, ReadsBackWhatItWrote) {
    const RoiFileContent written = twoPlots();
    RoiFileContent read;
    const RoiFileParse parse = parseRoiFile(QString::fromLatin1(formatRoiFile(written)), grid, read);
    // Stops here on a failure, since the plots indexed further down would not be there.
    ASSERT_EQ(parse.status, RoiFileStatus::Read);
    EXPECT_EQ(read.version, 5);
    EXPECT_TRUE(read.voxelsSaved);
    EXPECT_TRUE(read.sortedListsSaved);
    EXPECT_TRUE(read.maxPSCSaved);
    ASSERT_EQ(read.plots.size(), 2);
    ASSERT_EQ(read.plots[0].timeCourses.size(), 1);
    ASSERT_EQ(read.plots[1].timeCourses.size(), 1);
    const RoiFileTimeCourse& first = read.plots[0].timeCourses[0];
    expectSameBlock(first, written.plots[0].timeCourses[0], "first plot");
    // The flag is set by reading; the written content never sets it. It tells a block that had top
    // voxel entries in the file from one that had none.
    EXPECT_TRUE(first.hasTopVoxels);
    EXPECT_EQ(first.topVoxelRatio, 33);
    EXPECT_EQ(first.topVoxelSelectionMode, 2);
    EXPECT_EQ(first.sortedVoxelList, (QVector<int>{2, 0, 1}));
    expectSameBlock(read.plots[1].timeCourses[0], written.plots[1].timeCourses[0], "plot without voxels");
    // Sorted lists are on for the file, yet this block has no voxels, so neither its stale list
    // nor the entries that go with it were written.
    EXPECT_FALSE(read.plots[1].timeCourses[0].hasTopVoxels);
}

// One header entry governs the sorted lists of all blocks, so a single unusable list switches them
// off for the whole file. Leaving the list out under a header that still announced it would make
// the reader take the following lines for it.
TEST(RoiFile, IncompleteSortedListTurnsTheSortedListsOff) {
    RoiFileContent content = twoPlots();
    content.plots[0].timeCourses[0].sortedVoxelList = {1, 0}; // two entries for three voxels
    const QByteArray text = formatRoiFile(content);
    EXPECT_TRUE(text.contains("SaveSortedVoxelList:   0\n"));
    EXPECT_FALSE(text.contains("TopVoxelRatio:"));
    RoiFileContent read;
    ASSERT_EQ(parseRoiFile(QString::fromLatin1(text), grid, read).status, RoiFileStatus::Read);
    ASSERT_EQ(read.plots.size(), 2);
    // The second plot comes after the omitted list, so it only matches if the reader skipped
    // exactly what the writer left out.
    expectSameBlock(read.plots[1].timeCourses[0], content.plots[1].timeCourses[0], "second plot stays aligned");
}

TEST(RoiFile, WindowsLineEndsReadLikeUnixOnes) {
    QByteArray text = goldenFile("two-plots.roi");
    // The carriage return ends up directly behind the last value of each line, so the checks look
    // at such values: the end of a sorted list and a MaxPSC.
    text.replace("\n", "\r\n");
    RoiFileContent read;
    ASSERT_EQ(parseRoiFile(QString::fromLatin1(text), grid, read).status, RoiFileStatus::Read);
    ASSERT_EQ(read.plots.size(), 2);
    EXPECT_EQ(read.plots[0].timeCourses[0].sortedVoxelList, (QVector<int>{2, 0, 1}));
    EXPECT_EQ(read.plots[1].timeCourses[0].maxPSC, 2.25f);
}

// Versions 3 and 4 have no SaveSortedVoxelList line at all, so the reader has to choose the header
// entries by version before it reaches the plots.
TEST(RoiFile, OlderVersions) {
    // Voxel lines hold column and row only. The slice comes from the 1-based FromSlice, here 3 - 1
    // = 2 for both voxels.
    const QString version3 = QStringLiteral("FileVersion: 3\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\n"
                                            "NrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 3\nLeft: 1\nRight: 3\nTop: 1\n"
                                            "Bottom: 2\nNrOfVoxels: 2\n  1   0\n  2   1\n\n");
    // The third number is the voxel's own 0-based slice and takes precedence: the voxels lie on
    // slices 0 and 3 although FromSlice is 3.
    const QString version4 = QStringLiteral("FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 1\n"
                                            "NrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 3\nLeft: 1\nRight: 3\nTop: 1\n"
                                            "Bottom: 2\nNrOfVoxels: 2\n  1   0   0\n  2   1   3\nMaxPSC: 0.75\n\n");
    // Without saved voxels there is no SaveSortedVoxelList line and the ROI is rebuilt from its rectangle.
    const QString rectangleOnly = QStringLiteral("FileVersion: 5\nSaveVoxelsInROIs: 0\nSaveROIMaxPSC: 0\n"
                                                 "NrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 4\nLeft: 2\nRight: 9\n"
                                                 "Top: 3\nBottom: 8\n\n");
    struct Case {
        const char* name;
        QString text;
        bool voxelsSaved;
        RoiFileTimeCourse expected;
    };
    const std::vector<Case> cases = {
        {"version 3 voxels lie on FromSlice - 1", version3, true, block(3, 1, 3, 1, 2, {1, 2}, {0, 1}, {2, 2})},
        {"version 4 voxels carry their slice", version4, true, block(3, 1, 3, 1, 2, {1, 2}, {0, 1}, {0, 3})},
        {"rectangle without voxels", rectangleOnly, false, block(4, 2, 9, 3, 8, {}, {}, {})},
    };
    for (const Case& c : cases) {
        RoiFileContent read;
        ASSERT_EQ(parseRoiFile(c.text, grid, read).status, RoiFileStatus::Read) << c.name;
        EXPECT_EQ(read.voxelsSaved, c.voxelsSaved) << c.name;
        ASSERT_EQ(read.plots.size(), 1) << c.name;
        ASSERT_EQ(read.plots[0].timeCourses.size(), 1) << c.name;
        RoiFileTimeCourse expected = c.expected;
        // Only the version 4 text has a MaxPSC line. In the other cases the value has to stay at
        // 0, and 0.75 has an exact float value, so the comparison can be exact.
        expected.maxPSC = read.maxPSCSaved ? 0.75f : 0.0f;
        expectSameBlock(read.plots[0].timeCourses[0], expected, c.name);
    }
}

TEST(RoiFile, RefusesWhatItCanNotUse) {
    // Ends just before the first block, with sorted lists switched on, so a case can stop at any
    // later point by appending only part of a block.
    const QString head = QStringLiteral("FileVersion: 5\nSaveVoxelsInROIs: 1\nSaveSortedVoxelList: 1\n"
                                        "SaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\n");
    const QString rectangle = QStringLiteral("FromSlice: 2\nLeft: 1\nRight: 2\nTop: 1\nBottom: 2\n");
    // Ends after the colon; each case adds its own indices. With two voxels, \" 1\" is one entry
    // short and \" 1 2\" holds index 2, where only 0 and 1 exist.
    const QString sorted = QStringLiteral("TopVoxelRatio: 50\nTopVoxelSelectionMode: -1\nSortedVoxelList:");
    struct Case {
        const char* name;
        QString text;
        RoiFileStatus status;
        // The text that could not be used, filled for InvalidEntry only; the other results leave
        // it empty.
        const char* entry;
    };
    // The huge counts have to end as EndsEarly like any short file. Reserving memory for
    // 2000000000 voxels first would take about 24 GB for three lists of ints.
    const std::vector<Case> cases = {
        {"newer version", QStringLiteral("FileVersion: 6\n"), RoiFileStatus::IncompatibleVersion, ""},
        {"older version", QStringLiteral("FileVersion: 2\n"), RoiFileStatus::IncompatibleVersion, ""},
        {"empty file", QString(), RoiFileStatus::EndsEarly, ""},
        {"ends in the voxel lines", head + rectangle + QStringLiteral("NrOfVoxels: 3\n1 1 1\n2 2 1\n"),
         RoiFileStatus::EndsEarly, ""},
        {"voxel count far beyond the file", head + rectangle + QStringLiteral("NrOfVoxels: 2000000000\n1 1 1\n"),
         RoiFileStatus::EndsEarly, ""},
        {"plot count far beyond the file",
         QStringLiteral("FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 2147483647\n"),
         RoiFileStatus::EndsEarly, ""},
        {"ends in the sorted list",
         head + rectangle + QStringLiteral("NrOfVoxels: 2\n1 1 1\n2 2 1\n") + sorted + QStringLiteral(" 1\n"),
         RoiFileStatus::EndsEarly, ""},
        {"negative voxel count", head + rectangle + QStringLiteral("NrOfVoxels: -1\n"), RoiFileStatus::InvalidEntry,
         "-1"},
        {"word where a number belongs",
         head + QStringLiteral("FromSlice: two\nLeft: 1\nRight: 2\nTop: 1\nBottom: 2\nNrOfVoxels: 0\n"),
         RoiFileStatus::InvalidEntry, "two"},
        {"column beyond the volume", head + rectangle + QStringLiteral("NrOfVoxels: 1\n16 0 1\n"),
         RoiFileStatus::OutsideVolume, ""},
        {"negative slice", head + rectangle + QStringLiteral("NrOfVoxels: 1\n0 0 -1\n"), RoiFileStatus::OutsideVolume,
         ""},
        {"sorted index beyond the voxels",
         head + rectangle + QStringLiteral("NrOfVoxels: 2\n1 1 1\n2 2 1\n") + sorted + QStringLiteral(" 1 2\n"),
         RoiFileStatus::OutsideVolume, ""},
        {"rectangle slice outside the volume",
         head + QStringLiteral("FromSlice: 5\nLeft: 1\nRight: 2\nTop: 1\nBottom: 2\nNrOfVoxels: 1\n1 1 1\n") + sorted +
             QStringLiteral(" 0\n"),
         RoiFileStatus::OutsideVolume, ""},
    };
    for (const Case& c : cases) {
        // A fresh content for each case, so nothing read from an earlier text can influence the
        // next.
        RoiFileContent read;
        const RoiFileParse parse = parseRoiFile(c.text, grid, read);
        EXPECT_EQ(parse.status, c.status) << c.name;
        EXPECT_EQ(parse.entry.toStdString(), c.entry) << c.name;
    }
    RoiFileContent read;
    // The version is reported even when the file is refused, so a caller can tell which one it
    // met.
    EXPECT_EQ(parseRoiFile(QStringLiteral("FileVersion: 6\n"), grid, read).version, 6);
}

// All five rectangle entries are 0, below the 1-based minimum. With NrOfVoxels 0 that is accepted;
// the same zeros in a block with a voxel are refused as OutsideVolume.
TEST(RoiFile, RectangleOfABlockWithoutVoxelsIsNotChecked) {
    const QString text = QStringLiteral("FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\n"
                                        "NrOfTCs: 1\nFromSlice: 0\nLeft: 0\nRight: 0\nTop: 0\nBottom: 0\n"
                                        "NrOfVoxels: 0\n\n");
    RoiFileContent read;
    EXPECT_EQ(parseRoiFile(text, grid, read).status, RoiFileStatus::Read);
}

// The rectangle is the volume less one voxel on each side, 2 to 16 - 1 = 15 and 2 to 8 - 1 = 7,
// and not the extent of the two voxels. Sorted lists and MaxPSC are switched off, so neither has
// an entry in the block.
TEST(RoiFile, SingleRoiFileOfTheFeatureElimination) {
    const RoiFileContent content = singleRoiFileContent(grid, {3, 4}, {5, 6}, {1, 2});
    EXPECT_EQ(formatRoiFile(content).toStdString(), "FileVersion:           5\n\nSaveVoxelsInROIs:      1\n\n"
                                                    "SaveSortedVoxelList:   0\n\nSaveROIMaxPSC:         0\n\n"
                                                    "NrOfTCPlots:           1\n\nNrOfTCs:               1\n"
                                                    "FromSlice:             3\nLeft:                  2\n"
                                                    "Right:                 15\nTop:                   2\n"
                                                    "Bottom:                7\nNrOfVoxels:            2\n"
                                                    "  3   5   1\n  4   6   2\n\n");
}

TEST(RoiFile, DefaultNameAndRatio) {
    // The extension is replaced and the directory kept. A name without the extension gives a fixed
    // file name with no directory.
    EXPECT_EQ(roiFileDefaultName(QStringLiteral("/data/run1.fmr")), QStringLiteral("/data/run1.roi"));
    EXPECT_EQ(roiFileDefaultName(QStringLiteral("run1")), QStringLiteral("Selected.roi"));
    struct Case {
        float ratio;
        int percent;
    };
    // Halves are rounded upwards, not away from zero: 12.5 gives 13, but -12.5 gives -12.
    const std::vector<Case> cases = {{0.33f, 33}, {1.0f, 100}, {0.125f, 13}, {-0.125f, -12}, {0.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(topVoxelRatioPercent(c.ratio), c.percent) << c.ratio;
}

// Each rectangle entry, a version-3 FromSlice and the MaxPSC value with every hostile number: the
// 1-based entries are made 0-based only in 64 bits, so the int limits are refused, not wrapped.
TEST(RoiFile, HostileNumbersAreRefused) {
    // Four of these are whole numbers that fit an int: -1, 0 and the two int limits. The other
    // four cannot be read as an int, and 1e60 is also too large for a float.
    const QStringList hostile = {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"};
    const QString version4 = QStringLiteral("FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 1\nNrOfTCPlots: 1\n"
                                            "NrOfTCs: 1\nFromSlice: %1\nLeft: %2\nRight: %3\nTop: %4\nBottom: %5\n"
                                            "NrOfVoxels: 1\n  1   0   0\nMaxPSC: %6\n\n");
    const QString version3 = QStringLiteral("FileVersion: 3\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\n"
                                            "NrOfTCs: 1\nFromSlice: %1\nLeft: 1\nRight: 3\nTop: 1\nBottom: 2\n"
                                            "NrOfVoxels: 1\n  1   0\n\n");
    // A usable value for each placeholder, in the order %1 to %6. Each case replaces just one of
    // them, so the status can only come from that entry.
    const QStringList valid = {"1", "1", "3", "1", "2", "0.5"};
    // In the same order as the placeholders and the valid values, since one index selects from all
    // three.
    const char* const entries[] = {"FromSlice", "Left", "Right", "Top", "Bottom", "MaxPSC"};
    struct Case {
        std::string name;
        QString text;
        RoiFileStatus status;
        QString entry;
    };
    std::vector<Case> cases;
    for (int e = 0; e < 6; e++) {
        for (const QString& value : hostile) {
            QStringList values = valid;
            values[e] = value;
            QString text = version4;
            // Each call to arg fills the lowest-numbered placeholder left, so the values have to
            // be applied in order.
            for (const QString& v : values)
                text = text.arg(v);
            const bool isInteger = value != "nan" && value != "inf" && value != "1e60" && value != "abc";
            // Whole numbers fail on range: -1 and 0 lie below the 1-based minimum and the int
            // limits far outside the volume.
            RoiFileStatus status = RoiFileStatus::OutsideVolume;
            // MaxPSC has no range, so -1 and even the int limits are read. Only nan, inf, 1e60 and
            // abc are refused.
            if (e == 5) // MaxPSC: any finite number
                status = isInteger ? RoiFileStatus::Read : RoiFileStatus::InvalidEntry;
            else if (!isInteger)
                status = RoiFileStatus::InvalidEntry;
            // Right and Bottom may lie one past the grid; the grid has 16 columns, 8 rows, 4 slices.
            cases.push_back({std::string(entries[e]) + " " + value.toStdString(), text, status,
                             status == RoiFileStatus::InvalidEntry ? value : QString()});
        }
    }
    // In version 3, FromSlice also supplies the slice of each voxel. In 32 bits, -2147483648 - 1
    // would overflow, so the lowest int checks that subtraction in particular.
    for (const QString& value : hostile) {
        const bool isInteger = value != "nan" && value != "inf" && value != "1e60" && value != "abc";
        cases.push_back({"version 3 FromSlice " + value.toStdString(), version3.arg(value),
                         isInteger ? RoiFileStatus::OutsideVolume : RoiFileStatus::InvalidEntry,
                         isInteger ? QString() : value});
    }
    for (const Case& c : cases) {
        // Puts the case name into each failure message below, which matters with 48 + 8 generated
        // cases.
        SCOPED_TRACE(c.name);
        RoiFileContent read;
        const RoiFileParse parse = parseRoiFile(c.text, grid, read);
        EXPECT_EQ(parse.status, c.status);
        EXPECT_EQ(parse.entry, c.entry);
    }
}

} // namespace
