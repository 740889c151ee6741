// The neurofeedback window on a small synthetic document: baseline shifts, the placeholder, the
// Pong values, the canvas picture, delayed feedback against numpy and the options dialog.
#include "app/neurofeedback/DelayedFeedbackDlg.h"
#include "feedback/FeedbackFiles.h"
#include "support/FileTestSupport.h"
#include "support/PixelTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/neurofeedback/NeurofeedbackOptionsDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <vector>

namespace {

// Intervals are 1-based and inclusive, as in a protocol file, while the tests count volumes from
// 0: {7, 14} covers volumes 6 to 13 in terms of currentTimePoint.
ProtocolCondition condition(const char* name, std::vector<std::pair<int, int>> intervals) {
    ProtocolCondition c;
    c.name = QString::fromLatin1(name);
    for (const auto& [from, to] : intervals)
        c.addInterval(from, to);
    return c;
}

// Each test sets up the document first, then adds ROIs, then calls openWindow(), because the
// dialog takes its shifts, condition lists and source options from the document when it is made. A
// ROI added later needs updateROIOptions(). After that pictureAt() moves the window to a volume
// and renders it. The dialog keeps its baseline and levels between calls, so the order of the
// volumes within a test matters.
class NeurofeedbackWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        doc = new QtMendrelDoc;
        doc->NrOfVolumes = volumes;
        doc->TR = 2000.0f;
        doc->ResolutionOfTime = 1;
        // Rest (the baseline condition, index 0) over volumes 7-14, Tap_3 before and after it.
        doc->conditions = {condition("Rest", {{7, 14}}), condition("Tap_3", {{1, 6}, {15, volumes}})};
        doc->NrOfConditions = 2;
        window.functionalDoc = doc;
        // The folder ends in a slash and the base name is run1, so the tests can look for the
        // output directly in the temporary directory, as run1-s2-16.bpg for instance.
        window.TargetFolder = dir.path() + '/';
        window.projectBaseName = QStringLiteral("run1");
    }

    // The window is a member and outlives this method, while the document lives on the heap and
    // goes here. The dialog therefore goes first, then the window's pointer to the document is
    // cleared, then the ROI windows are deleted while the document's list of them still exists,
    // and the document comes last. A test that never opened the dialog deletes a null pointer,
    // which does nothing.
    void TearDown() override {
        window.currentTimePoint = -1;
        delete dialog;
        window.functionalDoc = nullptr;
        for (TimeCoursePlotDlg* roi : doc->roiPlots)
            delete roi;
        delete doc;
    }

    // A ROI window whose mean is value(t).
    TimeCoursePlotDlg* addROI(const std::function<float(int)>& value) {
        auto* roi = new TimeCoursePlotDlg(&window);
        roi->document = doc;
        roi->nrOfTimePoints = volumes;
        roi->trMsec = 2000;
        // The fill also sets the size to one value for each volume, so it has to come before the
        // setValue() calls below.
        roi->values.fill(0.0f, volumes);
        for (int t = 0; t < volumes; t++)
            roi->setValue(0, t, value(t));
        roi->copyProtocol();
        doc->roiPlots.append(roi);
        // The count is kept beside the list by hand; both must grow together for the source
        // options to match the ROIs.
        doc->NrOfROIs++;
        return roi;
    }

    // Makes the dialog through the main window's own slot, as the menu would, and fixes the canvas
    // at 400 x 400. The pixel positions in the tests hold for that size only, so the size is
    // checked again once the pending layout events have been handled.
    void openWindow() {
        window.slotShowNeurofeedbackDlg();
        dialog = dynamic_cast<NeurofeedbackDlg*>(window.neurofeedbackDlg);
        ASSERT_NE(dialog, nullptr);
        dialog->renderArea->setFixedSize(400, 400);
        dialog->adjustSize();
        QApplication::processEvents();
        ASSERT_EQ(dialog->renderArea->size(), QSize(400, 400));
    }

    // The picture of volume t.
    QImage pictureAt(int t) {
        // The volume is 0-based. It is set before the repaint, which computes the level and draws
        // from it; the image returned is the result of that repaint.
        window.currentTimePoint = t;
        dialog->repaintDisplay();
        return dialog->displayImage();
    }

    static constexpr int volumes = 40;
    // Declared before the window, so the recorder is in place while the window is built and is
    // destroyed after it.
    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    Kestrion window;
    QtMendrelDoc* doc = nullptr;
    NeurofeedbackDlg* dialog = nullptr;
};

