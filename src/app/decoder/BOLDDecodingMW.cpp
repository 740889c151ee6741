/*
 * Decodes letters from the time courses of the run's regions, live during a run or replayed
 * afterwards, and shows the result in plots, text and a letter matrix. Accepting the settings
 * allocates the arrays and reads the ideal responses, which decoding needs. Region curves are then
 * copied into voiData, and the current time point is mapped to a position in a letter window. When
 * a window is complete, decodeLetter compares it with the ideal responses, logs the result and
 * redraws the panes. Replay decodes on the window's last time point, a live run one volume later.
 */
#include "app/decoder/BOLDDecodingMW.h"

#include "app/decoder/BOLDDecodingSettingsDlg.h"
#include "app/decoder/DecoderDialogs.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plotter.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "core/AtomicFile.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "feedback/FeedbackFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

namespace {

const QColor bestMarkColour(255, 20, 50);
const QColor secondMarkColour(50, 200, 50);
const QColor thirdMarkColour(0, 200, 255);
const QColor otherMarkColour(200, 200, 200);

// The mark colour of (task, response) in a top-three ranking.
QColor rankColour(const TopThree& top, int task, int response) {
    // The ranks are tried from best to third, and a pair that holds none of them gets the neutral
    // grey.
    const QColor colours[3] = {bestMarkColour, secondMarkColour, thirdMarkColour};
    for (int i = 0; i < 3; i++)
        if (top[static_cast<size_t>(i)].task == task && top[static_cast<size_t>(i)].response == response)
            return colours[i];
    return otherMarkColour;
}

std::vector<QPointF> numberedPoints(const std::vector<float>& values) {
    std::vector<QPointF> points;
    points.reserve(values.size());
    // Samples are numbered from 1, so n values occupy x = 1 to x = n.
    for (size_t i = 0; i < values.size(); i++)
        points.emplace_back(static_cast<double>(i + 1), values[i]);
    return points;
}

// Four nested rectangles (or fewer) around cell (row, column) of the letter table.
void drawLetterFrames(QPainter& painter, int row, int column, const QColor& colour, int count) {
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    // drawRect covers one pixel more than the width and height it is given. For column 0 the outer
    // frame therefore spans x = 153 to 216, 64 pixels, and column 1 starts right after it at 217.
    const int left = 153 + 64 * column;
    const int top = 72 * row;
    for (int i = 0; i < count; i++)
        painter.drawRect(left + i, top + i, 63 - 2 * i, 71 - 2 * i); // 216 + 64 column, 72 row + 71 inclusive
}

} // namespace

