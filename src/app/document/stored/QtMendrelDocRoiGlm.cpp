// The ROI GLM report: one ROI's mean time course fitted on the standard GLM's design, shown as a
// plot of data, model and residuals and as an HTML report written to the current folder.
#include "app/document/QtMendrelDoc.h"

#include "app/plots/Plot2DDlg.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/HTMLInfosDlg.h"
#include "app/window/Kestrion.h"
#include "core/AtomicFile.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "realtime/stored/RoiGlmReport.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Marked as never returning, so callers can use the arrays after their null checks without a
// further way out.
[[noreturn]] void roiGlmPlotOutOfMemory() {
    criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
    fatalExit();
}

// The three curves of the fit plot, each a malloc'ed array the plot releases.
void fillRoiGlmPlot(Plot2DDlg& plot, const RoiGlmFit& fit, const std::vector<float>& y) {
    const int n = fit.nrOfTimePoints;
    plot.nrOfCurves = 3;
    plot.init();
    // calloc rather than new, since the plot releases the arrays with free. It also sets the
    // pointers to null and the error values to 0.
    plot.curveValues = static_cast<float**>(std::calloc(3, sizeof(float*)));
    plot.curveErrors = static_cast<float**>(std::calloc(3, sizeof(float*)));
    if (!plot.curveValues || !plot.curveErrors)
        roiGlmPlotOutOfMemory();
    for (int k = 0; k < 3; ++k) {
        plot.curveValues[k] = static_cast<float*>(std::calloc(n, sizeof(float)));
        plot.curveErrors[k] = static_cast<float*>(std::calloc(n, sizeof(float)));
        if (!plot.curveValues[k] || !plot.curveErrors[k])
            roiGlmPlotOutOfMemory();
        plot.nrOfPoints[k] = n;
    }
    for (int t = 0; t < n; ++t) {
        // The residuals scatter around 0, so the mean is added to draw them at the level of the
        // data: with a mean of 500, a residual of -3 is drawn at 497.
        plot.curveValues[0][t] = fit.mean + fit.residuals[t];
        plot.curveValues[1][t] = y[t];
        plot.curveValues[2][t] = fit.fitted[t];
    }
    plot.nrOfPointsTotal = 3 * n;
    // The order must match the curve indices filled above: 0 residuals, 1 data, 2 model.
    const struct {
        const char* word;
        int r, g, b, width;
    } curves[] = {{"Residuals", 150, 0, 50, 2}, {"Data", 50, 50, 255, 4}, {"Model", 50, 255, 50, 4}};
    plot.curveNames.clear();
    for (int k = 0; k < 3; ++k) {
        plot.curveNames.append(QString::asprintf("Curve %i: ", k + 1) + QString::fromLatin1(curves[k].word));
        plot.lineColorR[k] = curves[k].r;
        plot.lineColorG[k] = curves[k].g;
        plot.lineColorB[k] = curves[k].b;
        plot.lineWidth[k] = curves[k].width;
    }
    plot.title = QStringLiteral("GLM - Data, Model and Residuals");
    plot.xAxisTitle = QStringLiteral("Time");
    // About ten ticks along the axis: 220 points give a step of 22. Below 10 points the division
    // gives 0, and the max keeps the step at 1.
    plot.xTickStep = std::max(1, n / 10);
}

} // namespace

// Fits the ROI's curve on the design in memory, opens the plot, then writes the report and opens
// it from its file. Without a matching ROI or a design it returns quietly.
void QtMendrelDoc::showROIGLMReport(int roiIndex) {
    if (roiIndex < 0 || roiIndex >= NrOfROIs || roiIndex >= roiPlots.size() || !designMatrix)
        return;
    const TimeCoursePlotDlg* roi = roiPlots[roiIndex];
    const int n = glmNrOfTimePoints;
    const int p = glmNrOfPredictors;
    // The curve must have one value for each row of the design. With n <= p no degrees of freedom
    // would be left for the residuals.
    if (!roi || roi->nrOfTimePoints != n || n < roiGlmMinimumTimePoints || p < 1 || n <= p)
        return;
    std::vector<float> y(n);
    for (int t = 0; t < n; ++t)
        y[t] = roi->getValue(0, t);
    const RoiGlmFit fit = fitRoiGlm(y.data(), designMatrix, n, p);
    // Only a warning: the plot and the report still follow.
    if (fit.noRegressionVariance)
        warningMessageBox(QStringLiteral("WARNING: overdetermined matrix or no variance in time series !"));

    Kestrion* mainWindow = getMainWindow();
    auto* plot = new Plot2DDlg(mainWindow);
    plot->setObjectName(QStringLiteral("GLMPlot"));
    plot->setWindowFlag(Qt::Tool);
    // The window deletes itself when closed, so no pointer to it is kept beyond this method.
    plot->setAttribute(Qt::WA_DeleteOnClose);
    plot->plotWindowTitle = QStringLiteral("GLM - Data, Model and Residuals");
    fillRoiGlmPlot(*plot, fit, y);
    if (mainWindow)
        plot->setPalette(mainWindow->mainPalette);
    plot->resize(600, 300);
    // Puts the plot at the top left corner of the functional view, converted to screen coordinates
    // because a tool window is placed on the screen.
    if (mainWindow && mainWindow->functionalView)
        plot->move(mainWindow->functionalView->mapToGlobal(QPoint(0, 0)));
    plot->show();

    // The name is fixed, so each report replaces the one before it in the current folder.
    const QString reportPath = getCurrentDirWithSlash() + QStringLiteral("ROI_GLM_Info.html");
    // The report window loads this file, so it must be written first. If that fails the plot stays
    // open and only the report is left out.
    if (!writeFileAtomically(reportPath, roiGlmReportHtml(fit, predictorNames))) {
        informationMessageBox(QStringLiteral("ERROR: Can not save HTML table file - Write protection ?"));
        return;
    }
    auto* report = new HTMLInfosDlg(mainWindow);
    report->setObjectName(QStringLiteral("HTMLOutput"));
    report->setWindowFlag(Qt::Tool);
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->infoBrowser->loadHTMLFile(reportPath);
    report->setWindowTitle(reportPath);
    report->resize(600, 500);
    // Directly below the plot. The frame's height is used so that the title bar and border are
    // counted too; the plot must already be placed and shown for this.
    report->move(plot->x(), plot->y() + plot->frameGeometry().height());
    report->show();
}
