/*
 * Edits one run's settings in a tabbed form, working on a copy of the main window's settings. A
 * table of rows ties widgets to settings: fillDlg copies the settings, showSettings runs the rows'
 * fill functions and then remembers what the fields show. Saving first checks the edited rows that
 * apply and then runs the take functions of edited rows only, so a value the form shows rounded or
 * cannot show survives untouched. Save leaves the result in the copy, while Save As also puts it
 * into the main window and writes the file. The widgets must exist before the table is built, and
 * the order of the rows is the order of filling, checking and taking back.
 */
#include "app/window/KSRSettingsFileDlg.h"

#include "app/window/DocViewerMW.h"
#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "settings/SettingsEditorFields.h"
#include "settings/SettingsText.h"
#include "windowrules/RunControlRules.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QColor requiredFieldColour(150, 0, 35);
const QColor optionalFieldColour(35, 150, 35);
const QColor fixedFieldColour(25, 60, 150);

// The colour goes into all three groups, so a field looks the same when its window loses the focus
// or when the field is disabled.
void setEditorRole(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, colour);
}

// A field's class colour: the Base role, white text in line edits and spin boxes, and in combo
// boxes the WindowText role too when the dialog is filled.
void paintEditorField(QWidget* field, const QColor& colour, bool comboWindowText) {
    QPalette palette = field->palette();
    setEditorRole(palette, QPalette::Base, colour);
    if (qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field))
        setEditorRole(palette, QPalette::Text, Qt::white);
    // Only the first filling passes true here; later repaints through markEditorFieldRequired
    // leave a combo box's WindowText role as it is.
    if (comboWindowText && qobject_cast<QComboBox*>(field))
        setEditorRole(palette, QPalette::WindowText, colour);
    field->setPalette(palette);
}

// Used by showSettings for the colour of a row's class. It changes colours only; whether the field
// is enabled is decided by the check functions that run afterwards.
void fillEditorClass(QWidget* field, const QColor& colour) {
    paintEditorField(field, colour, true);
}

// Enables the field as well as colouring it, so it undoes the setEnabled(false) that the check
// functions apply to fields of an option that is off.
void markEditorFieldRequired(QWidget* field) {
    paintEditorField(field, requiredFieldColour, false);
    field->setEnabled(true);
}

QLabel* editorLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The widest value of a field: one digit more than the range's widest bound, either sign. A value
// typed beyond the range then stays in the field, and Save names it, instead of the field quietly
// putting its old value back.
int widerBound(double minimum, double maximum) {
    // The larger distance from zero counts, because the callers use the result as a bound on both
    // sides.
    const double widest = std::max(std::abs(minimum), std::abs(maximum));
    int bound = 9;
    // For 1 to 256 the bound grows 9, 99, 999 and the result is 9999. The limit of 99999999 stops
    // the growth for the widest setting, 0 to 99999999, whose result 999999999 still fits an int;
    // one more round would overflow it.
    while (bound <= widest && bound < 99999999)
        bound = bound * 10 + 9;
    return bound * 10 + 9;
}

// A spin box whose arrows keep to the setting's range while its text takes any number.
template <class Box, class Value> class AllowedRangeBox : public Box {
public:
    using Box::Box;
    // The sum is clamped after stepping, so one step brings a value typed out of range back to the
    // nearest limit: with 1 to 256 and 300 in the box, a step down computes 299 and sets 256.
    void stepBy(int steps) override {
        this->setValue(std::clamp(this->value() + steps * this->singleStep(), allowedMinimum, allowedMaximum));
        this->selectAll();
    }

protected:
    // Each arrow works only while there is room in its direction. With 300 in a box for 1 to 256,
    // only the down arrow is enabled, although the box itself would accept larger numbers.
    typename Box::StepEnabled stepEnabled() const override {
        typename Box::StepEnabled enabled = Box::StepNone;
        if (this->value() < allowedMaximum)
            enabled |= Box::StepUpEnabled;
        if (this->value() > allowedMinimum)
            enabled |= Box::StepDownEnabled;
        return enabled;
    }
    // Sets the limits for the arrows only. The limits for typing are the wider ones that
    // setAllowedRange gives to setRange, so the two must be set together.
    void keepArrowsWithin(Value minimum, Value maximum) {
        allowedMinimum = minimum;
        allowedMaximum = maximum;
    }

private:
    Value allowedMinimum{};
    Value allowedMaximum{};
};

// An int box that can start at a value other than its minimum. It has no Q_OBJECT macro, so
// buildTable finds it with dynamic_cast rather than qobject_cast.
class EditorSpinBox : public AllowedRangeBox<QSpinBox, int> {
public:
    EditorSpinBox(QWidget* parent, std::optional<int> initial) : AllowedRangeBox(parent), initial(initial) {}
    void setAllowedRange(int minimum, int maximum) {
        keepArrowsWithin(minimum, maximum);
        const int bound = widerBound(minimum, maximum);
        // The range has to be widened before the value is set: a new QSpinBox holds 0 to 99 and
        // would cut a start value such as 384 down to 99.
        setRange(-bound, bound);
        // A box made without a start value begins at the minimum, for instance 32 for a matrix
        // size range that starts there. fill later replaces either value with the stored one.
        setValue(initial.value_or(minimum));
    }

private:
    std::optional<int> initial;
};

class EditorDoubleSpinBox : public AllowedRangeBox<QDoubleSpinBox, double> {
public:
    using AllowedRangeBox::AllowedRangeBox;
    void setAllowedRange(double minimum, double maximum) {
        keepArrowsWithin(minimum, maximum);
        // The division drops the extra digit again and .99 fills the two decimals. For 0 to 99.99,
        // widerBound gives 9999, the integer division makes it 999, and the box takes up to
        // 999.99.
        const double bound = widerBound(minimum, maximum) / 10 + 0.99;
        setRange(-bound, bound);
        setValue(minimum);
    }
};

// The range comes from the field's row of the table.
QSpinBox* editorSpinBox(QWidget* parent, const QString& name, int step = 1, std::optional<int> initial = std::nullopt) {
    // The caller sees a plain QSpinBox, yet the object must be an EditorSpinBox: buildTable looks
    // for that class when it hands out the ranges, and another box would keep Qt's default range.
    auto* box = new EditorSpinBox(parent, initial);
    box->setObjectName(name);
    box->setSingleStep(step);
    return box;
}

QDoubleSpinBox* editorDoubleSpinBox(QWidget* parent, const QString& name, double step) {
    auto* box = new EditorDoubleSpinBox(parent);
    box->setObjectName(name);
    // The number of decimals matches the .99 in setAllowedRange; with fewer decimals the box would
    // round its bounds.
    box->setDecimals(2);
    box->setSingleStep(step);
    return box;
}

QComboBox* editorComboBox(QWidget* parent, const QString& name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

// The order of the two entries is relied on by setEditorYesNo and editorIsYes, which take index 0
// as yes.
QComboBox* yesNoComboBox(QWidget* parent, const QString& name) {
    return editorComboBox(parent, name, {QStringLiteral("Yes"), QStringLiteral("No")});
}

// A read-only edit can still be filled by code and by its Browse button; only typing is blocked,
// and it keeps its class colour because it is not disabled.
QLineEdit* editorLineEdit(QWidget* parent, const QString& name, bool readOnly = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

QFrame* editorSeparatorLine(QWidget* parent, const QString& name = QString()) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A label and its field in the next column, or a label and field pair further right on a row.
void addEditorLabelled(QGridLayout* grid, int row, int column, const QString& label, QWidget* field) {
    // The label gets the field's parent, so the field must already have been created on the right
    // page.
    grid->addWidget(editorLabel(label, field->parentWidget()), row, column);
    grid->addWidget(field, row, column + 1);
}

// Setting the index in code does not emit activated, so the check functions connected to that
// signal do not run; showSettings calls them itself.
void setEditorYesNo(QComboBox* box, bool yes) {
    box->setCurrentIndex(yes ? 0 : 1);
}

bool editorIsYes(const QComboBox* box) {
    return box->currentIndex() == 0;
}

// Takes its text by value, since the replacement works in place and the caller's string must stay
// as it is.
QString editorSlashed(QString text) {
    backslashesToSlashes(text);
    return text;
}

// Turns the state of a field into text, which is what unchanged compares. The result serves for
// comparison only; the typed values are read by the take functions.
QString editorFieldValue(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    // A spin box's text: an emptied box still holds its last value.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        return spin->text();
    // The index is compared rather than the entry's text, so two entries that read alike would
    // still count as different choices.
    if (auto* combo = qobject_cast<QComboBox*>(field))
        return QString::number(combo->currentIndex());
    if (auto* check = qobject_cast<QCheckBox*>(field))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A widget of another kind has no value here and would look unchanged for good, so its row
    // needs a value function of its own, as the image transformation row has.
    return QString();
}

} // namespace

KSRSettingsFileDlg::KSRSettingsFileDlg(Kestrion& mainWindow) : QDialog(&mainWindow), window(mainWindow) {
    pendingSize = QSize();
    // The table rows capture the pointers that buildForm sets, so the form has to come first.
    buildForm();
    buildTable();
    // Disabled choices show the toolkit's own colours.
    resetForegroundColor = QPalette().color(QPalette::Text);
    resetBackgroundColor = QPalette().color(QPalette::Base);

    connect(buttonSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected only after the tabs were added, so that adding the first tab does not resize a
    // dialog still being built; the call of pageChanged at the end of the constructor makes up for
    // it.
    connect(KSRFileTabWidget, &QTabWidget::currentChanged, this, &KSRSettingsFileDlg::pageChanged);
    // activated is emitted for a user's choice and not for setCurrentIndex. Filling the form
    // therefore triggers none of these combo box slots, and showSettings has to call the checks it
    // needs.
    connect(OverlayInplaneDataCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkInplaneFields);
    connect(DataTypeCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::adjustFieldsForDataType);
    // textChanged is also emitted by setText, so filling the project name runs the slot too. The
    // order of the ProjectName and SlicePrefix rows depends on this.
    connect(ProjectName, &QLineEdit::textChanged, this, &KSRSettingsFileDlg::changedProjectName);
    connect(SelectKSRFileBtn, &QPushButton::clicked, this, &KSRSettingsFileDlg::setNewKSRFileBtn);
    connect(buttonSaveAs, &QPushButton::clicked, this, &KSRSettingsFileDlg::saveKSRFileAs);
    connect(buttonNew, &QPushButton::clicked, this, &KSRSettingsFileDlg::newKSRFile);
    connect(buttonHelp, &QPushButton::clicked, this, &KSRSettingsFileDlg::callHelp);
    connect(SiemensMosaicSequenceCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkSiemensIMAMosaicFields);
    connect(OverlayOnVMRModeCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkVMRFields);
    connect(OverlayOnSRFModeCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkSRFFields);
    // clicked is not emitted by setChecked, so browseMCTargetFile can tick the box without opening
    // the file chooser a second time.
    connect(IntraSessionMCOp, &QCheckBox::clicked, this, &KSRSettingsFileDlg::changedMCTargetOption);
    // Gives the first page its size, which no signal has done so far.
    pageChanged(0);
}

// ---- The form ----------------------------------------------------------------------------------

void KSRSettingsFileDlg::buildForm() {
    setObjectName(QStringLiteral("KSRSettingsFileDlg"));
    resize(542, 473);
    setSizeGripEnabled(true);
    setModal(true);
    setWindowTitle(QStringLiteral(" KSR Settings"));

    auto* layout = new QVBoxLayout(this);
    KSRFileTabWidget = new QTabWidget(this);
    KSRFileTabWidget->setObjectName(QStringLiteral("KSRFileTabWidget"));
    // The order of the tabs must match the Page enumeration, because a row's page number is used
    // as the tab index when fieldsAcceptable leads the user to a refused field.
    KSRFileTabWidget->addTab(buildGeneralTab(), QStringLiteral("General"));
    KSRFileTabWidget->addTab(buildFoldersTab(), QStringLiteral("Folders"));
    KSRFileTabWidget->addTab(buildDataFormatTab(), QStringLiteral("Data Format"));
    KSRFileTabWidget->addTab(buildTimeCourseTab(), QStringLiteral("Time Course"));
    KSRFileTabWidget->addTab(buildStatisticsTab(), QStringLiteral("Statistics"));
    KSRFileTabWidget->addTab(buildInplaneTab(), QStringLiteral("Inplane"));
    KSRFileTabWidget->addTab(buildVMRSRFTab(), QStringLiteral("VMR-SRF"));
    KSRFileTabWidget->setCurrentIndex(0);
    layout->addWidget(KSRFileTabWidget);

    auto* buttons = new QHBoxLayout;
    // Makes a button of the bottom row and appends it to the layout, so the order of the calls is
    // the order on screen, with the stretch between the two groups.
    auto makeButton = [this, buttons](const QString& name, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        // Dialog buttons are auto-default otherwise, and pressing Enter in a text field would then
        // press one of them.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
        return button;
    };
    buttonHelp = makeButton(QStringLiteral("buttonHelp"), QStringLiteral("&Help"));
    // Replaces the shortcut that the ampersand in the button's text has set, so F1 and not Alt+H
    // opens the help.
    buttonHelp->setShortcut(QKeySequence(QStringLiteral("F1")));
    buttonNew = makeButton(QStringLiteral("buttonNew"), QStringLiteral("New"));
    buttonSaveAs = makeButton(QStringLiteral("buttonSaveAs"), QStringLiteral("Save As..."));
    buttons->addStretch();
    buttonCancel = makeButton(QStringLiteral("buttonCancel"), QStringLiteral("&Quit"));
    buttonCancel->setShortcut(QKeySequence(QStringLiteral("Alt+Q")));
    buttonSave = makeButton(QStringLiteral("buttonSave"), QStringLiteral("&Save"));
    buttonSave->setShortcut(QKeySequence(QStringLiteral("Alt+S")));
    layout->addLayout(buttons);
}

// Lays out a label, an edit and a Browse button in columns 0 to 2 and returns the edit. The button
// is not returned: a caller that needs it looks it up on the page by its object name.
QLineEdit* KSRSettingsFileDlg::addFileRow(QGridLayout* grid, int row, const QString& label, const QString& fieldName,
                                          const QString& buttonName, bool readOnly,
                                          void (KSRSettingsFileDlg::*browse)()) {
    // The grid must have been constructed on its page, otherwise there is no parent widget for the
    // new widgets.
    QWidget* page = grid->parentWidget();
    QLineEdit* field = editorLineEdit(page, fieldName, readOnly);
    grid->addWidget(editorLabel(label, page), row, 0);
    grid->addWidget(field, row, 1);
    auto* button = new QPushButton(QStringLiteral("Browse..."), page);
    button->setObjectName(buttonName);
    button->setAutoDefault(false);
    grid->addWidget(button, row, 2);
    // A null handler leaves the button unconnected. The callers that pass one connect the button
    // themselves, because their action needs a lambda or belongs to the constructor.
    if (browse)
        connect(button, &QPushButton::clicked, this, browse);
    return field;
}

QWidget* KSRSettingsFileDlg::buildGeneralTab() {
    // The page starts without a parent; addTab gives it to the tab widget, which then owns it with
    // everything on it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("GeneralTab"));
    auto* grid = new QGridLayout(page);
    // The row gets no handler because the constructor connects this button to setNewKSRFileBtn.
    // The field itself has no row in the table; showSettings fills it directly.
    KSRSettingsFile = addFileRow(grid, 0, QStringLiteral("KSR settings file:"), QStringLiteral("KSRSettingsFile"),
                                 QStringLiteral("SelectKSRFileBtn"), true, nullptr);
    KSRSettingsFile->setMinimumWidth(300);
    // Kept as a member because showSettings enables and disables it along with New, Save and Save
    // As.
    SelectKSRFileBtn = page->findChild<QPushButton*>(QStringLiteral("SelectKSRFileBtn"));
    KSRSettingsFile->setToolTip(QStringLiteral("The current settings file; \"Browse...\" switches to another one."));

    auto* row1 = new QHBoxLayout;
    FileVersion = editorLineEdit(page, QStringLiteral("FileVersion"), true);
    FileVersion->setMaximumWidth(70);
    FileVersion->setToolTip(QStringLiteral("The version fixes the order of the entries in the file and keeps later "
                                           "program versions compatible with older files."));
    ShowGODlgAfterPreparationCmBx = yesNoComboBox(page, QStringLiteral("ShowGODlgAfterPreparationCmBx"));
    ShowGODlgAfterPreparationCmBx->setMaximumWidth(70);
    ShowGODlgAfterPreparationCmBx->setToolTip(QStringLiteral("Whether a dialog is shown after clicking GO."));
    row1->addWidget(FileVersion);
    row1->addWidget(editorLabel(QStringLiteral("ShowGODlgAfterPreparation:"), page));
    row1->addWidget(ShowGODlgAfterPreparationCmBx);
    grid->addWidget(editorLabel(QStringLiteral("FileVersion:"), page), 1, 0);
    grid->addLayout(row1, 1, 1, 1, 2);

    auto* row2 = new QHBoxLayout;
    // Filled and read by its own row in buildTable, since the setting is a number, 2 or 1, and not
    // a bool like those behind the other Yes/No boxes of this tab.
    RawDataBigEndianCmBx = yesNoComboBox(page, QStringLiteral("RawDataBigEndianCmBx"));
    RawDataBigEndianCmBx->setToolTip(QStringLiteral("Byte order of the image data: \"Yes\" big-endian, \"No\" "
                                                    "little-endian; decides whether incoming data are swapped."));
    TimeOutSecondsSpBx = editorSpinBox(page, QStringLiteral("TimeOutSecondsSpBx"));
    TimeOutSecondsSpBx->setToolTip(QStringLiteral("Seconds to wait for the next scanner file."));
    MergeTypeCmBx = yesNoComboBox(page, QStringLiteral("MergeTypeCmBx"));
    MergeTypeCmBx->setToolTip(QStringLiteral("Single-run (\"No\") or multi-run (\"Yes\") analysis; the editor edits "
                                             "single-run files only."));
    auto* timeOutLabel = editorLabel(QStringLiteral("TimeOutSeconds:"), page);
    timeOutLabel->setObjectName(QStringLiteral("TimeOuSecondstLbl"));
    row2->addWidget(RawDataBigEndianCmBx);
    row2->addWidget(timeOutLabel);
    row2->addWidget(TimeOutSecondsSpBx);
    row2->addWidget(editorLabel(QStringLiteral("MergeType:"), page));
    row2->addWidget(MergeTypeCmBx);
    grid->addWidget(editorLabel(QStringLiteral("RawDataBigEndian:"), page), 2, 0);
    grid->addLayout(row2, 2, 1, 1, 2);

    Title = editorLineEdit(page, QStringLiteral("Title"));
    Title->setToolTip(QStringLiteral("A title for the run, shown in the upper left part of the main window."));
    addEditorLabelled(grid, 3, 0, QStringLiteral("Title:"), Title);
    grid->setRowMinimumHeight(4, 12);
    ParadigmHelpFile = editorLineEdit(page, QStringLiteral("ParadigmHelpFile"), true);
    ParadigmHelpFile->setMinimumWidth(260);
    ParadigmHelpFile->setToolTip(QStringLiteral("An optional HTML help file for the paradigm; empty when none."));
    addEditorLabelled(grid, 5, 0, QStringLiteral("ParadigmHelpFile:"), ParadigmHelpFile);

    auto* row6 = new QHBoxLayout;
    // These two read-only fields still have rows in the table, so the values from the file are
    // shown.
    IFISfMRIAnalysisTests = editorLineEdit(page, QStringLiteral("IFISfMRIAnalysisTests"), true);
    IFISfMRIAnalysisOptions = editorLineEdit(page, QStringLiteral("IFISfMRIAnalysisOptions"), true);
    for (QLineEdit* edit : {IFISfMRIAnalysisTests, IFISfMRIAnalysisOptions}) {
        edit->setMaximumWidth(50);
        edit->setToolTip(QStringLiteral("Not used yet, but entry must be present."));
    }
    row6->addWidget(IFISfMRIAnalysisTests);
    row6->addWidget(editorLabel(QStringLiteral("IFISfMRIAnalysisOptions:"), page));
    row6->addWidget(IFISfMRIAnalysisOptions);
    row6->addStretch();
    grid->addWidget(editorLabel(QStringLiteral("IFISfMRIAnalysisTests:"), page), 6, 0);
    grid->addLayout(row6, 6, 1, 1, 2);
    grid->setRowStretch(7, 1);
    return page;
}

QWidget* KSRSettingsFileDlg::buildFoldersTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("FoldersTab"));
    auto* grid = new QGridLayout(page);
    // The three folder edits can be typed in as well as browsed. Typed backslashes become slashes
    // when their rows are taken back.
    WatchFolder = addFileRow(grid, 0, QStringLiteral("WatchFolder:"), QStringLiteral("WatchFolder"),
                             QStringLiteral("SelectWatchFolderBtn"), false, nullptr);
    WatchFolder->setMinimumWidth(260);
    WatchFolder->setToolTip(QStringLiteral("The folder where incoming scanner data are looked for."));
    TargetFolder = addFileRow(grid, 1, QStringLiteral("TargetFolder:"), QStringLiteral("TargetFolder"),
                              QStringLiteral("SelectTargetFolderBtn"), false, nullptr);
    TargetFolder->setToolTip(QStringLiteral("The folder where the processed data are saved; it is created, if "
                                            "possible, when processing starts."));
    grid->addWidget(editorSeparatorLine(page), 2, 0, 1, 3);
    FeedbackFolder = addFileRow(grid, 3, QStringLiteral("FeedbackFolder:"), QStringLiteral("FeedbackFolder"),
                                QStringLiteral("SelectFeedbackFolderBtn"), false, nullptr);
    FeedbackFolder->setToolTip(QStringLiteral("The folder of the per-volume feedback files."));
    grid->setRowStretch(4, 1);
    // Pairs each button with its edit, so one loop makes the three connections; the names must be
    // the ones passed to addFileRow above, because findChild looks for them.
    const std::pair<const char*, QLineEdit*> folders[] = {{"SelectWatchFolderBtn", WatchFolder},
                                                          {"SelectTargetFolderBtn", TargetFolder},
                                                          {"SelectFeedbackFolderBtn", FeedbackFolder}};
    for (const auto& [button, field] : folders) {
        // A copy in a plain variable, because before C++20 a lambda cannot capture a structured
        // binding.
        QLineEdit* target = field;
        connect(page->findChild<QPushButton*>(QLatin1String(button)), &QPushButton::clicked, this, [this, target] {
            // The setting is picked when the button is clicked, by comparing the captured edit.
            // TargetFolder, for example, fails the first test, passes the second and yields
            // settings.TargetFolder; what is left is the feedback folder.
            QString& member = target == WatchFolder    ? settings.WatchFolder
                              : target == TargetFolder ? settings.TargetFolder
                                                       : settings.FeedbackTargetFolder;
            browseFolderInto(member, target);
        });
    }
    return page;
}