BOLDDecodingMW::BOLDDecodingMW(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Decoding Of BOLD Letters"));
    resize(800, 600);
    setCentralWidget(new QWidget);

    preparationMenu = menuBar()->addMenu(QStringLiteral("Preparation"));
    // The object name identifies the action apart from its visible text. The slot is connected to
    // triggered, which setChecked does not emit, so setting a check mark from code runs no slot.
    auto addAction = [this](QMenu* menu, const char* name, const QString& text, void (BOLDDecodingMW::*slot)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actionSettings =
        addAction(preparationMenu, "actionSettings", QStringLiteral("Settings..."), &BOLDDecodingMW::callSettingsDlg);
    preparationMenu->addSeparator();
    actionCreateIdealResponses = addAction(preparationMenu, "actionCreateIdealResponses",
                                           QStringLiteral("Create Ideal Responses From KSR Data... "),
                                           &BOLDDecodingMW::createEmpiricalIdealResponsesFileFromKSR);
    actionCreateIdealResponsesFromRTCFile = addAction(preparationMenu, "actionCreateIdealResponsesFromRTCFile",
                                                      QStringLiteral("Create Ideal Responses From RTC File... "),
                                                      &BOLDDecodingMW::createEmpiricalIdealResponsesFileFromRTC);
    preparationMenu->addSeparator();
    actionABCDMode =
        addAction(preparationMenu, "actionABCDMode", QStringLiteral("ABCD Mode"), &BOLDDecodingMW::checkABCDMode);
    actionABCDMode->setCheckable(true);
    preparationMenu->addSeparator();
    actionCalculate_corr_for_comparison = addAction(preparationMenu, "actionCalculate_corr_for_comparison",
                                                    QStringLiteral("Corr for Shape and Task Selection"),
                                                    &BOLDDecodingMW::useOnlyCorrForComparisonWithIdealResponses);
    actionCalculate_corr_for_comparison->setCheckable(true);
    actionCorr_For_Shape_Beta_For_Task = addAction(preparationMenu, "actionCorr_For_Shape_Beta_For_Task",
                                                   QStringLiteral("Corr For Shape, Beta For Task"),
                                                   &BOLDDecodingMW::useCorrForShapeAndBetaForTaskSelection);
    actionCorr_For_Shape_Beta_For_Task->setCheckable(true);
    actionCorr_For_Shape_Beta_For_Task->setChecked(true);
    // The check marks are set again from the flags each time the menu opens, because a click
    // changes just the mark of the clicked action and not that of its alternative.
    connect(preparationMenu, &QMenu::aboutToShow, this, &BOLDDecodingMW::slotPreparationMenuAboutToShow);

    runMenu = menuBar()->addMenu(QStringLiteral("Run"));
    actionNext_Letter =
        addAction(runMenu, "actionNext_Letter", QStringLiteral("Next Letter"), &BOLDDecodingMW::goToNextLetter);
    actionPrevious_Letter = addAction(runMenu, "actionPrevious_Letter", QStringLiteral("Previous Letter"),
                                      &BOLDDecodingMW::goToPreviousLetter);
    actionRun_With_Timer =
        addAction(runMenu, "actionRun_With_Timer", QStringLiteral("Run With Timer"), &BOLDDecodingMW::runWithTimer);
    runMenu->addSeparator();
    actionManage_Data_Curves = addAction(runMenu, "actionManage_Data_Curves", QStringLiteral("Manage Data Curves"),
                                         &BOLDDecodingMW::manageDataCurves);
    runMenu->addSeparator();
    actionReload_ROI_Data = addAction(runMenu, "actionReload_ROI_Data", QStringLiteral("Reload ROI Data"),
                                      &BOLDDecodingMW::reloadROIDataForOfflineAnalysis);

    replayTimer = new QTimer(this);
    // The timer is created idle; runWithTimer starts it and nextTR stops it at the end of the
    // data.
    connect(replayTimer, &QTimer::timeout, this, &BOLDDecodingMW::nextTR);
    statusBar();
    createDockPanes();
    createResponsePlots();
}

BOLDDecodingMW::~BOLDDecodingMW() {
    // The run loop serves the decoder every volume; the main window must not keep a dangling one.
    Kestrion* window = getMainWindow();
    // The pointer is cleared only while it still refers to this window, so a decoder registered
    // later stays registered.
    if (window && window->boldDecoder == this)
        window->boldDecoder = nullptr;
    // The grid made these plots children of the central widget. Deleting a child takes it out of
    // its parent, so the later destruction of the central widget does not delete them again.
    qDeleteAll(responsePlots);
}

QImage BOLDDecodingMW::displayImage() const {
    // Taken from the pane's pixmap and not from the screen, so it works while the dock is hidden,
    // as it is at the start.
    return letterMatrixArea->pixmap.toImage();
}

// Guards the menu and key actions. With duringRun set, the check for an active run is skipped but
// the arrays and ideal responses are still required. A refusal is reported in the status bar and
// not in a box, so nothing waits for the user.
bool BOLDDecodingMW::canRunNow(const QString& action, bool duringRun) {
    QString reason;
    if (!duringRun && runInProgress())
        reason = QStringLiteral("while a run is in progress; the run decodes its letters itself");
    else if (!dataArraysAllocated() || idealResponses.empty())
        reason = QStringLiteral("before the settings are accepted with a readable ideal-response file");
    if (reason.isEmpty())
        return true;
    statusBar()->showMessage(QStringLiteral("%1 is not possible %2.").arg(action, reason));
    return false;
}

bool BOLDDecodingMW::runInProgress() const {
    const Kestrion* window = getMainWindow();
    return window && window->runActive;
}

// Looked up anew on each call and null without a main window or a functional document, so callers
// must test the result before using it.
QtMendrelDoc* BOLDDecodingMW::document() const {
    const Kestrion* window = getMainWindow();
    return window ? window->functionalDoc : nullptr;
}

// ---- Panes and plots ------------------------------------------------------------------------------

void BOLDDecodingMW::createDockPanes() {
    // Each pane can be docked at the top or bottom only. The dock takes ownership of its content
    // widget.
    auto makeDock = [this](const char* name, const QString& title, QWidget* content, Qt::DockWidgetArea area) {
        auto* dock = new QDockWidget(title, this);
        dock->setObjectName(QLatin1String(name));
        dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        dock->setWidget(content);
        addDockWidget(area, dock);
        return dock;
    };
    dataPlot = new Plotter;
    dataPlot->setObjectName(QStringLiteral("dataPlot"));
    dataPlot->showHorizontalGrid = true;
    dataPlot->showVerticalGrid = false;
    letterDataDock = makeDock("LetterDataDkWdg", QStringLiteral("Letter Data"), dataPlot, Qt::TopDockWidgetArea);
    decodedTextArea = new RenderArea2;
    decodedTextArea->setObjectName(QStringLiteral("decodedTextArea"));
    decodedTextDock =
        makeDock("DecodedTextDkWdg", QStringLiteral("Decoded Text"), decodedTextArea, Qt::TopDockWidgetArea);
    letterMatrixArea = new RenderArea2;
    letterMatrixArea->setObjectName(QStringLiteral("letterMatrixArea"));
    letterMatrixArea->setBackgroundRole(QPalette::Base);
    letterMatrixArea->setMinimumSize(730, 217);
    letterMatrixArea->resize(730, 217);
    letterMatrixDock =
        makeDock("LetterMatrixDkWdg", QStringLiteral("Letter Matrix"), letterMatrixArea, Qt::BottomDockWidgetArea);
    letterMatrixDock->setFloating(true);
    // Both pictures are drawn once before the event filters are installed; from then on a resize
    // redraws them.
    drawLetterMatrix();
    drawDecodedText();
    decodedTextArea->installEventFilter(this);
    letterMatrixArea->installEventFilter(this);
    letterMatrixDock->hide();
}

void BOLDDecodingMW::createResponsePlots() {
    // A widget accepts no second layout while it has one, so the old grid must go first. Deleting
    // a layout leaves its widgets alive, which is why the plots are deleted separately.
    delete centralWidget()->layout();
    qDeleteAll(responsePlots);
    auto* grid = new QGridLayout(centralWidget());
    // At least one point, so that the range below is taken from data even with an unset window
    // size. The placeholder is a ramp: size 4 gives the heights 0, 0.25, 0.5 and 0.75 at x = 1 to
    // 4.
    const int size = std::max(1, windowSettings.idealResponseWindowSize);
    for (int r = 0; r < letterResponses; r++) {
        auto* plot = new Plotter;
        plot->setObjectName(QStringLiteral("responsePlot%1").arg(r));
        std::vector<QPointF> placeholder;
        for (int i = 0; i < size; i++)
            placeholder.emplace_back(i + 1, static_cast<double>(i) / size);
        plot->setCurveData(0, placeholder);
        plot->setCurveStyle(0, CurveStyle());
        plot->setRangeFromData();
        // Filled row by row with three plots per row: plot 4 goes to row 1, column 1.
        grid->addWidget(plot, r / 3, r % 3);
        plot->show(); // rebuilt while the window is shown: at once, not after the next event round
        responsePlots[static_cast<size_t>(r)] = plot;
    }
    // Without a complete set of ideal responses, as when the window is first built, the ramps stay
    // in place.
    if (idealResponses.size() == letterResponses) {
        for (int r = 0; r < letterResponses; r++) {
            Plotter* plot = responsePlots[static_cast<size_t>(r)];
            plot->setCurveData(0, numberedPoints(idealResponses[static_cast<size_t>(r)]));
            CurveStyle style;
            style.lineColor = QColor(200, 200, 100);
            style.lineWidth = 2;
            style.pointSize = 2;
            style.showLines = showIdealResponseLines;
            style.showPoints = false;
            plot->setCurveStyle(0, style);
            if (letterAssignmentVersion == 1 || letterAssignmentVersion == 2) {
                for (int row = 0; row < 3; row++) {
                    // The two versions number the symbols in different directions. In version 2
                    // plot 4 shows the neighbouring symbols 12, 13 and 14; in version 1 its three
                    // symbols are letterResponses apart, starting at 4.
                    const int symbol = letterAssignmentVersion == 1 ? letterResponses * row + r : 3 * r + row;
                    plot->scoreLabels[static_cast<size_t>(row)] = letterSymbol(symbol);
                }
            }
            plot->scoreLabels[3] = QStringLiteral(" ");
            plot->setRangeFromData();
            plot->refreshPixmap();
        }
    }
    // The plots are new objects, so the score mode chosen earlier has to be handed to them again.
    showCombinedScoreMode(combinedScoreShown);
}

// Mode 1 shows the product and mode 2 the weighted sum. With another mode the plots are still
// updated, but the status bar keeps its text.
void BOLDDecodingMW::showCombinedScoreMode(int mode) {
    for (Plotter* plot : responsePlots) {
        plot->scoreMode = mode;
        plot->refreshPixmap();
    }
    if (mode == 1)
        statusBar()->showMessage(QStringLiteral("Multiplication of corr and beta score is shown in middle of plots"));
    else if (mode == 2)
        statusBar()->showMessage(
            QStringLiteral("Weighted sum (tau = %1) of corr and beta score is shown in middle of plots")
                .arg(QString::number(windowSettings.corrBetaTau, 'g', 6)));
}

void BOLDDecodingMW::setDataCurveStyles() {
    // Curves v and v + 3 share a hue, strong and thick for the first three, lighter and thinner
    // for the others. This keeps the pairs chosen by the v % 3 filters recognisable.
    const QColor colours[decoderVOIs] = {{255, 0, 0},   {255, 0, 255},  {0, 255, 0},
                                         {255, 80, 80}, {220, 70, 220}, {80, 255, 80}};
    for (int v = 0; v < decoderVOIs; v++) {
        CurveStyle style;
        style.lineColor = colours[v];
        style.lineWidth = v < 3 ? 3 : 2;
        style.pointSize = 2;
        style.showLines = true;
        style.showPoints = true;
        dataPlot->setCurveStyle(v, style);
    }
}

void BOLDDecodingMW::drawDecodedText() {
    QPixmap& pixmap = decodedTextArea->pixmap;
    // The pixmap is replaced only when the pane has a new size; otherwise the old one is reused
    // and painted over.
    if (pixmap.size() != decodedTextArea->size())
        pixmap = QPixmap(decodedTextArea->size());
    pixmap.fill(QColor(50, 50, 50));
    QPainter painter;
    if (!painter.begin(&pixmap))
        return;
    const QString family = QApplication::font().family();
    const int width = pixmap.width();
    const int height = pixmap.height();

    // The font sizes follow from the scores of the three best letters, so the layout has to be
    // measured anew with each drawing.
    const std::array<int, 3> sizes = decodedLetterSizes(bestScores);
    QFont font(family, sizes[0]);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    QFontMetrics metrics(font);
    // Centred, but kept at least 10 pixels from the left edge. With a pane width of 800 and a
    // letter 40 pixels wide, x1 is 400 - 20 = 380.
    int x1 = width / 2 - metrics.horizontalAdvance(bestLetters[0]) / 2;
    if (x1 < 11)
        x1 = 10;
    const int baseline = metrics.height() / 2 + height / 4;
    painter.drawText(x1, baseline, bestLetters[0]);
    const int centre = x1 + metrics.horizontalAdvance(bestLetters[0]) / 2;

    const QColor followerColours[2] = {QColor(50, 150, 50), QColor(50, 50, 150)};
    for (int i = 1; i < 3; i++) {
        QFont follower(family, sizes[size_t(i)]);
        painter.setFont(follower);
        painter.setPen(followerColours[i - 1]);
        // The followers are centred 70 and 140 pixels to the right of the best letter's centre,
        // whatever their own font size.
        const int x = centre - QFontMetrics(follower).horizontalAdvance(bestLetters[size_t(i)]) / 2 + 70 * i;
        painter.drawText(x, baseline, bestLetters[size_t(i)]);
    }

    QFont textFont(family, 22);
    textFont.setWeight(QFont::Bold);
    painter.setFont(textFont);
    const QFontMetrics textMetrics(textFont);
    const int h = textMetrics.height();
    // A fixed column as wide as a W keeps the characters of the three lines aligned in a
    // proportional font.
    const int w = textMetrics.horizontalAdvance(QLatin1Char('W'));
    const int base = height - h / 2;
    const QColor textColours[3] = {QColor(200, 200, 50), QColor(150, 150, 100), QColor(100, 100, 100)};
    for (int i = 0; i < decodedTexts[0].size(); i++) {
        for (int line = 0; line < 3; line++) {
            const QString& text = decodedTexts[static_cast<size_t>(line)];
            // The loop runs over the length of the first text, so a shorter second or third line
            // is skipped at its missing positions.
            if (i >= text.size())
                continue;
            painter.setPen(textColours[line]);
            // The third line sits lowest and the first two line heights above it. With height 200
            // and h = 30 the baselines are 125, 155 and 185.
            painter.drawText(10 + i * w, base - (2 - line) * h, QString(text[i]));
        }
    }
}

void BOLDDecodingMW::drawLetterMatrix() {
    QPixmap& pixmap = letterMatrixArea->pixmap;
    // Never smaller than 730 x 217, even if the pane is, so the frame coordinates do not depend on
    // a small pane.
    const QSize size = letterMatrixArea->size().expandedTo(QSize(730, 217));
    if (pixmap.size() != size)
        pixmap = QPixmap(size);
    pixmap.fill(QColor(50, 50, 50));
    QPainter painter;
    if (!painter.begin(&pixmap))
        return;
    // Decoded once: the pane is redrawn every volume.
    static QHash<QString, QImage> cueImages;
    const QString name = letterMatrixImageName(positionInWindow);
    // The cache is static and thus shared by all decoder windows. A file that cannot be read is
    // kept as a null image, which draws nothing.
    auto cue = cueImages.find(name);
    if (cue == cueImages.end())
        cue = cueImages.insert(name, QImage(name));
    painter.drawImage(0, 0, *cue);
    // Whether frames belong in the picture depends on the position in the window; at other
    // positions just the cue image is shown.
    if (!letterMatrixShowsFrames(positionInWindow))
        return;
    const QColor colours[3] = {QColor(255, 0, 0), QColor(50, 200, 50), QColor(60, 60, 160)};
    for (int i = 0; i < 3; i++) {
        int row = -1;
        int column = -1;
        const QString& letter = markedLetters[static_cast<size_t>(i)];
        // The letters are in rank order, and the first one that is empty or not in the table ends
        // the marking, including that of the lower ranks.
        if (letter.isEmpty() || !findLetterPosition(letter, row, column))
            return;
        // The better the rank, the thicker the mark: 4, 3 and 2 nested frames.
        drawLetterFrames(painter, row, column, colours[i], 4 - i);
    }
}

void BOLDDecodingMW::redrawLetterMatrix() {
    drawLetterMatrix();
    // repaint paints before it returns, whereas update would wait for the event loop, so the new
    // cue is visible while the caller is still working.
    letterMatrixArea->repaint();
}

bool BOLDDecodingMW::eventFilter(QObject* watched, QEvent* event) {
    // A pane that changes its size gets its picture drawn anew at the new size; painting only
    // shows the picture.
    if (event->type() == QEvent::Resize) {
        if (watched == decodedTextArea)
            drawDecodedText();
        else if (watched == letterMatrixArea)
            drawLetterMatrix();
    }
    // The event is passed on and not consumed here, so the pane still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

// ---- Settings ---------------------------------------------------------------------------------------

void BOLDDecodingMW::fillSettingsDialog(BOLDDecodingSettingsDlg& dialog) const {
    const Kestrion* window = getMainWindow();
    dialog.NrOfVOIsSpBx->setValue(nrOfVOIs);
    if (const QtMendrelDoc* doc = document())
        dialog.availableROIs = static_cast<int>(doc->roiPlots.size());
    // The proposed length counts only the volumes after the skipped ones: 300 volumes with 2
    // skipped give 298 time points.
    if (window)
        dialog.NrOfTimePointsSpBx->setValue(window->NrOfVolumes - window->NrOfVolumesToSkip);
    const QString defaultResponses = joinPath(applicationFolder, QStringLiteral("IdealResponses_rg.rtc"));
    // An existing default file in the application folder takes precedence over the file used last;
    // the latter is offered only when the default is missing.
    if (QFileInfo::exists(defaultResponses))
        dialog.IdealResponsesFileEd->setText(defaultResponses);
    else if (!idealResponsesFile.isEmpty())
        dialog.IdealResponsesFileEd->setText(idealResponsesFile);
    dialog.SkipAtBeginOfTCsSpBx->setValue(windowSettings.skipTimePointsAtBegin);
    dialog.FullWindowSizeSpBx->setValue(windowSettings.fullWindowSize);
    dialog.SkipAtBeginSpBx->setValue(windowSettings.skipAtBeginOfWindow);
    dialog.SkipAtEndSpBx->setValue(windowSettings.skipAtEndOfWindow);
    dialog.IdealRespWindowSizeSpBx->setValue(windowSettings.idealResponseWindowSize);
    for (int c = 0; c < dialog.VOIWeightsTblWdg->columnCount(); c++)
        dialog.VOIWeightsTblWdg->setColumnWidth(c, 80);
    dialog.VOIWeightsTblWdg->resizeRowsToContents();
    dialog.WeightingTauDSpBx->setValue(windowSettings.corrBetaTau);
    // Values other than 1 and 2 select all six regions. takeSettingsFromDialog writes the same
    // coding back, so both places must be changed together.
    if (windowSettings.helperVOIsMode == 1)
        dialog.UseOnlyThreeSMAROIsOp->setChecked(true);
    else if (windowSettings.helperVOIsMode == 2)
        dialog.UseOnlyThreeTaskROIsOp->setChecked(true);
    else
        dialog.UseThreeTaskAndThreeSMAROIsOp->setChecked(true);
    if (letterAssignmentVersion == 1)
        dialog.LetterAssignmentVersion1Op->setChecked(true);
    else
        dialog.LetterAssignmentVersion2Op->setChecked(true);
}

void BOLDDecodingMW::takeSettingsFromDialog(const BOLDDecodingSettingsDlg& dialog) {
    letterAssignmentVersion = dialog.LetterAssignmentVersion1Op->isChecked() ? 1 : 2;
    windowSettings.corrBetaTau = static_cast<float>(dialog.WeightingTauDSpBx->value());
    idealResponsesFile = dialog.IdealResponsesFileEd->text();
    nrOfVOIs = dialog.NrOfVOIsSpBx->value();
    nrOfDataPoints = dialog.NrOfTimePointsSpBx->value();
    windowSettings.skipTimePointsAtBegin = dialog.SkipAtBeginOfTCsSpBx->value();
    windowSettings.fullWindowSize = dialog.FullWindowSizeSpBx->value();
    windowSettings.skipAtBeginOfWindow = dialog.SkipAtBeginSpBx->value();
    windowSettings.skipAtEndOfWindow = dialog.SkipAtEndSpBx->value();
    windowSettings.idealResponseWindowSize = dialog.IdealRespWindowSizeSpBx->value();
    // Computed after the time points and window sizes above have been taken over, because it
    // depends on them.
    nrOfLetters = letterCount(nrOfDataPoints, windowSettings);
    windowSettings.meanForPercSignalFrom = dialog.IdealResponseBaselineFromSpBx->value();
    windowSettings.meanForPercSignalTo = dialog.IdealResponseBaselineToSpBx->value();
    extraLinePositions = dialog.extraLinePoints;

    // Just a file name at this point; prepareDecoding puts the target folder in front. The colons
    // of the time are replaced because some file systems refuse them: 14:05:09 becomes 14-05-09.
    resultLogFile =
        QStringLiteral("KSR") +
        QStringLiteral("_AUTODECODED_%1.txt")
            .arg(QDateTime::currentDateTime().toString(Qt::TextDate).replace(QLatin1Char(':'), QLatin1Char('-')));
    // Without a readable file the arrays stay empty, as callSettingsDlg left them, and canRunNow
    // refuses the decoding actions.
    if (!idealResponsesFile.isEmpty() && QFileInfo::exists(idealResponsesFile))
        prepareDecoding();

    windowSettings.helperVOIsMode = dialog.UseThreeTaskAndThreeSMAROIsOp->isChecked() ? 3
                                    : dialog.UseOnlyThreeTaskROIsOp->isChecked()      ? 2
                                                                                      : 1;
    // Starts with zeros and copies no further than both tables reach, so a smaller dialog table
    // leaves the remaining weights at 0.
    TaskVOIWeights weights{};
    const WeightTable table = dialog.weightTable();
    for (size_t t = 0; t < weights.size() && t < table.size(); t++)
        for (size_t v = 0; v < weights[t].size() && v < table[t].size(); v++)
            weights[t][v] = table[t][v];
    taskVOIWeights = scaleTaskVOIWeights(weights);
    writeFileAtomically(QStringLiteral("ScaledTaskVOIWeights.txt"), scaledTaskVOIWeightsText(taskVOIWeights));
}

void BOLDDecodingMW::callSettingsDlg() {
    // The arrays are emptied before the dialog opens, so cancelling also leaves the decoder
    // without data. The decoding actions are then refused until the settings are accepted again.
    freeDataArrays();
    BOLDDecodingSettingsDlg dialog(this);
    if (const Kestrion* window = getMainWindow())
        dialog.setPalette(window->dialogPalette);
    fillSettingsDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    takeSettingsFromDialog(dialog);
}

void BOLDDecodingMW::freeDataArrays() {
    voiData.clear();
    windowData.clear();
    idealResponses.clear();
}

void BOLDDecodingMW::allocateDataArrays() {
    // Negative sizes become 0 and the region count at least 1, since a negative number cast to
    // size_t would ask for an enormous vector.
    const size_t vois = static_cast<size_t>(std::max(1, nrOfVOIs));
    const size_t window = static_cast<size_t>(std::max(0, windowSettings.idealResponseWindowSize));
    voiData.assign(vois, std::vector<float>(static_cast<size_t>(std::max(0, nrOfDataPoints)), 0.0f));
    windowData.assign(vois, std::vector<float>(window, 0.0f));
    idealResponses.assign(letterResponses, std::vector<float>(window, 0.0f));
    setDataCurveStyles();
}

void BOLDDecodingMW::prepareDecoding() {
    allocateDataArrays();
    // Has to come after the allocation, which resizes and zeroes idealResponses, and before the
    // plots are built and the region data reloaded, since both look at the loaded responses.
    if (!readIdealResponsesRTC(idealResponsesFile, windowSettings.idealResponseWindowSize, idealResponses)) {
        idealResponses.clear(); // no letter is decoded against responses that were not read
        informationMessageBox(QStringLiteral("INFO - Problem loading RTC file with ideal responses!"), QString(), this);
        return;
    }
    createResponsePlots();
    // Done once per accepted dialog, because takeSettingsFromDialog sets a bare name each time.
    if (const Kestrion* window = getMainWindow())
        resultLogFile = joinPath(window->TargetFolder, resultLogFile);
    // During a run the curves arrive volume by volume through processRealTimeTR; otherwise the
    // finished run is copied here in one step.
    if (!runInProgress() && document())
        reloadROIDataForOfflineAnalysis();
    QFile log(resultLogFile);
    // Opening with Truncate creates the log empty and shows early whether it can be written.
    // decodeLetter later appends to the same path.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open output file \"%1\" for writing.").arg(resultLogFile),
                          QString(), this);
        return;
    }
    log.close();
    // The indices are advanced before use, so -1 makes the first letter and the first time point
    // 0.
    currentLetterIndex = -1;
    currentTimePoint = -1;
    positionInWindow = -1;
    windowCompletePending = false;
    for (QString& text : decodedTexts)
        text.clear();
    drawDecodedText();
    decodedTextArea->update();
}

