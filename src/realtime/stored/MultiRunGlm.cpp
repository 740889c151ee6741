#include "realtime/stored/MultiRunGlm.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

void fitMultiRunGlmSlice(const MultiRunGlmDesign& design, const short* const* samples, qint64 sliceVoxels,
                         qint64 firstVoxel, qint64 voxels, float intensityThreshold, float* values) {
    const int n = design.nrOfTimePoints;
    const int p = design.nrOfPredictors;
    const int layers = 2 * p + 3;
    std::vector<double> y(static_cast<std::size_t>(n));
    std::vector<double> xty(static_cast<std::size_t>(p));
    std::vector<double> b(static_cast<std::size_t>(p));
    std::vector<double> residual(static_cast<std::size_t>(p));
    std::vector<double> correction(static_cast<std::size_t>(p));
    // X'X in double precision: one step of refinement against it removes the rounding of the
    // float inverse from the betas.
    std::vector<double> xtx(static_cast<std::size_t>(p) * static_cast<std::size_t>(p), 0.0);
    for (int t = 0; t < n; t++) {
        const float* row = design.matrix + static_cast<qint64>(t) * p;
        for (int i = 0; i < p; i++)
            for (int j = 0; j < p; j++)
                xtx[static_cast<std::size_t>(i) * p + j] += static_cast<double>(row[i]) * row[j];
    }
    auto applyInverse = [&](const std::vector<double>& in, std::vector<double>& out) {
        for (int i = 0; i < p; i++) {
            double sum = 0.0;
            for (int j = 0; j < p; j++)
                sum += design.inverse[static_cast<qint64>(i) * p + j] * in[static_cast<std::size_t>(j)];
            out[static_cast<std::size_t>(i)] = sum;
        }
    };
    // Sums of double precision: the constants of several runs make the float sums of squares lose
    // the digits that the t maps need.
    for (qint64 s = 0; s < sliceVoxels; s++) {
        const qint64 v = firstVoxel + s;
        for (int t = 0; t < n; t++)
            y[static_cast<std::size_t>(t)] = samples[t][s];
        double level = 0.0;
        int start = 0;
        for (std::size_t i = 0; i < design.studyVolumes.size(); i++) {
            const int count = design.studyVolumes[i];
            if (count <= 0)
                continue;
            const int first = i == 0 ? start : std::min(start + 1, start + count - 1);
            const double runLevel =
                (y[static_cast<std::size_t>(first)] + y[static_cast<std::size_t>(start + count - 1)]) / 2.0;
            level = i == 0 ? runLevel : std::min(level, runLevel);
            start += count;
        }
        for (int k = 0; k < layers; k++)
            values[k * voxels + v] = 0.0f;
        if (level <= intensityThreshold)
            continue;

        double sum = 0.0;
        for (double value : y)
            sum += value;
        const double mean = sum / n;
        double ssy = 0.0;
        for (double value : y)
            ssy += (value - mean) * (value - mean);
        if (!(ssy > 0.0))
            continue;
        std::fill(xty.begin(), xty.end(), 0.0);
        for (int t = 0; t < n; t++) {
            const float* row = design.matrix + static_cast<qint64>(t) * p;
            for (int j = 0; j < p; j++)
                xty[static_cast<std::size_t>(j)] += row[j] * y[static_cast<std::size_t>(t)];
        }
        applyInverse(xty, b);
        for (int i = 0; i < p; i++) {
            double fitted = 0.0;
            for (int j = 0; j < p; j++)
                fitted += xtx[static_cast<std::size_t>(i) * p + j] * b[static_cast<std::size_t>(j)];
            residual[static_cast<std::size_t>(i)] = xty[static_cast<std::size_t>(i)] - fitted;
        }
        applyInverse(residual, correction);
        for (int i = 0; i < p; i++)
            b[static_cast<std::size_t>(i)] += correction[static_cast<std::size_t>(i)];
        double sumFit = 0.0;
        double sumFit2 = 0.0;
        for (int t = 0; t < n; t++) {
            const float* row = design.matrix + static_cast<qint64>(t) * p;
            double fit = 0.0;
            for (int j = 0; j < p; j++)
                fit += row[j] * b[static_cast<std::size_t>(j)];
            sumFit += fit;
            sumFit2 += fit * fit;
        }
        const double ssFit = sumFit2 - sumFit * sumFit / n;
        const double r = ssFit < 0.0 ? 0.0 : std::sqrt(std::min(ssFit / ssy, 1.0));
        values[v] = static_cast<float>(r);
        values[voxels + v] = static_cast<float>(ssy);
        for (int j = 0; j < p; j++) {
            values[(2 + j) * voxels + v] = static_cast<float>(b[static_cast<std::size_t>(j)]);
            values[(2 + p + j) * voxels + v] = static_cast<float>(xty[static_cast<std::size_t>(j)]);
        }
        values[(2 * p + 2) * voxels + v] = static_cast<float>(mean);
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
