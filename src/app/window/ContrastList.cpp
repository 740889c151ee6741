/*
 * Ties a contrast tree and four spin boxes to the main window's functional document: input changes
 * stored values, then maps or overlays are recomputed and the views redrawn. ContrastListControl
 * keeps one display state per row, with a bit for each of the two box columns, in the document for
 * contrasts and in the window for plug-in maps. ThresholdControls passes each entered number
 * through an acceptance function, stores the result and writes it back into the box. Both look up
 * window.functionalDoc again at each use, and window.runActive decides whether work is done now or
 * put off.
 */
#include "app/window/ContrastList.h"

#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "realtime/stored/ContrastMaps.h"
#include "viewlogic/MapThresholds.h"

#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

namespace {

// The 16 x 16 box of the list: a black outline from (2, 2) to (13, 13) around grey, transparent
// outside, with the white bars of a plus or a minus sign.
QPixmap boxIcon(bool horizontalBar, bool verticalBar) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 2; y <= 13; y++)
        for (int x = 2; x <= 13; x++) {
            const bool outline = x == 2 || x == 13 || y == 2 || y == 13;
            image.setPixel(x, y, outline ? qRgb(0, 0, 0) : qRgb(0xC0, 0xC0, 0xC0));
        }
    // The bars are eight pixels long (4 to 11) and two thick (7 and 8), which centres them in the
    // box from 2 to 13. Swapping a and b turns the horizontal bar into the vertical one.
    for (int a = 4; a <= 11; a++)
        for (int b = 7; b <= 8; b++) {
            if (horizontalBar)
                image.setPixel(a, b, qRgb(255, 255, 255));
            if (verticalBar)
                image.setPixel(b, a, qRgb(255, 255, 255));
        }
    return QPixmap::fromImage(image);
}

// Returns the live vector, not a copy, so a write through the pointer changes the window's or the
// document's state directly.
QVector<int>* displayStates(Kestrion& window, QtMendrelDoc& d) {
    return window.showPluginMaps ? &window.pluginMapDisplayStatus : &d.contrastSelected;
}

} // namespace

// The list is the QObject parent, so this object is deleted with it. The window is kept by
// reference and must outlive both.
ContrastListControl::ContrastListControl(Kestrion& mainWindow, QTreeWidget* contrastList)
    : QObject(contrastList), window(mainWindow), list(contrastList) {
    emptyBoxIcon = boxIcon(false, false);
    plusBoxIcon = boxIcon(true, true);
    minusBoxIcon = boxIcon(true, false);
    colourChooser = [](const QColor& initial, QWidget* parent) { return QColorDialog::getColor(initial, parent); };
    connect(list, &QTreeWidget::itemClicked, this, &ContrastListControl::slotClickedContrastList);
    connect(list, &QTreeWidget::itemDoubleClicked, this, &ContrastListControl::slotDoubleClickedContrastList);
    list->setSelectionBehavior(QAbstractItemView::SelectItems);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Row numbers are used directly as contrast or plug-in map indexes, so the rows must stay in
    // the order in which they were added.
    list->setSortingEnabled(false);
    list->setColumnCount(4);
    list->setHeaderLabels(
        {QStringLiteral("Contrast"), QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("Color")});
    list->clear();
}

// The colour covers rows 2 to 13 across the full width, which leaves two grey lines above and
// below it and keeps the swatches of neighbouring rows apart.
void ContrastListControl::setSwatch(QTreeWidgetItem* item, const QColor& colour) {
    QImage swatch(20, 16, QImage::Format_RGB32);
    swatch.fill(QColor(160, 160, 160));
    for (int y = 2; y <= 13; y++)
        for (int x = 0; x < 20; x++)
            swatch.setPixel(x, y, colour.rgb());
    item->setIcon(3, QIcon(QPixmap::fromImage(swatch)));
}

void ContrastListControl::appendRow(const QString& name, int state, const QColor& colour) {
    // The new item is placed after the current last one, so the nth call makes row n - 1.
    auto* item = new QTreeWidgetItem(
        list, list->topLevelItemCount() > 0 ? list->topLevelItem(list->topLevelItemCount() - 1) : nullptr);
    item->setText(0, QStringLiteral(" ") + name);
    // State 1 marks the first box, 2 the second, 3 both, and other values neither.
    item->setIcon(1, QIcon(state == 1 || state == 3 ? plusBoxIcon : emptyBoxIcon));
    item->setIcon(2, QIcon(state == 2 || state == 3 ? plusBoxIcon : emptyBoxIcon));
    setSwatch(item, colour);
}

void ContrastListControl::updateMapList() {
    QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    if (window.showPluginMaps) {
        updatePluginMapList();
        return;
    }
    list->clear();
    // value() returns a default for an index past the end, so a short vector gives an empty name,
    // state 0 or colour part 0 instead of a failed access. Clamping to 0 to 255 keeps each QColor
    // valid.
    for (int c = 0; c < d->NrOfContrasts; c++)
        appendRow(d->ContrastNames.value(c), d->contrastSelected.value(c),
                  QColor(std::clamp(d->contrastColorR.value(c), 0, 255), std::clamp(d->contrastColorG.value(c), 0, 255),
                         std::clamp(d->contrastColorB.value(c), 0, 255)));
}

