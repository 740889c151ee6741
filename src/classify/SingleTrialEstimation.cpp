/*
 * Estimates one response map per trial by fitting a small linear model to the volumes around the
 * trial's onset. The main loop builds a predictor for the window, lets TrialWindowModel prepare
 * the matrices once, and then sends the voxels through it in blocks. Each finished map goes to a
 * callback, which either collects it in memory or writes it to an FMP file. File output needs the
 * trial names before the first map exists, so the naming loop has to follow the same rules as the
 * estimation loop. Further functions load the volumes of an FMR data set and derive a window
 * length from the distances between onsets.
 */
#include "classify/SingleTrialEstimation.h"

#include "core/MatrixKernels.h"
#include "core/SvdLeastSquares.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"
#include "core/formats/FmrFile.h"
#include "core/formats/StcFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace {

// One line of values as the log shows a predictor: " %6g" per value.
QString floatRowLine(const std::vector<float>& values) {
    QString line;
    for (float value : values)
        line += QLatin1Char(' ') + QStringLiteral("%1").arg(double(value), 6, 'g');
    return line;
}

} // namespace

// Prepares what depends on the design alone, so that estimate needs just products per voxel. The
// columns of X are the predictor, a constant and, if wanted, a trend; G is the pseudo-inverse of
// Xt X.
TrialWindowModel::TrialWindowModel(const std::vector<float>& predictor, bool linearTrend)
    : n(static_cast<int>(predictor.size())), p(linearTrend ? 3 : 2) {
    const size_t rows = static_cast<size_t>(n), columns = static_cast<size_t>(p);
    X.assign(rows * columns, 0.0f);
    Xt.assign(columns * rows, 0.0f);
    G.assign(columns * columns, 0.0f);
    std::vector<float> XtX(columns * columns, 0.0f);
    // The matrix helpers take tables of row pointers, while the estimation loops want contiguous
    // blocks. The tables therefore point into the vectors, which must not be resized after this.
    std::vector<float*> XRows(rows), XtRows(columns), XtXRows(columns), GRows(columns);
    for (size_t k = 0; k < rows; k++) {
        XRows[k] = X.data() + k * columns;
        XRows[k][0] = predictor[k];
        XRows[k][1] = 1.0f;
        // The trend climbs from 0 to 1 over the window: position 2 of 5 gets 0.5. A single
        // position gets 0, which avoids dividing 0 by 0.
        if (p == 3)
            XRows[k][2] = n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
    }
    for (size_t j = 0; j < columns; j++) {
        XtRows[j] = Xt.data() + j * rows;
        XtXRows[j] = XtX.data() + j * columns;
        GRows[j] = G.data() + j * columns;
    }
    transposeMatrix(XRows.data(), XtRows.data(), n, p);
    matMul(XtRows.data(), XRows.data(), XtXRows.data(), p, n, p);
    pseudoInverse(XtXRows.data(), GRows.data(), p);
}