// ---- Matching mode ------------------------------------------------------------------------------------

void BOLDDecodingMW::checkABCDMode() {
    abcdMode = actionABCDMode->isChecked();
}
void BOLDDecodingMW::useOnlyCorrForComparisonWithIdealResponses() {
    useBetaForTask = false;
}
void BOLDDecodingMW::useCorrForShapeAndBetaForTaskSelection() {
    useBetaForTask = true;
}

// Both comparison entries show the same flag, one of them inverted, so exactly one is checked when
// the menu appears.
void BOLDDecodingMW::slotPreparationMenuAboutToShow() {
    actionCorr_For_Shape_Beta_For_Task->setChecked(useBetaForTask);
    actionCalculate_corr_for_comparison->setChecked(!useBetaForTask);
    actionABCDMode->setChecked(abcdMode);
}

// ---- Live and replay ----------------------------------------------------------------------------------

void BOLDDecodingMW::copyROICurves(int lastTimePoint, int emptyEntryLastTimePoint) {
    const QtMendrelDoc* doc = document();
    for (int v = 0; v < nrOfVOIs && v < static_cast<int>(voiData.size()); v++) {
        std::vector<float>& row = voiData[static_cast<size_t>(v)];
        const TimeCoursePlotDlg* plot = doc->roiPlots.value(v);
        // Limited to the row's length: with 298 data points, a last time point of 299 is cut to
        // 297. An end of -1 copies nothing.
        const int last = std::min(plot ? lastTimePoint : emptyEntryLastTimePoint, static_cast<int>(row.size()) - 1);
        for (int t = 0; t <= last; t++) {
            // A region without a plot gets a constant course, so its row exists but carries no
            // signal.
            if (!plot)
                row[static_cast<size_t>(t)] = 0.5f;
            else if (t < plot->nrOfTimePoints)
                row[static_cast<size_t>(t)] = plot->getValue(0, t);
        }
    }
}