// The rows agree with a start shift of 6 s and an end shift of 2 s expressed in volumes: at 1000
// ms this gives 6000 / 1000 = 6 and 2000 / 1000 = 2. The stop shift of the no-feedback condition
// follows the same 2 s.
TEST_F(NeurofeedbackWindow, BaselineShiftsFollowTheRunsRepetitionTime) {
    struct Case {
        float tr;
        int start, end;
    };
    for (const Case& c : std::vector<Case>{{2000.0f, 3, 1}, {1000.0f, 6, 2}, {500.0f, 12, 4}}) {
        // The TR must be set before the window opens, since the shifts are derived for the new
        // dialog. Each row therefore gets a dialog of its own.
        doc->TR = c.tr;
        openWindow();
        EXPECT_EQ(dialog->BaselineStartShiftTRsSpBx->value(), c.start) << c.tr;
        EXPECT_EQ(dialog->BaselineEndShiftTRsSpBx->value(), c.end) << c.tr;
        EXPECT_EQ(dialog->baselineStartShift, c.start) << c.tr;
        EXPECT_EQ(dialog->noFeedbackStopShift, c.end) << c.tr;
        EXPECT_EQ(dialog->BaselineCondCmBx->count(), 2);
        EXPECT_EQ(dialog->BaselineCondCmBx->currentText(), QStringLiteral("Rest"));
        delete dialog;
        // Without this reset TearDown would delete the last row's dialog a second time.
        dialog = nullptr;
        EXPECT_EQ(window.neurofeedbackDlg, nullptr) << "a deleted window leaves no pointer behind";
    }
}

// Volume 15: the Rest block (volumes 6-13, 0-based) has ended one volume ago, so its mean from
// volume 6 + 3 to 14 is the baseline; the current value against it gives the Pong value.
TEST_F(NeurofeedbackWindow, PongValueIsTheChangeAsAFractionOfMaxPSC) {
    // The baseline window runs from volume 9 to 14 and sees only 100. Volume 15 is 0.5 % above it,
    // and 0.5 / 2.0 of Max PSC gives the 0.25 in the file; the 3 after it agrees with the target
    // level of Tap_3.
    addROI([](int t) { return t == 15 ? 100.5f : 100.0f; });
    openWindow();
    dialog->m_FeedbackPongSubject2->click();
    ASSERT_EQ(dialog->feedbackType(), FeedbackType::PongS2);
    EXPECT_DOUBLE_EQ(dialog->MaxPSCFlSpBx->value(), 2.0);

    FeedbackFileWriter writer;
    // The run's folder and base name are handed over once here; the later writes pass only the
    // dialog and the volume.
    writer.startRun(window.TargetFolder, window.projectBaseName);
    // A new window, volumes 1 to 10: the placeholder and the values 0 0.
    for (int t : {0, 5, 9}) {
        const QImage picture = pictureAt(t);
        EXPECT_EQ(pixelOf(picture, 0, 0), (Rgb{0, 0, 50})) << t;
        // The volume passed is 0-based but the file name counts from 1, so volume 9 ends up in
        // run1-s2-10.bpg.
        writer.writeNeurofeedbackOutputs(*dialog, t);
        EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("run1-s2-%1.bpg").arg(t + 1))), QByteArray("0 0\n")) << t;
    }
    pictureAt(15);
    writer.writeNeurofeedbackOutputs(*dialog, 15);
    EXPECT_EQ(readBytes(dir.filePath("run1-s2-16.bpg")), QByteArray("0.25 3\n"));
    EXPECT_FLOAT_EQ(dialog->baseline, 100.0f);

    // Back before volume 11 (a new run's first volumes): the last values stay.
    const QImage placeholder = pictureAt(4);
    EXPECT_EQ(pixelOf(placeholder, 0, 0), (Rgb{0, 0, 50}));
    // The placeholder only replaces the picture. The dialog still holds the values of volume 15,
    // so the file of volume 5 repeats 0.25 3 instead of going back to 0 0.
    writer.writeNeurofeedbackOutputs(*dialog, 4);
    EXPECT_EQ(readBytes(dir.filePath("run1-s2-5.bpg")), QByteArray("0.25 3\n"));
    EXPECT_TRUE(writer.takeFailureToReport().isEmpty());
}