namespace {

// The estimates of up to windowChunk voxels of a design of P columns (see TrialWindowModel), in
// float throughout: the window is centred before anything is squared and the residual is formed
// position by position, so no sum of large squares has to cancel.
constexpr int windowChunk = 256;

// Position k of voxel v lies at windows[k * stride + v]. The work arrays on the stack limit m to
// windowChunk, and z normalization overwrites the windows. The body has to be inlined so that each
// wrapper below compiles it for its own instruction set; P as a template parameter lets the trend
// terms drop out at compile time.
template <int P>
__attribute__((always_inline)) inline void estimateChunkBody(const float* X, const float* Xt, const float* G, int n,
                                                             float* windows, size_t stride, int m, TrialEstimate kind,
                                                             bool zNormalize, float* out) {
    const float length = static_cast<float>(n);
    const auto row = [&](int k) { return windows + static_cast<size_t>(k) * stride; };
    // With fewer than 3 positions the values stay as they are; estimateSingleTrials writes a log
    // line for that case.
    if (zNormalize && n > 2) {
        // (y - mean) / s with s the population deviation; a deviation below 0.01 counts as 1.
        float mean[windowChunk], squares[windowChunk];
        std::fill_n(mean, m, 0.0f);
        std::fill_n(squares, m, 0.0f);
        for (int k = 0; k < n; k++) {
            const float* y = row(k);
            for (int v = 0; v < m; v++)
                mean[v] += y[v];
        }
        for (int v = 0; v < m; v++)
            mean[v] /= length;
        for (int k = 0; k < n; k++) {
            const float* y = row(k);
            for (int v = 0; v < m; v++) {
                const float d = y[v] - mean[v];
                squares[v] += d * d;
            }
        }
        // From here squares holds the factor to multiply by, no longer a sum: a sum of 400 over 4
        // positions gives s = 10 and the factor 0.1. A constant window gets the factor 1 and
        // becomes all zeros, which avoids a division by 0.
        for (int v = 0; v < m; v++) {
            const float s = std::sqrt(squares[v] / length);
            squares[v] = s < 0.01f ? 1.0f : 1.0f / s;
        }
        for (int k = 0; k < n; k++) {
            float* y = row(k);
            for (int v = 0; v < m; v++)
                y[v] = (y[v] - mean[v]) * squares[v];
        }
    }
    // b = G (Xt y).
    float Xty[P][windowChunk], b[P][windowChunk];
    for (int j = 0; j < P; j++)
        std::fill_n(Xty[j], m, 0.0f);
    float* Xty0 = Xty[0];
    float* Xty1 = Xty[1];
    // For P = 2 this is the same row as Xty1, and w2 below equals w1. The constexpr test keeps the
    // constant's sum from being added twice.
    float* Xty2 = Xty[P - 1];
    for (int k = 0; k < n; k++) {
        const float w0 = Xt[k], w1 = Xt[n + k], w2 = Xt[(P - 1) * n + k];
        const float* y = row(k);
        for (int v = 0; v < m; v++) {
            Xty0[v] += w0 * y[v];
            Xty1[v] += w1 * y[v];
            if constexpr (P == 3)
                Xty2[v] += w2 * y[v];
        }
    }
    // Each coefficient adds up P products, again with the voxel loop innermost so that it can be
    // vectorized.
    for (int i = 0; i < P; i++) {
        std::fill_n(b[i], m, 0.0f);
        for (int j = 0; j < P; j++) {
            const float g = G[i * P + j];
            for (int v = 0; v < m; v++)
                b[i][v] += g * Xty[j][v];
        }
    }
    // Coefficient 0 belongs to the trial predictor and coefficient 1 to the constant, following
    // the column order of the design.
    if (kind == TrialEstimate::Betas) {
        std::copy_n(b[0], m, out);
        return;
    }
    if (kind == TrialEstimate::PercentBetas) {
        for (int v = 0; v < m; v++) {
            // A beta of 5 on a constant of 200 gives 2.5 percent. A beta that is not above 0 is
            // passed on unscaled, and a constant of 0 turns a positive beta into 0 instead of
            // dividing by it.
            const float percent = b[1][v] != 0.0f ? b[0][v] / b[1][v] * 100.0f : 0.0f;
            out[v] = b[0][v] > 0.0f ? percent : b[0][v];
        }
        return;
    }
    if (n <= P) {
        // No residual degree of freedom: no t value exists.
        std::fill_n(out, m, 0.0f);
        return;
    }
    // The extremes start from position 0, which exists because n is greater than P here. They
    // later tell a constant window apart without relying on rounded sums.
    float residual[windowChunk], lowest[windowChunk], highest[windowChunk];
    std::fill_n(residual, m, 0.0f);
    std::copy_n(row(0), m, lowest);
    std::copy_n(row(0), m, highest);
    const float* b0 = b[0];
    const float* b1 = b[1];
    const float* b2 = b[P - 1];
    for (int k = 0; k < n; k++) {
        const float* y = row(k);
        const float x0 = X[k * P], x1 = X[k * P + 1], x2 = X[k * P + P - 1];
        for (int v = 0; v < m; v++) {
            float fitted = x0 * b0[v] + x1 * b1[v];
            if constexpr (P == 3)
                fitted += x2 * b2[v];
            const float e = y[v] - fitted;
            residual[v] += e * e;
            lowest[v] = y[v] < lowest[v] ? y[v] : lowest[v];
            highest[v] = y[v] > highest[v] ? y[v] : highest[v];
        }
    }
    // The standard error is the root of the residual variance times G's first diagonal element.
    // With a residual sum of 12, n = 8, P = 2 and g00 = 0.5 it is sqrt(12 / 6 * 0.5) = 1. The max
    // with 0 keeps a slightly negative product from rounding out of the square root.
    const float g00 = G[0];
    const float degrees = static_cast<float>(n - P);
    for (int v = 0; v < m; v++) {
        const float se = std::sqrt(std::max(0.0f, residual[v] / degrees * g00));
        // The division may yield infinity or NaN when se is 0; the selection below then discards
        // it. Dividing first, and joining the tests with | instead of ||, leaves the loop without
        // branches.
        const float t = b[0][v] / se;
        // A window without variance has no response; its t value would be rounding noise over
        // rounding noise.
        out[v] = ((lowest[v] == highest[v]) | (se < 0.000001f)) ? 0.0f : t;
    }
}

template <int P>
void estimateChunk(const float* X, const float* Xt, const float* G, int n, float* windows, size_t stride, int m,
                   TrialEstimate kind, bool zNormalize, float* out) {
    estimateChunkBody<P>(X, Xt, G, n, windows, stride, m, kind, zNormalize, out);
}

// The same loops on sixteen voxels per instruction; the arithmetic is the same operation by
// operation (multiplies and adds are never fused in this file), so the results are the same bits.
#if defined(__clang__)
#define KESTRION_AVX512_WIDE __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"), min_vector_width(512)))
#else
#define KESTRION_AVX512_WIDE __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,prefer-vector-width=512")))
#endif
// The target attribute covers this function alone, so the program still runs on processors without
// these instructions, provided that hasAvx512 is asked before calling it.
template <int P>
KESTRION_AVX512_WIDE void estimateChunkAvx512(const float* X, const float* Xt, const float* G, int n, float* windows,
                                              size_t stride, int m, TrialEstimate kind, bool zNormalize, float* out) {
    estimateChunkBody<P>(X, Xt, G, n, windows, stride, m, kind, zNormalize, out);
}

// Tests the same four features the target attribute names; a feature added there has to be added
// here too. The answer is kept after the first call.
bool hasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return has;
}

} // namespace

