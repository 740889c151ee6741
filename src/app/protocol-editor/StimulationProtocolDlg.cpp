/*
 * Edits a stimulation protocol of coloured conditions with time intervals, and loads, saves and
 * plots it. The protocol member holds the data and the widgets are refilled from it:
 * refreshConditionList fills the list, selectCondition the interval controls, and
 * slotChangeCurrentInterval the times. Edits of a time pass through setCurrentIntervalTime, which
 * stores the value and selects the interval again so that the other fields follow. Refills block
 * signals where a written value would otherwise count as an edit. currentCondition is an index or
 * -1; intervals are numbered from 1 on screen and from 0 in the vectors.
 */
#include "app/protocol-editor/StimulationProtocolDlg.h"

#include "core/AtomicFile.h"
#include "core/DialogHandler.h"
#include "core/FileWaiting.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "app/protocol-editor/ProtocolTimeCoursePlotDlg.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace {

// The range is set before the value, which Qt would otherwise clamp to the old range. Signals are
// blocked because both calls can change the value, and the connected slots would store that in the
// protocol.
void setRangeAndValue(QSpinBox* box, int min, int max, int value, bool enabled) {
    const QSignalBlocker blocker(box);
    box->setRange(min, max);
    box->setValue(value);
    box->setEnabled(enabled);
}

// Shows a value without starting the slot that would write it back to the protocol.
void setValueQuietly(QSpinBox* box, int value) {
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

QIcon conditionIcon(const EditorCondition& condition) {
    QPixmap square(16, 16);
    square.fill(QColor(164, 164, 164));
    QPainter painter(&square);
    // The corner points are inclusive, so the coloured part is 8 by 13 pixels on the grey square.
    painter.fillRect(QRect(QPoint(5, 2), QPoint(12, 14)), QColor(condition.r, condition.g, condition.b));
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(square);
}

// Null when there are no main window services; the callers then leave the palette as it is.
const QPalette* dialogPalette() {
    MainWindowServices* services = getMainWindowServices();
    return services ? &services->dialogsPalette() : nullptr;
}

} // namespace

StimulationProtocolDlg::StimulationProtocolDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);

    for (QWidget* widget : {static_cast<QWidget*>(m_ExperimentName), static_cast<QWidget*>(m_ConditionList)}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, QColor(255, 255, 255));
        palette.setColor(QPalette::Text, QColor(0, 0, 0));
        widget->setPalette(palette);
    }

    OptionsBtn->hide();
    m_IntervalFrom->setValue(0);
    m_IntervalTo->setValue(0);
    m_Interval->setValue(0);
    m_NrOfIntervals->setText(QStringLiteral("0"));
    m_ExperimentName->setText(QString());
    m_TR->setText(QStringLiteral("0"));
    m_TimeInVolumes->setChecked(true);
    m_TimeInMSecs->setChecked(false);
    for (QSpinBox* box : {m_FromVolume, m_ToVolume, m_ToOffset, m_FromOffset})
        box->setValue(0);

    // The flag starts as true so that the toggle below hides the panel and sets the matching
    // button text.
    intervalsPanelVisible = true;
    m_TR->setReadOnly(false);
    slotToggleIntervalOptions();
    m_ConditionList->setMinimumSize(250, 100);

    // The connections come after the start values, so those reach no slot; the 0 put in the TR
    // field, for one, does not change TR.
    connect(CloseBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotCloseDlg);
    connect(ExpandBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotToggleIntervalOptions);
    connect(m_ConditionList, &QListWidget::currentItemChanged, this, &StimulationProtocolDlg::slotNewCurrentItem);
    connect(m_ExperimentName, &QLineEdit::textChanged, this, &StimulationProtocolDlg::slotChangeExperimentName);
    connect(AddConditionBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotAddToProtocol);
    connect(InsertConditionBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotInsertInProtocol);
    connect(DeleteConditionBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotDeleteFromProtocol);
    connect(EditConditionNameBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotEditConditionName);
    connect(EditConditionColorBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotEditConditionColor);
    connect(m_Interval, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeCurrentInterval);
    connect(AddIntervalBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotAddInterval);
    connect(DeleteIntervalBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotDeleteInterval);
    connect(m_IntervalFrom, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeCondIntervalFrom);
    connect(m_IntervalTo, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeCondIntervalTo);
    // The unit buttons use clicked, which setChecked does not emit. Showing the unit of a loaded
    // protocol therefore starts no conversion.
    connect(m_TimeInVolumes, &QRadioButton::clicked, this, &StimulationProtocolDlg::slotTimeInVols);
    connect(m_TimeInMSecs, &QRadioButton::clicked, this, &StimulationProtocolDlg::slotTimeInMSecs);
    connect(m_FromVolume, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeFromVol);
    connect(m_ToVolume, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeToVol);
    connect(m_FromOffset, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeFromOffset);
    connect(m_ToOffset, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeToOffset);
    connect(AddIntervalsFromPlotBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotAddIntervalsFromPlot);
    connect(m_TR, &QLineEdit::textChanged, this, &StimulationProtocolDlg::slotChangeTR);
    connect(NrOfTimePointsSpinBox, &QSpinBox::valueChanged, this, &StimulationProtocolDlg::slotChangeNrOfTimePoints);
    connect(PlotWindowBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotTimeCoursePlot);
    connect(LoadPRTBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotProtocolLoad);
    connect(SavePRTBtn, &QPushButton::clicked, this, &StimulationProtocolDlg::slotProtocolSave);
}

