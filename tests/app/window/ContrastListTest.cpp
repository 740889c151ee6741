// The main window's contrast list and threshold spin boxes over a small functional document.

#include "app/window/ContrastList.h"
#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>
#include <QTreeWidget>

#include <optional>
#include <string>
#include <vector>

namespace {

// Renders the cell's icon at a fixed size, 20 by 16 for the colour column and 16 by 16 for the
// other columns. The conversion to ARGB32 matters because QImage equality also compares the
// format, and plus() and empty() return that same format.
QImage iconImage(const QTreeWidgetItem* item, int column) {
    const QSize size = column == 3 ? QSize(20, 16) : QSize(16, 16);
    return item->icon(column).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Five contrasts cover the display codes the list starts from. In contrastSelected, 1 shows the
// ">" side, 2 the "<" side, 3 both and 0 neither, so the two columns act as two independent bits.
class ContrastListTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.projectType = QStringLiteral(".fmr");
        doc.NrOfContrasts = 5;
        doc.ContrastNames = {"A vs. B", "B vs. A", "C", "D", "E"};
        // Contrasts 1 and 2 are shown at the start. The tests below count maps from here: two, or
        // three once contrast 0 is shown as well.
        doc.contrastSelected = {0, 1, 3, 0, 0};
        doc.contrastColorR = {255, 0, 10, 20, 30};
        doc.contrastColorG = {0, 255, 10, 20, 30};
        doc.contrastColorB = {0, 0, 200, 20, 30};
        // The control is given the window and the tree but no document, so the window must hold
        // the document before updateMapList() fills the rows.
        window.functionalDoc = &doc;
        control = new ContrastListControl(window, &list);
        // Stands in for the colour dialog: it records the colour it was offered and answers with
        // nextColour. A default-constructed QColor is invalid, and that is how a test plays the
        // user's Cancel.
        control->colourChooser = [this](const QColor& initial, QWidget*) {
            chooserCalls.push_back(initial);
            return nextColour;
        };
        control->updateMapList();
    }
    QTreeWidgetItem* row(int i) { return list.topLevelItem(i); }
    QImage plus() { return control->plusBoxIcon.toImage().convertToFormat(QImage::Format_ARGB32); }
    QImage empty() { return control->emptyBoxIcon.toImage().convertToFormat(QImage::Format_ARGB32); }

    // Declared before the window, so it exists while the window is built and is destroyed after
    // it.
    RecordingDialogHandler dialogs;
    Kestrion window;
    QtMendrelDoc doc;
    QTreeWidget list;
    ContrastListControl* control = nullptr;
    std::vector<QColor> chooserCalls;
    QColor nextColour;
};