// Writes count values to estimates, and changes the windows when it normalizes, so a caller has to
// refill them for the next use.
void TrialWindowModel::estimate(float* windows, size_t stride, int count, TrialEstimate kind, bool zNormalize,
                                float* estimates, Lanes lanes) const {
    // Voxels go through in chunks, each step a loop over the chunk's voxels in memory order; per
    // voxel the sums run over the window positions in order, as for one window alone.
    const bool wide = lanes == Lanes::Widest && hasAvx512();
    // The last chunk takes the remainder: 600 voxels go through as 256, 256 and 88. The stride
    // stays that of the whole block, since a chunk is a column range within it.
    for (int first = 0; first < count; first += windowChunk) {
        const int m = std::min(windowChunk, count - first);
        float* chunk = windows + first;
        float* out = estimates + first;
        if (p == 3)
            (wide ? estimateChunkAvx512<3> : estimateChunk<3>)(X.data(), Xt.data(), G.data(), n, chunk, stride, m, kind,
                                                               zNormalize, out);
        else
            (wide ? estimateChunkAvx512<2> : estimateChunk<2>)(X.data(), Xt.data(), G.data(), n, chunk, stride, m, kind,
                                                               zNormalize, out);
    }
}

// takeMap gets the same buffer for every trial, so it must copy or write the values before it
// returns. A trial whose window is too long ends the run after earlier maps may already have been
// handed over; a receiver should keep them only if the result is ok.
SingleTrialResult estimateSingleTrials(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf, const std::function<void(const float* map)>& takeMap) {
    SingleTrialResult result;
    TrialMaps& out = result.maps;
    out.columns = data.columns;
    out.rows = data.rows;
    out.slices = data.slices;
    if (!data.volumes || data.nrOfVolumes < 1 || data.columns < 1 || data.rows < 1 || data.slices < 1) {
        result.text = QStringLiteral("The data set holds no volumes.");
        return result;
    }
    const size_t voxels =
        static_cast<size_t>(data.columns) * static_cast<size_t>(data.rows) * static_cast<size_t>(data.slices);
    const int pre = std::max(0, options.preOnset);
    const bool percent = options.estimate == TrialEstimate::PercentBetas;
    // Percent values need the constant's coefficient as baseline, and z normalization would move
    // the window's mean to 0, so the two are not combined.
    const bool zNormalize = options.zNormalization && !percent;
    const float threshold = static_cast<float>(options.excludeBelow);
    // The voxels the threshold keeps, from the first volume; the same for every trial.
    std::vector<unsigned char> estimated(voxels);
    bool anyEstimated = false;
    for (size_t v = 0; v < voxels; v++) {
        // A value equal to the threshold is kept: at 100, a voxel of 99 is left out and one of 100
        // stays.
        estimated[v] = threshold > static_cast<float>(data.volumes[0][v]) ? 0 : 1;
        anyEstimated = anyEstimated || estimated[v];
    }

    // The model is kept from trial to trial and rebuilt when the duration or the window length
    // changes, as trend and HRF stay the same within a call.
    std::optional<TrialWindowModel> model;
    int previousDuration = -1;
    // The windows of a block of voxels in float, position after position.
    constexpr size_t block = 1024;
    std::vector<float> windows;
    std::vector<float> map; // one trial's map at a time
    for (int c : selectedConditions) {
        // Indices outside the condition list are passed over without an error, just as in
        // singleTrialNames.
        if (c < 0 || c >= static_cast<int>(conditions.size()))
            continue;
        const ProtocolCondition& condition = conditions[static_cast<size_t>(c)];
        const int intervals = std::clamp(condition.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int i = 0; i < intervals; i++) {
            const int onset = condition.from[static_cast<size_t>(i)];
            // From 10 to 14 gives d = 4. With pre-onset 2, post-onset 6 and the trial duration
            // used, post is 10 and the window has 2 + 10 + 1 = 13 positions.
            const int d = condition.to[static_cast<size_t>(i)] - onset;
            const int post = std::max(0, options.postOnset) + (options.useTrialDuration ? std::max(d, 0) : 0);
            const int n = pre + post + 1;
            // The window must be shorter than the whole run; an equal length is refused too.
            // Clearing the names makes the failed result list no trials.
            if (n >= data.nrOfVolumes) {
                result.text = QStringLiteral("Can not estimate all trials!");
                result.informativeText =
                    QStringLiteral("Not enough data points available - reduce post-onset value and try again.");
                out.names.clear();
                return result;
            }
            // The duration is compared as well as the length, because without useTrialDuration two
            // trials of different duration share a window length but not a predictor.
            if (d != previousDuration || !model || model->length() != n) {
                std::vector<float> predictor(static_cast<size_t>(n), 0.0f);
                // The box includes both ends: pre-onset 2 and d = 4 set positions 2 to 6 to 1. The
                // limit n - 1 cuts it off when the duration reaches beyond the window.
                const int last = std::min(n - 1, pre + std::max(d, 0));
                for (int k = std::min(pre, n - 1); k <= last; k++)
                    predictor[static_cast<size_t>(k)] = 1.0f;
                // Logged before and after the convolution, so the log shows both the plain box and
                // the predictor the model is built from.
                result.log << floatRowLine(predictor);
                std::vector<float> scratch(static_cast<size_t>(n), 0.0f);
                convolveVolumeTimeCourse(predictor.data(), n, hrf, scratch.data());
                result.log << floatRowLine(predictor);
                model.emplace(predictor, options.linearTrend);
                previousDuration = d;
                windows.assign(static_cast<size_t>(n) * block, 0.0f);
            }
            if (zNormalize && n < 3 && anyEstimated)
                result.log << QStringLiteral("z normalization skipped - less than 3 data points");
            // Window position k reads volume onset - pre + k, held to the data set's first and last.
            std::vector<const uint16_t*> window(static_cast<size_t>(n));
            // With onset 1 and pre-onset 2, positions 0, 1 and 2 read volumes 0, 0 and 1: the edge
            // volume is repeated where the window reaches outside the run.
            for (int k = 0; k < n; k++)
                window[static_cast<size_t>(k)] = data.volumes[std::clamp(onset - pre + k, 0, data.nrOfVolumes - 1)];
            map.resize(voxels);
            // Working in blocks keeps the float copy at n x 1024 values instead of a whole run. 64
            // x 64 x 30 voxels take 120 blocks, each split into four chunks by estimate.
            for (size_t first = 0; first < voxels; first += block) {
                const size_t m = std::min(block, voxels - first);
                for (int k = 0; k < n; k++) {
                    const uint16_t* samples = window[static_cast<size_t>(k)] + first;
                    // Rows lie a full block apart even when the last block is shorter, matching
                    // the stride passed to estimate.
                    float* row = windows.data() + static_cast<size_t>(k) * block;
                    for (size_t v = 0; v < m; v++)
                        row[v] = static_cast<float>(samples[v]);
                }
                model->estimate(windows.data(), block, static_cast<int>(m), options.estimate, zNormalize,
                                map.data() + first);
                // Excluded voxels go through the estimation with the others and are set to 0
                // afterwards, which spares the inner loops a test per voxel.
                for (size_t v = 0; v < m; v++)
                    if (!estimated[first + v])
                        map[first + v] = 0.0f;
            }
            takeMap(map.data());
            // The number is the interval's position within its condition, starting at 1.
            // conditionsFromTrialNames takes this form apart again, so both must change together.
            out.names << condition.name + QStringLiteral("_Trial-") + QString::number(i + 1);
        }
    }
    result.ok = true;
    return result;
}

