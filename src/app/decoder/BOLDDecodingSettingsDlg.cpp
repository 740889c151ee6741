/*
 * Builds the decoder settings dialog and moves its values between three places: the controls, the
 * list of extra plot lines, and the settings and weight files. The controls hold nearly all the
 * state. The exception is the list of line positions, of which the two line controls show one
 * entry at a time, so their slots keep list and display in step. Loading parses and checks a file
 * before any control is touched, and saving collects the controls into a plain structure that is
 * turned into text. Pressing OK runs the settings check first and closes the dialog only when it
 * has no complaint.
 */
#include "app/decoder/BOLDDecodingSettingsDlg.h"

#include "core/AtomicFile.h"
#include "core/DialogHandler.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a spin box without a parent; the layout it is added to later hands it to the surrounding
// widget, which then owns and deletes it. The range is set before the value because a spin box
// clamps each new value to the range in force at that moment.
QSpinBox* settingsSpinBox(const char* name, int min, int max, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

QLabel* settingsLabel(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Radio buttons exclude each other only among siblings with the same parent. The group box a
// button ends up in therefore decides which choices compete, and moving one to another box changes
// that.
QRadioButton* settingsRadio(const char* name, const QString& text) {
    auto* button = new QRadioButton(text);
    button->setObjectName(QLatin1String(name));
    return button;
}

QPushButton* settingsButton(const char* name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// Builds both tabs and the button row, and connects the slots only at the end, so none of the
// starting values set on the way runs a slot. Starting values that depend on each other must
// therefore agree as written here. The member pointers do not own their widgets: Qt's parent chain
// does, so they stay valid as long as the dialog does.
BOLDDecodingSettingsDlg::BOLDDecodingSettingsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BOLDDecodingSettingsDlg"));
    setWindowTitle(QStringLiteral("Decoding Preparation"));
    resize(674, 420);
    auto* outer = new QVBoxLayout(this);
    tabs = new QTabWidget;
    outer->addWidget(tabs);

    // ---- Data ----
    auto* dataTab = new QWidget;
    dataTab->setObjectName(QStringLiteral("DataTab"));
    auto* dataLayout = new QVBoxLayout(dataTab);

    auto* raw = new QGroupBox(QStringLiteral("Full time course data"));
    raw->setObjectName(QStringLiteral("RawDataDescriptionGrpBx"));
    auto* rawLayout = new QHBoxLayout(raw);
    // The starting value 3 is only a lower bound for the control. settingsProblem() accepts
    // nothing but decoderVOIs, so the real count has to be put in before OK can succeed.
    NrOfVOIsSpBx = settingsSpinBox("NrOfVOIsSpBx", 3, 99, 3);
    NrOfTimePointsSpBx = settingsSpinBox("NrOfTimePointsSpBx", 0, 1000000, 0);
    rawLayout->addWidget(settingsLabel("NrOfVOIsLbl", QStringLiteral("Number of VOIs:")));
    rawLayout->addWidget(NrOfVOIsSpBx);
    rawLayout->addWidget(settingsLabel("NrOfTimePointsLbl", QStringLiteral("Number of expected time points:")));
    rawLayout->addWidget(NrOfTimePointsSpBx);
    dataLayout->addWidget(raw);

    auto* ideal = new QGroupBox(QStringLiteral("Ideal responses (9 time courses: 3 onsets x 3 durations)"));
    ideal->setObjectName(QStringLiteral("IdealResponsesGrpBx"));
    auto* idealLayout = new QGridLayout(ideal);
    IdealResponsesFileEd = new QLineEdit;
    IdealResponsesFileEd->setObjectName(QStringLiteral("IdealResponsesFileEd"));
    IdealResponsesFileEd->setReadOnly(true);
    BrowseIdealResponsesFileBtn = new QToolButton;
    BrowseIdealResponsesFileBtn->setObjectName(QStringLiteral("BrowseIdealResponsesFileBtn"));
    BrowseIdealResponsesFileBtn->setText(QStringLiteral("Select..."));
    IdealResponseBaselineFromSpBx = settingsSpinBox("IdealResponseBaselineFromSpBx", 1, 9999, 1);
    IdealResponseBaselineToSpBx = settingsSpinBox("IdealResponseBaselineToSpBx", 1, 9999, 5);
    IdealRespWindowSizeSpBx = settingsSpinBox("IdealRespWindowSizeSpBx", 0, 9999, 0);
    // Read-only stops typing but not setValue(), so code can still fill this in: the length found
    // in a chosen RTC file, or the size from a loaded settings file.
    IdealRespWindowSizeSpBx->setReadOnly(true);
    idealLayout->addWidget(settingsLabel("IdealResponsesFileLbl", QStringLiteral("RTC file:")), 0, 0);
    idealLayout->addWidget(IdealResponsesFileEd, 0, 1, 1, 4);
    idealLayout->addWidget(BrowseIdealResponsesFileBtn, 0, 5);
    idealLayout->addWidget(
        settingsLabel("IdealResponseBaselineFromLbl", QStringLiteral("Mean for percent signal change   From:")), 1, 0);
    idealLayout->addWidget(IdealResponseBaselineFromSpBx, 1, 1);
    idealLayout->addWidget(settingsLabel("IdealResponseBaselineToLbl", QStringLiteral("To:")), 1, 2);
    idealLayout->addWidget(IdealResponseBaselineToSpBx, 1, 3);
    idealLayout->addWidget(settingsLabel("IdealResponseWindowSizeLbl", QStringLiteral("Ideal response window size:")),
                           2, 0);
    idealLayout->addWidget(IdealRespWindowSizeSpBx, 2, 1);
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    idealLayout->addWidget(line, 3, 0, 1, 6);
    idealLayout->addWidget(settingsLabel("OptionalExtraLinesLbl", QStringLiteral("Optional vertical lines in plot")), 4,
                           0);
    NoOfExtraLinesSpBx = settingsSpinBox("NoOfExtraLinesSpBx", 0, 99, 6);
    ExtraLineNrSpBx = settingsSpinBox("ExtraLineNrSpBx", 1, 6, 1);
    ExtraLineAtPointSpBx = new QDoubleSpinBox;
    ExtraLineAtPointSpBx->setObjectName(QStringLiteral("ExtraLineAtPointSpBx"));
    // With one decimal the box rounds whatever it is given: a stored 7.26 is shown as 7.3. This is
    // why the code that only displays a list entry blocks the box's signal, which would otherwise
    // write the rounded number back.
    ExtraLineAtPointSpBx->setDecimals(1);
    ExtraLineAtPointSpBx->setRange(0.0, 9999.0);
    ExtraLineAtPointSpBx->setValue(5.0);
    idealLayout->addWidget(settingsLabel("NoOfExtraLinesLbl", QStringLiteral("No. of lines:")), 5, 0);
    idealLayout->addWidget(NoOfExtraLinesSpBx, 5, 1);
    idealLayout->addWidget(settingsLabel("ExtraLineNrLbl", QStringLiteral("Line:")), 5, 2);
    idealLayout->addWidget(ExtraLineNrSpBx, 5, 3);
    idealLayout->addWidget(settingsLabel("ExtraLineAtPointLbl", QStringLiteral("At data point:")), 5, 4);
    idealLayout->addWidget(ExtraLineAtPointSpBx, 5, 5);
    dataLayout->addWidget(ideal);

    auto* letterWindow = new QGroupBox(QStringLiteral(
        "Letter data window definition (ideal response tc's assumed to begin after 'skip at begin' time points)"));
    letterWindow->setObjectName(QStringLiteral("LetterWindowDefinitionGrpBx"));
    auto* windowLayout = new QHBoxLayout(letterWindow);
    SkipAtBeginOfTCsSpBx = settingsSpinBox("SkipAtBeginOfTCsSpBx", 0, 1000, 0);
    FullWindowSizeSpBx = settingsSpinBox("FullWindowSizeSpBx", 0, 999, 0);
    // Both skips accept negative numbers, within different limits: -9 to 99 here, -99 to 99 for
    // the end. Code reading them must not take them for plain counts.
    SkipAtBeginSpBx = settingsSpinBox("SkipAtBeginSpBx", -9, 99, 0);
    SkipAtEndSpBx = settingsSpinBox("SkipAtEndSpBx", -99, 99, 0);
    QLabel* skipRun = settingsLabel("SkipAtBeginOfTCLbl", QStringLiteral("Skip time points at begin of run:"));
    skipRun->setToolTip(QStringLiteral("'Begin of run' starts after 'skipped volumes'"));
    QLabel* skipBegin = settingsLabel("SkipAtBeginLbl", QStringLiteral("Skip at begin:"));
    skipBegin->setToolTip(QStringLiteral("Points until start of (ideal) hemodynamic response"));
    QLabel* skipEnd = settingsLabel("SkipAtEndLbl", QStringLiteral("Skip at end:"));
    skipEnd->setToolTip(QStringLiteral("If negative, hemo response is expected to extend into next data window"));
    windowLayout->addWidget(skipRun);
    windowLayout->addWidget(SkipAtBeginOfTCsSpBx);
    windowLayout->addWidget(settingsLabel("FullWindowLbl", QStringLiteral("Full window size:")));
    windowLayout->addWidget(FullWindowSizeSpBx);
    windowLayout->addWidget(skipBegin);
    windowLayout->addWidget(SkipAtBeginSpBx);
    windowLayout->addWidget(skipEnd);
    windowLayout->addWidget(SkipAtEndSpBx);
    dataLayout->addWidget(letterWindow);
    tabs->addTab(dataTab, QStringLiteral("Data"));

    // ---- Optimization ----
    auto* optimizationTab = new QWidget;
    optimizationTab->setObjectName(QStringLiteral("OptimizationTab"));
    auto* optimizationLayout = new QVBoxLayout(optimizationTab);
    auto* weighting = new QGroupBox(QStringLiteral("VOI Weighting for Beta Pattern Matching"));
    weighting->setObjectName(QStringLiteral("VOIWeightingGrpBx"));
    auto* weightingLayout = new QVBoxLayout(weighting);
    VOIWeightsTblWdg = new QTableWidget(3, 6);
    VOIWeightsTblWdg->setObjectName(QStringLiteral("VOIWeightsTblWdg"));
    VOIWeightsTblWdg->setShowGrid(true);
    VOIWeightsTblWdg->setHorizontalHeaderLabels({QStringLiteral("VOI Task 1"), QStringLiteral("VOI Task 2"),
                                                 QStringLiteral("VOI Task 3"), QStringLiteral("SMA 1"),
                                                 QStringLiteral("SMA 2"), QStringLiteral("SMA 3")});
    VOIWeightsTblWdg->setVerticalHeaderLabels(
        {QStringLiteral("Task 1"), QStringLiteral("Task 2"), QStringLiteral("Task 3")});
    // Each task row gives weight 1 to its own task column and to the helper column three places
    // further on, and 0 elsewhere. Row 0 becomes 1 0 0 1 0 0 and row 2 becomes 0 0 1 0 0 1. The
    // table takes ownership of the items.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 6; c++)
            VOIWeightsTblWdg->setItem(
                r, c, new QTableWidgetItem(c == r || c == r + 3 ? QStringLiteral("1") : QStringLiteral("0")));
    weightingLayout->addWidget(VOIWeightsTblWdg);
    auto* weightButtons = new QHBoxLayout;
    weightButtons->addStretch();
    LoadWeightsBtn = settingsButton("LoadWeightsBtn", QStringLiteral(" Load..."));
    SaveWeightsBtn = settingsButton("SaveWeightsBtn", QStringLiteral(" Save..."));
    weightButtons->addWidget(LoadWeightsBtn);
    weightButtons->addWidget(SaveWeightsBtn);
    weightingLayout->addLayout(weightButtons);
    optimizationLayout->addWidget(weighting);

    auto* role =
        new QGroupBox(QStringLiteral("Role of helper VOIs (e.g. SMAs) for finding response shape via correlation"));
    role->setObjectName(QStringLiteral("RoleOfSMAGrpBx"));
    auto* roleLayout = new QVBoxLayout(role);
    // None of the three buttons is checked here. Until a caller or applySettingsFile() checks one,
    // settingsFile() reports helper code 3.
    UseThreeTaskAndThreeSMAROIsOp = settingsRadio(
        "UseThreeTaskAndThreeSMAROIsOp", QStringLiteral("Use 3 task VOIs and 3 task-specific SMA ROIs (6 ROIs)"));
    UseOnlyThreeSMAROIsOp = settingsRadio("UseOnlyThreeSMAROIsOp", QStringLiteral("Use only SMA VOIs (3 ROIs)"));
    UseOnlyThreeTaskROIsOp = settingsRadio("UseOnlyThreeTaskROIsOp", QStringLiteral("Use only task VOIs (3 ROIs)"));
    roleLayout->addWidget(UseThreeTaskAndThreeSMAROIsOp);
    roleLayout->addWidget(UseOnlyThreeSMAROIsOp);
    roleLayout->addWidget(UseOnlyThreeTaskROIsOp);
    optimizationLayout->addWidget(role);

    auto* tau = new QGroupBox(QStringLiteral("Weighted sum of correlation and beta pattern score"));
    tau->setObjectName(QStringLiteral("WeightingCorrBetaGrpBx"));
    auto* tauLayout = new QHBoxLayout(tau);
    WeightingTauDSpBx = new QDoubleSpinBox;
    WeightingTauDSpBx->setObjectName(QStringLiteral("WeightingTauDSpBx"));
    WeightingTauDSpBx->setRange(0.0, 1.0);
    WeightingTauDSpBx->setSingleStep(0.1);
    // Two decimals also limit what can pass through the control: a loaded weight of 0.333 becomes
    // 0.33 and would be saved that way.
    WeightingTauDSpBx->setDecimals(2);
    WeightingTauDSpBx->setValue(0.5);
    tauLayout->addWidget(settingsLabel(
        "WeightingTauLbl", QStringLiteral("Weight (0.0 corr only, 1.0 beta only, 0.5 both contribute equally):")));
    tauLayout->addWidget(WeightingTauDSpBx);
    optimizationLayout->addWidget(tau);

    auto* assignment = new QGroupBox(QStringLiteral("Letter assignment option"));
    assignment->setObjectName(QStringLiteral("LetterDecodingAssignmentGrpBx"));
    auto* assignmentLayout = new QHBoxLayout(assignment);
    // These two sit in their own group box, so choosing a version leaves the helper VOI choice
    // above alone.
    LetterAssignmentVersion1Op =
        settingsRadio("LetterAssignmentVersion1Op", QStringLiteral("Version 1 (used for default visual decoding)"));
    LetterAssignmentVersion2Op =
        settingsRadio("LetterAssignmentVersion2Op", QStringLiteral("Version 2 (used for default auditory decoding)"));
    assignmentLayout->addWidget(LetterAssignmentVersion1Op);
    assignmentLayout->addWidget(LetterAssignmentVersion2Op);
    optimizationLayout->addWidget(assignment);
    tabs->addTab(optimizationTab, QStringLiteral("Optimization"));
    tabs->setCurrentIndex(0);

    auto* buttons = new QHBoxLayout;
    LoadDefaultSettingsBtn = settingsButton("LoadDefaultSettingsBtn", QStringLiteral(" Load Settings..."));
    SaveDefaultSettingsBtn = settingsButton("SaveDefaultSettingsBtn", QStringLiteral(" Save Settings..."));
    CancelBtn = settingsButton("CancelBtn", QStringLiteral("Cancel"));
    OkBtn = settingsButton("OkBtn", QStringLiteral("OK"));
    buttons->addWidget(LoadDefaultSettingsBtn);
    buttons->addWidget(SaveDefaultSettingsBtn);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OkBtn);
    outer->addLayout(buttons);

    // accept() is virtual, so OK reaches the override with its settings check. Cancel goes to the
    // inherited reject() and closes without checking anything.
    connect(OkBtn, &QPushButton::clicked, this, &BOLDDecodingSettingsDlg::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &BOLDDecodingSettingsDlg::reject);
    connect(BrowseIdealResponsesFileBtn, &QToolButton::clicked, this,
            &BOLDDecodingSettingsDlg::selectIdealResponsesRTCFile);
    connect(LoadWeightsBtn, &QPushButton::clicked, this, &BOLDDecodingSettingsDlg::loadWeights);
    connect(SaveWeightsBtn, &QPushButton::clicked, this, &BOLDDecodingSettingsDlg::saveWeights);
    connect(LoadDefaultSettingsBtn, &QPushButton::clicked, this, &BOLDDecodingSettingsDlg::loadDefaultSettings);
    connect(SaveDefaultSettingsBtn, &QPushButton::clicked, this, &BOLDDecodingSettingsDlg::saveDefaultSettings);
    // The three line controls influence each other: a new count rewrites the list and moves the
    // selection, a new selection changes the position shown, and a new position changes the list.
    // The slots use signal blockers to keep this from running in circles.
    connect(NoOfExtraLinesSpBx, &QSpinBox::valueChanged, this, &BOLDDecodingSettingsDlg::onNrOfExtraLinesChanged);
    connect(ExtraLineNrSpBx, &QSpinBox::valueChanged, this, &BOLDDecodingSettingsDlg::onExtraLineNrChanged);
    connect(ExtraLineAtPointSpBx, &QDoubleSpinBox::valueChanged, this,
            &BOLDDecodingSettingsDlg::onExtraLineAtPointChanged);
}

// Picks the starting folder for the open dialogs. The main window services may be absent, and the
// settings path may be empty or name a file that is gone; each of these cases falls back to the
// working folder.
QString BOLDDecodingSettingsDlg::openFolder() const {
    const MainWindowServices* window = getMainWindowServices();
    const QString settingsFile = window ? window->currentSettingsFilePath() : QString();
    if (!settingsFile.isEmpty() && QFileInfo::exists(settingsFile))
        return getDirectory(settingsFile);
    return getCurrentDirWithSlash();
}

// Collects what a settings file stores from the controls and the line list. The VOI count, number
// of time points, RTC path, letter assignment version and weight table are not copied, so saving
// and loading settings does not carry them over.
DecoderSettingsFile BOLDDecodingSettingsDlg::settingsFile() const {
    DecoderSettingsFile s;
    s.skipTimePointsAtBegin = SkipAtBeginOfTCsSpBx->value();
    s.fullWindowSize = FullWindowSizeSpBx->value();
    s.skipAtBeginOfWindow = SkipAtBeginSpBx->value();
    s.skipAtEndOfWindow = SkipAtEndSpBx->value();
    s.idealResponseWindowSize = IdealRespWindowSizeSpBx->value();
    // Codes 1 and 2 need their button checked and everything else yields 3, so "only task VOIs" is
    // also the answer when no button is checked. applySettingsFile() maps the codes back the same
    // way.
    s.helperCode = UseThreeTaskAndThreeSMAROIsOp->isChecked() ? 1 : UseOnlyThreeSMAROIsOp->isChecked() ? 2 : 3;
    s.corrBetaTau = static_cast<float>(WeightingTauDSpBx->value());
    s.meanForPercSignalFrom = IdealResponseBaselineFromSpBx->value();
    s.meanForPercSignalTo = IdealResponseBaselineToSpBx->value();
    s.extraLinePoints.assign(extraLinePoints.begin(), extraLinePoints.end());
    return s;
}

// Puts loaded settings into the controls. It does no checking of its own: a number outside a
// control's range is clamped, so a weight of 1.5 would arrive as 1.0. loadDefaultSettings()
// therefore looks for problems before calling it.
void BOLDDecodingSettingsDlg::applySettingsFile(const DecoderSettingsFile& s) {
    SkipAtBeginOfTCsSpBx->setValue(s.skipTimePointsAtBegin);
    FullWindowSizeSpBx->setValue(s.fullWindowSize);
    SkipAtBeginSpBx->setValue(s.skipAtBeginOfWindow);
    SkipAtEndSpBx->setValue(s.skipAtEndOfWindow);
    IdealRespWindowSizeSpBx->setValue(s.idealResponseWindowSize);
    if (s.helperCode == 1)
        UseThreeTaskAndThreeSMAROIsOp->setChecked(true);
    else if (s.helperCode == 2)
        UseOnlyThreeSMAROIsOp->setChecked(true);
    else
        UseOnlyThreeTaskROIsOp->setChecked(true);
    WeightingTauDSpBx->setValue(s.corrBetaTau);
    IdealResponseBaselineFromSpBx->setValue(s.meanForPercSignalFrom);
    IdealResponseBaselineToSpBx->setValue(s.meanForPercSignalTo);
    // The list must be replaced before the count changes, because setting the count runs
    // onNrOfExtraLinesChanged(), which keeps existing entries and invents only those it lacks. In
    // the other order it would work from the old positions.
    extraLinePoints = QList<float>(s.extraLinePoints.begin(), s.extraLinePoints.end());
    const int count = static_cast<int>(extraLinePoints.size());
    // A spin box emits valueChanged only when its value really changes. With a different count the
    // slot refreshes the line controls; with the same count it stays silent, so the branch below
    // has to do it. Going from six lines to six others, for example, would otherwise leave an old
    // position on show.
    if (NoOfExtraLinesSpBx->value() != count) {
        NoOfExtraLinesSpBx->setValue(count);
    } else if (count > 0) {
        // The same end state as in the slot: last line selected and its position displayed. The
        // blockers keep the rounded display value from being written into the list just loaded.
        QSignalBlocker blockLine(ExtraLineNrSpBx);
        QSignalBlocker blockPoint(ExtraLineAtPointSpBx);
        ExtraLineNrSpBx->setValue(count);
        ExtraLineAtPointSpBx->setValue(extraLinePoints.last());
    }
}

// Reads the grid as it is displayed, whatever its current size. A cell without an item keeps the 0
// it was initialised with, and text that is not a number also gives 0, because toFloat() returns 0
// when it fails.
WeightTable BOLDDecodingSettingsDlg::weightTable() const {
    WeightTable table(static_cast<size_t>(VOIWeightsTblWdg->rowCount()),
                      std::vector<float>(static_cast<size_t>(VOIWeightsTblWdg->columnCount()), 0.0f));
    for (int r = 0; r < VOIWeightsTblWdg->rowCount(); r++)
        for (int c = 0; c < VOIWeightsTblWdg->columnCount(); c++)
            if (const QTableWidgetItem* item = VOIWeightsTblWdg->item(r, c))
                table[static_cast<size_t>(r)][static_cast<size_t>(c)] = item->text().trimmed().toFloat();
    return table;
}

// Resizes the grid to the shape of the given table, taking the column count from the first row.
// Each further row must be at least that long, since the loop indexes it without a check. An empty
// table leaves a grid with no rows and no columns.
void BOLDDecodingSettingsDlg::applyWeightTable(const WeightTable& table) {
    const int rows = static_cast<int>(table.size());
    const int columns = rows > 0 ? static_cast<int>(table.front().size()) : 0;
    VOIWeightsTblWdg->setRowCount(rows);
    VOIWeightsTblWdg->setColumnCount(columns);
    // The C locale writes a decimal point whatever the user's language, which is the form
    // toFloat() in weightTable() reads back. Six significant digits are kept, so 0.12345678
    // appears as 0.123457. setItem() deletes the item it replaces.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            VOIWeightsTblWdg->setItem(r, c,
                                      new QTableWidgetItem(QLocale::c().toString(table[size_t(r)][size_t(c)], 'g', 6)));
}

