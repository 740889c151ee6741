/*
 * Sets up and tears down the main window and defines the process-wide input state, stop flag and
 * folder names. The constructor builds the form first, because the later steps use its widgets,
 * then registers the window, adds the plot areas and creates the state timer without starting it.
 * The destructor undoes the application-wide registrations and deletes the tool windows that are
 * held by plain pointers.
 */
#include "app/window/Kestrion.h"

#include "feedback/FeedbackDisplays.h"
#include "classify/RealTimeClassifierControl.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursesContainer.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

InputState inputState;
bool stopRequest = false;
QString applicationFolder;
QString extensionsFolder;
QString pluginFolder;
QString dataFolder;
QString masterFileFolder;

namespace {

RenderArea* hiddenPlotArea(QWidget* window, const QString& name, int y) {
    auto* area = new RenderArea(window);
    area->setObjectName(name);
    area->setGeometry(632, y, 315, 103);
    area->hide();
    return area;
}

} // namespace

Kestrion::Kestrion(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    // The skin draws the window's frame and its window symbols.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Closing deletes the object, so the window must be created with new, never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    registerMainWindow(this, this);
    TogglePluginMapsOp->hide();

    // Tops of the three panes: 130 pixels apart at a height of 103, which leaves gaps of 27. The
    // time-course and beta areas of one index start on the same rectangle, both hidden.
    const int paneY[3] = {196, 326, 456};
    for (int i = 0; i < 3; i++) {
        timeCourseAreas[i] = hiddenPlotArea(this, QStringLiteral("TimeCourse%1").arg(i + 1), paneY[i]);
        betaPlotAreas[i] = hiddenPlotArea(this, QStringLiteral("BetaPlot%1").arg(i + 1), paneY[i]);
    }
    MultiSliceROISelectionSpBx->setMaximum(99);
    initDefaultPalettes();
    setFocusPolicy(Qt::StrongFocus);

    AutoAdvanceRunBtn->setText(QStringLiteral("Pre-Load ROI"));
    AutoStartRunBtn->setText(QStringLiteral("Pre-Load VOI"));
    setPreLoadROIToolTip();
    setPreLoadVOIToolTip();

    // Created here rather than by initVars so that a tick or a settings reader that runs before
    // initVars finds a timer; initVars connects and starts it.
    stateTimer = new QTimer(this);
    stateTimer->setInterval(stateTimerInterval);
    infoPane = LogInfos;

    qApp->installEventFilter(this);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    resetVOIColors();

    // The unique_ptr owns the container, which gets no parent here; the plain pointer is only an
    // alias and must not be deleted.
    ownedTimeCoursesContainer = std::make_unique<TimeCoursesContainer>();
    timeCoursesContainer = ownedTimeCoursesContainer.get();
    timeCoursesContainer->setObjectName(QStringLiteral("TimeCoursesContainer"));
    timeCoursesContainer->setWindowTitle(QStringLiteral("Time Courses Container"));
    stopTimePoint = -1;
}

Kestrion::~Kestrion() {
    qApp->removeEventFilter(this);
    // Deleted here while the window's members still exist; Qt deletes child widgets only later, in
    // the base destructor. Null pointers are harmless to delete.
    delete neurofeedbackDlg;
    neurofeedbackDlg = nullptr;
    delete realTimeSVMDlg;
    realTimeSVMDlg = nullptr;
    delete boldDecoder; // a window without parent
    boldDecoder = nullptr;
    // Another window registered meanwhile stays registered.
    if (getMainWindow() == this)
        registerMainWindow(nullptr, nullptr);
}

void Kestrion::stopStateTimerIfActive() {
    if (stateTimer && stateTimer->isActive())
        stateTimer->stop();
}

// Valid indices are 0 to 19; -1 or 20, for example, gives the default mode.
int Kestrion::roiDisplayModeOf(int roiIndex) const {
    if (roiIndex < 0 || roiIndex >= roiDisplayModeTableSize)
        return defaultROIDisplayMode;
    return roiDisplayModes[roiIndex];
}
