// Run control around the Record slot: the start of the run machinery, the run and flag buttons,
// the once-a-second state tick that watches the settings files, and the choice of the current
// settings file.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/window/ContrastList.h"
#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "windowrules/RunControlRules.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The callers pass 0, 1 or 2 only, so state 2 asks for Record2.png.
QString recordButtonImage(int state) {
    return QStringLiteral(":/images/buttons/Record%1.png").arg(state);
}

QString nextRunButtonImage(int state) {
    return QStringLiteral(":/images/buttons/NextRun%1.png").arg(state);
}

QString previousRunButtonImage(int state) {
    return QStringLiteral(":/images/buttons/PreviousRun%1.png").arg(state);
}

// A button looks the same in an active window, in an inactive one and when disabled, because all
// three groups get the colour.
void setAllGroups(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, role, QBrush(colour));
}

bool fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

} // namespace

// Shared by the record, next and previous buttons. The Fusion style is created on first use and
// then reused; setStyle does not take ownership, so runButtonStyle has to live as long as the
// buttons that use it.
void Kestrion::applyRunButtonImage(QPushButton* button, const QString& image, bool restyle) {
    button->setFlat(false);
    if (restyle) {
        if (!runButtonStyle)
            runButtonStyle.reset(QStyleFactory::create(QStringLiteral("Fusion")));
        button->setStyle(runButtonStyle.get());
    }
    // Read after the style is set, because a style may change the palette of a widget it takes
    // over.
    QPalette palette = button->palette();
    setAllGroups(palette, button->backgroundRole(), QColor(128, 128, 128));
    button->setPalette(palette);
    button->setIconSize(QSize(85, 40));
    button->setIcon(QIcon(image));
    // The button is exactly as large as its icon, so the picture fills it.
    button->setFixedSize(85, 40);
}

// Meant to run once: it makes signal connections and creates control objects, so a second call
// would make each click act twice. The state timer comes last, when the controls its tick relies
// on are in place.
void Kestrion::initVars() {
    for (int i = 0; i < 3; i++) {
        if (timeCourseAreas[i])
            timeCourseAreas[i]->hide();
        if (betaPlotAreas[i])
            betaPlotAreas[i]->hide();
    }
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ReloadDataBtn, AutoStartRunBtn, AutoAdvanceRunBtn, ContrastList})
        widget->setPalette(mainPalette);

    LogInfos->clear();
    LogInfos->setReadOnly(true);
    LogInfos->show();
    for (QWidget* control : std::initializer_list<QWidget*>{MultiRunTC1, MultiRunTC1ScrollBar, MultiRunTC2,
                                                            MultiRunTC2ScrollBar, MultiRunTC3, MultiRunTC3ScrollBar}) {
        control->hide();
        control->setPalette(mainPalette);
    }
    // A text edit paints its text area in the viewport, so the grey background has to be set there
    // and not on LogInfos itself.
    QPalette infoPalette = LogInfos->viewport()->palette();
    setAllGroups(infoPalette, LogInfos->viewport()->backgroundRole(), QColor(160, 160, 160));
    LogInfos->viewport()->setPalette(infoPalette);
    LogInfos->viewport()->setAutoFillBackground(true);

    const bool bigEndianMachine = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    showInfoText(startText(infoFontSize, wordSize, bigEndianMachine));
    // 1 stands for a little-endian machine and 2 for a big-endian one.
    machineByteOrder = bigEndianMachine ? 2 : 1;
    currentROI = 0;

    // Starting looks only; the first tick, one second later, sets the three buttons from the files
    // it finds.
    setRecordButtonState(1);
    setPreviousRunButtonState(0);
    setNextRunButtonState(0);

    logoPixmap = QPixmap(QStringLiteral(":/images/KSRLogo4.png"));
    ContrastBackgroundGrpBx->hide();
    ContrastList->hide();
    ContrastBackgroundGrpBx->show();
    ContrastList->show();

    connect(RecordBtn, &QPushButton::clicked, this, &Kestrion::slotRealTimeAnalysis);
    connect(ToBeginBtn, &QPushButton::clicked, this, &Kestrion::slotToPreviousRecording);
    connect(ToEndBtn, &QPushButton::clicked, this, &Kestrion::slotToNextRecording);
    connect(ReloadDataBtn, &QPushButton::clicked, this, &Kestrion::slotReloadData);
    // These two buttons show the captions "Pre-Load ROI" and "Pre-Load VOI", so their clicks go to
    // the pre-load slots and do not touch the auto flags here.
    connect(AutoAdvanceRunBtn, &QPushButton::clicked, this, &Kestrion::onPreLoadROI);
    connect(AutoStartRunBtn, &QPushButton::clicked, this, &Kestrion::onPreLoadVOI);
    connect(TogglePluginMapsOp, &QCheckBox::clicked, this, &Kestrion::onToggleShowPluginMaps);
    connect(ConjunctionOfContrastsOp, &QCheckBox::clicked, this, &Kestrion::slotConjunctionAnalysis);
    connect(MultiRunTC1ScrollBar, &QScrollBar::valueChanged, this, &Kestrion::slotRunSelectedInTC1);
    connect(MultiRunTC2ScrollBar, &QScrollBar::valueChanged, this, &Kestrion::slotRunSelectedInTC2);
    connect(MultiRunTC3ScrollBar, &QScrollBar::valueChanged, this, &Kestrion::slotRunSelectedInTC3);

    buildMenus();
    setupViewSwitchButtons();
    thresholdControls = new ThresholdControls(*this, InputPanelFrm, ThresholdSpBx, ColorMaxThresholdSpBx,
                                              ClusterSizeSpBx, MultiSliceROISelectionSpBx);
    contrastListControl = new ContrastListControl(*this, ContrastList);
    layoutContrastListColumns();

    stateTimerInterval = 1000;
    // The lambda leaves calledDirectly at its default, which lets timerCheckState tell a tick from
    // a direct call.
    connect(stateTimer, &QTimer::timeout, this, [this] { timerCheckState(); });
    stateTimer->start(stateTimerInterval);
}

