/*
 * Turns the raw values of the shown maps at one voxel into a single colour entry. Each value is
 * converted to its display mode and tested against the lower threshold, then either the set of
 * passing maps or the strongest one decides the entry.
 */
#include "viewlogic/MapColour.h"

#include <algorithm>
#include <cmath>

float valueInDisplayMode(float v, int mode) {
    switch (mode) {
    case 2:
        return -v;
    case 3:
        return std::fabs(v);
    default:
        return v;
    }
}

int overlapEntry(unsigned passingMaps) {
    // Index: the set as bits 1, 2, 4, 8 for maps 1 to 4.
    static constexpr int entries[16] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14};
    // Pairs precede triples here: maps 3 and 4 (index 12) give 10, maps 1, 2 and 4 (index 11) give
    // 11.
    return entries[passingMaps & 15u];
}

int significanceEntry(float value, float lower, float upper, bool positive) {
    const float quotient = (value - lower) / (upper - lower);
    const double scaled = static_cast<double>(quotient) * 9.0;
    // A NaN or a value below lower (never passed in) stays at the weakest colour.
    int entry = 0;
    // Limiting before the cast keeps an infinite or huge quotient out of the int conversion.
    if (scaled >= 9.0)
        entry = 9;
    else if (scaled > 0.0)
        entry = static_cast<int>(scaled);
    return positive ? entry : entry + 10;
}

int mapColourEntry(const float* rawValues, const int* modes, int count, const MapColouring& colouring) {
    count = std::clamp(count, 0, viewMaxShownMaps);
    unsigned passing = 0;
    int strongest = -1;
    float strongestValue = 0.0f;
    for (int k = 0; k < count; k++) {
        const float value = valueInDisplayMode(rawValues[k], modes[k]);
        // Written as a negation so that NaN fails too.
        if (!(value >= colouring.lower))
            continue;
        passing |= 1u << k;
        if (strongest < 0 || value >= strongestValue) {
            strongest = k;
            strongestValue = value;
        }
    }
    if (strongest < 0)
        return -1;
    if (!colouring.significance)
        return overlapEntry(passing);
    // The sign comes from the raw value, as modes 2 and 3 may have flipped it.
    return significanceEntry(strongestValue, colouring.lower, colouring.upper, rawValues[strongest] > 0.0f);
}