// Copies each map out of the shared buffer. The maps enter the result only on success, so a
// refused run returns neither names nor partial maps.
SingleTrialResult estimateSingleTrials(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf) {
    std::vector<std::vector<float>> maps;
    const qint64 voxels = qint64(data.columns) * data.rows * data.slices;
    SingleTrialResult result = estimateSingleTrials(data, conditions, selectedConditions, options, hrf,
                                                    [&](const float* map) { maps.emplace_back(map, map + voxels); });
    if (result.ok)
        result.maps.maps = std::move(maps);
    return result;
}

// Has to give the same names in the same order as the loop in estimateSingleTrials, with the same
// skipped indices and the same limit on intervals. Otherwise maps in the file would stand under
// the wrong names.
QStringList singleTrialNames(const std::vector<ProtocolCondition>& conditions,
                             const std::vector<int>& selectedConditions) {
    QStringList names;
    for (int c : selectedConditions) {
        if (c < 0 || c >= static_cast<int>(conditions.size()))
            continue;
        const ProtocolCondition& condition = conditions[static_cast<size_t>(c)];
        const int intervals = std::clamp(condition.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int i = 0; i < intervals; i++)
            names << condition.name + QStringLiteral("_Trial-") + QString::number(i + 1);
    }
    return names;
}

