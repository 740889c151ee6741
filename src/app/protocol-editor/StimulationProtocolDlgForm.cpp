// The editor's form: the widgets, their names, texts and settings, and their layout.
#include "app/protocol-editor/StimulationProtocolDlg.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The layout is built without a parent, so nothing owns it until setLayout() or addLayout() takes
// it; each one made here has to be handed over that way or it leaks. The one margin value goes to
// all four sides, and for a grid the spacing applies both between rows and between columns.
template <typename Layout> Layout* makeLayout(const char* name, int spacing, int margin) {
    auto* layout = new Layout();
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

// The parent given at construction owns the widget, which is why the form keeps raw pointers and
// has no destructor. Pass the group box that holds the widget rather than the dialog, so that
// parent and layout agree from the start.
template <typename Widget> Widget* makeWidget(QWidget* parent, const char* name) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A push button inside a QDialog is auto-default unless told otherwise, and Enter pressed in a
// line edit can then click it. The flag is therefore a required argument: false keeps Enter away
// from buttons such as Delete.
QPushButton* makeButton(QWidget* parent, const char* name, bool autoDefault) {
    auto* button = makeWidget<QPushButton>(parent, name);
    button->setAutoDefault(autoDefault);
    return button;
}

} // namespace

// Every pointer in the form is null until this has run, so it must be called once, before any
// other use of the controls. Sections are appended to vboxLayout in the order they appear on
// screen, so moving a block moves it in the window. No signals are connected here, so the ranges
// set below reach no slot.
void Ui_StimulationProtocolDlg::setupUi(QDialog* dialog) {
    // A name the caller gave the dialog beforehand is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("StimulationProtocolDlg"));
    dialog->resize(406, 566);
    dialog->setSizeGripEnabled(true);

    // Group boxes and the dialog use a margin of 9, while layouts nested inside them use 0;
    // otherwise the margins would add up and push nested rows out of line.
    vboxLayout = makeLayout<QVBoxLayout>("vboxLayout", 6, 9);
    dialog->setLayout(vboxLayout);

    hboxLayout = makeLayout<QHBoxLayout>("hboxLayout", 6, 0);
    ExperimentNameGrpBx = makeWidget<QGroupBox>(dialog, "ExperimentNameGrpBx");
    hboxLayout1 = makeLayout<QHBoxLayout>("hboxLayout1", 6, 9);
    ExperimentNameGrpBx->setLayout(hboxLayout1);
    ExperimentLbl = makeWidget<QLabel>(ExperimentNameGrpBx, "ExperimentLbl");
    m_ExperimentName = makeWidget<QLineEdit>(ExperimentNameGrpBx, "m_ExperimentName");
    hboxLayout1->addWidget(ExperimentLbl);
    hboxLayout1->addWidget(m_ExperimentName);
    hboxLayout->addWidget(ExperimentNameGrpBx);
    ShowPlotWndGrpBx = makeWidget<QGroupBox>(dialog, "ShowPlotWndGrpBx");
    // The line edit in the neighbouring group takes the spare width; this minimum keeps the
    // button's group from being squeezed below 110 pixels.
    ShowPlotWndGrpBx->setMinimumSize(110, 16);
    hboxLayout2 = makeLayout<QHBoxLayout>("hboxLayout2", 6, 9);
    ShowPlotWndGrpBx->setLayout(hboxLayout2);
    PlotWindowBtn = makeButton(ShowPlotWndGrpBx, "PlotWindowBtn", true);
    hboxLayout2->addWidget(PlotWindowBtn);
    hboxLayout->addWidget(ShowPlotWndGrpBx);
    vboxLayout->addLayout(hboxLayout);

    ConditionListGrpBx = makeWidget<QGroupBox>(dialog, "ConditionListGrpBx");
    hboxLayout3 = makeLayout<QHBoxLayout>("hboxLayout3", 6, 9);
    ConditionListGrpBx->setLayout(hboxLayout3);
    m_ConditionList = makeWidget<QListWidget>(ConditionListGrpBx, "m_ConditionList");
    hboxLayout3->addWidget(m_ConditionList);
    vboxLayout1 = makeLayout<QVBoxLayout>("vboxLayout1", 6, 0);
    AddConditionBtn = makeButton(ConditionListGrpBx, "AddConditionBtn", false);
    InsertConditionBtn = makeButton(ConditionListGrpBx, "InsertConditionBtn", false);
    DeleteConditionBtn = makeButton(ConditionListGrpBx, "DeleteConditionBtn", false);
    EditConditionNameBtn = makeButton(ConditionListGrpBx, "EditConditionNameBtn", false);
    EditConditionColorBtn = makeButton(ConditionListGrpBx, "EditConditionColorBtn", false);
    // The list order is the top-to-bottom order of the buttons.
    for (QPushButton* button :
         {AddConditionBtn, InsertConditionBtn, DeleteConditionBtn, EditConditionNameBtn, EditConditionColorBtn})
        vboxLayout1->addWidget(button);
    // The spacer absorbs the height left beside the list, so the buttons stay together at the top.
    // The layout owns it.
    vboxLayout1->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
    hboxLayout3->addLayout(vboxLayout1);
    vboxLayout->addWidget(ConditionListGrpBx);

    hboxLayout4 = makeLayout<QHBoxLayout>("hboxLayout4", 6, 0);
    NrOfTimePointsLbl = makeWidget<QLabel>(dialog, "NrOfTimePointsLbl");
    NrOfTimePointsSpinBox = makeWidget<QSpinBox>(dialog, "NrOfTimePointsSpinBox");
    // Raising the minimum to 1 also moves the box's initial value from 0 to 1, so it never reports
    // zero time points.
    NrOfTimePointsSpinBox->setRange(1, 10000000);
    // Without this cap the box would ask for room for all eight digits of its maximum.
    NrOfTimePointsSpinBox->setMaximumWidth(50);
    ExpandBtn = makeButton(dialog, "ExpandBtn", false);
    hboxLayout4->addWidget(NrOfTimePointsLbl);
    hboxLayout4->addWidget(NrOfTimePointsSpinBox);
    hboxLayout4->addItem(new QSpacerItem(136, 23, QSizePolicy::Expanding, QSizePolicy::Minimum));
    hboxLayout4->addWidget(ExpandBtn);
    vboxLayout->addLayout(hboxLayout4);

    IntervalsGrpBx = makeWidget<QGroupBox>(dialog, "IntervalsGrpBx");
    hboxLayout5 = makeLayout<QHBoxLayout>("hboxLayout5", 6, 9);
    IntervalsGrpBx->setLayout(hboxLayout5);
    gridLayout = makeLayout<QGridLayout>("gridLayout", 6, 0);
    NrOfIntervalsLbl = makeWidget<QLabel>(IntervalsGrpBx, "NrOfIntervalsLbl");
    m_NrOfIntervals = makeWidget<QLineEdit>(IntervalsGrpBx, "m_NrOfIntervals");
    // The count can be selected and copied but not typed over; setText() still works.
    m_NrOfIntervals->setReadOnly(true);
    m_NrOfIntervals->setMaximumWidth(50);
    m_Interval = makeWidget<QSpinBox>(IntervalsGrpBx, "m_Interval");
    IntervalLbl = makeWidget<QLabel>(IntervalsGrpBx, "IntervalLbl");
    FromLbl = makeWidget<QLabel>(IntervalsGrpBx, "FromLbl");
    m_IntervalFrom = makeWidget<QSpinBox>(IntervalsGrpBx, "m_IntervalFrom");
    m_IntervalTo = makeWidget<QSpinBox>(IntervalsGrpBx, "m_IntervalTo");
    ToLbl = makeWidget<QLabel>(IntervalsGrpBx, "ToLbl");
    FromVolumeLbl = makeWidget<QLabel>(IntervalsGrpBx, "FromVolumeLbl");
    m_FromVolume = makeWidget<QSpinBox>(IntervalsGrpBx, "m_FromVolume");
    m_ToVolume = makeWidget<QSpinBox>(IntervalsGrpBx, "m_ToVolume");
    ToVolumeLbl = makeWidget<QLabel>(IntervalsGrpBx, "ToVolumeLbl");
    FromOffsetLbl = makeWidget<QLabel>(IntervalsGrpBx, "FromOffsetLbl");
    m_FromOffset = makeWidget<QSpinBox>(IntervalsGrpBx, "m_FromOffset");
    m_ToOffset = makeWidget<QSpinBox>(IntervalsGrpBx, "m_ToOffset");
    ToOffsetLbl = makeWidget<QLabel>(IntervalsGrpBx, "ToOffsetLbl");
    // Each row reads label, field, field, label. In the lower three rows the start of the interval
    // is in column 1 and its end in column 2, so the two values stand side by side.
    QWidget* const grid[4][4] = {{NrOfIntervalsLbl, m_NrOfIntervals, m_Interval, IntervalLbl},
                                 {FromLbl, m_IntervalFrom, m_IntervalTo, ToLbl},
                                 {FromVolumeLbl, m_FromVolume, m_ToVolume, ToVolumeLbl},
                                 {FromOffsetLbl, m_FromOffset, m_ToOffset, ToOffsetLbl}};
    // A spin box asks for the width of its range, and the time boxes get ranges up to 32000000 when a
    // condition is selected in milliseconds: sized once for that range, they leave the editor's width alone.
    m_IntervalFrom->setRange(0, 32000000);
    // The hint depends on the range in force, so it has to be read between the two setRange()
    // calls; read after the second, it would fit only two digits.
    const int timeBoxWidth = m_IntervalFrom->minimumSizeHint().width();
    m_IntervalFrom->setRange(0, 99);
    // All six boxes get the same minimum, so both columns keep their width whichever range a box
    // is given later, up to the eight digits measured above.
    for (QSpinBox* box : {m_IntervalFrom, m_IntervalTo, m_FromVolume, m_ToVolume, m_FromOffset, m_ToOffset})
        box->setMinimumWidth(timeBoxWidth);
    // Maps a table row to its grid row, leaving grid rows 1 and 3 free for spacers. For example,
    // table row 2, the volumes, lands in grid row 4, directly above the offsets in row 5.
    const int gridRows[4] = {0, 2, 4, 5};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++)
            gridLayout->addWidget(grid[r][c], gridRows[r], c);
    }
    // Extra height goes into these two rows, which sets the interval count, the from/to times and
    // the volume/offset pair apart as three blocks.
    for (int row : {1, 3}) {
        for (int c = 0; c < 4; c++)
            gridLayout->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), row, c);
    }
    hboxLayout5->addLayout(gridLayout);
    // Takes the spare width between the fields and the buttons, and its height of 120 also keeps
    // the group's contents from getting any lower than that.
    hboxLayout5->addItem(new QSpacerItem(31, 120, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    vboxLayout2 = makeLayout<QVBoxLayout>("vboxLayout2", 6, 0);
    AddIntervalBtn = makeButton(IntervalsGrpBx, "AddIntervalBtn", false);
    DeleteIntervalBtn = makeButton(IntervalsGrpBx, "DeleteIntervalBtn", false);
    AddIntervalsFromPlotBtn = makeButton(IntervalsGrpBx, "AddIntervalsFromPlotBtn", false);
    vboxLayout2->addWidget(AddIntervalBtn);
    vboxLayout2->addWidget(DeleteIntervalBtn);
    vboxLayout2->addWidget(AddIntervalsFromPlotBtn);
    vboxLayout2->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    hboxLayout5->addLayout(vboxLayout2);
    vboxLayout->addWidget(IntervalsGrpBx);

    TimeUnitsGrpBx = makeWidget<QGroupBox>(dialog, "TimeUnitsGrpBx");
    hboxLayout6 = makeLayout<QHBoxLayout>("hboxLayout6", 6, 9);
    TimeUnitsGrpBx->setLayout(hboxLayout6);
    // The two radio buttons exclude each other because they share this parent; there is no
    // QButtonGroup. Neither is checked here, so the code using the form has to pick one.
    m_TimeInVolumes = makeWidget<QRadioButton>(TimeUnitsGrpBx, "m_TimeInVolumes");
    m_TimeInMSecs = makeWidget<QRadioButton>(TimeUnitsGrpBx, "m_TimeInMSecs");
    TRLbl = makeWidget<QLabel>(TimeUnitsGrpBx, "TRLbl");
    m_TR = makeWidget<QLineEdit>(TimeUnitsGrpBx, "m_TR");
    m_TR->setMaximumWidth(70);
    // Read-only stops typing only: setText() still changes the field and still emits
    // textChanged().
    m_TR->setReadOnly(true);
    MsecLbl = makeWidget<QLabel>(TimeUnitsGrpBx, "MsecLbl");
    hboxLayout6->addWidget(m_TimeInVolumes);
    hboxLayout6->addWidget(m_TimeInMSecs);
    hboxLayout6->addItem(new QSpacerItem(49, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    hboxLayout6->addWidget(TRLbl);
    hboxLayout6->addWidget(m_TR);
    hboxLayout6->addWidget(MsecLbl);
    vboxLayout->addWidget(TimeUnitsGrpBx);

    line = makeWidget<QFrame>(dialog, "line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    vboxLayout->addWidget(line);

    hboxLayout7 = makeLayout<QHBoxLayout>("hboxLayout7", 6, 0);
    LoadPRTBtn = makeButton(dialog, "LoadPRTBtn", true);
    SavePRTBtn = makeButton(dialog, "SavePRTBtn", true);
    OptionsBtn = makeButton(dialog, "OptionsBtn", false);
    CloseBtn = makeButton(dialog, "CloseBtn", false);
    CloseBtn->setFlat(false);
    hboxLayout7->addWidget(LoadPRTBtn);
    hboxLayout7->addWidget(SavePRTBtn);
    hboxLayout7->addItem(new QSpacerItem(47, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    hboxLayout7->addWidget(OptionsBtn);
    hboxLayout7->addWidget(CloseBtn);
    vboxLayout->addLayout(hboxLayout7);

    // Has to follow the creation of the last widget, since it dereferences the labels, groups and
    // buttons without a null check.
    retranslateUi(dialog);

    // Close comes straight after the experiment name in the tab chain, ahead of the condition
    // list, although it sits at the bottom of the window.
    QWidget::setTabOrder(m_ExperimentName, CloseBtn);
    QWidget* order[] = {CloseBtn,
                        m_ConditionList,
                        AddConditionBtn,
                        InsertConditionBtn,
                        DeleteConditionBtn,
                        EditConditionNameBtn,
                        EditConditionColorBtn,
                        OptionsBtn,
                        ExpandBtn,
                        m_NrOfIntervals,
                        m_Interval,
                        m_IntervalFrom,
                        m_IntervalTo,
                        m_FromVolume,
                        m_ToVolume,
                        m_FromOffset,
                        m_ToOffset,
                        AddIntervalBtn,
                        DeleteIntervalBtn,
                        AddIntervalsFromPlotBtn,
                        m_TimeInVolumes,
                        m_TimeInMSecs,
                        m_TR};
    // Each call places the second widget right after the first, so the pairs must be linked from
    // front to back. The 23 entries give 22 calls; testing i + 1 keeps order[i + 1] inside the
    // array.
    for (size_t i = 0; i + 1 < std::size(order); i++)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

// Sets texts and shortcuts only, so it can run again after a language change without touching
// field contents or ranges. The window title and any button text changed in the meantime go back
// to the initial wording.
void Ui_StimulationProtocolDlg::retranslateUi(QDialog* dialog) {
    // The context string is part of the lookup key and must match the one in the translation
    // files; when no translation is found, the English text is returned.
    const auto tr = [](const char* text) { return QCoreApplication::translate("StimulationProtocolDlg", text); };
    dialog->setWindowTitle(tr(" Stimulation Protocol"));
    ExperimentNameGrpBx->setTitle(tr("Experiment"));
    ExperimentLbl->setText(tr("Name:"));
    ShowPlotWndGrpBx->setTitle(tr("Plot window"));
    PlotWindowBtn->setText(tr("Show"));
    ConditionListGrpBx->setTitle(tr("Condition list"));
    AddConditionBtn->setText(tr("&Add"));
    // setText() replaces the shortcut with the one it derives from the ampersand, so setShortcut()
    // has to come after it, here and for the buttons below. Letter and key sequence are translated
    // separately and need to be kept in step.
    AddConditionBtn->setShortcut(QKeySequence(tr("Alt+A")));
    InsertConditionBtn->setText(tr("In&sert"));
    InsertConditionBtn->setShortcut(QKeySequence(tr("Alt+S")));
    DeleteConditionBtn->setText(tr("&Delete"));
    DeleteConditionBtn->setShortcut(QKeySequence(tr("Alt+D")));
    EditConditionNameBtn->setText(tr("Edit &label"));
    EditConditionNameBtn->setShortcut(QKeySequence(tr("Alt+L")));
    EditConditionColorBtn->setText(tr("Edit &color"));
    EditConditionColorBtn->setShortcut(QKeySequence(tr("Alt+C")));
    NrOfTimePointsLbl->setText(tr("NrOfTimePoints:"));
    ExpandBtn->setText(tr("Intervals >>"));
    IntervalsGrpBx->setTitle(tr("Intervals defining condition events / blocks"));
    NrOfIntervalsLbl->setText(tr("NrOfIntervals:"));
    IntervalLbl->setText(tr("Interval"));
    FromLbl->setText(tr("From:"));
    ToLbl->setText(tr("To"));
    FromVolumeLbl->setText(tr("From volume:"));
    ToVolumeLbl->setText(tr("To volume"));
    FromOffsetLbl->setText(tr("Offset [msec]:"));
    ToOffsetLbl->setText(tr("Offset [msec]"));
    AddIntervalBtn->setText(tr("Add"));
    DeleteIntervalBtn->setText(tr("Delete"));
    AddIntervalsFromPlotBtn->setText(tr("Add set"));
    TimeUnitsGrpBx->setTitle(tr("Time units"));
    m_TimeInVolumes->setText(tr("Volumes"));
    m_TimeInMSecs->setText(tr("Milliseconds"));
    TRLbl->setText(tr("TR:"));
    MsecLbl->setText(tr("ms"));
    LoadPRTBtn->setText(tr("Load .PRT..."));
    SavePRTBtn->setText(tr("Save .PRT..."));
    OptionsBtn->setText(tr("Options"));
    CloseBtn->setText(tr("&Close"));
    CloseBtn->setShortcut(QKeySequence(tr("Alt+C")));
}
