/*
 * Checks the overlay of statistical maps on an image, from the choice of maps to the pixel values.
 * A list of contrast states decides which contrasts are shown, and the same list gives the display
 * modes, where 1 shows positive values, 2 negative ones and 3 both. The combination tests then
 * take modes and map values and expect one value per pixel, while the colour test covers the
 * entries for overlapping maps. Threshold and window tests stand apart and need none of this. The
 * tests share no state, so they can run in any order.
 */
#include "realtime/run/MapOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(MapOverlay, ShownMapsFollowTheSelection) {
    struct Case {
        const char* name;
        std::vector<int> states;
        bool conjunction;
        std::vector<int> shown; // contrast index of each shown map
    };
    // A state above 0 selects its contrast, and the result holds contrast indices, not states. In
    // {0, 2, 0, 1, 3} the entries above 0 sit at 1, 3 and 4. A conjunction folds two or more
    // selected contrasts into one map reported as contrast 0, even when contrast 0 itself is not
    // selected.
    const std::vector<Case> cases = {
        {"nothing selected", {0, 0, 0}, false, {}},
        {"selected contrasts in contrast order", {0, 2, 0, 1, 3}, false, {1, 3, 4}},
        {"five selected show four", {1, 2, 3, 1, 1}, false, {0, 1, 2, 3}},
        {"conjunction of two is one map of contrast 0", {0, 1, 0, 2}, true, {0}},
        {"conjunction of one selected contrast shows it", {0, 0, 2}, true, {2}},
        {"conjunction without a selection shows nothing", {0, 0}, true, {}},
        {"negative states are not shown", {-1, 1}, false, {1}},
    };
    for (const Case& c : cases) {
        const ShownMaps shown = chooseShownMaps(c.states.data(), static_cast<int>(c.states.size()), c.conjunction);
        // Compares just the first count entries, so what the array holds behind them is left open.
        EXPECT_EQ(std::vector<int>(shown.contrast, shown.contrast + shown.count), c.shown) << c.name;
    }
}

