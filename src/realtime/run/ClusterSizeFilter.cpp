#include "realtime/run/ClusterSizeFilter.h"

#include "realtime/run/MapOverlay.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

bool ClusterSizeFilter::reserve(int columns, int rows) {
    if (combined && columns == reservedColumns && rows == reservedRows)
        return true;
    combined.reset();
    tables.reset();
    labels = parent = counts = nullptr;
    reservedColumns = reservedRows = 0;
    if (columns < 1 || rows < 1)
        return false;
    const std::size_t pixels = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // A pixel starts a label only when its left and upper neighbours are all background, so a
    // slice never needs more labels than pixels; labels are ints.
    if (pixels >= static_cast<std::size_t>(std::numeric_limits<int>::max()) / 3)
        return false;
    combined.reset(static_cast<float*>(std::malloc(pixels * sizeof(float))));
    tables.reset(static_cast<int*>(std::malloc((3 * pixels + 2) * sizeof(int))));
    if (!combined || !tables) {
        combined.reset();
        tables.reset();
        return false;
    }
    labels = tables.get();
    parent = labels + pixels;
    counts = parent + pixels + 1;
    reservedColumns = columns;
    reservedRows = rows;
    return true;
}

// Path halving; parents never point to a larger label, so the tree stays shallow.
int ClusterSizeFilter::find(int label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// The smaller root becomes the root of both.
void ClusterSizeFilter::unite(int a, int b) {
    const int rootA = find(a);
    const int rootB = find(b);
    if (rootA < rootB)
        parent[rootB] = rootA;
    else if (rootB < rootA)
        parent[rootA] = rootB;
}

void ClusterSizeFilter::labelSlice(const float* values, float threshold, int* sizes) {
    const int width = reservedColumns;
    const int height = reservedRows;
    int nextLabel = 1;
#if defined(__SSE2__)
    const __m128 least = _mm_set1_ps(threshold);
#endif
    for (int y = 0; y < height; y++) {
        const int row = y * width;
        for (int x = 0; x < width; x++) {
#if defined(__SSE2__)
            // Most pixels lie below the threshold: four of them at a time while they do.
            while (x + 4 <= width && _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(values + row + x), least)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + row + x), _mm_setzero_si128());
                x += 4;
            }
            if (x == width)
                break;
#endif
            const int p = row + x;
            if (!(values[p] >= threshold)) {
                labels[p] = 0;
                continue;
            }
            // Already-labelled neighbours: left, upper-left, upper, upper-right. The upper pixel is
            // joined to all the others when it is foreground, and the left one to the upper-left one.
            const int up = y > 0 ? labels[p - width] : 0;
            int label = up;
            if (!up) {
                const int upLeft = y > 0 && x > 0 ? labels[p - width - 1] : 0;
                const int upRight = y > 0 && x + 1 < width ? labels[p - width + 1] : 0;
                const int left = x > 0 ? labels[p - 1] : 0;
                label = upLeft ? upLeft : left;
                if (label && upRight)
                    unite(label, upRight);
                else if (!label)
                    label = upRight;
                if (!label) {
                    label = nextLabel++;
                    parent[label] = label;
                    counts[label] = 0;
                }
            }
            labels[p] = label;
            counts[label]++;
        }
    }

    // Parents are never larger than their labels: one ascending pass resolves every label to its
    // root and adds the label's pixels to the root's (the root comes first, its count is final last).
    for (int label = 1; label < nextLabel; label++) {
        const int root = parent[parent[label]];
        parent[label] = root;
        if (root != label)
            counts[root] += counts[label];
    }
    const int pixels = width * height;
    if (nextLabel == 1) {
        std::fill(sizes, sizes + pixels, 0);
        return;
    }
    int p = 0;
#if defined(__SSE2__)
    // Four pixels at a time where all are background.
    for (; p + 4 <= pixels; p += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sizes + p), four);
            continue;
        }
        for (int q = p; q < p + 4; q++)
            sizes[q] = labels[q] ? counts[parent[labels[q]]] : 0;
    }
#endif
    for (; p < pixels; p++)
        sizes[p] = labels[p] ? counts[parent[labels[p]]] : 0;
}

void computeClusterSizeImages(ClusterSizeFilter& filter, const MapVolumes& volumes, float threshold, int* const* images,
                              int imageCount) {
    const int slices = std::min(volumes.slices, imageCount);
    const std::size_t pixels = static_cast<std::size_t>(volumes.columns) * static_cast<std::size_t>(volumes.rows);
    // The labelled slices are written whole by the labelling; only the others are zeroed.
    const bool combined = volumes.nrOfMaps >= 1 && volumes.maps;
    const int labelledEnd = combined ? std::max(1, std::min(volumes.slices - 1, slices)) : 1;
    for (int z = 0; z < slices; z++)
        if (z == 0 || z >= labelledEnd)
            std::fill(images[z], images[z] + pixels, 0);
    if (!combined)
        return;

    const std::size_t voxels = pixels * static_cast<std::size_t>(volumes.slices);
    const float* sliceMaps[maxShownMaps] = {};
    const int maps = std::min(volumes.nrOfMaps, maxShownMaps);
    float* values = filter.combinedValues();
    for (int z = 1; z < labelledEnd; z++) {
        for (int m = 0; m < maps; m++)
            sliceMaps[m] = volumes.maps + static_cast<std::size_t>(m) * voxels + static_cast<std::size_t>(z) * pixels;
        combineShownMaps(sliceMaps, volumes.modes, maps, pixels, values);
        filter.labelSlice(values, threshold, images[z]);
    }
}