StimulationProtocolDlg::~StimulationProtocolDlg() = default;

void StimulationProtocolDlg::closeEvent(QCloseEvent* event) {
    // Hiding a dialog also ends its exec() loop; runStimulationProtocolEditor then goes on and
    // deletes the editor.
    hide();
    event->accept();
}

void StimulationProtocolDlg::slotCloseDlg() {
    hide();
}

void StimulationProtocolDlg::destroy() {
    hide();
}

bool StimulationProtocolDlg::haveCurrentCondition() const {
    return currentCondition >= 0 && currentCondition < nrOfConditions();
}

// The index is not checked, so call haveCurrentCondition first. The reference is no longer valid
// once conditions are added or removed.
EditorCondition& StimulationProtocolDlg::current() {
    return protocol.conditions[static_cast<size_t>(currentCondition)];
}

// Can differ from TR: an empty field gives 0 here, while slotChangeTR keeps the last TR. Text that
// is not a number gives 0 as well.
int StimulationProtocolDlg::trField() const {
    return m_TR->text().toInt();
}

// Reads the count back from the label that selectCondition writes, so it is the number of
// intervals on display, 0 when none are shown.
int StimulationProtocolDlg::intervalCount() const {
    return m_NrOfIntervals->text().toInt();
}

// Gives the interval number counted from 1. Use k only when the result is true: it may be
// untouched or out of range otherwise.
bool StimulationProtocolDlg::currentInterval(int& k) const {
    if (protocol.conditions.empty() || intervalCount() <= 0 || !haveCurrentCondition())
        return false;
    k = m_Interval->value();
    return k >= 1 && k <= protocol.conditions[static_cast<size_t>(currentCondition)].nrOfIntervals();
}

bool StimulationProtocolDlg::isProtocolOK() const {
    return ::isProtocolOK(protocol.conditions, protocol.resolutionOfTime);
}

// This also clears what the user has selected in the plot, because updateFromProtocol ends in
// clearPlot.
void StimulationProtocolDlg::refreshPlotWindow() {
    if (!plotWindow)
        return;
    plotWindow->updateFromProtocol();
    plotWindow->update();
}

// Display.

void StimulationProtocolDlg::slotToggleIntervalOptions() {
    // Hiding or showing the group changes the space needed, so the dialog is fitted to its
    // contents at the end.
    intervalsPanelVisible = !intervalsPanelVisible;
    if (intervalsPanelVisible) {
        ExpandBtn->setText(tr("Intervals <<"));
        IntervalsGrpBx->show();
    } else {
        IntervalsGrpBx->hide();
        ExpandBtn->setText(tr("Intervals >>"));
    }
    adjustSize();
}

