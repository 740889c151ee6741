/*
 * Builds the neurofeedback window and keeps the choices that decide what the subject sees:
 * feedback type, ROI or classifier source, scaling maxima and baseline points. The run reaches it
 * through repaintDisplay(), which first follows the main window to a new document, then draws the
 * picture and schedules the canvas to show it. User clicks go through slots that put the radio
 * buttons into a consistent state, match them to the number of ROIs and redraw. setDocument() just
 * stores the pointer, so init() or updateROIOptions() has to follow it. When the window is
 * destroyed its choices go to the main window, and the next window's init() takes them back over
 * its defaults.
 */
#include "app/neurofeedback/NeurofeedbackDlg.h"

#include "app/neurofeedback/DelayedFeedbackDlg.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "feedback/NeurofeedbackComputation.h"
#include "feedback/NeurofeedbackFigure.h"
#include "app/neurofeedback/NeurofeedbackOptionsDlg.h"
#include "feedback/NeurofeedbackPicture.h"
#include "app/neurofeedback/NeurofeedbackProtocol.h"
#include "app/document/QtMendrelDoc.h"
#include "classify/RealTimeClassifierControl.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// No range is set here, so a box keeps Qt's 0 to 99 unless the caller narrows it.
QSpinBox* smallSpinBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumWidth(50);
    box->setMaximumWidth(60);
    return box;
}

QDoubleSpinBox* maxPSCSpinBox(QWidget* parent, const char* name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumWidth(50);
    box->setMaximumWidth(60);
    // The decimals come first because QDoubleSpinBox rounds its limits and value to them.
    box->setDecimals(maxPSCDecimals);
    box->setRange(lowestMaxPSC, highestMaxPSC);
    box->setSingleStep(0.5);
    box->setValue(2.0);
    return box;
}

// Sets the object name and, where the type has one, the text or title, then returns the widget so
// that creation and naming fit in one expression. The branches are resolved at compile time, so a
// QComboBox or QFrame without setText() still compiles.
template <typename T> T* named(T* widget, const char* name, const QString& text = QString()) {
    widget->setObjectName(QLatin1String(name));
    if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLabel, T>) {
        if (!text.isEmpty())
            widget->setText(text);
    } else if constexpr (std::is_base_of_v<QGroupBox, T>) {
        widget->setTitle(text);
    }
    return widget;
}

// An auto-exclusive radio button can not be unchecked directly.
void uncheck(QRadioButton* option) {
    // Exclusivity is switched back on afterwards so that later clicks exclude each other again.
    // setChecked() emits toggled but not clicked, so the selection slots do not run from here.
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}

