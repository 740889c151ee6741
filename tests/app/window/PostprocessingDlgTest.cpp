// Post-processing a finished run from the Analysis menu, and the conjunction switch.
#include "app/window/PostprocessingDlg.h"
#include "app/window/FinishedRunWindow.h"
#include "app/window/KestrionForm.h"
#include "core/TextWords.h"
#include "core/formats/StcFile.h"
#include "realtime/stored/FmrProject.h"
#include "support/FileTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

namespace {

// Drives the post-processing dialog through the main window's own action and checks what it leaves
// in the document, the target folder, the recorded messages and the information pane. A test
// attaches a run in memory, and the fixture's helper then plays the user from inside the modal
// dialog: it adjusts the fields, presses one button and returns once the action is over. Refused
// or cancelled dialogs are judged by what stayed the same: the volumes, the target folder and the
// design file. The last two tests leave the dialog aside and use the window directly, for the
// conjunction switch and the paradigm help page.
class Postprocessing : public FinishedRunWindow {
protected:
    // Triggers "Post-Processing...", lets `adjust` change the dialog as the user would, then
    // presses the button named `button`. Returns whether a dialog appeared.
    bool runDialog(const std::function<void(PostprocessingDlg&)>& adjust, const char* button = "GoBtn") {
        bool shown = false;
        // Queued before the action is triggered, because trigger() does not return while the modal
        // dialog is open. The dialog's own event loop runs this lambda. If no dialog opens, shown
        // stays false.
        QTimer::singleShot(0, window, [&] {
            auto* dialog = qobject_cast<PostprocessingDlg*>(QApplication::activeModalWidget());
            // The cast gives null when no modal widget is active or when it is of another type;
            // the dialog is then looked up by object name among the window's children.
            if (!dialog)
                dialog = window->findChild<PostprocessingDlg*>(QStringLiteral("PostprocessingDlg"));
            if (!dialog)
                return;
            shown = true;
            if (adjust)
                adjust(*dialog);
            dialog->findChild<QPushButton*>(QLatin1String(button))->click();
        });
        window->postProcessingAction->trigger();
        return shown;
    }
};

TEST_F(Postprocessing, DialogOpensWithTheRunsDefaults) {
    // 24 slices at 100 each fill the TR of 2400 exactly, which is still accepted;
    // SliceTimingLongerThanTheTRIsRefused goes one step beyond.
    attachRun(24, 12, 2400.0f, 100.0f);
    bool checked = false;
    ASSERT_TRUE(runDialog(
        [&](PostprocessingDlg& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral(" FMR Post-Processing"));
            EXPECT_TRUE(d.SliceScanTimeCorrectionGrpBx->isChecked());
            EXPECT_TRUE(d.m_CubicSplineInterpolationForSCOp->isChecked());
            EXPECT_TRUE(d.m_AscendingSliceSampling->isChecked());
            EXPECT_TRUE(d.m_InterleavedSliceSampling->isChecked());
            EXPECT_FALSE(d.m_DescendingSliceSampling->isChecked());
            EXPECT_TRUE(d.interleavedEvenSlices);
            EXPECT_FALSE(d.SpatialSmoothingParamsGrpBx->isEnabled());
            EXPECT_TRUE(d.m_TemporalHighPassFilter->isChecked());
            EXPECT_EQ(d.m_TemporalHighPassFilter->text(), QStringLiteral("High-pass (GLM-Fourier):"));
            EXPECT_EQ(d.m_TemporalHighPassFilterValue->text(), QStringLiteral("2"));
            EXPECT_EQ(d.HighPassFilterUnitLbl->text(), QStringLiteral("sines/cosines"));
            EXPECT_EQ(d.m_TemporalSmoothingFWHMValue->text(), QStringLiteral("2"));
            EXPECT_TRUE(d.m_TemporalSmoothingFWHMInDataPoints->isChecked());
            // isHidden() asks whether the button itself was hidden, so the answer does not depend
            // on the dialog being on screen.
            EXPECT_TRUE(d.SSTCOptionsBtn->isHidden());
            EXPECT_TRUE(d.HighPassFilterOptionsBtn->isHidden());
            EXPECT_TRUE(d.RerunGLMOp->isChecked());
            saveShot(d, QStringLiteral("postprocessing-dialog.png"));
            checked = true;
        },
        "CancelBtn"));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(QDir(dir.filePath("target")).entryList(QDir::Files).isEmpty());
}

