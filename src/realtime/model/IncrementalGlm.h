#pragma once
// The voxel-wise general linear model fitted while a run is acquired. The model grows: a task
// predictor enters once its time course has shown a response, and at each such volume the model
// is refitted on all volumes so far; between those volumes each new volume updates the fit by
// recursive least squares. After each step the t values of the usable contrasts are computed.
//
// All state is allocated once per run (allocate); a step allocates nothing, except that a refit's
// pseudo-inverse works in its own small matrices, the contrast rows grow when more contrasts
// become usable than ever before, and volume 0 allocates the running sums of the refits (below),
// whose size follows the mask.
//
// A refit works in double precision: with 16-bit samples up to 65535 a float X'y loses the task
// betas against the baseline; X'y is summed from products that are exact in double precision
// (RefitSums.h). The inverse of X'X comes from the float pseudo-inverse (which also
// decides the rank) and, for a design of full rank, is refined to double precision.
//
// So that a refit late in a long run does not read every earlier volume at once, the sums a refit
// takes (X'y of every design predictor, the sum and the sum of squares of each analysed voxel) are
// kept for whole chunks of volumes as the run goes on: each volume adds a part of the voxels'
// sums over the last complete chunk, and a refit adds only the volumes after them. Every sum is
// still taken volume after volume, so the betas are the same to the bit as from all volumes at
// once. The sums are dropped for the rest of the run (every refit then reads all volumes) when the
// mask, the number of predictors or a predictor's value at a summed volume changes. A volume's
// samples are taken at its own step, as the recursive update takes them. The sums take
// (predictors + 2) doubles per analysed voxel, and 64 bytes more hold the analysed samples of the
// latest 32 volumes compact for them; they are allocated at volume 0.

#include <cstddef>
#include <vector>

// First onset of a predictor that never exceeds the onset threshold.
constexpr int noOnsetVolume = 1000000;

// firstOnsets[p] = the first volume at which |predictor p| > 0.1 (noOnsetVolume when none);
// onsetOrder lists the predictors by first onset (ties by index), -1 in the unused entries.
void findFirstOnsets(const float* const* predictors, int taskPredictors, int nrOfVolumes, int* firstOnsets,
                     int* onsetOrder);

// The refit volumes in onset order: entry i = max(previous + 1, first onset of predictor
// onsetOrder[i]), the previous starting at 10, so that the first refit comes at volume 11 at the
// earliest and refit volumes strictly increase. Entries without a predictor get emptyEntry.
void inclusionVolumesFromOnsets(const int* firstOnsets, const int* onsetOrder, int entries, int emptyEntry,
                                int* inclusionVolumes);

struct GlmDesignInput {
    const float* const* predictors = nullptr; // task predictors, then confounds; one value per volume
    int taskPredictors = 0;
    int confoundPredictors = 0;
    const int* firstOnsets = nullptr; // one per task predictor
    const int* inclusionVolumes = nullptr;
    int nrOfInclusionVolumes = 0;
};

struct GlmContrastInput {
    const int* weights = nullptr; // contrast after contrast, one weight per predictor of the design
    long long weightCount = 0;
    const int* selected = nullptr; // selection state per contrast, 0 = no map
    int nrOfContrasts = 0;
    int* usable = nullptr; // written: the selection state kept by the contrasts the model can test
    bool changedDuringRun = false;
    bool conjunction = false;
};

struct GlmVoxelInput {
    const unsigned short* const* volumes = nullptr; // volume t at volumes[t], samples unsigned
    const unsigned char* mask = nullptr;            // non-zero: the voxel is analysed
};

struct GlmStepResult {
    bool refitted = false;
    bool contrastsSetUp = false; // the usable contrasts were determined anew
    bool mapsComputed = false;   // from the first fit on
    bool tMaps = false;          // a refit among the first ones, the first fit of the run included:
                                 // the maps are t maps
};

class IncrementalGlm {
public:
    struct Limits {
        long long voxels = 0;
        int nrOfVolumes = 0;
        int maxColumns = 0;      // task plus confound predictors
        int maxContrasts = 0;    // contrast rows prepared; more are made room for when needed
        bool runningSums = true; // false: no sums are kept, every refit reads all volumes so far
    };