// Called for each volume of a live run. It takes the time point from the main window, refreshes
// the curves, and decodes a completed window on the volume after its last one.
void BOLDDecodingMW::processRealTimeTR() {
    const Kestrion* window = getMainWindow();
    if (window)
        currentTimePoint = window->currentTimePoint;
    const QtMendrelDoc* doc = document();
    if (!dataArraysAllocated() || !doc)
        return;
    const int rois = static_cast<int>(doc->roiPlots.size());
    // Three to six region windows are needed, and at least as many as the settings ask for. Until
    // then the volume is passed over with a status message, and a later call tries again.
    if (rois < 3 || rois > 6 || nrOfVOIs > rois) {
        statusBar()->showMessage(
            QStringLiteral("Decoding waits for %1 ROI windows; the run has %2.").arg(std::max(3, nrOfVOIs)).arg(rois));
        return;
    }
    nrOfAvailableROIs = rois;
    // The curves are copied from time point 0 again, also during the volumes skipped at the
    // beginning, so values changed in the plots since the last volume are picked up.
    copyROICurves(currentTimePoint, currentTimePoint);
    if (currentTimePoint >= nrOfDataPoints || currentTimePoint < windowSettings.skipTimePointsAtBegin)
        return;
    positionInWindow = positionInLetterWindow(currentTimePoint, windowSettings);
    // Set by the previous volume when it was the last of its window. With a window size of 20,
    // position 19 sets the flag, and the next call advances the letter index and decodes after the
    // curves have been copied once more.
    if (windowCompletePending) {
        currentLetterIndex++;
        processCurrentLetterWindow();
        windowCompletePending = false;
    }
    // On the last position the matrix is left as it is and only the flag is set; the decoding on
    // the next volume redraws it.
    if (positionInWindow != windowSettings.fullWindowSize - 1)
        redrawLetterMatrix();
    else
        windowCompletePending = true;
}

