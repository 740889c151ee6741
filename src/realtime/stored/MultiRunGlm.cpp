#include "realtime/stored/MultiRunGlm.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Eight neighbouring voxels, one value each, as one vector: the widest registers hold it whole,
// narrower ones in two or four parts.
typedef double VoxelLane __attribute__((vector_size(64)));
typedef int WideSampleLane __attribute__((vector_size(32)));
typedef short SampleLane __attribute__((vector_size(16)));
constexpr int laneVoxels = 8;
constexpr int prefetchDistance = 16;

// The walk over the time points of one block of eight voxels (samples[t] + offset) for the design
// columns first .. first + G - 1 and, in the first walk, for the sum and the sum of squares. Every
// product of a float design value and a 16-bit sample is exact in double precision, so a fused
// multiply-add gives the bits of a multiply and an add: every instruction set sums the same
// values in the same order, time point after time point.
struct BlockWalk {
    const double* matrix; // the design's float values, T x P
    int timePoints;
    int columns;
    const uint16_t* const* samples;
    qint64 offset;
    int count;       // voxels of the block that exist (the rest is summed as 0)
    double* xty;     // column j of the block at xty[j * laneVoxels]
    double* sums;    // laneVoxels
    double* squares; // laneVoxels
};

// Through a reference: a vector this wide passed by value would change the calling convention
// between instruction sets.
[[gnu::always_inline]] inline void loadLane(const BlockWalk& w, int t, VoxelLane& y) {
    SampleLane raw = {};
    const uint16_t* row = w.samples[t] + w.offset;
    if (w.count == laneVoxels) {
        std::memcpy(&raw, row, sizeof(raw));
    } else {
        for (int i = 0; i < w.count; i++)
            raw[i] = static_cast<short>(row[i]);
    }
    // Widened to 32 bits first: the compiler then converts whole vectors (a direct conversion from
    // 16-bit lanes to doubles goes element by element).
    y = __builtin_convertvector(__builtin_convertvector(raw, WideSampleLane), VoxelLane);
}

template <int G, bool Sums> [[gnu::always_inline]] inline void walkColumns(const BlockWalk& w, int first) {
    VoxelLane acc[G] = {};
    VoxelLane sum = {}, squares = {};
    const double* x = w.matrix + first;
    for (int t = 0; t < w.timePoints; t++, x += w.columns) {
        // Consecutive time points lie a slice apart, each on another page: no hardware prefetcher
        // follows them.
        if (t + prefetchDistance < w.timePoints)
            __builtin_prefetch(w.samples[t + prefetchDistance] + w.offset);
        VoxelLane y;
        loadLane(w, t, y);
        if constexpr (Sums) {
            sum += y;
            squares += y * y;
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; g++)
            acc[g] += x[g] * y;
    }
    for (int g = 0; g < G; g++)
        std::memcpy(w.xty + (first + g) * laneVoxels, &acc[g], sizeof(VoxelLane));
    if constexpr (Sums) {
        std::memcpy(w.sums, &sum, sizeof(VoxelLane));
        std::memcpy(w.squares, &squares, sizeof(VoxelLane));
    }
}

template <int Group, bool Sums> [[gnu::always_inline]] inline void walkGroup(const BlockWalk& w, int first, int width) {
    if constexpr (Group > 1) {
        if (width < Group) {
            walkGroup<Group - 1, Sums>(w, first, width);
            return;
        }
    }
    walkColumns<Group, Sums>(w, first);
}

// All columns in groups of at most Group (as many as the registers hold beside the samples).
template <int Group> [[gnu::always_inline]] inline void walkBlock(const BlockWalk& w) {
    for (int first = 0; first < w.columns; first += Group) {
        const int width = std::min(Group, w.columns - first);
        if (first == 0)
            walkGroup<Group, true>(w, first, width);
        else
            walkGroup<Group, false>(w, first, width);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx512f"))) void walkBlockAvx512(const BlockWalk& w) {
    walkBlock<8>(w);
}
__attribute__((target("avx2,fma"))) void walkBlockAvx2(const BlockWalk& w) {
    walkBlock<4>(w);
}
#endif
void walkBlockPortable(const BlockWalk& w) {
    walkBlock<2>(w);
}

using BlockWalker = void (*)(const BlockWalk&);

BlockWalker blockWalker(MultiRunGlmKernel kernel) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (kernel == MultiRunGlmKernel::best && avx512)
        return walkBlockAvx512;
    if (kernel != MultiRunGlmKernel::portable && avx2)
        return walkBlockAvx2;
#endif
    return walkBlockPortable;
}

} // namespace

