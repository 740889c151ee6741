#pragma once
// The run settings editor: seven tabs over a copy of the main window's run settings. Its fields form
// one table of rows (field, setting, page, class, range, data types): fillDlg copies the main
// window's settings and shows them row by row, accept() checks the rows' typed values and takes them
// back into the copy, and the main window takes the copy on Save in one assignment
// (Kestrion::slotEditKSRSettingsFile). A field the user did not change gives its value back as it
// was, so that a value the field cannot show (a fraction of TR, a threshold above 99.99, a data type
// without an entry) survives opening and saving the file.

#include "settings/RunSettings.h"
#include "settings/SettingsEditorFields.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

class Kestrion;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTextEdit;

class KSRSettingsFileDlg : public QDialog {
    Q_OBJECT

public:
    explicit KSRSettingsFileDlg(Kestrion& window);

    // New: the defaults of a new settings file (the other settings keep their values).
    virtual void setNewKSRFileDefaults();

    // The settings being edited, and the file they are for (New changes it).
    RunSettings settings;
    QString settingsFilePath;

    // The colour a field gets when the dialog is filled.
    enum class FieldClass { None, Required, Optional, Fixed };
    // One field of the dialog and the setting it edits.
    struct Row {
        QWidget* field = nullptr;
        QString setting; // the name messages give it
        int page = 0;    // its tab
        FieldClass fieldClass = FieldClass::None;
        bool required = false;            // a typed empty text is refused
        std::optional<EditorRange> range; // the numbers it accepts
        QList<int> dataTypes;             // the data-type entries whose page holds it; empty: all
        bool sharedByDataTypes = false;   // shows the setting of the file's own data type only
        std::function<bool()> inUse;      // checked only while in use (an option switched on); null: always
        std::function<QString()> value;   // what is compared to see an edit; null: the field's text
        std::function<void(const RunSettings&)> fill;
        std::function<void(RunSettings&)> take;
    };
    std::vector<Row> rows;

