/*
 * Tests the model fit of a single averaged time course and the HTML report made from it. RoiDesign
 * and roiCurve() supply a repeatable design and curve, which go through fitRoiGlm() and are
 * compared with a reference script. A constant curve then covers the case without variance,
 * through the fit and on into the report. The last test fills a fit by hand, so the report's text
 * is checked line by line without depending on the fit.
 */
#include "realtime/stored/RoiGlmReport.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <vector>

namespace {

// A block design (two conditions), a linear drift and the constant, over n time points.
struct RoiDesign {
    int n;
    int p = 4;
    std::vector<std::vector<float>> rows;
    // Points into rows, so rows must not change its size afterwards, and a copy of the design
    // would still refer to the rows of the original.
    std::vector<const float*> pointers;

    explicit RoiDesign(int timePoints) : n(timePoints), rows(timePoints, std::vector<float>(4)) {
        for (int t = 0; t < n; ++t) {
            // Blocks of 8 points in a cycle of 24: points 0 .. 7 belong to neither condition, 8 ..
            // 15 to the first and 16 .. 23 to the second.
            rows[t][0] = (t / 8) % 3 == 1 ? 1.0f : 0.0f;
            rows[t][1] = (t / 8) % 3 == 2 ? 1.0f : 0.0f;
            // Runs from -1 at the first point to 1 at the last, which needs at least two time
            // points to avoid a division by zero.
            rows[t][2] = static_cast<float>(t * 2.0 / (n - 1) - 1.0);
            rows[t][3] = 1.0f;
        }
        for (const auto& row : rows)
            pointers.push_back(row.data());
    }
};

std::vector<float> roiCurve(const RoiDesign& design) {
    std::vector<float> y(design.n);
    unsigned state = 99;
    for (int t = 0; t < design.n; ++t) {
        state = state * 1664525u + 1013904223u;
        // The remainder 0 .. 999 becomes noise from -5.00 to 4.99, repeatable because the seed is
        // fixed.
        const float noise = static_cast<float>((state >> 8) % 1000) / 100.0f - 5.0f;
        y[t] = 1000.0f + 12.0f * design.rows[t][0] + 4.0f * design.rows[t][1] + 3.0f * design.rows[t][2] + noise;
    }
    return y;
}

TEST(RoiGlmReport, FitEqualsStatsmodels) {
    const RoiDesign design(60);
    const std::vector<float> y = roiCurve(design);
    const RoiGlmFit fit = fitRoiGlm(y.data(), design.pointers.data(), design.n, design.p);
    EXPECT_FALSE(fit.noRegressionVariance);
    // Lag 0 relates the residuals to themselves, so it is 1 whatever the data; the script receives
    // lag 1.
    EXPECT_NEAR(fit.residualAutocorrelation[0], 1.0f, 1e-5f);

    // Removes the directory when it goes out of scope, so it has to live until the script has
    // finished.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("roiglm.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    // Nine significant digits are enough for a float to be read back as the same value.
    out.setRealNumberPrecision(9);
    // The script reads by position: the two counts, one line per time point with the curve value
    // before its design row, one line for the whole model, then one line per predictor.
    out << design.n << ' ' << design.p << '\n';
    for (int t = 0; t < design.n; ++t) {
        out << y[t];
        for (float x : design.rows[t])
            out << ' ' << x;
        out << '\n';
    }
    out << fit.F << ' ' << fit.pOfF << ' ' << fit.R << ' ' << fit.adjustedR << ' ' << fit.residualAutocorrelation[1]
        << ' ' << fit.regressionSS << ' ' << fit.residualSS << ' ' << fit.totalSS << '\n';
    for (int j = 0; j < design.p; ++j)
        out << fit.betas[j] << ' ' << fit.standardErrors[j] << ' ' << fit.tValues[j] << ' ' << fit.pValues[j] << '\n';
    // The script opens the file by its path, so the text must be completely written before it
    // starts.
    file.close();
    const ReferenceResult result = runReferenceScript(QStringLiteral("tests/realtime/stored/reference/check_roi_glm.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(RoiGlmReport, ConstantCurveHasNoRegressionVariance) {
    const RoiDesign design(30);
    // With no variation the total sum of squares is 0, and R and F would be quotients of zeros.
    // The fit has to flag this and return exact zeros, which the report then prints as plain
    // numbers.
    const std::vector<float> y(design.n, 750.0f);
    const RoiGlmFit fit = fitRoiGlm(y.data(), design.pointers.data(), design.n, design.p);
    EXPECT_TRUE(fit.noRegressionVariance);
    EXPECT_EQ(fit.R, 0.0f);
    EXPECT_EQ(fit.F, 0.0f);
    const QByteArray html =
        roiGlmReportHtml(fit, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    EXPECT_TRUE(html.contains("<b>R</b> = 0.000 &nbsp;")) << html.toStdString();
    EXPECT_FALSE(html.contains("nan")) << html.toStdString();
}

TEST(RoiGlmReport, ReportLinesAreLaidOutInOrder) {
    // The table derives its degrees of freedom from these counts: 2 - 1 = 1 for the regression, 40
    // - 2 = 38 for the residual, 39 in total. The total mean square is 158.5 / 39 = 4.064.
    RoiGlmFit fit;
    fit.nrOfTimePoints = 40;
    fit.nrOfPredictors = 2;
    fit.regressionSS = 120.5;
    fit.residualSS = 38.0;
    fit.totalSS = 158.5;
    fit.meanSquareError = 1.0f;
    fit.F = 120.5f;
    // Printed with six decimals this rounds to 0.000013; the other statistics get three, so
    // adjusted R 0.8686 appears as 0.869.
    fit.pOfF = 0.0000126f;
    fit.R = 0.872f;
    fit.adjustedR = 0.8686f;
    fit.residualAutocorrelation[1] = -0.25f;
    fit.betas = {3.5f, 100.0f};
    fit.standardErrors = {0.25f, 0.125f};
    fit.tValues = {14.0f, 800.0f};
    fit.pValues = {0.5f, 0.0f};
    // The name holds the characters HTML needs escaped and one beyond ASCII, which the report
    // writes as the single Latin-1 byte E9 and not as two UTF-8 bytes.
    const QByteArray html = roiGlmReportHtml(fit, {QStringLiteral("Tap <left> & \u00e9"), QStringLiteral("Constant")});
    const QList<QByteArray> lines = html.split('\n');
    // Neighbouring literals without a comma form one line. Numbers in table cells are padded to
    // six characters, hence the blank in " 1.000" but none in "14.000". The empty last entry
    // stands for the newline after the closing tag.
    const QList<QByteArray> expected = {
        "<html>",
        " <head>",
        "  <title>ROI Time Course - GLM Results</title>",
        "  <meta name=\"generator\" content=\"Mendrel\">",
        " </head>",
        " <body bgcolor=#000000>",
        " <font face=\"Helvetica,Arial\" color=#ffffff>",
        "  <pre>",
        "</pre>",
        "  <h1 align=\"center\"> ROI Time Course - GLM Results</h1>",
        "  <br />",
        "  </font>",
        "  <font face=\"Helvetica,Arial\" color=#000000>",
        "  <table border=\"0\" cellpadding=\"8\" cellspacing=\"1\">",
        "  <tr bgcolor=#90f090><th align=\"center\" colspan=\"6\">ANOVA</th></tr>",
        "  <tr bgcolor=#90f090><th>Source of Variation </th><th>df</th><th>SS</th><th>MS</th><th><i>F</i></th>"
        "<th><i>p</i></th></tr>",
        "  <tr bgcolor=#9090f0><td align=\"right\"><b>Regression</b></td><td>1</td><td>120.500</td><td>120.500</td>"
        "<td>120.500</td><td>0.000013</td></tr>",
        "  <tr bgcolor=#9090f0><td align=\"right\"><b>Residual</b></td><td>38</td><td>38.000</td><td> 1.000</td>"
        "<td> </td><td> </td></tr>",
        "  <tr bgcolor=#9090f0><td align=\"right\"><b>Total</b></td><td>39</td><td>158.500</td><td> 4.064</td>"
        "<td> </td><td> </td></tr>",
        "  <tr bgcolor=#9090f0><td colspan=\"6\">data points = 40 &nbsp; &nbsp; <b>R</b> = 0.872 &nbsp; adj.R = "
        "0.869 &nbsp; &nbsp; <b>AR(1)</b> = -0.250</td></tr>",
        "  </table>",
        "  <br /><br />",
        "  <table border=\"0\" cellpadding=\"8\" cellspacing=\"1\">",
        "  <tr bgcolor=#90f090><th>Predictor</th><th>beta</th><th>se</th><th><i>t</i></th><th><i>p</i></th></tr>",
        "  <tr bgcolor=#9090f0><td align=\"right\"><b>Tap &lt;left&gt; &amp; \xe9</b></td><td> 3.500</td>"
        "<td> 0.250</td><td>14.000</td><td>0.500000</td></tr>",
        "  <tr bgcolor=#9090f0><td align=\"right\"><b>Constant</b></td><td>100.000</td><td> 0.125</td>"
        "<td>800.000</td><td>0.000000</td></tr>",
        "  </table>",
        "  <br /><br />",
        "  </font>",
        " </body>",
        "</html>",
        "",
    };
    // Stops the test on a differing count, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(lines.size(), expected.size()) << html.toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

} // namespace
