// The neurofeedback window's baseline shifts as the user meets them: at a short TR the shifts derived
// from it can cut a whole rest block away, which the diagnostic lines then say; shifts the user sets
// in the window's boxes are the ones the baseline uses.

#include "app/document/QtMendrelDoc.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

namespace neurofeedbackshift {

constexpr int volumes = 40;

void type(QAbstractSpinBox* box, int value) {
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Return);
}

// Rest (index 0) over volumes 7-14 (1-based), Task before and after; the ROI is 100 at rest and
// 102 during the task.
struct ShortRestRun {
    RecordingDialogHandler dialogs;
    Kestrion window;
    QtMendrelDoc doc;
    TimeCoursePlotDlg* roi = nullptr;
    NeurofeedbackDlg* dialog = nullptr;

    explicit ShortRestRun(float trMs = 500.0f) {
        doc.NrOfVolumes = volumes;
        doc.TR = trMs;
        doc.ResolutionOfTime = 1;
        for (auto [name, blocks] : std::vector<std::pair<const char*, std::vector<std::pair<int, int>>>>{
                 {"Rest", {{7, 14}}}, {"Task", {{1, 6}, {15, volumes}}}}) {
            ProtocolCondition c;
            c.name = QString::fromLatin1(name);
            for (const auto& [from, to] : blocks)
                c.addInterval(from, to);
            doc.conditions.push_back(c);
        }
        doc.NrOfConditions = 2;
        window.functionalDoc = &doc;
        roi = new TimeCoursePlotDlg(&window);
        roi->document = &doc;
        roi->nrOfTimePoints = volumes;
        roi->trMsec = 500;
        roi->values.fill(0.0f, volumes);
        for (int t = 0; t < volumes; t++)
            roi->setValue(0, t, t >= 6 && t <= 13 ? 100.0f : 102.0f);
        roi->copyProtocol();
        doc.roiPlots.append(roi);
        doc.NrOfROIs = 1;
        openWindow();
    }
    ~ShortRestRun() {
        window.currentTimePoint = -1;
        delete dialog;
        window.functionalDoc = nullptr;
        delete roi;
    }
    void openWindow() {
        window.slotShowNeurofeedbackDlg();
        dialog = dynamic_cast<NeurofeedbackDlg*>(window.neurofeedbackDlg);
        if (dialog)
            dialog->renderArea->setFixedSize(300, 300);
        QApplication::processEvents();
    }
    // What a change of run does to the window: it goes, and the next run makes a new one.
    void nextRun(float trMs) {
        delete dialog;
        dialog = nullptr;
        doc.TR = trMs;
        openWindow();
    }
    void showVolumes(int last) {
        for (int t = 0; t <= last; t++) {
            window.currentTimePoint = t;
            dialog->repaintDisplay();
        }
    }
};

TEST(NeurofeedbackBaselineShifts, TheBoxesSetTheBaselineAndAnEmptyWindowIsNamed) {
    struct Case {
        std::string name;
        std::optional<int> typedStart, typedEnd; // typed into the boxes; none: as derived from the TR
        int lastVolume;
        float baseline;
        bool filled; // the thermometer shows a level above 0
        bool warned; // the diagnostic lines say that no baseline formed
    };
    const std::vector<Case> cases = {
        {"shifts of 12 and 4 at 500 ms leave nothing of an 8-volume block", std::nullopt, std::nullopt, 20, 0.0f, false,
         true},
        // The window runs from volume 6 + 2 to 13 + 1: six rest volumes and the first task volume.
        {"shifts of 2 and 1 typed by the user", 2, 1, 16, (6 * 100.0f + 102.0f) / 7, true, false},
        {"a start shift of 6 leaves two volumes, too few", 6, 0, 16, 0.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortRestRun run;
        ASSERT_NE(run.dialog, nullptr);
        EXPECT_EQ(run.dialog->BaselineStartShiftTRsSpBx->value(), 12);
        EXPECT_EQ(run.dialog->BaselineEndShiftTRsSpBx->value(), 4);
        if (c.typedStart)
            type(run.dialog->BaselineStartShiftTRsSpBx, *c.typedStart);
        if (c.typedEnd)
            type(run.dialog->BaselineEndShiftTRsSpBx, *c.typedEnd);
        run.dialog->showDiagnostics = true;
        run.showVolumes(c.lastVolume);
        EXPECT_NEAR(run.dialog->baseline, c.baseline, 1e-4f);
        EXPECT_EQ(run.dialog->feedbackLevel > 0, c.filled) << run.dialog->feedbackLevel;
        const QStringList lines = run.dialog->lastFigure().diagnostics;
        const bool warned =
            !lines.isEmpty() && lines.last().startsWith(QStringLiteral("No baseline: shifts %1 + %2")
                                                            .arg(run.dialog->BaselineStartShiftTRsSpBx->value())
                                                            .arg(run.dialog->BaselineEndShiftTRsSpBx->value()));
        EXPECT_EQ(warned, c.warned) << lines.join(" | ").toStdString();
    }
}

TEST(NeurofeedbackBaselineShifts, TheUsersChoicesOutliveTheRunsWindow) {
    {
        ShortRestRun run(500.0f);
        ASSERT_NE(run.dialog, nullptr);
        NeurofeedbackDlg& first = *run.dialog;
        type(first.BaselineStartShiftTRsSpBx, 2);
        first.m_FeedbackPongSubject2->click();
        first.BlockOutputOp->click();
        type(first.AveragePastFeedbackValuesSpBx, 5);
        first.BaselineCondCmBx->setFocus();
        QTest::keyClick(first.BaselineCondCmBx, Qt::Key_Down);
        ASSERT_EQ(first.BaselineCondCmBx->currentIndex(), 1);
        EXPECT_EQ(first.baselineCondition, 1);

        // The next run at 1000 ms: the typed start shift stays, the end shift follows the new TR.
        run.nextRun(1000.0f);
        ASSERT_NE(run.dialog, nullptr);
        NeurofeedbackDlg& second = *run.dialog;
        EXPECT_EQ(second.BaselineStartShiftTRsSpBx->value(), 2);
        EXPECT_EQ(second.baselineStartShift, 2);
        EXPECT_EQ(second.BaselineEndShiftTRsSpBx->value(), 2);
        EXPECT_EQ(second.baselineEndShift, 2);
        EXPECT_EQ(second.feedbackType(), FeedbackType::PongS2);
        EXPECT_TRUE(second.BlockOutputOp->isChecked());
        EXPECT_EQ(second.AveragePastFeedbackValuesSpBx->value(), 5);
        EXPECT_EQ(second.BaselineCondCmBx->currentIndex(), 1);
        EXPECT_EQ(second.baselineCondition, 1);
    }
    // A new session (a new main window) starts from the defaults.
    ShortRestRun fresh(1000.0f);
    ASSERT_NE(fresh.dialog, nullptr);
    EXPECT_EQ(fresh.dialog->BaselineStartShiftTRsSpBx->value(), 6);
    EXPECT_EQ(fresh.dialog->feedbackType(), FeedbackType::Thermometer);
    EXPECT_FALSE(fresh.dialog->BlockOutputOp->isChecked());
    EXPECT_EQ(fresh.dialog->BaselineCondCmBx->currentIndex(), 0);
}

} // namespace neurofeedbackshift