// Canvas 400 x 400: box height 34, width 45, the thermometer at x 178.
TEST_F(NeurofeedbackWindow, CanvasPixels) {
    TimeCoursePlotDlg* roi = addROI([](int) { return 100.0f; });
    openWindow();
    // With 1 the level rests on the current volume alone, so a case is not blended with values
    // shown before it.
    dialog->AveragePastFeedbackValuesSpBx->setValue(1);
    const Rgb grey{200, 200, 200}, yellow{200, 200, 0}, black{0, 0, 0}, red{255, 0, 0}, white{255, 255, 255};
    struct Case {
        const char* name;
        float value; // at volume 15, against the baseline 100 with Max PSC 2
        int b;
        bool noOutput;
        int x, y;
        Rgb expected;
    };
    // The level is ten times the change as a fraction of Max PSC: 100.2 is 0.2 %, a fraction of
    // 0.1 and level 1; 100.4 gives level 2. The sample points y 334 and y 300 lie one box height
    // of 34 apart, so they tell the first box from the second. At b 3 the zero line moves up,
    // which leaves room for falls below it; at b 0 a fall has no boxes to fill.
    const std::vector<Case> cases = {
        {"level 1 fills the box above the bottom line", 100.2f, 0, false, 199, 334, grey},
        {"level 1, the box's left edge is outside the fill", 100.2f, 0, false, 179, 334, black},
        {"level 1 leaves the second box empty", 100.2f, 0, false, 199, 300, black},
        {"level 2 fills the second box", 100.4f, 0, false, 199, 300, grey},
        {"no output to the subject: no fill", 100.2f, 0, true, 199, 334, black},
        {"b 3: the baseline line left of the boxes", 100.2f, 3, false, 175, 249, yellow},
        {"b 3: level 1 fills the box above the line", 100.2f, 3, false, 199, 232, grey},
        {"b 3: the target box (level 3) lies over the line", 100.2f, 3, false, 200, 249, red},
        {"b 3: level -2 fills the first box below the line", 99.4f, 3, false, 199, 265, grey},
        {"b 3: level -2 fills the second box below the line", 99.4f, 3, false, 199, 300, grey},
        {"b 0: a fall fills nothing", 99.6f, 0, false, 199, 334, black},
        {"the frame", 100.2f, 0, false, 0, 200, white},
        {"the background", 100.2f, 0, false, 100, 100, black},
        {"the target box of Tap_3", 100.2f, 0, false, 200, 249, red},
    };
    for (const Case& c : cases) {
        // Volume 15 lies just after the baseline window of 9 to 14, so a new value here moves the
        // level and leaves the baseline at 100. All three inputs are set in every case, so no case
        // depends on the one before it.
        roi->setValue(0, 15, c.value);
        dialog->BaselineDisplayLevelSpBx->setValue(c.b);
        dialog->BlockOutputOp->setChecked(c.noOutput);
        const QImage picture = pictureAt(15);
        ASSERT_EQ(picture.size(), QSize(400, 400)) << c.name;
        EXPECT_EQ(pixelOf(picture, c.x, c.y), c.expected) << c.name;
    }
}

// An option is enabled only when all the ROIs it names exist. With a single ROI just the first
// option is left, and it is checked by default.
TEST_F(NeurofeedbackWindow, SourceOptionsFollowTheNumberOfROIs) {
    addROI([](int) { return 100.0f; });
    openWindow();
    EXPECT_TRUE(dialog->m_UseTimeCourse1->isChecked());
    EXPECT_TRUE(dialog->m_UseTimeCourse1->isEnabled());
    for (QRadioButton* option : {dialog->m_UseTimeCourse2, dialog->m_UseTimeCourse3, dialog->m_UseTC1And2,
                                 dialog->m_UseTC1And3, dialog->m_UseTC2And3, dialog->m_UseTC1And2And3})
        EXPECT_FALSE(option->isEnabled()) << option->objectName().toStdString();
    EXPECT_FALSE(dialog->AverageROIsOp->isEnabled());
    EXPECT_FALSE(dialog->UseSVMOutputOp->isEnabled()) << "no classifier runs";

    addROI([](int) { return 100.0f; });
    // The dialog is already open, so it has to be told about the new ROI. Until then the pair's
    // button stays disabled, and click() on a disabled button does nothing.
    dialog->updateROIOptions();
    EXPECT_TRUE(dialog->m_UseTC1And2->isEnabled());
    EXPECT_FALSE(dialog->m_UseTC1And3->isEnabled());
    EXPECT_TRUE(dialog->VisualizeMultipleROIsOp->isEnabled());
    dialog->m_UseTC1And2->click();
    // Modes 3 to 6 stand for ROIs 1+2, 1+3, 2+3 and all three; -1 means that no source can be
    // used.
    EXPECT_EQ(dialog->selectedROIMode(), 3);
    EXPECT_FALSE(dialog->m_UseTimeCourse1->isChecked());
}