// Whether the maximum can scale a percent signal change.
bool usableMaximum(float value) {
    // The finite test is needed for infinity, which would pass the comparison and scale every
    // change to zero.
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

// Lays out three columns: the canvas on the left over five rows, feedback type and settings in the
// middle, sources and baseline on the right. Radio buttons exclude each other within their parent,
// so the group boxes make type, source and multi-ROI mode independent choices.
void Ui::NeurofeedbackDlg::setupUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral(" Neurofeedback [Display for Subject]"));
    dialog->resize(706, 465);
    dialog->setSizeGripEnabled(true);
    auto* grid = new QGridLayout(dialog);

    RenderFrm = named(new QFrame(dialog), "RenderFrm");
    RenderFrm->setFrameShape(QFrame::NoFrame);
    // The frame gets an empty layout here; the constructor inserts the canvas and relies on it
    // being a QVBoxLayout.
    new QVBoxLayout(RenderFrm);
    grid->addWidget(RenderFrm, 0, 0, 5, 1);

    FeedbackTypeGrpBx = named(new QGroupBox(dialog), "FeedbackTypeGrpBx", QStringLiteral("Feedback type"));
    auto* types = new QGridLayout(FeedbackTypeGrpBx);
    m_FeedbackBar = named(new QRadioButton(FeedbackTypeGrpBx), "m_FeedbackBar", QStringLiteral("Thermometer"));
    m_FeedbackTimeCourse =
        named(new QRadioButton(FeedbackTypeGrpBx), "m_FeedbackTimeCourse", QStringLiteral("Time course plot"));
    m_FeedbackPongSubject1 =
        named(new QRadioButton(FeedbackTypeGrpBx), "m_FeedbackPongSubject1", QStringLiteral("Pong, S1"));
    m_FeedbackPongSubject2 =
        named(new QRadioButton(FeedbackTypeGrpBx), "m_FeedbackPongSubject2", QStringLiteral("Pong, S2"));
    DelayedFeedbackOp =
        named(new QRadioButton(FeedbackTypeGrpBx), "DelayedFeedbackOp", QStringLiteral("Delayed feedback"));
    DelayedFeedbackOptionsBtn =
        named(new QPushButton(FeedbackTypeGrpBx), "DelayedFeedbackOptionsBtn", QStringLiteral("Options"));
    // In a QDialog, Enter would otherwise press an auto-default button while the user is typing in
    // a spin box. The same holds for the other push buttons.
    DelayedFeedbackOptionsBtn->setAutoDefault(false);
    line = named(new QFrame(FeedbackTypeGrpBx), "line");
    line->setFrameShape(QFrame::HLine);
    BlockOutputOp = named(new QCheckBox(FeedbackTypeGrpBx), "BlockOutputOp", QStringLiteral("No output to subject"));
    types->addWidget(m_FeedbackBar, 0, 0, 1, 2);
    types->addWidget(m_FeedbackTimeCourse, 1, 0, 1, 2);
    types->addWidget(m_FeedbackPongSubject1, 2, 0);
    types->addWidget(m_FeedbackPongSubject2, 2, 1);
    types->addWidget(DelayedFeedbackOp, 3, 0);
    types->addWidget(DelayedFeedbackOptionsBtn, 3, 1);
    types->addWidget(line, 4, 0, 1, 2);
    types->addWidget(BlockOutputOp, 5, 0, 1, 2);
    grid->addWidget(FeedbackTypeGrpBx, 0, 1, 2, 1);

    BarControlGrpBx = named(new QGroupBox(dialog), "BarControlGrpBx", QStringLiteral("Feedback settings"));
    auto* settings = new QGridLayout(BarControlGrpBx);
    AveragePastFeedbackValuesLbl = named(new QLabel(BarControlGrpBx), "AveragePastFeedbackValuesLbl",
                                         QStringLiteral("Average feedback values:"));
    AveragePastFeedbackValuesSpBx = smallSpinBox(BarControlGrpBx, "AveragePastFeedbackValuesSpBx");
    AveragePastFeedbackValuesSpBx->setMinimum(1);
    MaxPSCLbl = named(new QLabel(BarControlGrpBx), "MaxPSCLbl", QStringLiteral("Max PSC 1:"));
    MaxPSCFlSpBx = maxPSCSpinBox(BarControlGrpBx, "MaxPSCFlSpBx");
    MaxPSC2Lbl = named(new QLabel(BarControlGrpBx), "MaxPSC2Lbl", QStringLiteral(" 2:"));
    MaxPSC2FlSpBx = maxPSCSpinBox(BarControlGrpBx, "MaxPSC2FlSpBx");
    m_SetToMaxValue = named(new QCheckBox(BarControlGrpBx), "m_SetToMaxValue", QStringLiteral("Set to max measured"));
    UseTCGLMB0ForBaselineOp =
        named(new QCheckBox(BarControlGrpBx), "UseTCGLMB0ForBaselineOp", QStringLiteral("Use ROI-GLM baseline (b0)"));
    SlidingWindowSizeLbl_2 =
        named(new QLabel(BarControlGrpBx), "SlidingWindowSizeLbl_2", QStringLiteral("Baseline display level:"));
    BaselineDisplayLevelSpBx = smallSpinBox(BarControlGrpBx, "BaselineDisplayLevelSpBx");
    BaselineDisplayLevelSpBx->setRange(0, 10);
    ShowConditionNameAsInstructionOp = named(new QCheckBox(BarControlGrpBx), "ShowConditionNameAsInstructionOp",
                                             QStringLiteral("Show condition name as instruction"));
    settings->addWidget(AveragePastFeedbackValuesLbl, 0, 0, 1, 3);
    settings->addWidget(AveragePastFeedbackValuesSpBx, 0, 3);
    settings->addWidget(MaxPSCLbl, 1, 0);
    settings->addWidget(MaxPSCFlSpBx, 1, 1);
    settings->addWidget(MaxPSC2Lbl, 1, 2);
    settings->addWidget(MaxPSC2FlSpBx, 1, 3);
    settings->addWidget(m_SetToMaxValue, 2, 0, 1, 4);
    settings->addWidget(UseTCGLMB0ForBaselineOp, 3, 0, 1, 4);
    settings->addWidget(SlidingWindowSizeLbl_2, 4, 0, 1, 3);
    settings->addWidget(BaselineDisplayLevelSpBx, 4, 3);
    settings->addWidget(ShowConditionNameAsInstructionOp, 5, 0, 1, 4);
    grid->addWidget(BarControlGrpBx, 2, 1, 3, 1);

    BasedOnTCNrGrpBx =
        named(new QGroupBox(dialog), "BasedOnTCNrGrpBx", QStringLiteral("Based on time course / classifier"));
    auto* sources = new QVBoxLayout(BasedOnTCNrGrpBx);
    // The classifier option shares its parent with the ROI options, so a click on one of them
    // releases the other.
    UseSVMOutputOp = named(new QRadioButton(BasedOnTCNrGrpBx), "UseSVMOutputOp", QStringLiteral("SVM output"));
    m_UseTimeCourse1 = named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTimeCourse1", QStringLiteral("ROI 1"));
    m_UseTimeCourse2 = named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTimeCourse2", QStringLiteral("ROI 2"));
    m_UseTimeCourse3 = named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTimeCourse3", QStringLiteral("ROI 3"));
    m_UseTC1And2 = named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTC1And2", QStringLiteral("ROI 1 + ROI 2"));
    m_UseTC1And3 = named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTC1And3", QStringLiteral("ROI 1 + ROI 3"));
    m_UseTC2And3 = named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTC2And3", QStringLiteral("ROI 2 + ROI 3"));
    m_UseTC1And2And3 =
        named(new QRadioButton(BasedOnTCNrGrpBx), "m_UseTC1And2And3", QStringLiteral("ROI 1 + ROI 2 + ROI 3"));
    for (QRadioButton* option : {UseSVMOutputOp, m_UseTimeCourse1, m_UseTimeCourse2, m_UseTimeCourse3, m_UseTC1And2,
                                 m_UseTC1And3, m_UseTC2And3, m_UseTC1And2And3})
        sources->addWidget(option);
    grid->addWidget(BasedOnTCNrGrpBx, 0, 2);

    MultiROIIntegrationOp = named(new QGroupBox(dialog), "MultiROIIntegrationOp", QStringLiteral("Multi-ROI integration"));
    auto* integration = new QVBoxLayout(MultiROIIntegrationOp);
    AverageROIsOp =
        named(new QRadioButton(MultiROIIntegrationOp), "AverageROIsOp", QStringLiteral("Average multiple ROIs"));
    VisualizeMultipleROIsOp = named(new QRadioButton(MultiROIIntegrationOp), "VisualizeMultipleROIsOp",
                                    QStringLiteral("Visualize multiple ROIs"));
    AverageROIsOp->setChecked(true);
    integration->addWidget(AverageROIsOp);
    integration->addWidget(VisualizeMultipleROIsOp);
    grid->addWidget(MultiROIIntegrationOp, 1, 2);

    BaselineConditionGrpBx =
        named(new QGroupBox(dialog), "BaselineConditionGrpBx", QStringLiteral("Feedback baseline data points"));
    auto* baselineGrid = new QGridLayout(BaselineConditionGrpBx);
    BaselineCondLbl = named(new QLabel(BaselineConditionGrpBx), "BaselineCondLbl", QStringLiteral("Condition:"));
    BaselineCondCmBx = named(new QComboBox(BaselineConditionGrpBx), "BaselineCondCmBx");
    BaselineCondCmBx->setMaximumWidth(100);
    BaselineStartShiftTRsLbl =
        named(new QLabel(BaselineConditionGrpBx), "BaselineStartShiftTRsLbl", QStringLiteral("Shift at begin:"));
    BaselineStartShiftTRsSpBx = named(new QSpinBox(BaselineConditionGrpBx), "BaselineStartShiftTRsSpBx");
    BaselineStartShiftTRsSpBx->setRange(0, 99);
    BaselineEndShiftTRsLbl =
        named(new QLabel(BaselineConditionGrpBx), "BaselineEndShiftTRsLbl", QStringLiteral("Shift at end:"));
    BaselineEndShiftTRsSpBx = named(new QSpinBox(BaselineConditionGrpBx), "BaselineEndShiftTRsSpBx");
    BaselineEndShiftTRsSpBx->setRange(0, 99);
    baselineGrid->addWidget(BaselineCondLbl, 0, 0);
    baselineGrid->addWidget(BaselineCondCmBx, 0, 1);
    baselineGrid->addWidget(BaselineStartShiftTRsLbl, 1, 0);
    baselineGrid->addWidget(BaselineStartShiftTRsSpBx, 1, 1);
    baselineGrid->addWidget(BaselineEndShiftTRsLbl, 2, 0);
    baselineGrid->addWidget(BaselineEndShiftTRsSpBx, 2, 1);
    grid->addWidget(BaselineConditionGrpBx, 2, 2);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 2);

    auto* buttons = new QHBoxLayout;
    OptionsBtn = named(new QPushButton(dialog), "OptionsBtn", QStringLiteral("&Options"));
    OptionsBtn->setAutoDefault(false);
    OptionsBtn->setShortcut(QKeySequence(QStringLiteral("Alt+O")));
    CloseBtn = named(new QPushButton(dialog), "CloseBtn", QStringLiteral("&Close"));
    CloseBtn->setAutoDefault(false);
    CloseBtn->setShortcut(QKeySequence(QStringLiteral("Alt+C")));
    buttons->addWidget(OptionsBtn);
    buttons->addWidget(CloseBtn);
    grid->addLayout(buttons, 4, 2);
    // Extra width goes to the canvas column; the settings keep their size.
    grid->setColumnStretch(0, 1);
}