// Reports two outcomes: the returned result tells about the estimation, written about the file.
// When the estimation is refused, written still holds the success of opening, so a caller has to
// look at both.
SingleTrialResult writeSingleTrialMaps(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf, const QString& fmpPath,
                                       ClassificationFileResult& written) {
    FmpFileWriter writer(fmpPath);
    written = writer.open(data.columns, data.rows, data.slices, singleTrialNames(conditions, selectedConditions));
    if (!written.ok()) {
        SingleTrialResult unwritten;
        unwritten.ok = true; // nothing refused the estimation; the file did
        return unwritten;
    }
    SingleTrialResult result = estimateSingleTrials(data, conditions, selectedConditions, options, hrf,
                                                    [&](const float* map) { writer.append(map); });
    // The commit waits for a complete estimation, since a refusal may come after some maps have
    // already been appended.
    if (result.ok)
        written = writer.commit();
    return result;
}

// Records the options as chosen, without the limits estimateSingleTrials applies: a negative
// pre-onset is stored as it is. At most one of the three estimate flags is true, as they compare
// the same value.
SingleTrialGlmSettings singleTrialSettingsOf(const SingleTrialOptions& options) {
    SingleTrialGlmSettings settings;
    settings.standardTwoGamma = true;
    settings.conditionDurationForTrialWindow = options.useTrialDuration;
    settings.addedLinearPredictor = options.linearTrend;
    settings.preOnset = options.preOnset;
    settings.postOnset = options.postOnset;
    settings.tValues = options.estimate == TrialEstimate::TValues;
    settings.betaValues = options.estimate == TrialEstimate::Betas;
    settings.percentValues = options.estimate == TrialEstimate::PercentBetas;
    settings.zNormalized = options.zNormalization;
    settings.intensityExclusionCriterion = options.excludeBelow;
    return settings;
}