QWidget* KSRSettingsFileDlg::buildDataFormatTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("DataFormatTab"));
    auto* layout = new QVBoxLayout(page);
    auto* typeRow = new QHBoxLayout;
    // An entry's index in this list is the data type number used throughout the dialog: in the
    // rows' dataTypes lists, in editorDataTypeRow and in the checks of the current index.
    DataTypeCmBx = editorComboBox(page, QStringLiteral("DataTypeCmBx"), editorDataTypeItems());
    DataTypeCmBx->setMaximumWidth(200);
    DataTypeCmBx->setToolTip(QStringLiteral("The data format of the scanner's files."));
    DataTypeCmBx->setWhatsThis(QStringLiteral(
        "The data format of the scanner's files. DICOM, SIEMENS_DICOM_MOSAIC (one volume per mosaic file) and "
        "PHILIPS_REC are meant for analysis right after a run; see also \"Rename DICOM Files...\" in the File menu."));
    typeRow->addWidget(editorLabel(QStringLiteral("DataType:"), page));
    typeRow->addWidget(DataTypeCmBx);
    typeRow->addStretch();
    layout->addLayout(typeRow);

    auto* group = new QGroupBox(QStringLiteral("Data type specific fields"), page);
    group->setObjectName(QStringLiteral("DataTypesGrpBx"));
    group->setToolTip(QStringLiteral("The fields in this box are specific for a selected data type."));
    auto* groupLayout = new QVBoxLayout(group);
    // Holds one page for each naming scheme. Several data types can share a page, and dataTypePage
    // decides which page a type gets.
    DataFormatsStWdg = new QStackedWidget(group);
    DataFormatsStWdg->setObjectName(QStringLiteral("DataFormatsStWdg"));
    groupLayout->addWidget(DataFormatsStWdg);
    layout->addWidget(group);

    // Adds an empty page and returns its grid; the callers get the page back through parentWidget,
    // which works because the grid is constructed on it.
    auto newPage = [this](const QString& name) {
        auto* stackPage = new QWidget(DataFormatsStWdg);
        stackPage->setObjectName(name);
        DataFormatsStWdg->addWidget(stackPage);
        return new QGridLayout(stackPage);
    };

    QGridLayout* ge = newPage(QStringLiteral("StackPageGE_I"));
    StackPageGE_I = ge->parentWidget();
    // This box and the two that follow it on other pages for a first image share settings across
    // pages; only the chosen type's page gives its value back.
    GESeriesNrSpinBox = editorSpinBox(StackPageGE_I, QStringLiteral("GESeriesNrSpinBox"));
    GESeriesNrSpinBox->setToolTip(QStringLiteral("The series number of the run."));
    GEFirstImageNrSpinBox = editorSpinBox(StackPageGE_I, QStringLiteral("GEFirstImageNrSpinBox"));
    GEFirstImageNrSpinBox->setToolTip(QStringLiteral("The number of the first image; with the series number and the "
                                                     "watch folder it predicts the name of the next file."));
    addEditorLabelled(ge, 0, 0, QStringLiteral("GESeriesNr:"), GESeriesNrSpinBox);
    addEditorLabelled(ge, 1, 0, QStringLiteral("GEFirstImageNr:"), GEFirstImageNrSpinBox);

    QGridLayout* philips = newPage(QStringLiteral("StackPagePhilipsAndAnalyze"));
    StackPagePhilipsAndAnalyze = philips->parentWidget();
    // Shared by every data type that dataTypePage sends to this page. buildTable makes one row for
    // each such type with a first file, all using this one edit.
    FirstFileNamePhilipsAndAnalyze =
        addFileRow(philips, 0, QStringLiteral("FirstFileName:"), QStringLiteral("FirstFileNamePhilipsAndAnalyze"),
                   QStringLiteral("BrowseFirstFileNameBtn"), false, &KSRSettingsFileDlg::browseFirstFile);
    FirstFileNamePhilipsAndAnalyze->setToolTip(
        QStringLiteral("The name of the first file: \".img\" for ANALYZE_NW and PHILIPS_ANALYZE_DRIN, \".rec\" for "
                       "PHILIPS_REC."));
    // Fetched by name, since addFileRow returns only the edit. The name must stay the one passed
    // in the call above.
    BrowseFirstFileNameBtn =
        StackPagePhilipsAndAnalyze->findChild<QPushButton*>(QStringLiteral("BrowseFirstFileNameBtn"));
    auto* radios = new QHBoxLayout;
    // Makes the radio buttons exclusive and gives them numbers. Its parent is the dialog, so it
    // outlives a change of the visible page.
    imageTransformationGroup = new QButtonGroup(this);
    const std::pair<const char*, const char*> radioButtons[] = {{"DRINReadAsInFileOp", "Read straight"},
                                                                {"DRINRotateToChangeAPOp", "Rotate to swap AP axis"},
                                                                {"DRINFlipAPAxisOp", "Flip AP axis"}};
    int id = 0;
    for (const auto& [name, text] : radioButtons) {
        auto* radio = new QRadioButton(QLatin1String(text), StackPagePhilipsAndAnalyze);
        radio->setObjectName(QLatin1String(name));
        // The ids 0, 1 and 2 in this order are stored as ImageTransformation, so reordering the
        // list above would change the meaning of saved files.
        imageTransformationGroup->addButton(radio, id++);
        radios->addWidget(radio);
    }
    philips->addLayout(radios, 1, 1, 1, 2);
    philips->setRowStretch(2, 1);

    QGridLayout* dicom = newPage(QStringLiteral("StackPageDicom"));
    StackPageDicom = dicom->parentWidget();
    FirstFileNameDicom = editorLineEdit(StackPageDicom, QStringLiteral("FirstFileNameDicom"));
    FirstFileNameDicom->setToolTip(QStringLiteral("The first DICOM file."));
    DicomNameDelimiter = editorLineEdit(StackPageDicom, QStringLiteral("DicomNameDelimiter"));
    DicomNameExtension = editorLineEdit(StackPageDicom, QStringLiteral("DicomNameExtension"));
    for (QLineEdit* edit : {DicomNameDelimiter, DicomNameExtension}) {
        edit->setMinimumWidth(50);
        edit->setToolTip(QStringLiteral("Part of the naming scheme "
                                        "\"<fixed_name><delimiter><volume_nr><delimiter><image_nr>.<extension>\"."));
    }
    DicomFirstVolumeNrSpinBox = editorSpinBox(StackPageDicom, QStringLiteral("DicomFirstVolumeNrSpinBox"));
    DicomFirstImageNrSpinBox = editorSpinBox(StackPageDicom, QStringLiteral("DicomFirstImageNrSpinBox"));
    addEditorLabelled(dicom, 0, 0, QStringLiteral("FirstFileName:"), FirstFileNameDicom);
    // Adding the edit again moves it from its single cell to one that spans three columns, so the
    // file name gets the width of the whole row.
    dicom->addWidget(FirstFileNameDicom, 0, 1, 1, 3);
    addEditorLabelled(dicom, 1, 0, QStringLiteral("DicomNameDelimiter:"), DicomNameDelimiter);
    addEditorLabelled(dicom, 1, 2, QStringLiteral("DicomFirstVolumeNr:"), DicomFirstVolumeNrSpinBox);
    addEditorLabelled(dicom, 2, 0, QStringLiteral("DicomNameExtension:"), DicomNameExtension);
    addEditorLabelled(dicom, 2, 2, QStringLiteral("DicomFirstImageNr:"), DicomFirstImageNrSpinBox);

    QGridLayout* ima = newPage(QStringLiteral("StackPageSiemensIma"));
    StackPageSiemensIma = ima->parentWidget();
    // The start value is the minimum of the range from the table, since no other one is passed
    // here.
    SiemensPatientIDSpinBox = editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensPatientIDSpinBox"));
    SiemensFirstStudyNrSpinBox = editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensFirstStudyNrSpinBox"));
    SiemensMosaicSequenceCmBx = yesNoComboBox(StackPageSiemensIma, QStringLiteral("SiemensMosaicSequenceCmBx"));
    SiemensFirstImageNrSpinBox = editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensFirstImageNrSpinBox"));
    SiemensMosaicResolutionSpinBox =
        editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensMosaicResolutionSpinBox"), 32, 384);
    SiemensFixedRunNumberCmBx = yesNoComboBox(StackPageSiemensIma, QStringLiteral("SiemensFixedRunNumberCmBx"));
    SiemensPatientIDSpinBox->setToolTip(QStringLiteral("Patient-ID part of the file names (\"513\" in 513-3-17.ima)."));
    addEditorLabelled(ima, 0, 0, QStringLiteral("SiemensPatientID:"), SiemensPatientIDSpinBox);
    addEditorLabelled(ima, 0, 2, QStringLiteral("SiemensFirstStudyNr:"), SiemensFirstStudyNrSpinBox);
    addEditorLabelled(ima, 1, 0, QStringLiteral("SiemensMosaicSequence:"), SiemensMosaicSequenceCmBx);
    addEditorLabelled(ima, 1, 2, QStringLiteral("SiemensFirstImageNr:"), SiemensFirstImageNrSpinBox);
    addEditorLabelled(ima, 2, 0, QStringLiteral("SiemensMosaicResolution:"), SiemensMosaicResolutionSpinBox);
    addEditorLabelled(ima, 2, 2, QStringLiteral("SiemensFixedRunNumber:"), SiemensFixedRunNumberCmBx);

    QGridLayout* mosaic = newPage(QStringLiteral("StackPageSiemensDicomMosaic"));
    StackPageSiemensDicomMosaic = mosaic->parentWidget();
    QWidget* m = StackPageSiemensDicomMosaic;
    // Separate edits from those of the DICOM page, although the name extension and the two numbers
    // of both pages end in the same settings.
    FirstFileNameSiemensDicomMosaic = editorLineEdit(m, QStringLiteral("FirstFileNameSiemensDicomMosaic"));
    SiemensDicomMosaicNameDelimiter = editorLineEdit(m, QStringLiteral("SiemensDicomMosaicNameDelimiter"));
    SiemensDicomMosaicNameExtension = editorLineEdit(m, QStringLiteral("SiemensDicomMosaicNameExtension"));
    SiemensDicomMosaicFirstVolumeNrSpinBox = editorSpinBox(m, QStringLiteral("SiemensDicomMosaicFirstVolumeNrSpinBox"));
    SiemensDicomMosaicFirstImageNrSpinBox = editorSpinBox(m, QStringLiteral("SiemensDicomMosaicFirstImageNrSpinBox"));
    SiemensDicomMosaicResolutionXSpinBox =
        editorSpinBox(m, QStringLiteral("SiemensDicomMosaicResolutionXSpinBox"), 32, 384);
    SiemensDicomMosaicResolutionYSpinBox =
        editorSpinBox(m, QStringLiteral("SiemensDicomMosaicResolutionYSpinBox"), 32, 384);
    SiemensDicomMosaicResolutionXSpinBox->setToolTip(
        QStringLiteral("Mosaic resolution: 384 x 384 holds at most 6 x 6 = 36 slices of 64 x 64."));
    addEditorLabelled(mosaic, 0, 0, QStringLiteral("FirstFileName:"), FirstFileNameSiemensDicomMosaic);
    // Moves the edit to a cell across three columns, as on the DICOM page.
    mosaic->addWidget(FirstFileNameSiemensDicomMosaic, 0, 1, 1, 3);
    addEditorLabelled(mosaic, 1, 0, QStringLiteral("DicomNameDelimiter:"), SiemensDicomMosaicNameDelimiter);
    // The labels of this page do not follow the names of the boxes: the expected series number is
    // stored as DicomFirstVolumeNr, and the first volume number two lines below as
    // DicomFirstImageNr. The rows in buildTable use the same pairing.
    addEditorLabelled(mosaic, 1, 2, QStringLiteral("DicomExpectedSeriesNr:"), SiemensDicomMosaicFirstVolumeNrSpinBox);
    addEditorLabelled(mosaic, 2, 0, QStringLiteral("DicomNameExtension:"), SiemensDicomMosaicNameExtension);
    addEditorLabelled(mosaic, 2, 2, QStringLiteral("DicomFirstVolumeNr:"), SiemensDicomMosaicFirstImageNrSpinBox);
    addEditorLabelled(mosaic, 3, 0, QStringLiteral("MosaicResolutionX:"), SiemensDicomMosaicResolutionXSpinBox);
    addEditorLabelled(mosaic, 3, 2, QStringLiteral("MosaicResolutionY:"), SiemensDicomMosaicResolutionYSpinBox);

    QGridLayout* hdxt = newPage(QStringLiteral("GEHDxtFormat"));
    GEHDxtFormat = hdxt->parentWidget();
    // This page has no input fields. Its data types are described by the watch folder alone, so it
    // only explains which folder to choose.
    auto* explanation = new QTextEdit(GEHDxtFormat);
    explanation->setObjectName(QStringLiteral("ExplainGEHDxtEd"));
    explanation->setReadOnly(true);
    explanation->document()->setDocumentMargin(6);
    explanation->setHtml(QStringLiteral(
        "Choose either a series folder (s followed by digits) as the watch folder, or an exam folder (e followed "
        "by digits) inside the person folder (p followed by digits): the most recent series folder is then taken "
        "when real-time analysis starts. At least one scan must have run to see these folders; start the program "
        "a little after the scanner."));
    hdxt->addWidget(explanation, 0, 0);
    // A page to begin with; showSettings switches to the one of the file's data type through
    // adjustFieldsForDataType.
    DataFormatsStWdg->setCurrentWidget(StackPagePhilipsAndAnalyze);

    auto* geometry = new QGridLayout;
    // The geometry sits below the stack on the tab itself, so it stays visible for every data
    // type; adjustFieldsForDataType changes only its colours and enabled state.
    InplaneFoVXSpinBox = editorSpinBox(page, QStringLiteral("InplaneFoVXSpinBox"), 1, 220);
    InplaneFoVYSpinBox = editorSpinBox(page, QStringLiteral("InplaneFoVYSpinBox"), 1, 220);
    // The two thicknesses are plain text edits. Their rows carry a number range that is checked on
    // saving, and the text is read with a point as the decimal sign.
    SliceThickness = editorLineEdit(page, QStringLiteral("SliceThickness"));
    GapThickness = editorLineEdit(page, QStringLiteral("GapThickness"));
    FlipSliceOrderCmBx = yesNoComboBox(page, QStringLiteral("FlipSliceOrderCmBx"));
    MatrixSizeXSpinBox = editorSpinBox(page, QStringLiteral("MatrixSizeXSpinBox"), 32, 64);
    MatrixSizeYSpinBox = editorSpinBox(page, QStringLiteral("MatrixSizeYSpinBox"), 32, 64);
    // No start value is passed for the slice layout boxes, so they begin at the minimum of their
    // ranges: 1 for the slices, 0 for rows and columns.
    NrOfSlicesSpinBox = editorSpinBox(page, QStringLiteral("NrOfSlicesSpinBox"));
    NrOfRowsSpinBox = editorSpinBox(page, QStringLiteral("NrOfRowsSpinBox"));
    NrOfColumnsSpinBox = editorSpinBox(page, QStringLiteral("NrOfColumnsSpinBox"));
    InplaneFoVXSpinBox->setToolTip(QStringLiteral("Field of view (mm) / matrix size = in-plane voxel size."));
    NrOfColumnsSpinBox->setToolTip(QStringLiteral("Columns and rows lay out the slices in the map window; their "
                                                  "product must be at least the number of slices."));
    FlipSliceOrderCmBx->setToolTip(QStringLiteral("Shows the slices reversed in the 3-D EPI view."));
    addEditorLabelled(geometry, 0, 0, QStringLiteral("InplaneFoVX:"), InplaneFoVXSpinBox);
    addEditorLabelled(geometry, 0, 2, QStringLiteral("MatrixSizeX:"), MatrixSizeXSpinBox);
    addEditorLabelled(geometry, 1, 0, QStringLiteral("InplaneFoVY:"), InplaneFoVYSpinBox);
    addEditorLabelled(geometry, 1, 2, QStringLiteral("MatrixSizeY:"), MatrixSizeYSpinBox);
    addEditorLabelled(geometry, 2, 0, QStringLiteral("SliceThickness:"), SliceThickness);
    addEditorLabelled(geometry, 2, 2, QStringLiteral("NrOfSlices:"), NrOfSlicesSpinBox);
    addEditorLabelled(geometry, 3, 0, QStringLiteral("GapThickness:"), GapThickness);
    addEditorLabelled(geometry, 3, 2, QStringLiteral("NrOfRows:"), NrOfRowsSpinBox);
    addEditorLabelled(geometry, 4, 0, QStringLiteral("FlipSliceOrder:"), FlipSliceOrderCmBx);
    addEditorLabelled(geometry, 4, 2, QStringLiteral("NrOfColumns:"), NrOfColumnsSpinBox);
    layout->addLayout(geometry);
    layout->addStretch();
    return page;
}

