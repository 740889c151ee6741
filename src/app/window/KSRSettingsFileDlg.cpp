#include "app/window/KSRSettingsFileDlg.h"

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
#include <QDesktopServices>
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
#include <optional>

namespace {

const QColor requiredFieldColour(150, 0, 35);
const QColor optionalFieldColour(35, 150, 35);
const QColor fixedFieldColour(25, 60, 150);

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
    if (comboWindowText && qobject_cast<QComboBox*>(field))
        setEditorRole(palette, QPalette::WindowText, colour);
    field->setPalette(palette);
}

void fillEditorClass(QWidget* field, const QColor& colour) {
    paintEditorField(field, colour, true);
}

void markEditorFieldRequired(QWidget* field) {
    paintEditorField(field, requiredFieldColour, false);
    field->setEnabled(true);
}

QLabel* editorLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QSpinBox* editorSpinBox(QWidget* parent, const QString& name, int minimum, int maximum, int step = 1,
                        std::optional<int> initial = std::nullopt) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setValue(initial.value_or(minimum));
    return box;
}

QDoubleSpinBox* editorDoubleSpinBox(QWidget* parent, const QString& name, double step) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0.0, 99.99);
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

QComboBox* yesNoComboBox(QWidget* parent, const QString& name) {
    return editorComboBox(parent, name, {QStringLiteral("Yes"), QStringLiteral("No")});
}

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
    grid->addWidget(editorLabel(label, field->parentWidget()), row, column);
    grid->addWidget(field, row, column + 1);
}

void setEditorYesNo(QComboBox* box, bool yes) {
    box->setCurrentIndex(yes ? 0 : 1);
}

bool editorIsYes(const QComboBox* box) {
    return box->currentIndex() == 0;
}

QString editorSlashed(QString text) {
    backslashesToSlashes(text);
    return text;
}

QString editorFieldValue(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    if (auto* spin = qobject_cast<QSpinBox*>(field))
        return QString::number(spin->value());
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(field))
        return QString::number(spin->value(), 'f', 2);
    if (auto* combo = qobject_cast<QComboBox*>(field))
        return QString::number(combo->currentIndex());
    if (auto* check = qobject_cast<QCheckBox*>(field))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

} // namespace