void BOLDDecodingMW::reloadROIDataForOfflineAnalysis() {
    const QtMendrelDoc* doc = document();
    if (!canRunNow(QStringLiteral("Reload ROI Data")))
        return;
    // canRunNow does not look at the document, and copyROICurves relies on one, so it is tested
    // here.
    if (!doc) {
        statusBar()->showMessage(QStringLiteral("Reload ROI Data needs a finished or reloaded run."));
        return;
    }
    const int rois = static_cast<int>(doc->roiPlots.size());
    if (rois < 3 || rois > 6)
        return;
    nrOfAvailableROIs = rois;
    if (nrOfVOIs < 1 || nrOfVOIs > rois)
        return;
    // Real curves are copied over the whole run, but entries without a plot only up to the current
    // time point.
    copyROICurves(doc->NrOfVolumes - 1, currentTimePoint);
}

void BOLDDecodingMW::runWithTimer() {
    // The true argument allows the replay while a run is active, unlike the other Run menu
    // actions.
    if (!canRunNow(QStringLiteral("Run With Timer"), true) || nrOfDataPoints == 0 || nrOfVOIs == 0)
        return;
    // Replay goes on from the current time point; nextTR advances it before use, so after fresh
    // settings the first tick handles time point 0.
    replayTimer->start(replayIntervalMs);
}

