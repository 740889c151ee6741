#pragma once
// Least-squares fit of one ROI's mean time course on the design of the standard GLM, with the
// analysis of variance and the predictor table of its HTML report.

#include <QByteArray>
#include <QStringList>

#include <vector>

struct RoiGlmFit {
    int nrOfTimePoints = 0;                                     // n
    int nrOfPredictors = 0;                                     // p
    std::vector<float> betas, standardErrors, tValues, pValues; // p each
    std::vector<float> fitted, residuals;                       // n each
    double totalSS = 0.0;
    double regressionSS = 0.0;
    double residualSS = 0.0;
    float mean = 0.0f;
    float meanSquareError = 0.0f;
    float R = 0.0f;
    float adjustedR = 0.0f;
    float F = 0.0f;
    float pOfF = 0.0f;
    float residualAutocorrelation[3] = {0, 0, 0}; // lags 0, 1 and 2; lag 1 is the report's AR(1)
    bool noRegressionVariance = false;            // R is 0: no variance explained
};

// The shortest time course the report is made for.
constexpr int roiGlmMinimumTimePoints = 30;

// y: n values; design: n rows of p values (row t is time point t). Needs n > p >= 1.
RoiGlmFit fitRoiGlm(const float* y, const float* const* design, int nrOfTimePoints, int nrOfPredictors);

// The report page: ANOVA table, fit line and one row per predictor (names HTML-escaped, written
// Latin-1), every line ended by "\n".
QByteArray roiGlmReportHtml(const RoiGlmFit& fit, const QStringList& predictorNames);