KSRSettingsFileDlg::KSRSettingsFileDlg(Kestrion& mainWindow) : QDialog(&mainWindow), window(mainWindow) {
    pendingSize = QSize();
    buildForm();
    // Disabled choices show the toolkit's own colours.
    resetForegroundColor = QPalette().color(QPalette::Text);
    resetBackgroundColor = QPalette().color(QPalette::Base);

    connect(buttonSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(KSRFileTabWidget, &QTabWidget::currentChanged, this, &KSRSettingsFileDlg::pageChanged);
    connect(OverlayInplaneDataCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkInplaneFields);
    connect(DataTypeCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::adjustFieldsForDataType);
    connect(ProjectName, &QLineEdit::textChanged, this, &KSRSettingsFileDlg::changedProjectName);
    connect(SelectKSRFileBtn, &QPushButton::clicked, this, &KSRSettingsFileDlg::setNewKSRFileBtn);
    connect(buttonSaveAs, &QPushButton::clicked, this, &KSRSettingsFileDlg::saveKSRFileAs);
    connect(buttonNew, &QPushButton::clicked, this, &KSRSettingsFileDlg::newKSRFile);
    connect(buttonHelp, &QPushButton::clicked, this, &KSRSettingsFileDlg::callHelp);
    connect(SiemensMosaicSequenceCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkSiemensIMAMosaicFields);
    connect(OverlayOnVMRModeCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkVMRFields);
    connect(OverlayOnSRFModeCmBx, &QComboBox::activated, this, &KSRSettingsFileDlg::checkSRFFields);
    connect(IntraSessionMCOp, &QCheckBox::clicked, this, &KSRSettingsFileDlg::changedMCTargetOption);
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
    auto makeButton = [this, buttons](const QString& name, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
        return button;
    };
    buttonHelp = makeButton(QStringLiteral("buttonHelp"), QStringLiteral("&Help"));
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

QLineEdit* KSRSettingsFileDlg::addFileRow(QGridLayout* grid, int row, const QString& label, const QString& fieldName,
                                          const QString& buttonName, bool readOnly,
                                          void (KSRSettingsFileDlg::*browse)()) {
    QWidget* page = grid->parentWidget();
    QLineEdit* field = editorLineEdit(page, fieldName, readOnly);
    grid->addWidget(editorLabel(label, page), row, 0);
    grid->addWidget(field, row, 1);
    auto* button = new QPushButton(QStringLiteral("Browse..."), page);
    button->setObjectName(buttonName);
    button->setAutoDefault(false);
    grid->addWidget(button, row, 2);
    if (browse)
        connect(button, &QPushButton::clicked, this, browse);
    return field;
}

QWidget* KSRSettingsFileDlg::buildGeneralTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("GeneralTab"));
    auto* grid = new QGridLayout(page);
    KSRSettingsFile = addFileRow(grid, 0, QStringLiteral("KSR settings file:"), QStringLiteral("KSRSettingsFile"),
                                 QStringLiteral("SelectKSRFileBtn"), true, nullptr);
    KSRSettingsFile->setMinimumWidth(300);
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
    RawDataBigEndianCmBx = yesNoComboBox(page, QStringLiteral("RawDataBigEndianCmBx"));
    RawDataBigEndianCmBx->setToolTip(QStringLiteral("Byte order of the image data: \"Yes\" big-endian, \"No\" "
                                                    "little-endian; decides whether incoming data are swapped."));
    TimeOutSecondsSpBx = editorSpinBox(page, QStringLiteral("TimeOutSecondsSpBx"), 0, 100000);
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
    const std::pair<const char*, QLineEdit*> folders[] = {{"SelectWatchFolderBtn", WatchFolder},
                                                          {"SelectTargetFolderBtn", TargetFolder},
                                                          {"SelectFeedbackFolderBtn", FeedbackFolder}};
    for (const auto& [button, field] : folders) {
        QLineEdit* target = field;
        connect(page->findChild<QPushButton*>(QLatin1String(button)), &QPushButton::clicked, this, [this, target] {
            QString& member = target == WatchFolder    ? window.WatchFolder
                              : target == TargetFolder ? window.TargetFolder
                                                       : window.FeedbackTargetFolder;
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
    DataFormatsStWdg = new QStackedWidget(group);
    DataFormatsStWdg->setObjectName(QStringLiteral("DataFormatsStWdg"));
    groupLayout->addWidget(DataFormatsStWdg);
    layout->addWidget(group);

    auto newPage = [this](const QString& name) {
        auto* stackPage = new QWidget(DataFormatsStWdg);
        stackPage->setObjectName(name);
        DataFormatsStWdg->addWidget(stackPage);
        return new QGridLayout(stackPage);
    };

    QGridLayout* ge = newPage(QStringLiteral("StackPageGE_I"));
    StackPageGE_I = ge->parentWidget();
    GESeriesNrSpinBox = editorSpinBox(StackPageGE_I, QStringLiteral("GESeriesNrSpinBox"), 0, 99999999);
    GESeriesNrSpinBox->setToolTip(QStringLiteral("The series number of the run."));
    GEFirstImageNrSpinBox = editorSpinBox(StackPageGE_I, QStringLiteral("GEFirstImageNrSpinBox"), 0, 10000000);
    GEFirstImageNrSpinBox->setToolTip(QStringLiteral("The number of the first image; with the series number and the "
                                                     "watch folder it predicts the name of the next file."));
    addEditorLabelled(ge, 0, 0, QStringLiteral("GESeriesNr:"), GESeriesNrSpinBox);
    addEditorLabelled(ge, 1, 0, QStringLiteral("GEFirstImageNr:"), GEFirstImageNrSpinBox);

    QGridLayout* philips = newPage(QStringLiteral("StackPagePhilipsAndAnalyze"));
    StackPagePhilipsAndAnalyze = philips->parentWidget();
    FirstFileNamePhilipsAndAnalyze =
        addFileRow(philips, 0, QStringLiteral("FirstFileName:"), QStringLiteral("FirstFileNamePhilipsAndAnalyze"),
                   QStringLiteral("BrowseFirstFileNameBtn"), false, &KSRSettingsFileDlg::browseFirstFile);
    FirstFileNamePhilipsAndAnalyze->setToolTip(
        QStringLiteral("The name of the first file: \".img\" for ANALYZE_NW and PHILIPS_ANALYZE_DRIN, \".rec\" for "
                       "PHILIPS_REC."));
    BrowseFirstFileNameBtn =
        StackPagePhilipsAndAnalyze->findChild<QPushButton*>(QStringLiteral("BrowseFirstFileNameBtn"));
    auto* radios = new QHBoxLayout;
    imageTransformationGroup = new QButtonGroup(this);
    const std::pair<const char*, const char*> radioButtons[] = {{"DRINReadAsInFileOp", "Read straight"},
                                                                {"DRINRotateToChangeAPOp", "Rotate to swap AP axis"},
                                                                {"DRINFlipAPAxisOp", "Flip AP axis"}};
    int id = 0;
    for (const auto& [name, text] : radioButtons) {
        auto* radio = new QRadioButton(QLatin1String(text), StackPagePhilipsAndAnalyze);
        radio->setObjectName(QLatin1String(name));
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
    DicomFirstVolumeNrSpinBox = editorSpinBox(StackPageDicom, QStringLiteral("DicomFirstVolumeNrSpinBox"), 0, 10000);
    DicomFirstImageNrSpinBox = editorSpinBox(StackPageDicom, QStringLiteral("DicomFirstImageNrSpinBox"), 0, 10000);
    addEditorLabelled(dicom, 0, 0, QStringLiteral("FirstFileName:"), FirstFileNameDicom);
    dicom->addWidget(FirstFileNameDicom, 0, 1, 1, 3);
    addEditorLabelled(dicom, 1, 0, QStringLiteral("DicomNameDelimiter:"), DicomNameDelimiter);
    addEditorLabelled(dicom, 1, 2, QStringLiteral("DicomFirstVolumeNr:"), DicomFirstVolumeNrSpinBox);
    addEditorLabelled(dicom, 2, 0, QStringLiteral("DicomNameExtension:"), DicomNameExtension);
    addEditorLabelled(dicom, 2, 2, QStringLiteral("DicomFirstImageNr:"), DicomFirstImageNrSpinBox);

    QGridLayout* ima = newPage(QStringLiteral("StackPageSiemensIma"));
    StackPageSiemensIma = ima->parentWidget();
    SiemensPatientIDSpinBox = editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensPatientIDSpinBox"), 0, 100000);
    SiemensFirstStudyNrSpinBox =
        editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensFirstStudyNrSpinBox"), 0, 10000);
    SiemensMosaicSequenceCmBx = yesNoComboBox(StackPageSiemensIma, QStringLiteral("SiemensMosaicSequenceCmBx"));
    SiemensFirstImageNrSpinBox =
        editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensFirstImageNrSpinBox"), 0, 100000);
    SiemensMosaicResolutionSpinBox =
        editorSpinBox(StackPageSiemensIma, QStringLiteral("SiemensMosaicResolutionSpinBox"), 32, 100000, 32, 384);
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
    FirstFileNameSiemensDicomMosaic = editorLineEdit(m, QStringLiteral("FirstFileNameSiemensDicomMosaic"));
    SiemensDicomMosaicNameDelimiter = editorLineEdit(m, QStringLiteral("SiemensDicomMosaicNameDelimiter"));
    SiemensDicomMosaicNameExtension = editorLineEdit(m, QStringLiteral("SiemensDicomMosaicNameExtension"));
    SiemensDicomMosaicFirstVolumeNrSpinBox =
        editorSpinBox(m, QStringLiteral("SiemensDicomMosaicFirstVolumeNrSpinBox"), 0, 10000);
    SiemensDicomMosaicFirstImageNrSpinBox =
        editorSpinBox(m, QStringLiteral("SiemensDicomMosaicFirstImageNrSpinBox"), 0, 10000);
    SiemensDicomMosaicResolutionXSpinBox =
        editorSpinBox(m, QStringLiteral("SiemensDicomMosaicResolutionXSpinBox"), 32, 100000, 32, 384);
    SiemensDicomMosaicResolutionYSpinBox =
        editorSpinBox(m, QStringLiteral("SiemensDicomMosaicResolutionYSpinBox"), 32, 100000, 32, 384);
    SiemensDicomMosaicResolutionXSpinBox->setToolTip(
        QStringLiteral("Mosaic resolution: 384 x 384 holds at most 6 x 6 = 36 slices of 64 x 64."));
    addEditorLabelled(mosaic, 0, 0, QStringLiteral("FirstFileName:"), FirstFileNameSiemensDicomMosaic);
    mosaic->addWidget(FirstFileNameSiemensDicomMosaic, 0, 1, 1, 3);
    addEditorLabelled(mosaic, 1, 0, QStringLiteral("DicomNameDelimiter:"), SiemensDicomMosaicNameDelimiter);
    addEditorLabelled(mosaic, 1, 2, QStringLiteral("DicomExpectedSeriesNr:"), SiemensDicomMosaicFirstVolumeNrSpinBox);
    addEditorLabelled(mosaic, 2, 0, QStringLiteral("DicomNameExtension:"), SiemensDicomMosaicNameExtension);
    addEditorLabelled(mosaic, 2, 2, QStringLiteral("DicomFirstVolumeNr:"), SiemensDicomMosaicFirstImageNrSpinBox);
    addEditorLabelled(mosaic, 3, 0, QStringLiteral("MosaicResolutionX:"), SiemensDicomMosaicResolutionXSpinBox);
    addEditorLabelled(mosaic, 3, 2, QStringLiteral("MosaicResolutionY:"), SiemensDicomMosaicResolutionYSpinBox);

    QGridLayout* hdxt = newPage(QStringLiteral("GEHDxtFormat"));
    GEHDxtFormat = hdxt->parentWidget();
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
    DataFormatsStWdg->setCurrentWidget(StackPagePhilipsAndAnalyze);

    auto* geometry = new QGridLayout;
    InplaneFoVXSpinBox = editorSpinBox(page, QStringLiteral("InplaneFoVXSpinBox"), 2, 32000, 1, 220);
    InplaneFoVYSpinBox = editorSpinBox(page, QStringLiteral("InplaneFoVYSpinBox"), 2, 32000, 1, 220);
    SliceThickness = editorLineEdit(page, QStringLiteral("SliceThickness"));
    GapThickness = editorLineEdit(page, QStringLiteral("GapThickness"));
    FlipSliceOrderCmBx = yesNoComboBox(page, QStringLiteral("FlipSliceOrderCmBx"));
    MatrixSizeXSpinBox = editorSpinBox(page, QStringLiteral("MatrixSizeXSpinBox"), 32, 4096, 32, 64);
    MatrixSizeYSpinBox = editorSpinBox(page, QStringLiteral("MatrixSizeYSpinBox"), 32, 4096, 32, 64);
    NrOfSlicesSpinBox = editorSpinBox(page, QStringLiteral("NrOfSlicesSpinBox"), 1, 100000);
    NrOfRowsSpinBox = editorSpinBox(page, QStringLiteral("NrOfRowsSpinBox"), 0, 1000);
    NrOfColumnsSpinBox = editorSpinBox(page, QStringLiteral("NrOfColumnsSpinBox"), 0, 1000);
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
    ProtocolOrTDAT =
        addFileRow(grid, 0, QStringLiteral("StimulationProtocol:"), QStringLiteral("ProtocolOrTDAT"),
                   QStringLiteral("SelectPRTorTDATBtn"), true, &KSRSettingsFileDlg::browsePRTorRTPorTDATFile);
    ProtocolOrTDAT->setMinimumWidth(220);
    ProtocolOrTDAT->setToolTip(QStringLiteral("A TDAT file written during the run by the stimulus software, or a "
                                              "complete PRT protocol available at the start."));
    ProtocolOrTDATLbl = qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget());
    ProtocolOrTDATLbl->setObjectName(QStringLiteral("ProtocolOrTDATLbl"));
    grid->setRowMinimumHeight(1, 8);

    auto* row2 = new QHBoxLayout;
    NrOfVolumesSpinBox = editorSpinBox(page, QStringLiteral("NrOfVolumesSpinBox"), 1, 100000, 1, 3);
    NrOfVolumesSpinBox->setToolTip(QStringLiteral("The number of volumes expected."));
    TRSpinBox = editorSpinBox(page, QStringLiteral("TRSpinBox"), 1, 100000, 1, 2000);
    TRSpinBox->setToolTip(QStringLiteral("Time between two measurements of the same slice (ms)."));
    row2->addWidget(NrOfVolumesSpinBox);
    row2->addWidget(editorLabel(QStringLiteral("TR:"), page));
    row2->addWidget(TRSpinBox);
    grid->addWidget(editorLabel(QStringLiteral("NrOfVolumes:"), page), 2, 0);
    grid->addLayout(row2, 2, 1);

    auto* row3 = new QHBoxLayout;
    NrOfVolumesToSkipSpinBox = editorSpinBox(page, QStringLiteral("NrOfVolumesToSkipSpinBox"), 0, 100000, 1, 2);
    NrOfVolumesToSkipSpinBox->setToolTip(QStringLiteral("Volumes left out of the statistics at the start."));
    InterSliceTimeSpinBox = editorSpinBox(page, QStringLiteral("InterSliceTimeSpinBox"), 1, 100000, 1, 60);
    InterSliceTimeSpinBox->setToolTip(QStringLiteral("Time from one slice to the next (ms)."));
    row3->addWidget(NrOfVolumesToSkipSpinBox);
    row3->addWidget(editorLabel(QStringLiteral("InterSliceTime:"), page));
    row3->addWidget(InterSliceTimeSpinBox);
    grid->addWidget(editorLabel(QStringLiteral("NrOfVolumesToSkip:"), page), 3, 0);
    grid->addLayout(row3, 3, 1);
    grid->setRowMinimumHeight(4, 8);

    auto* row5 = new QHBoxLayout;
    MultiSliceROISelectionSpBx = editorSpinBox(page, QStringLiteral("MultiSliceROISelectionSpBx"), 1, 99, 1, 1);
    MultiSliceROISelectionSpBx->setToolTip(QStringLiteral("Slices above and below the current one an ROI spans."));
    ROIColorsFileEd = editorLineEdit(page, QStringLiteral("ROIColorsFileEd"), true);
    ROIColorsFileEd->setToolTip(QStringLiteral("A file of ROI colours."));
    auto* roiColorsButton = new QPushButton(QStringLiteral("Browse..."), page);
    roiColorsButton->setObjectName(QStringLiteral("SelectROIColorsFileBtn"));
    roiColorsButton->setAutoDefault(false);
    connect(roiColorsButton, &QPushButton::clicked, this, [this] {
        browseFileInto(window.ROIColorsFile, ROIColorsFileEd, QStringLiteral("Open ROI Colors Definition File"),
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
    connect(page->findChild<QPushButton*>(QStringLiteral("SelectContrastFileBtn")), &QPushButton::clicked, this,
            [this] {
                const QString chosen = dialogHandler().chooseOpenFile(this, QStringLiteral("Open File"),
                                                                      getDirectoryWithSlash(window.settingsFilePath),
                                                                      QStringLiteral("*.ctr"));
                if (chosen.isEmpty())
                    return;
                window.ContrastFile = editorSlashed(chosen);
                ContrastFileEd->setText(window.ContrastFile);
            });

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
    AutoContrastGenerationLevelSpBx = editorSpinBox(page, QStringLiteral("AutoContrastGenerationLevelSpBx"), 0, 1000);
    AutoContrastGenerationLevelSpBx->setToolTip(
        QStringLiteral("Without a contrast file: 1 one contrast per condition against baseline, 2 adds all pairs."));
    NrOfDriftPredictorsSpBx = editorSpinBox(page, QStringLiteral("NrOfDriftPredictorsSpBx"), 0, 1000);
    NrOfDriftPredictorsSpBx->setToolTip(QStringLiteral("1 a linear trend, each further value a sine and cosine pair."));
    pairRow(1, QStringLiteral("AutoContrastGenerationLevel:"), AutoContrastGenerationLevelSpBx,
            QStringLiteral("DriftConfoundPredictors:"), NrOfDriftPredictorsSpBx);
    ThresholdSpBx = editorDoubleSpinBox(page, QStringLiteral("ThresholdSpBx"), 0.2);
    ThresholdSpBx->setToolTip(QStringLiteral("The initial t value that clips the contrast maps."));
    ClusterSizePixelsSpinBox = editorSpinBox(page, QStringLiteral("ClusterSizePixelsSpinBox"), 1, 1000000);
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
    OverlayInplaneDataTypeCmBx =
        editorComboBox(page, QStringLiteral("OverlayInplaneDataTypeCmBx"), editorInplaneTypeItems());
    OverlayInplaneDataTypeCmBx->setMaximumWidth(180);
    OverlayInplaneDataTypeCmBx->setToolTip(QStringLiteral("The format of the in-plane scan."));
    addEditorLabelled(grid, 0, 0, QStringLiteral("OverlayInplaneData:"), OverlayInplaneDataCmBx);
    addEditorLabelled(grid, 1, 0, QStringLiteral("OverlayInplaneDataType:"), OverlayInplaneDataTypeCmBx);
    OverlayInplaneFirstFileName = editorLineEdit(page, QStringLiteral("OverlayInplaneFirstFileName"));
    OverlayInplaneFirstFileName->setToolTip(QStringLiteral("The first file of the in-plane scan."));
    grid->addWidget(editorLabel(QStringLiteral("OverlayInplaneFirstFileName:"), page), 2, 0);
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
    OverlayInplaneMatrixSizeXSpinBox =
        editorSpinBox(page, QStringLiteral("OverlayInplaneMatrixSizeXSpinBox"), 32, 4096, 32, 256);
    OverlayInplaneMatrixSizeYSpinBox =
        editorSpinBox(page, QStringLiteral("OverlayInplaneMatrixSizeYSpinBox"), 32, 4096, 32, 256);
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
    OverlayOnVMRModeCmBx =
        editorComboBox(page, QStringLiteral("OverlayOnVMRModeCmBx"),
                       {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    OverlayOnVMRModeCmBx->setMinimumWidth(50);
    OverlayOnVMRModeCmBx->setToolTip(QStringLiteral("0 none, 1 intra-session VMR, 2 AC-PC VMR, 3 Talairach VMR."));
    grid->addWidget(editorLabel(QStringLiteral("Overlay on VMR mode:"), page), 0, 0);
    grid->addWidget(OverlayOnVMRModeCmBx, 0, 2, Qt::AlignLeft);
    for (const FileRow& row : rows) {
        auto* label = editorLabel(QLatin1String(row.label), page);
        QLineEdit* field = editorLineEdit(page, QLatin1String(row.field), true);
        auto* button = new QPushButton(QStringLiteral("Browse..."), page);
        button->setObjectName(QLatin1String(row.button));
        button->setAutoDefault(false);
        grid->addWidget(label, row.row, 0);
        grid->addWidget(field, row.row, 2);
        grid->addWidget(button, row.row, 3);
        const QString caption = QLatin1String(row.caption);
        const QString filter = QLatin1String(row.filter);
        QString RunSettings::*member = row.member;
        connect(button, &QPushButton::clicked, this, [this, field, caption, filter, member] {
            browseFileInto(static_cast<RunSettings&>(window).*member, field, caption, filter);
        });
        if (row.row == 3) {
            fmrPosRow = {label, field, button};
            fmrPosLabel = label;
            SelectFMRPOSFileBtn = button;
        }
        if (row.row < 12) {
            vmrFileFields << field;
            vmrFileButtons << button;
        } else if (row.row == 12) {
            SRFFileLHLbl = label;
            SRFFileLHLbl->setObjectName(QStringLiteral("SRFFileLHLbl"));
            SRFLHButton = button;
        } else {
            SRFRHButton = button;
        }
    }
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
    OverlayOnSRFModeCmBx = editorComboBox(page, QStringLiteral("OverlayOnSRFModeCmBx"),
                                          {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    OverlayOnSRFModeCmBx->setMinimumWidth(50);
    OverlayOnSRFModeCmBx->setToolTip(QStringLiteral("0 no surface, 1 one surface, 2 left and right hemisphere."));
    grid->addWidget(editorLabel(QStringLiteral("Overlay on SRF mode:"), page), 11, 0);
    grid->addWidget(OverlayOnSRFModeCmBx, 11, 2, Qt::AlignLeft);
    grid->setRowStretch(14, 1);
    return page;
}

// ---- Filling, checks and taking back -----------------------------------------------------------

void KSRSettingsFileDlg::fillDlg() {
    Kestrion& w = window;
    KSRSettingsFile->setText(w.settingsFilePath);
    fillEditorClass(KSRSettingsFile, optionalFieldColour);
    FileVersion->setText(QString::number(w.FileVersion));
    fillEditorClass(FileVersion, fixedFieldColour);
    FileVersion->setEnabled(true);

    setEditorYesNo(MergeTypeCmBx, w.multiRun);
    fillEditorClass(MergeTypeCmBx, fixedFieldColour);
    Title->setText(w.title);
    fillEditorClass(Title, optionalFieldColour);
    ParadigmHelpFile->setText(w.ParadigmHelpFile);
    fillEditorClass(ParadigmHelpFile, optionalFieldColour);
    IFISfMRIAnalysisTests->setText(w.IFISfMRIAnalysisTests);
    IFISfMRIAnalysisOptions->setText(w.IFISfMRIAnalysisOptions);
    fillEditorClass(IFISfMRIAnalysisTests, fixedFieldColour);
    fillEditorClass(IFISfMRIAnalysisOptions, fixedFieldColour);
    setEditorYesNo(RawDataBigEndianCmBx, w.dataByteOrder == 2);
    setEditorYesNo(ShowGODlgAfterPreparationCmBx, w.ShowGODlgAfterPreparation);
    TimeOutSecondsSpBx->setValue(w.timeOutMs / 1000);
    for (QWidget* field :
         std::initializer_list<QWidget*>{RawDataBigEndianCmBx, ShowGODlgAfterPreparationCmBx, TimeOutSecondsSpBx})
        fillEditorClass(field, optionalFieldColour);

    WatchFolder->setText(w.WatchFolder);
    TargetFolder->setText(w.TargetFolder);
    FeedbackFolder->setText(w.FeedbackTargetFolder);
    for (QWidget* field : std::initializer_list<QWidget*>{WatchFolder, TargetFolder, FeedbackFolder})
        fillEditorClass(field, requiredFieldColour);

    const int typeIndex = editorDataTypeIndex(w.DataType);
    dataTypeMatched = typeIndex >= 0;
    if (dataTypeMatched)
        DataTypeCmBx->setCurrentIndex(typeIndex);
    const QString type = w.DataType.toUpper();

    GESeriesNrSpinBox->setValue(w.GESeriesNr);
    GEFirstImageNrSpinBox->setValue(w.firstImageNr);
    fillEditorClass(GESeriesNrSpinBox, requiredFieldColour);
    fillEditorClass(GEFirstImageNrSpinBox, requiredFieldColour);

    if (type == QLatin1String("PHILIPS_REC")) {
        FirstFileNamePhilipsAndAnalyze->setText(w.philipsRECFirstFileName);
    } else if (type == QLatin1String("PHILIPS_ANALYZE_DRIN")) {
        FirstFileNamePhilipsAndAnalyze->setText(w.philipsAnalyzeFirstFileName);
        const int checked = w.ImageTransformation == 1 || w.ImageTransformation == 2 ? w.ImageTransformation : 0;
        imageTransformationGroup->button(checked)->setChecked(true);
    }
    if (type != QLatin1String("PHILIPS_ANALYZE_DRIN")) {
        for (QAbstractButton* radio : imageTransformationGroup->buttons())
            radio->hide();
    }
    if (type == QLatin1String("ANALYZE_NW"))
        FirstFileNamePhilipsAndAnalyze->setText(w.analyzeNWFirstFileName);
    markEditorFieldRequired(FirstFileNamePhilipsAndAnalyze);

    FirstFileNameDicom->setText(w.dicomFirstFileName);
    DicomNameDelimiter->setText(w.DicomNameDelimiter);
    DicomNameExtension->setText(w.DicomNameExtension);
    DicomFirstVolumeNrSpinBox->setValue(w.DicomFirstVolumeNr);
    DicomFirstImageNrSpinBox->setValue(w.DicomFirstImageNr);
    for (QWidget* field : std::initializer_list<QWidget*>{FirstFileNameDicom, DicomNameDelimiter, DicomNameExtension,
                                                          DicomFirstVolumeNrSpinBox, DicomFirstImageNrSpinBox})
        fillEditorClass(field, requiredFieldColour);

    SiemensPatientIDSpinBox->setValue(w.SiemensPatientID);
    SiemensFirstStudyNrSpinBox->setValue(w.SiemensFirstStudyNr);
    SiemensFirstImageNrSpinBox->setValue(w.firstImageNr);
    setEditorYesNo(SiemensMosaicSequenceCmBx, w.SiemensMosaicSequence);
    for (QWidget* field : std::initializer_list<QWidget*>{SiemensPatientIDSpinBox, SiemensFirstStudyNrSpinBox,
                                                          SiemensFirstImageNrSpinBox, SiemensMosaicSequenceCmBx})
        fillEditorClass(field, requiredFieldColour);
    SiemensMosaicResolutionSpinBox->setValue(w.SiemensMosaicResolution);
    setEditorYesNo(SiemensFixedRunNumberCmBx, w.SiemensFixedRunNumber);
    checkSiemensIMAMosaicFields();

    FirstFileNameSiemensDicomMosaic->setText(w.mosaicFirstFileName);
    SiemensDicomMosaicNameDelimiter->setText(w.mosaicNameDelimiter);
    SiemensDicomMosaicNameExtension->setText(w.DicomNameExtension);
    SiemensDicomMosaicFirstVolumeNrSpinBox->setValue(w.DicomFirstVolumeNr);
    SiemensDicomMosaicFirstImageNrSpinBox->setValue(w.DicomFirstImageNr);
    SiemensDicomMosaicResolutionXSpinBox->setValue(w.MosaicResolutionX);
    SiemensDicomMosaicResolutionYSpinBox->setValue(w.MosaicResolutionY);
    for (QWidget* field : std::initializer_list<QWidget*>{
             FirstFileNameSiemensDicomMosaic, SiemensDicomMosaicNameDelimiter, SiemensDicomMosaicNameExtension,
             SiemensDicomMosaicFirstVolumeNrSpinBox, SiemensDicomMosaicFirstImageNrSpinBox,
             SiemensDicomMosaicResolutionXSpinBox, SiemensDicomMosaicResolutionYSpinBox})
        fillEditorClass(field, requiredFieldColour);

    if (type == QLatin1String("2DSEQ_MPI")) {
        FirstFileNamePhilipsAndAnalyze->setText(w.seq2dseqFirstFileName);
        fillEditorClass(FirstFileNamePhilipsAndAnalyze, requiredFieldColour);
    }
    markEditorFieldRequired(DataTypeCmBx);
    adjustFieldsForDataType();

    InplaneFoVXSpinBox->setValue(w.InplaneFoVX);
    InplaneFoVYSpinBox->setValue(w.InplaneFoVY);
    SliceThickness->setText(thicknessFieldText(w.SliceThickness));
    GapThickness->setText(thicknessFieldText(w.GapThickness));
    MatrixSizeXSpinBox->setValue(w.MatrixSizeX);
    MatrixSizeYSpinBox->setValue(w.MatrixSizeY);
    NrOfSlicesSpinBox->setValue(w.NrOfSlices);
    fillEditorClass(NrOfSlicesSpinBox, requiredFieldColour);
    setEditorYesNo(FlipSliceOrderCmBx, w.FlipSliceOrderInVolumeView == 1);
    fillEditorClass(FlipSliceOrderCmBx, optionalFieldColour);

    const ShownProtocolSource protocol = shownProtocolSource(w);
    ProtocolOrTDATLbl->setText(protocol.label);
    ProtocolOrTDAT->setText(protocol.path);
    fillEditorClass(ProtocolOrTDAT, requiredFieldColour);

    NrOfVolumesSpinBox->setValue(w.NrOfVolumes);
    NrOfVolumesToSkipSpinBox->setValue(w.NrOfVolumesToSkip);
    ProjectName->setText(w.ProjectName);
    SlicePrefix->setText(w.SlicePrefix);
    for (QWidget* field : std::initializer_list<QWidget*>{NrOfVolumesSpinBox, NrOfVolumesToSkipSpinBox, ProjectName})
        fillEditorClass(field, requiredFieldColour);
    fillEditorClass(SlicePrefix, fixedFieldColour);

    TRSpinBox->setValue(static_cast<int>(w.TR));
    fillEditorClass(TRSpinBox, requiredFieldColour);
    InterSliceTimeSpinBox->setValue(static_cast<int>(w.InterSliceTime));
    ROIColorsFileEd->setText(w.ROIColorsFile);
    MultiSliceROISelectionSpBx->setValue(w.MultiSliceROISelection);
    ContrastFileEd->setText(w.ContrastFile);
    NrOfDriftPredictorsSpBx->setValue(w.DriftConfoundPredictors);
    AutoContrastGenerationLevelSpBx->setRange(1, 2);
    AutoContrastGenerationLevelSpBx->setValue(w.AutoContrastGenerationLevel);
    ThresholdSpBx->setValue(w.Threshold);
    ClusterSizePixelsSpinBox->setValue(w.ClusterSizePixels);
    NrOfColumnsSpinBox->setValue(w.NrOfColumns);
    NrOfRowsSpinBox->setValue(w.NrOfRows);
    setEditorYesNo(SpatialGaussianSmoothingCmBx, w.SpatialGaussianSmoothing);
    SpatialSmoothingFWHMSpBx->setValue(w.SpatialSmoothingFWHM);
    setEditorYesNo(MotionCorrectionCmBx, w.MotionCorrection);
    for (QWidget* field :
         std::initializer_list<QWidget*>{InterSliceTimeSpinBox, ROIColorsFileEd, MultiSliceROISelectionSpBx,
                                         ContrastFileEd, NrOfDriftPredictorsSpBx, AutoContrastGenerationLevelSpBx,
                                         ThresholdSpBx, ClusterSizePixelsSpinBox, NrOfColumnsSpinBox, NrOfRowsSpinBox,
                                         SpatialGaussianSmoothingCmBx, SpatialSmoothingFWHMSpBx, MotionCorrectionCmBx})
        fillEditorClass(field, optionalFieldColour);

    IntraSessionMCOp->setChecked(w.intraSessionMotionCorrection);
    IntraSessionMCTargetFile->setText(w.intraSessionMotionCorrection ? w.IntraSessionMotionCorrectionFile : QString());
    fillEditorClass(IntraSessionMCOp, optionalFieldColour);
    if (w.intraSessionMotionCorrection)
        markEditorFieldRequired(IntraSessionMCTargetFile);

    setEditorYesNo(ForceTRDelayCmBx, w.forceTRDelay);
    setEditorYesNo(OverlayInplaneDataCmBx, w.OverlayInplaneData);
    fillEditorClass(ForceTRDelayCmBx, optionalFieldColour);
    fillEditorClass(OverlayInplaneDataCmBx, optionalFieldColour);
    OverlayInplaneFolder->setText(w.OverlayInplaneFolder);
    const int inplaneIndex = editorInplaneTypeIndex(w.OverlayInplaneDataType);
    inplaneTypeMatched = inplaneIndex >= 0;
    OverlayInplaneDataTypeCmBx->setCurrentIndex(std::max(inplaneIndex, 0));
    OverlayInplaneFirstFileName->setText(w.OverlayInplaneFirstFileName);
    OverlayInplaneMatrixSizeXSpinBox->setValue(w.OverlayInplaneMatrixSizeX);
    OverlayInplaneMatrixSizeYSpinBox->setValue(w.OverlayInplaneMatrixSizeY);
    checkInplaneFields();

    OverlayOnVMRModeCmBx->setCurrentIndex(w.OverlayOnVMRMode);
    fillEditorClass(OverlayOnVMRModeCmBx, optionalFieldColour);
    if (w.OverlayOnVMRMode >= 1) {
        IntraSessionVMRPosFileEd->setText(w.FMRVMRAlignVMRPosFile);
        const bool drin = type == QLatin1String("PHILIPS_ANALYZE_DRIN");
        for (QWidget* widget : fmrPosRow)
            widget->setVisible(drin);
        IntraSessionFMRPosFileEd->setText(drin ? w.FMRVMRAlignFMRPosFile : QString());
    }
    if (w.OverlayOnVMRMode == 1)
        IntraSessionVMRFileEd->setText(w.IntraSessionVMRFile);
    if (w.OverlayOnVMRMode == 2 || w.OverlayOnVMRMode == 3)
        ACPCTransformationFileEd->setText(w.ACPCTransformationFile);
    if (w.OverlayOnVMRMode == 2)
        ACPCVMRFileEd->setText(w.ACPCVMRFile);
    if (w.OverlayOnVMRMode == 3) {
        TalairachCerebrumBorderFileEd->setText(w.TalairachCerebrumBorderFile);
        TALVMRFileEd->setText(w.TalairachVMRFile);
    }
    checkVMRFields();

    OverlayOnSRFModeCmBx->setCurrentIndex(w.OverlayOnSRFMode);
    fillEditorClass(OverlayOnSRFModeCmBx, optionalFieldColour);
    if (w.OverlayOnSRFMode >= 1)
        SRFLHFileEd->setText(w.SRFFile);
    if (w.OverlayOnSRFMode == 2)
        SRFRHFileEd->setText(w.SRFFileRH);
    checkSRFFields();

    const bool allowed = fileActionsAllowed();
    for (QPushButton* button : {buttonNew, buttonSaveAs, buttonSave, SelectKSRFileBtn})
        button->setEnabled(allowed);
    rememberShown();
}

void KSRSettingsFileDlg::rememberShown() {
    shownValues.clear();
    for (QWidget* field : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) ||
            qobject_cast<QComboBox*>(field) || qobject_cast<QCheckBox*>(field))
            shownValues.insert(field, editorFieldValue(field));
    }
    shownValues.insert(StackPagePhilipsAndAnalyze, QString::number(imageTransformationGroup->checkedId()));
}

bool KSRSettingsFileDlg::unchanged(QWidget* field) const {
    const QString now = field == StackPagePhilipsAndAnalyze ? QString::number(imageTransformationGroup->checkedId())
                                                            : editorFieldValue(field);
    return shownValues.contains(field) && shownValues.value(field) == now;
}

bool KSRSettingsFileDlg::fileActionsAllowed() const {
    return !window.runActive;
}

void KSRSettingsFileDlg::adjustFieldsForDataType() {
    const QList<QWidget*> geometryFields = {InplaneFoVXSpinBox, InplaneFoVYSpinBox, SliceThickness,
                                            GapThickness,       MatrixSizeXSpinBox, MatrixSizeYSpinBox};
    for (QWidget* field : geometryFields) {
        QPalette palette = field->palette();
        setEditorRole(palette, QPalette::Text, Qt::white);
        field->setPalette(palette);
    }
    const int index = DataTypeCmBx->currentIndex();
    QWidget* shownPage = StackPagePhilipsAndAnalyze;
    bool geometryRequired = true;
    switch (index) {
    case 0:
        shownPage = GEHDxtFormat;
        geometryRequired = false;
        break;
    case 1:
    case 2:
        shownPage = StackPageGE_I;
        geometryRequired = false;
        break;
    case 6:
        shownPage = StackPageDicom;
        break;
    case 7:
        shownPage = StackPageSiemensIma;
        geometryRequired = false;
        break;
    case 8:
        shownPage = StackPageSiemensDicomMosaic;
        break;
    default:
        break;
    }
    DataFormatsStWdg->setCurrentWidget(shownPage);
    for (int i = 0; i < 4; ++i) {
        if (geometryRequired)
            markEditorFieldRequired(geometryFields[i]);
        else
            paintEditorField(geometryFields[i], fixedFieldColour, false);
    }
    markEditorFieldRequired(MatrixSizeXSpinBox);
    markEditorFieldRequired(MatrixSizeYSpinBox);
    const bool radiosShown = index == 4;
    for (QAbstractButton* radio : imageTransformationGroup->buttons())
        radio->setVisible(radiosShown);
    if (radiosShown && imageTransformationGroup->checkedId() < 0)
        imageTransformationGroup->button(2)->setChecked(true);
    if (index == 7)
        checkSiemensIMAMosaicFields();
    checkVMRFields();
}

void KSRSettingsFileDlg::checkInplaneFields() {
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

void resetEditorFieldColours(QWidget* field, const QColor& foreground, const QColor& background) {
    QPalette palette = field->palette();
    setEditorRole(palette, QPalette::Text, foreground);
    setEditorRole(palette, QPalette::Base, background);
    field->setPalette(palette);
    field->setEnabled(false);
}

} // namespace

void KSRSettingsFileDlg::checkVMRFields() {
    for (QWidget* field : vmrFileFields)
        resetEditorFieldColours(field, resetForegroundColor, resetBackgroundColor);
    for (QPushButton* button : vmrFileButtons)
        button->setEnabled(false);
    const int mode = OverlayOnVMRModeCmBx->currentIndex();
    auto require = [this](QLineEdit* field) {
        markEditorFieldRequired(field);
        vmrFileButtons.at(vmrFileFields.indexOf(field))->setEnabled(true);
    };
    const bool drin = DataTypeCmBx->currentIndex() == 4;
    for (QWidget* widget : fmrPosRow)
        widget->setVisible(drin);
    if (drin && mode >= 1)
        require(IntraSessionFMRPosFileEd);
    if (mode >= 1)
        require(IntraSessionVMRPosFileEd);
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
    SRFFileLHLbl->setText(mode == 1 ? QStringLiteral("SRFFile:") : QStringLiteral("SRFLHFile:"));
}

void KSRSettingsFileDlg::pageChanged(int index) {
    for (int i = 0; i < KSRFileTabWidget->count(); ++i) {
        const QSizePolicy::Policy policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        KSRFileTabWidget->widget(i)->setSizePolicy(policy, policy);
    }
    const QSize hint = KSRFileTabWidget->widget(index)->sizeHint();
    KSRFileTabWidget->setMinimumSize(hint.width(), hint.height() + 30);
    pendingSize = QSize(520, hint.height() + 90);
    // The layout settles before the dialog takes its new size.
    QTimer::singleShot(30, this, &KSRSettingsFileDlg::slotResizeDlg);
}

void KSRSettingsFileDlg::slotResizeDlg() {
    resize(pendingSize);
}

void KSRSettingsFileDlg::changedProjectName() {
    SlicePrefix->setText(slicePrefixOfProjectName(ProjectName->text()));
}

void KSRSettingsFileDlg::getKSRVarsFromDlg() {
    Kestrion& w = window;
    // A field the user left as it was shown gives its member back unchanged.
    auto intBack = [this](QSpinBox* box, int& member) {
        if (!unchanged(box))
            member = box->value();
    };
    auto yesBack = [this](QComboBox* box, bool& member) {
        if (!unchanged(box))
            member = editorIsYes(box);
    };
    auto textBack = [this](QLineEdit* field, QString& member, bool slashes) {
        if (!unchanged(field))
            member = slashes ? editorSlashed(field->text()) : field->text();
    };
    auto floatTextBack = [this](QLineEdit* field, float& member) {
        if (!unchanged(field))
            member = settingsFloat(field->text().trimmed());
    };
    auto msBack = [this](QSpinBox* box, float& member) {
        if (!unchanged(box))
            member = static_cast<float>(box->value());
    };
    auto doubleBack = [this](QDoubleSpinBox* box, float& member) {
        if (!unchanged(box))
            member = static_cast<float>(box->value());
    };

    if (!unchanged(FileVersion))
        w.FileVersion = settingsInt(FileVersion->text().trimmed());
    yesBack(MergeTypeCmBx, w.multiRun);
    textBack(Title, w.title, false);
    textBack(ParadigmHelpFile, w.ParadigmHelpFile, false);
    textBack(IFISfMRIAnalysisTests, w.IFISfMRIAnalysisTests, false);
    textBack(IFISfMRIAnalysisOptions, w.IFISfMRIAnalysisOptions, false);
    if (!unchanged(RawDataBigEndianCmBx))
        w.dataByteOrder = editorIsYes(RawDataBigEndianCmBx) ? 2 : 1;
    if (!unchanged(TimeOutSecondsSpBx))
        w.timeOutMs = TimeOutSecondsSpBx->value() * 1000;
    yesBack(ShowGODlgAfterPreparationCmBx, w.ShowGODlgAfterPreparation);
    textBack(WatchFolder, w.WatchFolder, true);
    textBack(TargetFolder, w.TargetFolder, true);
    textBack(FeedbackFolder, w.FeedbackTargetFolder, true);

    // A data type without an entry stays as read, with the fields of its own block, until the
    // user picks an entry.
    const int index = DataTypeCmBx->currentIndex();
    if (dataTypeMatched || !unchanged(DataTypeCmBx)) {
        w.DataType = editorDataTypeName(index);
        switch (index) {
        case 1:
        case 2:
            intBack(GESeriesNrSpinBox, w.GESeriesNr);
            intBack(GEFirstImageNrSpinBox, w.firstImageNr);
            break;
        case 3:
            textBack(FirstFileNamePhilipsAndAnalyze, w.philipsRECFirstFileName, true);
            break;
        case 4:
            textBack(FirstFileNamePhilipsAndAnalyze, w.philipsAnalyzeFirstFileName, true);
            if (!unchanged(StackPagePhilipsAndAnalyze) && imageTransformationGroup->checkedId() >= 0)
                w.ImageTransformation = imageTransformationGroup->checkedId();
            break;
        case 5:
            textBack(FirstFileNamePhilipsAndAnalyze, w.analyzeNWFirstFileName, true);
            break;
        case 9:
            textBack(FirstFileNamePhilipsAndAnalyze, w.seq2dseqFirstFileName, true);
            break;
        case 6:
            textBack(FirstFileNameDicom, w.dicomFirstFileName, true);
            textBack(DicomNameDelimiter, w.DicomNameDelimiter, false);
            textBack(DicomNameExtension, w.DicomNameExtension, false);
            intBack(DicomFirstVolumeNrSpinBox, w.DicomFirstVolumeNr);
            intBack(DicomFirstImageNrSpinBox, w.DicomFirstImageNr);
            break;
        case 7:
            intBack(SiemensPatientIDSpinBox, w.SiemensPatientID);
            intBack(SiemensFirstStudyNrSpinBox, w.SiemensFirstStudyNr);
            intBack(SiemensFirstImageNrSpinBox, w.firstImageNr);
            yesBack(SiemensMosaicSequenceCmBx, w.SiemensMosaicSequence);
            intBack(SiemensMosaicResolutionSpinBox, w.SiemensMosaicResolution);
            yesBack(SiemensFixedRunNumberCmBx, w.SiemensFixedRunNumber);
            break;
        case 8:
            textBack(FirstFileNameSiemensDicomMosaic, w.mosaicFirstFileName, false);
            textBack(SiemensDicomMosaicNameDelimiter, w.mosaicNameDelimiter, false);
            textBack(SiemensDicomMosaicNameExtension, w.DicomNameExtension, false);
            intBack(SiemensDicomMosaicFirstVolumeNrSpinBox, w.DicomFirstVolumeNr);
            intBack(SiemensDicomMosaicFirstImageNrSpinBox, w.DicomFirstImageNr);
            intBack(SiemensDicomMosaicResolutionXSpinBox, w.MosaicResolutionX);
            intBack(SiemensDicomMosaicResolutionYSpinBox, w.MosaicResolutionY);
            break;
        default:
            break;
        }
    }

    intBack(InplaneFoVXSpinBox, w.InplaneFoVX);
    intBack(InplaneFoVYSpinBox, w.InplaneFoVY);
    floatTextBack(SliceThickness, w.SliceThickness);
    floatTextBack(GapThickness, w.GapThickness);
    intBack(MatrixSizeXSpinBox, w.MatrixSizeX);
    intBack(MatrixSizeYSpinBox, w.MatrixSizeY);
    intBack(NrOfSlicesSpinBox, w.NrOfSlices);
    if (!unchanged(FlipSliceOrderCmBx))
        w.FlipSliceOrderInVolumeView = editorIsYes(FlipSliceOrderCmBx) ? 1 : 0;

    if (!unchanged(ProtocolOrTDAT))
        setProtocolSource(w, editorSlashed(ProtocolOrTDAT->text()));

    intBack(NrOfVolumesSpinBox, w.NrOfVolumes);
    intBack(NrOfVolumesToSkipSpinBox, w.NrOfVolumesToSkip);
    textBack(SlicePrefix, w.SlicePrefix, false);
    textBack(ProjectName, w.ProjectName, false);
    msBack(TRSpinBox, w.TR);
    msBack(InterSliceTimeSpinBox, w.InterSliceTime);
    textBack(ROIColorsFileEd, w.ROIColorsFile, false);
    if (!unchanged(MultiSliceROISelectionSpBx))
        w.MultiSliceROISelection = std::max(1, MultiSliceROISelectionSpBx->value());
    textBack(ContrastFileEd, w.ContrastFile, false);
    intBack(NrOfDriftPredictorsSpBx, w.DriftConfoundPredictors);
    intBack(AutoContrastGenerationLevelSpBx, w.AutoContrastGenerationLevel);
    doubleBack(ThresholdSpBx, w.Threshold);
    intBack(ClusterSizePixelsSpinBox, w.ClusterSizePixels);
    intBack(NrOfColumnsSpinBox, w.NrOfColumns);
    intBack(NrOfRowsSpinBox, w.NrOfRows);
    yesBack(SpatialGaussianSmoothingCmBx, w.SpatialGaussianSmoothing);
    doubleBack(SpatialSmoothingFWHMSpBx, w.SpatialSmoothingFWHM);
    yesBack(MotionCorrectionCmBx, w.MotionCorrection);

    if (!unchanged(IntraSessionMCOp))
        w.intraSessionMotionCorrection = IntraSessionMCOp->isChecked();
    if (!unchanged(IntraSessionMCTargetFile)) {
        const QString target = IntraSessionMCTargetFile->text();
        w.IntraSessionMotionCorrectionFile =
            target.contains(QLatin1Char('/')) ? target : joinPath(w.TargetFolder, target);
    }

    yesBack(ForceTRDelayCmBx, w.forceTRDelay);
    yesBack(OverlayInplaneDataCmBx, w.OverlayInplaneData);
    textBack(OverlayInplaneFolder, w.OverlayInplaneFolder, false);
    if (inplaneTypeMatched || !unchanged(OverlayInplaneDataTypeCmBx))
        w.OverlayInplaneDataType = OverlayInplaneDataTypeCmBx->currentText();
    textBack(OverlayInplaneFirstFileName, w.OverlayInplaneFirstFileName, false);
    intBack(OverlayInplaneMatrixSizeXSpinBox, w.OverlayInplaneMatrixSizeX);
    intBack(OverlayInplaneMatrixSizeYSpinBox, w.OverlayInplaneMatrixSizeY);

    if (!unchanged(OverlayOnVMRModeCmBx))
        w.OverlayOnVMRMode = OverlayOnVMRModeCmBx->currentIndex();
    textBack(IntraSessionVMRPosFileEd, w.FMRVMRAlignVMRPosFile, false);
    textBack(IntraSessionVMRFileEd, w.IntraSessionVMRFile, false);
    textBack(IntraSessionFMRPosFileEd, w.FMRVMRAlignFMRPosFile, false);
    textBack(ACPCTransformationFileEd, w.ACPCTransformationFile, false);
    textBack(ACPCVMRFileEd, w.ACPCVMRFile, false);
    textBack(TalairachCerebrumBorderFileEd, w.TalairachCerebrumBorderFile, false);
    textBack(TALVMRFileEd, w.TalairachVMRFile, false);
    if (!unchanged(OverlayOnSRFModeCmBx))
        w.OverlayOnSRFMode = OverlayOnSRFModeCmBx->currentIndex();
    textBack(SRFLHFileEd, w.SRFFile, false);
    textBack(SRFRHFileEd, w.SRFFileRH, false);
}

// ---- File actions and Browse buttons -----------------------------------------------------------

void KSRSettingsFileDlg::setNewKSRFileBtn() {
    if (!fileActionsAllowed())
        return;
    window.selectKSRFile(QString());
    window.showInfoText(waitingForRecordText(window.infoFontSize, window.settingsFileName));
    window.readKSRFile(nullptr);
    if (window.multiRun) {
        informationMessageBox(
            QStringLiteral("INFO: Multiple run KSR (.MKSR) files are not supported yet in the editor."));
        reject();
        return;
    }
    fillDlg();
}

void KSRSettingsFileDlg::setNewKSRFileDefaults() {
    applyNewSettingsFileDefaults(window, window.settingsDirectory);
}

void KSRSettingsFileDlg::newKSRFile() {
    if (!fileActionsAllowed())
        return;
    window.settingsFileName = QStringLiteral("untitled.ksr");
    window.settingsFilePath = joinPath(window.settingsDirectory, window.settingsFileName);
    setNewKSRFileDefaults();
    fillDlg();
}

void KSRSettingsFileDlg::saveKSRFileAs() {
    if (!fileActionsAllowed())
        return;
    QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save KSR File"), window.settingsDirectory,
                                                  QStringLiteral("Kestrion single-run settings files (*.ksr)"));
    if (name.isEmpty())
        return;
    name = completedSettingsFileName(name);
    // Whether the name can be written, without emptying a file that is there.
    QSaveFile probe(name);
    const bool writable = probe.open(QIODevice::WriteOnly);
    probe.cancelWriting();
    if (!writable) {
        warningMessageBox(QStringLiteral("ERROR: Can not open .ksr file for saving !"));
        return;
    }
    backslashesToSlashes(name);
    window.settingsFilePath = name;
    window.settingsDirectory = getDirectoryWithSlash(name);
    window.settingsFileName = getFileName(name);
    KSRSettingsFile->setText(name);
    getKSRVarsFromDlg();
    window.writeKSRFile();
}

void KSRSettingsFileDlg::callHelp() {
    QDesktopServices::openUrl(QUrl(settingsEditorHelpUrl(applicationFolder)));
}

bool KSRSettingsFileDlg::browseFileInto(QString& member, QLineEdit* field, const QString& caption,
                                        const QString& filter) {
    QString folder = getDirectoryWithSlash(member);
    if (folder.isEmpty())
        folder = getDirectoryWithSlash(window.settingsFilePath);
    const QString chosen = dialogHandler().chooseOpenFile(this, caption, folder, filter);
    if (chosen.isEmpty())
        return false;
    member = chosen;
    field->setText(member);
    return true;
}

void KSRSettingsFileDlg::browseFolderInto(QString& member, QLineEdit* field) {
    const QString chosen = dialogHandler().chooseFolder(this, QStringLiteral("Select Folder"), member);
    if (chosen.isEmpty())
        return;
    member = chosen;
    field->setText(member);
}

void KSRSettingsFileDlg::browseMCTargetFile() {
    if (!browseFileInto(window.IntraSessionMotionCorrectionFile, IntraSessionMCTargetFile,
                        QStringLiteral("Open FMR File"), QStringLiteral("*.fmr")))
        return;
    window.intraSessionMotionCorrection = true;
    IntraSessionMCOp->setChecked(true);
    markEditorFieldRequired(IntraSessionMCTargetFile);
}

void KSRSettingsFileDlg::changedMCTargetOption() {
    if (!IntraSessionMCOp->isChecked()) {
        window.intraSessionMotionCorrection = false;
        IntraSessionMCTargetFile->clear();
        resetEditorFieldColours(IntraSessionMCTargetFile, resetForegroundColor, resetBackgroundColor);
        IntraSessionMCTargetFile->setEnabled(true);
        return;
    }
    browseMCTargetFile();
}

void KSRSettingsFileDlg::browsePRTorRTPorTDATFile() {
    const QString filter = QStringLiteral("PRT, RTP and TDAT protocol files (*.prt *.rtp *.tdat)") +
                           QStringLiteral(";;") + QStringLiteral("Stimulation protocol files (*.prt)") +
                           QStringLiteral(";;") + QStringLiteral("Real-time protocol files (*.rtp)") +
                           QStringLiteral(";;") + QStringLiteral("TDAT files (*.tdat)");
    const QString folder = ProtocolOrTDAT->text().isEmpty() ? joinPath(applicationFolder, QStringLiteral("Protocols"))
                                                            : getDirectory(ProtocolOrTDAT->text());
    const QString chosen = dialogHandler().chooseOpenFile(this, QStringLiteral("Open File"), folder, filter);
    if (chosen.isEmpty())
        return;
    setProtocolSource(window, editorSlashed(chosen));
    const ShownProtocolSource shown = shownProtocolSource(window);
    ProtocolOrTDATLbl->setText(shown.label);
    ProtocolOrTDAT->setText(shown.path);
}

void KSRSettingsFileDlg::browseOverlayInplaneFile() {
    const QString chosen =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open File"), window.WatchFolder, QStringLiteral("*.*"));
    if (chosen.isEmpty())
        return;
    window.OverlayInplaneFolder = getDirectoryWithSlash(chosen);
    window.OverlayInplaneFirstFileName = getFileName(chosen);
    OverlayInplaneFolder->setText(window.OverlayInplaneFolder);
    OverlayInplaneFirstFileName->setText(window.OverlayInplaneFirstFileName);
}

void KSRSettingsFileDlg::browseFirstFile() {
    const int index = DataTypeCmBx->currentIndex();
    const QString caption = index == 3   ? QStringLiteral("Select REC File")
                            : index == 9 ? QStringLiteral("Select 2DSEQ File")
                                         : QStringLiteral("Select IMG File");
    const QString filter = index == 3   ? QStringLiteral("*.rec")
                           : index == 9 ? QStringLiteral("*.*")
                                        : QStringLiteral("*.img");
    const QString chosen = dialogHandler().chooseOpenFile(this, caption, window.WatchFolder, filter);
    if (!chosen.isEmpty())
        FirstFileNamePhilipsAndAnalyze->setText(getFileName(chosen));
}