void ContrastListControl::updatePluginMapList() {
    QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    list->clear();
    // Plug-in maps all get the same yellow swatch; their names and states come from the window,
    // and only their number from the document.
    for (int i = 0; i < d->nrOfPluginMaps; i++)
        appendRow(window.pluginMapNames.value(i), window.pluginMapDisplayStatus.value(i), QColor(255, 255, 100));
}

// Gives -1 for a null item and for a child item, which the slots treat as no row.
int ContrastListControl::topLevelRow(QTreeWidgetItem* item) const {
    return item && !item->parent() ? list->indexOfTopLevelItem(item) : -1;
}

// Handles a click on one of the two boxes: it toggles the row's state, refreshes the icon and then
// brings the maps up to date. Clicks on the name or the colour change nothing here.
void ContrastListControl::slotClickedContrastList(QTreeWidgetItem* item, int column) {
    QtMendrelDoc* d = window.functionalDoc;
    const int row = topLevelRow(item);
    if (!d || row < 0 || (column != 1 && column != 2))
        return;
    QVector<int>& states = *displayStates(window, *d);
    const int count = window.showPluginMaps ? d->nrOfPluginMaps : d->NrOfContrasts;
    // Every entry the list can show has a state.
    if (states.size() < count)
        states.resize(count);
    // A refused click returns before the state, the icon or mapsChanged is touched.
    if (!displayStateClickAccepted(states.constData(), count, row))
        return;
    states[row] = toggledDisplayState(states[row], column);
    // Column 1 tests bit 1 and column 2 tests bit 2, so state 3 shows a plus in both. Only the
    // icon of the clicked column is redrawn.
    const int bit = column == 1 ? 1 : 2;
    item->setIcon(column, QIcon(states[row] & bit ? plusBoxIcon : emptyBoxIcon));
    window.mapsChanged = true;
    // Plug-in maps need no contrast computation, so a redraw is enough.
    if (window.showPluginMaps) {
        window.updateViews();
        return;
    }
    // During a run the change is only flagged and nothing is computed here. Outside a run,
    // multi-run data goes through the slot-wise computation below and other data through the
    // document's own.
    if (window.runActive)
        d->contrastsChangedDuringRun = true;
    else if (window.multiRun)
        computeSelectedContrastMaps();
    else
        d->computeContrastMaps();
}

void ContrastListControl::slotDoubleClickedContrastList(QTreeWidgetItem* item, int column) {
    QtMendrelDoc* d = window.functionalDoc;
    const int row = topLevelRow(item);
    if (!d || window.runActive || row < 0)
        return;
    if (column == 3) {
        chooseContrastColor(row);
        // The swatch is painted from the document's values and not from the dialog's answer, so a
        // cancelled choice leaves it as it was.
        setSwatch(item, QColor(std::clamp(d->contrastColorR.value(row), 0, 255),
                               std::clamp(d->contrastColorG.value(row), 0, 255),
                               std::clamp(d->contrastColorB.value(row), 0, 255)));
    }
    // Reached for a double click in any column, so double-clicking a row also serves to recompute
    // the maps.
    window.mapsChanged = true;
    if (window.multiRun)
        computeSelectedContrastMaps();
    else
        d->computeContrastMaps();
}

void ContrastListControl::chooseContrastColor(int contrast) {
    QtMendrelDoc* d = window.functionalDoc;
    // Repeats the slot's checks because this method is public and can be called with any index.
    if (!d || window.runActive || contrast < 0 || contrast >= d->NrOfContrasts)
        return;
    const QColor current(std::clamp(d->contrastColorR.value(contrast), 0, 255),
                         std::clamp(d->contrastColorG.value(contrast), 0, 255),
                         std::clamp(d->contrastColorB.value(contrast), 0, 255));
    const QColor chosen = colourChooser(current, &window);
    if (chosen.isValid())
        d->setContrastColor(contrast, chosen.red(), chosen.green(), chosen.blue());
}

void ContrastListControl::computeSelectedContrastMaps() {
    QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    // One map slot per selected contrast, in list order, each computed from the multi-run GLM.
    const std::vector<int> selected = selectedContrasts(d->contrastSelected, d->NrOfContrasts);
    // The maps are requested before the slot table is changed, so a failure leaves
    // nrOfUsableContrasts and contrastMapSlot at their earlier values.
    if (!d->zeroedContrastMaps(static_cast<long long>(selected.size()))) {
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating contrast maps!"));
        return;
    }
    d->nrOfUsableContrasts = static_cast<int>(selected.size());
    // Holds one entry per contrast, with -1 for those without a map. If contrasts 1 and 3 of four
    // are selected, the loop leaves -1, 0, -1, 1.
    d->contrastMapSlot.fill(-1, d->NrOfContrasts);
    for (std::size_t slot = 0; slot < selected.size(); slot++) {
        d->contrastMapSlot[selected[slot]] = static_cast<int>(slot);
        // Set before the call, which is given only the slot number. After the loop it stays at the
        // last selected contrast.
        d->currentContrast = selected[slot];
        d->computeContrastMapVoxelwise(static_cast<int>(slot));
    }
    // Overlays are rebuilt only after all slots are filled, and the views are redrawn last.
    d->selectContrastMaps();
    d->updateMapOverlays();
    window.mapsChanged = true;
    window.updateViews();
}