NeurofeedbackDlg::NeurofeedbackDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    renderArea = new RenderArea(RenderFrm);
    renderArea->setObjectName(QStringLiteral("NeurofeedbackCanvas"));
    static_cast<QVBoxLayout*>(RenderFrm->layout())->insertWidget(0, renderArea);
    AveragePastFeedbackValuesSpBx->setValue(3);

    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    for (QWidget* control : std::initializer_list<QWidget*>{
             BlockOutputOp, AveragePastFeedbackValuesSpBx, MaxPSCFlSpBx, MaxPSC2FlSpBx, BaselineDisplayLevelSpBx,
             ShowConditionNameAsInstructionOp, m_SetToMaxValue, UseTCGLMB0ForBaselineOp})
        control->setPalette(white);

    // The radio buttons are connected by clicked, which setChecked() does not emit. init() and
    // updateROIOptions() can therefore change them without starting a redraw.
    connect(UseSVMOutputOp, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedSVMOutput);
    connect(m_UseTimeCourse1, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI1TimeCourse);
    connect(m_UseTimeCourse2, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI2TimeCourse);
    connect(m_UseTimeCourse3, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI3TimeCourse);
    connect(m_UseTC1And2, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI1And2TimeCourse);
    connect(m_UseTC1And3, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI1And3TimeCourse);
    connect(m_UseTC2And3, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI2And3TimeCourse);
    connect(m_UseTC1And2And3, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedROI1And2And3TimeCourse);
    connect(AverageROIsOp, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedMultiROIAveragingMode);
    connect(VisualizeMultipleROIsOp, &QRadioButton::clicked, this,
            &NeurofeedbackDlg::selectedMultiROIVisualizationMode);
    connect(m_FeedbackBar, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedBarFeedback);
    connect(m_FeedbackTimeCourse, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedTCPlotFeedback);
    connect(DelayedFeedbackOp, &QRadioButton::clicked, this, &NeurofeedbackDlg::selectedDelayedFeedback);
    connect(DelayedFeedbackOptionsBtn, &QPushButton::clicked, this, &NeurofeedbackDlg::onDelayedFeedbackOptions);
    // valueChanged also fires when code sets the value, so methods that merely show a maximum have
    // to block it or changeMaxPSC() would store the shown number.
    connect(MaxPSCFlSpBx, &QDoubleSpinBox::valueChanged, this, &NeurofeedbackDlg::changeMaxPSC);
    connect(MaxPSC2FlSpBx, &QDoubleSpinBox::valueChanged, this, &NeurofeedbackDlg::changeMaxPSC);
    // The baseline's condition and shifts are read by the next volume's computation.
    connect(BaselineStartShiftTRsSpBx, &QSpinBox::valueChanged, this,
            [this](int value) { chosenStartShift = baselineStartShift = value; });
    // Records the shift twice: as the value in force and as the user's own choice. init() blocks
    // this signal for its defaults, which keeps the choice unset so that it can follow the next
    // run's repetition time.
    connect(BaselineEndShiftTRsSpBx, &QSpinBox::valueChanged, this,
            [this](int value) { chosenEndShift = baselineEndShift = value; });
    // activated comes from user picks alone, so refilling the list in init() leaves
    // baselineCondition as it was.
    connect(BaselineCondCmBx, &QComboBox::activated, this, [this](int index) { baselineCondition = index; });
    connect(OptionsBtn, &QPushButton::clicked, this, &NeurofeedbackDlg::invokeOptionsDlg);
    connect(CloseBtn, &QPushButton::clicked, this, &NeurofeedbackDlg::close);
}