// Rebuilds the widgets from the protocol and leaves the interval controls empty and disabled.
// currentCondition keeps its value, which slotUpdateProtocol uses to mark the row again.
void StimulationProtocolDlg::refreshConditionList() {
    {
        // Clearing the list can report a change of the current item, which would run
        // selectCondition in the middle of the rebuild.
        const QSignalBlocker blocker(m_ConditionList);
        m_ConditionList->clear();
    }
    m_ExperimentName->setText(protocol.experimentName);
    if (TR < 0) {
        // No TR yet: the field shows 0, as a new editor does, and the TR stays unset.
        const QSignalBlocker blocker(m_TR);
        m_TR->setText(QStringLiteral("0"));
    } else {
        m_TR->setText(QString::number(TR));
    }
    m_TimeInVolumes->setChecked(protocol.resolutionOfTime == 1);
    m_TimeInMSecs->setChecked(protocol.resolutionOfTime == 2);
    for (int row = 0; row < nrOfConditions(); row++) {
        const EditorCondition& condition = protocol.conditions[static_cast<size_t>(row)];
        m_ConditionList->insertItem(row, new QListWidgetItem(conditionIcon(condition), condition.name));
    }
    // An index of -1 selects nothing: it resets the interval controls but does not touch
    // currentCondition.
    selectCondition(-1, 0);
    // The argument is not used; the call raises the number of time points to the latest interval
    // if needed.
    slotChangeNrOfTimePoints(0);
}

// Shows interval j, counted from 0, of condition c. An index c outside the list leaves
// currentCondition alone and shows no intervals. The ranges depend on the time unit, so this must
// run again after a change of unit.
void StimulationProtocolDlg::selectCondition(int c, int j) {
    int n = 0;
    if (c >= 0 && c < nrOfConditions()) {
        currentCondition = c;
        n = current().nrOfIntervals();
    }
    m_NrOfIntervals->setText(QString::number(n));
    if (currentCondition != -1 && n >= 1) {
        // j + 1 is clamped to the range: after the third of three intervals is deleted, j is 2 and
        // the 3 becomes 2, the new last interval.
        setRangeAndValue(m_Interval, 1, n, j + 1, true);
        m_IntervalFrom->setEnabled(true);
        m_IntervalTo->setEnabled(true);
        // In volumes only the from and to fields are in use. In milliseconds a time can also be
        // edited as a volume, from 1, plus an offset, from 0.
        if (protocol.resolutionOfTime == 1) {
            for (QSpinBox* box : {m_IntervalFrom, m_IntervalTo}) {
                const QSignalBlocker blocker(box);
                box->setRange(1, 32000);
            }
            for (QSpinBox* box : {m_FromVolume, m_ToVolume, m_FromOffset, m_ToOffset})
                setRangeAndValue(box, 0, 0, 0, false);
        } else {
            for (QSpinBox* box : {m_IntervalFrom, m_IntervalTo}) {
                const QSignalBlocker blocker(box);
                box->setRange(0, 32000000);
            }
            for (QSpinBox* box : {m_FromVolume, m_ToVolume}) {
                const QSignalBlocker blocker(box);
                box->setEnabled(true);
                box->setRange(1, 32000);
            }
            for (QSpinBox* box : {m_FromOffset, m_ToOffset}) {
                const QSignalBlocker blocker(box);
                box->setEnabled(true);
                box->setRange(0, 32000000);
            }
        }
        // Called directly, because the signal of m_Interval was blocked while it was set.
        slotChangeCurrentInterval();
    } else {
        for (QSpinBox* box :
             {m_Interval, m_IntervalFrom, m_IntervalTo, m_FromVolume, m_ToVolume, m_FromOffset, m_ToOffset})
            setRangeAndValue(box, 0, 0, 0, false);
    }
    refreshPlotWindow();
}

void StimulationProtocolDlg::slotChangeCurrentInterval() {
    const int count = intervalCount();
    if (protocol.conditions.empty() || count <= 0 || !haveCurrentCondition())
        return;
    const EditorCondition& condition = current();
    // Vector positions are one lower than the number shown, so the number is first kept within the
    // intervals that exist.
    const int k = std::clamp(m_Interval->value(), 1, std::min(count, condition.nrOfIntervals()));
    const int from = condition.from[static_cast<size_t>(k - 1)];
    const int to = condition.to[static_cast<size_t>(k - 1)];
    setValueQuietly(m_IntervalFrom, from);
    setValueQuietly(m_IntervalTo, to);
    // The same time is shown a second way, split by the TR in the field into volume and offset.
    if (protocol.resolutionOfTime == 2) {
        const VolumeAndOffset start = splitMilliseconds(from, trField());
        const VolumeAndOffset end = splitMilliseconds(to, trField());
        setValueQuietly(m_FromVolume, start.volume);
        setValueQuietly(m_FromOffset, start.offset);
        setValueQuietly(m_ToVolume, end.volume);
        setValueQuietly(m_ToOffset, end.offset);
    }
}