qint64 multiRunSliceImageStride(qint64 sliceSamples) {
    constexpr qint64 lineSamples = 32; // 64 bytes
    qint64 stride = (sliceSamples + lineSamples - 1) / lineSamples * lineSamples;
    if (stride % 2048 == 0)
        stride += lineSamples;
    return stride;
}

MultiRunGlmFit::MultiRunGlmFit(const MultiRunGlmDesign& d, MultiRunGlmKernel k) : design(d), kernel(k) {
    const int n = design.nrOfTimePoints;
    const int p = design.nrOfPredictors;
    const std::size_t pp = static_cast<std::size_t>(p) * static_cast<std::size_t>(p);
    // X'X in double precision: one step of refinement against it removes the rounding of the
    // float inverse from the betas.
    xtx.assign(pp, 0.0);
    columnSums.assign(static_cast<std::size_t>(p), 0.0);
    for (int t = 0; t < n; t++) {
        const float* row = design.matrix + static_cast<qint64>(t) * p;
        for (int i = 0; i < p; i++) {
            columnSums[static_cast<std::size_t>(i)] += row[i];
            for (int j = 0; j < p; j++)
                xtx[static_cast<std::size_t>(i) * p + j] += static_cast<double>(row[i]) * row[j];
        }
    }
    inverse.assign(design.inverse, design.inverse + pp);
    matrix.assign(design.matrix,
                  design.matrix + static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(p));
    int start = 0;
    for (std::size_t i = 0; i < design.studyVolumes.size(); i++) {
        const int count = design.studyVolumes[i];
        if (count <= 0)
            continue;
        levelSamples.push_back(i == 0 ? start : std::min(start + 1, start + count - 1));
        levelSamples.push_back(start + count - 1);
        start += count;
    }
    xty.assign(static_cast<std::size_t>(std::max(p, 1)) * laneVoxels, 0.0);
    sums.assign(laneVoxels, 0.0);
    squares.assign(laneVoxels, 0.0);
    for (std::vector<double>* v : {&b, &residual, &correction, &voxelXty})
        v->assign(static_cast<std::size_t>(p), 0.0);
}

void MultiRunGlmFit::fitVoxels(const uint16_t* const* samples, qint64 offset, qint64 count, qint64 firstVoxel,
                               qint64 voxels, float intensityThreshold, float* values) {
    const BlockWalker walk = blockWalker(kernel);
    const int n = design.nrOfTimePoints;
    const int p = design.nrOfPredictors;
    const int layers = 2 * p + 3;
    auto applyInverse = [&](const std::vector<double>& in, std::vector<double>& out) {
        for (int i = 0; i < p; i++) {
            double sum = 0.0;
            for (int j = 0; j < p; j++)
                sum += inverse[static_cast<std::size_t>(i) * p + j] * in[static_cast<std::size_t>(j)];
            out[static_cast<std::size_t>(i)] = sum;
        }
    };
    for (qint64 first = 0; first < count; first += laneVoxels) {
        const int inBlock = static_cast<int>(std::min<qint64>(laneVoxels, count - first));
        bool anyBright = false;
        double levels[laneVoxels];
        for (int i = 0; i < inBlock; i++) {
            // The smallest run level decides: a voxel dark in any run is left out.
            double level = 0.0;
            for (std::size_t r = 0; r < levelSamples.size(); r += 2) {
                const double runLevel = (static_cast<short>(samples[levelSamples[r]][offset + first + i]) +
                                         static_cast<short>(samples[levelSamples[r + 1]][offset + first + i])) /
                                        2.0;
                level = r == 0 ? runLevel : std::min(level, runLevel);
            }
            levels[i] = level;
            anyBright = anyBright || level > intensityThreshold;
        }
        if (anyBright)
            walk(BlockWalk{matrix.data(), n, p, samples, offset + first, inBlock, xty.data(), sums.data(),
                           squares.data()});
        for (int i = 0; i < inBlock; i++) {
            const qint64 v = firstVoxel + first + i;
            for (int k = 0; k < layers; k++)
                values[k * voxels + v] = 0.0f;
            if (levels[i] <= intensityThreshold)
                continue;
            // The sums of 16-bit samples are exact, so n y'y - (1'y)^2 is the exact scaled sum of
            // squares about the mean, rounded once.
            const double sum = sums[static_cast<std::size_t>(i)];
            const double mean = sum / n;
            const double ssy = (n * squares[static_cast<std::size_t>(i)] - sum * sum) / n;
            if (!(ssy > 0.0))
                continue;
            for (int j = 0; j < p; j++)
                voxelXty[static_cast<std::size_t>(j)] = xty[static_cast<std::size_t>(j) * laneVoxels + i];
            applyInverse(voxelXty, b);
            for (int r = 0; r < p; r++) {
                double fitted = 0.0;
                for (int j = 0; j < p; j++)
                    fitted += xtx[static_cast<std::size_t>(r) * p + j] * b[static_cast<std::size_t>(j)];
                residual[static_cast<std::size_t>(r)] = voxelXty[static_cast<std::size_t>(r)] - fitted;
            }
            applyInverse(residual, correction);
            for (int j = 0; j < p; j++)
                b[static_cast<std::size_t>(j)] += correction[static_cast<std::size_t>(j)];
            // The fitted time course's sum and sum of squares: 1'X b and b'X'X b.
            double sumFit = 0.0;
            double sumFit2 = 0.0;
            for (int r = 0; r < p; r++) {
                double row = 0.0;
                for (int j = 0; j < p; j++)
                    row += xtx[static_cast<std::size_t>(r) * p + j] * b[static_cast<std::size_t>(j)];
                sumFit += columnSums[static_cast<std::size_t>(r)] * b[static_cast<std::size_t>(r)];
                sumFit2 += b[static_cast<std::size_t>(r)] * row;
            }
            const double ssFit = sumFit2 - sumFit * sumFit / n;
            const double r = ssFit < 0.0 ? 0.0 : std::sqrt(std::min(ssFit / ssy, 1.0));
            values[v] = static_cast<float>(r);
            values[voxels + v] = static_cast<float>(ssy);
            for (int j = 0; j < p; j++) {
                values[(2 + j) * voxels + v] = static_cast<float>(b[static_cast<std::size_t>(j)]);
                values[(2 + p + j) * voxels + v] = static_cast<float>(voxelXty[static_cast<std::size_t>(j)]);
            }
            values[(2 * p + 2) * voxels + v] = static_cast<float>(mean);
        }
    }
}