NeurofeedbackDlg::~NeurofeedbackDlg() {
    // The main window serves its neurofeedback window every volume; it must not keep a dangling one.
    Kestrion* window = getMainWindow();
    // If another window has already taken this one's place, neither the pointer nor the stored
    // choices are touched. The choices are read in the destructor's body, while the child widgets
    // still exist.
    if (window && window->neurofeedbackDlg == this) {
        window->neurofeedbackDlg = nullptr;
        window->neurofeedbackChoices = choices();
    }
}

// ---- The display the run loop serves ------------------------------------------------------------

FeedbackType NeurofeedbackDlg::feedbackType() const {
    // The thermometer is also the answer when no type is checked, as before init() has run.
    if (m_FeedbackTimeCourse->isChecked())
        return FeedbackType::TimeCoursePlot;
    if (m_FeedbackPongSubject1->isChecked())
        return FeedbackType::PongS1;
    if (m_FeedbackPongSubject2->isChecked())
        return FeedbackType::PongS2;
    if (DelayedFeedbackOp->isChecked())
        return FeedbackType::DelayedFeedback;
    return FeedbackType::Thermometer;
}

QImage NeurofeedbackDlg::displayImage() const {
    // Copies the picture as last drawn; it does not draw a new one.
    return renderArea->pixmap.toImage();
}

