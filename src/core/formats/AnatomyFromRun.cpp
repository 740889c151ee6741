/*
 * Fills the cube by going backwards: for each output voxel it computes the position in the slice
 * stack and blends the eight samples around it. The outer loop runs over columns, the middle one
 * over slices and the inner one over rows, each limited to the extent of the stack in mm. The
 * blended value is then mapped through the intensity window to a byte.
 */
#include "core/formats/AnatomyFromRun.h"

#include "core/formats/VmrFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Integer part rounding towards minus infinity for negative values (trunc(v - 1) below 0).
int integerPart(float v) {
    // -0.5 gives -1 and so a fraction of 0.5; a plain cast would give 0 and a negative fraction.
    return v >= 0.0f ? static_cast<int>(v) : static_cast<int>(v - 1.0f);
}

int halfExtent(float count, float spacing) {
    // Half the extent in mm, rounded: 64 columns of 3 mm give 96, so the loop runs from 32 to 223.
    return static_cast<int>(count * 0.5f * spacing + 0.5f);
}

} // namespace

void buildAnatomyCubeFromSlices(const SliceStackSource& src, unsigned char* cube) {
    // Cleared before the early return, so an empty source gives a cube of zeros.
    std::memset(cube, 0, static_cast<size_t>(anatomyCubeBytes));
    const int C = src.columns;
    const int R = src.rows;
    const int S = src.slices;
    if (C <= 0 || R <= 0 || S <= 0 || !src.samples)
        return;
    const float low = src.low;
    const float high = src.high > src.low ? src.high : src.low + 1.0f;
    const float window = high - low;

    const int hc = halfExtent(static_cast<float>(C), src.pixelWidth);
    // One slice more than there are leaves room for the half slice added at either end.
    const int hs = halfExtent(static_cast<float>(S + 1), src.sliceDistance);
    const int hr = halfExtent(static_cast<float>(R), src.pixelHeight);
    const float centreX = static_cast<float>(C - 1) / 2.0f;
    const float centreY = static_cast<float>(R - 1) / 2.0f;
    const float centreZ = static_cast<float>(S - 1) / 2.0f;
    const qint64 rowStride = C;
    const qint64 sliceStride = static_cast<qint64>(R) * C;
    auto sample = [&](int x, int y, int z) {
        return static_cast<float>(src.samples[z * sliceStride + y * rowStride + x]);
    };

    for (int o = std::max(0, 128 - hc); o < std::min(255, 128 + hc); o++) {
        // The middle of the cube, 127.5, falls on the middle of the stack. With 64 columns of 3
        // mm, o = 33 gives -31.5 + 31.5 = 0, the first column.
        const float x = (static_cast<float>(o) - 127.5f) / src.pixelWidth + centreX;
        const int x0 = integerPart(x);
        const float fx = x - static_cast<float>(x0);
        // Both neighbours must exist; unlike slices, columns and rows are not extended beyond
        // their outer centres.
        if (x0 < 0 || x0 + 1 >= C)
            continue;
        for (int m = std::max(0, 128 - hs); m < std::min(255, 128 + hs); m++) {
            const float z = (static_cast<float>(m) - 127.5f) / src.sliceDistance + centreZ;
            int z0 = integerPart(z);
            const float fz = z - static_cast<float>(z0);
            int z1 = z0 + 1;
            // Half a slice beyond the first and the last slice takes that slice's values.
            if (z1 == S && fz <= 0.5f)
                z1 = S - 1;
            // z = -0.4 gives z0 = -1 and fz = 0.6; z0 becomes 0 like z1, so both ends of the blend
            // are the same slice.
            if (z0 == -1 && fz >= 0.5f)
                z0 = 0;
            if (z0 < 0 || z1 >= S)
                continue;
            // Only the output position is mirrored; the sampling stays the same.
            const int mOut = src.mirrorSlices ? 255 - m : m;
            unsigned char* line = cube + (static_cast<qint64>(o) * anatomyCubeSize + mOut) * anatomyCubeSize;
            for (int i = std::max(0, 128 - hr); i < std::min(255, 128 + hr); i++) {
                const float y = (static_cast<float>(i) - 127.5f) / src.pixelHeight + centreY;
                const int y0 = integerPart(y);
                const float fy = y - static_cast<float>(y0);
                if (y0 < 0 || y0 + 1 >= R)
                    continue;
                const float near0 = (1.0f - fx) * sample(x0, y0, z0) + fx * sample(x0 + 1, y0, z0);
                const float near1 = (1.0f - fx) * sample(x0, y0 + 1, z0) + fx * sample(x0 + 1, y0 + 1, z0);
                const float far0 = (1.0f - fx) * sample(x0, y0, z1) + fx * sample(x0 + 1, y0, z1);
                const float far1 = (1.0f - fx) * sample(x0, y0 + 1, z1) + fx * sample(x0 + 1, y0 + 1, z1);
                const float value =
                    (1.0f - fz) * ((1.0f - fy) * near0 + fy * near1) + fz * ((1.0f - fy) * far0 + fy * far1);
                // low maps to 10.5 and high to 225.5, stored as 10 and 225. Values below the
                // window fall on towards 0: with a window of 100 to 1100, 600 gives 118 and 80
                // gives 6.
                const float level = (value - low) / window * 215.0f + 10.5f;
                int b = 0;
                if (level > 225.0f)
                    b = 225;
                else if (level > 0.0f)
                    b = static_cast<int>(level);
                line[i] = static_cast<unsigned char>(b);
            }
        }
    }
}