void StimulationProtocolDlg::slotNewCurrentItem(QListWidgetItem* item, QListWidgetItem*) {
    // Without a current item the index is -1, which empties the interval controls.
    selectCondition(item ? m_ConditionList->row(item) : -1, 0);
}

// Rebuilds the list and marks the current condition again. Does nothing when there is none, so a
// caller that removed the last condition must refresh the list itself.
void StimulationProtocolDlg::slotUpdateProtocol() {
    if (currentCondition < 0)
        return;
    refreshConditionList();
    if (currentCondition < nrOfConditions())
        m_ConditionList->item(currentCondition)->setSelected(true);
}

// Start, timer, text fields.

void StimulationProtocolDlg::init() {
    // The index is reset first, so a slot started by the next lines finds no current condition.
    currentCondition = -1;
    m_Interval->setValue(1);
    refreshConditionList();
    // The timer is made and connected once; calling init again only restarts it.
    if (!checkTimer) {
        checkTimer = new QTimer(this);
        connect(checkTimer, &QTimer::timeout, this, &StimulationProtocolDlg::timerTick);
    }
    checkTimer->start(1000);
}

// Checks the whole protocol once a second, so the editing methods need not report to the title.
void StimulationProtocolDlg::timerTick() {
    setWindowTitle(isProtocolOK() ? QStringLiteral(" Stimulation Protocol - OK")
                                  : QStringLiteral(" Stimulation Protocol - NOT OK"));
}

void StimulationProtocolDlg::slotChangeTR(const QString& text) {
    // An empty field, as while retyping, keeps the last TR. Other text is taken at each keystroke:
    // typing 20 gives 2 and then 20.
    if (!text.isEmpty())
        TR = text.toInt();
}

void StimulationProtocolDlg::slotChangeExperimentName(const QString& text) {
    protocol.experimentName = text;
}

// Conditions.

void StimulationProtocolDlg::slotAddToProtocol() {
    EditorCondition condition;
    condition.name = untitledConditionName();
    // The colour is chosen by the number of conditions before the new one is added, which is the
    // index it will get.
    const auto colour = newConditionColor(nrOfConditions());
    condition.r = colour[0];
    condition.g = colour[1];
    condition.b = colour[2];
    protocol.conditions.push_back(std::move(condition));
    currentCondition = nrOfConditions() - 1;
    // The new condition is current at once, but the list shows it only after this delay. The call
    // is dropped if the editor is destroyed first.
    QTimer::singleShot(100, this, &StimulationProtocolDlg::slotUpdateProtocol);
}

void StimulationProtocolDlg::slotInsertInProtocol() {
    const int n = nrOfConditions();
    // When the last condition is current, the new one is appended. This also covers an empty
    // protocol: n is 0 and currentCondition -1, so -1 equals n - 1 and the first condition is
    // added.
    if (currentCondition == n - 1) {
        slotAddToProtocol();
        return;
    }
    if (!haveCurrentCondition())
        return;
    EditorCondition condition;
    condition.name = untitledConditionName();
    condition.r = insertedConditionColor[0];
    condition.g = insertedConditionColor[1];
    condition.b = insertedConditionColor[2];
    // The new condition takes the place of the current one, which moves down by one;
    // currentCondition thus already points to the new one.
    protocol.conditions.insert(protocol.conditions.begin() + currentCondition, std::move(condition));
    refreshConditionList();
    m_ConditionList->item(currentCondition)->setSelected(true);
}

void StimulationProtocolDlg::slotDeleteFromProtocol() {
    if (!haveCurrentCondition())
        return;
    protocol.conditions.erase(protocol.conditions.begin() + currentCondition);
    if (!protocol.conditions.empty()) {
        // Keeps the index within the shorter list: of three conditions with index 2 deleted, two
        // remain and the index becomes 1.
        currentCondition = std::max(std::min(currentCondition, nrOfConditions() - 1), 0);
        slotUpdateProtocol();
    } else {
        // slotUpdateProtocol would return at -1, so the emptied list is refreshed directly.
        currentCondition = -1;
        refreshConditionList();
    }
}