void NeurofeedbackDlg::repaintDisplay() {
    // A new run brings a new functional document; the window follows the main window's one.
    Kestrion* window = getMainWindow();
    // The window keeps its own document while the main window has none. After a change the ROI
    // options are matched again, as the new run may have fewer ROIs than the checked source needs.
    if (window && window->functionalDoc && window->functionalDoc != document) {
        setDocument(window->functionalDoc);
        updateROIOptions();
    }
    drawFeedback();
    updateRenderArea();
}

float NeurofeedbackDlg::feedbackMaximum(int roi) const {
    // An index outside 0 to 2 gives the nearest ROI's maximum: -1 reads ROI 1, 5 reads ROI 3.
    return maxPSC[std::clamp(roi, 0, 2)];
}

// Takes over the document's maxima one by one, so a bad value does not hold back the others. With
// 2.5, 0 and 1.8 the first and third are stored, ROI 2 keeps its earlier maximum and a single
// warning names it. The spin boxes are not changed here.
void NeurofeedbackDlg::loadMaxPSCValues() {
    if (!document)
        return;
    QStringList refused;
    for (int i = 0; i < 3; i++) {
        if (usableMaximum(document->maxPSC[i]))
            maxPSC[i] = document->maxPSC[i];
        else
            refused << QStringLiteral("ROI %1: %2").arg(i + 1).arg(document->maxPSC[i]);
    }
    if (!refused.isEmpty())
        warningMessageBox(QStringLiteral("A maximum percent signal change must be above 0 - kept the earlier value "
                                         "for %1.")
                              .arg(refused.join(QStringLiteral(", "))),
                          QString(), this);
}

void NeurofeedbackDlg::setDocument(QtMendrelDoc* doc) {
    // Stores the pointer and no more; the ROI options still reflect the earlier document until
    // updateROIOptions() runs.
    document = doc;
}

// ---- Set-up and sources -------------------------------------------------------------------------

void NeurofeedbackDlg::init() {
    updateROIOptions();
    m_FeedbackBar->setChecked(true);
    baseline = baseline2 = 0.0f;
    loadMaxPSCValues();
    {
        // Unblocked, these calls would run changeMaxPSC() and write the boxes' rounded values back
        // into maxPSC.
        const QSignalBlocker block1(MaxPSCFlSpBx);
        const QSignalBlocker block2(MaxPSC2FlSpBx);
        MaxPSCFlSpBx->setValue(maxPSC[0]);
        MaxPSC2FlSpBx->setValue(maxPSC[1]);
    }
    ShowConditionNameAsInstructionOp->setChecked(true);
    updateSVMOutputOption();

    Kestrion* window = getMainWindow();
    // The document's repetition time is preferred, then the main window's; 2000 is the fallback
    // when neither exists.
    const double tr = document ? document->TR : (window ? window->TR : 2000.0);
    const BaselineShifts shifts = baselineShiftsForTR(tr);
    baselineStartShift = shifts.start;
    baselineEndShift = shifts.end;
    {
        // Blocked so that defaults derived from the repetition time do not count as shifts the
        // user set.
        const QSignalBlocker blockStart(BaselineStartShiftTRsSpBx);
        const QSignalBlocker blockEnd(BaselineEndShiftTRsSpBx);
        BaselineStartShiftTRsSpBx->setValue(baselineStartShift);
        BaselineEndShiftTRsSpBx->setValue(baselineEndShift);
    }

    BaselineCondCmBx->clear();
    if (document) {
        // Bounded by the count and by the list's size, since the two are separate fields and may
        // differ.
        for (int c = 0; c < document->NrOfConditions && c < static_cast<int>(document->conditions.size()); c++)
            BaselineCondCmBx->addItem(document->conditions[static_cast<size_t>(c)].name);
    } else if (window && !window->StimulationProtocol.isEmpty() && QFileInfo::exists(window->StimulationProtocol)) {
        BaselineCondCmBx->addItems(protocolEditorConditionNames(window->StimulationProtocol));
    }
    if (baselineCondition >= 0 && baselineCondition < BaselineCondCmBx->count())
        BaselineCondCmBx->setCurrentIndex(baselineCondition);
    // The periods without feedback start with the baseline's default shifts; choices accepted
    // earlier in the options dialog may replace them just below.
    noFeedbackStartShift = baselineStartShift;
    noFeedbackStopShift = baselineEndShift;
    if (window && window->neurofeedbackChoices)
        takeChoices(*window->neurofeedbackChoices);
    repaintDisplay();
}