// Leaves out condition 0 and merges the onsets of the others. The set sorts them and drops
// duplicates, so the distances suggestTrialWindow forms from them are above 0. An onset equal to
// the number of volumes is still accepted.
std::vector<int> trialOnsets(const std::vector<ProtocolCondition>& conditions, int nrOfVolumes) {
    std::set<int> onsets;
    for (size_t c = 1; c < conditions.size(); c++) {
        const int intervals = std::clamp(conditions[c].nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int i = 0; i < intervals; i++) {
            const int start = conditions[c].from[static_cast<size_t>(i)];
            if (start >= 0 && start < nrOfVolumes + 1)
                onsets.insert(start);
        }
    }
    return std::vector<int>(onsets.begin(), onsets.end());
}

// Expects ascending onsets within each data set, and forms no distance across two data sets.
// Onsets 10, 20, 32 and 42 give distances 10, 12 and 10, so 10 is both the smallest and the most
// frequent.
TrialWindowSuggestion suggestTrialWindow(const std::vector<std::vector<int>>& onsetsPerDataSet, int preOnset) {
    TrialWindowSuggestion suggestion;
    for (const std::vector<int>& onsets : onsetsPerDataSet)
        for (size_t i = 1; i < onsets.size(); i++)
            suggestion.histogram[onsets[i] - onsets[i - 1]]++;
    int highest = 0;
    for (auto it = suggestion.histogram.cbegin(); it != suggestion.histogram.cend(); ++it) {
        suggestion.smallestDistance = std::min(suggestion.smallestDistance, it.key());
        // The strict comparison keeps the distance met first when two are equally frequent.
        if (it.value() > highest) {
            highest = it.value();
            suggestion.mostFrequentDistance = it.key();
        }
    }
    // The window ends just before the next one starts: distance 10 and pre-onset 2 give post-onset
    // 7, a window of 2 + 7 + 1 = 10 volumes. Distances too short for that give 0.
    suggestion.postOnset = std::clamp(suggestion.smallestDistance - preOnset - 1, 0, 999);
    return suggestion;
}