TEST_F(ContrastListTest, HeadersRowsIconsAndSwatches) {
    const QTreeWidgetItem* header = list.headerItem();
    ASSERT_EQ(list.columnCount(), 4);
    EXPECT_EQ(header->text(0), QStringLiteral("Contrast"));
    EXPECT_EQ(header->text(1), QStringLiteral(">"));
    EXPECT_EQ(header->text(2), QStringLiteral("<"));
    EXPECT_EQ(header->text(3), QStringLiteral("Color"));
    ASSERT_EQ(list.topLevelItemCount(), 5);
    // Names are shown with a leading blank, which is part of the text to compare.
    EXPECT_EQ(row(0)->text(0), QStringLiteral(" A vs. B"));
    struct Case {
        int row;
        bool greater, less;
    };
    // Rows 0, 1 and 2 carry the codes 0, 1 and 3. Code 2, the "<" side alone, is reached by clicks
    // and by the plug-in maps in later tests.
    for (const Case& c : std::vector<Case>{{0, false, false}, {1, true, false}, {2, true, true}}) {
        EXPECT_EQ(iconImage(row(c.row), 1), c.greater ? plus() : empty()) << c.row;
        EXPECT_EQ(iconImage(row(c.row), 2), c.less ? plus() : empty()) << c.row;
    }
    const QImage swatch = iconImage(row(2), 3);
    ASSERT_EQ(swatch.size(), QSize(20, 16));
    EXPECT_EQ(swatch.pixel(0, 0), qRgb(160, 160, 160));
    EXPECT_EQ(swatch.pixel(0, 2), qRgb(10, 10, 200));
    EXPECT_EQ(swatch.pixel(19, 13), qRgb(10, 10, 200));
    EXPECT_EQ(swatch.pixel(5, 14), qRgb(160, 160, 160));

    // The icons: outline, grey inside, transparent outside, white bars.
    const QImage plusIcon = plus(), minusIcon = control->minusBoxIcon.toImage().convertToFormat(QImage::Format_ARGB32);
    // The image is held by pointer, so it has to be a named local that outlives the table; the
    // temporary returned by empty() could not be used directly.
    struct Pixel {
        std::string name;
        const QImage* image;
        QPoint at;
        QRgb colour;
    };
    const QImage emptyIcon = empty();
    const std::vector<Pixel> pixels = {
        {"outline corner", &emptyIcon, {2, 2}, qRgba(0, 0, 0, 255)},
        {"outline corner opposite", &emptyIcon, {13, 13}, qRgba(0, 0, 0, 255)},
        {"inside", &emptyIcon, {7, 7}, qRgba(0xC0, 0xC0, 0xC0, 255)},
        {"outside", &emptyIcon, {1, 1}, qRgba(0, 0, 0, 0)},
        {"plus vertical bar", &plusIcon, {7, 4}, qRgba(255, 255, 255, 255)},
        {"plus horizontal bar", &plusIcon, {4, 8}, qRgba(255, 255, 255, 255)},
        {"plus beside the bars", &plusIcon, {5, 5}, qRgba(0xC0, 0xC0, 0xC0, 255)},
        {"minus has no vertical bar", &minusIcon, {7, 4}, qRgba(0xC0, 0xC0, 0xC0, 255)},
        {"minus horizontal bar", &minusIcon, {11, 7}, qRgba(255, 255, 255, 255)},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(p.image->pixel(p.at), p.colour) << p.name;
}

// Clicks on row 0 walk through the codes 0, 1, 3, 2 and back to 0: column 1 flips the 1 and column
// 2 flips the 2, each leaving the other alone.
TEST_F(ContrastListTest, ClicksToggleStatesAndFourMapsAtMost) {
    control->slotClickedContrastList(row(0), 1);
    EXPECT_EQ(doc.contrastSelected[0], 1);
    EXPECT_EQ(iconImage(row(0), 1), plus());
    EXPECT_TRUE(window.mapsChanged);
    // The codes are now 1, 1, 3, 0, 0. A contrast with both sides on counts as one map, so the
    // result is three and not four.
    EXPECT_EQ(doc.NrOfMaps, 3) << "the maps were recomputed for three contrasts";
    control->slotClickedContrastList(row(0), 2);
    EXPECT_EQ(doc.contrastSelected[0], 3);
    EXPECT_EQ(iconImage(row(0), 2), plus());
    control->slotClickedContrastList(row(0), 1);
    control->slotClickedContrastList(row(0), 2);
    EXPECT_EQ(doc.contrastSelected[0], 0);
    EXPECT_EQ(iconImage(row(0), 1), empty());

    // Four shown: ">" on a fifth changes nothing; a shown one's other column still toggles.
    doc.contrastSelected = {1, 1, 3, 2, 0};
    // The codes were assigned past the control, so NrOfMaps still has the count from the last
    // click. The refused click must leave that old number as it is; a recompute would count the
    // contrasts selected now.
    const int maps = doc.NrOfMaps;
    control->slotClickedContrastList(row(4), 1);
    EXPECT_EQ(doc.contrastSelected, (QVector<int>{1, 1, 3, 2, 0}));
    EXPECT_EQ(iconImage(row(4), 1), empty());
    EXPECT_EQ(doc.NrOfMaps, maps);
    // Row 3 goes from code 2 to 3. It is already one of the four shown, so the limit does not
    // stand in the way.
    control->slotClickedContrastList(row(3), 1);
    EXPECT_EQ(doc.contrastSelected[3], 3);

    // Column 0 and 3 clicks and clicks during a run.
    control->slotClickedContrastList(row(1), 0);
    control->slotClickedContrastList(row(1), 3);
    EXPECT_EQ(doc.contrastSelected[1], 1);
    window.runActive = true;
    // Cleared first, so that the flag seen below was raised by this click. The click during the
    // run still changes the code, from 1 to 0.
    doc.contrastsChangedDuringRun = false;
    control->slotClickedContrastList(row(1), 1);
    EXPECT_EQ(doc.contrastSelected[1], 0);
    EXPECT_TRUE(doc.contrastsChangedDuringRun);
}

// A double click on the colour column opens the chooser with the contrast's present colour, while
// other columns skip it. Outside a run both paths end in a recompute, which the tests observe
// through NrOfMaps.
TEST_F(ContrastListTest, DoubleClicksChooseColoursAndRecompute) {
    nextColour = QColor(1, 2, 3);
    control->slotDoubleClickedContrastList(row(2), 3);
    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(chooserCalls[0], QColor(10, 10, 200));
    EXPECT_EQ(doc.contrastColorR[2], 1);
    EXPECT_EQ(doc.contrastColorG[2], 2);
    EXPECT_EQ(doc.contrastColorB[2], 3);
    EXPECT_EQ(iconImage(row(2), 3).pixel(0, 5), qRgb(1, 2, 3));
    EXPECT_EQ(doc.NrOfMaps, 2);

    // Cancel keeps the colour but the maps are still recomputed.
    nextColour = QColor();
    // Written directly so that the recompute leaves a trace: the count can reach 3 only if the
    // maps are computed again after the cancelled dialog.
    doc.contrastSelected[0] = 1;
    control->slotDoubleClickedContrastList(row(2), 3);
    EXPECT_EQ(doc.contrastColorR[2], 1);
    EXPECT_EQ(doc.NrOfMaps, 3);

    // Other columns recompute without the dialog; during a run nothing happens.
    doc.contrastSelected[0] = 0;
    control->slotDoubleClickedContrastList(row(0), 1);
    EXPECT_EQ(chooserCalls.size(), 2u);
    EXPECT_EQ(doc.NrOfMaps, 2);
    window.runActive = true;
    // With contrast 0 selected again a recompute would give 3, so a count that stays at 2 shows
    // that the double click did nothing during the run.
    doc.contrastSelected[0] = 1;
    control->slotDoubleClickedContrastList(row(2), 3);
    EXPECT_EQ(chooserCalls.size(), 2u);
    EXPECT_EQ(doc.NrOfMaps, 2);
}

// With showPluginMaps set, the same list shows the plug-in maps in place of the contrasts, two
// rows instead of five. Their display codes live in the window's pluginMapDisplayStatus and use
// the same values as contrastSelected.
TEST_F(ContrastListTest, PluginMapsAndAddingContrasts) {
    window.showPluginMaps = true;
    window.pluginMapNames = {"ROI map", "Searchlight"};
    window.pluginMapDisplayStatus = {2, 0};
    doc.nrOfPluginMaps = 2;
    const int maps = doc.NrOfMaps;
    control->updateMapList();
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(row(1)->text(0), QStringLiteral(" Searchlight"));
    EXPECT_EQ(iconImage(row(0), 2), plus());
    EXPECT_EQ(iconImage(row(0), 3).pixel(3, 7), qRgb(255, 255, 100));
    // The click turns the second plug-in map's code from 0 to 1 and leaves the document's map
    // count alone.
    control->slotClickedContrastList(row(1), 1);
    EXPECT_EQ(window.pluginMapDisplayStatus, (QVector<int>{2, 1}));
    EXPECT_EQ(doc.NrOfMaps, maps) << "plug-in clicks never recompute contrast maps";

    // Contrasts are added only once the design has predictors and values.
    doc.addContrast(QStringLiteral("early"));
    EXPECT_EQ(doc.NrOfContrasts, 5);
    doc.fullNrOfPredictors = 3;
    doc.NrOfValues = 2;
    // fill() with a size resizes the vector as well, here to ten zeros, which equals five
    // contrasts times two values.
    doc.contrastValues.fill(0, 10);
    doc.addContrast(QStringLiteral("late"));
    ASSERT_EQ(doc.NrOfContrasts, 6);
    EXPECT_EQ(doc.ContrastNames.last(), QStringLiteral("late"));
    EXPECT_EQ(doc.contrastColorG.last(), 128);
    // With six contrasts, index 5 is the last valid one. Index 6 lies just past the end and must
    // be ignored, without growing the colour lists.
    doc.setContrastColor(5, 9, 8, 7);
    doc.setContrastColor(6, 1, 1, 1);
    EXPECT_EQ(doc.contrastColorB[5], 7);
    EXPECT_EQ(doc.contrastColorR.size(), 6);
}

// The spin boxes get wider ranges than the control accepts, so that values such as 0 or 150 reach
// it and are corrected there and not by the boxes. Four decimals let the smallest threshold,
// 0.0001, be shown.
class ThresholdControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.projectType = QStringLiteral(".fmr");
        for (QDoubleSpinBox* box : {&threshold, &colourMaximum}) {
            box->setRange(-100.0, 1000.0);
            box->setDecimals(4);
        }
        clusterSize.setRange(-10, 1000);
        multiSlice.setRange(-10, 1000);
        window.functionalDoc = &doc;
        controls = new ThresholdControls(window, &panel, &threshold, &colourMaximum, &clusterSize, &multiSlice);
        controls->updateThresholdInfo();
    }
    RecordingDialogHandler dialogs;
    Kestrion window;
    QtMendrelDoc doc;
    QWidget panel;
    // The boxes are children of the panel but also members. Being declared after it, they are
    // destroyed first and leave the panel's child list, so the panel's destructor does not try to
    // delete them.
    QDoubleSpinBox threshold{&panel}, colourMaximum{&panel};
    QSpinBox clusterSize{&panel}, multiSlice{&panel};
    ThresholdControls* controls = nullptr;
};