// The position in this list is the source number used throughout: 0 to 2 are single ROIs, 3 to 5
// pairs and 6 all three. roisNeededBySource and the maxima methods depend on this order.
QList<QRadioButton*> NeurofeedbackDlg::roiOptions() const {
    return {m_UseTimeCourse1, m_UseTimeCourse2, m_UseTimeCourse3, m_UseTC1And2,
            m_UseTC1And3,     m_UseTC2And3,     m_UseTC1And2And3};
}

namespace {
// Gives the highest ROI number a source uses, not how many it combines: ROI 3 alone (source 2) and
// ROI 1 + ROI 3 (source 4) both need 3.
constexpr int roisNeededBySource[7] = {1, 2, 3, 2, 3, 3, 3};
}

int NeurofeedbackDlg::selectedROIMode() const {
    const QList<QRadioButton*> options = roiOptions();
    for (int s = 6; s >= 0; s--)
        if (options[s]->isChecked())
            return s;
    // No ROI option is checked, for instance while the classifier output is the source.
    return -1;
}

// Matches the options to the document's number of ROIs. With 2 ROIs, sources 0, 1 and 3 are
// enabled; if ROI 1 + ROI 3 was checked it is released and ROI 1 takes over. It changes the
// controls without redrawing.
void NeurofeedbackDlg::updateROIOptions() {
    const QList<QRadioButton*> options = roiOptions();
    for (QRadioButton* option : options)
        option->setEnabled(false);
    AverageROIsOp->setEnabled(false);
    VisualizeMultipleROIsOp->setEnabled(false);
    if (!document) {
        for (QRadioButton* option : options)
            uncheck(option);
        // The settings window must let go of the document too, or it would go on listing that
        // run's conditions.
        if (delayedFeedbackDlg)
            delayedFeedbackDlg->document = nullptr;
        return;
    }
    const int n = document->NrOfROIs;
    for (int s = 0; s < 7; s++) {
        options[s]->setEnabled(n >= roisNeededBySource[s]);
        // An option that is merely disabled would stay checked and still be reported by
        // selectedROIMode().
        if (n < roisNeededBySource[s] && options[s]->isChecked())
            uncheck(options[s]);
    }
    // Runs after the loop, so it also catches a source that was released there for lack of ROIs.
    if (m_UseTimeCourse1->isEnabled() && selectedROIMode() == -1)
        m_UseTimeCourse1->setChecked(true);
    if (delayedFeedbackDlg)
        delayedFeedbackDlg->document = document;
    // Averaging or showing several ROIs has a meaning from two ROIs on.
    if (n >= 2) {
        AverageROIsOp->setEnabled(true);
        VisualizeMultipleROIsOp->setEnabled(true);
    }
}

// Offers the classifier output just while incremental prediction runs. When it has ended, a window
// still using that source goes back to ROI 1.
void NeurofeedbackDlg::updateSVMOutputOption() {
    Kestrion* window = getMainWindow();
    const bool running = window && window->realTimeSVMDlg && window->realTimeSVMDlg->incrementalPredictionRunning();
    if (running) {
        UseSVMOutputOp->setEnabled(true);
        return;
    }
    UseSVMOutputOp->setEnabled(false);
    if (UseSVMOutputOp->isChecked()) {
        // Released here as well because selectROIOption() returns before doing so when there is no
        // document.
        uncheck(UseSVMOutputOp);
        selectedROI1TimeCourse();
    }
}

// ---- Slots --------------------------------------------------------------------------------------