// Two ROIs side by side: ROI 1 rises by 0.2 %, ROI 2 falls by nothing; each thermometer shows its own.
TEST_F(NeurofeedbackWindow, VisualizedPairShowsTwoThermometers) {
    addROI([](int t) { return t == 15 ? 100.2f : 100.0f; });
    // From 200 to 200.8 is a rise of 0.4 %, or 0.2 of Max PSC 2, so this ROI reaches level 2 while
    // the first one, with 0.2 %, reaches level 1. The different baselines show that each ROI is
    // measured against its own rest mean.
    addROI([](int t) { return t == 15 ? 200.8f : 200.0f; });
    openWindow();
    dialog->AveragePastFeedbackValuesSpBx->setValue(1);
    dialog->m_UseTC1And2->click();
    dialog->VisualizeMultipleROIsOp->click();
    const QImage picture = pictureAt(15);
    EXPECT_FLOAT_EQ(dialog->baseline, 100.0f);
    EXPECT_FLOAT_EQ(dialog->baseline2, 200.0f);
    EXPECT_EQ(dialog->feedbackLevel, 1);
    EXPECT_EQ(dialog->feedbackLevel2, 2);
    // Thermometers at 400 / 3 - 22 = 111 and 800 / 3 - 22 = 244.
    EXPECT_EQ(pixelOf(picture, 132, 334), (Rgb{200, 200, 200}));
    // Both samples lie 21 pixels right of their thermometer's left edge: 111 + 21 = 132 and 244 +
    // 21 = 265. At the height of the second box only the ROI with level 2 is filled.
    EXPECT_EQ(pixelOf(picture, 132, 300), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixelOf(picture, 265, 300), (Rgb{200, 200, 200}));
}

// Averaging mode: the pair's or the three ROIs' mean against the mean baseline.
TEST_F(NeurofeedbackWindow, AveragedSourcesUseTheMeanOfTheirROIs) {
    // The curves are averaged before the percentage is taken. For ROIs 1 and 2 the baseline is
    // (100 + 200) / 2 = 150 and volume 15 is 150.5, so the change is 0.333 %, the fraction of Max
    // PSC 2 is 0.167 and the level rounds from 1.67 to 2. Averaging the two percentages, 0.2 and
    // 0.4, would give 0.3 % instead.
    addROI([](int t) { return t == 15 ? 100.2f : 100.0f; });
    addROI([](int t) { return t == 15 ? 200.8f : 200.0f; });
    addROI([](int t) { return t == 15 ? 303.0f : 300.0f; });
    openWindow();
    dialog->AveragePastFeedbackValuesSpBx->setValue(1);
    struct Case {
        const char* option;
        int source;
        float baseline;
        float value; // percent change / Max PSC 2
        int level;
    };
    const std::vector<Case> cases = {
        {"m_UseTC1And2", 3, 150.0f, 0.5f / 150.0f * 100.0f / 2.0f, 2},
        {"m_UseTC1And3", 4, 200.0f, 1.6f / 200.0f * 100.0f / 2.0f, 4},
        {"m_UseTC2And3", 5, 250.0f, 1.9f / 250.0f * 100.0f / 2.0f, 4},
        {"m_UseTC1And2And3", 6, 200.0f, (4.0f / 3.0f) / 200.0f * 100.0f / 2.0f, 3},
    };
    for (const Case& c : cases) {
        // The button is found by its object name, so the strings in the table must match the names
        // given in the dialog.
        dialog->findChild<QRadioButton*>(QLatin1String(c.option))->click();
        ASSERT_EQ(dialog->selectedROIMode(), c.source) << c.option;
        pictureAt(15);
        EXPECT_FLOAT_EQ(dialog->baseline, c.baseline) << c.option;
        // pongValue() gives the unrounded fraction although the thermometer is the display in use,
        // which makes a wrong mean visible where the rounded level might hide it.
        EXPECT_NEAR(dialog->pongValue(), c.value, 1e-4f) << c.option;
        EXPECT_EQ(dialog->feedbackLevel, c.level) << c.option;
        EXPECT_EQ(dialog->targetLevel(), 3) << c.option;
    }
}

