#pragma once
// The main window's contrast list and threshold controls: the rows of the contrasts (or of the
// plug-in maps) with their ">" and "<" boxes and colour swatches, and the four spin boxes of map
// threshold, colour maximum, cluster size and multi-slice count with the threshold line. Both work
// on widgets of the main window's form, handed in at construction, and on its functional document.

#include <QColor>
#include <QObject>
#include <QPixmap>

#include <functional>

class Kestrion;
class QDoubleSpinBox;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class ContrastListControl : public QObject {
    Q_OBJECT

public:
    // Builds the icons, connects the list's clicks and sets its selection mode; the list is cleared.
    ContrastListControl(Kestrion& window, QTreeWidget* list);

    QPixmap emptyBoxIcon;
    QPixmap plusBoxIcon;
    QPixmap minusBoxIcon;
    // The colour dialog; replaced by tests. An invalid colour means Cancel.
    std::function<QColor(const QColor& initial, QWidget* parent)> colourChooser;

    // Rebuilds the rows from the functional document (or the plug-in maps while they are shown).
    void updateMapList();
    void updatePluginMapList();
    void chooseContrastColor(int contrast);
    // Recomputes the maps of all selected contrasts and redraws the views.
    void computeSelectedContrastMaps();

public Q_SLOTS:
    void slotClickedContrastList(QTreeWidgetItem* item, int column);
    void slotDoubleClickedContrastList(QTreeWidgetItem* item, int column);

private:
    void appendRow(const QString& name, int state, const QColor& colour);
    void setSwatch(QTreeWidgetItem* item, const QColor& colour);
    int topLevelRow(QTreeWidgetItem* item) const;

    Kestrion& window;
    QTreeWidget* list;
};

class ThresholdControls : public QObject {
    Q_OBJECT

public:
    // Gives the panel the main palette and the spin boxes white text, and connects them.
    ThresholdControls(Kestrion& window, QWidget* panel, QDoubleSpinBox* threshold, QDoubleSpinBox* colorMaximum,
                      QSpinBox* clusterSize, QSpinBox* multiSlice);

    // Mirrors the document's values in the spin boxes (without their signals) and, unless a run is
    // active, rebuilds the main window's thresholdLine.
    void updateThresholdInfo();

public Q_SLOTS:
    void slotChangeThreshold();
    void slotChangeColorMaxThreshold();
    void slotChangeClusterSize();
    void slotChangeMultiSliceROISelection();

private:
    // After a threshold or cluster-size change: new overlays outside a run, views and texts.
    void mapsUpdated();

    Kestrion& window;
    QDoubleSpinBox* thresholdBox;
    QDoubleSpinBox* colorMaximumBox;
    QSpinBox* clusterSizeBox;
    QSpinBox* multiSliceBox;
};