void NeurofeedbackDlg::redraw() {
    // A click without a document leaves the picture as it is; repaintDisplay() has no such test
    // and draws in either case.
    if (!document)
        return;
    drawFeedback();
    updateRenderArea();
}

void NeurofeedbackDlg::selectedSVMOutput() {
    if (!document)
        return;
    // The options are released one by one, so the result is the same whether the slot runs from a
    // click or from a direct call.
    for (QRadioButton* option : roiOptions())
        uncheck(option);
    UseSVMOutputOp->setChecked(true);
    BaselineDisplayLevelSpBx->setValue(5);
    redraw();
}

// Makes one ROI option the sole source. roisNeeded has to agree with the option's entry in
// roisNeededBySource, as updateROIOptions() decides by the table and the redraw by this argument.
void NeurofeedbackDlg::selectROIOption(QRadioButton* option, int roisNeeded) {
    if (!document)
        return;
    uncheck(UseSVMOutputOp);
    for (QRadioButton* other : roiOptions())
        uncheck(other);
    option->setChecked(true);
    // May undo the check just made: asking for ROI 1 + ROI 3 with 2 ROIs ends with ROI 1 checked,
    // and the test below then skips the redraw.
    updateROIOptions();
    if (document->NrOfROIs >= roisNeeded)
        redraw();
}

void NeurofeedbackDlg::selectedROI1TimeCourse() {
    selectROIOption(m_UseTimeCourse1, 1);
}
void NeurofeedbackDlg::selectedROI2TimeCourse() {
    selectROIOption(m_UseTimeCourse2, 2);
}
void NeurofeedbackDlg::selectedROI3TimeCourse() {
    selectROIOption(m_UseTimeCourse3, 3);
}
void NeurofeedbackDlg::selectedROI1And2TimeCourse() {
    selectROIOption(m_UseTC1And2, 2);
}
void NeurofeedbackDlg::selectedROI1And3TimeCourse() {
    selectROIOption(m_UseTC1And3, 3);
}
void NeurofeedbackDlg::selectedROI2And3TimeCourse() {
    selectROIOption(m_UseTC2And3, 3);
}
void NeurofeedbackDlg::selectedROI1And2And3TimeCourse() {
    selectROIOption(m_UseTC1And2And3, 3);
}

void NeurofeedbackDlg::selectedMultiROIAveragingMode() {
    if (!document) {
        AverageROIsOp->setEnabled(false);
        VisualizeMultipleROIsOp->setEnabled(false);
        return;
    }
    // The mode is stored before the redraw so that it is already in force there. With fewer than
    // two ROIs it is kept but the picture stays unchanged.
    visualizeMultipleROIs = false;
    updateROIOptions();
    if (document->NrOfROIs >= 2)
        redraw();
}

void NeurofeedbackDlg::selectedMultiROIVisualizationMode() {
    if (!document) {
        AverageROIsOp->setEnabled(false);
        VisualizeMultipleROIsOp->setEnabled(false);
        return;
    }
    visualizeMultipleROIs = true;
    updateROIOptions();
    if (document->NrOfROIs >= 2)
        redraw();
}

void NeurofeedbackDlg::selectedBarFeedback() {
    redraw();
}
void NeurofeedbackDlg::selectedTCPlotFeedback() {
    redraw();
}
void NeurofeedbackDlg::changedArrowLevel() {
    redraw();
}

void NeurofeedbackDlg::selectedDelayedFeedback() {
    // Picking delayed feedback lifts the block on the subject's output and opens its settings; the
    // Options button opens them without touching the block.
    BlockOutputOp->setChecked(false);
    onDelayedFeedbackOptions();
}

void NeurofeedbackDlg::onDelayedFeedbackOptions() {
    // The settings window is created on first use and then kept, since its Close button hides it.
    // Showing it again brings back the values entered before.
    if (delayedFeedbackDlg) {
        if (document)
            delayedFeedbackDlg->document = document;
        if (delayedFeedbackDlg->isHidden())
            delayedFeedbackDlg->show();
        return;
    }
    auto* dialog = new DelayedFeedbackDlg(this);
    dialog->setObjectName(QStringLiteral("DelayedFeedbackDlg"));
    dialog->setWindowFlags(dialog->windowFlags() | Qt::Tool);
    delayedFeedbackDlg = dialog;
    if (MainWindowServices* services = getMainWindowServices())
        dialog->setPalette(services->dialogsPalette());
    dialog->document = document;
    // Needs the document assigned just above; without it the conditions would be read from the
    // protocol file instead.
    dialog->fillConditionList();
    // Beside this window, kept on the desktop.
    int x = pos().x() + frameGeometry().width();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // QRect::right() is the last pixel inside, hence the extra 1. On a desktop ending at pixel
        // 1919, x = 1700 and a width of 300 give 1700 + 300 - 1919 - 1 = 80, so the window moves
        // left to 1620.
        const int overflow = x + dialog->frameGeometry().width() - screen->availableGeometry().right() - 1;
        if (overflow > 0)
            x -= overflow;
    }
    dialog->move(x, pos().y());
    dialog->show();
}