    // The form. Names are the widgets' object names.
    QTabWidget* KSRFileTabWidget = nullptr;
    QPushButton* buttonHelp = nullptr;
    QPushButton* buttonNew = nullptr;
    QPushButton* buttonSaveAs = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonSave = nullptr;
    // General.
    QLineEdit* KSRSettingsFile = nullptr;
    QPushButton* SelectKSRFileBtn = nullptr;
    QLineEdit* FileVersion = nullptr;
    QComboBox* ShowGODlgAfterPreparationCmBx = nullptr;
    QComboBox* RawDataBigEndianCmBx = nullptr;
    QSpinBox* TimeOutSecondsSpBx = nullptr;
    QComboBox* MergeTypeCmBx = nullptr;
    QLineEdit* Title = nullptr;
    QLineEdit* ParadigmHelpFile = nullptr;
    QLineEdit* IFISfMRIAnalysisTests = nullptr;
    QLineEdit* IFISfMRIAnalysisOptions = nullptr;
    // Folders.
    QLineEdit* WatchFolder = nullptr;
    QLineEdit* TargetFolder = nullptr;
    QLineEdit* FeedbackFolder = nullptr;
    // Data Format.
    QComboBox* DataTypeCmBx = nullptr;
    QStackedWidget* DataFormatsStWdg = nullptr;
    QWidget* StackPageGE_I = nullptr;
    QWidget* StackPagePhilipsAndAnalyze = nullptr;
    QWidget* StackPageDicom = nullptr;
    QWidget* StackPageSiemensIma = nullptr;
    QWidget* StackPageSiemensDicomMosaic = nullptr;
    QWidget* GEHDxtFormat = nullptr;
    QSpinBox* GESeriesNrSpinBox = nullptr;
    QSpinBox* GEFirstImageNrSpinBox = nullptr;
    QLineEdit* FirstFileNamePhilipsAndAnalyze = nullptr;
    QPushButton* BrowseFirstFileNameBtn = nullptr;
    QButtonGroup* imageTransformationGroup = nullptr; // ids 0, 1, 2 = ImageTransformation
    QLineEdit* FirstFileNameDicom = nullptr;
    QLineEdit* DicomNameDelimiter = nullptr;
    QSpinBox* DicomFirstVolumeNrSpinBox = nullptr;
    QLineEdit* DicomNameExtension = nullptr;
    QSpinBox* DicomFirstImageNrSpinBox = nullptr;
    QSpinBox* SiemensPatientIDSpinBox = nullptr;
    QSpinBox* SiemensFirstStudyNrSpinBox = nullptr;
    QComboBox* SiemensMosaicSequenceCmBx = nullptr;
    QSpinBox* SiemensFirstImageNrSpinBox = nullptr;
    QSpinBox* SiemensMosaicResolutionSpinBox = nullptr;
    QComboBox* SiemensFixedRunNumberCmBx = nullptr;
    QLineEdit* FirstFileNameSiemensDicomMosaic = nullptr;
    QLineEdit* SiemensDicomMosaicNameDelimiter = nullptr;
    QSpinBox* SiemensDicomMosaicFirstVolumeNrSpinBox = nullptr;
    QLineEdit* SiemensDicomMosaicNameExtension = nullptr;
    QSpinBox* SiemensDicomMosaicFirstImageNrSpinBox = nullptr;
    QSpinBox* SiemensDicomMosaicResolutionXSpinBox = nullptr;
    QSpinBox* SiemensDicomMosaicResolutionYSpinBox = nullptr;
    QSpinBox* InplaneFoVXSpinBox = nullptr;
    QSpinBox* InplaneFoVYSpinBox = nullptr;
    QLineEdit* SliceThickness = nullptr;
    QLineEdit* GapThickness = nullptr;
    QSpinBox* MatrixSizeXSpinBox = nullptr;
    QSpinBox* MatrixSizeYSpinBox = nullptr;
    QSpinBox* NrOfSlicesSpinBox = nullptr;
    QSpinBox* NrOfRowsSpinBox = nullptr;
    QSpinBox* NrOfColumnsSpinBox = nullptr;
    QComboBox* FlipSliceOrderCmBx = nullptr;
    // Time Course.
    QLabel* ProtocolOrTDATLbl = nullptr;
    QLineEdit* ProtocolOrTDAT = nullptr;
    QSpinBox* NrOfVolumesSpinBox = nullptr;
    QSpinBox* TRSpinBox = nullptr;
    QSpinBox* NrOfVolumesToSkipSpinBox = nullptr;
    QSpinBox* InterSliceTimeSpinBox = nullptr;
    QSpinBox* MultiSliceROISelectionSpBx = nullptr;
    QLineEdit* ROIColorsFileEd = nullptr;
    QLineEdit* ProjectName = nullptr;
    QLineEdit* SlicePrefix = nullptr;
    // Statistics.
    QLineEdit* ContrastFileEd = nullptr;
    QSpinBox* AutoContrastGenerationLevelSpBx = nullptr;
    QSpinBox* NrOfDriftPredictorsSpBx = nullptr;
    QDoubleSpinBox* ThresholdSpBx = nullptr;
    QSpinBox* ClusterSizePixelsSpinBox = nullptr;
    QComboBox* SpatialGaussianSmoothingCmBx = nullptr;
    QDoubleSpinBox* SpatialSmoothingFWHMSpBx = nullptr;
    QComboBox* MotionCorrectionCmBx = nullptr;
    QComboBox* ForceTRDelayCmBx = nullptr;
    QCheckBox* IntraSessionMCOp = nullptr;
    QLineEdit* IntraSessionMCTargetFile = nullptr;
    // Inplane.
    QComboBox* OverlayInplaneDataCmBx = nullptr;
    QComboBox* OverlayInplaneDataTypeCmBx = nullptr;
    QLineEdit* OverlayInplaneFirstFileName = nullptr;
    QPushButton* BrowseFirstInplaneOverlayFileBtn = nullptr;
    QLineEdit* OverlayInplaneFolder = nullptr;
    QSpinBox* OverlayInplaneMatrixSizeXSpinBox = nullptr;
    QSpinBox* OverlayInplaneMatrixSizeYSpinBox = nullptr;
    // VMR-SRF.
    QComboBox* OverlayOnVMRModeCmBx = nullptr;
    QLineEdit* IntraSessionVMRPosFileEd = nullptr;
    QLineEdit* IntraSessionVMRFileEd = nullptr;
    QLineEdit* IntraSessionFMRPosFileEd = nullptr;
    QLineEdit* ACPCTransformationFileEd = nullptr;
    QLineEdit* ACPCVMRFileEd = nullptr;
    QLineEdit* TalairachCerebrumBorderFileEd = nullptr;
    QLineEdit* TALVMRFileEd = nullptr;
    QComboBox* OverlayOnSRFModeCmBx = nullptr;
    QLabel* SRFFileLHLbl = nullptr;
    QLineEdit* SRFLHFileEd = nullptr;
    QLineEdit* SRFRHFileEd = nullptr;
    QLabel* fmrPosLabel = nullptr;
    QPushButton* SelectFMRPOSFileBtn = nullptr;

