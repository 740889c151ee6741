/*
 * Fills display colour tables and computes per-voxel masks and counts on arrays that the caller
 * owns and sizes; the functions share no state and can be called in any order.
 */
#include "realtime/DocumentTables.h"

#include <cmath>
#include <cstring>
#include <numbers>

void fillGreyLookUpTable(unsigned char table[3][greyLevels], int contrastAngle, int brightness,
                         const float colorFactor[3]) {
    const float slope = static_cast<float>(std::tan(contrastAngle / 180.0 * std::numbers::pi));
    const float offset = static_cast<float>(brightness + 128);
    for (int i = 0; i < greyLevels; i++) {
        // With angle 45 and brightness 0 the slope is 1 and the offset 128, so level 0 gives 0 and
        // level 215 gives 255.
        float v = (static_cast<float>(i) / 215.0f * 255.0f - 128.0f) * slope + offset;
        // Written as a negated test so that a NaN also becomes 0.
        if (!(v > 0.0f))
            v = 0.0f;
        else if (v > 255.0f)
            v = 255.0f;
        for (int channel = 0; channel < 3; channel++) {
            // Factors above 1 would leave the byte range.
            const float level = std::fmin(std::fmax(v * colorFactor[channel], 0.0f), 255.0f);
            table[channel][i] = static_cast<unsigned char>(level);
        }
    }
}

void fillMapColorRamp(unsigned char ramp[3][mapColors]) {
    for (int i = 0; i < 10; i++) {
        ramp[0][i] = 255;
        // Ends at 75 + 20 * 9 = 255, so ten steps just fit into a byte.
        ramp[1][i] = static_cast<unsigned char>(75 + 20 * i);
        ramp[2][i] = 0;
    }
    for (int k = 0; k < 10; k++) {
        ramp[0][10 + k] = 0;
        ramp[1][10 + k] = static_cast<unsigned char>(75 + 20 * k);
        ramp[2][10 + k] = static_cast<unsigned char>(255 - 20 * k);
    }
}

void buildIntensityMask(const unsigned short* volume, int columns, int rows, int slices, unsigned short threshold,
                        unsigned char* mask) {
    const std::size_t sliceVoxels = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::memset(mask, 0, sliceVoxels * static_cast<std::size_t>(slices > 0 ? slices : 0));
    // With no inner slice the cleared mask is the result. Leaving here also keeps slices - 1 from
    // turning negative, which would become a huge unsigned loop limit.
    if (slices <= 2)
        return;
    for (std::size_t v = sliceVoxels; v < sliceVoxels * static_cast<std::size_t>(slices - 1); v++)
        mask[v] = volume[v] > threshold ? 1 : 0;
}

std::size_t countLabelledVoxels(const unsigned char* volume, std::size_t voxels, int label) {
    std::size_t count = 0;
    // Needs its own branch, because -1 & 255 is 255 and would count exactly the voxels to be left
    // out.
    if (label == -1) {
        for (std::size_t v = 0; v < voxels; v++)
            count += volume[v] < 255 ? 1 : 0;
    } else {
        const unsigned char wanted = static_cast<unsigned char>(label & 255);
        for (std::size_t v = 0; v < voxels; v++)
            count += volume[v] == wanted ? 1 : 0;
    }
    return count;
}
