/*
 * Computes t values per voxel from a fitted GLM and picks the contrasts concerned.
 * computeContrastTMaps takes one variance factor per contrast from contrastVarianceFactor, then
 * walks the voxels, and in conjunction mode reduces each voxel's t values with
 * conjunctionOfTValues. The selection helpers work on the contrast lists alone.
 */
#include "realtime/stored/ContrastMaps.h"

#include <algorithm>
#include <cmath>

float contrastVarianceFactor(const float* inverse, const float* weights, int nrOfPredictors) {
    float q = 0.0f;
    for (int a = 0; a < nrOfPredictors; a++) {
        float row = 0.0f;
        for (int b = 0; b < nrOfPredictors; b++)
            row += inverse[a * nrOfPredictors + b] * weights[b];
        // With the 2 x 2 identity as inverse and weights (1, -1), the rows add up to q = 2.
        q += weights[a] * row;
    }
    return q;
}

float conjunctionOfTValues(const float* tValues, int count) {
    // Needs at least one value. Examples: 3, 2, 5 gives 2; -3, -2 gives -2; 3, -1 gives 0.
    float m = tValues[0];
    for (int k = 1; k < count; k++) {
        const float t = tValues[k];
        if (m > 0.0f && t > 0.0f)
            m = std::min(m, t);
        else if (m < 0.0f && t < 0.0f)
            m = std::max(m, t);
        else
            return 0.0f;
    }
    return m;
}

void computeContrastTMaps(const GlmFitView& fit, const float* weights, int contrastCount, const unsigned char* mask,
                          bool conjunction, float* maps) {
    const int p = fit.nrOfPredictors;
    const qint64 m = fit.voxels;
    const int degreesOfFreedom = fit.nrOfTimePoints - p;
    std::vector<float> q(contrastCount);
    // q depends on the contrast but not on the voxel, so it is computed once ahead of the voxel
    // loop.
    for (int k = 0; k < contrastCount; k++)
        q[k] = contrastVarianceFactor(fit.inverse, weights + static_cast<std::size_t>(k) * p, p);
    std::vector<float> t(contrastCount);
    const float* rLayer = fit.values;
    const float* ssLayer = fit.values + m;
    const float* betaLayers = fit.values + 2 * m;

    for (qint64 v = 0; v < m; v++) {
        if (mask && mask[v] == 0)
            continue;
        const float r = rLayer[v];
        float s2 = 0.0f;
        bool estimable = r > 0.0f && degreesOfFreedom > 0;
        if (estimable) {
            const float ss = ssLayer[v];
            // Example: SS 1000, R 0.6 and 100 degrees of freedom give s2 = 640 / 100 = 6.4. An
            // effect of 4 with q = 0.1 then gives t = 4 / sqrt(0.64) = 5.
            s2 = (ss - ss * r * r) / static_cast<float>(degreesOfFreedom);
            estimable = static_cast<double>(s2) >= 0.00001;
        }
        for (int k = 0; k < contrastCount; k++) {
            if (!estimable || q[k] <= 0.0f) {
                t[k] = 0.0f;
                continue;
            }
            const float* c = weights + static_cast<std::size_t>(k) * p;
            float effect = 0.0f;
            for (int a = 0; a < p; a++)
                effect += c[a] * betaLayers[a * m + v];
            t[k] = effect / std::sqrt(s2 * q[k]);
        }
        for (int k = 0; k < contrastCount; k++)
            maps[k * m + v] = t[k];
        // This must follow the copy above, which would otherwise overwrite map 0. A t[0] of 0
        // needs no call, since the conjunction is 0 as well and already stored.
        if (conjunction && contrastCount > 0 && t[0] != 0.0f)
            maps[v] = conjunctionOfTValues(t.data(), contrastCount);
    }
}

std::vector<int> selectedContrasts(const QVector<int>& contrastSelected, int nrOfContrasts) {
    std::vector<int> selected;
    // The smaller count keeps the loop inside a list shorter than nrOfContrasts.
    const int count = std::min<int>(nrOfContrasts, static_cast<int>(contrastSelected.size()));
    for (int c = 0; c < count; c++)
        if (contrastSelected[c] > 0)
            selected.push_back(c);
    return selected;
}

bool hasClassifierContrast(const QStringList& contrastNames, int nrOfContrasts) {
    const int count = std::min<int>(nrOfContrasts, static_cast<int>(contrastNames.size()));
    for (int c = 0; c < count; c++)
        if (contrastNames[c].startsWith(QLatin1String("SVM")))
            return true;
    return false;
}