TEST_F(Postprocessing, CorrectedRunIsStoredUnderTheStepsName) {
    QtMendrelDoc* doc = attachRun(24, 12, 2400.0f, 100.0f);
    // Taken before the dialog runs, since processing changes the document's volumes in place and
    // the unprocessed values could not be had afterwards.
    const auto original = volumesOf(*doc);
    ASSERT_TRUE(runDialog([](PostprocessingDlg& d) { d.RerunGLMOp->setChecked(false); }));

    // The name is the run's base name plus one part per step. The I2 belongs to interleaving from
    // the second slice: the sequential run in RerunGLMIsStoredWithTheProcessedProject gets
    // run1_SCCA_THPGLMF2c instead.
    const QString fmrPath = dir.filePath("target/run1_SCCAI2_THPGLMF2c.fmr");
    const QString stcPath = dir.filePath("target/run1_SCCAI2_THPGLMF2c.stc");
    ASSERT_TRUE(QFile::exists(fmrPath));
    ASSERT_TRUE(QFile::exists(stcPath));
    EXPECT_FALSE(QFile::exists(dir.filePath("target/run1.fmr")));
    QString text;
    ASSERT_TRUE(readLatin1TextFile(fmrPath, text));
    FmrProjectState state;
    ASSERT_EQ(parseFmrProject(text, state), FmrProjectStatus::Read);
    EXPECT_EQ(state.Prefix, QStringLiteral("run1_SCCAI2_THPGLMF2c"));
    EXPECT_EQ(state.NrOfVolumes, 12);
    EXPECT_EQ(state.NrOfSlices, 24);

    // The stored volumes are the document's processed ones; the document keeps its own names.
    std::vector<std::vector<uint16_t>> stored(12, std::vector<uint16_t>(4 * 24));
    // The reader fills one buffer per volume through this pointer array. Each buffer holds 2 x 2
    // pixels x 24 slices = 96 values, and stored must not be resized once the pointers are taken.
    std::vector<uint16_t*> pointers;
    for (auto& volume : stored)
        pointers.push_back(volume.data());
    ASSERT_EQ(readStcFile(stcPath, pointers.data(), 24, 12, 2, 2), StcStatus::Ok);
    EXPECT_EQ(stored, volumesOf(*doc));
    // Without this check the comparison above would also pass if the steps had changed nothing.
    EXPECT_NE(volumesOf(*doc), original);
    EXPECT_EQ(doc->fmrFileName, QStringLiteral("run1.fmr"));
    EXPECT_EQ(doc->Prefix, QStringLiteral("run1-"));
    // Even slices, interleaved: the second slice of the scanning direction was acquired first.
    EXPECT_TRUE(doc->interleavedFromSecondSlice);
    // The two interleaving flags exclude each other here: starting from the second slice sets the
    // other one and leaves this one false, although the dialog's interleaved option was on.
    EXPECT_FALSE(doc->interleavedSliceSampling);
    EXPECT_EQ(doc->highPassCycles, 2);
    // The filter's design is left for the user in the current folder.
    EXPECT_EQ(QFile(dir.filePath("DM-Fourier.txt")).size() > 0, true);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The information pane says what was done and made.
    EXPECT_EQ(window->infoPane->toPlainText().split('\n').mid(0, 3),
              (QStringList{"Post-processing of \"" + dir.filePath("target/run1.fmr") +
                               "\": slice scan time correction (cubic spline interpolation, ascending, interleaved "
                               "from the second slice), temporal high-pass filter with 2 sines/cosines.",
                           "The views now show the processed volumes; the run's own files are unchanged.",
                           "Written: \"" + fmrPath + "\", \"" + stcPath + "\""}));
    // The state timer's next tick keeps the report above its own text.
    window->timerCheckState(true);
    EXPECT_TRUE(window->infoPane->toPlainText().startsWith("Post-processing of \"" + dir.filePath("target/run1.fmr")))
        << window->infoPane->toPlainText().toStdString();
}