TEST_F(ThresholdControlsTest, SpinBoxesStoreAcceptedValuesAndMirrorTheDocument) {
    struct Case {
        std::string name;
        double thresholdValue;
        double colourValue; // < -50: not changed
        float storedThreshold, storedMaximum;
    };
    const std::vector<Case> cases = {
        {"threshold 0 is stored as 0.0001", 0.0, -99, 0.0001f, 8.0f},
        {"threshold 12 over maximum 10", 12.0, -99, 12.0f, 13.0f},
        {"maximum 2 under threshold 3", 3.0, 2.0, 3.0f, 4.0f},
    };
    // The cases build on each other. The second sets the maximum to 10 and then the threshold to
    // 12, which pushes the maximum to 12 + 1 = 13. The third starts from that 13, lowers the
    // threshold to 3, and its maximum of 2 is replaced by 3 + 1 = 4.
    for (const Case& c : cases) {
        if (c.name == "threshold 12 over maximum 10")
            colourMaximum.setValue(10.0);
        threshold.setValue(c.thresholdValue);
        if (c.colourValue > -50)
            colourMaximum.setValue(c.colourValue);
        EXPECT_FLOAT_EQ(doc.Threshold, c.storedThreshold) << c.name;
        EXPECT_FLOAT_EQ(doc.upperThreshold, c.storedMaximum) << c.name;
        EXPECT_DOUBLE_EQ(colourMaximum.value(), static_cast<double>(c.storedMaximum)) << c.name;
        EXPECT_TRUE(window.mapsChanged) << c.name;
        // Reset so that each later case has to raise the flag itself.
        window.mapsChanged = false;
    }
    clusterSize.setValue(0);
    EXPECT_EQ(doc.ClusterSizePixels, 1);
    EXPECT_EQ(clusterSize.value(), 1);
    // The multi-slice value is kept between 1 and 100 and is stored in the window, not in the
    // document. The box is set back to the stored value too.
    multiSlice.setValue(150);
    EXPECT_EQ(window.MultiSliceROISelection, 100);
    EXPECT_EQ(multiSlice.value(), 100);
    multiSlice.setValue(0);
    EXPECT_EQ(window.MultiSliceROISelection, 1);
}

