#pragma once
// The mean time course of a region of interest from the stored volumes, and the ranking of its
// voxels by their incremental-GLM betas so that the mean can be reduced to the best voxels.

#include <QList>

#include <vector>

struct VolumeGeometry {
    int columns = 0;
    int rows = 0;
    int slices = 0;
    long long voxels() const { return static_cast<long long>(columns) * rows * slices; }
};

// The voxels of one ROI as three coordinate lists (column, row, slice; 0-based).
struct RoiVoxelList {
    const int* x = nullptr;
    const int* y = nullptr;
    const int* z = nullptr;
    int count = 0;

    // Index of voxel i in a volume, -1 when it lies outside.
    long long volumeIndex(int i, const VolumeGeometry& geometry) const;
};

// How many best voxels form the mean: floor(count x ratio + 0.5), at least 1 and at most the
// ranked ones, when best-voxel selection is on, the ROI has at least 2 voxels, its ratio is
// below 1 and a ranking exists; otherwise 0, meaning all voxels.
int bestVoxelCount(int voxelCount, float topVoxelRatio, int rankedVoxels, bool bestVoxelSelection);

// Adds to sums[t], t < nrOfTimePoints, the samples (unsigned) of the chosen voxels of volume t:
// the first chosenCount positions of chosen, or every voxel when chosen is null. Returns the
// number of voxels added; voxels outside the volume are not.
int sumRoiTimeCourse(const unsigned short* const* volumes, int nrOfTimePoints, const VolumeGeometry& geometry,
                     const RoiVoxelList& voxels, const int* chosen, int chosenCount, float* sums);

// Scratch of the ranking, grown to the largest ROI once.
struct RoiRankingScratch {
    std::vector<float> scores; // 1-based
    std::vector<unsigned int> order;
};

// Renews the ranking of one ROI (positions into its voxel lists, best first). Scores: with mode
// -1 the spread of the task betas around their mean plus their largest magnitude, with a mode
// s >= 0 the beta in slot s; each divided by the constant's beta (slot taskPredictors; 1 where it
// is 0). The ranking is emptied when the ROI uses all its voxels (ratio 1 or more, fewer than 2
// voxels) or slot s does not exist. Voxels outside the volume rank last. Without task predictors
// in the model nothing changes.
void rankRoiVoxels(const double* betas, int slotCount, int taskPredictors, int mode, float topVoxelRatio,
                   const RoiVoxelList& voxels, const VolumeGeometry& geometry, RoiRankingScratch& scratch,
                   QList<int>& sortedVoxels);