// Runs the checks in order and returns the first complaint, so the user sees one problem at a
// time. The file checks come before the window check, which uses the window size that choosing a
// file normally fills in.
QString BOLDDecodingSettingsDlg::settingsProblem() const {
    if (NrOfVOIsSpBx->value() != decoderVOIs)
        return QStringLiteral("ERROR: Decoding needs six VOIs: three task VOIs followed by three helper (SMA) VOIs.");
    // A negative count means there is no run to compare with, so the check is skipped. A run with
    // more ROIs than needed passes, while the VOI count above has to match exactly.
    if (availableROIs >= 0 && availableROIs < decoderVOIs)
        return QStringLiteral("ERROR: Decoding reads the first six ROI windows (three task VOIs, then three helper "
                              "VOIs), the run has %1. Define or load its ROIs first.")
            .arg(availableROIs);
    const QString idealFile = IdealResponsesFileEd->text();
    if (idealFile.isEmpty())
        return QStringLiteral("ERROR: No ideal responses: select the RTC file with the 9 ideal responses. To make one "
                              "from recorded data, cancel and use \"Create Ideal Responses From RTC File...\" or "
                              "\"Create Ideal Responses From KSR Data...\".");
    if (!QFileInfo::exists(idealFile))
        return QStringLiteral("ERROR: The ideal-response file \"%1\" does not exist.").arg(idealFile);
    // Only the window and baseline values go into this check. Its answer is returned unchanged and
    // follows the same convention, where an empty string means no complaint.
    LetterWindowSettings s;
    s.fullWindowSize = FullWindowSizeSpBx->value();
    s.skipAtBeginOfWindow = SkipAtBeginSpBx->value();
    s.skipAtEndOfWindow = SkipAtEndSpBx->value();
    s.idealResponseWindowSize = IdealRespWindowSizeSpBx->value();
    s.meanForPercSignalFrom = IdealResponseBaselineFromSpBx->value();
    s.meanForPercSignalTo = IdealResponseBaselineToSpBx->value();
    return letterWindowSettingsProblem(s);
}

