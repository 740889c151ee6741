/*
 * Fits a general linear model to one averaged time course by least squares and turns the result
 * into an HTML page. fitRoiGlm computes the betas, the ANOVA sums of squares, R, F, the lagged
 * residual correlations and a t test per predictor, all into one RoiGlmFit. roiGlmReportHtml then
 * formats that record without recomputing the fit, so it must be filled first. The two share no
 * other state; predictor names reach the report separately and are matched to the betas by index.
 */
#include "realtime/stored/RoiGlmReport.h"

#include "core/MatrixKernels.h"
#include "core/NumericArrays.h"
#include "core/Statistics.h"
#include "core/SvdLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace {

// The C library's formatting, so that the report's numbers round as printf rounds them.
__attribute__((format(printf, 1, 2))) QString reportText(const char* format, ...) {
    // vsnprintf cuts the text at 1023 characters, so text of unbounded length, such as a predictor
    // name, has to be joined on outside this function.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return QString::fromLatin1(text);
}

// Pearson correlation of e[lag .. n-1] with e[0 .. n-1-lag].
float laggedCorrelation(const std::vector<float>& e, int lag) {
    // With 5 residuals and lag 1 there are 4 pairs, e[1] with e[0] up to e[4] with e[3]. A lag
    // beyond the series makes the count negative, and the test below returns 0 before the vectors
    // are sized from it.
    const int pairs = static_cast<int>(e.size()) - lag;
    if (pairs < 2)
        return 0.0f;
    // The correlation routine reads one-based arrays.
    std::vector<float> later(pairs + 1), earlier(pairs + 1);
    for (int i = 0; i < pairs; ++i) {
        later[i + 1] = e[i + lag];
        earlier[i + 1] = e[i];
    }
    float r = 0.0f;
    pearsonCorrelation(later.data(), earlier.data(), pairs, r);
    return r;
}

} // namespace