void Kestrion::showInfoText(const QString& html) {
    if (!infoPane)
        return;
    infoPane->setHtml(html);
    // Painted at once, because a caller may go on to long work before the event loop can repaint
    // the pane.
    infoPane->repaint();
}

// The report is kept, so the state texts of later ticks are added below it instead of replacing
// it.
void Kestrion::showJobReport(const QString& html) {
    jobReport = html;
    showInfoText(html);
}

void Kestrion::showStateText(const QString& html) {
    if (jobReport.isEmpty()) {
        showInfoText(html);
        return;
    }
    // Both texts are whole bodies: the state text's content goes below the report's.
    static const QRegularExpression bodyTags(QStringLiteral("</?body[^>]*>"));
    QString state = html;
    state.remove(bodyTags);
    QString merged = jobReport;
    // The state text goes in before the report's last closing tag: "<body>A</body>" and
    // "<body>B</body>" become "<body>AB</body>". jobReport itself is unchanged, so repeated ticks
    // do not pile up state texts.
    merged.insert(merged.lastIndexOf(QStringLiteral("</body>")), state);
    showInfoText(merged);
}

void Kestrion::setRecordButtonState(int state) {
    if (state == recordButtonState)
        return;
    // The state is stored even outside 0 to 2; the button then keeps its present picture.
    recordButtonState = state;
    if (state >= 0 && state <= 2)
        applyRunButtonImage(RecordBtn, recordButtonImage(state), true);
}

// The early return spares the button a new palette and icon on each tick while the neighbouring
// file neither appears nor vanishes.
void Kestrion::setNextRunButtonState(int state) {
    if (state == nextButtonState)
        return;
    nextButtonState = state;
    if (state == 0 || state == 1)
        applyRunButtonImage(ToEndBtn, nextRunButtonImage(state), true);
}

void Kestrion::setPreviousRunButtonState(int state) {
    if (state == previousButtonState)
        return;
    previousButtonState = state;
    if (state == 0 || state == 1)
        applyRunButtonImage(ToBeginBtn, previousRunButtonImage(state), true);
}

// Changes the picture but not recordButtonState. That is why restoreRecordButtonLook exists:
// calling setRecordButtonState with the unchanged state would return early and leave the recording
// picture in place.
void Kestrion::setRecordButtonRecordingLook() {
    applyRunButtonImage(RecordBtn, QStringLiteral(":/images/buttons/Recording.png"), false);
}