// Replaces the inherited accept() so that a refused setting leaves the dialog open with the input
// intact. A caller that sees the dialog accepted can rely on settingsProblem() having been empty
// at that moment.
void BOLDDecodingSettingsDlg::accept() {
    const QString problem = settingsProblem();
    if (!problem.isEmpty()) {
        warningMessageBox(problem, QString(), this);
        return;
    }
    QDialog::accept();
}

// Lets the user pick the ideal-response file and takes the window size from its header. An empty
// name means nothing was chosen and leaves everything as it was.
void BOLDDecodingSettingsDlg::selectIdealResponsesRTCFile() {
    const QString name = dialogHandler().chooseOpenFile(
        this, QStringLiteral("Select RTC file with 9 defined ideal hemodynamic responses"), openFolder(),
        QStringLiteral("RTC files (*.rtc)"));
    if (name.isEmpty())
        return;
    IdealResponsesFileEd->setText(name);
    // Changes the working folder of the whole process, not just of this dialog. The save dialogs
    // here start in it, and relative file names elsewhere resolve against it from now on.
    QDir::setCurrent(getDirectory(name));
    DesignMatrixHeader header;
    if (!readDesignMatrixHeader(name, header))
        return;
    // The number of predictors is the number of time courses and has to equal letterResponses.
    // Only then does the number of data points become the window size.
    if (header.nrOfPredictors == letterResponses) {
        IdealRespWindowSizeSpBx->setValue(header.nrOfDataPoints);
    } else {
        warningMessageBox(QStringLiteral("This file must contain 9 time courses but has %1").arg(header.nrOfPredictors),
                          QString(), this);
        // Clearing the path makes settingsProblem() refuse OK until a suitable file is chosen. The
        // window size keeps its earlier value.
        IdealResponsesFileEd->clear();
    }
}

