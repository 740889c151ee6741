// Mouse positions on the mosaic and the three planes, cross-hair arms, functional ROI boxes,
// the space label, and the rules of the threshold controls and the contrast list.

#include "viewlogic/ViewGeometry.h"
#include "viewlogic/MapThresholds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tile and voxel come from one rounded mosaic coordinate, so rounding can carry a position over a
// tile border. Pixel 23 at 5 pixels per voxel is 4.6 and rounds to mosaic voxel 5, which is x 1 of
// tile column 1.
TEST(MousePositions, MosaicVoxelUnderThePoint) {
    struct Case {
        std::string name;
        QPoint position;
        QSize widget;
        int x, y, column, row;
        // Tells whether x and y lie within a tile, not whether the tile exists. Pixel 102 rounds
        // to mosaic voxel 20, so x 0 of column 5 in a mosaic whose last column is 4, and the row
        // still expects true. Code that looks up a slice from the tile has to check the column
        // itself.
        bool inside;
    };
    // 5 x 3 tiles of 4 x 4 voxels: 5 pixels per voxel in a 100 x 60 widget.
    const std::vector<Case> cases = {
        {"inside the second tile", {23, 7}, {100, 60}, 1, 1, 1, 0, true},
        {"a fraction below one half rounds down", {12, 0}, {100, 60}, 2, 0, 0, 0, true},
        {"a fraction above one half rounds up", {13, 0}, {100, 60}, 3, 0, 0, 0, true},
        {"right of the mosaic: tile beyond, still inside a matrix", {102, 12}, {100, 60}, 0, 2, 5, 0, true},
        {"left of the widget", {-5, 0}, {100, 60}, -1, 0, 0, 0, false},
        {"wider widget: the height decides the scale", {46, 30}, {400, 60}, 1, 2, 2, 1, true},
    };
    for (const Case& c : cases) {
        // The mosaic measures 20 x 12 voxels. In the 400 x 60 widget the width would allow 20
        // pixels per voxel but the height just 5, and the smaller scale counts: 46 / 5 = 9.2 gives
        // voxel 9, which is x 1 of column 2.
        const MosaicVoxel v = mosaicPositionToVoxel(c.position, c.widget, 5, 3, 4, 4);
        EXPECT_EQ(v.x, c.x) << c.name;
        EXPECT_EQ(v.y, c.y) << c.name;
        // For voxel -1 the expected column is 0, as integer division truncates toward zero; the
        // position left of the mosaic shows in x = -1 and in the flag, not in the column.
        EXPECT_EQ(v.tileColumn, c.column) << c.name;
        EXPECT_EQ(v.tileRow, c.row) << c.name;
        EXPECT_EQ(v.inside, c.inside) << c.name;
    }
}