void Kestrion::restoreRecordButtonLook() {
    if (recordButtonState >= 0 && recordButtonState <= 2)
        applyRunButtonImage(RecordBtn, recordButtonImage(recordButtonState), true);
}

// The greys are set for the disabled group only, so the enabled button keeps its normal colours.
void Kestrion::setReloadButtonEnabled(bool enabled) {
    QPalette palette = ReloadDataBtn->palette();
    palette.setBrush(QPalette::Disabled, QPalette::Button, QColor(192, 192, 192));
    palette.setBrush(QPalette::Disabled, QPalette::Window, QColor(192, 192, 192));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QColor(100, 100, 100));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QColor(100, 100, 100));
    ReloadDataBtn->setPalette(palette);
    ReloadDataBtn->setEnabled(enabled);
}

namespace {

void styleFlagButton(QPushButton* button, bool checked, const QString& caption) {
    QPalette palette = button->palette();
    setAllGroups(palette, QPalette::Button, QColor(192, 192, 192));
    setAllGroups(palette, QPalette::ButtonText, Qt::black);
    button->setPalette(palette);
    button->setChecked(checked);
    button->setText(caption);
}

} // namespace

// The flag is set before the comparison, so it follows the value even when the button needs no new
// look. shownAutoAdvanceState remembers what the button last showed, which lets each tick call
// this cheaply.
void Kestrion::setAutoAdvanceRunState(int value) {
    autoAdvanceRun = value != 0;
    if (value == shownAutoAdvanceState)
        return;
    shownAutoAdvanceState = value;
    styleFlagButton(AutoAdvanceRunBtn, value == 1, QStringLiteral("Pre-Load ROI"));
}

void Kestrion::setAutoStartRunState(int value) {
    autoStartRun = value != 0;
    if (value == shownAutoStartState)
        return;
    shownAutoStartState = value;
    styleFlagButton(AutoStartRunBtn, value == 1, QStringLiteral("Pre-Load VOI"));
}

// Takes the flag from the button; the next tick hands it back through setAutoAdvanceRunState,
// which then updates the look.
void Kestrion::slotUpdateAutoAdvance() {
    autoAdvanceRun = AutoAdvanceRunBtn->isChecked();
}

void Kestrion::slotUpdateAutoStart() {
    autoStartRun = AutoStartRunBtn->isChecked();
}

void Kestrion::setPreLoadROIToolTip() {
    AutoAdvanceRunBtn->setToolTip(
        QStringLiteral("Load a prepared ROI file from a previous functional scan (e.g. localizer) before starting "
                       "real-time analysis (e.g. neurofeedback) run."));
}

void Kestrion::setPreLoadVOIToolTip() {
    AutoStartRunBtn->setToolTip(
        QStringLiteral("Load a prepared VOI file before starting real-time analysis (e.g. neurofeedback) run. VMR "
                       "anatomy file and FMR-VMR alignment must be prepared as well."));
}