// "Time course plot": the ROI window draws its plot into the canvas; its own pane is left as it was.
TEST_F(NeurofeedbackWindow, TimeCoursePlotIsDrawnByTheROIWindow) {
    // An unusual background colour shows that the plot itself painted the canvas: the corner pixel
    // must take the document's colour and not the black of the thermometer display.
    doc->BackgroundColor[0] = 10;
    doc->BackgroundColor[1] = 20;
    doc->BackgroundColor[2] = 30;
    TimeCoursePlotDlg* roi = addROI([](int t) { return 100.0f + t % 3; });
    roi->setCurrentTimePoint(15);
    openWindow();
    dialog->m_FeedbackTimeCourse->click();
    ASSERT_EQ(dialog->feedbackType(), FeedbackType::TimeCoursePlot);
    const QImage picture = pictureAt(15);
    ASSERT_EQ(picture.size(), QSize(400, 400));
    EXPECT_EQ(pixelOf(picture, 1, 1), (Rgb{10, 20, 30}));
    // The ROI window is lent the canvas for the drawing only; a pointer left behind would send its
    // later plots there instead of into its own pane.
    EXPECT_EQ(roi->externalTimeCourseArea, nullptr);
    EXPECT_FLOAT_EQ(roi->getValue(0, 15), 100.0f);

    // A pair: ROI 1 draws the mean curve and gets its own back.
    addROI([](int) { return 500.0f; });
    dialog->updateROIOptions();
    dialog->m_UseTC1And2->click();
    const QImage pairPicture = pictureAt(15);
    EXPECT_EQ(pixelOf(pairPicture, 1, 1), (Rgb{10, 20, 30}));
    EXPECT_NE(pairPicture, picture) << "the mean curve differs from ROI 1's";
    // The mean curve is written into ROI 1's own values for the drawing, so the original is saved
    // first, one value for each volume. The loop below checks that it was put back in full, as
    // later baselines are computed from those values.
    EXPECT_EQ(dialog->savedROICurve.size(), size_t(volumes));
    for (int t = 0; t < volumes; t++)
        ASSERT_FLOAT_EQ(roi->getValue(0, t), 100.0f + t % 3) << t;
}

TEST_F(NeurofeedbackWindow, InstructionAnnouncesTheNextBlock) {
    // A constant curve keeps the level at 0, so no thermometer fill of the same grey can be
    // counted as text.
    addROI([](int) { return 100.0f; });
    openWindow();
    // Volume 13 is the last Rest volume: the bottom row shows "Tap" in light grey.
    auto greyInBottomRows = [](const QImage& picture) {
        int count = 0;
        for (int y = 340; y < 400; y++)
            for (int x = 150; x < 250; x++)
                if (pixelOf(picture, x, y) == (Rgb{200, 200, 200}))
                    count++;
        return count;
    };
    // Only pixels of the exact grey count, and the bound is loose because the number depends on
    // the font. Tap_3 starts at volume 14, so the text belongs to volume 13 alone and volume 12
    // must have none.
    EXPECT_GT(greyInBottomRows(pictureAt(13)), 10);
    EXPECT_EQ(greyInBottomRows(pictureAt(12)), 0);
    dialog->ShowConditionNameAsInstructionOp->setChecked(false);
    EXPECT_EQ(greyInBottomRows(pictureAt(13)), 0);
}

