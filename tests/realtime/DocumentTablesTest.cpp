/*
 * Pins the exact bytes and counts that four display and voxel helpers produce. Each test fills its
 * own buffers and shares no state with the others. The expected numbers are literals, so a change
 * in rounding, clipping or threshold comparison fails at a named entry.
 */
#include "realtime/DocumentTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GreyLookUpTable, InitialSettingsRiseFrom0To255) {
    unsigned char table[3][greyLevels] = {};
    const float factors[3] = {1.0f, 1.0f, 1.0f};
    fillGreyLookUpTable(table, 45, 0, factors);
    // At 45 degrees the slope is 1, so a level maps to level / 215 * 255 with the fraction
    // dropped: level 6 gives 7.12 and so 7, level 214 gives 253.8 and so 253, and level 215
    // reaches 255.
    const struct {
        int level;
        int grey;
    } levels[] = {{0, 0},  {1, 1},   {2, 2},     {3, 3},     {4, 4},     {5, 5},     {6, 7},     {7, 8},    {8, 9},
                  {9, 10}, {10, 11}, {104, 123}, {211, 250}, {212, 251}, {213, 252}, {214, 253}, {215, 255}};
    for (const auto& l : levels) {
        for (int channel = 0; channel < 3; channel++)
            EXPECT_EQ(table[channel][l.level], l.grey) << "level " << l.level << " channel " << channel;
    }
    for (int i = 1; i < greyLevels; i++)
        EXPECT_GE(table[0][i], table[0][i - 1]) << i;
}

TEST(GreyLookUpTable, ContrastBrightnessAndColourFactors) {
    unsigned char table[3][greyLevels] = {};
    const float factors[3] = {1.0f, 0.5f, 2.0f};
    // Steeper slope (60 degrees): the ends clip at 0 and 255; brightness shifts the middle.
    fillGreyLookUpTable(table, 60, 20, factors);
    EXPECT_EQ(table[0][0], 0);
    EXPECT_EQ(table[0][215], 255);
    // Level 108: (108 / 215 * 255 - 128) * tan(60 deg) + 148 = 148.97...
    EXPECT_EQ(table[0][108], 148);
    EXPECT_EQ(table[1][108], 74);
    EXPECT_EQ(table[2][108], 255); // the factor would leave the byte range
    // A slope of 0 (angle 0) gives one grey for every level.
    fillGreyLookUpTable(table, 0, -28, factors);
    // With a zero slope only the offset is left: 128 - 28 = 100.
    EXPECT_EQ(table[0][0], 100);
    EXPECT_EQ(table[0][215], 100);
}

TEST(MapColorRamp, OrangeToYellowThenBlueToGreen) {
    unsigned char ramp[3][mapColors] = {};
    fillMapColorRamp(ramp);
    // Two ramps of ten entries, whose changing channels move by 20 per entry. Entry 14 is step 4
    // of the second ramp: green 75 + 4 * 20 = 155, blue 255 - 4 * 20 = 175.
    const struct {
        int entry;
        int r, g, b;
    } entries[] = {{0, 255, 75, 0}, {9, 255, 255, 0}, {10, 0, 75, 255}, {19, 0, 255, 75}, {14, 0, 155, 175}};
    for (const auto& e : entries) {
        EXPECT_EQ(ramp[0][e.entry], e.r) << e.entry;
        EXPECT_EQ(ramp[1][e.entry], e.g) << e.entry;
        EXPECT_EQ(ramp[2][e.entry], e.b) << e.entry;
    }
}

TEST(IntensityMask, InnerSlicesAboveTheThreshold) {
    const struct {
        const char* name;
        int slices;
        std::vector<unsigned char> expected; // 2 x 2 voxels per slice
    } cases[] = {
        {"one slice", 1, {0, 0, 0, 0}},
        {"two slices", 2, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"three slices", 3, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
        {"four slices", 4, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Per slice: 0, the threshold itself, one above it, the largest sample.
        std::vector<unsigned short> volume;
        for (int z = 0; z < c.slices; z++)
            volume.insert(volume.end(), {0, 100, 101, 65535});
        // The fill value 7 occurs in no expected mask, so a voxel left unwritten fails the
        // comparison, also in the first and last slices that must be 0.
        std::vector<unsigned char> mask(volume.size(), 7);
        buildIntensityMask(volume.data(), 2, 2, c.slices, 100, mask.data());
        EXPECT_EQ(mask, c.expected) << c.name;
    }
}

TEST(LabelledVoxels, LabelsCountByTheirLowByte) {
    const unsigned char volume[] = {0, 3, 3, 254, 255, 255, 7, 3};
    // 259 is 0x103, so its low byte 3 matches the three samples of 3. The label -1 is a case of
    // its own: taken by its low byte 255 it would count 2, not 6.
    const struct {
        int label;
        std::size_t count;
    } cases[] = {{-1, 6}, {3, 3}, {259, 3}, {255, 2}, {0, 1}, {8, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(countLabelledVoxels(volume, sizeof volume, c.label), c.count) << c.label;
}

} // namespace
