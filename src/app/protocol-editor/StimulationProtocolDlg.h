#pragma once
// The stimulation protocol editor: conditions with names, colours and intervals in volumes or
// milliseconds, read from and written to PRT files, with a companion plot window whose selected
// time points become intervals. Once a second the editor checks that no two intervals overlap and
// shows the verdict in its title. Without a parent and never shown it also serves as a PRT reader:
// set fileName, call loadStimulationProtocol() and read nrOfConditions() and the names.

#include "protocol/EditorProtocol.h"

#include <QDialog>
#include <QString>

#include <vector>

class ProtocolTimeCoursePlotDlg;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;

// The editor's form: widgets and layouts with their object names.
class Ui_StimulationProtocolDlg {
public:
    QVBoxLayout* vboxLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QGroupBox* ExperimentNameGrpBx = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QLabel* ExperimentLbl = nullptr;
    QLineEdit* m_ExperimentName = nullptr;
    QGroupBox* ShowPlotWndGrpBx = nullptr;
    QHBoxLayout* hboxLayout2 = nullptr;
    QPushButton* PlotWindowBtn = nullptr;
    QGroupBox* ConditionListGrpBx = nullptr;
    QHBoxLayout* hboxLayout3 = nullptr;
    QListWidget* m_ConditionList = nullptr;
    QVBoxLayout* vboxLayout1 = nullptr;
    QPushButton* AddConditionBtn = nullptr;
    QPushButton* InsertConditionBtn = nullptr;
    QPushButton* DeleteConditionBtn = nullptr;
    QPushButton* EditConditionNameBtn = nullptr;
    QPushButton* EditConditionColorBtn = nullptr;
    QHBoxLayout* hboxLayout4 = nullptr;
    QLabel* NrOfTimePointsLbl = nullptr;
    QSpinBox* NrOfTimePointsSpinBox = nullptr;
    QPushButton* ExpandBtn = nullptr;
    QGroupBox* IntervalsGrpBx = nullptr;
    QHBoxLayout* hboxLayout5 = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* NrOfIntervalsLbl = nullptr;
    QLineEdit* m_NrOfIntervals = nullptr;
    QSpinBox* m_Interval = nullptr;
    QLabel* IntervalLbl = nullptr;
    QLabel* FromLbl = nullptr;
    QSpinBox* m_IntervalFrom = nullptr;
    QSpinBox* m_IntervalTo = nullptr;
    QLabel* ToLbl = nullptr;
    QLabel* FromVolumeLbl = nullptr;
    QSpinBox* m_FromVolume = nullptr;
    QSpinBox* m_ToVolume = nullptr;
    QLabel* ToVolumeLbl = nullptr;
    QLabel* FromOffsetLbl = nullptr;
    QSpinBox* m_FromOffset = nullptr;
    QSpinBox* m_ToOffset = nullptr;
    QLabel* ToOffsetLbl = nullptr;
    QVBoxLayout* vboxLayout2 = nullptr;
    QPushButton* AddIntervalBtn = nullptr;
    QPushButton* DeleteIntervalBtn = nullptr;
    QPushButton* AddIntervalsFromPlotBtn = nullptr;
    QGroupBox* TimeUnitsGrpBx = nullptr;
    QHBoxLayout* hboxLayout6 = nullptr;
    QRadioButton* m_TimeInVolumes = nullptr;
    QRadioButton* m_TimeInMSecs = nullptr;
    QLabel* TRLbl = nullptr;
    QLineEdit* m_TR = nullptr;
    QLabel* MsecLbl = nullptr;
    QFrame* line = nullptr;
    QHBoxLayout* hboxLayout7 = nullptr;
    QPushButton* LoadPRTBtn = nullptr;
    QPushButton* SavePRTBtn = nullptr;
    QPushButton* OptionsBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

namespace Ui {
class StimulationProtocolDlg : public Ui_StimulationProtocolDlg {};
} // namespace Ui

class StimulationProtocolDlg : public QDialog, public Ui::StimulationProtocolDlg {
    Q_OBJECT

public:
    explicit StimulationProtocolDlg(QWidget* parent = nullptr);
    ~StimulationProtocolDlg() override;

    QString fileName; // the PRT file read or written last; empty after a failed open
    // Experiment name, file version, time unit (1 volumes, 2 milliseconds), display values and
    // the conditions in list order.
    EditorProtocol protocol;
    int TR = -1;                                     // milliseconds; -1 until set
    ProtocolTimeCoursePlotDlg* plotWindow = nullptr; // not owned; the window clears it when it closes
    bool intervalsPanelVisible = false;
    int currentCondition = -1;

    int nrOfConditions() const { return static_cast<int>(protocol.conditions.size()); }
    const std::vector<EditorCondition>& conditions() const { return protocol.conditions; }

    bool isProtocolOK() const;
    // Shows condition c (when it exists, it becomes current) and its interval j (0-based).
    void selectCondition(int c, int j);
    // Rebuilds the list and the experiment, TR and time-unit controls from the members.
    void refreshConditionList();

public Q_SLOTS:
    void slotCloseDlg();
    void slotToggleIntervalOptions();
    void slotProtocolLoad();
    void slotProtocolSave();
    void slotTimeCoursePlot();
    void init();
    void slotNewCurrentItem(QListWidgetItem* current, QListWidgetItem* previous);
    int getMaxTimePoint();
    int getMaxIntervalTimePoint();
    void freeProtocolMemory();
    void loadStimulationProtocol();
    void saveStimulationProtocol();
    void destroy();
    void timerTick();
    void slotChangeTR(const QString& text);
    void slotChangeNrOfTimePoints(int);
    void slotUpdateProtocol();
    void slotChangeExperimentName(const QString& text);
    void slotAddToProtocol();
    void slotInsertInProtocol();
    void slotDeleteFromProtocol();
    void slotEditConditionName();
    void slotEditConditionColor();
    void slotChangeCurrentInterval();
    void slotAddInterval();
    void slotDeleteInterval();
    void slotChangeCondIntervalFrom(int value);
    void slotChangeCondIntervalTo(int value);
    void slotTimeInVols();
    void slotTimeInMSecs();
    void slotChangeFromVol(int value);
    void slotChangeToVol(int value);
    void slotChangeFromOffset(int value);
    void slotChangeToOffset(int value);
    void slotAddIntervalsFromPlot();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool haveCurrentCondition() const;
    EditorCondition& current();
    // The TR field: 0 when it is empty or not a number.
    int trField() const;
    int intervalCount() const;
    // The interval number k of the spin box, when the current condition has it.
    bool currentInterval(int& k) const;
    // Sets the start (or the end) of interval k of the current condition and shows it again.
    void setCurrentIntervalTime(bool start, int time);
    void refreshPlotWindow();
    bool convertTimeUnit(int resolution);

    QTimer* checkTimer = nullptr;
};

// The main window's command: a modal editor with the main window as parent, 100 time points, the
// dialogs' palette and the document's TR (trMs below 0 when there is no document); deleted when
// the modal run ends.
void runStimulationProtocolEditor(QWidget* mainWindow, int trMs);