QStringList multiRunPredictorNames(const QStringList& designNames, int nrOfPredictors, int nrOfStudies) {
    QStringList names;
    const int tasks = nrOfPredictors - nrOfStudies;
    for (int j = 0; j < nrOfPredictors; j++) {
        if (j < tasks)
            names.append(designNames.isEmpty() ? QStringLiteral("Main Condition") : designNames.value(j));
        else
            names.append(QStringLiteral("Study signal level (confound)"));
    }
    return names;
}

namespace {

double voxelT(const GlmFitView& fit, const std::vector<float>& c, double q, qint64 v) {
    const int p = fit.nrOfPredictors;
    const qint64 m = fit.voxels;
    const double r = fit.values[v];
    const double ss = fit.values[m + v];
    const double mse = (ss - r * ss * r) / (fit.nrOfTimePoints - p);
    const double s = std::sqrt(std::max(q * mse, 0.0));
    if (s < 1e-6)
        return 0.0;
    double effect = 0.0;
    for (int j = 0; j < p; j++)
        effect += c[static_cast<std::size_t>(j)] * fit.values[(2 + j) * m + v];
    return effect / s;
}

} // namespace

void computeVoxelwiseContrastMap(const GlmFitView& fit, const std::vector<std::vector<float>>& contrasts, int current,
                                 bool conjunction, float* map) {
    const int p = fit.nrOfPredictors;
    const int count = static_cast<int>(contrasts.size());
    std::vector<int> used;
    if (conjunction)
        for (int k = 0; k < count; k++)
            used.push_back(k);
    else if (current >= 0 && current < count)
        used.push_back(current);
    std::vector<double> q;
    for (int k : used) {
        const std::vector<float>& c = contrasts[static_cast<std::size_t>(k)];
        q.push_back(c.size() == static_cast<std::size_t>(p) ? contrastVarianceFactor(fit.inverse, c.data(), p) : 0.0);
    }
    for (qint64 v = 0; v < fit.voxels; v++) {
        double value = 0.0;
        if (!used.empty() && fit.values[v] > 0.0f && fit.nrOfTimePoints > p) {
            for (std::size_t i = 0; i < used.size(); i++) {
                const std::vector<float>& c = contrasts[static_cast<std::size_t>(used[i])];
                const double t = c.size() == static_cast<std::size_t>(p) ? voxelT(fit, c, q[i], v) : 0.0;
                if (i == 0 || std::fabs(t) < std::fabs(value))
                    value = t;
            }
        }
        map[v] = static_cast<float>(value);
    }
}
