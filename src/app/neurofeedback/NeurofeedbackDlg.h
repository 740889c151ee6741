#pragma once
// The window that the operator sets up for the person in the scanner. Its left part is the canvas
// whose picture the subject sees and which the run loop saves every volume for the presentation
// program. The run loop asks for the feedback once per volume (repaintDisplay): the window gathers the
// chosen ROIs' curves, the protocol lists and its options, kfeedback computes the figure (value against
// baseline, levels, texts), and the window draws it; the paint event only shows the picture, so a hidden
// window still yields its files.

#include "app/neurofeedback/NeurofeedbackChoices.h"
#include "feedback/FeedbackDisplays.h"
#include "feedback/NeurofeedbackFigure.h"
#include "feedback/NeurofeedbackPicture.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QtMendrelDoc;
class RenderArea;
class DelayedFeedbackDlg;
class TimeCoursePlotDlg;

namespace Ui {
class NeurofeedbackDlg {
public:
    QFrame* RenderFrm = nullptr;
    QGroupBox* FeedbackTypeGrpBx = nullptr;
    QRadioButton* m_FeedbackBar = nullptr;
    QRadioButton* m_FeedbackTimeCourse = nullptr;
    QRadioButton* m_FeedbackPongSubject1 = nullptr;
    QRadioButton* m_FeedbackPongSubject2 = nullptr;
    QRadioButton* DelayedFeedbackOp = nullptr;
    QPushButton* DelayedFeedbackOptionsBtn = nullptr;
    QFrame* line = nullptr;
    QCheckBox* BlockOutputOp = nullptr;
    QGroupBox* BasedOnTCNrGrpBx = nullptr;
    QRadioButton* UseSVMOutputOp = nullptr;
    QRadioButton* m_UseTimeCourse1 = nullptr;
    QRadioButton* m_UseTimeCourse2 = nullptr;
    QRadioButton* m_UseTimeCourse3 = nullptr;
    QRadioButton* m_UseTC1And2 = nullptr;
    QRadioButton* m_UseTC1And3 = nullptr;
    QRadioButton* m_UseTC2And3 = nullptr;
    QRadioButton* m_UseTC1And2And3 = nullptr;
    QGroupBox* BarControlGrpBx = nullptr;
    QLabel* AveragePastFeedbackValuesLbl = nullptr;
    QSpinBox* AveragePastFeedbackValuesSpBx = nullptr;
    QLabel* MaxPSCLbl = nullptr;
    QDoubleSpinBox* MaxPSCFlSpBx = nullptr;
    QLabel* MaxPSC2Lbl = nullptr;
    QDoubleSpinBox* MaxPSC2FlSpBx = nullptr;
    QCheckBox* m_SetToMaxValue = nullptr;
    QCheckBox* UseTCGLMB0ForBaselineOp = nullptr;
    QLabel* SlidingWindowSizeLbl_2 = nullptr;
    QSpinBox* BaselineDisplayLevelSpBx = nullptr;
    QCheckBox* ShowConditionNameAsInstructionOp = nullptr;
    QGroupBox* MultiROIIntegrationOp = nullptr;
    QRadioButton* AverageROIsOp = nullptr;
    QRadioButton* VisualizeMultipleROIsOp = nullptr;
    QGroupBox* BaselineConditionGrpBx = nullptr;
    QLabel* BaselineCondLbl = nullptr;
    QComboBox* BaselineCondCmBx = nullptr;
    QLabel* BaselineStartShiftTRsLbl = nullptr;
    QSpinBox* BaselineStartShiftTRsSpBx = nullptr;
    QLabel* BaselineEndShiftTRsLbl = nullptr;
    QSpinBox* BaselineEndShiftTRsSpBx = nullptr;
    QPushButton* OptionsBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    void setupUi(QDialog* dialog);
};
} // namespace Ui

