#pragma once
// The run settings editor: seven tabs over the main window's run-settings members. It keeps no copy
// of the settings: fillDlg shows the members, getKSRVarsFromDlg takes the fields back, and the main
// window writes the file (Kestrion::slotEditKSRSettingsFile). A field the user did not change gives
// its member back as it was, so that a value the widget cannot show (a fraction of TR, a threshold
// above 99.99, a data type without an entry) survives opening and saving the file.

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QSize>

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

    // New: the defaults of a new settings file (the other members keep their values).
    virtual void setNewKSRFileDefaults();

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
    // Whether a field still shows what fillDlg put into it.
    bool unchanged(QWidget* field) const;
    void rememberShown();
    // The file actions are refused while a run is active.
    bool fileActionsAllowed() const;

    Kestrion& window;
    QHash<QWidget*, QString> shownValues; // what fillDlg showed, per field
    bool dataTypeMatched = false;         // the DataType had an entry when the dialog was filled
    bool inplaneTypeMatched = false;
    QList<QWidget*> vmrFileFields;
    QList<QPushButton*> vmrFileButtons;
    QList<QWidget*> fmrPosRow;
    QPushButton* SRFLHButton = nullptr;
    QPushButton* SRFRHButton = nullptr;
};