// Solves the normal equations through the pseudo-inverse of X'X, which also gives betas when
// predictors are linearly dependent. design is indexed by time point first, then predictor.
RoiGlmFit fitRoiGlm(const float* y, const float* const* design, int nrOfTimePoints, int nrOfPredictors) {
    const int n = nrOfTimePoints;
    const int p = nrOfPredictors;
    RoiGlmFit fit;
    fit.nrOfTimePoints = n;
    fit.nrOfPredictors = p;

    // The bounds are inclusive, and free_matrix at the end needs the same ones for each matrix.
    float** X = matrix(0, n - 1, 0, p - 1);
    float** Xt = matrix(0, p - 1, 0, n - 1);
    float** XtX = matrix(0, p - 1, 0, p - 1);
    float** inverse = matrix(0, p - 1, 0, p - 1);
    for (int t = 0; t < n; ++t)
        for (int j = 0; j < p; ++j)
            X[t][j] = Xt[j][t] = design[t][j];
    // The first flag transposes the left operand, so this forms the p x p product X'X, summed over
    // n time points.
    matMulBlas(X, X, XtX, p, p, n, true, false);
    pseudoInverse(XtX, inverse, p);
    std::vector<float> Xty(p);
    fit.betas.assign(p, 0.0f);
    matVecMul(Xt, y, Xty.data(), p, n);
    matVecMul(inverse, Xty.data(), fit.betas.data(), p, p);

    fit.fitted.resize(n);
    fit.residuals.resize(n);
    double sumF = 0.0, sumFF = 0.0, sumY = 0.0, sumYY = 0.0;
    for (int t = 0; t < n; ++t) {
        double f = 0.0;
        for (int j = 0; j < p; ++j)
            f += X[t][j] * fit.betas[j];
        sumF += f;
        sumFF += f * f;
        fit.fitted[t] = static_cast<float>(f);
        fit.residuals[t] = y[t] - fit.fitted[t];
        sumY += y[t];
        sumYY += y[t] * y[t];
    }
    // Sum of squares about the mean from running sums: for y = 1, 2, 3 it is 14 - 6 * 6 / 3 = 2.
    fit.totalSS = sumYY - sumY * sumY / n;
    fit.mean = static_cast<float>(sumY / n);
    fit.regressionSS = std::max(0.0, sumFF - sumF * sumF / n);
    // Taken as a difference rather than from the residuals, so the ANOVA rows add up to the total.
    // Rounding can leave it slightly below 0 for a near perfect fit, which the F branches and the
    // standard error clamp below allow for.
    fit.residualSS = fit.totalSS - fit.regressionSS;
    fit.meanSquareError = static_cast<float>(fit.residualSS / (n - p));

    if (fit.regressionSS > 0.0 && fit.totalSS > 0.0) {
        fit.R = static_cast<float>(std::sqrt(std::min(1.0, fit.regressionSS / fit.totalSS)));
    } else {
        fit.R = 0.0f;
        fit.noRegressionVariance = true;
    }
    const float R2 = fit.R * fit.R;
    // With regression SS 30, total SS 40, n = 21 and p = 5, R is sqrt(0.75) = 0.866 and the
    // adjusted value sqrt(1 - 0.25 * 20 / 16) = 0.829. F is then (30 / 4) / (10 / 16) = 12.
    fit.adjustedR = static_cast<float>(
        std::sqrt(std::max(0.0, 1.0 - (1.0 - R2) * static_cast<double>(n - 1) / static_cast<double>(n - p))));
    // One predictor is counted as the constant; the lower bound of 1 avoids a division by zero
    // when it is the sole predictor.
    const int df1 = std::max(1, p - 1);
    const int df2 = std::max(1, n - p);
    // Nothing explained gives F 0 (also for a constant time course, where both sums are 0); a perfect
    // fit leaves no residual and a p of 0.
    if (fit.noRegressionVariance)
        fit.F = 0.0f;
    else if (fit.residualSS > 0.0)
        fit.F = static_cast<float>((fit.regressionSS / df1) / (fit.residualSS / df2));
    else
        fit.F = std::numeric_limits<float>::infinity();
    // An infinite F never reaches the p value routine.
    fit.pOfF = std::isfinite(fit.F) ? fTestPValue(fit.F, df1, df2) : 0.0f;
    for (int lag = 0; lag < 3; ++lag)
        fit.residualAutocorrelation[lag] = laggedCorrelation(fit.residuals, lag);

    fit.standardErrors.resize(p);
    fit.tValues.resize(p);
    fit.pValues.resize(p);
    for (int j = 0; j < p; ++j) {
        // The variance of a beta is the mean square error times its diagonal element of the
        // inverse: 0.625 * 0.1 gives a standard error of 0.25, so a beta of 1 has t = 4.
        const float se = std::sqrt(std::max(0.0f, fit.meanSquareError * inverse[j][j]));
        fit.standardErrors[j] = se;
        fit.tValues[j] = se > 0.0f ? fit.betas[j] / se : 0.0f;
        fit.pValues[j] = tTestPValue(fit.tValues[j], n - p);
    }
    free_matrix(inverse, 0, p - 1, 0, p - 1);
    free_matrix(XtX, 0, p - 1, 0, p - 1);
    free_matrix(Xt, 0, p - 1, 0, n - 1);
    free_matrix(X, 0, n - 1, 0, p - 1);
    return fit;
}