QWidget* KSRSettingsFileDlg::buildTimeCourseTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TimeCourseTab"));
    auto* grid = new QGridLayout(page);
    // Read-only, so the path can change only through the Browse button, whose handler also updates
    // the label beside it.
    ProtocolOrTDAT =
        addFileRow(grid, 0, QStringLiteral("StimulationProtocol:"), QStringLiteral("ProtocolOrTDAT"),
                   QStringLiteral("SelectPRTorTDATBtn"), true, &KSRSettingsFileDlg::browsePRTorRTPorTDATFile);
    ProtocolOrTDAT->setMinimumWidth(220);
    ProtocolOrTDAT->setToolTip(QStringLiteral("A TDAT file written during the run by the stimulus software, or a "
                                              "complete PRT protocol available at the start."));
    // addFileRow does not return the label, so it is taken from the first cell of the grid. It is
    // kept because its text depends on the kind of protocol file shown.
    ProtocolOrTDATLbl = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
    ProtocolOrTDATLbl->setObjectName(QStringLiteral("ProtocolOrTDATLbl"));
    grid->setRowMinimumHeight(1, 8);

    auto* row2 = new QHBoxLayout;
    // The start value of 3 volumes lies above the 2 skipped volumes set below, which keeps the two
    // boxes consistent with the rule that fewer volumes are skipped than measured.
    NrOfVolumesSpinBox = editorSpinBox(page, QStringLiteral("NrOfVolumesSpinBox"), 1, 3);
    NrOfVolumesSpinBox->setToolTip(QStringLiteral("The number of volumes expected."));
    TRSpinBox = editorSpinBox(page, QStringLiteral("TRSpinBox"), 1, 2000);
    TRSpinBox->setToolTip(QStringLiteral("Time between two measurements of the same slice (ms)."));
    row2->addWidget(NrOfVolumesSpinBox);
    row2->addWidget(editorLabel(QStringLiteral("TR:"), page));
    row2->addWidget(TRSpinBox);
    grid->addWidget(editorLabel(QStringLiteral("NrOfVolumes:"), page), 2, 0);
    grid->addLayout(row2, 2, 1);

    auto* row3 = new QHBoxLayout;
    NrOfVolumesToSkipSpinBox = editorSpinBox(page, QStringLiteral("NrOfVolumesToSkipSpinBox"), 1, 2);
    NrOfVolumesToSkipSpinBox->setToolTip(QStringLiteral("Volumes left out of the statistics at the start."));
    InterSliceTimeSpinBox = editorSpinBox(page, QStringLiteral("InterSliceTimeSpinBox"), 1, 60);
    InterSliceTimeSpinBox->setToolTip(QStringLiteral("Time from one slice to the next (ms)."));
    row3->addWidget(NrOfVolumesToSkipSpinBox);
    row3->addWidget(editorLabel(QStringLiteral("InterSliceTime:"), page));
    row3->addWidget(InterSliceTimeSpinBox);
    grid->addWidget(editorLabel(QStringLiteral("NrOfVolumesToSkip:"), page), 3, 0);
    grid->addLayout(row3, 3, 1);
    grid->setRowMinimumHeight(4, 8);

    auto* row5 = new QHBoxLayout;
    MultiSliceROISelectionSpBx = editorSpinBox(page, QStringLiteral("MultiSliceROISelectionSpBx"), 1, 1);
    MultiSliceROISelectionSpBx->setToolTip(QStringLiteral("Slices above and below the current one an ROI spans."));
    ROIColorsFileEd = editorLineEdit(page, QStringLiteral("ROIColorsFileEd"), true);
    ROIColorsFileEd->setToolTip(QStringLiteral("A file of ROI colours."));
    auto* roiColorsButton = new QPushButton(QStringLiteral("Browse..."), page);
    roiColorsButton->setObjectName(QStringLiteral("SelectROIColorsFileBtn"));
    roiColorsButton->setAutoDefault(false);
    // Connected here rather than through addFileRow, because the button stands behind a row of
    // several fields and needs its own caption and filter.
    connect(roiColorsButton, &QPushButton::clicked, this, [this] {
        browseFileInto(settings.ROIColorsFile, ROIColorsFileEd, QStringLiteral("Open ROI Colors Definition File"),
                       QStringLiteral("*.rcd"));
    });
    row5->addWidget(MultiSliceROISelectionSpBx);
    row5->addWidget(editorLabel(QStringLiteral("ROIColorsFile:"), page));
    row5->addWidget(ROIColorsFileEd);
    grid->addWidget(editorLabel(QStringLiteral("MultiSliceROISelection:"), page), 5, 0);
    grid->addLayout(row5, 5, 1);
    grid->addWidget(roiColorsButton, 5, 2);
    grid->setRowMinimumHeight(6, 8);

    ProjectName = editorLineEdit(page, QStringLiteral("ProjectName"));
    ProjectName->setToolTip(QStringLiteral("The base of every file name saved in the target folder."));
    // Editable, but each change of the project name overwrites it through changedProjectName.
    SlicePrefix = editorLineEdit(page, QStringLiteral("SlicePrefix"));
    SlicePrefix->setMinimumWidth(300);
    SlicePrefix->setToolTip(QStringLiteral("The base name of the STC files, set from the project name."));
    addEditorLabelled(grid, 7, 0, QStringLiteral("ProjectName:"), ProjectName);
    addEditorLabelled(grid, 8, 0, QStringLiteral("SlicePrefix:"), SlicePrefix);
    grid->setRowStretch(9, 1);
    return page;
}