void BOLDDecodingMW::nextTR() {
    if (nrOfDataPoints == 0 || nrOfVOIs == 0)
        return;
    currentTimePoint++;
    // The end is tested after the increment, so the last tick stops the timer and decodes nothing.
    if (currentTimePoint >= nrOfDataPoints) {
        replayTimer->stop();
        return;
    }
    if (currentTimePoint < windowSettings.skipTimePointsAtBegin)
        return;
    positionInWindow = positionInLetterWindow(currentTimePoint, windowSettings);
    // All data is already present in a replay, so the letter is decoded on the last position
    // itself, without the pending flag of the live path.
    if (positionInWindow != windowSettings.fullWindowSize - 1) {
        redrawLetterMatrix();
    } else {
        currentLetterIndex++;
        processCurrentLetterWindow();
    }
}

void BOLDDecodingMW::goToNextLetter() {
    if (!canRunNow(QStringLiteral("Next Letter")))
        return;
    // From -1 the first step gives letter 0, and at the end the index stays on the last letter.
    // The inner max keeps the upper bound at 0 or more, as clamp requires; with no letters the
    // range check in processCurrentLetterWindow then stops.
    currentLetterIndex = std::clamp(currentLetterIndex + 1, 0, std::max(0, nrOfLetters - 1));
    processCurrentLetterWindow();
}

void BOLDDecodingMW::goToPreviousLetter() {
    if (!canRunNow(QStringLiteral("Previous Letter")))
        return;
    currentLetterIndex = std::clamp(currentLetterIndex - 1, 0, std::max(0, nrOfLetters - 1));
    for (QString& text : decodedTexts)
        text.chop(2);
    drawDecodedText();
    decodedTextArea->update();
    processCurrentLetterWindow();
}

// ---- Decoding -----------------------------------------------------------------------------------------

void BOLDDecodingMW::processCurrentLetterWindow() {
    // The shared entry for live, replay and manual steps, so the index is checked here against the
    // number of letters the data can hold.
    if (nrOfDataPoints == 0 || nrOfVOIs == 0 || !dataArraysAllocated() || currentLetterIndex < 0 ||
        currentLetterIndex >= nrOfLetters)
        return;
    decodeLetter(currentLetterIndex);
    const QString path = windowImagePath();
    QDir().mkpath(getDirectory(path));
    // grab renders the window with its current contents, so it has to follow decodeLetter to show
    // this letter's result.
    writePngAtomically(path, grab().toImage());
}

QString BOLDDecodingMW::windowImagePath() const {
    const Kestrion* window = getMainWindow();
    QString folder = window ? window->FeedbackTargetFolder : QString();
    // Without a feedback folder the images go to the current directory.
    if (folder.isEmpty())
        folder = getCurrentDirWithSlash();
    const QString baseName = window ? window->projectBaseName : QString();
    // Numbered from 1: letter 0 of a project named "run" is stored as "BOLDDecoder-run-1.png".
    // Decoding the same letter again leads to the same name.
    return joinPath(folder, QStringLiteral("BOLDDecoder-")) + baseName + QLatin1Char('-') +
           QString::number(currentLetterIndex + 1) + QStringLiteral(".png");
}