// One look at the settings folder and files, which sets the buttons and the info text and may
// start a run or move on to a new one. The order matters: the folder is checked first, then the
// neighbouring runs, the current file and last the automatic advance.
void Kestrion::timerCheckState(bool calledDirectly) {
    setAutoAdvanceRunState(autoAdvanceRun ? 1 : 0);
    setAutoStartRunState(autoStartRun ? 1 : 0);
    // Off by default on each pass; updateReloadButton turns it on again only in the branches where
    // a settings file exists and no run is being started.
    setReloadButtonEnabled(false);
    updateViewSwitchActions();

    if (settingsDirectory.isEmpty() || !QFileInfo(settingsDirectory).isDir()) {
        // The question box runs its own event loop, in which a running timer would keep ticking
        // and open further questions. A direct call leaves the timer alone, here and at the
        // restart below.
        if (!calledDirectly)
            stopStateTimerIfActive();
        if (yesNoMessageBox(missingSettingsFolderQuestion(settingsDirectory), QString(), this)) {
            slotEditMasterKSRFileSettings();
        } else {
            // Answering no falls back to the home folder, so the next tick does not ask the same
            // question again.
            settingsDirectory = homeFolderWithSlash();
        }
        if (!calledDirectly && stateTimer)
            stateTimer->start(stateTimerInterval);
        return;
    }

    const RunFileName run = splitRunFileName(settingsFileName);
    // A name without a run number has no neighbours. With number 3, the next button depends on the
    // file of run 4 and the previous button on that of run 2.
    if (!run.numbered) {
        setNextRunButtonState(0);
        setPreviousRunButtonState(0);
    } else {
        setNextRunButtonState(fileExists(settingsDirectory + runFileName(run.base, run.number + 1)) ? 1 : 0);
        setPreviousRunButtonState(fileExists(settingsDirectory + runFileName(run.base, run.number - 1)) ? 1 : 0);
    }

    if (fileExists(settingsFilePath)) {
        // The title bar and the skin name the window alike.
        const QString shownTitle = skinTitle();
        if (windowTitle() != shownTitle)
            setWindowTitle(shownTitle);
    }

    // Stricter than the existence test above: a folder at this path counts as a missing settings
    // file.
    if (!QFileInfo(settingsFilePath).isFile()) {
        setRecordButtonState(0);
        showStateText(missingSettingsFileText(infoFontSize, settingsFileName));
    } else {
        setRecordButtonState(1);
        if (runProcessed) {
            showStateText(processedRunText(infoFontSize, settingsFileName, thresholdLine));
            setRecordButtonState(2);
            update();
            // An automatic start waits while the settings dialog is open. The pending mark is
            // cleared before the run begins, so one advance gives one start.
            updateReloadButton();
        } else if ((autoStartRun || autoStartPending) && !settingsDialogOpen) {
            autoStartPending = false;
            showInfoText(startingRunText(infoFontSize, settingsFileName));
            repaint();
            // Lets the starting text reach the screen before the analysis takes over this thread.
            QCoreApplication::processEvents();
            slotRealTimeAnalysis();
            // The values split from the file name were taken before the run, so the advance check
            // is left to a later tick.
            return;
        } else {
            showStateText(waitingForRecordText(infoFontSize, settingsFileName));
            setRecordButtonState(1);
            update();
            updateReloadButton();
        }
    }

    const int count = contiguousRunCount(settingsDirectory, run, fileExists);
    if (autoAdvanceRun) {
        // highestRunNumber is -1 after a file has been chosen, which means no count has been
        // compared yet. The step gets the last known number and the present count, and returns the
        // number to remember.
        const AutoAdvanceStep step = autoAdvanceStep(highestRunNumber, count);
        highestRunNumber = step.highestRunNumber;
        if (step.advance) {
            // The path is built before the call, because selectKSRFile sets highestRunNumber back
            // to -1. It also clears runProcessed, so the next tick can reach the start branch with
            // autoStartPending set.
            selectKSRFile(settingsDirectory + runFileName(run.base, highestRunNumber));
            autoStartPending = true;
        }
    }
}

void Kestrion::updateReloadButton() {
    // Once a run is processed, the settings file is not read again on each tick.
    if (!runProcessed)
        readKSRFile(nullptr);
    QString fmr = TargetFolder + ProjectName;
    // A name without a suffix gets one: "run1" becomes "run1.fmr", while "run1.fmr" stays as it
    // is.
    if (QFileInfo(fmr).suffix().isEmpty())
        fmr += QStringLiteral(".fmr");
    const QFileInfo file(fmr);
    setReloadButtonEnabled(file.isFile() && file.isReadable());
}

// Makes a settings file the current one and forgets the state of the run before it. An empty name
// opens a file dialog; cancelling it returns false and leaves the analysis and the chosen file
// alone.
bool Kestrion::selectKSRFile(QString name) {
    // The analysis on screen stays until another file is chosen.
    if (name.isEmpty()) {
        if (settingsDirectory.isEmpty())
            settingsDirectory = dataFolder;
        name = dialogHandler().chooseOpenFile(this, QStringLiteral("Open File"), settingsDirectory,
                                              QStringLiteral("Kestrion settings files (*.ksr)"));
    }
    if (name.isEmpty())
        return false;
    closeAnalysis();
    // Done before the path is split, so the folder and the file name come from a path with forward
    // slashes.
    backslashesToSlashes(name);
    settingsFilePath = name;
    settingsDirectory = getDirectoryWithSlash(name);
    settingsFileName = getFileName(name);
    title.clear();
    multiRun = false;
    multiRunAnalyzed = false;
    runProcessed = false;
    highestRunNumber = -1;
    repaint();
    return true;
}