// Writes the current controls without running settingsProblem(), so settings that OK would refuse
// can still be stored.
void BOLDDecodingSettingsDlg::saveDefaultSettings() {
    const QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save BDS File"), getCurrentDirWithSlash(),
                                                        QStringLiteral("BDS files (*.bds)"));
    if (name.isEmpty())
        return;
    if (!writeFileAtomically(name, decoderSettingsText(settingsFile())))
        warningMessageBox(QStringLiteral("ERROR: Can not open output file \"%1\" for writing.").arg(name), QString(),
                          this);
}

void BOLDDecodingSettingsDlg::loadDefaultSettings() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Load BDS File"), openFolder(),
                                                        QStringLiteral("BDS files (*.bds)"));
    if (name.isEmpty())
        return;
    QString text;
    if (!readLatin1TextFile(name, text)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open settings file \"%1\".").arg(name), QString(), this);
        return;
    }
    // Parsing fills a separate structure and the check runs on that, so a refused file never
    // reaches the controls. The message below promises that nothing was changed, which holds only
    // while applySettingsFile() stays the last step.
    const DecoderSettingsFile settings = parseDecoderSettings(text);
    if (const QString problem = decoderSettingsFileProblem(settings); !problem.isEmpty()) {
        // Passing both strings in one arg() call substitutes them together. With two chained
        // calls, a "%2" inside the file name would be taken for the second placeholder.
        warningMessageBox(QStringLiteral("ERROR: The settings file \"%1\" can not be used: %2.").arg(name, problem),
                          QStringLiteral("No setting was changed."), this);
        return;
    }
    applySettingsFile(settings);
}