class NeurofeedbackDlg : public QDialog,
                         public Ui::NeurofeedbackDlg,
                         public NeurofeedbackDisplay,
                         public NeurofeedbackState,
                         public NeurofeedbackSettings {
    Q_OBJECT

public:
    explicit NeurofeedbackDlg(QWidget* parent = nullptr);
    ~NeurofeedbackDlg() override;

    // ---- What the run loop and the ROI file use ---------------------------------------------------
    FeedbackType feedbackType() const override;
    QImage displayImage() const override;
    float pongValue() const override { return feedbackValue; }
    int targetLevel() const override { return currentTargetLevel; }
    // Takes the main window's functional document when it changed (a new run), computes the
    // feedback, draws the canvas picture and schedules the canvas's repaint.
    void repaintDisplay() override;
    void updateSVMOutputOption() override;
    void checkDelayedFeedback() override;
    float feedbackMaximum(int roi) const override;
    void loadMaxPSCValues() override;

    // ---- Operations -------------------------------------------------------------------------------
    void init();
    void updateROIOptions();
    // The computation of the current volume, then the picture drawn into the canvas.
    void drawFeedback();
    void updateRenderArea();
    void setDocument(QtMendrelDoc* doc);
    // The user's choices, kept by the main window when this window goes with its run, and taken back
    // by the next run's window.
    NeurofeedbackChoices choices() const;
    void takeChoices(const NeurofeedbackChoices& chosen);
    // The source index: 0-2 one ROI, 3-5 the pairs, 6 the three ROIs, -1 none or the classifier.
    int selectedROIMode() const;
    // The trial's response in percent of the constant, from onset + baselineFrom to onset +
    // modulationTo of the chosen single ROI; false with the reason when it can not be estimated.
    bool computeTrialPSC(int onset, int baselineFrom, int baselineTo, int modulationFrom, int modulationTo,
                         float* value, QString* problem);

    // ---- State ------------------------------------------------------------------------------------
    // The numbers kept from volume to volume and the settings outside the controls are the inherited
    // NeurofeedbackState and NeurofeedbackSettings.
    QPointer<QtMendrelDoc> document;
    RenderArea* renderArea = nullptr;
    QPointer<DelayedFeedbackDlg> delayedFeedbackDlg;
    // The first ROI window's own curve while it draws the mean curve of the chosen ROIs.
    std::vector<float> savedROICurve;

public Q_SLOTS:
    void selectedSVMOutput();
    void selectedROI1TimeCourse();
    void selectedROI2TimeCourse();
    void selectedROI3TimeCourse();
    void selectedROI1And2TimeCourse();
    void selectedROI1And3TimeCourse();
    void selectedROI2And3TimeCourse();
    void selectedROI1And2And3TimeCourse();
    void selectedMultiROIAveragingMode();
    void selectedMultiROIVisualizationMode();
    void selectedBarFeedback();
    void selectedTCPlotFeedback();
    void changedArrowLevel();
    void selectedDelayedFeedback();
    void onDelayedFeedbackOptions();
    void changeMaxPSC();
    void setMaxPSCValue();
    void setMaxClassifierOutputValue();
    void invokeOptionsDlg();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Clears every ROI option, checks the chosen one and redraws when the document has its ROIs.
    void selectROIOption(QRadioButton* option, int roisNeeded);
    void redraw();
    bool computationValid() const;
    TimeCoursePlotDlg* roiWindow(int index) const;
    float displayedValue(int roi, int t) const;
    float roiBeta0(int roi) const;
    NeurofeedbackRoi roiReading(int roi) const;
    // Builds the document's condition lists when the computation reads them, then collects the ROI
    // curves, the lists and the options of the current volume.
    NeurofeedbackInputs gatherInputs();
    // The figure of the current volume; the maxima it raised are shown in their spin boxes.
    void computeFeedback();
    // Drawing: the canvas picture of the figure; nothing here changes the window.
    void drawFigure() const;
    // Black background and frame; the box geometry of the canvas.
    ThermometerGeometry beginThermometerPicture(QPainter& painter) const;
    void drawThermometers() const;
    void drawTimeCourseDisplay() const;
    void drawInstructionAndDiagnostics(QPainter& painter) const;
    int currentTime() const;
    QList<QRadioButton*> roiOptions() const;

    NeurofeedbackFigure figure; // of the last computation
    // Set by the user's edits only; what init derives from the run is not a choice.
    std::optional<int> chosenStartShift;
    std::optional<int> chosenEndShift;
    bool noFeedbackChosen = false;

public:
    const NeurofeedbackFigure& lastFigure() const { return figure; }
};