// Fills the store after header and time course have both been read, so a failure leaves its
// previous content untouched.
ClassificationFileResult loadTrialDataStore(const QString& fmrPath, TrialDataStore& store) {
    QString text;
    if (!readLatin1TextFile(fmrPath, text))
        return {ClassificationFileStatus::OpenFailed, QStringLiteral("Can not open the FMR file \"%1\"!").arg(fmrPath)};
    ReferenceFMRInfo header;
    if (parseFmrHeader(text, header).status != FmrHeaderStatus::Read)
        return {ClassificationFileStatus::Invalid,
                QStringLiteral("The FMR file \"%1\" has no readable header!").arg(fmrPath)};
    // A run of 64x64x30 voxels holds 4000 volumes in about 1 GB: larger values are damage.
    constexpr int maxVolumes = 100000, maxSide = 4096, maxSlices = 1024;
    // Dimensions that pass one by one can still be too large together: 256 x 256 x 100 voxels in
    // 1000 volumes make about 6.6 billion samples, above the limit of 2^31.
    const qint64 samples = qint64(header.NrOfVolumes) * header.NrOfSlices * header.ResolutionX * header.ResolutionY;
    if (header.NrOfVolumes < 1 || header.NrOfSlices < 1 || header.ResolutionX < 1 || header.ResolutionY < 1 ||
        header.NrOfVolumes > maxVolumes || header.ResolutionX > maxSide || header.ResolutionY > maxSide ||
        header.NrOfSlices > maxSlices || samples > (qint64(1) << 31))
        return {ClassificationFileStatus::Invalid,
                QStringLiteral("The FMR file \"%1\" states dimensions no data set can have!").arg(fmrPath)};
    // The time course is looked for in the FMR file's own folder, under the prefix stored in the
    // header.
    const QString stcPath =
        QFileInfo(fmrPath).path() + QLatin1Char('/') + fmrStoredPrefix(header.Prefix) + QStringLiteral(".stc");
    const size_t voxels =
        static_cast<size_t>(header.NrOfSlices) * static_cast<size_t>(header.ResolutionX) * header.ResolutionY;
    std::vector<std::vector<uint16_t>> volumes(static_cast<size_t>(header.NrOfVolumes), std::vector<uint16_t>(voxels));
    std::vector<uint16_t*> targets;
    for (auto& volume : volumes)
        targets.push_back(volume.data());
    // The reader takes rows before columns, hence ResolutionY ahead of ResolutionX.
    const StcStatus status = readStcFile(stcPath, targets.data(), header.NrOfSlices, header.NrOfVolumes,
                                         header.ResolutionY, header.ResolutionX);
    // A file that can not be opened keeps its own status; other read errors count as invalid data.
    if (status != StcStatus::Ok)
        return {status == StcStatus::OpenFailed ? ClassificationFileStatus::OpenFailed
                                                : ClassificationFileStatus::Invalid,
                QStringLiteral("Can not read the time course data \"%1\" of %2 volumes!")
                    .arg(stcPath)
                    .arg(header.NrOfVolumes)};
    store.fmrPath = fmrPath;
    store.nrOfVolumes = header.NrOfVolumes;
    store.columns = header.ResolutionX;
    store.rows = header.ResolutionY;
    store.slices = header.NrOfSlices;
    store.protocolFile = header.ProtocolFile;
    store.volumes = std::move(volumes);
    // The pointers refer to the store's own volumes, so they have to be rebuilt whenever those
    // vectors are replaced or resized.
    store.pointers.clear();
    for (const auto& volume : store.volumes)
        store.pointers.push_back(volume.data());
    return {};
}

// Puts the maps beside the FMR file, with "_Trials.fmp" in place of its extension.
QString trialMapsFilePath(const QString& fmrPath) {
    return removeFileExtension(fmrPath) + QStringLiteral("_Trials.fmp");
}
