#pragma once
// Recursive feature elimination: which voxels of an ROI a linear SVM needs most to tell two classes
// of trials apart, measured by two-level cross-validation. The first level splits the trials into
// k1 folds, each in turn the test set; inside a training set an optional univariate pre-selection
// keeps the best-scoring voxels, then S elimination steps shrink the voxel set level by level, each
// level ranking voxels by the weights averaged over k2 leave-one-fold-out SVMs. The voxels that
// survive in the first-level folds are merged into one final set with signed weights.

#include "classify/ClassificationFiles.h"
#include "classify/SVMProblemSet.h"
#include "core/formats/VomFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The fold permutations' generator: splitmix64 from a fixed seed, so that a program run draws the
// same sequence of folds every time it starts; its state carries over from one run to the next.
class FoldRandom {
public:
    static constexpr uint64_t seed = 0x4b657374726f6e31ULL;
    uint64_t next();
    // A uniformly drawn order of 0..n-1 (Fisher-Yates).
    std::vector<int> permutation(int n);

private:
    uint64_t state = seed;
};

// Class 1 is the label 1.0 exactly; every other label is class 2.
inline bool isClassOne(double label) {
    return label == 1.0;
}

// Fold i of the set is class1[i] followed by class2[i]; entries are positions in the set.
struct ClassFolds {
    std::vector<std::vector<int>> class1, class2;
};
// Walks a random order of the set's positions: each class fills its folds with N / k trials in
// turn and deals the N mod k left over one each to its first folds.
ClassFolds formClassFolds(const std::vector<double>& labels, int k, FoldRandom& random);

struct RfeOptions {
    int firstLevelFolds = 5;  // k1
    int secondLevelFolds = 5; // k2
    int steps = 10;           // S
    int finalPercent = 20;    // P, whole percent
    bool univariate = false;
    double univariatePercent = 33.0; // U
    double C = 1.0;
};

// The voxel counts of the levels 0..S, each the previous one times (P / 100)^(1 / S), rounded half up.
std::vector<int> rfeLevelSizes(int features, const RfeOptions& options);
// The pre-selection's voxel count, or features when no pre-selection takes place (off, K <= 2 or K >= F).
int univariateKeepCount(int features, const RfeOptions& options);

struct RfeRefusal {
    QString text;
    QString informativeText;
    bool refused() const { return !text.isEmpty(); }
};
// Settings that cannot give a result: S < 1, k2 < 2 or a final voxel set of fewer than 1 voxel.
RfeRefusal rfeSettingsRefusal(int features, const RfeOptions& options);
// Two classes by whole part of the label, of equal size, at least k1 trials each.
RfeRefusal rfeDataRefusal(const DoubleVector& labels, const RfeOptions& options);

// Per pre-selected column, best first: the ROI voxel index and its score.
struct UnivariateSelection {
    std::vector<int> voxels;
    std::vector<double> scores;
};
UnivariateSelection univariateSelection(const std::vector<std::vector<double>>& rows, const std::vector<double>& labels,
                                        int keep);

// One first-level fold's elimination on its training and test rows (columns = the features the
// caller gives, voxelOfColumn naming each column's ROI voxel).
struct RfeFoldResult {
    std::vector<double> accuracies;                // S + 1 levels, percent
    std::vector<std::vector<double>> levelWeights; // averaged signed weights per level
    std::vector<std::vector<int>> levelVoxels;     // ROI voxel of each column per level
};
// False, with refusal filled, when the training set holds fewer than k2 trials of a class.
bool runRecursiveElimination(const RfeOptions& options, std::vector<std::vector<double>> training,
                             const std::vector<double>& trainingLabels, std::vector<std::vector<double>> test,
                             const std::vector<double>& testLabels, const std::vector<int>& voxelOfColumn,
                             FoldRandom& random, RfeFoldResult& result, QStringList& log, RfeRefusal& refusal);

struct RfeVoxel {
    int x = 0, y = 0, z = 0;
    double weight = 0.0;
};

struct RfeRun {
    bool ok = false;
    RfeRefusal refusal;
    std::vector<double> meanAccuracies;             // per level, over the first-level folds
    std::vector<UnivariateSelection> preSelections; // per first-level fold; empty voxels when none
    std::vector<RfeFoldResult> folds;
    std::vector<RfeVoxel> finalVoxels; // largest |weight| first; filled by mergeRfeFolds
    QStringList log;
};
RfeRun runRfe(const DoubleMatrix& patterns, const DoubleVector& labels, const RfeOptions& options, FoldRandom& random);

// Merges the folds' final voxels over the ROI's coordinates: per position the weight of largest
// magnitude (the earlier fold on ties), then the N_final strongest. Log gets the summary line.
// False when a final voxel has no coordinates in roi.
bool mergeRfeFolds(RfeRun& run, const TrainingVoxels& roi);

// Part of the RFE's files: an ROI file of one plot with the given voxels, over the middle slice.
QByteArray rfeRoiFileText(const TrainingVoxels& voxels, int columns, int rows, int slices);
// Reads the voxels of an ROI file of version 3 to 5 (those of its last time course); message when
// refused. voxels changes only on success.
ClassificationFileResult readRoiFileVoxels(const QString& path, TrainingVoxels& voxels);

// ---- outputs ----

// roi path without extension + "_<F>univsel<K>_fold-<fold>.vom" (fold from 1).
QString rfePreselectionVomPath(const QString& roiPath, int features, int kept, int fold);
// roi path without extension + "_RFE-<S>_V-<N>.vom"; the ROI file is the same with ".roi".
QString rfeFinalVomPath(const QString& roiPath, int steps, int finalCount);
// The kept voxels (best first) with their scores as map 0 (type 23) from "KSR". False when a
// voxel has no coordinates in roi.
bool rfePreselectionVom(const UnivariateSelection& selection, const TrainingVoxels& roi, VOMRecord& record);
// The final voxels (largest |weight| first) with their signed weights as map 0 (type 23) from "RFE".
VOMRecord rfeFinalVom(const std::vector<RfeVoxel>& voxels);
TrainingVoxels voxelsOfVom(const VOMRecord& record);

// The weight map: 10 x weight / |weight of the first voxel| at each voxel inside the volume,
// 0 elsewhere; all 0 without voxels or when the first weight is 0.
std::vector<float> rfeWeightMap(const std::vector<RfeVoxel>& voxels, int columns, int rows, int slices);

// The counts the dialog shows before a run, from the ROI's voxel count, as the run finds them: the
// voxels the pre-selection keeps (the ROI's count when it is off or keeps too few to pre-select)
// and the voxels of the last elimination level; with the smallest percentages that keep enough
// voxels, which the dialog shows beside its boxes.
struct RfeVoxelEstimate {
    static constexpr int fewestAfterUnivariate = 10;
    static constexpr int fewestAfterElimination = 2;
    int afterUnivariate = 0;
    int afterElimination = 0;
    bool univariateTooFew = false;  // the pre-selection would keep fewer than fewestAfterUnivariate
    bool eliminationTooFew = false; // the last level would keep fewer than fewestAfterElimination
    double univariateLimit = -1;    // smallest percentage (one decimal) keeping enough; -1 when none does
    int finalLimit = -1;            // smallest whole percentage keeping enough; -1 when none does
};
RfeVoxelEstimate rfeVoxelEstimate(int roiVoxels, const RfeOptions& options);