void StimulationProtocolDlg::slotEditConditionName() {
    if (!haveCurrentCondition())
        return;
    const QString name = current().name;
    bool ok = false;
    // The name given to new conditions is not offered as text to edit; the user starts with an
    // empty field instead.
    const QString text =
        dialogHandler().askText(this, QStringLiteral("Mendrel"), QStringLiteral("Enter a new condition name"),
                                name == untitledConditionName() ? QString() : name, &ok);
    // Cancelling and confirming an empty text both keep the old name.
    if (!ok || text.isEmpty())
        return;
    current().setName(text);
    slotUpdateProtocol();
}

void StimulationProtocolDlg::slotEditConditionColor() {
    if (!haveCurrentCondition())
        return;
    const QColor colour = dialogHandler().chooseColor(this, QColor(current().r, current().g, current().b));
    // A cancelled colour dialog returns an invalid colour, and the condition keeps the one it has.
    if (!colour.isValid())
        return;
    current().r = colour.red();
    current().g = colour.green();
    current().b = colour.blue();
    QTimer::singleShot(100, this, &StimulationProtocolDlg::slotUpdateProtocol);
}

void StimulationProtocolDlg::freeProtocolMemory() {
    // Only the data goes: the list and currentCondition stay, and haveCurrentCondition is what
    // stops the slots from using the stale index.
    protocol.conditions.clear();
}

// Intervals.

void StimulationProtocolDlg::slotAddInterval() {
    if (!haveCurrentCondition())
        return;
    // Volumes are counted from 1 and milliseconds from 0. The new interval begins and ends there
    // until it is edited.
    const int start = protocol.resolutionOfTime == 1 ? 1 : 0;
    current().addInterval(start, start);
    selectCondition(currentCondition, current().nrOfIntervals() - 1);
}

void StimulationProtocolDlg::slotDeleteInterval() {
    int k = 0;
    if (!currentInterval(k) || k > intervalCount())
        return;
    current().removeInterval(k - 1);
    // Shows the interval that moved into the gap, or the new last one if the deleted one was last.
    selectCondition(currentCondition, k - 1);
}

// Stores one end of the current interval for all six time fields. Selecting the interval again
// then recalculates the other fields, so a new millisecond value also updates volume and offset,
// and the other way round. Start and end are stored as given, without comparing them.
void StimulationProtocolDlg::setCurrentIntervalTime(bool start, int time) {
    int k = 0;
    if (!currentInterval(k))
        return;
    std::vector<int>& times = start ? current().from : current().to;
    times[static_cast<size_t>(k - 1)] = time;
    selectCondition(currentCondition, k - 1);
}

void StimulationProtocolDlg::slotChangeCondIntervalFrom(int value) {
    setCurrentIntervalTime(true, value);
}

void StimulationProtocolDlg::slotChangeCondIntervalTo(int value) {
    setCurrentIntervalTime(false, value);
}

void StimulationProtocolDlg::slotChangeFromVol(int value) {
    // A time in milliseconds needs both parts, so the field that changed is combined with the
    // present value of its partner and the TR. The three slots below work the same way.
    setCurrentIntervalTime(true, composeMilliseconds(value, m_FromOffset->value(), trField()));
}

void StimulationProtocolDlg::slotChangeToVol(int value) {
    setCurrentIntervalTime(false, composeMilliseconds(value, m_ToOffset->value(), trField()));
}

void StimulationProtocolDlg::slotChangeFromOffset(int value) {
    setCurrentIntervalTime(true, composeMilliseconds(m_FromVolume->value(), value, trField()));
}

void StimulationProtocolDlg::slotChangeToOffset(int value) {
    setCurrentIntervalTime(false, composeMilliseconds(m_ToVolume->value(), value, trField()));
}

// Time units.

bool StimulationProtocolDlg::convertTimeUnit(int resolution) {
    const bool converted = resolution == 1
                               ? convertIntervalsToVolumes(protocol.conditions, static_cast<float>(trField()))
                               : convertIntervalsToMilliseconds(protocol.conditions, trField());
    if (!converted) {
        // Without a repetition time the intervals keep their unit.
        warningMessageBox(QStringLiteral("ERROR: Please enter a TR above 0 ms first!"),
                          QStringLiteral("The intervals are converted between volumes and milliseconds with the TR."),
                          this);
        return false;
    }
    // The unit changes only after the conversion has succeeded, so the numbers and their unit stay
    // in step.
    protocol.resolutionOfTime = resolution;
    return true;
}