ThresholdControls::ThresholdControls(Kestrion& mainWindow, QWidget* panel, QDoubleSpinBox* threshold,
                                     QDoubleSpinBox* colorMaximum, QSpinBox* clusterSize, QSpinBox* multiSlice)
    : QObject(panel), window(mainWindow), thresholdBox(threshold), colorMaximumBox(colorMaximum),
      clusterSizeBox(clusterSize), multiSliceBox(multiSlice) {
    panel->setPalette(window.mainPalette);
    for (QWidget* box : {static_cast<QWidget*>(threshold), static_cast<QWidget*>(colorMaximum),
                         static_cast<QWidget*>(clusterSize), static_cast<QWidget*>(multiSlice)}) {
        QPalette white = box->palette();
        // Replaces only the text colour, for all colour groups, in a copy of the box's palette;
        // its other colours stay.
        white.setColor(QPalette::All, QPalette::Text, QColor(255, 255, 255));
        box->setPalette(white);
    }
    // A typed number is taken when its edit is finished, not at each keystroke: otherwise the first
    // digit is corrected against the threshold and rewrites the box under the user's fingers. The
    // arrows still act at once.
    for (QAbstractSpinBox* box :
         std::initializer_list<QAbstractSpinBox*>{threshold, colorMaximum, clusterSize, multiSlice})
        box->setKeyboardTracking(false);
    connect(threshold, &QDoubleSpinBox::valueChanged, this, &ThresholdControls::slotChangeThreshold);
    connect(colorMaximum, &QDoubleSpinBox::valueChanged, this, &ThresholdControls::slotChangeColorMaxThreshold);
    connect(clusterSize, &QSpinBox::valueChanged, this, &ThresholdControls::slotChangeClusterSize);
    connect(multiSlice, &QSpinBox::valueChanged, this, &ThresholdControls::slotChangeMultiSliceROISelection);
}

void ThresholdControls::mapsUpdated() {
    // Dereferences the document unchecked, so callers must test it first, as both slots do. The
    // final updateThresholdInfo shows the accepted values, which may differ from what was entered.
    QtMendrelDoc& d = *window.functionalDoc;
    // During a run the next volume rebuilds the overlays.
    if (!window.runActive)
        d.updateMapOverlays();
    window.mapsChanged = true;
    window.updateViews();
    updateThresholdInfo();
}

void ThresholdControls::slotChangeThreshold() {
    QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    d->Threshold = acceptedMapThreshold(static_cast<float>(thresholdBox->value()));
    // The order matters: the stored colour maximum is checked against the threshold just accepted,
    // so a new threshold can move the maximum as well.
    d->upperThreshold = acceptedColourMaximum(d->Threshold, d->upperThreshold);
    mapsUpdated();
}

void ThresholdControls::slotChangeColorMaxThreshold() {
    QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    d->upperThreshold = acceptedColourMaximum(d->Threshold, static_cast<float>(colorMaximumBox->value()));
    // Unlike a threshold change, a new maximum does not rebuild the overlays; the views are just
    // marked and redrawn.
    window.mapsChanged = true;
    window.updateViews();
    updateThresholdInfo();
}

void ThresholdControls::slotChangeClusterSize() {
    QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    d->ClusterSizePixels = acceptedClusterSize(clusterSizeBox->value());
    mapsUpdated();
}

void ThresholdControls::slotChangeMultiSliceROISelection() {
    if (!window.functionalDoc)
        return;
    // The count is kept in the window, not in the document, and changes no map, so only the boxes
    // and the threshold line are refreshed.
    window.MultiSliceROISelection = acceptedMultiSliceCount(multiSliceBox->value());
    updateThresholdInfo();
}

void ThresholdControls::updateThresholdInfo() {
    const QtMendrelDoc* d = window.functionalDoc;
    if (!d)
        return;
    {
        // Without the blockers each setValue could emit valueChanged and run the change slots
        // again, which themselves end in this method. The inner braces end the blocking once the
        // four boxes are set.
        const QSignalBlocker blockThreshold(thresholdBox), blockMaximum(colorMaximumBox), blockCluster(clusterSizeBox),
            blockSlices(multiSliceBox);
        thresholdBox->setValue(d->Threshold);
        colorMaximumBox->setValue(d->upperThreshold);
        clusterSizeBox->setValue(d->ClusterSizePixels);
        multiSliceBox->setValue(window.MultiSliceROISelection);
    }
    if (window.runActive)
        return;
    window.thresholdLine = thresholdLineText(d->mapType, d->mapDF1, d->mapDF2, d->Threshold,
                                             hasClassifierContrast(d->ContrastNames, d->NrOfContrasts));
}
