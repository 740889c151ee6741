/*
 * Sums the samples of a region's voxels per time point and ranks those voxels by a score from
 * their betas, best first. Both walk a RoiVoxelList and use volumeIndex to leave out or rank last
 * the voxels outside the volume. The ranking writes zero-based list positions, the form
 * sumRoiTimeCourse takes as chosen, and bestVoxelCount says how many to take from its front.
 */
#include "realtime/model/RoiValues.h"

#include "core/Statistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Returns -1 outside the volume. With 64 columns and 64 rows, voxel (3, 2, 1) gives (1 * 64 + 2) *
// 64 + 3 = 4227; i itself is not checked.
long long RoiVoxelList::volumeIndex(int i, const VolumeGeometry& geometry) const {
    const int column = x[i];
    const int row = y[i];
    const int slice = z[i];
    if (column < 0 || column >= geometry.columns || row < 0 || row >= geometry.rows || slice < 0 ||
        slice >= geometry.slices)
        return -1;
    return (static_cast<long long>(slice) * geometry.rows + row) * geometry.columns + column;
}

int bestVoxelCount(int voxelCount, float topVoxelRatio, int rankedVoxels, bool bestVoxelSelection) {
    // Zero means no selection. The negated comparison also catches a NaN ratio.
    if (!bestVoxelSelection || voxelCount < 2 || !(topVoxelRatio < 1.0f) || rankedVoxels <= 0)
        return 0;
    const float product = static_cast<float>(voxelCount) * topVoxelRatio;
    // Rounds halves up: 7 voxels at 0.5 give 3.5, so 4. A tiny ratio still yields one voxel.
    const int best = static_cast<int>(std::floor(static_cast<double>(product) + 0.5));
    return std::clamp(best, 1, rankedVoxels);
}

// Adds to sums without clearing them, so the caller sets them up. The return value counts the
// voxels really added, the divisor for a mean.
int sumRoiTimeCourse(const unsigned short* const* volumes, int nrOfTimePoints, const VolumeGeometry& geometry,
                     const RoiVoxelList& voxels, const int* chosen, int chosenCount, float* sums) {
    const int candidates = chosen ? chosenCount : voxels.count;
    int added = 0;
    for (int c = 0; c < candidates; c++) {
        const int position = chosen ? chosen[c] : c;
        if (position < 0 || position >= voxels.count)
            continue;
        const long long index = voxels.volumeIndex(position, geometry);
        if (index < 0)
            continue;
        for (int t = 0; t < nrOfTimePoints; t++)
            sums[t] += static_cast<float>(volumes[t][index]);
        added++;
    }
    return added;
}

void rankRoiVoxels(const double* betas, int slotCount, int taskPredictors, int mode, float topVoxelRatio,
                   const RoiVoxelList& voxels, const VolumeGeometry& geometry, RoiRankingScratch& scratch,
                   QList<int>& sortedVoxels) {
    // Leaves the earlier ranking in place, whereas the next check empties it.
    if (taskPredictors < 1)
        return;
    const int n = voxels.count;
    if (!(topVoxelRatio < 1.0f) || n < 2 || mode >= slotCount || taskPredictors >= slotCount) {
        sortedVoxels.clear();
        return;
    }
    const long long perSlot = geometry.voxels();
    // One element more than voxels, because indexx counts from 1 and element 0 stays unused.
    if (scratch.scores.size() < static_cast<size_t>(n) + 1) {
        scratch.scores.resize(static_cast<size_t>(n) + 1);
        scratch.order.resize(static_cast<size_t>(n) + 1);
    }
    for (int i = 0; i < n; i++) {
        const long long v = voxels.volumeIndex(i, geometry);
        // Voxels outside the volume keep this lowest score and stay in the list, at its end.
        float score = -FLT_MAX;
        if (v >= 0) {
            // The slot right after the task predictors scales the score; zero is replaced by 1 to
            // avoid dividing by it.
            float constant = static_cast<float>(betas[taskPredictors * perSlot + v]);
            if (constant == 0.0f)
                constant = 1.0f;
            // A negative mode scores over all predictors: betas 1, 3 and -1 have mean 1, spread 4
            // and largest 3, so 7 before scaling.
            if (mode < 0) {
                float sum = 0.0f;
                float largest = 0.0f;
                for (int j = 0; j < taskPredictors; j++) {
                    const float b = static_cast<float>(betas[j * perSlot + v]);
                    sum += b;
                    largest = std::max(largest, std::fabs(b));
                }
                const float mean = sum / static_cast<float>(taskPredictors);
                float spread = 0.0f;
                for (int j = 0; j < taskPredictors; j++)
                    spread += std::fabs(static_cast<float>(betas[j * perSlot + v]) - mean);
                score = spread + largest;
            } else {
                score = static_cast<float>(betas[mode * perSlot + v]);
            }
            score /= constant;
        }
        scratch.scores[static_cast<size_t>(i) + 1] = score;
    }
    indexx(static_cast<unsigned int>(n), scratch.scores.data(), scratch.order.data());
    sortedVoxels.clear();
    sortedVoxels.reserve(n);
    // indexx orders ascending, so reading backwards puts the highest score first; the 1 taken off
    // restores zero-based positions.
    for (int i = n; i >= 1; i--)
        sortedVoxels.append(static_cast<int>(scratch.order[static_cast<size_t>(i)]) - 1);
}
