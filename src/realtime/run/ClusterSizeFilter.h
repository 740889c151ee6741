#pragma once
// In-plane cluster sizes of thresholded maps: every pixel of a slice gets the number of pixels of
// its 8-connected cluster of supra-threshold pixels (0 below the threshold). One raster scan with
// union-find label tables sized to the slice, so no slice can run out of labels and every
// equivalence is kept. The tables are allocated once and reused while the slice size stays.

#include <cstddef>
#include <cstdlib>
#include <memory>

class ClusterSizeFilter {
public:
    // Tables for slices of columns x rows pixels. False when memory is short; nothing is held then.
    bool reserve(int columns, int rows);
    int columns() const { return reservedColumns; }
    int rows() const { return reservedRows; }

    // Scratch of one slice's combined map values (columns x rows floats), valid after reserve.
    float* combinedValues() { return combined.get(); }

    // sizes[p] = pixels of the cluster of p among the pixels with values[p] >= threshold, 0 for
    // the others. values and sizes hold columns x rows entries of the reserved size.
    void labelSlice(const float* values, float threshold, int* sizes);

private:
    struct FreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };
    int find(int label);
    void unite(int a, int b);

    int reservedColumns = 0;
    int reservedRows = 0;
    std::unique_ptr<float[], FreeDeleter> combined;
    // One block: the label image (one label per pixel), then the parent and count of every label.
    std::unique_ptr<int[], FreeDeleter> tables;
    int* labels = nullptr;
    int* parent = nullptr;
    int* counts = nullptr;
};

// Maps laid out as the document holds them: map m, slice z, row y, column x at
// m x (slices x rows x columns) + (z x rows + y) x columns + x.
struct MapVolumes {
    const float* maps = nullptr;
    int columns = 0;
    int rows = 0;
    int slices = 0;
    int nrOfMaps = 0;           // maps combined, each with its mode
    const int* modes = nullptr; // 1 positive, 2 negative, 3 both signs
};

// Sets images[z] (columns x rows ints) for every slice z below min(slices, imageCount): the cluster
// sizes of the combined maps for the slices 1 .. slices - 2, and 0 everywhere in the first and the
// last slice (whose maps the intensity mask leaves empty) and in every slice when no map is
// combined. The filter must be reserved for the slice size.
void computeClusterSizeImages(ClusterSizeFilter& filter, const MapVolumes& volumes, float threshold, int* const* images,
                              int imageCount);