TEST(MousePositions, AnatomicalVoxelUnderThePoint) {
    struct Case {
        std::string name;
        QPoint position;
        QSize widget;
        int x, y, z, column, row;
        // Turns false when a coordinate falls outside the volume although the pointer is still
        // over a panel. Pixel 266 in the second column gives z = 266 - 256 - 64 = -54, in the
        // margin left of the centred 128-voxel plane.
        bool inside;
    };
    // 256 x 256 x 128 volume (plane offset 64), cursor (10.7, 20.2, 30.9).
    const std::vector<Case> cases = {
        {"plane z", {100, 50}, {512, 512}, 100, 50, 30, 0, 0, true},
        {"plane x", {256 + 64 + 5, 40}, {512, 512}, 10, 40, 5, 1, 0, true},
        {"plane y, turned", {256 + 64 + 5, 256 + 7}, {512, 512}, 7, 20, 5, 1, 1, true},
        {"left of the centred plane x", {256 + 10, 40}, {512, 512}, 10, 40, -54, 1, 0, false},
        {"lower-left quarter", {10, 300}, {512, 512}, 0, 0, 0, 0, 1, true},
        {"widget twice as large", {200, 100}, {1024, 1024}, 100, 50, 30, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The 512 x 512 size is the picture, the one before it the widget that shows it. A
        // 1024-pixel widget halves the position first, so (200, 100) lands on the same voxel as
        // (100, 50) does at 512.
        const PlaneVoxel v =
            slicePositionToVoxel(c.position, c.widget, QSize(512, 512), 256, 256, 128, 10.7f, 20.2f, 30.9f);
        EXPECT_EQ(v.x, c.x) << c.name;
        EXPECT_EQ(v.y, c.y) << c.name;
        // In the second panel column the horizontal direction runs along z, less the panel start
        // and the plane offset: 325 - 256 - 64 = 5. In the turned plane the vertical pixel becomes
        // x, 263 - 256 = 7, and y stays at the cursor's 20.
        EXPECT_EQ(v.z, c.z) << c.name;
        // The lower-left quarter holds no plane: its voxel is (0, 0, 0) with the flag still true,
        // so the panel column and row are what tells it from a real hit on the origin.
        EXPECT_EQ(v.panelColumn, c.column) << c.name;
        EXPECT_EQ(v.panelRow, c.row) << c.name;
        EXPECT_EQ(v.inside, c.inside) << c.name;
    }
}

TEST(Overlays, CrossHairArmsRunFromTheGapToTheTileEdge) {
    // Fields not set here keep their defaults, with which one voxel is one picture pixel.
    CrossHairInput input;
    input.cursorX = 100.0f;
    input.cursorY = 50.0f;
    input.cursorZ = 30.0f;
    CrossHair hairs[3];
    // Fills the three entries in the order SAG, COR, TRA; the arms of an entry run left, right,
    // upper, lower. The array has to hold three elements because the callee receives just a
    // pointer.
    planeCrossHairs(input, hairs);
    struct Case {
        std::string name;
        QLine line;
        QLine expected;
    };
    // The arms stop 10 pixels short of the centre and reach the tile's last pixel. SAG has its
    // centre at (100, 50), COR at 256 + 30 = 286 and TRA at (286, 256 + 100 = 356), so the TRA
    // upper arm ends at 346 and the lower one starts at 366.
    const std::vector<Case> cases = {
        {"SAG left", hairs[0].arms[0], QLine(0, 50, 90, 50)},
        {"SAG right", hairs[0].arms[1], QLine(110, 50, 255, 50)},
        {"SAG upper", hairs[0].arms[2], QLine(100, 0, 100, 40)},
        {"SAG lower", hairs[0].arms[3], QLine(100, 60, 100, 255)},
        {"COR left", hairs[1].arms[0], QLine(256, 50, 276, 50)},
        {"COR right", hairs[1].arms[1], QLine(296, 50, 511, 50)},
        {"TRA upper", hairs[2].arms[2], QLine(286, 256, 286, 346)},
        {"TRA lower", hairs[2].arms[3], QLine(286, 366, 286, 511)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, c.expected) << c.name;
    // QRect built from two corner points includes both, so the centre mark is 2 x 2 pixels, from
    // (100, 50) to (101, 51).
    EXPECT_EQ(hairs[0].centre, QRect(QPoint(100, 50), QPoint(101, 51)));

    // Twice the picture: arms scaled, the gap in pixels.
    input.pixmapWidth = 1024;
    // Reuses the array, so the entries of the first call are overwritten and the checks above have
    // to come before this line.
    planeCrossHairs(input, hairs);
    // The cursor scales to x = 200 and the unscaled gap of 10 is taken off afterwards, giving 190.
    // Scaling the finished arm instead would give 180.
    EXPECT_EQ(hairs[0].arms[0], QLine(0, 100, 190, 100));
    // The centre 356 scales to 712 and the arm starts at 722. Its end is the scaled last pixel, 2
    // x 511 = 1022, not the last pixel of the larger picture, 1023.
    EXPECT_EQ(hairs[2].arms[3], QLine(572, 722, 572, 1022));
}

TEST(Overlays, FunctionalROIBoxInTheVolumeView) {
    const VolumeGrid grid{64, 64, 20, 3.0f, 3.0f, 3.0f};
    struct Case {
        std::string name;
        int m;
        bool flip;
        // Holds bounds as the function returns them. With a flipped slice order z1 is larger than
        // z2, 130 against 127, so a drawing loop cannot assume ascending z.
        FunctionalROIBox box;
    };
    // At 3 mm the in-plane bounds are 3 times the index plus 30: 31 gives 123 and 35 gives 135.
    // One slice spans 3 in z, 125 to 128; three slices add 3 on both sides, 122 to 131. The
    // flipped row mirrors the one-slice bounds at 255: 255 - 125 = 130 and 255 - 128 = 127.
    const std::vector<Case> cases = {
        {"one slice", 1, false, {123, 135, 63, 75, 125, 128}},
        {"two slices: the extra one above", 2, false, {123, 135, 63, 75, 125, 129}},
        {"three slices", 3, false, {123, 135, 63, 75, 122, 131}},
        {"flipped slice order", 1, true, {123, 135, 63, 75, 130, 127}},
    };
    for (const Case& c : cases) {
        const FunctionalROIBox b = functionalROIBox(10, 31, 35, 11, 15, c.m, grid, c.flip);
        EXPECT_EQ(b.x1, c.box.x1) << c.name;
        EXPECT_EQ(b.x2, c.box.x2) << c.name;
        EXPECT_EQ(b.y1, c.box.y1) << c.name;
        EXPECT_EQ(b.y2, c.box.y2) << c.name;
        EXPECT_EQ(b.z1, c.box.z1) << c.name;
        EXPECT_EQ(b.z2, c.box.z2) << c.name;
    }
}

TEST(Overlays, SpaceLabel) {
    struct Case {
        std::string name;
        SpaceLabelState state;
        QString text;
    };
    // The rows also fix precedence. Coregistration wins over the mode, so mode 1 reads "ACPC"
    // there instead of "INTRA-SESSION SPACE", and the volume-view texts win too, as mode 3 over
    // the EPI volume does not read "TALAIRACH SPACE". Mode 2 depends on a case-sensitive search of
    // the file name. Empty braces expect an empty text, and QString compares null and empty as
    // equal.
    const std::vector<Case> cases = {
        {"no overlay on a VMR", {0, false, false, 1, false, {}}, {}},
        {"mode beyond 3", {4, false, false, 1, false, {}}, {}},
        {"coregistration showing the AC-PC volume", {1, true, true, 1, false, {}}, "ACPC"},
        {"coregistration showing the intra-session volume", {2, true, false, 1, false, {}}, "INTRA-SESSION"},
        {"volume view over in-plane data", {1, false, false, 0, true, {}}, "INPLANE VOLUME VIEW"},
        {"volume view over the EPI volume", {3, false, false, 0, false, {}}, "EPI VOLUME VIEW"},
        {"native VMR", {1, false, false, 1, false, {}}, "INTRA-SESSION SPACE"},
        {"AC-PC file named ACPC", {2, false, false, 1, false, "/d/s01_ACPC.vmr"}, "AC-PC SPACE"},
        {"AC-PC file named AC-PC", {2, false, false, 1, false, "/d/s01_AC-PC.vmr"}, "AC-PC SPACE"},
        {"acpc only in lower case", {2, false, false, 1, false, "/d/s01_acpc.vmr"}, "EXTRA-SESSION SPACE"},
        {"Talairach", {3, false, false, 1, false, {}}, "TALAIRACH SPACE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spaceLabelText(c.state), c.text) << c.name;
}

TEST(ThresholdControls, AcceptedValues) {
    struct Case {
        std::string name;
        float threshold, colourMaximum;
        float storedThreshold, storedMaximum;
    };
    const std::vector<Case> cases = {
        {"threshold 0 is stored as 0.0001", 0.0f, 8.0f, 0.0001f, 8.0f},
        {"negative threshold", -2.0f, 8.0f, 0.0001f, 8.0f},
        {"threshold at 0.0001 exactly", 0.0001f, 8.0f, 0.0001f, 8.0f},
        {"threshold 12 over maximum 10 raises it to 13", 12.0f, 10.0f, 12.0f, 13.0f},
        {"maximum 2 under threshold 3 becomes 4", 3.0f, 2.0f, 3.0f, 4.0f},
        {"equal values raise the maximum", 5.0f, 5.0f, 5.0f, 6.0f},
        {"ordinary values stay", 3.4f, 8.0f, 3.4f, 8.0f},
    };
    for (const Case& c : cases) {
        // The order matters: the colour maximum is checked against the accepted threshold, not the
        // typed one. A maximum at or below it becomes the threshold plus 1, so 5 and 5 store 5 and
        // 6, which keeps the colour range from being empty.
        const float threshold = acceptedMapThreshold(c.threshold);
        EXPECT_FLOAT_EQ(threshold, c.storedThreshold) << c.name;
        EXPECT_FLOAT_EQ(acceptedColourMaximum(threshold, c.colourMaximum), c.storedMaximum) << c.name;
    }
    // Sizes below 1 are stored as 1; larger ones pass unchanged.
    const std::vector<std::pair<int, int>> clusterSizes = {{-3, 1}, {0, 1}, {1, 1}, {6, 6}};
    for (const auto& [value, stored] : clusterSizes)
        EXPECT_EQ(acceptedClusterSize(value), stored) << value;
    // Clamped at both ends, to 1..100, so 101 is stored as 100.
    const std::vector<std::pair<int, int>> multiSlice = {{0, 1}, {1, 1}, {3, 3}, {100, 100}, {101, 100}};
    for (const auto& [value, stored] : multiSlice)
        EXPECT_EQ(acceptedMultiSliceCount(value), stored) << value;
}

TEST(ThresholdControls, ThresholdLine) {
    // p values from scipy: 2 x stats.t.sf(3, 120) = 0.003283902, stats.f.sf(3, 2, 60) = 0.057308553.
    struct Case {
        std::string name;
        int type, df1, df2;
        float threshold;
        QString prefix;
        // The value appears when the degrees of freedom the statistic needs are there: one for t,
        // two for F. An F map with df2 = 0 falls back to the short form without p.
        double p; // -1: no p value in the line
    };
    // The threshold is padded to five characters with two decimals, which explains the double
    // space before 3.00 and its absence before 12.50. Types 0 and 1 both read as t, types 2 and 3
    // both as R.
    const std::vector<Case> cases = {
        {"t map with 120 df", 1, 120, 0, 3.0f, " Threshold: <b>t</b>(120) =  3.00, <b>p</b> = ", 0.003283902},
        {"t map without df", 0, 0, 0, 3.0f, " Threshold: <b>t</b> = <b> 3.00</b>", -1},
        {"F map", 4, 2, 60, 3.0f, " Threshold: <b>F</b>(2,60) =  3.00, <b>p</b> = ", 0.057308553},
        {"F map with one df missing", 4, 2, 0, 12.5f, " Threshold: <b>F</b> = <b>12.50</b>", -1},
        {"correlation", 2, 50, 0, 0.3f, "<b>R</b> > <b> 0.30</b>", -1},
        {"correlation type 3", 3, 0, 0, 0.45f, "<b>R</b> > <b> 0.45</b>", -1},
    };
    // A classifier's weight map keeps the t type and the degrees of freedom of the GLM before it.
    EXPECT_EQ(thresholdLineText(1, 192, 0, 0.01f, true),
              " Threshold: <b>SVM weight</b> =  0.01 (scaled: strongest voxel = 10).");
    for (const Case& c : cases) {
        const QString line = thresholdLineText(c.type, c.df1, c.df2, c.threshold);
        if (c.p < 0) {
            EXPECT_EQ(line, c.prefix) << c.name;
            continue;
        }
        // Has to stop the test on failure, since the lines below cut the text at the prefix length
        // and would otherwise read a meaningless tail.
        ASSERT_TRUE(line.startsWith(c.prefix)) << c.name << ": " << line.toStdString();
        const QString tail = line.mid(c.prefix.size());
        ASSERT_EQ(tail.size(), 9) << c.name << ": six decimals and the full stop, " << tail.toStdString();
        EXPECT_TRUE(tail.endsWith(QLatin1Char('.'))) << c.name;
        // Six decimals round by up to 0.0000005, so the tolerance leaves some room for the p
        // computation as well. For t the line shows 0.003284 against 0.003283902.
        EXPECT_NEAR(tail.chopped(1).toDouble(), c.p, 2e-6) << c.name;
    }
}

TEST(ContrastList, ClicksToggleTheColumnBitAndFourMapsAtMost) {
    struct ToggleCase {
        int state, column, result;
    };
    // State is a two-bit mask and column 1 or 2 flips the bit of that value: 2 with column 1 gives
    // 3, and 3 with column 2 gives 1. Columns 0 and 3 leave it alone, so 3 is not taken as both
    // bits at once.
    const std::vector<ToggleCase> toggles = {{0, 1, 1}, {1, 1, 0}, {2, 1, 3}, {3, 1, 2}, {0, 2, 2},
                                             {1, 2, 3}, {2, 2, 0}, {3, 2, 1}, {3, 0, 3}, {1, 3, 1}};
    for (const ToggleCase& c : toggles)
        EXPECT_EQ(toggledDisplayState(c.state, c.column), c.result) << c.state << " column " << c.column;

    struct ClickCase {
        std::string name;
        std::vector<int> states;
        int row;
        bool accepted;
    };
    // A state other than 0 counts as a shown map. The limit applies to a click that would show
    // another one, so with four shown row 4 is refused while row 2, already shown, can still
    // change. A row equal to the list's size is refused as well.
    const std::vector<ClickCase> clicks = {
        {"four shown, a fifth is refused", {1, 2, 3, 1, 0}, 4, false},
        {"four shown, a shown one is accepted", {1, 2, 3, 1, 0}, 2, true},
        {"three shown, a fourth is accepted", {1, 0, 3, 1, 0}, 1, true},
        {"row outside the list", {1, 0}, 2, false},
    };
    for (const ClickCase& c : clicks)
        EXPECT_EQ(displayStateClickAccepted(c.states.data(), static_cast<int>(c.states.size()), c.row), c.accepted)
            << c.name;
}

} // namespace
