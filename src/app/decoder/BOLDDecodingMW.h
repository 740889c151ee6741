#pragma once
// "Decoding Of BOLD Letters": decodes the letters a subject spells in the scanner by the choice of
// one of three tasks (the row of the letter table) and the onset and duration of the task inside a
// fixed letter window (the column). It reads six VOI time courses from the ROI windows of the run,
// live (the run loop calls processRealTimeTR once per volume) or as a replay with a timer, and
// decodes every letter window with the numbers of feedback/LetterDecoding.h. The letter-matrix pane
// is the subject's cue; the run loop saves it every volume.

#include "feedback/DecoderFiles.h"
#include "feedback/FeedbackDisplays.h"
#include "feedback/LetterDecoding.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <array>

class BOLDDecodingSettingsDlg;
class Plotter;
class QAction;
class QDockWidget;
class QTimer;
class RenderArea2;
class SelectDecodingDataCurvesDlg;
class QtMendrelDoc;

class BOLDDecodingMW : public QMainWindow, public LetterDecoderDisplay {
    Q_OBJECT

public:
    explicit BOLDDecodingMW(QWidget* parent = nullptr);
    ~BOLDDecodingMW() override;

    // ---- What the run loop serves ----
    void processRealTimeTR() override;
    // The letter-matrix pane as it is drawn now.
    QImage displayImage() const override;

    // ---- Settings ----
    int nrOfVOIs = 6;
    int nrOfDataPoints = 0;
    LetterWindowSettings windowSettings;
    int letterAssignmentVersion = 1;
    QList<float> extraLinePositions;
    QString idealResponsesFile;
    TaskVOIWeights taskVOIWeights{};
    bool useBetaForTask = true;
    bool abcdMode = false;
    bool showIdealResponseLines = true;
    int combinedScoreShown = 2;
    int replayIntervalMs = 200;
    QString resultLogFile = QStringLiteral("Auto-Decoded.txt");
    int nrOfLetters = 1000;

    // ---- Data (empty until prepareDecoding) ----
    VOIData voiData;        // nrOfVOIs x nrOfDataPoints raw values
    VOIData windowData;     // the current letter's window in percent of baseline
    VOIData idealResponses; // 9 x IdealResponseWindowSize
    bool dataArraysAllocated() const { return !voiData.empty(); }
    std::vector<DecoderCondition> decoderProtocol;

    // ---- Run state and results ----
    int currentLetterIndex = -1;
    int currentTimePoint = -1;
    int positionInWindow = -1;
    bool windowCompletePending = false;
    int nrOfAvailableROIs = 0;
    std::array<QString, 3> bestLetters;
    std::array<float, 3> bestScores{-1, -1, -1};
    std::array<QString, 3> markedLetters;
    std::array<QString, 3> decodedTexts;
    LetterDecoding lastDecoding;

    // ---- Widgets ----
    std::array<Plotter*, letterResponses> responsePlots{};
    Plotter* dataPlot = nullptr;
    RenderArea2* decodedTextArea = nullptr;
    RenderArea2* letterMatrixArea = nullptr;
    QDockWidget* letterDataDock = nullptr;
    QDockWidget* decodedTextDock = nullptr;
    QDockWidget* letterMatrixDock = nullptr;
    QTimer* replayTimer = nullptr;
    QMenu* preparationMenu = nullptr;
    QMenu* runMenu = nullptr;
    QAction* actionSettings = nullptr;
    QAction* actionCreateIdealResponses = nullptr;
    QAction* actionCreateIdealResponsesFromRTCFile = nullptr;
    QAction* actionABCDMode = nullptr;
    QAction* actionCalculate_corr_for_comparison = nullptr;
    QAction* actionCorr_For_Shape_Beta_For_Task = nullptr;
    QAction* actionNext_Letter = nullptr;
    QAction* actionPrevious_Letter = nullptr;
    QAction* actionRun_With_Timer = nullptr;
    QAction* actionManage_Data_Curves = nullptr;
    QAction* actionReload_ROI_Data = nullptr;
    QPointer<SelectDecodingDataCurvesDlg> curvesDialog;

    // ---- The settings dialog, in three steps so that a test can drive the middle one ----
    void fillSettingsDialog(BOLDDecodingSettingsDlg& dialog) const;
    void takeSettingsFromDialog(const BOLDDecodingSettingsDlg& dialog);

    void prepareDecoding();
    void freeDataArrays();
    // Decodes currentLetterIndex and saves the window's image.
    void processCurrentLetterWindow();
    void decodeLetter(int letter);
    // "BOLDDecoder-" + feedback base name + "-" + letter number + ".png" in the feedback folder.
    QString windowImagePath() const;

    void createDockPanes();
    void createResponsePlots();
    void showCombinedScoreMode(int mode);
    void drawDecodedText();
    void drawLetterMatrix();

public Q_SLOTS:
    void callSettingsDlg();
    void createEmpiricalIdealResponsesFileFromKSR();
    void createEmpiricalIdealResponsesFileFromRTC();
    void checkABCDMode();
    void useOnlyCorrForComparisonWithIdealResponses();
    void useCorrForShapeAndBetaForTaskSelection();
    void slotPreparationMenuAboutToShow();
    void goToNextLetter();
    void goToPreviousLetter();
    void runWithTimer();
    void nextTR();
    void manageDataCurves();
    void reloadROIDataForOfflineAnalysis();
    void showAllCurvesInDataPlot();
    void showTaskCurvesInDataPlot();
    void showSMACurvesInDataPlot();
    void showTaskAndSMA1InDataPlot();
    void showTaskAndSMA2InDataPlot();
    void showTaskAndSMA3InDataPlot();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void allocateDataArrays();
    void setDataCurveStyles();
    void showDataCurves(bool (*shown)(int curve));
    void redrawLetterMatrix();
    bool runInProgress() const;
    // False, with the reason in the status line, while the action can not run: no prepared decoding,
    // or a run in progress for the actions that work on a finished run.
    bool canRunNow(const QString& action, bool duringRun = false);
    QtMendrelDoc* document() const;
    // Curve 0 of ROI window v at time points 0 .. last into row v of voiData (0.5 for an empty entry).
    void copyROICurves(int lastTimePoint, int emptyEntryLastTimePoint);
    // The nine empirical responses from the given time courses and the decoder protocol, written to path.
    void writeIdealResponsesRTC(const VOIData& courses, EmpiricalROIs rois, const EmpiricalWindow& window,
                                const QString& path);
};
