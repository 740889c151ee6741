/*
 * Fits a measured series to a design of predictors by least squares and hands out one beta per
 * predictor. computeRoiBetas solves over the time points so far by singular value decomposition;
 * updateRoiBetasIncrementally calls it for full refits and otherwise adds new points by recursive
 * steps. They share RoiFitState: the full fit seeds its betas and inverse matrix, the recursion
 * advances them, so the arrays must be allocated before the full fit. scaleTaskBetasToPercent
 * comes last and works on the betas handed out.
 */
#include "plots/RoiBetaFit.h"

#include "core/NumericArrays.h"
#include "core/SvdLeastSquares.h"

#include <algorithm>
#include <cmath>

bool RoiDesign::predictorsBuilt() const {
    if (!predictors)
        return false;
    for (int j = 0; j < fullNrOfPredictors(); j++)
        if (!predictors[j])
            return false;
    return true;
}

RoiFitState::~RoiFitState() {
    releaseFitArrays();
}

// The bounds must be those of the allocation, so rlsSize may change only after this call.
void RoiFitState::releaseFitArrays() {
    if (rlsBetas)
        free_dvector(rlsBetas, 0, rlsSize - 1);
    if (rlsInverse)
        free_dmatrix(rlsInverse, 0, rlsSize - 1, 0, rlsSize - 1);
    rlsBetas = nullptr;
    rlsInverse = nullptr;
}

void RoiFitState::resetFitState() {
    releaseFitArrays();
    rlsNrOfParams = 0;
    rlsSize = 0;
    lastFittedTimePoint = -1;
    onsetChangeIndex = 0;
    fitStartTimePoint = fitStartUnknown;
    refitRequested = false;
    // updateRoiBetasIncrementally refits in full while this is below 1, so -9999 stands for 10000
    // full fits unless the last onset change shortens that.
    fullRefitCount = -9999;
}

namespace {

// Zero betas with 1.0 at the constant, the answer while the design cannot be fitted yet.
bool fallbackBetas(const RoiDesign& design, QVector<float>& betas, int& nrOfBetas) {
    const int F = design.fullNrOfPredictors();
    if (F < 2) {
        nrOfBetas = 0;
        return false;
    }
    // The betas are written although the result is false: 3 tasks and 1 confound give 0, 0, 0, 1.
    nrOfBetas = F;
    betas.fill(0.0f, F);
    if (design.nrOfConfoundPredictors > 0)
        betas[design.nrOfTaskPredictors] = 1.0f;
    return false;
}

// The design can be read at time points 0 .. n - 1.
bool designCovers(const RoiDesign& design, const RoiSeries& series, int n) {
    return n >= 1 && series.values && design.predictorsBuilt() && n <= design.nrOfVolumes;
}

void allocateFitArrays(RoiFitState& state, int F) {
    state.releaseFitArrays();
    state.rlsBetas = dvector(0, F - 1);
    state.rlsInverse = dmatrix(0, F - 1, 0, F - 1);
    state.rlsSize = F;
    std::fill(state.rlsBetas, state.rlsBetas + F, 0.0);
    std::fill(&state.rlsInverse[0][0], &state.rlsInverse[0][0] + static_cast<long>(F) * F, 0.0);
}

// One recursive least-squares step with the data of time point t.
void recursiveStep(RoiFitState& state, const RoiDesign& design, const RoiSeries& series, int t) {
    const int F = state.rlsSize;
    double** P = state.rlsInverse;
    double* b = state.rlsBetas;
    QVector<double> x(F), Px(F, 0.0);
    for (int j = 0; j < F; j++)
        x[j] = design.predictors[j][t];
    double xPx = 0.0;
    double xb = 0.0;
    // Px and xb must be finished with the old P and b before the loop below overwrites both. A
    // predictor left out of the last full fit has a zero row in P, so its Px is 0 and its beta
    // stays 0 until the next full fit.
    for (int i = 0; i < F; i++) {
        for (int j = 0; j < F; j++)
            Px[i] += P[i][j] * x[j];
        xPx += x[i] * Px[i];
        xb += x[i] * b[i];
    }
    // For a constant alone, take 4 points of mean 2 (P 0.25) and a new value 7: d is 1.25, e is 5
    // and k is 0.2, so b becomes 3, the mean of the 5 points, and P becomes 0.2.
    const double d = 1.0 + xPx;
    const double e = series.values[t] - xb;
    for (int i = 0; i < F; i++) {
        const double k = Px[i] / d;
        b[i] += k * e;
        for (int j = i; j < F; j++) {
            P[i][j] -= Px[j] * k;
            P[j][i] = P[i][j];
        }
    }
}

} // namespace