void BOLDDecodingMW::decodeLetter(int letter) {
    QFile log(resultLogFile);
    // The log is opened first, so a letter that cannot be logged is not decoded or shown either.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open output file \"%1\" for writing.").arg(resultLogFile),
                          QString(), this);
        return;
    }
    // The loops below read decoderVOIs courses and letterResponses responses without further
    // checks, so fewer of either end the decoding here.
    if (voiData.size() < static_cast<size_t>(decoderVOIs) || idealResponses.size() != letterResponses)
        return;
    VOIData window = percentSignalWindow(voiData, letter, windowSettings);
    // The result goes into a local first, so when there is no window for this letter, windowData
    // keeps the previous one.
    if (window.empty())
        return;
    windowData = std::move(window);
    const int size = windowSettings.idealResponseWindowSize;
    for (int v = 0; v < decoderVOIs; v++)
        dataPlot->setCurveData(v, numberedPoints(windowData[static_cast<size_t>(v)]));
    dataPlot->setRangeFromData();
    // Leaves one sample of margin on both sides of the points 1 to size. The tick number is size /
    // 10, so 4 for a window of 40.
    dataPlot->setXRange(0, size + 1);
    dataPlot->setNumXTicks(size / 10);
    dataPlot->showMarkers = !extraLinePositions.isEmpty();
    dataPlot->markerPositions = extraLinePositions;
    dataPlot->refreshPixmap();

    LetterDecodingOptions options;
    options.useBetaForTask = useBetaForTask;
    options.abcdMode = abcdMode;
    options.taskVOIWeights = taskVOIWeights;
    // Kept in a member, so the scores of the last letter remain available after this call; d is
    // only a short name for it.
    lastDecoding = decodeLetterWindow(windowData, idealResponses, windowSettings, options);
    const LetterDecoding& d = lastDecoding;
    log.write(d.log);

    for (int r = 0; r < letterResponses; r++) {
        Plotter* plot = responsePlots[static_cast<size_t>(r)];
        for (int t = 0; t < letterTasks; t++) {
            plot->corrValues[size_t(t)] = d.shape[r][t];
            // The score tables are indexed by response and then task, while rankColour takes the
            // task first.
            plot->corrColors[size_t(t)] = rankColour(d.shapeTop, t, r);
            // Without the beta comparison only the correlation values are refreshed; the beta,
            // product and sum entries of the plot are not written.
            if (!useBetaForTask)
                continue;
            plot->betaValues[size_t(t)] = d.betaScore[r][t];
            const float score = d.betaScore[r][t];
            // Coloured by value and not by position, so equal scores share the better colour. The
            // exact comparison needs largestBetaScores to hold unchanged copies of these scores.
            plot->betaColors[size_t(t)] = score == d.largestBetaScores[0]   ? bestMarkColour
                                          : score == d.largestBetaScores[1] ? secondMarkColour
                                          : score == d.largestBetaScores[2] ? thirdMarkColour
                                                                            : otherMarkColour;
            plot->productValues[size_t(t)] = d.product[r][t];
            plot->productColors[size_t(t)] = rankColour(d.productTop, t, r);
            plot->sumValues[size_t(t)] = d.weighted[r][t];
            plot->sumColors[size_t(t)] = rankColour(d.weightedTop, t, r);
        }
        if (!useBetaForTask)
            for (int entry = 3; entry < 6; entry++)
                plot->corrValues[size_t(entry)] = -100;
        plot->refreshPixmap();
    }

    // The members have to be set before drawing: the matrix reads markedLetters, and the text pane
    // reads bestLetters, bestScores and decodedTexts.
    bestLetters = d.bestLetters;
    bestScores = d.bestScores;
    markedLetters = bestLetters;
    redrawLetterMatrix();
    for (int i = 0; i < 3; i++)
        decodedTexts[size_t(i)] += bestLetters[size_t(i)];
    drawDecodedText();
    decodedTextArea->repaint();
}

// ---- Data plot curves -----------------------------------------------------------------------------------

void BOLDDecodingMW::showDataCurves(bool (*shown)(int curve)) {
    for (int v = 0; v < nrOfAvailableROIs; v++) {
        dataPlot->setCurveLinesVisible(v, shown(v));
        dataPlot->setCurvePointsVisible(v, shown(v));
    }
}

void BOLDDecodingMW::showAllCurvesInDataPlot() {
    showDataCurves([](int) { return true; });
}
void BOLDDecodingMW::showTaskCurvesInDataPlot() {
    // Curves 0 to 2 are the task regions and curves from 3 on the SMA regions.
    showDataCurves([](int v) { return v < 3; });
}
void BOLDDecodingMW::showSMACurvesInDataPlot() {
    showDataCurves([](int v) { return v >= 3; });
}
void BOLDDecodingMW::showTaskAndSMA1InDataPlot() {
    // Picks one task curve and the SMA curve three places later: remainder 0 means curves 0 and 3,
    // remainder 1 means 1 and 4, remainder 2 means 2 and 5.
    showDataCurves([](int v) { return v % 3 == 0; });
}
void BOLDDecodingMW::showTaskAndSMA2InDataPlot() {
    showDataCurves([](int v) { return v % 3 == 1; });
}
void BOLDDecodingMW::showTaskAndSMA3InDataPlot() {
    showDataCurves([](int v) { return v % 3 == 2; });
}

void BOLDDecodingMW::manageDataCurves() {
    auto* dialog = new SelectDecodingDataCurvesDlg(this);
    // The dialog is shown without blocking, so it must outlive this function and deletes itself
    // when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the signals are connected, so opening the dialog does not change which curves are
    // visible.
    dialog->ShowAllCurvesOp->setChecked(true);
    connect(dialog, &SelectDecodingDataCurvesDlg::showAllCurves, this, &BOLDDecodingMW::showAllCurvesInDataPlot);
    connect(dialog, &SelectDecodingDataCurvesDlg::showTaskCurves, this, &BOLDDecodingMW::showTaskCurvesInDataPlot);
    connect(dialog, &SelectDecodingDataCurvesDlg::showSMACurves, this, &BOLDDecodingMW::showSMACurvesInDataPlot);
    connect(dialog, &SelectDecodingDataCurvesDlg::showTaskAndSMA1, this, &BOLDDecodingMW::showTaskAndSMA1InDataPlot);
    connect(dialog, &SelectDecodingDataCurvesDlg::showTaskAndSMA2, this, &BOLDDecodingMW::showTaskAndSMA2InDataPlot);
    connect(dialog, &SelectDecodingDataCurvesDlg::showTaskAndSMA3, this, &BOLDDecodingMW::showTaskAndSMA3InDataPlot);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Placed at the top right of the primary screen.
    dialog->move(screen.right() - dialog->frameGeometry().width(), 0);
    dialog->show();
    curvesDialog = dialog;
}

// ---- Keys -------------------------------------------------------------------------------------------------