TEST_F(ThresholdControlsTest, ThresholdLineFollowsOutsideARunOnly) {
    doc.mapType = 1;
    doc.mapDF1 = 120;
    threshold.setValue(3.0);
    // The number in brackets comes from mapDF1. The p value itself is left open; the next check
    // looks only at the closing full stop.
    EXPECT_TRUE(window.thresholdLine.startsWith(QStringLiteral(" Threshold: <b>t</b>(120) =  3.00, <b>p</b> = ")))
        << window.thresholdLine.toStdString();
    EXPECT_TRUE(window.thresholdLine.endsWith(QLatin1Char('.')));
    const QString before = window.thresholdLine;
    window.runActive = true;
    threshold.setValue(4.0);
    EXPECT_FLOAT_EQ(doc.Threshold, 4.0f);
    EXPECT_EQ(window.thresholdLine, before);
    // Changed behind the box's back: updateThresholdInfo() must still copy the document's value
    // into the box while a run is active.
    doc.Threshold = 5.5f;
    controls->updateThresholdInfo();
    EXPECT_DOUBLE_EQ(threshold.value(), 5.5);

    // A classifier's weight map keeps the t type and the GLM's degrees of freedom; its line says
    // what the map is, in its own units.
    window.runActive = false;
    doc.ContrastNames = QStringList{QStringLiteral("SVM Weights")};
    doc.NrOfContrasts = 1;
    doc.mapDF1 = 192;
    doc.Threshold = 0.01f;
    controls->updateThresholdInfo();
    EXPECT_EQ(window.thresholdLine, " Threshold: <b>SVM weight</b> =  0.01 (scaled: strongest voxel = 10).");
    // Only the contrast's name changes here; map type and degrees of freedom stay. The name alone
    // therefore switches the line between SVM weight and t.
    doc.ContrastNames = QStringList{QStringLiteral("Faces > Houses")};
    controls->updateThresholdInfo();
    EXPECT_TRUE(window.thresholdLine.startsWith(" Threshold: <b>t</b>(192) =  0.01"))
        << window.thresholdLine.toStdString();
    // Gives the last checks a known value, so that the 7.0 typed without a document can be told
    // from what was stored before.
    doc.Threshold = 5.5f;

    // Without a functional document nothing changes.
    window.runActive = false;
    window.functionalDoc = nullptr;
    window.mapsChanged = false;
    threshold.setValue(7.0);
    clusterSize.setValue(9);
    multiSlice.setValue(9);
    EXPECT_FLOAT_EQ(doc.Threshold, 5.5f);
    EXPECT_NE(doc.ClusterSizePixels, 9);
    EXPECT_NE(window.MultiSliceROISelection, 9);
    EXPECT_FALSE(window.mapsChanged);
}

} // namespace

