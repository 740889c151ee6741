/*
 * Decides which contrast maps are drawn over a volume, works out their colours and combined pixel
 * values, and windows the volume's own brightness for display. chooseShownMaps and mapDisplayModes
 * walk the same selection states in contrast order, capped at maxShownMaps, so outside conjunction
 * mode entry k of both results belongs to the same contrast. The modes then tell combineShownMaps
 * which sign of a map counts. The functions keep no state between calls, and the output arrays
 * belong to the caller.
 */
#include "realtime/run/MapOverlay.h"

#include <algorithm>
#include <cmath>

namespace {

// The shown maps (1-based) of each combination colour; entry 2 is yellow instead of a mean.
struct Combination {
    int maps[maxShownMaps];
    int mapCount;
};
// Maps ascend within each row, so the last one is the highest; fillCombinationColours relies on
// that. The row order is not a plain bit pattern: {3, 4} stands before {1, 2, 4}.
constexpr Combination combinations[combinationColourCount] = {
    {{1}, 1},    {{2}, 1},    {{1, 2}, 2}, {{3}, 1},       {{1, 3}, 2},    {{2, 3}, 2},    {{1, 2, 3}, 3},    {{4}, 1},
    {{1, 4}, 2}, {{2, 4}, 2}, {{3, 4}, 2}, {{1, 2, 4}, 3}, {{1, 3, 4}, 3}, {{2, 3, 4}, 3}, {{1, 2, 3, 4}, 4},
};
constexpr int yellowEntry = 2;

} // namespace

ShownMaps chooseShownMaps(const int* states, int nrOfContrasts, bool conjunction) {
    ShownMaps shown;
    int selected = 0;
    for (int c = 0; c < nrOfContrasts; c++) {
        if (states[c] <= 0)
            continue;
        if (shown.count < maxShownMaps)
            shown.contrast[shown.count++] = c;
        selected++;
    }
    // A single selected contrast keeps its own index even in conjunction mode. From two on, the
    // one map takes index 0, whether or not contrast 0 is selected.
    if (conjunction && selected >= 2) {
        shown = ShownMaps();
        shown.count = 1;
        shown.contrast[0] = 0;
    }
    return shown;
}

int mapDisplayModes(const int* states, int nrOfContrasts, bool conjunction, int modes[maxShownMaps]) {
    std::fill(modes, modes + maxShownMaps, 0);
    // The states are not consulted here: conjunction yields one mode even when no contrast is
    // selected.
    if (conjunction) {
        modes[0] = 3;
        return 1;
    }
    int count = 0;
    for (int c = 0; c < nrOfContrasts && count < maxShownMaps; c++)
        if (states[c] > 0)
            modes[count++] = states[c];
    return count;
}

void fillCombinationColours(const int (*colours)[3], int shownCount, unsigned char red[combinationColourCount],
                            unsigned char green[combinationColourCount], unsigned char blue[combinationColourCount]) {
    unsigned char* channels[3] = {red, green, blue};
    for (int entry = 0; entry < combinationColourCount; entry++) {
        const Combination& combination = combinations[entry];
        // With shownCount 2, entries 0 to 2 are written and the rest are left alone.
        if (combination.maps[combination.mapCount - 1] > shownCount)
            continue;
        for (int channel = 0; channel < 3; channel++) {
            int value = 255;
            if (entry == yellowEntry) {
                value = channel == 2 ? 0 : 255;
            } else {
                // Clamping before the sum keeps the mean within a byte; 255 and 0 give 127 because
                // the division truncates.
                int sum = 0;
                for (int k = 0; k < combination.mapCount; k++)
                    sum += std::clamp(colours[combination.maps[k] - 1][channel], 0, 255);
                value = sum / combination.mapCount;
            }
            channels[channel][entry] = static_cast<unsigned char>(value);
        }
    }
}

float normalisedThreshold(float threshold) {
    return threshold > 0.0f ? threshold : 0.0f;
}

namespace {

// combined[p] = max(combined[p], value(map[p])), the first map against 0 instead: the fill of
// combined with zeros is not a walk of its own.
template <typename Value>
void combineMap(const float* map, std::size_t pixels, bool first, float* combined, Value value) {
    if (first) {
        for (std::size_t p = 0; p < pixels; p++)
            combined[p] = std::max(0.0f, value(map[p]));
    } else {
        for (std::size_t p = 0; p < pixels; p++)
            combined[p] = std::max(combined[p], value(map[p]));
    }
}

} // namespace

void combineShownMaps(const float* const* maps, const int* modes, int nrOfMaps, std::size_t pixels, float* combined) {
    // Without a first map to overwrite combined, its old contents would remain.
    if (nrOfMaps < 1) {
        std::fill(combined, combined + pixels, 0.0f);
        return;
    }
    // std::max(a, b) keeps a when b is not a number; one loop per mode, without branches inside.
    for (int m = 0; m < nrOfMaps; m++) {
        const bool first = m == 0;
        switch (modes[m]) {
        case 3:
            combineMap(maps[m], pixels, first, combined, [](float v) { return std::fabs(v); });
            break;
        case 2:
            combineMap(maps[m], pixels, first, combined, [](float v) { return -v; });
            break;
        // Negative values lose against 0 here: v = -3 gives 0, but 3 in modes 2 and 3.
        default:
            combineMap(maps[m], pixels, first, combined, [](float v) { return v; });
        }
    }
}

// Example: contrast 50, brightness 50, volume 0 to 1000 and mean 400 give width 500 and start 150,
// so a voxel of 400 becomes 250 / 500 x 1000 = 500. More brightness lowers start, which lifts the
// output.
void windowContrastBrightness(const uint16_t* source, uint16_t* target, std::size_t count, int contrast, int brightness,
                              uint16_t volumeMin, uint16_t volumeMax, float volumeMean) {
    const float c = static_cast<float>(std::clamp(contrast, 0, 100));
    const float b = static_cast<float>(std::clamp(brightness, 0, 100));
    const int range = static_cast<int>(volumeMax) - static_cast<int>(volumeMin);
    const float outputRange = static_cast<float>(range > 1 ? range : 1);
    float width = (1.0f - c / 100.0f) * static_cast<float>(range);
    // Contrast 100 or a flat volume gives width 0, which the division below could not take.
    if (!(width > 1.0f))
        width = 1.0f;
    const float start = volumeMean + width * (1.0f - b / 50.0f) - width * 0.5f;
    for (std::size_t i = 0; i < count; i++) {
        // Limiting to outputRange, at most 65535, comes before the cast, since converting a float
        // beyond the target type is undefined.
        const float out = (static_cast<float>(source[i]) - start) / width * outputRange;
        // Written so that a value that is not a number becomes 0.
        target[i] = out > 0.0f ? static_cast<uint16_t>(std::min(out, outputRange)) : 0;
    }
}
