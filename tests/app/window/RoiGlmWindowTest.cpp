// The ROI GLM entry of the ROI menu: its plot and report windows, and when it does nothing.
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/window/FinishedRunWindow.h"
#include "app/window/HTMLInfosDlg.h"
#include "core/NumericArrays.h"
#include "support/FileTestSupport.h"

#include <QAction>
#include <QFile>

namespace {

// Fixture on top of a finished run. attachFit() gives the document the design and the ROI curve
// that the GLM entry works from, and the two finders look a window up by its object name, so a
// null result means that window was not opened.
class RoiGlmWindow : public FinishedRunWindow {
protected:
    // A fitted design of n rows (a block predictor and the constant) and one ROI whose mean curve
    // follows it with a ripple, or stays flat.
    QtMendrelDoc* attachFit(int n, bool flat) {
        QtMendrelDoc* doc = attachRun(3, n, 2000.0f, 100.0f);
        doc->glmNrOfTimePoints = n;
        doc->glmNrOfPredictors = 2;
        // The bounds are first and last index, both included: rows 0 to n - 1 for the time points,
        // columns 0 and 1 for the two predictors.
        doc->designMatrix = matrix(0, n - 1, 0, 1);
        for (int t = 0; t < n; ++t) {
            // Integer division makes blocks of five volumes: t = 0 to 4 gives 0, t = 5 to 9 gives
            // 1, t = 10 to 14 gives 0 again.
            doc->designMatrix[t][0] = (t / 5) % 2 ? 1.0f : 0.0f;
            doc->designMatrix[t][1] = 1.0f;
        }
        // The angle brackets let the report check show that a name is escaped before it goes into
        // the HTML.
        doc->predictorNames = QStringList{QStringLiteral("Tap <fast>"), QStringLiteral("Constant")};
        auto* roi = new TimeCoursePlotDlg(window);
        roi->nrOfTimePoints = n;
        roi->values = QVector<float>(n, 500.0f);
        // At t = 0 the curve is 500, at t = 5 it is 500 + 20 + 3 * sin(6.5), about 520.6. With
        // flat set, all values stay at 500 and the curve has no variance.
        if (!flat)
            for (int t = 0; t < n; ++t)
                roi->values[t] = 500.0f + 20.0f * doc->designMatrix[t][0] + 3.0f * std::sin(1.3f * t);
        doc->roiPlots.append(roi);
        doc->NrOfROIs = 1;
        window->roiUnderPointer = 0;
        return doc;
    }
    Plot2DDlg* plotWindow() const { return window->findChild<Plot2DDlg*>(QStringLiteral("GLMPlot")); }
    HTMLInfosDlg* reportWindow() const { return window->findChild<HTMLInfosDlg*>(QStringLiteral("HTMLOutput")); }
};

TEST_F(RoiGlmWindow, ReportAndPlotOfTheRightClickedROI) {
    attachFit(40, false);
    window->roiGLMAction->trigger();
    Plot2DDlg* plot = plotWindow();
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isVisible());
    EXPECT_EQ(plot->size(), QSize(600, 300));
    EXPECT_EQ(plot->nrOfCurves, 3);
    // Three curves of 40 points each, counted together.
    EXPECT_EQ(plot->nrOfPointsTotal, 120);
    EXPECT_EQ(plot->curveNames, (QStringList{"Curve 1: Residuals", "Curve 2: Data", "Curve 3: Model"}));
    EXPECT_EQ(plot->title, QStringLiteral("GLM - Data, Model and Residuals"));
    EXPECT_EQ(plot->xTickStep, 4);
    EXPECT_EQ(QColor(plot->lineColorR[0], plot->lineColorG[0], plot->lineColorB[0]), QColor(150, 0, 50));
    EXPECT_EQ(plot->lineWidth[1], 4);
    // The model is the block: 500 off, 520 on, up to the ripple's share.
    EXPECT_NEAR(plot->curveValues[2][0], 500.0f, 1.5f);
    EXPECT_NEAR(plot->curveValues[2][5], 520.0f, 1.5f);

    HTMLInfosDlg* report = reportWindow();
    ASSERT_NE(report, nullptr);
    const QString path = dir.path() + QStringLiteral("/ROI_GLM_Info.html");
    EXPECT_EQ(report->windowTitle(), path);
    EXPECT_EQ(report->size(), QSize(600, 500));
    EXPECT_EQ(report->x(), plot->x());
    const QByteArray html = readBytes(path);
    // The curve rises by 20 with the block, so the estimate begins with "20."; the digits after
    // the point depend on the ripple and are left open.
    EXPECT_TRUE(html.contains("<td align=\"right\"><b>Tap &lt;fast&gt;</b></td><td>20.")) << html.toStdString();
    EXPECT_TRUE(html.contains("data points = 40 &nbsp;"));
    EXPECT_TRUE(report->infoBrowser->toPlainText().contains(QStringLiteral("ANOVA")));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    saveShot(*plot, QStringLiteral("roi-glm-plot.png"));
    saveShot(*report, QStringLiteral("roi-glm-report.png"));
}

// A flat curve gives the model nothing to explain: one warning is shown, and the report is still
// written, with R as 0.000.
TEST_F(RoiGlmWindow, ConstantCurveWarnsAndStillReports) {
    attachFit(40, true);
    window->roiGLMAction->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("WARNING: overdetermined matrix or no variance in time series !"));
    ASSERT_NE(reportWindow(), nullptr);
    EXPECT_TRUE(readBytes(dir.filePath("ROI_GLM_Info.html")).contains("<b>R</b> = 0.000"));
}

TEST_F(RoiGlmWindow, NothingWithoutEnoughPointsOrAROI) {
    struct Case {
        const char* name;
        int points;
        int roi;
        int currentTimePoint;
    };
    // Each case spoils one condition and keeps the others met: 40 points, ROI 0 and time point 40
    // are the values with which the entry would work.
    const Case cases[] = {
        {"29 points", 29, 0, 40},
        {"no ROI right-clicked", 40, -1, 40},
        {"a ROI that is not there", 40, 1, 40},
        {"run at its 29th volume", 40, 0, 29},
    };
    for (const Case& c : cases) {
        attachFit(c.points, false);
        window->roiUnderPointer = c.roi;
        window->currentTimePoint = c.currentTimePoint;
        window->slotROIGLM();
        EXPECT_EQ(plotWindow(), nullptr) << c.name;
        EXPECT_EQ(reportWindow(), nullptr) << c.name;
        EXPECT_FALSE(QFile::exists(dir.filePath("ROI_GLM_Info.html"))) << c.name;
        // GoogleTest calls these two once around a whole test body, so the loop calls them itself
        // to give the next case a fresh run. Ending on SetUp() leaves the fixture ready for the
        // framework's own TearDown().
        TearDown();
        SetUp();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(RoiGlmWindow, UnwritableReportLeavesThePlot) {
    attachFit(40, false);
    ASSERT_TRUE(QDir(dir.path()).mkdir("ROI_GLM_Info.html")); // a folder where the file would go
    window->slotROIGLM();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Can not save HTML table file - Write protection ?"));
    // The plot does not depend on the file and stays open; the report window, which is titled with
    // the file's path, is not opened.
    EXPECT_NE(plotWindow(), nullptr);
    EXPECT_EQ(reportWindow(), nullptr);
}

} // namespace
