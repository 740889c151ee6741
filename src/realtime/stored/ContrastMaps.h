#pragma once
// t maps of contrasts over the fitted standard GLM (its value layers: R, the total sum of squares,
// the betas, ...; see StandardGlm.h).

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <vector>

struct GlmFitView {
    const float* values = nullptr;  // the value layers, M floats each
    qint64 voxels = 0;              // M
    int nrOfPredictors = 0;         // P
    int nrOfTimePoints = 0;         // N
    const float* inverse = nullptr; // the pseudo-inverse of X'X, P x P row-major
};

// q = c' (X'X)+ c, accumulated in floats.
float contrastVarianceFactor(const float* inverse, const float* weights, int nrOfPredictors);

// t of contrast c at voxel v: (c . b) / sqrt(s2 q) with s2 = (SS - SS R R) / (N - P), all in
// floats. t is 0 where R <= 0, where s2 < 0.00001, where N - P <= 0 and where q <= 0 (a contrast
// the fit cannot estimate), so that no map ever holds an infinite or undefined value.
//
// weights holds contrastCount rows of P floats. For every voxel inside the mask (every voxel
// without one) map k of maps (at k * M + v) receives the t of contrast k; voxels outside keep
// their map values. With conjunction, map 0 then holds the conjunction of all contrasts.
void computeContrastTMaps(const GlmFitView& fit, const float* weights, int contrastCount, const unsigned char* mask,
                          bool conjunction, float* maps);

// The conjunction of the t values of one voxel: the running value starts at t[0]; while it and the
// next t are both positive it becomes the smaller one, while both are negative the one closer to
// 0; as soon as their signs differ (or one is 0) it is 0.
float conjunctionOfTValues(const float* tValues, int count);

// The contrasts whose maps are computed: those with a selection state above 0, in order.
std::vector<int> selectedContrasts(const QVector<int>& contrastSelected, int nrOfContrasts);
// Whether a contrast's name starts with "SVM" (the classifier's weight maps, which t maps must
// not replace).
bool hasClassifierContrast(const QStringList& contrastNames, int nrOfContrasts);