void StimulationProtocolDlg::slotTimeInVols() {
    {
        const QSignalBlocker volumes(m_TimeInVolumes);
        const QSignalBlocker milliseconds(m_TimeInMSecs);
        m_TimeInVolumes->setChecked(true);
        m_TimeInMSecs->setChecked(false);
    }
    if (protocol.conditions.empty())
        return;
    // Times already in volumes are not converted, as that would apply the TR a second time. If the
    // conversion is refused, the button goes back to milliseconds, the unit still in force.
    if (protocol.resolutionOfTime != 1 && !convertTimeUnit(1)) {
        m_TimeInMSecs->setChecked(true);
        return;
    }
    if (haveCurrentCondition())
        selectCondition(currentCondition, m_Interval->value() - 1);
}

void StimulationProtocolDlg::slotTimeInMSecs() {
    {
        const QSignalBlocker volumes(m_TimeInVolumes);
        const QSignalBlocker milliseconds(m_TimeInMSecs);
        m_TimeInMSecs->setChecked(true);
        m_TimeInVolumes->setChecked(false);
    }
    if (protocol.conditions.empty())
        return;
    // The same steps as in slotTimeInVols for the other unit, with the button going back to
    // volumes on failure.
    if (protocol.resolutionOfTime != 2 && !convertTimeUnit(2)) {
        m_TimeInVolumes->setChecked(true);
        return;
    }
    if (haveCurrentCondition())
        selectCondition(currentCondition, m_Interval->value() - 1);
}

// Number of time points.

int StimulationProtocolDlg::getMaxIntervalTimePoint() {
    return maxIntervalTimePoint(protocol.conditions, protocol.resolutionOfTime, TR);
}

// Returns the number in the field, raised first if an interval ends later: with 100 in the field
// and a latest point of 120 it becomes 120, with 80 it stays 100.
int StimulationProtocolDlg::getMaxTimePoint() {
    if (protocol.conditions.empty())
        return NrOfTimePointsSpinBox->value();
    const int latest = getMaxIntervalTimePoint();
    if (latest > NrOfTimePointsSpinBox->value())
        NrOfTimePointsSpinBox->setValue(latest);
    return NrOfTimePointsSpinBox->value();
}

void StimulationProtocolDlg::slotChangeNrOfTimePoints(int) {
    // The field cannot go below the latest interval: with intervals up to 80, entering 50 gives
    // 80. Setting it quietly keeps this slot from starting itself.
    setValueQuietly(NrOfTimePointsSpinBox, std::max(NrOfTimePointsSpinBox->value(), getMaxIntervalTimePoint()));
    refreshPlotWindow();
}

// Plot window.

void StimulationProtocolDlg::slotTimeCoursePlot() {
    // One plot window at a time; closing it sets plotWindow to null again.
    if (plotWindow)
        return;
    // A TR that is still unset is negative and is refused here too.
    if (TR < 10) {
        informationMessageBox(QStringLiteral("INFO - Please enter an appropriate TR value first before calling the "
                                             "protocol time coure display"),
                              QString(), this);
        return;
    }
    auto* window = new ProtocolTimeCoursePlotDlg(this);
    window->setObjectName(QStringLiteral("ProtocolTimeCoursePlotDlg"));
    if (const QPalette* palette = dialogPalette())
        window->setPalette(*palette);
    // The window needs its editor before updateFromProtocol, which does nothing without one.
    // plotWindow is set afterwards, so a refresh started by that first update finds no window yet.
    window->editor = this;
    window->updateFromProtocol();
    plotWindow = window;

    int left = x() + frameGeometry().width();
    const int top = y();
    if (const QScreen* desktop = screen()) {
        // right() is the last pixel inside the screen, hence the extra 1. With right() at 1919,
        // left at 1500 and a width of 703 the overhang is 283; left becomes 1217 and the window
        // ends exactly at the edge.
        const int overhang = left + window->frameGeometry().width() - desktop->availableGeometry().right() - 1;
        if (overhang > 0)
            left -= overhang;
    }
    window->move(left, top);
    window->show();
}