// GO with a number that cannot be used names the field and keeps the dialog open with the text;
// nothing is processed or written. Cancel then leaves the run as it was.
TEST_F(Postprocessing, BadNumbersAreRefusedAtGoAndTheDialogStaysOpen) {
    struct Case {
        const char* name;
        QString highPass;
        bool gaussian;
        QString width;
        QString message;
    };
    // Begins with the closing quote because each case puts the field's name, an opening quote and
    // the typed text in front. Typing 6 gives: High-pass: "6" is not a number of sines/cosines
    // from 0 to 5, and so on.
    const QString range = "\" is not a number of sines/cosines from 0 to 5 (the run has 12 volumes).";
    // Each case has one bad field only, so exactly one message is expected: the high-pass cases
    // leave the Gaussian filter off, and the width cases keep a valid 2 for the high-pass. 5.5 is
    // refused because it rounds to 6, above the limit of 5 for 12 volumes.
    const std::vector<Case> cases = {
        {"letters", "abc", false, "2", "High-pass: \"abc" + range},
        {"empty", "", false, "2", "High-pass: \"" + range},
        {"negative", "-1", false, "2", "High-pass: \"-1" + range},
        {"more than the run holds", "6", false, "2", "High-pass: \"6" + range},
        {"rounds beyond the run", "5.5", false, "2", "High-pass: \"5.5" + range},
        {"zero width", "2", true, "0", "Gaussian - FWHM: \"0\" is not a width greater than 0."},
        {"width in words", "2", true, "two", "Gaussian - FWHM: \"two\" is not a width greater than 0."},
    };
    QtMendrelDoc* doc = attachRun(24, 12, 2400.0f, 100.0f);
    const auto original = volumesOf(*doc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages add up across dialogs, so the list is emptied to hold this case's message
        // alone.
        dialogs.clear();
        QString keptText;
        bool stillOpen = false;
        ASSERT_TRUE(runDialog(
            [&](PostprocessingDlg& d) {
                d.m_TemporalHighPassFilterValue->setText(c.highPass);
                d.m_TemporalGaussianSmoothing->setChecked(c.gaussian);
                d.m_TemporalSmoothingFWHMValue->setText(c.width);
                // GO is pressed here rather than by runDialog, so that the dialog can be looked at
                // between the refusal and the Cancel that follows. Without that Cancel the dialog
                // would stay open and trigger() would not return.
                d.GoBtn->click();
                stillOpen = d.isVisible();
                keptText = d.m_TemporalHighPassFilterValue->text();
            },
            "CancelBtn"));
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(keptText, c.highPass);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(volumesOf(*doc), original);
        EXPECT_TRUE(QDir(dir.filePath("target")).entryList(QDir::Files).isEmpty());
        EXPECT_FALSE(QFile::exists(dir.filePath("DM-Fourier.txt")));
    }
    // The largest count the run holds is taken.
    dialogs.clear();
    ASSERT_TRUE(runDialog([](PostprocessingDlg& d) {
        d.m_TemporalHighPassFilterValue->setText("5");
        d.RerunGLMOp->setChecked(false);
    }));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(doc->highPassCycles, 5);
}

TEST_F(Postprocessing, SliceTimingLongerThanTheTRIsRefused) {
    // 24 x 101 = 2424, just over the TR of 2400.
    QtMendrelDoc* doc = attachRun(24, 12, 2400.0f, 101.0f);
    const auto original = volumesOf(*doc);
    // No adjustment and the default button: GO with the dialog's own settings. No Cancel follows,
    // so unlike a bad number this refusal has to end the dialog by itself.
    ASSERT_TRUE(runDialog(nullptr));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: NrOfSlices * InterSliceTime > TR !"));
    EXPECT_EQ(volumesOf(*doc), original);
    EXPECT_TRUE(QDir(dir.filePath("target")).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("DM-Fourier.txt")));
}

TEST_F(Postprocessing, RerunGLMIsStoredWithTheProcessedProject) {
    QtMendrelDoc* doc = attachRun(5, 40, 2000.0f, 100.0f);
    // A block predictor and the constant.
    doc->fullNrOfPredictors = 2;
    // The constant counts only in the full number, so the block at index 0 is the one predictor of
    // interest and the constant follows at index 1.
    doc->NrOfPredictors = 1;
    // The document receives bare pointers into these vectors, so they must outlive the dialog's
    // GLM. The pointers are cleared after it, and the document keeps none to memory that the test
    // owns.
    static std::vector<float> block(40), constant(40, 1.0f);
    // Five volumes off, five on: volumes 0-4 are 0, 5-9 are 1, and so on up to 35-39, which are 1.
    for (int t = 0; t < 40; ++t)
        block[t] = (t / 5) % 2 ? 1.0f : 0.0f;
    doc->predictorTimeCourse[0] = block.data();
    doc->predictorTimeCourse[1] = constant.data();
    // Cutting the four characters of ".fmr" gives target/run1.glm. The marker text shows later
    // whether the rerun overwrote the run's own GLM.
    ASSERT_TRUE(writeBytes(doc->fmrFilePath.chopped(4) + ".glm", "the run's own GLM"));
    ASSERT_TRUE(runDialog([](PostprocessingDlg& d) { d.m_InterleavedSliceSampling->setChecked(false); }));
    doc->predictorTimeCourse[0] = nullptr;
    doc->predictorTimeCourse[1] = nullptr;

    EXPECT_TRUE(QFile::exists(dir.filePath("target/run1_SCCA_THPGLMF2c.fmr")));
    EXPECT_TRUE(QFile::exists(dir.filePath("target/run1_SCCA_THPGLMF2c.glm")));
    EXPECT_EQ(readBytes(dir.filePath("target/run1.glm")), QByteArray("the run's own GLM"));
    // A sequential run stays sequential, although its slice count is odd or even.
    EXPECT_FALSE(doc->interleavedFromSecondSlice);
    EXPECT_FALSE(doc->interleavedSliceSampling);
    EXPECT_EQ(doc->fmrFilePath, dir.filePath("target/run1.fmr"));
    EXPECT_TRUE(window->mapsChanged);
}