TEST(MapOverlay, DisplayModesAreTheStatesOfTheShownContrasts) {
    struct Case {
        const char* name;
        std::vector<int> states;
        bool conjunction;
        std::vector<int> modes; // all four
    };
    const std::vector<Case> cases = {
        {"states in order", {0, 2, 3, 0, 1}, false, {2, 3, 1, 0}},
        {"at most four", {1, 2, 3, 1, 2}, false, {1, 2, 3, 1}},
        {"conjunction: one map with both signs", {1, 1}, true, {3, 0, 0, 0}},
        {"nothing selected", {0}, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts from 9, which is no display mode, so a slot the function leaves unwritten shows
        // up. Slots without a map must be set to 0.
        int modes[maxShownMaps] = {9, 9, 9, 9};
        const int count = mapDisplayModes(c.states.data(), static_cast<int>(c.states.size()), c.conjunction, modes);
        EXPECT_EQ(std::vector<int>(modes, modes + maxShownMaps), c.modes) << c.name;
        // The returned count must equal the number of modes above 0, which works because a
        // contrast is shown just when its state is above 0.
        EXPECT_EQ(count, static_cast<int>(std::count_if(c.modes.begin(), c.modes.end(), [](int m) { return m > 0; })))
            << c.name;
    }
}

// Channels are int so that a failure prints numbers; an unsigned char would be streamed as a
// character.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Lives in the same namespace as Rgb, where argument-dependent lookup finds it when GoogleTest
// prints a mismatch.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

TEST(MapOverlay, CombinationColoursStandForEverySetOfShownMaps) {
    const int colours[4][3] = {{200, 10, 0}, {0, 100, 51}, {30, 31, 255}, {99, 0, 4}};
    // Takes map numbers from 1 and averages each channel with integer division, so fractions are
    // cut off. Maps 1 and 3 give red 230 / 2 = 115, green 41 / 2 = 20 and blue 255 / 2 = 127.
    auto mean = [&](std::initializer_list<int> maps) {
        Rgb sum{0, 0, 0};
        for (int m : maps) {
            sum.r += colours[m - 1][0];
            sum.g += colours[m - 1][1];
            sum.b += colours[m - 1][2];
        }
        const int n = static_cast<int>(maps.size());
        return Rgb{sum.r / n, sum.g / n, sum.b / n};
    };
    // The order is part of the contract. Up to entry 6 an entry is the bit set of its maps minus
    // 1, but with map 4 the pairs come before the triples: entry 10 is maps 3 and 4, where bit
    // order would have maps 1, 2 and 4. Maps 1 and 2 together are plain yellow, not their mean
    // (100, 55, 25).
    const Rgb expected[15] = {mean({1}),    mean({2}),       {255, 255, 0},   mean({3}),       mean({1, 3}),
                              mean({2, 3}), mean({1, 2, 3}), mean({4}),       mean({1, 4}),    mean({2, 4}),
                              mean({3, 4}), mean({1, 2, 4}), mean({1, 3, 4}), mean({2, 3, 4}), mean({1, 2, 3, 4})};
    // Entries that fewer shown maps do not reach keep what they held.
    const Rgb untouched{7, 8, 9};
    for (int shown = 0; shown <= 4; shown++) {
        unsigned char red[15], green[15], blue[15];
        std::fill(red, red + 15, untouched.r);
        std::fill(green, green + 15, untouched.g);
        std::fill(blue, blue + 15, untouched.b);
        fillCombinationColours(colours, shown, red, green, blue);
        // With n shown maps there are 2^n - 1 non-empty sets: 0, 1, 3, 7 or 15 entries.
        const int reached = shown == 0 ? 0 : shown == 1 ? 1 : shown == 2 ? 3 : shown == 3 ? 7 : 15;
        for (int entry = 0; entry < 15; entry++)
            EXPECT_EQ((Rgb{red[entry], green[entry], blue[entry]}), entry < reached ? expected[entry] : untouched)
                << shown << " shown maps, entry " << entry;
    }
}

TEST(MapOverlay, CombinedValueIsTheLargestSignedValueAboveZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<int> modes;
        std::vector<float> values; // one per map
        float combined;
    };
    // A mode turns each value into a candidate and the largest candidate above 0 wins. For modes
    // 1, 2, 3 and values 2, -6, 4.5 the candidates are 2, 6 and 4.5, so the result is 6.
    const std::vector<Case> cases = {
        {"positive map keeps +5", {1}, {5.0f}, 5.0f},
        {"positive map: -5 does not count", {1}, {-5.0f}, 0.0f},
        {"negative map turns -5 into 5", {2}, {-5.0f}, 5.0f},
        {"negative map turns +5 into -5, which does not count", {2}, {5.0f}, 0.0f},
        {"both signs: |-7|", {3}, {-7.0f}, 7.0f},
        {"largest over the maps", {1, 2, 3}, {2.0f, -6.0f, 4.5f}, 6.0f},
        {"a value that is not a number is passed over", {1, 1}, {nan, 3.0f}, 3.0f},
        {"no maps", {}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        // Two pixels per map, stored map after map. The vector gets its full size before pointers
        // into it are taken, since growing it later could leave them dangling.
        std::vector<float> maps(c.values.size() * 2, 0.0f);
        std::vector<const float*> pointers;
        for (size_t m = 0; m < c.values.size(); m++) {
            maps[2 * m + 1] = c.values[m]; // pixel 1; pixel 0 stays 0
            pointers.push_back(&maps[2 * m]);
        }
        // Starting from -1 tells a written 0 from a pixel that was skipped.
        float combined[2] = {-1.0f, -1.0f};
        combineShownMaps(pointers.data(), c.modes.data(), static_cast<int>(c.modes.size()), 2, combined);
        EXPECT_EQ(combined[0], 0.0f) << c.name;
        EXPECT_EQ(combined[1], c.combined) << c.name;
    }
}

TEST(MapOverlay, ThresholdsThatAreNotPositiveBecomeZero) {
    EXPECT_EQ(normalisedThreshold(3.4f), 3.4f);
    EXPECT_EQ(normalisedThreshold(0.0001f), 0.0001f);
    EXPECT_EQ(normalisedThreshold(0.0f), 0.0f);
    EXPECT_EQ(normalisedThreshold(-2.5f), 0.0f);
    // A NaN compares false with everything, so a test for "below or equal 0" alone would let it
    // through.
    EXPECT_EQ(normalisedThreshold(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// Fills the target with 12345 first, so an element that is not written differs from the expected
// values.
std::vector<uint16_t> windowed(const std::vector<uint16_t>& source, int contrast, int brightness, uint16_t minimum,
                               uint16_t maximum, float mean) {
    std::vector<uint16_t> target(source.size(), 12345);
    windowContrastBrightness(source.data(), target.data(), source.size(), contrast, brightness, minimum, maximum, mean);
    return target;
}

// For the first case the window starts at 500.25 - 0.5 = 499.75. The value 500 lies 0.25 into a
// window of width 1, which gives 0.25 x 1000 = 250, while 499 and 501 fall outside it on either
// side.
TEST(MapOverlay, ContrastBrightnessWindow) {
    // Full contrast: a window of width 1 starting half a unit below the mean (b = 50); at or below
    // its start 0, at or above its end the whole range.
    EXPECT_EQ(windowed({0, 499, 500, 501, 1000}, 100, 50, 0, 1000, 500.25f),
              (std::vector<uint16_t>{0, 0, 250, 1000, 1000}));
    // Out-of-range percentages are limited to 0 .. 100.
    EXPECT_EQ(windowed({0, 500, 501, 502}, 150, 50, 0, 1000, 500.5f),
              windowed({0, 500, 501, 502}, 100, 50, 0, 1000, 500.5f));
    EXPECT_EQ(windowed({0, 400, 900}, 30, -20, 0, 1000, 500.0f), windowed({0, 400, 900}, 30, 0, 0, 1000, 500.0f));

    // No contrast, b = 50: the whole range centred on the mean maps linearly onto 0 .. max - min.
    std::vector<uint16_t> ramp;
    // Steps of 7 from 100 end at 1094, so 1100 is added by hand to reach the upper end of the
    // range.
    for (int v = 100; v <= 1100; v += 7)
        ramp.push_back(static_cast<uint16_t>(v));
    ramp.push_back(1100);
    const std::vector<uint16_t> linear = windowed(ramp, 0, 50, 100, 1100, 600.0f);
    for (size_t i = 0; i < ramp.size(); i++)
        EXPECT_NEAR(linear[i], ramp[i] - 100, 1) << ramp[i];
    EXPECT_EQ(linear.front(), 0);
    EXPECT_EQ(linear.back(), 1000);

    // Brightness moves the window: b = 100 puts the mean far above the window's end (bright),
    // b = 0 at its start (dark).
    EXPECT_EQ(windowed({600}, 0, 100, 100, 1100, 600.0f), (std::vector<uint16_t>{1000}));
    EXPECT_EQ(windowed({600}, 0, 0, 100, 1100, 600.0f), (std::vector<uint16_t>{0}));

    // An empty range still gives a window of width 1 onto 0 .. 1.
    EXPECT_EQ(windowed({99, 100, 101, 200}, 50, 50, 100, 100, 100.0f), (std::vector<uint16_t>{0, 0, 1, 1}));
    // A mean that is not a number writes 0, not an undefined conversion.
    EXPECT_EQ(windowed({5, 60000}, 50, 50, 0, 60000, std::numeric_limits<float>::quiet_NaN()),
              (std::vector<uint16_t>{0, 0}));
}

} // namespace