    QSize pendingSize;
    QColor resetForegroundColor;
    QColor resetBackgroundColor;

public Q_SLOTS:
    // Save: refused, with a message naming the field, while a typed value is out of its range or
    // a required one is empty; otherwise the fields are taken back and the dialog closes.
    void accept() override;
    void fillDlg();
    void getKSRVarsFromDlg();
    void adjustFieldsForDataType();
    void checkInplaneFields();
    void checkSiemensIMAMosaicFields();
    void checkVMRFields();
    void checkSRFFields();
    void pageChanged(int index);
    void slotResizeDlg();
    void changedProjectName();
    void setNewKSRFileBtn();
    void newKSRFile();
    void saveKSRFileAs();
    void callHelp();
    void changedMCTargetOption();
    void browseMCTargetFile();
    void browsePRTorRTPorTDATFile();
    void browseOverlayInplaneFile();
    void browseFirstFile();

private:
    void buildForm();
    void buildTable();
    // Shows the copy in the fields (fillDlg after copying, New after the defaults).
    void showSettings();
    // The first problem of the typed values, with the row it concerns; empty when there is none.
    QString fieldProblem(const Row*& row) const;
    // Shows the first problem on its tab, in its field; true when there is none.
    bool fieldsAcceptable();
    bool rowApplies(const Row& row) const;
    // The page of the data-type fields that a scanner data type shows.
    QWidget* dataTypePage(const ScannerDataTypeRow* type) const;
    QString rowValue(const Row& row) const;
    QWidget* buildGeneralTab();
    QWidget* buildFoldersTab();
    QWidget* buildDataFormatTab();
    QWidget* buildTimeCourseTab();
    QWidget* buildStatisticsTab();
    QWidget* buildInplaneTab();
    QWidget* buildVMRSRFTab();
    // A read-only or editable path field with its "Browse..." button; the button runs browse.
    QLineEdit* addFileRow(QGridLayout* grid, int row, const QString& label, const QString& fieldName,
                          const QString& buttonName, bool readOnly, void (KSRSettingsFileDlg::*browse)());
    // The common Browse procedure: the chooser starts in the value's folder (or the settings
    // file's), a cancelled chooser changes nothing, else the member and its field take the path.
    bool browseFileInto(QString& member, QLineEdit* field, const QString& caption, const QString& filter);
    void browseFolderInto(QString& member, QLineEdit* field);
    // Whether a row's field still shows what the dialog put into it.
    bool unchanged(const Row& row) const;
    void rememberShown();
    const Row* rowOf(QWidget* field) const;
    // The file actions are refused while a run is active.
    bool fileActionsAllowed() const;

    Kestrion& window;
    QHash<const Row*, QString> shownValues; // what the dialog showed, per row
    QList<QWidget*> vmrFileFields;
    QList<QPushButton*> vmrFileButtons;
    QList<QWidget*> fmrPosRow;
    QPushButton* SRFLHButton = nullptr;
    QPushButton* SRFRHButton = nullptr;
};