QWidget* KSRSettingsFileDlg::buildStatisticsTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("StatisticsTab"));
    auto* grid = new QGridLayout(page);
    ContrastFileEd = addFileRow(grid, 0, QStringLiteral("ContrastFile:"), QStringLiteral("ContrastFileEd"),
                                QStringLiteral("SelectContrastFileBtn"), false, nullptr);
    ContrastFileEd->setMinimumWidth(250);
    ContrastFileEd->setToolTip(QStringLiteral("Contrast definitions; when empty, contrasts are generated."));
    connect(
        page->findChild<QPushButton*>(QStringLiteral("SelectContrastFileBtn")), &QPushButton::clicked, this, [this] {
            // The chooser starts in the folder of the settings file, whatever contrast file is set
            // now. browseFileInto would start in the folder of the current value instead.
            const QString chosen = dialogHandler().chooseOpenFile(
                this, QStringLiteral("Open File"), getDirectoryWithSlash(settingsFilePath), QStringLiteral("*.ctr"));
            if (chosen.isEmpty())
                return;
            // The slashes are converted here because the row of this field is made without the
            // slash option.
            settings.ContrastFile = editorSlashed(chosen);
            ContrastFileEd->setText(settings.ContrastFile);
        });

    // Puts two labelled fields on one line. They share a nested layout in column 1, so the width
    // of one line's fields does not dictate the columns of another.
    auto pairRow = [page, grid](int row, const QString& leftLabel, QWidget* left, const QString& rightLabel,
                                QWidget* right) {
        auto* fields = new QHBoxLayout;
        fields->addWidget(left);
        fields->addWidget(editorLabel(rightLabel, page));
        fields->addWidget(right);
        fields->addStretch();
        grid->addWidget(editorLabel(leftLabel, page), row, 0);
        grid->addLayout(fields, row, 1, 1, 2);
    };
    AutoContrastGenerationLevelSpBx = editorSpinBox(page, QStringLiteral("AutoContrastGenerationLevelSpBx"));
    AutoContrastGenerationLevelSpBx->setToolTip(
        QStringLiteral("Without a contrast file: 1 one contrast per condition against baseline, 2 adds all pairs."));
    NrOfDriftPredictorsSpBx = editorSpinBox(page, QStringLiteral("NrOfDriftPredictorsSpBx"));
    NrOfDriftPredictorsSpBx->setToolTip(QStringLiteral("1 a linear trend, each further value a sine and cosine pair."));
    pairRow(1, QStringLiteral("AutoContrastGenerationLevel:"), AutoContrastGenerationLevelSpBx,
            QStringLiteral("DriftConfoundPredictors:"), NrOfDriftPredictorsSpBx);
    // The step applies to the arrows only; a value typed with two decimals, such as 2.35, is kept.
    ThresholdSpBx = editorDoubleSpinBox(page, QStringLiteral("ThresholdSpBx"), 0.2);
    ThresholdSpBx->setToolTip(QStringLiteral("The initial t value that clips the contrast maps."));
    ClusterSizePixelsSpinBox = editorSpinBox(page, QStringLiteral("ClusterSizePixelsSpinBox"));
    ClusterSizePixelsSpinBox->setToolTip(QStringLiteral("Smallest cluster of connected supra-threshold pixels shown."));
    pairRow(2, QStringLiteral("Threshold:"), ThresholdSpBx, QStringLiteral("ClusterSizePixel:"),
            ClusterSizePixelsSpinBox);
    grid->setRowMinimumHeight(3, 16);
    SpatialGaussianSmoothingCmBx = yesNoComboBox(page, QStringLiteral("SpatialGaussianSmoothingCmBx"));
    SpatialGaussianSmoothingCmBx->setToolTip(QStringLiteral("Spatial Gaussian smoothing of each volume."));
    SpatialSmoothingFWHMSpBx = editorDoubleSpinBox(page, QStringLiteral("SpatialSmoothingFWHMSpBx"), 1.0);
    pairRow(4, QStringLiteral("SpatialGaussianSmoothing:"), SpatialGaussianSmoothingCmBx,
            QStringLiteral("SpatialSmoothingFWHM:"), SpatialSmoothingFWHMSpBx);
    MotionCorrectionCmBx = yesNoComboBox(page, QStringLiteral("MotionCorrectionCmBx"));
    MotionCorrectionCmBx->setToolTip(QStringLiteral("3-D motion detection and correction."));
    ForceTRDelayCmBx = yesNoComboBox(page, QStringLiteral("ForceTRDelayCmBx"));
    ForceTRDelayCmBx->setToolTip(QStringLiteral("Process each volume not before its scheduled time."));
    pairRow(5, QStringLiteral("MotionCorrection:"), MotionCorrectionCmBx, QStringLiteral("ForceTRDelay:"),
            ForceTRDelayCmBx);

    // The check box and the edit belong together: the edit's row counts as in use only while the
    // box is ticked.
    IntraSessionMCOp = new QCheckBox(QStringLiteral("Intra session"), page);
    IntraSessionMCOp->setObjectName(QStringLiteral("IntraSessionMCOp"));
    IntraSessionMCTargetFile = editorLineEdit(page, QStringLiteral("IntraSessionMCTargetFile"));
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(IntraSessionMCOp);
    targetRow->addWidget(editorLabel(QStringLiteral("TargetFile:"), page));
    grid->addLayout(targetRow, 6, 0);
    grid->addWidget(IntraSessionMCTargetFile, 6, 1);
    auto* targetButton = new QPushButton(QStringLiteral("Browse..."), page);
    targetButton->setObjectName(QStringLiteral("SelectMCTargetFileBtn"));
    targetButton->setAutoDefault(false);
    // Uses a member function and not a plain browse lambda, because choosing a target also has to
    // tick the box.
    connect(targetButton, &QPushButton::clicked, this, &KSRSettingsFileDlg::browseMCTargetFile);
    grid->addWidget(targetButton, 6, 2);
    grid->setRowStretch(7, 1);
    return page;
}