namespace {

// The threshold panel in both window sizes, and back: every label of the row shows its whole text
// (the row's font gives way where the platform's is wider than the panel allows), and the smaller
// window gets its own font back.
TEST(ThresholdPanelLayout, LabelsShowTheirWholeTextInBothWindowSizes) {
    Kestrion window;
    window.show();
    std::optional<QFont> smallWindowFont;
    // The smaller size comes first and last: the first pass saves its font and the third compares
    // with it, after the larger layout has had its turn.
    for (int mode : {1, 2, 1}) {
        window.windowSizeMode = mode;
        window.layoutWindow();
        // Layouts are normally redone when the event loop runs. Activating this one makes the
        // label geometry read below belong to the current mode.
        window.InputPanelFrm->layout()->activate();
        const QRect panel = window.InputPanelFrm->contentsRect();
        for (QLabel* label : {window.ThresholdLbl, window.ClusterSizeLbl, window.MultiSliceROISelectionLbl}) {
            const std::string name = std::to_string(mode) + ' ' + label->text().toStdString();
            // The multi-slice label is hidden in mode 1 and shown in mode 2, so its text is
            // measured in mode 2 only.
            ASSERT_EQ(label->isHidden(), mode == 1 && label == window.MultiSliceROISelectionLbl) << name;
            if (label->isHidden())
                continue;
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
            EXPECT_TRUE(panel.contains(label->geometry())) << name;
        }
        if (mode == 1 && smallWindowFont)
            EXPECT_EQ(window.InputPanelFrm->font(), *smallWindowFont);
        else if (mode == 1)
            smallWindowFont = window.InputPanelFrm->font();
    }
}

} // namespace
