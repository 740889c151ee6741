#include "GaussianSmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// acc[k] += weight * source[k]; the loops of every pass go through here, in memory order.
void accumulate(float* acc, const uint16_t* source, int count, float weight) {
    for (int k = 0; k < count; k++)
        acc[k] += weight * static_cast<float>(source[k]);
}

void storeRounded(const float* acc, uint16_t* out, int count) {
    for (int k = 0; k < count; k++) {
        const float limited = std::clamp(acc[k], 0.0f, 65535.0f);
        out[k] = static_cast<uint16_t>(static_cast<int>(limited + 0.5f));
    }
}

// Along the rows: offsets that leave the row take the voxel's own sample.
void smoothRows(const uint16_t* in, uint16_t* out, const VolumeGrid& grid, const SmoothingKernel& kernel, float* acc) {
    const int columns = grid.columns;
    const std::size_t rowCount = static_cast<std::size_t>(grid.rows) * grid.slices;
    for (std::size_t r = 0; r < rowCount; r++) {
        const uint16_t* row = in + r * columns;
        std::fill(acc, acc + columns, 0.0f);
        for (int i = -kernel.halfWidth; i <= kernel.halfWidth; i++) {
            const float weight = kernel.taps[kernel.halfWidth + i];
            const int first = std::clamp(-i, 0, columns);
            const int end = std::clamp(columns - i, first, columns);
            if (end > first)
                accumulate(acc + first, row + first + i, end - first, weight);
            for (int x = 0; x < first; x++)
                acc[x] += weight * static_cast<float>(row[x]);
            for (int x = end; x < columns; x++)
                acc[x] += weight * static_cast<float>(row[x]);
        }
        storeRounded(acc, out + r * columns, columns);
    }
}

// Along y (stride one row) or z (stride one slice), one output row at a time: whole rows of the
// input are weighed, so the inner loop runs in memory order.
void smoothAcrossRows(const uint16_t* in, uint16_t* out, const VolumeGrid& grid, const SmoothingKernel& kernel,
                      bool alongSlices, float* acc) {
    const int columns = grid.columns;
    const std::size_t rowStride = static_cast<std::size_t>(columns);
    const std::size_t sliceStride = rowStride * grid.rows;
    const int extent = alongSlices ? grid.slices : grid.rows;
    const std::size_t stride = alongSlices ? sliceStride : rowStride;
    for (int z = 0; z < grid.slices; z++) {
        for (int y = 0; y < grid.rows; y++) {
            const std::size_t at = z * sliceStride + y * rowStride;
            const int position = alongSlices ? z : y;
            std::fill(acc, acc + columns, 0.0f);
            for (int i = -kernel.halfWidth; i <= kernel.halfWidth; i++) {
                const int neighbour = position + i;
                const bool inside = neighbour >= 0 && neighbour < extent;
                const uint16_t* source =
                    inside ? in + at + static_cast<std::ptrdiff_t>(i) * static_cast<std::ptrdiff_t>(stride) : in + at;
                accumulate(acc, source, columns, kernel.taps[kernel.halfWidth + i]);
            }
            storeRounded(acc, out + at, columns);
        }
    }
}

} // namespace

bool makeSmoothingKernel(float widthInVoxels, SmoothingKernel& kernel) {
    if (!std::isfinite(widthInVoxels) || widthInVoxels < 0.0f)
        return false;
    const double halfWidth = std::floor(widthInVoxels * 1.8 * 0.5 + 0.5);
    if (2.0 * halfWidth + 1.0 > maxSmoothingKernelLength)
        return false;
    kernel.halfWidth = static_cast<int>(halfWidth);
    kernel.sigma = widthInVoxels / std::sqrt(8.0 * std::log(2.0));
    float sum = 0.0f;
    for (int i = -kernel.halfWidth; i <= kernel.halfWidth; i++) {
        // The centre tap is 1 even when sigma underflows to 0.
        const float tap = i == 0 ? 1.0f : static_cast<float>(std::exp(-(i * i) / (2.0 * kernel.sigma * kernel.sigma)));
        kernel.taps[kernel.halfWidth + i] = tap;
        sum += tap;
    }
    for (int k = 0; k < kernel.length(); k++)
        kernel.taps[k] = sum > 0.0f ? kernel.taps[k] / sum : 0.0f;
    return true;
}

void SmoothingScratch::prepare(const VolumeGrid& grid) {
    const std::size_t voxels = grid.voxelCount();
    if (first.size() != voxels) {
        first.assign(voxels, 0);
        second.assign(voxels, 0);
    }
    if (line.size() != static_cast<std::size_t>(grid.columns))
        line.assign(static_cast<std::size_t>(grid.columns), 0.0f);
}

bool smoothVolumeGaussian(uint16_t* volume, const VolumeGrid& grid, float fwhmMillimetres, SmoothingScratch& scratch) {
    if (!grid.isUsable())
        return false;
    if (fwhmMillimetres <= 0.0f)
        return true;
    SmoothingKernel kernelX, kernelY, kernelZ;
    if (!makeSmoothingKernel(fwhmMillimetres / grid.pixelWidth, kernelX) ||
        !makeSmoothingKernel(fwhmMillimetres / grid.pixelHeight, kernelY) ||
        !makeSmoothingKernel(fwhmMillimetres / grid.sliceDistance, kernelZ))
        return false;

    float* acc = scratch.line.data();
    smoothRows(volume, scratch.first.data(), grid, kernelX, acc);
    smoothAcrossRows(scratch.first.data(), scratch.second.data(), grid, kernelY, false, acc);
    smoothAcrossRows(scratch.second.data(), volume, grid, kernelZ, true, acc);
    return true;
}