bool computeRoiBetas(RoiFitState& state, const RoiDesign& design, const RoiSeries& series, QVector<float>& betas,
                     int& nrOfBetas) {
    int n = std::min(series.currentTimePoint + 1, series.nrOfTimePoints);
    // This count replaces the capped n, which is why n is compared with nrOfTimePoints again
    // below.
    if (series.interruptedRunVolumeCount >= 0)
        n = series.interruptedRunVolumeCount;
    const int last = n - 1;
    if (design.onsetChanges.isEmpty())
        state.fitStartTimePoint = 0;
    if (last < state.fitStartTimePoint || n > series.nrOfTimePoints)
        return fallbackBetas(design, betas, nrOfBetas);
    const int F = design.fullNrOfPredictors();
    const int T = design.nrOfTaskPredictors;
    if (F < 2) {
        nrOfBetas = 0;
        return false;
    }
    if (!design.predictorsBuilt() && design.buildPredictors)
        design.buildPredictors();
    if (!designCovers(design, series, n))
        return fallbackBetas(design, betas, nrOfBetas);

    QVector<int> columns;
    // A task whose first onset lies after last is left out; one without an entry in firstOnsets
    // stays in. First onsets 5, 20 and 40 with last 25 and one confound give columns 0, 1 and 3.
    for (int j = 0; j < T; j++) {
        if (j < design.firstOnsets.size() && design.firstOnsets[j] > last)
            continue;
        columns.append(j);
    }
    for (int j = T; j < F; j++)
        columns.append(j);
    const int m = static_cast<int>(columns.size());

    // b = (X'X)^+ X'y and P = (X'X)^+ from the decomposition X = U diag(w) V', without forming X'X:
    // its condition is the square of X's and costs the float fit most of its digits. Singular
    // values below 1e-3 of the largest count as zero, which is 1e-6 on those of X'X. Fewer rows
    // than columns are padded with zero rows, which change neither X'X nor X'y.
    const int rows = std::max(n, m);
    float** u = matrix(1, rows, 1, m);
    float** v = matrix(1, m, 1, m);
    float* w = vector(1, m);
    for (int t = 0; t < rows; t++)
        for (int c = 0; c < m; c++)
            u[t + 1][c + 1] = t < n ? design.predictors[columns[c]][t] : 0.0f;
    // u is overwritten with U here, so the residual further down has to read the predictors again.
    svdcmp(u, rows, m, w, v);
    float wMax = 0.0f;
    for (int j = 1; j <= m; j++)
        wMax = std::max(wMax, w[j]);
    QVector<double> inverseW(m + 1, 0.0);
    QVector<double> uty(m + 1, 0.0);
    // A skipped singular value keeps an inverse of 0 and adds nothing: with wMax 50, those up to
    // 0.05 drop out. Two identical predictors then share their effect equally instead of getting
    // huge opposite betas.
    for (int j = 1; j <= m; j++) {
        if (w[j] <= wMax * 1e-3f || w[j] == 0.0f)
            continue;
        inverseW[j] = 1.0 / w[j];
        for (int t = 0; t < n; t++)
            uty[j] += static_cast<double>(u[t + 1][j]) * series.values[t];
    }
    QVector<double> b(m, 0.0);
    for (int r = 0; r < m; r++)
        for (int j = 1; j <= m; j++)
            b[r] += static_cast<double>(v[r + 1][j]) * inverseW[j] * uty[j];
    // One refinement step: the part of the residual (in double) that the float decomposition left
    // in the range of X is solved for again.
    QVector<double> residual(n);
    for (int t = 0; t < n; t++) {
        double fitted = 0.0;
        for (int c = 0; c < m; c++)
            fitted += static_cast<double>(design.predictors[columns[c]][t]) * b[c];
        residual[t] = series.values[t] - fitted;
    }
    for (int j = 1; j <= m; j++) {
        double utr = 0.0;
        for (int t = 0; t < n; t++)
            utr += static_cast<double>(u[t + 1][j]) * residual[t];
        for (int r = 0; r < m; r++)
            b[r] += static_cast<double>(v[r + 1][j]) * inverseW[j] * utr;
    }
    QVector<double> P(static_cast<qsizetype>(m) * m, 0.0);
    for (int r = 0; r < m; r++) {
        for (int c = 0; c < m; c++) {
            double sum = 0.0;
            for (int j = 1; j <= m; j++)
                sum += static_cast<double>(v[r + 1][j]) * v[c + 1][j] * inverseW[j] * inverseW[j];
            P[r * m + c] = sum;
        }
    }
    free_vector(w, 1, m);
    free_matrix(v, 1, m, 1, m);
    free_matrix(u, 1, rows, 1, m);

    // A state allocated for another design size no longer describes this fit.
    if (state.rlsBetas && state.rlsSize != F)
        state.releaseFitArrays();
    // Without arrays the fit just hands out betas. With them, b and P are spread from the m fitted
    // columns to their places in the full design, zero elsewhere, and recursiveStep carries on
    // from there.
    if (state.rlsBetas) {
        std::fill(state.rlsBetas, state.rlsBetas + F, 0.0);
        std::fill(&state.rlsInverse[0][0], &state.rlsInverse[0][0] + static_cast<long>(F) * F, 0.0);
        for (int r = 0; r < m; r++) {
            state.rlsBetas[columns[r]] = b[r];
            for (int c = 0; c < m; c++)
                state.rlsInverse[columns[r]][columns[c]] = P[r * m + c];
        }
    }

    nrOfBetas = F;
    betas.fill(0.0f, F);
    for (int c = 0; c < m; c++)
        betas[columns[c]] = static_cast<float>(b[c]);
    return true;
}