QWidget* KSRSettingsFileDlg::buildInplaneTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("InplaneTab"));
    auto* layout = new QVBoxLayout(page);
    auto* always = new QHBoxLayout;
    auto* alwaysLabel = new QLabel(QStringLiteral("Overlay maps on first EPI (slice view and volume view):"), page);
    alwaysLabel->setToolTip(QStringLiteral(" This option is always available"));
    // This box has a single entry and no row in the table, so it is display only and nothing is
    // read from it.
    auto* alwaysCombo = editorComboBox(page, QStringLiteral("MotionCorrectionCmBx_2"), {QStringLiteral("Yes")});
    alwaysCombo->setToolTip(QStringLiteral(" This option is always possible (can not be set to \"No\")"));
    always->addWidget(alwaysLabel);
    always->addWidget(alwaysCombo);
    always->addStretch();
    layout->addLayout(always);
    layout->addWidget(editorSeparatorLine(page));

    auto* grid = new QGridLayout;
    OverlayInplaneDataCmBx = yesNoComboBox(page, QStringLiteral("OverlayInplaneDataCmBx"));
    OverlayInplaneDataCmBx->setToolTip(QStringLiteral("\"Yes\" reads the slices of an extra scan with the slice "
                                                      "positions of the functional run for the views."));
    // The entries come from the same list that showSettings uses to replace a stored type with the
    // entry's spelling, so index and text agree.
    OverlayInplaneDataTypeCmBx =
        editorComboBox(page, QStringLiteral("OverlayInplaneDataTypeCmBx"), editorInplaneTypeItems());
    OverlayInplaneDataTypeCmBx->setMaximumWidth(180);
    OverlayInplaneDataTypeCmBx->setToolTip(QStringLiteral("The format of the in-plane scan."));
    addEditorLabelled(grid, 0, 0, QStringLiteral("OverlayInplaneData:"), OverlayInplaneDataCmBx);
    addEditorLabelled(grid, 1, 0, QStringLiteral("OverlayInplaneDataType:"), OverlayInplaneDataTypeCmBx);
    OverlayInplaneFirstFileName = editorLineEdit(page, QStringLiteral("OverlayInplaneFirstFileName"));
    OverlayInplaneFirstFileName->setToolTip(QStringLiteral("The first file of the in-plane scan."));
    grid->addWidget(editorLabel(QStringLiteral("OverlayInplaneFirstFileName:"), page), 2, 0);
    // The edit takes two columns, which leaves column 3 for the Browse button and lines it up with
    // the second matrix size box.
    grid->addWidget(OverlayInplaneFirstFileName, 2, 1, 1, 2);
    BrowseFirstInplaneOverlayFileBtn = new QPushButton(QStringLiteral("Browse..."), page);
    BrowseFirstInplaneOverlayFileBtn->setObjectName(QStringLiteral("BrowseFirstInplaneOverlayFileBtn"));
    BrowseFirstInplaneOverlayFileBtn->setAutoDefault(false);
    connect(BrowseFirstInplaneOverlayFileBtn, &QPushButton::clicked, this,
            &KSRSettingsFileDlg::browseOverlayInplaneFile);
    grid->addWidget(BrowseFirstInplaneOverlayFileBtn, 2, 3);
    OverlayInplaneFolder = editorLineEdit(page, QStringLiteral("OverlayInplaneFolder"));
    OverlayInplaneFolder->setMinimumWidth(200);
    OverlayInplaneFolder->setToolTip(QStringLiteral("The folder of the in-plane scan."));
    grid->addWidget(editorLabel(QStringLiteral("OverlayInplaneFolder:"), page), 3, 0);
    grid->addWidget(OverlayInplaneFolder, 3, 1, 1, 2);
    // Starts at 256 in steps of 32. These boxes are disabled while no in-plane overlay is chosen,
    // and checkInplaneFields switches them on.
    OverlayInplaneMatrixSizeXSpinBox = editorSpinBox(page, QStringLiteral("OverlayInplaneMatrixSizeXSpinBox"), 32, 256);
    OverlayInplaneMatrixSizeYSpinBox = editorSpinBox(page, QStringLiteral("OverlayInplaneMatrixSizeYSpinBox"), 32, 256);
    OverlayInplaneMatrixSizeXSpinBox->setToolTip(QStringLiteral("May exceed the functional matrix size."));
    addEditorLabelled(grid, 4, 0, QStringLiteral("OverlayInplaneMatrixSizeX:"), OverlayInplaneMatrixSizeXSpinBox);
    addEditorLabelled(grid, 4, 2, QStringLiteral("OverlayInplaneMatrixSizeY:"), OverlayInplaneMatrixSizeYSpinBox);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget* KSRSettingsFileDlg::buildVMRSRFTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("VMRSRFTab"));
    auto* grid = new QGridLayout(page);
    // Describes one file line of the tab. The number is the grid row, and the numbers left out are
    // used by the two mode boxes and the three separator lines.
    struct FileRow {
        int row;
        const char* label;
        const char* field;
        const char* button;
        const char* caption;
        const char* filter;
        QString RunSettings::*member;
    };
    const FileRow rows[] = {
        {1, "IntraSessionVMRPosFile:", "IntraSessionVMRPosFileEd", "SelectVMRPOSFileBtn", "Open VMR POS File", "*.pos",
         &RunSettings::FMRVMRAlignVMRPosFile},
        {2, "IntraSessionVMRFile:", "IntraSessionVMRFileEd", "SelectIntraSessionVMRBtn", "Open File",
         "Intrasession 3D anatomical files (*.vmr *.img)", &RunSettings::IntraSessionVMRFile},
        {3, "IntraSessionFMRPosFile:", "IntraSessionFMRPosFileEd", "SelectFMRPOSFileBtn", "Open FMR POS File", "*.pos",
         &RunSettings::FMRVMRAlignFMRPosFile},
        {5, "ACPCTransformationFile:", "ACPCTransformationFileEd", "SelectACPCTRFFileBtn", "Open TRF File", "*.trf",
         &RunSettings::ACPCTransformationFile},
        {6, "ACPCVMRFile:", "ACPCVMRFileEd", "SelectACPCVMRFileBtn", "Open VMR File", "*.vmr",
         &RunSettings::ACPCVMRFile},
        {8, "TalairachFile:", "TalairachCerebrumBorderFileEd", "SelectTALFileBtn", "Open TAL File", "*.tal",
         &RunSettings::TalairachCerebrumBorderFile},
        {9, "TalairachVMRFile:", "TALVMRFileEd", "SelectTALVMRFileBtn", "Open VMR File", "*.vmr",
         &RunSettings::TalairachVMRFile},
        {12, "SRFLHFile:", "SRFLHFileEd", "SelectSRFLHFileBtn", "Open SRF File", "*.srf", &RunSettings::SRFFile},
        {13, "SRFRHFile:", "SRFRHFileEd", "SelectSRFRHFileBtn", "Open SRF File", "*.srf", &RunSettings::SRFFileRH},
    };
    // The index of the entry is the stored mode, 0 to 3, so the entries must stay in numeric
    // order.
    OverlayOnVMRModeCmBx =
        editorComboBox(page, QStringLiteral("OverlayOnVMRModeCmBx"),
                       {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    OverlayOnVMRModeCmBx->setMinimumWidth(50);
    OverlayOnVMRModeCmBx->setToolTip(QStringLiteral("0 none, 1 intra-session VMR, 2 AC-PC VMR, 3 Talairach VMR."));
    grid->addWidget(editorLabel(QStringLiteral("Overlay on VMR mode:"), page), 0, 0);
    grid->addWidget(OverlayOnVMRModeCmBx, 0, 2, Qt::AlignLeft);
    // Creates label, edit and button for each line and sorts them into the members by grid row.
    // Changing a row number above also means changing the comparisons with 3 and 12 below.
    for (const FileRow& row : rows) {
        auto* label = editorLabel(QLatin1String(row.label), page);
        QLineEdit* field = editorLineEdit(page, QLatin1String(row.field), true);
        auto* button = new QPushButton(QStringLiteral("Browse..."), page);
        button->setObjectName(QLatin1String(row.button));
        button->setAutoDefault(false);
        grid->addWidget(label, row.row, 0);
        grid->addWidget(field, row.row, 2);
        grid->addWidget(button, row.row, 3);
        // The caption, filter and member pointer are copied into locals for the lambda, since the
        // array they come from is gone by the time the button is clicked.
        const QString caption = QLatin1String(row.caption);
        const QString filter = QLatin1String(row.filter);
        QString RunSettings::*member = row.member;
        connect(button, &QPushButton::clicked, this,
                [this, field, caption, filter, member] { browseFileInto(settings.*member, field, caption, filter); });
        // The line for the functional slice positions is kept as a group, because checkVMRFields
        // hides all three widgets for data types without a POS file.
        if (row.row == 3) {
            fmrPosRow = {label, field, button};
            fmrPosLabel = label;
            SelectFMRPOSFileBtn = button;
        }
        // The edits and buttons go into two lists in step, so that a button has the same index as
        // its edit. checkVMRFields relies on this to find the button belonging to a field.
        if (row.row < 12) {
            vmrFileFields << field;
            vmrFileButtons << button;
        } else if (row.row == 12) {
            // The label of the first surface line is kept because checkSRFFields changes its text
            // with the mode.
            SRFFileLHLbl = label;
            SRFFileLHLbl->setObjectName(QStringLiteral("SRFFileLHLbl"));
            SRFLHButton = button;
        } else {
            SRFRHButton = button;
        }
    }
    // The edits were made in the loop under the names from the table, so they are looked up by
    // those names. A misspelt name would leave a null pointer that the rows would use later.
    IntraSessionVMRPosFileEd = page->findChild<QLineEdit*>(QStringLiteral("IntraSessionVMRPosFileEd"));
    IntraSessionVMRPosFileEd->setToolTip(QStringLiteral("The POS file with the slice positions of the intra-session "
                                                        "3-D data set, scanned before the functional runs."));
    IntraSessionVMRFileEd = page->findChild<QLineEdit*>(QStringLiteral("IntraSessionVMRFileEd"));
    IntraSessionFMRPosFileEd = page->findChild<QLineEdit*>(QStringLiteral("IntraSessionFMRPosFileEd"));
    IntraSessionFMRPosFileEd->setToolTip(QStringLiteral(
        " Specifies the POS file containing slice positioning data for intra-session real-time functional runs "));
    ACPCTransformationFileEd = page->findChild<QLineEdit*>(QStringLiteral("ACPCTransformationFileEd"));
    ACPCVMRFileEd = page->findChild<QLineEdit*>(QStringLiteral("ACPCVMRFileEd"));
    TalairachCerebrumBorderFileEd = page->findChild<QLineEdit*>(QStringLiteral("TalairachCerebrumBorderFileEd"));
    TALVMRFileEd = page->findChild<QLineEdit*>(QStringLiteral("TALVMRFileEd"));
    SRFLHFileEd = page->findChild<QLineEdit*>(QStringLiteral("SRFLHFileEd"));
    SRFRHFileEd = page->findChild<QLineEdit*>(QStringLiteral("SRFRHFileEd"));
    grid->addWidget(editorSeparatorLine(page, QStringLiteral("VMRSRFLine")), 4, 0, 1, 4);
    grid->addWidget(editorSeparatorLine(page), 7, 0, 1, 4);
    grid->addWidget(editorSeparatorLine(page, QStringLiteral("VMRSRFLine_3")), 10, 0, 1, 4);
    // As with the VMR mode, the index is the stored value, here 0 to 2.
    OverlayOnSRFModeCmBx = editorComboBox(page, QStringLiteral("OverlayOnSRFModeCmBx"),
                                          {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    OverlayOnSRFModeCmBx->setMinimumWidth(50);
    OverlayOnSRFModeCmBx->setToolTip(QStringLiteral("0 no surface, 1 one surface, 2 left and right hemisphere."));
    grid->addWidget(editorLabel(QStringLiteral("Overlay on SRF mode:"), page), 11, 0);
    grid->addWidget(OverlayOnSRFModeCmBx, 11, 2, Qt::AlignLeft);
    grid->setRowStretch(14, 1);
    return page;
}

// ---- The table of fields -----------------------------------------------------------------------

namespace {

using Row = KSRSettingsFileDlg::Row;
using FieldClass = KSRSettingsFileDlg::FieldClass;

// The tabs, in their order.
enum Page { GeneralPage, FoldersPage, DataFormatPage, TimeCoursePage, StatisticsPage, InplanePage, VMRSRFPage };

// Starts a row with what all kinds have in common. The callers add fill and take, and a range
// where the value is a number; setting is the name that messages about the field use.
Row settingRow(QWidget* field, const char* setting, int page, FieldClass fieldClass) {
    Row row;
    row.field = field;
    row.setting = QLatin1String(setting);
    row.page = page;
    row.fieldClass = fieldClass;
    return row;
}

Row intRow(QSpinBox* box, int RunSettings::*member, const char* setting, int page, FieldClass fieldClass,
           EditorRange range) {
    // The lambdas hold the box and the member pointer by value, so they stay valid after this
    // function returns.
    Row row = settingRow(box, setting, page, fieldClass);
    row.range = range;
    // A stored value outside the setting's range is still shown as long as the wider bounds of the
    // box hold it: 300 slices against a range of 1 to 256 shows as 300. It is refused only once
    // the user has edited it.
    row.fill = [box, member](const RunSettings& s) { box->setValue(s.*member); };
    row.take = [box, member](RunSettings& s) { s.*member = box->value(); };
    return row;
}

// Milliseconds shown as whole milliseconds.
Row millisecondsRow(QSpinBox* box, float RunSettings::*member, const char* setting, int page, FieldClass fieldClass) {
    Row row = settingRow(box, setting, page, fieldClass);
    row.range = EditorRange{1, 100000};
    // The cast cuts off the fraction, so 2000.5 is shown as 2000. As long as the field is left
    // alone its row is not taken back, and the setting keeps 2000.5.
    row.fill = [box, member](const RunSettings& s) { box->setValue(static_cast<int>(s.*member)); };
    row.take = [box, member](RunSettings& s) { s.*member = static_cast<float>(box->value()); };
    return row;
}

Row decimalRow(QDoubleSpinBox* box, float RunSettings::*member, const char* setting, int page) {
    Row row = settingRow(box, setting, page, FieldClass::Optional);
    row.range = EditorRange{0, 99.99, false};
    // The box rounds to its two decimals. A stored value with more decimals is kept in full unless
    // the field is changed.
    row.fill = [box, member](const RunSettings& s) { box->setValue(s.*member); };
    row.take = [box, member](RunSettings& s) { s.*member = static_cast<float>(box->value()); };
    return row;
}

// A length in millimetres typed as text.
Row lengthRow(QLineEdit* field, float RunSettings::*member, const char* setting, bool zeroAllowed) {
    // The row has no class colour of its own, because adjustFieldsForDataType colours these fields
    // by whether the data type needs them.
    Row row = settingRow(field, setting, DataFormatPage, FieldClass::None);
    // The last member lets a gap of 0 pass where a slice thickness of 0 is refused.
    row.range = EditorRange{0, 1000, false, zeroAllowed};
    row.fill = [field, member](const RunSettings& s) { field->setText(thicknessFieldText(s.*member)); };
    // Read in the C locale, so the decimal sign is a point whatever the user's system uses. Text
    // that is no number would give 0, which is why fieldProblem looks at the typed text before
    // this runs.
    row.take = [field, member](RunSettings& s) { s.*member = QLocale::c().toFloat(field->text().trimmed()); };
    return row;
}

Row yesNoRow(QComboBox* box, bool RunSettings::*member, const char* setting, int page, FieldClass fieldClass) {
    Row row = settingRow(box, setting, page, fieldClass);
    // Goes through index 0 and 1, so the box must have been made by yesNoComboBox.
    row.fill = [box, member](const RunSettings& s) { setEditorYesNo(box, s.*member); };
    row.take = [box, member](RunSettings& s) { s.*member = editorIsYes(box); };
    return row;
}

// A text field of the text that place(settings) gives, for reading and for writing.
template <class Place>
Row textRowAt(QLineEdit* field, Place place, const char* setting, int page, FieldClass fieldClass, bool slashes) {
    Row row = settingRow(field, setting, page, fieldClass);
    // Only the Required class turns the empty-field check on by itself. Rows that are required
    // just while an option is on set the flag by hand.
    row.required = fieldClass == FieldClass::Required;
    // place is called on const settings here and on changeable ones in take, so it has to be
    // generic and return a reference in both cases.
    row.fill = [field, place](const RunSettings& s) { field->setText(place(s)); };
    row.take = [field, place, slashes](RunSettings& s) {
        // The text is stored as typed, without trimming; only the check for an empty field ignores
        // blanks at the ends.
        place(s) = slashes ? editorSlashed(field->text()) : field->text();
    };
    return row;
}

Row textRow(QLineEdit* field, QString RunSettings::*member, const char* setting, int page, FieldClass fieldClass,
            bool slashes = false) {
    // The return type is auto& so that the member itself is returned: a const reference when
    // filling, a writable one when taking back. A plain auto would return a copy, and the
    // assignment in take would be lost.
    return textRowAt(
        field, [member](auto& s) -> auto& { return s.*member; }, setting, page, fieldClass, slashes);
}

// One data type's text of a per-type member, such as its first file.
Row typeTextRow(QLineEdit* field, ScannerDataTypeTexts RunSettings::*member, ScannerDataType type, const char* setting,
                bool slashes) {
    // Works like textRow, except that the text is found in the member by data type, so each type
    // keeps its own first file and delimiter.
    return textRowAt(
        field, [ member, type ](auto& s) -> auto& { return (s.*member)[type]; }, setting, DataFormatPage,
        FieldClass::Required, slashes);
}

// Limits a row to some entries of the data type box; an empty list means that the row counts for
// all of them. A shared row is in addition filled only when the file's own type is in its list.
Row onDataTypes(Row row, QList<int> dataTypes, bool shared = false) {
    row.dataTypes = std::move(dataTypes);
    row.sharedByDataTypes = shared;
    return row;
}

// The condition affects the checks alone: a field of an option that is off is not tested, yet an
// edit made in it is still taken back.
Row whileInUse(Row row, std::function<bool()> inUse) {
    row.inUse = std::move(inUse);
    return row;
}

} // namespace

void KSRSettingsFileDlg::buildTable() {
    // Short names for the classes. They set the colour of a field and, for required text, whether
    // it may be empty.
    const FieldClass required = FieldClass::Required, optional = FieldClass::Optional, fixed = FieldClass::Fixed,
                     none = FieldClass::None;
    // The data-type entries whose page holds a field, from the scanner table.
    auto entriesOnPage = [this](QWidget* page) {
        // Runs through the entries of the box and keeps the indexes whose type is sent to this
        // page, so a new type in the scanner table joins its page's rows without a change here.
        QList<int> entries;
        for (int i = 0; i < DataTypeCmBx->count(); ++i) {
            if (dataTypePage(editorDataTypeRow(i)) == page)
                entries << i;
        }
        return entries;
    };
    const QList<int> geEntries = entriesOnPage(StackPageGE_I), dicomEntries = entriesOnPage(StackPageDicom),
                     imaEntries = entriesOnPage(StackPageSiemensIma),
                     mosaicEntries = entriesOnPage(StackPageSiemensDicomMosaic);
    // The radio buttons depend on a flag of the data type and not on its page, so their entries
    // are collected separately.
    QList<int> transformationEntries;
    for (int i = 0; i < DataTypeCmBx->count(); ++i) {
        if (editorDataTypeRow(i)->imageTransformation)
            transformationEntries << i;
    }
    // The conditions read the boxes and not the settings, so they follow the user's choice before
    // it has been taken back.
    const auto mosaicImages = [this] { return editorIsYes(SiemensMosaicSequenceCmBx); };
    const auto inplaneOverlay = [this] { return editorIsYes(OverlayInplaneDataCmBx); };
    std::vector<Row>& r = rows;

    // General.
    Row version = settingRow(FileVersion, "FileVersion", GeneralPage, fixed);
    version.fill = [this](const RunSettings& s) { FileVersion->setText(QString::number(s.FileVersion)); };
    // The field is read-only, so this runs only when code has changed the text after it was
    // remembered.
    version.take = [this](RunSettings& s) { s.FileVersion = settingsInt(FileVersion->text().trimmed()); };
    r.push_back(version);
    r.push_back(yesNoRow(MergeTypeCmBx, &RunSettings::multiRun, "MergeType", GeneralPage, fixed));
    r.push_back(textRow(Title, &RunSettings::title, "Title", GeneralPage, optional));
    r.push_back(textRow(ParadigmHelpFile, &RunSettings::ParadigmHelpFile, "ParadigmHelpFile", GeneralPage, optional));
    r.push_back(textRow(IFISfMRIAnalysisTests, &RunSettings::IFISfMRIAnalysisTests, "IFISfMRIAnalysisTests",
                        GeneralPage, fixed));
    r.push_back(textRow(IFISfMRIAnalysisOptions, &RunSettings::IFISfMRIAnalysisOptions, "IFISfMRIAnalysisOptions",
                        GeneralPage, fixed));
    Row byteOrder = settingRow(RawDataBigEndianCmBx, "RawDataBigEndian", GeneralPage, optional);
    // The value 2 means Yes and 1 means No; any other stored value shows as No and stays as it is
    // until the user changes the box.
    byteOrder.fill = [this](const RunSettings& s) { setEditorYesNo(RawDataBigEndianCmBx, s.dataByteOrder == 2); };
    byteOrder.take = [this](RunSettings& s) { s.dataByteOrder = editorIsYes(RawDataBigEndianCmBx) ? 2 : 1; };
    r.push_back(byteOrder);
    r.push_back(yesNoRow(ShowGODlgAfterPreparationCmBx, &RunSettings::ShowGODlgAfterPreparation,
                         "ShowGODlgAfterPreparation", GeneralPage, optional));
    Row timeOut = settingRow(TimeOutSecondsSpBx, "TimeOutSeconds", GeneralPage, optional);
    // The upper limit also keeps the conversion below within an int: 100000 seconds are 100000000
    // milliseconds.
    timeOut.range = EditorRange{0, 100000};
    // Whole seconds only: 1500 ms is shown as 1, and the 1500 stays in the settings while the
    // field is not edited.
    timeOut.fill = [this](const RunSettings& s) { TimeOutSecondsSpBx->setValue(s.timeOutMs / 1000); };
    timeOut.take = [this](RunSettings& s) { s.timeOutMs = TimeOutSecondsSpBx->value() * 1000; };
    r.push_back(timeOut);

    // Folders.
    r.push_back(textRow(WatchFolder, &RunSettings::WatchFolder, "WatchFolder", FoldersPage, required, true));
    r.push_back(textRow(TargetFolder, &RunSettings::TargetFolder, "TargetFolder", FoldersPage, required, true));
    r.push_back(
        textRow(FeedbackFolder, &RunSettings::FeedbackTargetFolder, "FeedbackFolder", FoldersPage, required, true));

    // Data Format: the type, the pages of the types, the geometry.
    Row dataType = settingRow(DataTypeCmBx, "DataType", DataFormatPage, required);
    // A type name without an entry leaves the box at its former entry. The row then counts as
    // unchanged, so saving keeps the unknown name unless another entry is chosen.
    dataType.fill = [this](const RunSettings& s) {
        const int index = editorDataTypeIndex(s.DataType);
        if (index >= 0)
            DataTypeCmBx->setCurrentIndex(index);
    };
    dataType.take = [this](RunSettings& s) { s.DataType = editorDataTypeName(DataTypeCmBx->currentIndex()); };
    r.push_back(dataType);
    r.push_back(onDataTypes(
        intRow(GESeriesNrSpinBox, &RunSettings::GESeriesNr, "GESeriesNr", DataFormatPage, required, {0, 99999999}),
        geEntries));
    // GEFirstImageNr and SiemensFirstImageNr use the same setting, firstImageNr. Both boxes are
    // filled from it, but only the one on the chosen type's page is taken back, so they cannot
    // overwrite each other.
    r.push_back(onDataTypes(intRow(GEFirstImageNrSpinBox, &RunSettings::firstImageNr, "GEFirstImageNr", DataFormatPage,
                                   required, {0, 10000000}),
                            geEntries));
    // The first file and the name delimiter of each entry's own block, in its page's fields. A field
    // that several entries share shows the file's own type only. Backslashes become slashes in the
    // first files, except on the mosaic page.
    const auto firstFileField = [this](QWidget* page) {
        return page == StackPageDicom                ? FirstFileNameDicom
               : page == StackPageSiemensDicomMosaic ? FirstFileNameSiemensDicomMosaic
                                                     : FirstFileNamePhilipsAndAnalyze;
    };
    const auto delimiterField = [this](QWidget* page) {
        return page == StackPageSiemensDicomMosaic ? SiemensDicomMosaicNameDelimiter : DicomNameDelimiter;
    };
    for (int i = 0; i < DataTypeCmBx->count(); ++i) {
        const ScannerDataTypeRow* type = editorDataTypeRow(i);
        // Types that do not work with a first file name get no such row and no delimiter row.
        if (!type->firstFileName)
            continue;
        QWidget* page = dataTypePage(type);
        // With a single type on its page the edit can be filled whatever type the file has. With
        // more, each type's row would overwrite the text of the one before, so only the file's own
        // type may fill it.
        const bool shared = entriesOnPage(page).size() > 1;
        // Each row is limited to the one entry i, so on saving the text goes into the block of the
        // chosen type and the other types keep theirs.
        r.push_back(onDataTypes(typeTextRow(firstFileField(page), &RunSettings::firstFileNames, type->type,
                                            "FirstFileName", page != StackPageSiemensDicomMosaic),
                                {i}, shared));
        if (type->nameDelimiter)
            r.push_back(onDataTypes(typeTextRow(delimiterField(page), &RunSettings::nameDelimiters, type->type,
                                                "DicomNameDelimiter", false),
                                    {i}, shared));
    }
    // The row's field is the whole page, which has no value of its own. The checked id is
    // therefore supplied for the comparison with the value first shown.
    Row transformation = settingRow(StackPagePhilipsAndAnalyze, "ImageTransformation", DataFormatPage, none);
    transformation.value = [this] { return QString::number(imageTransformationGroup->checkedId()); };
    transformation.fill = [this](const RunSettings& s) {
        // Only 1 and 2 select their own button; any other stored number falls back to button 0, so
        // the lookup of the button cannot fail.
        const int checked = s.ImageTransformation == 1 || s.ImageTransformation == 2 ? s.ImageTransformation : 0;
        imageTransformationGroup->button(checked)->setChecked(true);
    };
    transformation.take = [this](RunSettings& s) {
        // The id is -1 while no button is checked, and that must not reach the settings.
        if (imageTransformationGroup->checkedId() >= 0)
            s.ImageTransformation = imageTransformationGroup->checkedId();
    };
    // Marked as shared, so a file whose type has no transformation leaves the buttons as they are.
    // If none is checked when the user moves to a type that has one, adjustFieldsForDataType
    // checks number 2; the id then differs from the remembered -1 and is taken back.
    r.push_back(onDataTypes(transformation, transformationEntries, true));
    r.push_back(onDataTypes(
        textRow(DicomNameExtension, &RunSettings::DicomNameExtension, "DicomNameExtension", DataFormatPage, required),
        dicomEntries));
    r.push_back(onDataTypes(intRow(DicomFirstVolumeNrSpinBox, &RunSettings::DicomFirstVolumeNr, "DicomFirstVolumeNr",
                                   DataFormatPage, required, {0, 10000}),
                            dicomEntries));
    r.push_back(onDataTypes(intRow(DicomFirstImageNrSpinBox, &RunSettings::DicomFirstImageNr, "DicomFirstImageNr",
                                   DataFormatPage, required, {0, 10000}),
                            dicomEntries));
    r.push_back(onDataTypes(intRow(SiemensPatientIDSpinBox, &RunSettings::SiemensPatientID, "SiemensPatientID",
                                   DataFormatPage, required, {0, 100000}),
                            imaEntries));
    r.push_back(onDataTypes(intRow(SiemensFirstStudyNrSpinBox, &RunSettings::SiemensFirstStudyNr, "SiemensFirstStudyNr",
                                   DataFormatPage, required, {0, 10000}),
                            imaEntries));
    r.push_back(onDataTypes(intRow(SiemensFirstImageNrSpinBox, &RunSettings::firstImageNr, "SiemensFirstImageNr",
                                   DataFormatPage, required, {0, 100000}),
                            imaEntries));
    // Not only a setting: the next two rows are in use only while this box says Yes.
    r.push_back(onDataTypes(yesNoRow(SiemensMosaicSequenceCmBx, &RunSettings::SiemensMosaicSequence,
                                     "SiemensMosaicSequence", DataFormatPage, required),
                            imaEntries));
    // None as the class, because checkSiemensIMAMosaicFields colours and enables the field
    // according to the mosaic box. The range is checked only while that box says Yes and a type of
    // this page is chosen.
    r.push_back(whileInUse(onDataTypes(intRow(SiemensMosaicResolutionSpinBox, &RunSettings::SiemensMosaicResolution,
                                              "SiemensMosaicResolution", DataFormatPage, none, {32, 100000}),
                                       imaEntries),
                           mosaicImages));
    r.push_back(whileInUse(onDataTypes(yesNoRow(SiemensFixedRunNumberCmBx, &RunSettings::SiemensFixedRunNumber,
                                                "SiemensFixedRunNumber", DataFormatPage, none),
                                       imaEntries),
                           mosaicImages));
    // Writes the same setting as the extension edit of the DICOM page. The lists of entries keep
    // them apart, since a type belongs to one page only.
    r.push_back(onDataTypes(textRow(SiemensDicomMosaicNameExtension, &RunSettings::DicomNameExtension,
                                    "DicomNameExtension", DataFormatPage, required),
                            mosaicEntries));
    // The name in messages follows the label on screen, DicomExpectedSeriesNr, while the value
    // goes to DicomFirstVolumeNr; the next row is shifted in the same way.
    r.push_back(onDataTypes(intRow(SiemensDicomMosaicFirstVolumeNrSpinBox, &RunSettings::DicomFirstVolumeNr,
                                   "DicomExpectedSeriesNr", DataFormatPage, required, {0, 10000}),
                            mosaicEntries));
    r.push_back(onDataTypes(intRow(SiemensDicomMosaicFirstImageNrSpinBox, &RunSettings::DicomFirstImageNr,
                                   "DicomFirstVolumeNr", DataFormatPage, required, {0, 10000}),
                            mosaicEntries));
    r.push_back(onDataTypes(intRow(SiemensDicomMosaicResolutionXSpinBox, &RunSettings::MosaicResolutionX,
                                   "MosaicResolutionX", DataFormatPage, required, {32, 100000}),
                            mosaicEntries));
    r.push_back(onDataTypes(intRow(SiemensDicomMosaicResolutionYSpinBox, &RunSettings::MosaicResolutionY,
                                   "MosaicResolutionY", DataFormatPage, required, {32, 100000}),
                            mosaicEntries));
    // The geometry rows carry no list of types, so they are checked and taken back for every data
    // type, even where adjustFieldsForDataType shows the first four in the fixed colour.
    r.push_back(intRow(InplaneFoVXSpinBox, &RunSettings::InplaneFoVX, "InplaneFoVX", DataFormatPage, none, {2, 32000}));
    r.push_back(intRow(InplaneFoVYSpinBox, &RunSettings::InplaneFoVY, "InplaneFoVY", DataFormatPage, none, {2, 32000}));
    r.push_back(lengthRow(SliceThickness, &RunSettings::SliceThickness, "SliceThickness", false));
    r.push_back(lengthRow(GapThickness, &RunSettings::GapThickness, "GapThickness", true));
    r.push_back(intRow(MatrixSizeXSpinBox, &RunSettings::MatrixSizeX, "MatrixSizeX", DataFormatPage, none, {32, 4096}));
    r.push_back(intRow(MatrixSizeYSpinBox, &RunSettings::MatrixSizeY, "MatrixSizeY", DataFormatPage, none, {32, 4096}));
    // A run holds at most 256 slices (the settings reader refuses more).
    r.push_back(intRow(NrOfSlicesSpinBox, &RunSettings::NrOfSlices, "NrOfSlices", DataFormatPage, required, {1, 256}));
    r.push_back(intRow(NrOfRowsSpinBox, &RunSettings::NrOfRows, "NrOfRows", DataFormatPage, optional, {0, 1000}));
    r.push_back(
        intRow(NrOfColumnsSpinBox, &RunSettings::NrOfColumns, "NrOfColumns", DataFormatPage, optional, {0, 1000}));
    Row flip = settingRow(FlipSliceOrderCmBx, "FlipSliceOrder", DataFormatPage, optional);
    // The setting is an int here, so yesNoRow, which needs a bool member, does not fit. Values
    // other than 1 show as No.
    flip.fill = [this](const RunSettings& s) { setEditorYesNo(FlipSliceOrderCmBx, s.FlipSliceOrderInVolumeView == 1); };
    flip.take = [this](RunSettings& s) { s.FlipSliceOrderInVolumeView = editorIsYes(FlipSliceOrderCmBx) ? 1 : 0; };
    r.push_back(flip);

    // Time Course. ProjectName comes before SlicePrefix: showing it sets the automatic prefix, which
    // the stored one then replaces.
    Row protocol = settingRow(ProtocolOrTDAT, "StimulationProtocol", TimeCoursePage, required);
    // Label and path are set together, because the label names the kind of file that the path
    // belongs to.
    protocol.fill = [this](const RunSettings& s) {
        const ShownProtocolSource shown = shownProtocolSource(s);
        ProtocolOrTDATLbl->setText(shown.label);
        ProtocolOrTDAT->setText(shown.path);
    };
    // The path goes through setProtocolSource, the same call the Browse button uses, so both ways
    // of setting it store it alike.
    protocol.take = [this](RunSettings& s) { setProtocolSource(s, editorSlashed(ProtocolOrTDAT->text())); };
    r.push_back(protocol);
    r.push_back(
        intRow(NrOfVolumesSpinBox, &RunSettings::NrOfVolumes, "NrOfVolumes", TimeCoursePage, required, {1, 100000}));
    r.push_back(intRow(NrOfVolumesToSkipSpinBox, &RunSettings::NrOfVolumesToSkip, "NrOfVolumesToSkip", TimeCoursePage,
                       required, {0, 100000}));
    r.push_back(textRow(ProjectName, &RunSettings::ProjectName, "ProjectName", TimeCoursePage, required));
    r.push_back(textRow(SlicePrefix, &RunSettings::SlicePrefix, "SlicePrefix", TimeCoursePage, fixed));
    r.push_back(millisecondsRow(TRSpinBox, &RunSettings::TR, "TR", TimeCoursePage, required));
    r.push_back(millisecondsRow(InterSliceTimeSpinBox, &RunSettings::InterSliceTime, "InterSliceTime", TimeCoursePage,
                                optional));
    r.push_back(textRow(ROIColorsFileEd, &RunSettings::ROIColorsFile, "ROIColorsFile", TimeCoursePage, optional));
    Row roiSlices = intRow(MultiSliceROISelectionSpBx, &RunSettings::MultiSliceROISelection, "MultiSliceROISelection",
                           TimeCoursePage, optional, {1, 99});
    // Replaces the take function that intRow made, so that the number of slices stored is never
    // below 1.
    roiSlices.take = [this](RunSettings& s) {
        s.MultiSliceROISelection = std::max(1, MultiSliceROISelectionSpBx->value());
    };
    r.push_back(roiSlices);

    // Statistics.
    r.push_back(textRow(ContrastFileEd, &RunSettings::ContrastFile, "ContrastFile", StatisticsPage, optional));
    r.push_back(intRow(NrOfDriftPredictorsSpBx, &RunSettings::DriftConfoundPredictors, "DriftConfoundPredictors",
                       StatisticsPage, optional, {0, 1000}));
    r.push_back(intRow(AutoContrastGenerationLevelSpBx, &RunSettings::AutoContrastGenerationLevel,
                       "AutoContrastGenerationLevel", StatisticsPage, optional, {1, 2}));
    r.push_back(decimalRow(ThresholdSpBx, &RunSettings::Threshold, "Threshold", StatisticsPage));
    r.push_back(intRow(ClusterSizePixelsSpinBox, &RunSettings::ClusterSizePixels, "ClusterSizePixel", StatisticsPage,
                       optional, {1, 1000000}));
    r.push_back(yesNoRow(SpatialGaussianSmoothingCmBx, &RunSettings::SpatialGaussianSmoothing,
                         "SpatialGaussianSmoothing", StatisticsPage, optional));
    r.push_back(decimalRow(SpatialSmoothingFWHMSpBx, &RunSettings::SpatialSmoothingFWHM, "SpatialSmoothingFWHM",
                           StatisticsPage));
    r.push_back(
        yesNoRow(MotionCorrectionCmBx, &RunSettings::MotionCorrection, "MotionCorrection", StatisticsPage, optional));
    // This row comes before the target file's row, so the option is already up to date in the
    // settings when the target is taken back.
    Row intraSession = settingRow(IntraSessionMCOp, "Intra session", StatisticsPage, optional);
    intraSession.fill = [this](const RunSettings& s) { IntraSessionMCOp->setChecked(s.intraSessionMotionCorrection); };
    intraSession.take = [this](RunSettings& s) { s.intraSessionMotionCorrection = IntraSessionMCOp->isChecked(); };
    r.push_back(intraSession);
    // A target typed without a folder lies in the target folder, which is taken back before it.
    Row target = settingRow(IntraSessionMCTargetFile, "TargetFile", StatisticsPage, none);
    // Set by hand because the class is None: the field must be filled while the box is ticked, yet
    // has no fixed colour.
    target.required = true;
    target.inUse = [this] { return IntraSessionMCOp->isChecked(); };
    target.fill = [this](const RunSettings& s) {
        // While the option is off the edit stays empty, even if a target is stored; as the empty
        // edit counts as unchanged, the stored name is not lost by saving.
        IntraSessionMCTargetFile->setText(s.intraSessionMotionCorrection ? s.IntraSessionMotionCorrectionFile
                                                                         : QString());
    };
    target.take = [this](RunSettings& s) {
        const QString text = IntraSessionMCTargetFile->text();
        // A text with a slash is used as it stands. A bare name such as "first.fmr" is joined to
        // the target folder, whose row was taken back earlier in the same pass, so a folder edited
        // at the same time counts.
        s.IntraSessionMotionCorrectionFile = text.contains(QLatin1Char('/')) ? text : joinPath(s.TargetFolder, text);
    };
    r.push_back(target);
    r.push_back(yesNoRow(ForceTRDelayCmBx, &RunSettings::forceTRDelay, "ForceTRDelay", StatisticsPage, optional));

    // Inplane.
    r.push_back(yesNoRow(OverlayInplaneDataCmBx, &RunSettings::OverlayInplaneData, "OverlayInplaneData", InplanePage,
                         optional));
    Row inplaneFolder =
        textRow(OverlayInplaneFolder, &RunSettings::OverlayInplaneFolder, "OverlayInplaneFolder", InplanePage, none);
    // Required only while the overlay is on: the flag makes the field count as needed, and the
    // condition added in the next line limits the check.
    inplaneFolder.required = true;
    r.push_back(whileInUse(inplaneFolder, inplaneOverlay));
    Row inplaneType = settingRow(OverlayInplaneDataTypeCmBx, "OverlayInplaneDataType", InplanePage, none);
    inplaneType.fill = [this](const RunSettings& s) {
        // A type that is not in the list has a negative index and is shown as the first entry. The
        // stored name stays until the user picks a different entry.
        OverlayInplaneDataTypeCmBx->setCurrentIndex(std::max(editorInplaneTypeIndex(s.OverlayInplaneDataType), 0));
    };
    // Stores the text of the entry and not its index, since the setting is a name.
    inplaneType.take = [this](RunSettings& s) { s.OverlayInplaneDataType = OverlayInplaneDataTypeCmBx->currentText(); };
    r.push_back(inplaneType);
    Row inplaneFirst = textRow(OverlayInplaneFirstFileName, &RunSettings::OverlayInplaneFirstFileName,
                               "OverlayInplaneFirstFileName", InplanePage, none);
    inplaneFirst.required = true;
    r.push_back(whileInUse(inplaneFirst, inplaneOverlay));
    r.push_back(whileInUse(intRow(OverlayInplaneMatrixSizeXSpinBox, &RunSettings::OverlayInplaneMatrixSizeX,
                                  "OverlayInplaneMatrixSizeX", InplanePage, none, {32, 4096}),
                           inplaneOverlay));
    r.push_back(whileInUse(intRow(OverlayInplaneMatrixSizeYSpinBox, &RunSettings::OverlayInplaneMatrixSizeY,
                                  "OverlayInplaneMatrixSizeY", InplanePage, none, {32, 4096}),
                           inplaneOverlay));

    // VMR-SRF: the file fields show the files of the chosen mode; the others keep their text, and
    // every one is taken back whatever the mode.
    Row vmrMode = settingRow(OverlayOnVMRModeCmBx, "Overlay on VMR mode", VMRSRFPage, optional);
    // The mode is used as the index, so this works only for the values the box has entries for, 0
    // to 3.
    vmrMode.fill = [this](const RunSettings& s) { OverlayOnVMRModeCmBx->setCurrentIndex(s.OverlayOnVMRMode); };
    vmrMode.take = [this](RunSettings& s) { s.OverlayOnVMRMode = OverlayOnVMRModeCmBx->currentIndex(); };
    r.push_back(vmrMode);
    const struct {
        QLineEdit* field;
        QString RunSettings::*member;
        const char* setting;
        // Tells for which mode a file's text is put into its edit. In mode 3, for instance, the
        // VMR position file, the transformation file and the two Talairach files are filled.
        std::function<bool(const RunSettings&)> shown;
    } overlayFiles[] = {
        {IntraSessionVMRPosFileEd, &RunSettings::FMRVMRAlignVMRPosFile, "IntraSessionVMRPosFile",
         [](const RunSettings& s) { return s.OverlayOnVMRMode >= 1; }},
        {IntraSessionVMRFileEd, &RunSettings::IntraSessionVMRFile, "IntraSessionVMRFile",
         [](const RunSettings& s) { return s.OverlayOnVMRMode == 1; }},
        {ACPCTransformationFileEd, &RunSettings::ACPCTransformationFile, "ACPCTransformationFile",
         [](const RunSettings& s) { return s.OverlayOnVMRMode == 2 || s.OverlayOnVMRMode == 3; }},
        {ACPCVMRFileEd, &RunSettings::ACPCVMRFile, "ACPCVMRFile",
         [](const RunSettings& s) { return s.OverlayOnVMRMode == 2; }},
        {TalairachCerebrumBorderFileEd, &RunSettings::TalairachCerebrumBorderFile, "TalairachFile",
         [](const RunSettings& s) { return s.OverlayOnVMRMode == 3; }},
        {TALVMRFileEd, &RunSettings::TalairachVMRFile, "TalairachVMRFile",
         [](const RunSettings& s) { return s.OverlayOnVMRMode == 3; }},
        {SRFLHFileEd, &RunSettings::SRFFile, "SRFFile", [](const RunSettings& s) { return s.OverlayOnSRFMode >= 1; }},
        {SRFRHFileEd, &RunSettings::SRFFileRH, "SRFRHFile",
         [](const RunSettings& s) { return s.OverlayOnSRFMode == 2; }},
    };
    for (const auto& file : overlayFiles) {
        Row row = textRow(file.field, file.member, file.setting, VMRSRFPage, none);
        QLineEdit* field = file.field;
        QString RunSettings::*member = file.member;
        // The loop variable refers to a local array, so the lambda takes copies of the field, the
        // member and the condition.
        const auto shown = file.shown;
        // Replaces the fill function of textRow. Without a matching mode the edit is not touched,
        // so it still shows what it held before and the row counts as unchanged.
        row.fill = [field, member, shown](const RunSettings& s) {
            if (shown(s))
                field->setText(s.*member);
        };
        r.push_back(row);
        // Puts the row for the functional positions right behind the intra-session VMR file.
        if (field == IntraSessionVMRFileEd) {
            // The functional slices' positions: only PHILIPS_ANALYZE_DRIN has them.
            Row fmrPos = textRow(IntraSessionFMRPosFileEd, &RunSettings::FMRVMRAlignFMRPosFile,
                                 "IntraSessionFMRPosFile", VMRSRFPage, none);
            fmrPos.fill = [this](const RunSettings& s) {
                const ScannerDataTypeRow* type = editorDataTypeRow(editorDataTypeIndex(s.DataType));
                if (s.OverlayOnVMRMode >= 1)
                    IntraSessionFMRPosFileEd->setText(type && type->positions == ScannerPositionSource::SettingsPosFile
                                                          ? s.FMRVMRAlignFMRPosFile
                                                          : QString());
            };
            r.push_back(fmrPos);
        }
    }
    Row srfMode = settingRow(OverlayOnSRFModeCmBx, "Overlay on SRF mode", VMRSRFPage, optional);
    srfMode.fill = [this](const RunSettings& s) { OverlayOnSRFModeCmBx->setCurrentIndex(s.OverlayOnSRFMode); };
    srfMode.take = [this](RunSettings& s) { s.OverlayOnSRFMode = OverlayOnSRFModeCmBx->currentIndex(); };
    // The surface files are filled after their mode (the mode decides which are shown).
    const auto firstSurface =
        std::find_if(r.begin(), r.end(), [this](const Row& row) { return row.field == SRFLHFileEd; });
    // The insertion moves the rows behind it, so it has to happen before anyone keeps a pointer to
    // a row. rememberShown does so later, and the table must not change after that.
    r.insert(firstSurface, srfMode);

    // The fields take their ranges from the table.
    for (const Row& row : rows) {
        if (!row.range)
            continue;
        // The range also sets the start value of the box, so this loop runs before the first
        // filling. The two thickness edits have a range as well but match neither class; theirs is
        // used only by fieldProblem.
        if (auto* box = dynamic_cast<EditorSpinBox*>(row.field))
            box->setAllowedRange(static_cast<int>(row.range->minimum), static_cast<int>(row.range->maximum));
        else if (auto* decimal = dynamic_cast<EditorDoubleSpinBox*>(row.field))
            decimal->setAllowedRange(row.range->minimum, row.range->maximum);
    }
}

// ---- Filling, checks and taking back -----------------------------------------------------------

void KSRSettingsFileDlg::fillDlg() {
    // Copies the settings part of the main window. From here on the dialog edits its own copy, and
    // Quit leaves the window's settings as they were.
    settings = window;
    settingsFilePath = window.settingsFilePath;
    showSettings();
}

// Shows the dialog's copy of the settings. It is used for a file just read and for the defaults of
// a new one, and the order of its steps matters: fill the rows, adjust fields to the choices, then
// remember what is shown.
void KSRSettingsFileDlg::showSettings() {
    // A data type or in-plane type with an entry is taken back in the entry's spelling; one
    // without an entry stays as read until the user picks an entry.
    const int typeIndex = editorDataTypeIndex(settings.DataType);
    if (typeIndex >= 0)
        settings.DataType = editorDataTypeName(typeIndex);
    const int inplaneIndex = editorInplaneTypeIndex(settings.OverlayInplaneDataType);
    if (inplaneIndex >= 0)
        settings.OverlayInplaneDataType = editorInplaneTypeItems().at(inplaneIndex);

    KSRSettingsFile->setText(settingsFilePath);
    fillEditorClass(KSRSettingsFile, optionalFieldColour);
    for (const Row& row : rows) {
        // Skips the rows of other types that share an edit with the file's type. Without this the
        // last such row would leave its text in the edit. For a type without an entry the index is
        // negative, and all shared rows are skipped.
        if (row.sharedByDataTypes && !row.dataTypes.contains(typeIndex))
            continue;
        // Runs in table order, which the project name and slice prefix rows depend on.
        row.fill(settings);
        switch (row.fieldClass) {
        case FieldClass::Required:
            fillEditorClass(row.field, requiredFieldColour);
            break;
        case FieldClass::Optional:
            fillEditorClass(row.field, optionalFieldColour);
            break;
        case FieldClass::Fixed:
            fillEditorClass(row.field, fixedFieldColour);
            break;
        // These fields get their colours from the check functions called below, because their
        // state depends on other choices.
        case FieldClass::None:
            break;
        }
    }
    FileVersion->setEnabled(true);
    markEditorFieldRequired(FirstFileNamePhilipsAndAnalyze);
    markEditorFieldRequired(DataTypeCmBx);
    // The class of this row is None, and no check function covers it, so a target that is needed
    // is coloured here.
    if (settings.intraSessionMotionCorrection)
        markEditorFieldRequired(IntraSessionMCTargetFile);
    // Comes after the filling because it reads the data type box. It ends with checkVMRFields,
    // which is why that check is not called here.
    adjustFieldsForDataType();
    checkSiemensIMAMosaicFields();
    checkInplaneFields();
    checkSRFFields();

    // While a run is active the file buttons are off and only viewing is left; the slots behind
    // New, Browse and Save As test the same condition again.
    const bool allowed = fileActionsAllowed();
    for (QPushButton* button : {buttonNew, buttonSaveAs, buttonSave, SelectKSRFileBtn})
        button->setEnabled(allowed);
    // Has to be last: the steps above may still change fields, for example by checking a radio
    // button, and such changes must not pass for edits by the user.
    rememberShown();
}

// The text that stands for a row's state, from the row's own value function if it has one and from
// its widget otherwise.
QString KSRSettingsFileDlg::rowValue(const Row& row) const {
    return row.value ? row.value() : editorFieldValue(row.field);
}

void KSRSettingsFileDlg::rememberShown() {
    // Starts afresh on each showing, so an edit is measured against the settings shown last and
    // not against an earlier file.
    shownValues.clear();
    for (const Row& row : rows)
        shownValues.insert(&row, rowValue(row));
}

// True only when the row was remembered and its field still shows the same text. An edit that is
// undone by hand counts as unchanged again; before the first showing no row does.
bool KSRSettingsFileDlg::unchanged(const Row& row) const {
    return shownValues.contains(&row) && shownValues.value(&row) == rowValue(row);
}

// Gives the first row with this field. Shared edits have several rows, so for those the result
// need not be the row of the chosen data type.
const KSRSettingsFileDlg::Row* KSRSettingsFileDlg::rowOf(QWidget* field) const {
    for (const Row& row : rows) {
        if (row.field == field)
            return &row;
    }
    return nullptr;
}

// Tells whether a row's field matters for the present choices: the data type must be in its list,
// if it has one, and its option must be on, if it depends on one. Only fieldProblem asks this.
bool KSRSettingsFileDlg::rowApplies(const Row& row) const {
    if (!row.dataTypes.isEmpty() && !row.dataTypes.contains(DataTypeCmBx->currentIndex()))
        return false;
    return !row.inUse || row.inUse();
}

// Finds the first problem in table order and returns its text, with problemRow set to the field
// concerned. An empty text, with a null row, means that everything can be taken back.
QString KSRSettingsFileDlg::fieldProblem(const Row*& problemRow) const {
    // A project name that would hide the run's files is refused even when the file brought it.
    problemRow = rowOf(ProjectName);
    QString problem = projectNameProblem(ProjectName->text());
    if (!problem.isEmpty())
        return problem;
    for (const Row& row : rows) {
        // A value the file brought along is not held against the user: only edited fields are
        // checked, so a file with an unusual number can still be saved after another field was
        // changed.
        if (!rowApplies(row) || unchanged(row))
            continue;
        problemRow = &row;
        if (row.range) {
            QString typed;
            if (auto* box = qobject_cast<QSpinBox*>(row.field)) {
                // The text is used because an emptied spin box still reports its last number; the
                // empty text can then be refused.
                typed = box->cleanText();
            } else if (auto* decimal = qobject_cast<QDoubleSpinBox*>(row.field)) {
                // The box shows its number in its own locale.
                bool isNumber = false;
                const double value = decimal->locale().toDouble(decimal->cleanText(), &isNumber);
                // The number is written again with a point, so "2,50" typed under a German locale
                // is checked as 2.5. Text that is no number is passed on unchanged, for the
                // message to quote.
                typed = isNumber ? QString::number(value, 'g', 10) : decimal->cleanText();
            } else if (auto* edit = qobject_cast<QLineEdit*>(row.field)) {
                typed = edit->text();
            }
            problem = editorNumberProblem(row.setting, typed, *row.range);
        } else if (auto* edit = qobject_cast<QLineEdit*>(row.field); edit && row.required) {
            // Blanks alone count as empty.
            if (edit->text().trimmed().isEmpty())
                problem = editorEmptyFieldProblem(row.setting);
        }
        if (!problem.isEmpty())
            return problem;
    }
    // Neither pointer is tested, because buildTable adds a row for both boxes.
    const Row* volumes = rowOf(NrOfVolumesSpinBox);
    const Row* skipped = rowOf(NrOfVolumesToSkipSpinBox);
    // Each number can be within its own range and the pair still be impossible: 5 skipped of 5
    // volumes is refused, 4 of 5 passes. The pair is tested only when one of them was edited.
    if ((!unchanged(*volumes) || !unchanged(*skipped)) &&
        NrOfVolumesToSkipSpinBox->value() >= NrOfVolumesSpinBox->value()) {
        problemRow = skipped;
        return QStringLiteral("ERROR: \"NrOfVolumesToSkip\" (%1) must be smaller than \"NrOfVolumes\" (%2).")
            .arg(NrOfVolumesToSkipSpinBox->value())
            .arg(NrOfVolumesSpinBox->value());
    }
    // Clears the row the loop left behind, so a caller does not get a field for a problem that is
    // not there.
    problemRow = nullptr;
    return QString();
}

// The gate for both Save and Save As. It shows the problem and leads the user to the field;
// nothing has been taken back at that point.
bool KSRSettingsFileDlg::fieldsAcceptable() {
    const Row* row = nullptr;
    const QString problem = fieldProblem(row);
    if (problem.isEmpty())
        return true;
    warningMessageBox(problem, QString(), this);
    if (row) {
        // The tab comes first, since a field on a hidden page cannot take the focus.
        KSRFileTabWidget->setCurrentIndex(row->page);
        row->field->setFocus();
        // The text is selected so that typing replaces the refused value at once.
        if (auto* edit = qobject_cast<QLineEdit*>(row->field))
            edit->selectAll();
        else if (auto* box = qobject_cast<QAbstractSpinBox*>(row->field))
            box->selectAll();
    }
    return false;
}

// Runs for the Save button. A problem leaves the dialog open with all edits in place; otherwise
// the settings are complete before the dialog reports acceptance.
void KSRSettingsFileDlg::accept() {
    if (!fieldsAcceptable())
        return;
    getKSRVarsFromDlg();
    QDialog::accept();
}

void KSRSettingsFileDlg::getKSRVarsFromDlg() {
    // Only the chosen data type's page gives its fields back; fields of options switched off do.
    const int dataType = DataTypeCmBx->currentIndex();
    for (const Row& row : rows) {
        if (row.dataTypes.isEmpty() || row.dataTypes.contains(dataType)) {
            // Writing back an untouched field could damage the setting, because the form may show
            // less than is stored: 1500 ms would come back from the time-out box as 1000.
            if (!unchanged(row))
                row.take(settings);
        }
    }
}

// The dialog's file actions replace or write the main window's settings, so they are held back
// during a run.
bool KSRSettingsFileDlg::fileActionsAllowed() const {
    return !window.runActive;
}

void KSRSettingsFileDlg::adjustFieldsForDataType() {
    // The order counts: the first four fields are required only for some data types, the two
    // matrix sizes for all.
    const QList<QWidget*> geometryFields = {InplaneFoVXSpinBox, InplaneFoVYSpinBox, SliceThickness,
                                            GapThickness,       MatrixSizeXSpinBox, MatrixSizeYSpinBox};
    for (QWidget* field : geometryFields) {
        QPalette palette = field->palette();
        setEditorRole(palette, QPalette::Text, Qt::white);
        field->setPalette(palette);
    }
    // The page and the rules of the chosen data type come from its row of the scanner table.
    const ScannerDataTypeRow* type = editorDataTypeRow(DataTypeCmBx->currentIndex());
    // The row may be null when nothing fitting is chosen; dataTypePage then gives the page with
    // the first file name.
    DataFormatsStWdg->setCurrentWidget(dataTypePage(type));
    const bool geometryRequired = type && type->geometryInSettings;
    for (int i = 0; i < 4; ++i) {
        if (geometryRequired)
            markEditorFieldRequired(geometryFields[i]);
        else
            paintEditorField(geometryFields[i], fixedFieldColour, false);
    }
    markEditorFieldRequired(MatrixSizeXSpinBox);
    markEditorFieldRequired(MatrixSizeYSpinBox);
    const bool radiosShown = type && type->imageTransformation;
    for (QAbstractButton* radio : imageTransformationGroup->buttons())
        radio->setVisible(radiosShown);
    // Happens when the file's type had no transformation, so that no button was set. Choosing one
    // here means that a type which needs a transformation is not saved without one.
    if (radiosShown && imageTransformationGroup->checkedId() < 0)
        imageTransformationGroup->button(2)->setChecked(true);
    if (type && type->siemensMosaicKeys)
        checkSiemensIMAMosaicFields();
    // The data type decides whether the line for the functional slice positions is there, so the
    // VMR fields are worked out again.
    checkVMRFields();
}

void KSRSettingsFileDlg::checkInplaneFields() {
    // Reads the box and not the settings, so it gives the same result after filling as after a
    // click.
    const bool on = editorIsYes(OverlayInplaneDataCmBx);
    for (QWidget* field :
         std::initializer_list<QWidget*>{OverlayInplaneDataTypeCmBx, OverlayInplaneFolder, OverlayInplaneFirstFileName,
                                         OverlayInplaneMatrixSizeXSpinBox, OverlayInplaneMatrixSizeYSpinBox}) {
        if (on)
            markEditorFieldRequired(field);
        else
            field->setEnabled(false);
    }
    BrowseFirstInplaneOverlayFileBtn->setEnabled(on);
}

// The two fields matter only for mosaic images. This runs when the mosaic box is used, when the
// form is filled and when a type with Siemens mosaic keys is chosen.
void KSRSettingsFileDlg::checkSiemensIMAMosaicFields() {
    const bool mosaic = editorIsYes(SiemensMosaicSequenceCmBx);
    for (QWidget* field : std::initializer_list<QWidget*>{SiemensFixedRunNumberCmBx, SiemensMosaicResolutionSpinBox}) {
        if (mosaic)
            markEditorFieldRequired(field);
        else
            field->setEnabled(false);
    }
}

namespace {

// Gives a field the toolkit's colours and disables it, the counterpart of markEditorFieldRequired.
// A caller that wants the field usable has to enable it afterwards.
void resetEditorFieldColours(QWidget* field, const QColor& foreground, const QColor& background) {
    QPalette palette = field->palette();
    setEditorRole(palette, QPalette::Text, foreground);
    setEditorRole(palette, QPalette::Base, background);
    field->setPalette(palette);
    field->setEnabled(false);
}

} // namespace

void KSRSettingsFileDlg::checkVMRFields() {
    // All fields are switched off first and the needed ones switched on again, so nothing is left
    // over from the previous mode.
    for (QWidget* field : vmrFileFields)
        resetEditorFieldColours(field, resetForegroundColor, resetBackgroundColor);
    for (QPushButton* button : vmrFileButtons)
        button->setEnabled(false);
    const int mode = OverlayOnVMRModeCmBx->currentIndex();
    auto require = [this](QLineEdit* field) {
        markEditorFieldRequired(field);
        // Finds the button by the position of its edit, so a field passed here must be in
        // vmrFileFields.
        vmrFileButtons.at(vmrFileFields.indexOf(field))->setEnabled(true);
    };
    const ScannerDataTypeRow* type = editorDataTypeRow(DataTypeCmBx->currentIndex());
    const bool drin = type && type->positions == ScannerPositionSource::SettingsPosFile;
    // The whole line disappears for other data types, label and button included, rather than being
    // greyed out.
    for (QWidget* widget : fmrPosRow)
        widget->setVisible(drin);
    if (drin && mode >= 1)
        require(IntraSessionFMRPosFileEd);
    if (mode >= 1)
        require(IntraSessionVMRPosFileEd);
    // The modes do not simply add up: mode 1 needs the intra-session VMR, mode 2 the
    // transformation and the AC-PC VMR, and mode 3 the transformation with the two Talairach
    // files. The VMR positions are needed in all three.
    if (mode == 1)
        require(IntraSessionVMRFileEd);
    if (mode == 2 || mode == 3)
        require(ACPCTransformationFileEd);
    if (mode == 2)
        require(ACPCVMRFileEd);
    if (mode == 3) {
        require(TalairachCerebrumBorderFileEd);
        require(TALVMRFileEd);
    }
}

void KSRSettingsFileDlg::checkSRFFields() {
    // As with the VMR files, both lines are switched off before the mode switches on what it
    // needs.
    resetEditorFieldColours(SRFLHFileEd, resetForegroundColor, resetBackgroundColor);
    resetEditorFieldColours(SRFRHFileEd, resetForegroundColor, resetBackgroundColor);
    SRFLHButton->setEnabled(false);
    SRFRHButton->setEnabled(false);
    const int mode = OverlayOnSRFModeCmBx->currentIndex();
    if (mode >= 1) {
        markEditorFieldRequired(SRFLHFileEd);
        SRFLHButton->setEnabled(true);
    }
    if (mode == 2) {
        markEditorFieldRequired(SRFRHFileEd);
        SRFRHButton->setEnabled(true);
    }
    // With one surface the line is not tied to a hemisphere. In modes 0 and 2 the label names the
    // left one, to go with the right one below it.
    SRFFileLHLbl->setText(mode == 1 ? QStringLiteral("SRFFile:") : QStringLiteral("SRFLHFile:"));
}

void KSRSettingsFileDlg::pageChanged(int index) {
    for (int i = 0; i < KSRFileTabWidget->count(); ++i) {
        // The hidden pages are told to give no size wishes, otherwise the tab widget would stay as
        // large as its largest page and the dialog could not shrink for a small one.
        const QSizePolicy::Policy policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        KSRFileTabWidget->widget(i)->setSizePolicy(policy, policy);
    }
    // Read after the policies were set, so the tab widget's own hint used below already follows
    // the visible page.
    const QSize hint = KSRFileTabWidget->widget(index)->sizeHint();
    // The width of the tab widget around the page, its frame included: the page's own width alone
    // would squeeze the page's labels by the frame.
    KSRFileTabWidget->setMinimumSize(std::max(hint.width(), KSRFileTabWidget->sizeHint().width()), hint.height() + 30);
    // The extra height leaves room for the tab bar, margins and buttons: a page 380 high gives the
    // tab widget at least 410 and the dialog 470.
    pendingSize = QSize(520, hint.height() + 90);
    // The layout settles before the dialog takes its new size.
    QTimer::singleShot(30, this, &KSRSettingsFileDlg::slotResizeDlg);
}

void KSRSettingsFileDlg::slotResizeDlg() {
    // Uses the size stored last, so when several pages are visited quickly, the earlier timers
    // already resize to the newest page.
    resize(pendingSize);
}

void KSRSettingsFileDlg::changedProjectName() {
    // Replaces a prefix typed by hand as well. While the form is filled this runs too, and the
    // stored prefix is put in afterwards by its own row.
    SlicePrefix->setText(slicePrefixOfProjectName(ProjectName->text()));
}

// ---- File actions and Browse buttons -----------------------------------------------------------

void KSRSettingsFileDlg::setNewKSRFileBtn() {
    // Tested again although the button is disabled during a run, since a run could have begun
    // after the dialog was last filled.
    if (!fileActionsAllowed())
        return;
    // A cancelled choice changes nothing: the analysis, the current file and the edits stay.
    if (!window.selectKSRFile(QString()))
        return;
    // The waiting text names the newly chosen file, so it is set after the selection has updated
    // the window.
    window.showInfoText(waitingForRecordText(window.infoFontSize, window.settingsFileName));
    // The file is read into the main window first; fillDlg then copies it from there, which drops
    // the edits made so far in favour of the new file.
    window.readKSRFile(nullptr);
    if (window.multiRun) {
        informationMessageBox(
            QStringLiteral("INFO: Multiple run KSR (.MKSR) files are not supported yet in the editor."));
        // The main window keeps the multi-run file it has just read; only the editor closes,
        // because it has no fields for it.
        reject();
        return;
    }
    fillDlg();
}

void KSRSettingsFileDlg::setNewKSRFileDefaults() {
    // Changes the dialog's copy only, so the main window keeps its current settings until the new
    // ones are saved.
    applyNewSettingsFileDefaults(settings, window.settingsDirectory);
}

void KSRSettingsFileDlg::newKSRFile() {
    if (!fileActionsAllowed())
        return;
    // Only a suggested path: no file is created here, and the main window's path is untouched.
    settingsFilePath = joinPath(window.settingsDirectory, QStringLiteral("untitled.ksr"));
    setNewKSRFileDefaults();
    // Remembers the defaults as shown, so the checks for edited fields pass over them until the
    // user changes something; the project name is checked in any case.
    showSettings();
}

void KSRSettingsFileDlg::saveKSRFileAs() {
    // The fields are checked before the user is asked for a name, so no name is chosen for
    // settings that would be refused.
    if (!fileActionsAllowed() || !fieldsAcceptable())
        return;
    QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save KSR File"), window.settingsDirectory,
                                                  QStringLiteral("Kestrion single-run settings files (*.ksr)"));
    if (name.isEmpty())
        return;
    // Done before the test below, so that the name tested is the one that will be written.
    name = completedSettingsFileName(name);
    // Whether the name can be written, without emptying a file that is there.
    QSaveFile probe(name);
    const bool writable = probe.open(QIODevice::WriteOnly);
    // The test writes to a temporary file that is dropped, so an existing settings file keeps its
    // contents if something goes wrong before the real writing.
    probe.cancelWriting();
    if (!writable) {
        warningMessageBox(QStringLiteral("ERROR: Can not open .ksr file for saving !"));
        // Nothing has been changed up to here, so the former file stays current after a failure.
        return;
    }
    backslashesToSlashes(name);
    // The new file is current at once, with what the fields hold.
    settingsFilePath = name;
    window.settingsFilePath = name;
    // Directory, name and full path are kept separately in the main window and have to be changed
    // together, or later choosers and messages would use the old file.
    window.settingsDirectory = getDirectoryWithSlash(name);
    window.settingsFileName = getFileName(name);
    KSRSettingsFile->setText(name);
    // The edits go into the copy first and then into the main window, because writeKSRFile is
    // called on the window.
    getKSRVarsFromDlg();
    // The cast limits the assignment to the settings part of the main window; its other members
    // stay as they are.
    static_cast<RunSettings&>(window) = settings;
    window.writeKSRFile();
}

void KSRSettingsFileDlg::callHelp() {
    // A window of the dialog's own, so that the modal dialog lets it take input.
    auto* viewer = new DocViewerMW(this);
    // The viewer frees itself when it is closed, so each call of the help makes a new one and no
    // pointer to it is kept.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    // Has to be set before the viewer is shown, since it names the page that appears first.
    viewer->startPage = QUrl(settingsEditorHelpPage());
    if (viewer->loadCollection(joinPath(applicationFolder, QStringLiteral("UsersGuide/KSRUsersGuide.qhc"))))
        viewer->showViewer();
    else
        delete viewer;
}

// Asks for a file and puts it into both the setting and the edit. It returns false, with both
// unchanged, when the user cancels, so that a caller can skip its own follow-up steps.
bool KSRSettingsFileDlg::browseFileInto(QString& member, QLineEdit* field, const QString& caption,
                                        const QString& filter) {
    // The chooser opens where the present file lies, or beside the settings file when no folder is
    // known.
    QString folder = getDirectoryWithSlash(member);
    if (folder.isEmpty())
        folder = getDirectoryWithSlash(settingsFilePath);
    const QString chosen = dialogHandler().chooseOpenFile(this, caption, folder, filter);
    if (chosen.isEmpty())
        return false;
    // The setting is written at once and not only on saving. Later choosers start from it, and the
    // main window is still not affected.
    member = chosen;
    field->setText(member);
    return true;
}

void KSRSettingsFileDlg::browseFolderInto(QString& member, QLineEdit* field) {
    // Starts at the folder set now. The setting, not the edit, supplies it, so a path typed but
    // not yet taken back is not used.
    const QString chosen = dialogHandler().chooseFolder(this, QStringLiteral("Select Folder"), member);
    if (chosen.isEmpty())
        return;
    member = chosen;
    // Keeps edit and setting equal; the changed edit then counts as edited and is checked and
    // taken back on saving.
    field->setText(member);
}

void KSRSettingsFileDlg::browseMCTargetFile() {
    if (!browseFileInto(settings.IntraSessionMotionCorrectionFile, IntraSessionMCTargetFile,
                        QStringLiteral("Open FMR File"), QStringLiteral("*.fmr")))
        return;
    // Choosing a target implies the option, so the box is ticked along with it. Without the tick
    // the target's row would not be in use and the field would go unchecked.
    settings.intraSessionMotionCorrection = true;
    IntraSessionMCOp->setChecked(true);
    markEditorFieldRequired(IntraSessionMCTargetFile);
}

void KSRSettingsFileDlg::changedMCTargetOption() {
    // Runs after the click, so the box already shows the new state: unticked here means that the
    // user has just switched the option off.
    if (!IntraSessionMCOp->isChecked()) {
        settings.intraSessionMotionCorrection = false;
        IntraSessionMCTargetFile->clear();
        resetEditorFieldColours(IntraSessionMCTargetFile, resetForegroundColor, resetBackgroundColor);
        // The reset has disabled the edit; it is enabled again so that a name can still be typed.
        IntraSessionMCTargetFile->setEnabled(true);
        return;
    }
    // Ticking the box leads straight to the file chooser, because the option needs a target.
    browseMCTargetFile();
}

void KSRSettingsFileDlg::browsePRTorRTPorTDATFile() {
    // The parts between the double semicolons are offered as separate filters. The first one
    // covers all three kinds, so a file can be found without changing the filter.
    const QString filter = QStringLiteral("PRT, RTP and TDAT protocol files (*.prt *.rtp *.tdat)") +
                           QStringLiteral(";;") + QStringLiteral("Stimulation protocol files (*.prt)") +
                           QStringLiteral(";;") + QStringLiteral("Real-time protocol files (*.rtp)") +
                           QStringLiteral(";;") + QStringLiteral("TDAT files (*.tdat)");
    // Starts in the folder of the protocol shown, or in the program's Protocols folder when there
    // is none.
    const QString folder = ProtocolOrTDAT->text().isEmpty() ? joinPath(applicationFolder, QStringLiteral("Protocols"))
                                                            : getDirectory(ProtocolOrTDAT->text());
    const QString chosen = dialogHandler().chooseOpenFile(this, QStringLiteral("Open File"), folder, filter);
    if (chosen.isEmpty())
        return;
    setProtocolSource(settings, editorSlashed(chosen));
    // The label and path are derived from the settings again instead of from the chosen name, so
    // the display matches what the row's fill function would show.
    const ShownProtocolSource shown = shownProtocolSource(settings);
    ProtocolOrTDATLbl->setText(shown.label);
    ProtocolOrTDAT->setText(shown.path);
}

void KSRSettingsFileDlg::browseOverlayInplaneFile() {
    const QString chosen =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open File"), settings.WatchFolder, QStringLiteral("*.*"));
    if (chosen.isEmpty())
        return;
    // One choice fills two settings: the folder with its closing slash and the bare file name. The
    // edits are updated from them, so all four stay in step.
    settings.OverlayInplaneFolder = getDirectoryWithSlash(chosen);
    settings.OverlayInplaneFirstFileName = getFileName(chosen);
    OverlayInplaneFolder->setText(settings.OverlayInplaneFolder);
    OverlayInplaneFirstFileName->setText(settings.OverlayInplaneFirstFileName);
}

void KSRSettingsFileDlg::browseFirstFile() {
    // A type without a chooser of its own is offered ANALYZE volumes.
    const ScannerDataTypeRow* type = editorDataTypeRow(DataTypeCmBx->currentIndex());
    // The filter is used only together with a caption, so a data type that brings a caption has to
    // bring a filter as well.
    const bool ownChooser = type && type->firstFileCaption;
    const QString caption = QLatin1String(ownChooser ? type->firstFileCaption : "Select IMG File");
    const QString filter = QLatin1String(ownChooser ? type->firstFileFilter : "*.img");
    const QString chosen = dialogHandler().chooseOpenFile(this, caption, settings.WatchFolder, filter);
    // Only the name is kept, without the folder the file was found in. It goes into the edit
    // alone; the row of the chosen data type puts it into the settings on saving.
    if (!chosen.isEmpty())
        FirstFileNamePhilipsAndAnalyze->setText(getFileName(chosen));
}

// Maps the way a data type names its files to the page with the fitting fields. buildTable uses
// the same mapping to decide which rows belong to a type, so the visible page and the fields taken
// back agree.
QWidget* KSRSettingsFileDlg::dataTypePage(const ScannerDataTypeRow* type) const {
    // No row means an unknown type, which gets the page with a plain first file name.
    if (!type)
        return StackPagePhilipsAndAnalyze;
    switch (type->fileKeys) {
    case ScannerFileKeys::WatchFolderOnly:
        return GEHDxtFormat;
    case ScannerFileKeys::GeNumbers:
        return StackPageGE_I;
    case ScannerFileKeys::SiemensNumbers:
        return StackPageSiemensIma;
    case ScannerFileKeys::DicomNames:
        // Types with DICOM names are split once more: those with a mosaic resolution get the page
        // with the two resolution boxes.
        return type->mosaicResolution ? StackPageSiemensDicomMosaic : StackPageDicom;
    // The remaining kinds are listed instead of using a default, so a compiler that checks enum
    // switches can point out a new kind that has no page yet.
    case ScannerFileKeys::FirstFile:
    case ScannerFileKeys::AnalyzeFile:
    case ScannerFileKeys::PFile:
        break;
    }
    return StackPagePhilipsAndAnalyze;
}