    IncrementalGlm() = default;
    ~IncrementalGlm();
    IncrementalGlm(const IncrementalGlm&) = delete;
    IncrementalGlm& operator=(const IncrementalGlm&) = delete;

    // All state of a run. betas is the per-voxel state, owned by the caller and zeroed:
    // (maxColumns + 1) slots of one volume each; slot j < modelSize() receives the beta of model
    // column j, slot modelSize() the residual sum of squares. False, with nothing held, when
    // memory is short.
    bool allocate(const Limits& limits, double* betas);
    void release();

    int modelSize() const { return columns; }
    int lastRefitVolume() const { return lastRefit; }
    int usableContrasts() const { return usableCount; }
    // Model column j is design predictor modelColumn(j).
    int modelColumn(int j) const { return modelColumns[static_cast<std::size_t>(j)]; }
    // Volumes whose sums every analysed voxel holds for the refits (0 without running sums).
    int volumesSummed() const { return runningActive ? runningChunks * runningChunkVolumes : 0; }

    // The GLM step for volume n: refit or recursive update, contrast set-up, t maps into maps
    // (map r of voxel v at r x voxels + v, r counting the usable contrasts; room for
    // contrasts.nrOfContrasts maps). Volumes must be processed in order.
    GlmStepResult step(int n, const GlmDesignInput& design, const GlmContrastInput& contrasts,
                       const GlmVoxelInput& data, float* maps);

    // How the recursive update walks the state: by default a model of up to fusedUpdateColumns
    // columns (GlmUpdateWalk.h) in one walk, larger ones in blocks, both with the widest kernel the
    // processor has; oneWalkPortable and blocks without vector instructions of their own. Every walk
    // gives the same bits; tests ask for each to compare them.
    enum class UpdateWalk { best, oneWalkPortable, blocks };
    void setUpdateWalk(UpdateWalk walk) { updateWalk = walk; }

private:
    bool prepareRefit(int n, const GlmDesignInput& design);
    void refineInverse();
    void updateInverse(int n, const GlmDesignInput& design);
    void setupContrasts(const GlmContrastInput& contrasts);
    void computeContrastVariances();
    void refitVoxels(int n, const GlmDesignInput& design, const GlmVoxelInput& data, float* maps, bool conjunction);
    // The running sums of the refits: set up at volume 0, advanced by one part of the voxels each
    // volume, checked against the mask and the design before a refit takes them.
    static constexpr int runningChunkVolumes = 16;
    // The analysed samples of the latest volumes, kept compact for the parts and the refits' later
    // volumes: always the volumes from the oldest chunk not yet summed on.
    static constexpr int recentVolumes = 2 * runningChunkVolumes;
    void startRunningSums(const GlmDesignInput& design, const GlmVoxelInput& data);
    void advanceRunningSums(int n, const GlmDesignInput& design, const GlmVoxelInput& data);
    void sumRunningPart(int part, const GlmVoxelInput& data);
    bool runningSumsHold(const GlmDesignInput& design, const GlmVoxelInput& data);
    long long runningPartBegin(int part) const;
    // Copies the samples of the analysed voxels first .. first+count-1 (in mask order) of a volume.
    void gatherAnalysed(const unsigned short* volume, long long first, int count, unsigned short* row) const;
    // The compact samples of volume t when they are kept, else null.
    const unsigned short* recentSamples(int t) const;
    // The samples of the analysed voxels first .. first+count-1 of volume t, from the compact ones when kept.
    void analysedSamples(const GlmVoxelInput& data, int t, long long first, int count, unsigned short* row) const;
    // A block of analysed voxels: runs of the mask and, for the recursive update, in compact arrays
    // (capacity entries per model column), their residuals, updated betas as floats, residual
    // variances and contrast values.
    struct UpdateBlock {
        double* residuals;
        float* betas;
        float* variances;
        float* contrasts;
        long long* starts;
        int* lengths;
        int capacity;
        int runs;
        int count;
    };
    void updateVoxels(int n, const GlmVoxelInput& data, float* maps, bool conjunction);
    void updateBlockInOneWalk(const unsigned short* volume, const UpdateBlock& block, int nrOfTimePoints, float* maps);
    void updateBlock(const unsigned short* volume, const UpdateBlock& block);
    // The t values of a block's voxels from their residual sums and updated betas.
    void blockTValues(const UpdateBlock& block, int nrOfTimePoints, float* maps);
    void combineConjunction(long long voxel, float* maps) const;