TEST_F(NeurofeedbackWindow, ControlDTogglesTheDiagnostics) {
    addROI([](int) { return 100.0f; });
    openWindow();
    // The held keys are set in the shared input state as well as in the key event, so that both
    // agree on what is pressed.
    inputState.controlHeld = true;
    QTest::keyClick(dialog, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(dialog->showDiagnostics);
    inputState.shiftHeld = true;
    QTest::keyClick(dialog, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(dialog->showDiagnostics) << "Shift held: no toggle";
    // The input state is not part of the fixture and would carry the held keys into later tests.
    inputState = InputState();
}

// The two entries are judged separately: the 0 for ROI 1 is refused and its default of 2 stays,
// while the 1.5 for ROI 2 is taken over and reaches its box. A maximum of 0 could not serve as the
// divisor of the percent change.
TEST_F(NeurofeedbackWindow, AMaximumOfZeroInTheDocumentIsRefusedWithAMessage) {
    doc->maxPSC[0] = 0.0f;
    doc->maxPSC[1] = 1.5f;
    openWindow();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("A maximum percent signal change must be above 0 - kept the earlier value for ROI 1: 0."));
    EXPECT_FLOAT_EQ(dialog->maxPSC[0], 2.0f);
    EXPECT_FLOAT_EQ(dialog->maxPSC[1], 1.5f);
    EXPECT_DOUBLE_EQ(dialog->MaxPSC2FlSpBx->value(), 1.5);
}

// Delayed feedback with the defaults and a trial onset at volume 20: written at volume 35 from the
// volumes 12-30, compared with numpy's least squares on the program's own convolved boxcar.
TEST_F(NeurofeedbackWindow, DelayedFeedbackMatchesLeastSquares) {
    // The offsets count from the onset at 20. The trial window from -8 to 10 covers volumes 12 to
    // 30, which makes 19 samples, and the update offset of 15 puts the writing at volume 35. The
    // curve adds a response of 12 at volumes 22 to 32 to a small sine, so the fit has both a
    // signal and some residual.
    doc->conditions = {condition("Rest", {{1, 19}, {31, volumes}}), condition("Task", {{20, 30}})};
    window.NrOfVolumesToSkip = 0;
    addROI([](int t) { return 1000.0f + 3.0f * std::sin(0.7f * t) + (t >= 22 && t <= 32 ? 12.0f : 0.0f); });
    openWindow();
    dialog->DelayedFeedbackOp->click();
    DelayedFeedbackDlg* delayed = dialog->findChild<DelayedFeedbackDlg*>(QStringLiteral("DelayedFeedbackDlg"));
    ASSERT_NE(delayed, nullptr);
    EXPECT_TRUE(delayed->isVisible());
    EXPECT_EQ(delayed->ReferenceConditionCmBx->currentText(), QStringLiteral("Task"));
    // The first block lasts 11 volumes: 11 + 4 volumes of response.
    EXPECT_EQ(delayed->ModulationToSpBx->value(), 15);
    EXPECT_EQ(delayed->UpdateFeedbackFileSpBx->value(), 16);
    delayed->ModulationToSpBx->setValue(10);
    delayed->UpdateFeedbackFileSpBx->setValue(15);

    const QString path = dir.filePath("DelayedFeedback.txt");
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); // an old run's file
    // The loop runs one volume past the update. The size check below expects exactly one line, so
    // a second line added at volume 36 would fail it.
    for (int t = 30; t <= 36; t++) {
        window.currentTimePoint = t;
        dialog->checkDelayedFeedback();
        if (t == 34) {
            EXPECT_EQ(readBytes(path), QByteArray()) << "nothing before the update volume";
        }
    }
    const QByteArray line = readBytes(path);
    // The line has 6 characters of trial number and padding, 12 for the value and the line end: 6
    // + 12 + 1 = 19.
    ASSERT_EQ(line.size(), 19) << line.constData();
    EXPECT_EQ(line.left(6), QByteArray("  1   "));
    EXPECT_TRUE(line.endsWith('\n'));
    const float written = line.mid(6, 12).trimmed().toFloat();
    EXPECT_EQ(delayed->MessageEd->text(), QStringLiteral("SAVED:  1   %1").arg(written));

    // The boxcar is 0 for the 8 samples before the onset and 1 for the 11 from volume 20 to 30.
    // The document convolves it in place with its own response function, so the script checks only
    // the least squares fit and not the shape of the model.
    std::vector<float> predictor(19, 0.0f);
    for (int i = 8; i < 19; i++)
        predictor[static_cast<size_t>(i)] = 1.0f;
    doc->convolveWithHRF(predictor.data(), 19);
    const QString data = dir.filePath("trial.bin");
    {
        QFile file(data);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QDataStream writes big-endian and stores floats as doubles by default; both settings are
        // needed for plain little-endian 32-bit values. The layout is the sample count, the 19
        // predictor values, the 19 ROI values and the result. The script gets a tenth of the
        // number in the feedback file. The enclosing block closes the file, so everything is on
        // disk before the script reads it.
        QDataStream out(&file);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << qint32(19);
        for (float x : predictor)
            out << x;
        for (int t = 12; t <= 30; t++)
            out << doc->roiPlots[0]->getValue(0, t);
        out << written / 10.0f;
    }
    const ReferenceResult result = runReferenceScript(QStringLiteral("tests/feedback/reference/check_trial_response.py"), {data});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(NeurofeedbackWindow, DelayedFeedbackRefusesAWindowTooShortForItsModel) {
    doc->conditions = {condition("Rest", {{1, 19}}), condition("Task", {{20, 30}})};
    window.NrOfVolumesToSkip = 0;
    addROI([](int) { return 1000.0f; });
    openWindow();
    dialog->DelayedFeedbackOp->click();
    auto* delayed = dialog->findChild<DelayedFeedbackDlg*>(QStringLiteral("DelayedFeedbackDlg"));
    ASSERT_NE(delayed, nullptr);
    delayed->BaselineFromSpBx->setValue(0);
    delayed->ModulationFromSpBx->setValue(0);
    delayed->ModulationToSpBx->setValue(0);
    delayed->UpdateFeedbackFileSpBx->setValue(15);
    // Volume 35 is the onset at 20 plus the update offset of 15, so the check is due and has to
    // refuse. One sample cannot carry the fit, so neither the file nor the message line may show a
    // result.
    window.currentTimePoint = 35;
    dialog->checkDelayedFeedback();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Delayed feedback: the trial window from 0 to 0 holds 1 samples - at least 2 are needed."));
    EXPECT_FALSE(QFile::exists(dir.filePath("DelayedFeedback.txt")));
    EXPECT_TRUE(delayed->MessageEd->text().isEmpty());
}

TEST_F(NeurofeedbackWindow, DelayedFeedbackReadsTheProtocolFileWithoutADocument) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList conditions;
        QString message;
    };
    // The header is shared by the cases. Each takes a copy before replacing %1, because replace()
    // changes the array it is called on.
    const QByteArray header = "FileVersion: 2\nResolutionOfTime: %1\nExperiment: x\nBackgroundColor: 0 0 0\n"
                              "TextColor: 255 255 255\nTimeCourseColor: 255 255 255\nTimeCourseThick: 3\n"
                              "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n";
    const QString path = dir.filePath("p.prt");
    const std::vector<Case> cases = {
        {"volume protocol",
         QByteArray(header).replace("%1", "Volumes") +
             "NrOfConditions: 2\nRest\n1\n1 10\nColor: 1 2 3\nTap_2\n1\n11 18\nColor: 4 5 6\n",
         {"Rest", "Tap_2"},
         QString()},
        {"millisecond protocol",
         QByteArray(header).replace("%1", "msec") + "NrOfConditions: 1\nRest\n1\n0 1000\nColor: 1 2 3\n",
         {},
         QStringLiteral("This is a millisecond protocol - only volume-based protocols supported.")},
        {"missing file", QByteArray(), {}, QStringLiteral("ERROR: Can not open protocol file: \"%1\" !").arg(path)},
    };
    window.functionalDoc = nullptr;
    window.TR = 2000.0f;
    window.StimulationProtocol = path;
    openWindow();
    for (const Case& c : cases) {
        // The file of the case before is removed first; the missing file case has no text and
        // relies on this.
        QFile::remove(path);
        if (!c.text.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        dialogs.clear();
        // With the old dialog gone the next call builds a new one, which reads the protocol file
        // again. The messages are cleared just before, so the count below belongs to this case
        // alone.
        delete dialog->delayedFeedbackDlg;
        dialog->onDelayedFeedbackOptions();
        DelayedFeedbackDlg* delayed = dialog->delayedFeedbackDlg;
        ASSERT_NE(delayed, nullptr) << c.name;
        QStringList shown;
        for (int i = 0; i < delayed->ReferenceConditionCmBx->count(); i++)
            shown << delayed->ReferenceConditionCmBx->itemText(i);
        EXPECT_EQ(shown, c.conditions) << c.name;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name;
            // The length comes from Tap_2, volumes 11 to 18, and not from the 10 volumes of Rest:
            // 8 + 4 = 12.
            EXPECT_EQ(delayed->ModulationToSpBx->value(), 8 + 4) << c.name; // Tap_2 lasts 8 volumes
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
            EXPECT_EQ(dialogs.messages[0].text, c.message) << c.name;
        }
    }
    window.functionalDoc = doc;
}

