/*
 * Feeds a simulated run of 120 volumes into an ROI window and has its betas checked by a reference
 * script. The signal is built from two block predictors and a trend with known weights plus noise.
 * The test steps the window through the run and writes the design, the signal and each new set of
 * betas to a text file. The script's exit code then decides, so the text layout is shared with it.
 */
#include "app/window/Kestrion.h"
#include "app/plots/PlotsTestSupport.h"
#include "app/document/QtMendrelDoc.h"
#include "support/ReferenceScript.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>

namespace {

using RoiBetasReference = PlotsFixture;

// Rises towards 1 for one period, decays from 0.3 for the next, then repeats. With onset 12 and
// period 8, volume 12 has phase 0 and gives 0.45, volume 20 has phase 8 and gives 0.3, and volume
// 28 starts again.
std::vector<float> smoothedBlocks(int volumes, int onset, int period) {
    std::vector<float> p(volumes, 0.0f);
    for (int t = onset; t < volumes; t++) {
        const int phase = (t - onset) % (2 * period);
        p[t] = phase < period ? 1.0f - std::exp(-0.6f * (phase + 1)) : 0.3f * std::exp(-0.6f * (phase - period));
    }
    return p;
}

// A run of 120 volumes: the ROI's betas after every volume (full fits while the design changes,
// then recursive updates, one volume without an update) and after the run, against numpy's lstsq.
TEST_F(RoiBetasReference, BetasEqualLeastSquaresAfterEveryUpdate) {
    const int N = 120;
    makeRun(2, 2, 1, N, 0);
    makeDesign({smoothedBlocks(N, 12, 8), smoothedBlocks(N, 40, 12)});
    doc->firstOnsetVolume = {12, 40};
    doc->inclusionVolumes = {14, 42};
    doc->nrOfInclusionVolumes = 2;
    TimeCoursePlotDlg* roi = createRoiWindow({{0, 0, 0}});
    unsigned state = 99;
    for (int t = 0; t < N; t++) {
        // Unsigned wrap-around from a fixed start keeps the noise repeatable, between -5 and 4.99.
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>((state >> 8) % 1000) / 100.0f - 5.0f;
        roi->setValue(0, t,
                      980.0f + 25.0f * predictors[0][t] + 40.0f * predictors[1][t] + 6.0f * predictors[3][t] + noise);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roi_betas.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    // Nine significant digits are enough to get the same float back from the text.
    out.setRealNumberPrecision(9);
    const int F = static_cast<int>(predictors.size());
    out << "design " << N << ' ' << F << ' ' << doc->NrOfPredictors << ' ' << doc->NrOfConfoundPredictors << '\n';
    for (int t = 0; t < N; t++) {
        for (int j = 0; j < F; j++)
            out << predictors[j][t] << ' ';
        out << '\n';
    }
    out << "onsets 12 40\ny";
    for (int t = 0; t < N; t++)
        out << ' ' << roi->getValue(0, t);
    out << '\n';
    auto record = [&](const char* label, int n) {
        out << "fit " << label << ' ' << n << '\n';
        for (float beta : roi->betas)
            out << beta << ' ';
        out << '\n';
    };

    mainWindow->runActive = true;
    int fullFits = 0;
    int recursiveSteps = 0;
    for (int v = 0; v < N; v++) {
        mainWindow->currentTimePoint = v;
        roi->setCurrentTimePoint(v);
        if (v == 80)
            continue;
        const int countBefore = roi->fullRefitCount;
        roi->updateBetaPlot();
        // Without a fit at this volume the betas are old ones and are not recorded.
        if (roi->lastFittedTimePoint != v)
            continue;
        (roi->fullRefitCount != countBefore ? fullFits : recursiveSteps)++;
        record(roi->fullRefitCount != countBefore ? "full" : "recursive", v + 1);
    }
    EXPECT_EQ(fullFits, 34) << "from the first change point to six volumes after the second";
    // Fits run from volume 14 to 119, which is 106 less the skipped volume 80; 34 full ones leave
    // 71.
    EXPECT_EQ(recursiveSteps, N - 14 - fullFits - 1);

    mainWindow->runActive = false;
    roi->updateBetaPlot();
    record("after-run", N);
    file.close();

    const ReferenceResult result = runReferenceScript(QStringLiteral("tests/app/plots/reference/check_roi_betas.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

} // namespace