    Limits limits;
    double* betaSlots = nullptr;
    UpdateWalk updateWalk = UpdateWalk::best;

    // Bookkeeping of the refits.
    int nextEntry = 0;     // k: the inclusion entry that triggers the next refit
    int passedEntries = 0; // entries passed
    int lastRefit = noOnsetVolume;
    bool refitPending = false; // the last refit left directions of the model undetermined
    int taskPredictors = 0;
    int confoundPredictors = 0;

    // The model: design predictor per column, and the inverse of X'X (columns x columns).
    int columns = 1;
    std::vector<int> modelColumns;
    std::vector<int> columnOfPredictor; // -1 when not in the model
    std::vector<double> inverse;
    std::vector<float> inverseFloat;
    std::vector<float*> inverseRows;
    std::vector<double> design;           // X, nrOfTimePoints x columns
    std::vector<double> designColumnSums; // 1'X
    std::vector<double> cross;            // X'X
    std::vector<float> crossFloat;
    std::vector<float*> crossRows;
    std::vector<double> residualMatrix; // I - X'X P while the inverse is refined
    std::vector<double> correction;
    std::vector<double> regressors; // x of the current volume
    std::vector<double> inverseTimesRegressors;
    std::vector<double> gain;
    double gainDenominator = 1.0;

    // Contrasts: one row of columns floats per usable contrast and its c'Pc.
    int usableCount = 0;
    std::vector<float> contrastRows;
    std::vector<float*> contrastRowPointers;
    std::vector<float> contrastVariance;
    std::vector<float> work; // P c

    // Refit scratch over blocks of masked voxels.
    std::vector<unsigned short> refitSamples; // a chunk of volumes' samples, one compact row each
    std::vector<double> blockXty;             // columns x block
    std::vector<double> blockBetas;           // columns x block
    std::vector<double> blockSum;
    std::vector<double> blockSquares;
    std::vector<float> refitFloatBetas; // columns x block, the betas as floats
    std::vector<float> refitVariances;
    std::vector<float> refitContrasts;

    // The running sums: for the analysed voxels in mask order (runningStride entries per row),
    // X'y of each design predictor, the sum and the sum of squares over runningChunks chunks, and over
    // one more chunk for the voxels of its first runningParts parts; the mask and the predictors'
    // values they were summed with; the runs of that mask with the analysed voxels before each.
    bool runningWanted = true;
    bool runningActive = false;
    int runningPredictors = 0;
    long long runningVoxels = 0;
    long long runningStride = 0;
    int runningChunks = 0;
    int runningParts = 0;
    std::vector<double> runningXty;
    std::vector<double> runningSum;
    std::vector<double> runningSquares;
    std::vector<unsigned char> runningMask;
    std::vector<float> runningDesign; // volume t, predictor p at t x runningPredictors + p
    std::vector<double> runningChunkDesign;
    std::vector<long long> runningRunStarts;
    std::vector<long long> runningRunOffsets;
    std::vector<int> runningRunLengths;
    std::vector<unsigned short> recentSamplesRows; // volume t in row t % recentVolumes, runningStride each
    std::vector<int> recentVolume;                 // the volume of each row, -1 for none

    // Update scratch over blocks of analysed voxels, one set per stage thread: residuals, betas as
    // floats (one row of the block per model column), residual variances, contrast values and the
    // runs of the mask.
    std::vector<double> updateResiduals;
    std::vector<float> updateBetas;
    std::vector<float> updateVariances;
    std::vector<float> updateContrasts;
    std::vector<long long> runStarts;
    std::vector<int> runLengths;
};