TEST_F(Postprocessing, NothingHappensDuringARunOrWithoutARun) {
    // Comes before attachRun, as it needs a window without a run. Cancel is passed so that a
    // dialog appearing against expectation would be closed and not block the test.
    EXPECT_FALSE(runDialog(nullptr, "CancelBtn"));
    attachRun(24, 12, 2400.0f, 100.0f);
    window->runActive = true;
    EXPECT_FALSE(runDialog(nullptr, "CancelBtn"));
    window->runActive = false;
}

// One click on the conjunction box. clickedChecked is the state the click itself gives the box,
// boxAfter the state left once the window has reacted; they differ when the click is refused. A
// contrast counts as selected when its entry in selected is not 0.
struct ConjunctionCase {
    const char* name;
    int contrasts;
    std::vector<int> selected;
    bool runActive;
    bool clickedChecked;
    bool boxAfter;
    bool conjunction;
    bool mapsChanged;
};

TEST_F(Postprocessing, ConjunctionNeedsTwoSelectedContrasts) {
    const std::vector<ConjunctionCase> cases = {
        {"no contrasts", 0, {}, false, true, false, false, false},
        {"one selected", 3, {1, 0, 0}, false, true, false, false, false},
        {"two selected", 3, {1, 0, 2}, false, true, true, true, true},
        {"switched off", 3, {1, 0, 2}, false, false, false, false, true},
        {"during a run, usable ones count", 2, {3, 3}, true, true, true, true, true},
    };
    QtMendrelDoc* doc = attachRun(3, 4, 2000.0f, 100.0f);
    for (const ConjunctionCase& c : cases) {
        doc->NrOfContrasts = c.contrasts;
        doc->contrastSelected = QVector<int>(c.selected.begin(), c.selected.end());
        // During a run the selection is moved to contrastUsable and contrastSelected is zeroed, so
        // the count of two can come only from the usable ones. Outside a run it is the other way
        // round.
        doc->contrastUsable = c.runActive ? doc->contrastSelected : QVector<int>(c.contrasts, 0);
        if (c.runActive)
            doc->contrastSelected.fill(0);
        // Document and box both start opposite to the clicked state, so click() toggles the box
        // into clickedChecked and an accepted click shows as a change. A refused one leaves the
        // document at false.
        doc->conjunctionAnalysis = !c.clickedChecked;
        doc->contrastsChangedDuringRun = false;
        window->runActive = c.runActive;
        window->mapsChanged = false;
        window->ConjunctionOfContrastsOp->setChecked(!c.clickedChecked);
        window->ConjunctionOfContrastsOp->click();
        EXPECT_EQ(window->ConjunctionOfContrastsOp->isChecked(), c.boxAfter) << c.name;
        EXPECT_EQ(doc->conjunctionAnalysis, c.conjunction) << c.name;
        EXPECT_EQ(window->mapsChanged, c.mapsChanged) << c.name;
        // The document notes the change only while a run is active, and only if the click was
        // accepted.
        EXPECT_EQ(doc->contrastsChangedDuringRun, c.runActive && c.mapsChanged) << c.name;
    }
    window->runActive = false;
}

TEST_F(Postprocessing, ParadigmHelpFileMustExist) {
    window->ParadigmHelpFile = dir.filePath("missing.html");
    window->slotShowIFISHelpHTML();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("IFIS paradigm help file not found!"));
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    ASSERT_TRUE(writeBytes(window->ParadigmHelpFile, "<html></html>"));
    window->slotShowIFISHelpHTML();
    // The list was not cleared, so a count still at 1 means the second call, with the file now
    // present, added no message.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

} // namespace