// Shows the stored maxima of the present source, the reverse of changeMaxPSC(). Without a checked
// ROI option the boxes keep their values.
void NeurofeedbackDlg::setMaxPSCValue() {
    const int s = selectedROIMode();
    const QSignalBlocker block(MaxPSCFlSpBx);
    if (s >= 0 && s <= 2) {
        MaxPSCFlSpBx->setValue(maxPSC[s]);
    } else if (s >= 3 && s <= 5) {
        const auto [a, b] = roiPairOfSource(s);
        MaxPSCFlSpBx->setValue(maxPSC[a]);
        // The second box is not blocked, so this call can run changeMaxPSC(), which stores both
        // boxes. The first box must therefore already show maxPSC[a], or its old number would be
        // stored for that ROI.
        MaxPSC2FlSpBx->setValue(maxPSC[b]);
    } else if (s == 6) {
        // Shows the mean, so 2, 3 and 4 appear as 3. The blocked signal keeps the three separate
        // maxima from being overwritten by it.
        MaxPSCFlSpBx->setValue((maxPSC[0] + maxPSC[1] + maxPSC[2]) / 3.0f);
    }
}

// Stores what the boxes show for the ROIs of the present source. With all three ROIs the first box
// sets one common maximum; with no ROI option checked nothing is stored. The picture is not
// redrawn here.
void NeurofeedbackDlg::changeMaxPSC() {
    if (!document)
        return;
    const int s = selectedROIMode();
    const float m1 = static_cast<float>(MaxPSCFlSpBx->value());
    const float m2 = static_cast<float>(MaxPSC2FlSpBx->value());
    if (s >= 0 && s <= 2) {
        maxPSC[s] = m1;
    } else if (s >= 3 && s <= 5) {
        const auto [a, b] = roiPairOfSource(s);
        maxPSC[a] = m1;
        maxPSC[b] = m2;
    } else if (s == 6) {
        maxPSC[0] = maxPSC[1] = maxPSC[2] = m1;
    }
}

void NeurofeedbackDlg::setMaxClassifierOutputValue() {
    if (!UseSVMOutputOp->isChecked())
        return;
    // The 1.5 is shown in the box but not stored, so the ROI maxima are still there when the user
    // returns to an ROI source.
    const QSignalBlocker block(MaxPSCFlSpBx);
    MaxPSCFlSpBx->setValue(1.5);
}

void NeurofeedbackDlg::invokeOptionsDlg() {
    NeurofeedbackOptionsDlg dialog(this);
    dialog.setObjectName(QStringLiteral("NeurofeedbackOptionsDlg"));
    dialog.setModal(true);
    if (MainWindowServices* services = getMainWindowServices())
        dialog.setPalette(services->dialogsPalette());
    dialog.document = document;
    dialog.prepare(noFeedbackCondition, noFeedbackStartShift, noFeedbackStopShift);
    // The settings are read back on acceptance alone; after a cancel the earlier condition and
    // shifts stay. The flag marks them as the user's choice.
    if (dialog.exec() == QDialog::Accepted) {
        dialog.takeNoFeedbackSettings(noFeedbackCondition, noFeedbackStartShift, noFeedbackStopShift);
        noFeedbackChosen = true;
    }
}

void NeurofeedbackDlg::updateRenderArea() {
    // update() schedules the painting for the event loop, so several calls in a row can end in one
    // repaint.
    renderArea->update();
}

// ---- Events -------------------------------------------------------------------------------------

void NeurofeedbackDlg::keyPressEvent(QKeyEvent* event) {
    // Ctrl+D switches the diagnostic lines and is consumed here. The modifiers come from the
    // shared inputState instead of the event; other keys go on to QDialog, which handles Escape.
    if (event->key() == Qt::Key_D && inputState.controlHeld && !inputState.shiftHeld) {
        showDiagnostics = !showDiagnostics;
        return;
    }
    QDialog::keyPressEvent(event);
}

void NeurofeedbackDlg::paintEvent(QPaintEvent* event) {
    // The picture is computed by the explicit per-volume call; painting only shows it.
    (void)event;
}
