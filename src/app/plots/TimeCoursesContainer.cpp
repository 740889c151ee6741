/*
 * Builds a widget whose grid holds the ROI plots of the main window's functional document, under a
 * row of controls. The document's roiPlots list is read afresh for each relayout, mode change and
 * beta redraw; no list is kept here. The mode buttons lead to applyDisplayMode, which stores the
 * mode in the main window, where the constructor of a later container reads it. The options dialog
 * is built on demand, writes the common beta range into the fields of this class and has the plots
 * redrawn. Work on the plots is skipped while there is no main window or document.
 */
#include "app/plots/TimeCoursesContainer.h"

#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

// Sets up the controls first, then size and position, and last the mode buttons. No plots are
// placed here; that is left to relayout().
TimeCoursesContainer::TimeCoursesContainer(QWidget* parent) : QWidget(parent) {
    Kestrion* mainWindow = getMainWindow();
    // keyPressEvent needs the keyboard focus, so the container accepts it by tab and by click.
    setFocusPolicy(Qt::StrongFocus);
    if (mainWindow)
        setPalette(mainWindow->mainPalette);

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(4, 4, 4, 4);
    topRow->setSpacing(6);
    auto* optionsButton = new QPushButton(QStringLiteral("Options..."), this);
    connect(optionsButton, &QPushButton::clicked, this, &TimeCoursesContainer::onOptions);
    topRow->addWidget(optionsButton);
    topRow->addItem(new QSpacerItem(5, 10, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    showTCsRadio = new QRadioButton(QStringLiteral("Show TCs"), this);
    showBetasRadio = new QRadioButton(QStringLiteral("Show Betas"), this);
    showBothRadio = new QRadioButton(QStringLiteral("Show Both"), this);
    // The clicked signal does not come from setChecked(), so setting the initial mode at the end
    // of the constructor does not run these slots.
    connect(showTCsRadio, &QRadioButton::clicked, this, &TimeCoursesContainer::onShowOnlyTCs);
    connect(showBetasRadio, &QRadioButton::clicked, this, &TimeCoursesContainer::onShowOnlyBetas);
    connect(showBothRadio, &QRadioButton::clicked, this, &TimeCoursesContainer::onShowTCsAndBetas);
    topRow->addWidget(showTCsRadio);
    topRow->addWidget(showBetasRadio);
    topRow->addWidget(showBothRadio);
    topRow->addItem(new QSpacerItem(5, 10, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    topRow->addWidget(new QLabel(QStringLiteral("No. of rows:"), this));
    nrOfRowsSpinBox = new QSpinBox(this);
    nrOfRowsSpinBox->setRange(1, 20);
    nrOfRowsSpinBox->setValue(6);
    // Connected after setRange() and setValue(), so the initial 6 does not reach onNrOfRowsChanged
    // while gridLayout is still null.
    connect(nrOfRowsSpinBox, &QSpinBox::valueChanged, this, &TimeCoursesContainer::onNrOfRowsChanged);
    topRow->addWidget(nrOfRowsSpinBox);

    gridLayout = new QGridLayout;
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(0);
    // Stretch factors 1 and 100 give nearly all spare height to the plots.
    outer->addLayout(topRow, 1);
    outer->addLayout(gridLayout, 100);

    // Never narrower than the top row needs, so that no option's text is cut in the program's font.
    const QSize least = outer->minimumSize().expandedTo(QSize(400, 200));
    setMinimumSize(least);
    // The resize comes before the move because the move uses width(). On a primary screen 1920
    // wide, a container 450 wide goes to x = 1470, flush with the right edge.
    resize(std::max(450, least.width()), 300);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() - width(), 0);

    // Without a main window the mode is 0, which leaves all three buttons unchecked.
    const int mode = mainWindow ? mainWindow->betaPlotMode : 0;
    showTCsRadio->setChecked(mode == 1);
    showBetasRadio->setChecked(mode == 2);
    showBothRadio->setChecked(mode == 3);
}

TimeCoursesContainer::~TimeCoursesContainer() {
    // The dialog is created without a parent, so Qt's object tree does not free it. Deleting a
    // null pointer does nothing.
    delete optionsDialog;
}

// Calls the spin box's slot directly, because setting the box to the value it already has would
// emit no signal.
void TimeCoursesContainer::relayout() {
    onNrOfRowsChanged(nrOfRowsSpinBox->value());
}

// Empties the grid and fills it again column by column. With 6 rows, the plot at index 7 goes to
// row 7 % 6 = 1 and column 7 / 6 = 1.
void TimeCoursesContainer::onNrOfRowsChanged(int rows) {
    Kestrion* mainWindow = getMainWindow();
    // A row count of 0 would divide by zero in the placement below.
    if (!mainWindow || !mainWindow->functionalDoc || rows < 1)
        return;
    // This deletes the layout items, not the plot widgets they refer to; those live on and are
    // added again below.
    while (QLayoutItem* item = gridLayout->takeAt(0))
        delete item;
    const QList<TimeCoursePlotDlg*>& rois = mainWindow->functionalDoc->roiPlots;
    // Adding a plot also makes this container its parent, so plots still attached when the
    // container is destroyed go with it.
    for (int i = 0; i < rois.size(); i++)
        gridLayout->addWidget(rois[i], i % rows, i / rows);
}

// Mode 1 shows the time courses, 2 the betas and 3 both. Both parts of a plot are set explicitly,
// so the result does not depend on what it showed before.
void TimeCoursesContainer::applyDisplayMode(int mode) {
    Kestrion* mainWindow = getMainWindow();
    if (!mainWindow)
        return;
    // Stored before the document is checked, so a choice made without a document is not lost.
    mainWindow->betaPlotMode = mode;
    if (!mainWindow->functionalDoc)
        return;
    for (TimeCoursePlotDlg* roi : mainWindow->functionalDoc->roiPlots) {
        if (mode == 2)
            roi->hideTimeCoursePlot();
        else
            roi->showTimeCoursePlot();
        if (mode == 1)
            roi->hideBetaPlot();
        else
            roi->showBetaPlot();
        roi->update();
    }
}

void TimeCoursesContainer::onShowOnlyTCs() {
    applyDisplayMode(1);
}

void TimeCoursesContainer::onShowOnlyBetas() {
    applyDisplayMode(2);
}

void TimeCoursesContainer::onShowTCsAndBetas() {
    applyDisplayMode(3);
}

// Shows the dialog that already exists, or builds one from the current field values. Closing it by
// the window frame merely hides it, so it is found again here; its Close button discards it.
void TimeCoursesContainer::onOptions() {
    if (optionsDialog) {
        optionsDialog->show();
        return;
    }
    Kestrion* mainWindow = getMainWindow();
    optionsDialog = new QDialog;
    if (mainWindow)
        optionsDialog->setPalette(mainWindow->mainPalette);
    optionsDialog->setWindowTitle(QStringLiteral("TC Container Options"));
    optionsDialog->setObjectName(QStringLiteral("TCContainerOptionsDlg"));
    // Non-modal, so the plots stay usable while the range is being changed.
    optionsDialog->setModal(false);

    auto* layout = new QVBoxLayout(optionsDialog);
    auto* individual =
        new QRadioButton(QStringLiteral("Each beta plot uses own y value range (auto-scaling)"), optionsDialog);
    individual->setChecked(!useCommonBetaRange);
    connect(individual, &QRadioButton::clicked, this, &TimeCoursesContainer::onUseIndividualScalingForBetaPlots);
    layout->addWidget(individual);
    layout->addItem(new QSpacerItem(5, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto* common = new QRadioButton(QStringLiteral("All beta plots use same y value range:"), optionsDialog);
    common->setChecked(useCommonBetaRange);
    connect(common, &QRadioButton::clicked, this, &TimeCoursesContainer::onUseCommonScalingForBetaPlots);
    layout->addWidget(common);

    auto* rangeRow = new QHBoxLayout;
    rangeRow->setContentsMargins(0, 0, 0, 0);
    // The helper sets the value before the connections below are made, so filling the boxes
    // triggers no redraw.
    auto rangeBox = [this](double low, double high, double value) {
        auto* box = new QDoubleSpinBox(optionsDialog);
        box->setRange(low, high);
        box->setDecimals(1);
        box->setSingleStep(0.1);
        box->setValue(value);
        return box;
    };
    // The two ranges meet at 0, so the minimum cannot exceed the maximum, whichever box is changed
    // first.
    QDoubleSpinBox* minBox = rangeBox(-99.0, 0.0, commonBetaMin);
    QDoubleSpinBox* maxBox = rangeBox(0.0, 99.0, commonBetaMax);
    connect(minBox, &QDoubleSpinBox::valueChanged, this, &TimeCoursesContainer::onChangeMinValSpBx);
    connect(maxBox, &QDoubleSpinBox::valueChanged, this, &TimeCoursesContainer::onChangeMaxValSpBx);
    rangeRow->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    rangeRow->addWidget(new QLabel(QStringLiteral("Min value:"), optionsDialog));
    rangeRow->addWidget(minBox);
    rangeRow->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    rangeRow->addWidget(new QLabel(QStringLiteral("Max value:"), optionsDialog));
    rangeRow->addWidget(maxBox);
    rangeRow->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(rangeRow);
    layout->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(0, 0, 0, 0);
    closeRow->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* closeButton = new QPushButton(QStringLiteral("Close"), optionsDialog);
    // Without these two settings, Enter in one of the number boxes could press Close.
    closeButton->setDefault(false);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &TimeCoursesContainer::onCloseOptionsDlg);
    closeRow->addWidget(closeButton);
    layout->addLayout(closeRow);

    // The dialog needs its laid-out size now, because its width decides the position.
    optionsDialog->adjustSize();
    const int x = this->x() - optionsDialog->width();
    // Placed to the left of the container, or at x = 0 if there is no room: a container at 1470
    // and a dialog 400 wide give 1070, while a container at 300 gives -100 and therefore 0.
    optionsDialog->move(x < 1 ? 0 : x, y());
    optionsDialog->show();
    optionsDialog->raise();
}

// Deletion is deferred because this slot runs from the clicked signal of a button inside the
// dialog. The pointer is cleared at once, so the next onOptions builds a new dialog.
void TimeCoursesContainer::onCloseOptionsDlg() {
    if (optionsDialog)
        optionsDialog->deleteLater();
    optionsDialog = nullptr;
}

void TimeCoursesContainer::onUseIndividualScalingForBetaPlots() {
    useCommonBetaRange = false;
    redrawBetaPlots();
}

void TimeCoursesContainer::onUseCommonScalingForBetaPlots() {
    useCommonBetaRange = true;
    redrawBetaPlots();
}

// The value is kept even while individual scaling is selected, so it is there when the common
// range is switched on.
void TimeCoursesContainer::onChangeMinValSpBx(double value) {
    commonBetaMin = static_cast<float>(value);
    redrawBetaPlots();
}

void TimeCoursesContainer::onChangeMaxValSpBx(double value) {
    commonBetaMax = static_cast<float>(value);
    redrawBetaPlots();
}

// The range is a display setting: the plots are redrawn with the betas they hold.
void TimeCoursesContainer::redrawBetaPlots() {
    Kestrion* mainWindow = getMainWindow();
    if (!mainWindow || !mainWindow->functionalDoc)
        return;
    for (TimeCoursePlotDlg* roi : mainWindow->functionalDoc->roiPlots) {
        roi->redrawBetaPlot();
        roi->updatePlotPanes();
    }
}

// D without Shift or Control toggles the detrended ROI time courses through the main window. The
// modifier state is read from the shared inputState, not from the event.
void TimeCoursesContainer::keyPressEvent(QKeyEvent* event) {
    Kestrion* mainWindow = getMainWindow();
    if (event->key() == Qt::Key_D && !inputState.shiftHeld && !inputState.controlHeld && mainWindow)
        mainWindow->onToggleROITimeCoursesDetrended();
}