void BOLDDecodingMW::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_P:
    case Qt::Key_B:
        goToPreviousLetter();
        break;
    case Qt::Key_N:
        goToNextLetter();
        break;
    case Qt::Key_L:
        // The dock starts hidden, and this key brings it up with a freshly drawn picture.
        letterMatrixDock->show();
        redrawLetterMatrix();
        break;
    case Qt::Key_I:
        // The flag is kept as well as applied, because createResponsePlots reads it when it builds
        // the plots anew.
        showIdealResponseLines = !showIdealResponseLines;
        for (Plotter* plot : responsePlots)
            plot->setCurveLinesVisible(0, showIdealResponseLines);
        break;
    case Qt::Key_M:
        // Switches between product and weighted sum; from another mode the first press selects the
        // product.
        combinedScoreShown = combinedScoreShown == 1 ? 2 : 1;
        showCombinedScoreMode(combinedScoreShown);
        break;
    default:
        // Other keys go to the base class, so its normal handling still works.
        QMainWindow::keyPressEvent(event);
    }
}

// ---- Empirical ideal responses ----------------------------------------------------------------------------

void BOLDDecodingMW::writeIdealResponsesRTC(const VOIData& courses, EmpiricalROIs rois, const EmpiricalWindow& window,
                                            const QString& path) {
    VOIData responses;
    QString error;
    // Uses the decoderProtocol member, which both callers fill just before the call. If the
    // responses cannot be built, the reason is shown and no file is written.
    if (!buildEmpiricalResponses(courses, decoderProtocol, rois, window, responses, error)) {
        informationMessageBox(error, QString(), this);
        return;
    }
    if (!writeFileAtomically(path, idealResponsesRTCText(responses)))
        warningMessageBox(QStringLiteral("ERROR: Unable to open file \"%1\"!").arg(path), QString(), this);
}

void BOLDDecodingMW::createEmpiricalIdealResponsesFileFromRTC() {
    CreateEmpiricalResponsesDlg dialog(this);
    // An empty data or result name ends the action silently, just like Cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.DataRTCFileEd->text().isEmpty() ||
        dialog.IdealResponsesFileEd->text().isEmpty())
        return;
    VOIData courses;
    QString error;
    if (!readSixROITimeCourses(dialog.DataRTCFileEd->text(), courses, error)) {
        warningMessageBox(error, QString(), this);
        return;
    }
    // Read into a local list first, so a protocol that cannot be read leaves the previous
    // decoderProtocol in place.
    std::vector<DecoderCondition> conditions;
    if (!readDecoderProtocol(dialog.ProtocolFileEd->text(), conditions, error)) {
        warningMessageBox(error, QString(), this);
        return;
    }
    decoderProtocol = std::move(conditions);
    // A protocol from a file may have more than 10 conditions, while the path from the run's own
    // data asks for exactly 10.
    if (decoderProtocol.size() < 10) {
        informationMessageBox(QStringLiteral("WARNING - Can not create reference file: protocol needs to have 10 "
                                             "conditions (rest + 3 tasks with 3 durations)."),
                              QString(), this);
        return;
    }
    writeIdealResponsesRTC(courses, dialog.roiOption(), dialog.window(), dialog.IdealResponsesFileEd->text());
}

void BOLDDecodingMW::createEmpiricalIdealResponsesFileFromKSR() {
    const QtMendrelDoc* doc = document();
    // The curves must be complete to be averaged, so an active run is refused as well as a missing
    // document.
    if (runInProgress() || !doc) {
        informationMessageBox(
            runInProgress()
                ? QStringLiteral("Ideal responses can be created from the run's data once the run has ended.")
                : QStringLiteral("Ideal responses from KSR data need a finished or reloaded run."),
            QStringLiteral("The responses are averaged over the run's trials of the 9 task conditions."), this);
        return;
    }
    CreateEmpiricalResponsesDlg dialog(this);
    // Data and protocol come from the document here, so the file inputs are hidden; adjustSize
    // then removes the space they took.
    dialog.ExternalInputGrpBx->hide();
    dialog.adjustSize();
    if (dialog.exec() != QDialog::Accepted || dialog.IdealResponsesFileEd->text().isEmpty())
        return;
    const EmpiricalROIs rois = dialog.roiOption();
    const int plots = static_cast<int>(doc->roiPlots.size());
    // Three regions are enough when only the task regions are wanted; the other choices need six.
    if (plots < 3 || (rois != EmpiricalROIs::TaskOnly && plots < 6)) {
        informationMessageBox(QStringLiteral("WARNING - Can not create reference file: not enough ROIs."), QString(),
                              this);
        return;
    }
    if (doc->NrOfVolumes < 100) {
        informationMessageBox(QStringLiteral("WARNING - Can not create reference file: the run has %1 volumes, at "
                                             "least 100 are needed.")
                                  .arg(doc->NrOfVolumes),
                              QString(), this);
        return;
    }
    if (doc->NrOfConditions != 10) {
        informationMessageBox(QStringLiteral("WARNING - Can not create reference file: protocol needs to have 10 "
                                             "conditions (rest + 3 tasks with 3 durations)."),
                              QString(), this);
        return;
    }
    // Only 3, 4 or 6 courses are handed on: 5 plots give 4, and 8 give 6.
    const int courseCount = plots >= 6 ? 6 : plots >= 4 ? 4 : 3;
    VOIData courses(static_cast<size_t>(courseCount), std::vector<float>(static_cast<size_t>(doc->NrOfVolumes), 0.0f));
    // The courses start as zeros, so a missing plot, or volumes beyond the end of a plot, stay 0.
    for (int c = 0; c < courseCount; c++)
        if (const TimeCoursePlotDlg* plot = doc->roiPlots.value(c))
            for (int t = 0; t < doc->NrOfVolumes && t < plot->nrOfTimePoints; t++)
                courses[size_t(c)][size_t(t)] = plot->getValue(0, t);
    // The member is rebuilt from the document's protocol, since it may still hold the conditions
    // of an earlier file.
    decoderProtocol.clear();
    for (int c = 0; c < doc->NrOfConditions && c < static_cast<int>(doc->conditions.size()); c++) {
        const ProtocolCondition& source = doc->conditions[size_t(c)];
        DecoderCondition condition;
        condition.name = source.name;
        // nrOfIntervals decides how many entries of from and to are copied, so both lists of the
        // condition end up with equal length.
        for (int i = 0; i < source.nrOfIntervals; i++) {
            condition.from.push_back(source.from[size_t(i)]);
            condition.to.push_back(source.to[size_t(i)]);
        }
        decoderProtocol.push_back(condition);
    }
    writeIdealResponsesRTC(courses, rois, dialog.window(), dialog.IdealResponsesFileEd->text());
}