// Stores the numbers weightTable() reads from the grid, not the raw cell text, so a blank cell is
// saved as 0.
void BOLDDecodingSettingsDlg::saveWeights() {
    const QString name = dialogHandler().chooseSaveFile(
        this, QStringLiteral("Select file for storing VOI weighting pattern for each task"), getCurrentDirWithSlash(),
        QStringLiteral("WGT files (*.wgt)"));
    if (!name.isEmpty())
        writeFileAtomically(name, weightTableText(weightTable()));
}

void BOLDDecodingSettingsDlg::loadWeights() {
    const QString name = dialogHandler().chooseOpenFile(
        this, QStringLiteral("Select file containing VOI weighting pattern for each task"), openFolder(),
        QStringLiteral("WGT files (*.wgt)"));
    QString text;
    WeightTable table;
    // The order matters: each step needs the one before it, and the short circuit stops at the
    // first that fails. The grid is touched only after all three succeed.
    if (name.isEmpty() || !readLatin1TextFile(name, text) || !parseWeightTable(text, table))
        return;
    applyWeightTable(table);
}

// Resizes the line list to the new count, keeping the positions that still fit, then selects the
// last line. Positions cut off by a smaller count are gone: {5, 12, 40} reduced to two lines and
// raised to three again gives {5, 12, 17}.
void BOLDDecodingSettingsDlg::onNrOfExtraLinesChanged(int count) {
    if (count == 0) {
        extraLinePoints.clear();
        ExtraLineNrSpBx->setRange(0, 0);
        ExtraLineNrSpBx->setEnabled(false);
        ExtraLineAtPointSpBx->setRange(0.0, 0.0);
        ExtraLineAtPointSpBx->setEnabled(false);
        return;
    }
    // Both controls are set by hand below, so their slots must stay quiet. Otherwise showing the
    // last position would store its rounded value in the list.
    QSignalBlocker blockLine(ExtraLineNrSpBx);
    QSignalBlocker blockPoint(ExtraLineAtPointSpBx);
    ExtraLineNrSpBx->setEnabled(true);
    ExtraLineAtPointSpBx->setEnabled(true);
    ExtraLineAtPointSpBx->setRange(0.0, 9999.0);
    QList<float> points;
    // A missing position continues 5 after the one before it, or starts at 5 when there is none.
    // Six default lines raised to eight add 35 and 40; an empty list raised to three becomes 5,
    // 10, 15.
    for (int i = 0; i < count; i++)
        points << (i < extraLinePoints.size() ? extraLinePoints[i] : (points.isEmpty() ? 5.0f : points.last() + 5.0f));
    extraLinePoints = points;
    ExtraLineNrSpBx->setRange(1, count);
    ExtraLineNrSpBx->setValue(count);
    ExtraLineAtPointSpBx->setValue(extraLinePoints.last());
}

void BOLDDecodingSettingsDlg::onExtraLineNrChanged(int line) {
    if (line >= 1 && line <= extraLinePoints.size()) {
        QSignalBlocker blockPoint(ExtraLineAtPointSpBx); // showing an entry must not round it
        ExtraLineAtPointSpBx->setValue(extraLinePoints[line - 1]);
    }
}

// Stores an edited position under the selected line. This is where user edits enter the list, so
// display-only changes have to be blocked before they get here. With no lines the index is -1 and
// nothing is stored.
void BOLDDecodingSettingsDlg::onExtraLineAtPointChanged(double value) {
    const int index = ExtraLineNrSpBx->value() - 1;
    if (index >= 0 && index < extraLinePoints.size())
        extraLinePoints[index] = static_cast<float>(value);
}