QByteArray roiGlmReportHtml(const RoiGlmFit& fit, const QStringList& predictorNames) {
    const int n = fit.nrOfTimePoints;
    const int p = fit.nrOfPredictors;
    QString html;
    const auto line = [&html](const QString& text) { html += text + QLatin1Char('\n'); };
    line(QStringLiteral("<html>"));
    line(QStringLiteral(" <head>"));
    line(QStringLiteral("  <title>ROI Time Course - GLM Results</title>"));
    line(QStringLiteral("  <meta name=\"generator\" content=\"Mendrel\">"));
    line(QStringLiteral(" </head>"));
    line(QStringLiteral(" <body bgcolor=#000000>"));
    line(QStringLiteral(" <font face=\"Helvetica,Arial\" color=#ffffff>"));
    line(QStringLiteral("  <pre>"));
    line(QStringLiteral("</pre>"));
    line(QStringLiteral("  <h1 align=\"center\"> ROI Time Course - GLM Results</h1>"));
    line(QStringLiteral("  <br />"));
    line(QStringLiteral("  </font>"));
    line(QStringLiteral("  <font face=\"Helvetica,Arial\" color=#000000>"));

    line(QStringLiteral("  <table border=\"0\" cellpadding=\"8\" cellspacing=\"1\">"));
    line(QStringLiteral("  <tr bgcolor=#90f090><th align=\"center\" colspan=\"6\">ANOVA</th></tr>"));
    line(QStringLiteral("  <tr bgcolor=#90f090><th>Source of Variation </th><th>df</th><th>SS</th><th>MS</th>"
                        "<th><i>F</i></th><th><i>p</i></th></tr>"));
    line(reportText("  <tr bgcolor=#9090f0><td align=\"right\"><b>Regression</b></td><td>%i</td><td>%6.3f</td>"
                    "<td>%6.3f</td><td>%6.3f</td><td>%8.6f</td></tr>",
                    p - 1, fit.regressionSS, fit.regressionSS / std::max(1, p - 1), fit.F, fit.pOfF));
    line(reportText("  <tr bgcolor=#9090f0><td align=\"right\"><b>Residual</b></td><td>%i</td><td>%6.3f</td>"
                    "<td>%6.3f</td><td> </td><td> </td></tr>",
                    n - p, fit.residualSS, fit.meanSquareError));
    line(reportText("  <tr bgcolor=#9090f0><td align=\"right\"><b>Total</b></td><td>%i</td><td>%6.3f</td>"
                    "<td>%6.3f</td><td> </td><td> </td></tr>",
                    n - 1, fit.totalSS, fit.totalSS / (n - 1)));
    // Index 1 is the lag 1 correlation; index 0 correlates the residuals with themselves.
    line(reportText("  <tr bgcolor=#9090f0><td colspan=\"6\">data points = %i &nbsp; &nbsp; <b>R</b> = %4.3f "
                    "&nbsp; adj.R = %4.3f &nbsp; &nbsp; <b>AR(1)</b> = %4.3f</td></tr>",
                    n, fit.R, fit.adjustedR, fit.residualAutocorrelation[1]));
    line(QStringLiteral("  </table>"));
    line(QStringLiteral("  <br /><br />"));

    line(QStringLiteral("  <table border=\"0\" cellpadding=\"8\" cellspacing=\"1\">"));
    line(QStringLiteral("  <tr bgcolor=#90f090><th>Predictor</th><th>beta</th><th>se</th><th><i>t</i></th>"
                        "<th><i>p</i></th></tr>"));
    for (int j = 0; j < p; ++j) {
        // A predictor without a name keeps its row with an empty label. Escaping stops characters
        // such as < in a name from being read as markup.
        const QString name = j < predictorNames.size() ? predictorNames[j].toHtmlEscaped() : QString();
        line(QStringLiteral("  <tr bgcolor=#9090f0><td align=\"right\"><b>") + name +
             reportText("</b></td><td>%6.3f</td><td>%6.3f</td><td>%6.3f</td><td>%8.6f</td></tr>", fit.betas[j],
                        fit.standardErrors[j], fit.tValues[j], fit.pValues[j]));
    }
    line(QStringLiteral("  </table>"));
    line(QStringLiteral("  <br /><br />"));
    line(QStringLiteral("  </font>"));
    line(QStringLiteral(" </body>"));
    line(QStringLiteral("</html>"));
    // Characters of a name outside Latin-1 do not survive this conversion.
    return html.toLatin1();
}