void StimulationProtocolDlg::slotAddIntervalsFromPlot() {
    if (!haveCurrentCondition())
        return;
    if (plotWindow) {
        // The selection has to be read before selectCondition, whose refresh of the plot window
        // clears it.
        const std::vector<TimeInterval> intervals = intervalsFromSelection(
            plotWindow->selectedPoints, plotWindow->nrOfTimePoints, protocol.resolutionOfTime, trField());
        for (const TimeInterval& interval : intervals)
            current().addInterval(interval.from, interval.to);
        // Shows the last interval added. If the condition still has none, the interval controls
        // are just disabled.
        selectCondition(currentCondition, current().nrOfIntervals() - 1);
        plotWindow->clearPlot();
        plotWindow->update();
    }
    // The message only informs; the added intervals stay in the protocol.
    if (!isProtocolOK())
        informationMessageBox(QStringLiteral("WARNING: Overlapping conditions!"), QString(), this);
}

// Files.

void StimulationProtocolDlg::slotProtocolLoad() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Open Protocol File"), QDir::currentPath(),
                                                        QStringLiteral("Stimulation protocol files (*.prt)"));
    if (name.isEmpty())
        return;
    if (!isFileReadable(name)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open .PRT file !"), QString(), this);
        return;
    }
    // loadStimulationProtocol takes its path from fileName, so this comes first. The list is
    // rebuilt even when loading fails.
    fileName = name;
    loadStimulationProtocol();
    refreshConditionList();
}

void StimulationProtocolDlg::slotProtocolSave() {
    // The placeholder for no file is not offered as a name in the dialog.
    const QString start = fileName == QLatin1String("<none>") ? QString() : fileName;
    QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save Protocol File"), start,
                                                  QStringLiteral("Stimulation protocol files (*.prt)"));
    if (name.isEmpty())
        return;
    // The extension is compared without regard to case: run1.PRT stays, while run1.txt becomes
    // run1.txt.prt.
    if (QFileInfo(name).suffix().compare(QLatin1String("prt"), Qt::CaseInsensitive) != 0)
        name += QStringLiteral(".prt");
    if (!isFileWritable(name)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open .prt file !"), QString(), this);
        return;
    }
    fileName = name;
    saveStimulationProtocol();
}

void StimulationProtocolDlg::loadStimulationProtocol() {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open protocol file: \"%1\" !").arg(fileName), QString(), this);
        // With the name cleared, the next save dialog does not suggest a file that could not be
        // opened.
        fileName.clear();
        return;
    }
    QString problem;
    if (!parseEditorPrt(file.readAll(), protocol, problem)) {
        // The protocol shown does not come from this file, so a later save must not go there.
        warningMessageBox(QStringLiteral("ERROR: Invalid protocol file > %1 <!").arg(fileName), problem, this);
        fileName.clear();
    }
}

void StimulationProtocolDlg::saveStimulationProtocol() {
    if (protocol.conditions.empty())
        return;
    if (protocol.experimentName.isEmpty())
        protocol.experimentName = QStringLiteral("<untitled>");
    // Saving writes version 2, whatever version the protocol was loaded with, so this is set
    // before the text is formatted.
    protocol.fileVersion = 2;
    QString reason;
    if (!writeFileAtomically(fileName, formatEditorPrt(protocol), &reason)) {
        warningMessageBox(QStringLiteral("WARNING: Can not open protocol file: %1").arg(fileName), reason, this);
        // After a failed write the name is forgotten, while the protocol stays in the editor for
        // another attempt.
        fileName.clear();
    }
}

// Runs the editor as a modal dialog and returns when it is hidden. A negative trMs means that no
// TR is known, and the editor keeps its own start value.
void runStimulationProtocolEditor(QWidget* mainWindow, int trMs) {
    auto* editor = new StimulationProtocolDlg(mainWindow);
    editor->setObjectName(QStringLiteral("StimulationProtocolDlg"));
    editor->NrOfTimePointsSpinBox->setValue(100);
    if (const QPalette* palette = dialogPalette())
        editor->setPalette(*palette);
    if (trMs >= 0)
        editor->TR = trMs;
    // init() shows the TR and starts the title check, so the TR must be set before it.
    editor->init();
    editor->exec();
    // A plot window that is still open is a child of the editor and is deleted with it.
    delete editor;
}