bool updateRoiBetasIncrementally(RoiFitState& state, const RoiDesign& design, const RoiSeries& series,
                                 QVector<float>& betas, int& nrOfBetas) {
    const int n = std::min(series.currentTimePoint + 1, series.nrOfTimePoints);
    const QVector<int>& L = design.onsetChanges;
    const int K = static_cast<int>(L.size());
    if (K == 0) {
        state.fitStartTimePoint = 0;
    } else {
        // Reaching the awaited change moves the start there. An earlier change puts the count back
        // to -9999; the last one sets -5, which allows six full fits, this one included, before
        // recursion can take over.
        if (state.onsetChangeIndex >= 0 && state.onsetChangeIndex < K && n - 1 == L[state.onsetChangeIndex]) {
            state.fitStartTimePoint = L[state.onsetChangeIndex];
            if (state.onsetChangeIndex < K - 1) {
                state.onsetChangeIndex++;
                state.fullRefitCount = -9999;
            } else {
                state.fullRefitCount = -5;
            }
        }
        // With no start known yet, the latest change already reached is taken, which relies on
        // ascending changes: 10, 30 and 50 with time point 35 give start 30 and index 2, waiting
        // for 50.
        if (state.fitStartTimePoint == RoiFitState::fitStartUnknown) {
            for (int k = K - 1; k >= 0; k--) {
                if (n - 1 >= L[k]) {
                    state.fitStartTimePoint = L[k];
                    state.onsetChangeIndex = (k == K - 1) ? k : k + 1;
                    break;
                }
            }
        }
    }

    const int last = n - 1;
    const int F = design.fullNrOfPredictors();
    // The start decides whether to fit, not where the data begins: a full fit reads from time
    // point 0.
    if (last < state.fitStartTimePoint)
        return fallbackBetas(design, betas, nrOfBetas);
    if (F < 2) {
        nrOfBetas = 0;
        return false;
    }
    if (n > series.nrOfTimePoints)
        return fallbackBetas(design, betas, nrOfBetas);
    if (!design.predictorsBuilt() && design.buildPredictors)
        design.buildPredictors();
    if (!designCovers(design, series, n))
        return fallbackBetas(design, betas, nrOfBetas);
    // Here betas keep what the caller passed in, unlike in the fallback, which also returns false
    // but can write them.
    if (last == state.lastFittedTimePoint && !state.refitRequested)
        return false;

    // Recursion can only add points to an existing fit of the same size, so missing arrays,
    // another design size or a step back in time need a full fit.
    const bool full = !state.rlsBetas || state.refitRequested || last == state.fitStartTimePoint ||
                      state.fullRefitCount < 1 || state.rlsSize != F || last < state.lastFittedTimePoint;
    if (full) {
        state.fullRefitCount++;
        allocateFitArrays(state, F);
        computeRoiBetas(state, design, series, betas, nrOfBetas);
        state.lastFittedTimePoint = last;
        state.refitRequested = false;
        return true;
    }

    // Time points that arrived without an update are added in order, so that the estimate
    // stays the one of a full fit over all points.
    state.rlsNrOfParams = F;
    for (int t = state.lastFittedTimePoint + 1; t <= last; t++)
        recursiveStep(state, design, series, t);
    state.lastFittedTimePoint = last;
    nrOfBetas = F;
    betas.resize(F);
    // The state keeps its own unscaled values, so scaling betas afterwards does not disturb the
    // next recursive step.
    for (int j = 0; j < F; j++)
        betas[j] = static_cast<float>(state.rlsBetas[j]);
    return true;
}

// Run this once per fresh set of betas, as a second call would scale them again. A constant of 500
// turns a task beta of 10 into 2 percent; the confound betas keep their units.
void scaleTaskBetasToPercent(QVector<float>& betas, int nrOfBetas, const RoiDesign& design) {
    const int T = design.nrOfTaskPredictors;
    const int constantIndex = design.fullNrOfPredictors() - design.nrOfConfoundPredictors;
    if (nrOfBetas < 2 || T <= 0 || design.nrOfConfoundPredictors < 1 || constantIndex >= betas.size())
        return;
    const float c = betas[constantIndex];
    if (std::fabs(c) > 0.01f)
        for (int i = 0; i < T; i++)
            betas[i] = betas[i] / c * 100.0f;
}
