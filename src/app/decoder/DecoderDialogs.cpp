/*
 * Provides two small dialogs around the decoder. The first gathers the input files, ROI choice and
 * window sizes for creating empirical responses, and hands the choices out through two getters; it
 * computes nothing itself and closes on OK without checking the input. The second is a list of
 * radio buttons that turns each click straight into a signal, leaving the actual change of the
 * plot to whoever is connected. Choosing a data file in the first dialog also moves the working
 * folder of the process, which decides where the relative output name points.
 */
#include "app/decoder/DecoderDialogs.h"

#include "core/DialogHandler.h"
#include "core/TextHelpers.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Range first, then value: a value set earlier would be clamped to the default range of 0 to 99.
// The box has no parent yet and is owned by the widget whose layout receives it.
QSpinBox* empiricalSpinBox(const char* name, int min, int max, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

QLabel* empiricalLabel(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// Builds the groups from top to bottom and connects the buttons last. Both input paths start empty
// and are read-only, so on the user's side they are filled only through the browse buttons.
CreateEmpiricalResponsesDlg::CreateEmpiricalResponsesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CreateEmpiricalResponsesDlg"));
    setWindowTitle(QStringLiteral("Create Empirical Responses"));
    resize(462, 404);
    auto* layout = new QVBoxLayout(this);

    ExternalInputGrpBx = new QGroupBox(QStringLiteral("External input data"));
    ExternalInputGrpBx->setObjectName(QStringLiteral("ExternalInputGrpBx"));
    auto* input = new QGridLayout(ExternalInputGrpBx);
    DataRTCFileEd = new QLineEdit;
    DataRTCFileEd->setObjectName(QStringLiteral("DataRTCFileEd"));
    DataRTCFileEd->setReadOnly(true);
    BrowseDataRTCFileBtn = new QToolButton;
    BrowseDataRTCFileBtn->setObjectName(QStringLiteral("BrowseDataRTCFileBtn"));
    BrowseDataRTCFileBtn->setText(QStringLiteral("..."));
    ProtocolFileEd = new QLineEdit;
    ProtocolFileEd->setObjectName(QStringLiteral("ProtocolFileEd"));
    ProtocolFileEd->setReadOnly(true);
    BrowseProtocolFileBtn = new QToolButton;
    BrowseProtocolFileBtn->setObjectName(QStringLiteral("BrowseProtocolFileBtn"));
    BrowseProtocolFileBtn->setText(QStringLiteral("..."));
    input->addWidget(empiricalLabel("DataRTCFileLbl", QStringLiteral("Data RTC file:")), 0, 0);
    input->addWidget(DataRTCFileEd, 0, 1);
    input->addWidget(BrowseDataRTCFileBtn, 0, 2);
    input->addWidget(empiricalLabel("PRTFileLbl", QStringLiteral("Protocol file:")), 1, 0);
    input->addWidget(ProtocolFileEd, 1, 1);
    input->addWidget(BrowseProtocolFileBtn, 1, 2);
    layout->addWidget(ExternalInputGrpBx);

    auto* options = new QGroupBox(QStringLiteral("ROI selection options"));
    options->setObjectName(QStringLiteral("ROISelectionOptionsGrpBx"));
    auto* optionsLayout = new QVBoxLayout(options);
    IncludeSMAsForIdealResponsesBtn = new QRadioButton(QStringLiteral("Use all six ROIs (1-6)"));
    IncludeSMAsForIdealResponsesBtn->setObjectName(QStringLiteral("IncludeSMAsForIdealResponsesBtn"));
    UseThreeTaskROIsForIdealResponsesOp =
        new QRadioButton(QStringLiteral("Use ROIs optimized for disentangling mental tasks (1-3)"));
    UseThreeTaskROIsForIdealResponsesOp->setObjectName(QStringLiteral("UseThreeTaskROIsForIdealResponsesOp"));
    UseOnlySMAROIsForIdealResponsesOp =
        new QRadioButton(QStringLiteral("Use ROIs optimized for temporal BOLD characteristics (4-6)"));
    UseOnlySMAROIsForIdealResponsesOp->setObjectName(QStringLiteral("UseOnlySMAROIsForIdealResponsesOp"));
    // Checked from the start so that one choice is always active. It is also the answer
    // roiOption() falls back to, so display and result agree. If another button becomes the
    // default, that fallback still applies only when neither of the other two is checked.
    UseOnlySMAROIsForIdealResponsesOp->setChecked(true);
    optionsLayout->addWidget(IncludeSMAsForIdealResponsesBtn);
    optionsLayout->addWidget(UseThreeTaskROIsForIdealResponsesOp);
    optionsLayout->addWidget(UseOnlySMAROIsForIdealResponsesOp);
    layout->addWidget(options);

    auto* windowBox = new QGroupBox(QStringLiteral("Data window settings"));
    windowBox->setObjectName(QStringLiteral("DataWindowSettingsGrpBx"));
    auto* windowLayout = new QGridLayout(windowBox);
    // The four numbers are limited one by one and not against each other. The window must have at
    // least one point, while the other three may be 0.
    WindowTimePointsSpBx = empiricalSpinBox("WindowTimePointsSpBx", 1, 999, 70);
    PreTrialBeginDataPointsSpBx = empiricalSpinBox("PreTrialBeginDataPointsSpBx", 0, 999, 5);
    ShortestTaskDurationSpBx = empiricalSpinBox("ShortestTaskDurationSpBx", 0, 999, 10);
    PostTrialDataPointsSpBx = empiricalSpinBox("PostTrialDataPointsSpBx", 0, 999, 15);
    windowLayout->addWidget(empiricalLabel("WindowTimePointsLbl", QStringLiteral("Window time points:")), 0, 0);
    windowLayout->addWidget(WindowTimePointsSpBx, 0, 1);
    windowLayout->addWidget(empiricalLabel("PreTrialBeginDataPointsLbl", QStringLiteral("Pre-trial points:")), 0, 3);
    windowLayout->addWidget(PreTrialBeginDataPointsSpBx, 0, 4);
    windowLayout->addWidget(empiricalLabel("ShortestTaskDurationLbl", QStringLiteral("Shortest task duration:")), 1, 0);
    windowLayout->addWidget(ShortestTaskDurationSpBx, 1, 1);
    windowLayout->addWidget(empiricalLabel("PostTrialDataPointsLbl", QStringLiteral("Post-trial points:")), 1, 3);
    windowLayout->addWidget(PostTrialDataPointsSpBx, 1, 4);
    layout->addWidget(windowBox);

    auto* output = new QGroupBox(QStringLiteral("Output data - Individual responses for 3 onsets x 3 durations"));
    output->setObjectName(QStringLiteral("ResultingDataGrpBx"));
    auto* outputLayout = new QGridLayout(output);
    // A bare file name without a folder, so it resolves against the working folder at the time of
    // writing. The field is read-only and neither browse slot changes its text; only the folder it
    // refers to moves.
    IdealResponsesFileEd = new QLineEdit(QStringLiteral("EmpiricalIdealResponses.rtc"));
    IdealResponsesFileEd->setObjectName(QStringLiteral("IdealResponsesFileEd"));
    IdealResponsesFileEd->setReadOnly(true);
    outputLayout->addWidget(empiricalLabel("IdealResponsesFileLbl", QStringLiteral("RTC file:")), 0, 0);
    outputLayout->addWidget(IdealResponsesFileEd, 0, 1);
    layout->addWidget(output);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    // Both connections go straight to QDialog, so OK closes the dialog even with empty paths. The
    // caller has to look at the fields before using them.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(BrowseDataRTCFileBtn, &QToolButton::clicked, this, &CreateEmpiricalResponsesDlg::onBrowseInputRTCFile);
    connect(BrowseProtocolFileBtn, &QToolButton::clicked, this, &CreateEmpiricalResponsesDlg::onBrowseInputPRTFile);
}

// Translates the radio buttons into the option value. Only the first two are tested; everything
// else counts as helper ROIs only, so a fourth button would need its own test here.
EmpiricalROIs CreateEmpiricalResponsesDlg::roiOption() const {
    if (IncludeSMAsForIdealResponsesBtn->isChecked())
        return EmpiricalROIs::TaskAndHelper;
    if (UseThreeTaskROIsForIdealResponsesOp->isChecked())
        return EmpiricalROIs::TaskOnly;
    return EmpiricalROIs::HelperOnly;
}

// Copies the four spin boxes into a fresh structure, so the result is a snapshot: later edits in
// the dialog do not reach a window already handed out.
EmpiricalWindow CreateEmpiricalResponsesDlg::window() const {
    EmpiricalWindow w;
    w.windowTimePoints = WindowTimePointsSpBx->value();
    w.shortestTaskDuration = ShortestTaskDurationSpBx->value();
    w.preTrialPoints = PreTrialBeginDataPointsSpBx->value();
    w.postTrialPoints = PostTrialDataPointsSpBx->value();
    return w;
}

// Chooses the time course file. An empty name means nothing was picked, and both the path and the
// working folder then stay as they were.
void CreateEmpiricalResponsesDlg::onBrowseInputRTCFile() {
    const QString name =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Select RTC file with time courses from 6 ROIs"),
                                       getCurrentDirWithSlash(), QStringLiteral("RTC files (*.rtc)"));
    if (name.isEmpty())
        return;
    // The output name is relative: it lands next to the data file.
    QDir::setCurrent(getDirectory(name));
    DataRTCFileEd->setText(name);
}