// Without a run the condition lists come from the protocol file of the run settings.
TEST_F(NeurofeedbackWindow, WithoutADocumentTheConditionsComeFromTheProtocolFile) {
    const QString path = dir.filePath("run.prt");
    ASSERT_TRUE(writeBytes(path, "FileVersion: 2\nResolutionOfTime: Volumes\nExperiment: x\nBackgroundColor: 0 0 0\n"
                                 "TextColor: 255 255 255\nTimeCourseColor: 255 255 255\nTimeCourseThick: 3\n"
                                 "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\nNrOfConditions: 2\n"
                                 "Fixation\n1\n1 10\nColor: 1 2 3\nUp_Left_2_5\n1\n11 18\nColor: 4 5 6\n"));
    window.functionalDoc = nullptr;
    // Without a document the TR of the main window takes its place, so 1000 ms again gives shifts
    // of 6 and 2.
    window.TR = 1000.0f;
    window.StimulationProtocol = path;
    openWindow();
    QStringList names;
    for (int i = 0; i < dialog->BaselineCondCmBx->count(); i++)
        names << dialog->BaselineCondCmBx->itemText(i);
    EXPECT_EQ(names, (QStringList{"Fixation", "Up_Left_2_5"}));
    EXPECT_EQ(dialog->BaselineStartShiftTRsSpBx->value(), 6);
    EXPECT_EQ(dialog->BaselineEndShiftTRsSpBx->value(), 2);
    EXPECT_FALSE(dialog->m_UseTimeCourse1->isEnabled());
    EXPECT_EQ(dialog->selectedROIMode(), -1);

    NeurofeedbackOptionsDlg options(dialog);
    // The arguments are the condition index and the start and stop shifts. An index of 1 ticks the
    // group box and selects the second name, which is shown whole, underscores included.
    options.prepare(1, 4, 2);
    EXPECT_EQ(options.NoFbCondCmBx->count(), 2);
    EXPECT_TRUE(options.NoFeedbackConditionGrpBx->isChecked());
    EXPECT_EQ(options.NoFbCondCmBx->currentText(), QStringLiteral("Up_Left_2_5"));
    EXPECT_EQ(options.NoFbStartShiftTRsSpBx->value(), 4);

    // A missing file: the editor's reader says so; the lists stay empty.
    window.StimulationProtocol = dir.filePath("gone.prt");
    // Running init() again replaces the lists instead of adding to them. Unlike the delayed
    // feedback dialog, which reports a protocol file it cannot open, this one stays silent.
    dialog->init();
    EXPECT_EQ(dialog->BaselineCondCmBx->count(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "a file that does not exist is not read at all";
    window.functionalDoc = doc;
}

// The options dialog runs modally; the test answers it from the event loop.
TEST_F(NeurofeedbackWindow, OptionsTakeTheNoFeedbackSettingsOnlyWhenAccepted) {
    addROI([](int) { return 100.0f; });
    openWindow();
    window.topVoxelRatio = 0.125f;
    struct Case {
        const char* name;
        bool check;
        int condition;
        int start, stop;
        const char* button;
        int expectedCondition, expectedStart, expectedStop;
    };
    // The cases build on each other: the cancelled one must still find the 0, 4 and 5 accepted
    // before it, and the unchecked one sets the condition to -1 while its shifts of 9 are ignored.
    const std::vector<Case> cases = {
        {"accepted with Rest", true, 0, 4, 5, "OkBtn", 0, 4, 5},
        {"cancelled", true, 1, 7, 8, "CancelBtn", 0, 4, 5},
        {"accepted unchecked: no condition, the shifts stay", false, 1, 9, 9, "OkBtn", -1, 4, 5},
    };
    for (const Case& c : cases) {
        int percentShown = -1;
        // The click on OptionsBtn below blocks until the modal dialog closes, so the answer has to
        // be queued first; the dialog's own event loop then runs it. The captured locals stay
        // alive because the click returns only afterwards. If the answer never ran, percentShown
        // would still be -1.
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<NeurofeedbackOptionsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            percentShown = options->DynamicROIsTopPercentSpBx->value();
            options->NoFeedbackConditionGrpBx->setChecked(c.check);
            options->NoFbCondCmBx->setCurrentIndex(c.condition);
            options->NoFbStartShiftTRsSpBx->setValue(c.start);
            options->NoFbStopShiftTRsSpBx->setValue(c.stop);
            options->findChild<QPushButton*>(QLatin1String(c.button))->click();
        });
        dialog->OptionsBtn->click();
        EXPECT_EQ(percentShown, 13) << c.name << ": 0.125 shows 13 %";
        EXPECT_EQ(dialog->noFeedbackCondition, c.expectedCondition) << c.name;
        EXPECT_EQ(dialog->noFeedbackStartShift, c.expectedStart) << c.name;
        EXPECT_EQ(dialog->noFeedbackStopShift, c.expectedStop) << c.name;
        // Puts the ratio back, so each case starts from 0.125 whatever an accepted dialog stored.
        // The box shows whole percents, and 12.5 rounds up to 13.
        window.topVoxelRatio = 0.125f;
    }
}

// With the Tap_3 blocks as the no-feedback condition the thermometer stays empty in them.
TEST_F(NeurofeedbackWindow, NoFeedbackConditionEmptiesTheThermometer) {
    addROI([](int t) { return t >= 15 ? 100.2f : 100.0f; });
    openWindow();
    dialog->AveragePastFeedbackValuesSpBx->setValue(1);
    EXPECT_EQ(pixelOf(pictureAt(15), 199, 334), (Rgb{200, 200, 200}));
    // The fields are set directly, without the options dialog. Condition 1 is Tap_3, and with both
    // shifts at 0 its second block counts from its first volume, 14, so volume 16 lies inside. The
    // ROI stays at 100.2 from volume 15 on, so only the new setting can empty the box.
    dialog->noFeedbackCondition = 1;
    dialog->noFeedbackStartShift = 0;
    dialog->noFeedbackStopShift = 0;
    EXPECT_EQ(pixelOf(pictureAt(16), 199, 334), (Rgb{0, 0, 0}));
    EXPECT_EQ(dialog->feedbackLevel, 1) << "the level is computed, only not shown";
}

} // namespace