// Leaves the working folder alone, unlike the data file slot, so a protocol kept in another folder
// does not move the output away from the data. When the data file is chosen first, this dialog
// opens in that file's folder.
void CreateEmpiricalResponsesDlg::onBrowseInputPRTFile() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Select PRT file"),
                                                        getCurrentDirWithSlash(), QStringLiteral("PRT files (*.prt)"));
    if (!name.isEmpty())
        ProtocolFileEd->setText(name);
}

// Builds the six buttons from one table, so a new choice needs a row there plus its member, slot
// and signal. All buttons share the dialog as parent and so exclude each other. None is checked
// here; a caller can preset one with setChecked() without triggering a signal, because that does
// not emit clicked.
SelectDecodingDataCurvesDlg::SelectDecodingDataCurvesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectDecodingDataCurvesDlg"));
    setWindowTitle(QStringLiteral("Select Plot Curves"));
    resize(188, 191);
    auto* layout = new QVBoxLayout(this);
    // Ties a button to its slot. The first field is the address of the member pointer, not its
    // value, because the button does not exist yet when the table is filled; the loop stores the
    // new button through it.
    struct Choice {
        QRadioButton** button;
        const char* name;
        const char* text;
        void (SelectDecodingDataCurvesDlg::*slot)();
    };
    const Choice choices[] = {
        {&ShowAllCurvesOp, "ShowAllCurvesOp", "Show all curves (1-6)",
         &SelectDecodingDataCurvesDlg::clickedShowAllCurves},
        {&ShowTaskCurvesOp, "ShowTaskCurvesOp", "Show task curves (1-3)",
         &SelectDecodingDataCurvesDlg::clickedShowTaskCurves},
        {&ShowSMACurvesOp, "ShowSMACurvesOp", "Show SMA curves (4-6)",
         &SelectDecodingDataCurvesDlg::clickedShowSMACurves},
        {&ShowTaskAndSMA1Op, "ShowTaskAndSMA1Op", "Show task 1 and SMA 1 (1, 4) ",
         &SelectDecodingDataCurvesDlg::clickedShowTaskAndSMA1},
        {&ShowTaskAndSMA2Op, "ShowTaskAndSMA2Op", "Show task 2 and SMA 2 (2, 5) ",
         &SelectDecodingDataCurvesDlg::clickedShowTaskAndSMA2},
        {&ShowTaskAndSMA3Op, "ShowTaskAndSMA3Op", "Show task 3 and SMA 3 (3, 6) ",
         &SelectDecodingDataCurvesDlg::clickedShowTaskAndSMA3},
    };
    // The position in the table only serves to place the gaps: one after the first button and a
    // smaller one after the third. This sets apart all curves, the two groups of three, and the
    // three pairs. Inserting or reordering rows shifts these gaps.
    int index = 0;
    for (const Choice& choice : choices) {
        auto* button = new QRadioButton(QString::fromLatin1(choice.text));
        button->setObjectName(QLatin1String(choice.name));
        *choice.button = button;
        layout->addWidget(button);
        // A click on the option already checked emits again.
        connect(button, &QRadioButton::clicked, this, choice.slot);
        if (index == 0)
            layout->addSpacerItem(new QSpacerItem(20, 10));
        else if (index == 2)
            layout->addSpacerItem(new QSpacerItem(20, 7));
        index++;
    }
}

// This slot and the five after it only pass the click on as the matching signal. They keep no
// state, so a repeated click asks for the same curves again, and a listener must cope with
// receiving the same request twice.
void SelectDecodingDataCurvesDlg::clickedShowAllCurves() {
    Q_EMIT showAllCurves();
}

void SelectDecodingDataCurvesDlg::clickedShowTaskCurves() {
    Q_EMIT showTaskCurves();
}

void SelectDecodingDataCurvesDlg::clickedShowSMACurves() {
    Q_EMIT showSMACurves();
}

// The pair slots follow the numbering in the button texts, where task n goes with curve n + 3:
// pair 1 means curves 1 and 4, pair 3 means curves 3 and 6. The signals carry no numbers, so the
// receiver has to apply the same pairing.
void SelectDecodingDataCurvesDlg::clickedShowTaskAndSMA1() {
    Q_EMIT showTaskAndSMA1();
}

void SelectDecodingDataCurvesDlg::clickedShowTaskAndSMA2() {
    Q_EMIT showTaskAndSMA2();
}

void SelectDecodingDataCurvesDlg::clickedShowTaskAndSMA3() {
    Q_EMIT showTaskAndSMA3();
}
