/*
 * Drives the stimulation protocol editor and its plot window through their real controls and
 * compares the protocol data, the widgets and the drawn pixels with expected values. Most tests
 * build an Editor, which opens the dialog without its modal run, add conditions and intervals by
 * clicks, and read the result from the dialog's public members. PlotFixture adds the plot window,
 * whose selected points become intervals of the current condition. Prompts, file choosers and
 * messages go to a RecordingDialogHandler, which hands out prepared answers and keeps what was
 * asked or said. Some updates come later than the click that causes them, so the tests wait for
 * the list, the icons and the title.
 */
#include "app/protocol-editor/StimulationProtocolDlg.h"
#include "support/FileTestSupport.h"
#include "protocol/ProtocolPlotFigure.h"
#include "support/ProtocolTestSupport.h"
#include "app/protocol-editor/ProtocolTimeCoursePlotDlg.h"
#include "protocol/PrtFile.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/RenderArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Finds a widget anywhere below the parent by object name and type. A widget of that name but
// another type counts as missing and gives null; the failure then shows the name.
template <typename T> T* child(QWidget& parent, const char* name) {
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The event is sent straight to the button, so buttons in the closed interval panel can be clicked
// without opening it first. A disabled button ignores the click.
void click(QWidget& parent, const char* name) {
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// from and to are parallel lists of equal length; entry k of both makes interval k.
std::vector<std::pair<int, int>> intervalsOf(const EditorCondition& c) {
    std::vector<std::pair<int, int>> list;
    for (size_t k = 0; k < c.from.size(); k++)
        list.emplace_back(c.from[k], c.to[k]);
    return list;
}

// An editor as the main window opens it (without the modal run), shown so that clicks reach it.
struct Editor {
    StimulationProtocolDlg dlg;
    explicit Editor(int tr = 2000) {
        dlg.NrOfTimePointsSpinBox->setValue(100);
        // The TR is set before init(), which copies it into the TR field.
        dlg.TR = tr;
        dlg.init();
        dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    // Adds a condition and waits for the list refresh that follows it.
    void addCondition() {
        // The list is filled some time after the click, so the count is taken first and the helper
        // waits until it has grown by one. Reading the list right after a click could still show
        // the old rows.
        const int before = dlg.m_ConditionList->count();
        click(dlg, "AddConditionBtn");
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_ConditionList->count() == before + 1; }, 5000));
    }
    // The button appends an interval to the current condition and shows it, so the two values set
    // next change the new interval and not an older one.
    void addInterval(int from, int to) {
        click(dlg, "AddIntervalBtn");
        dlg.m_IntervalFrom->setValue(from);
        dlg.m_IntervalTo->setValue(to);
    }
    void selectRow(int row) { dlg.m_ConditionList->setCurrentRow(row); }
    void setTrField(const QString& text) {
        dlg.m_TR->clear();
        // Typed key by key, so the field emits its edit signals as it does for a user.
        QTest::keyClicks(dlg.m_TR, text);
    }
};

TEST(StimulationProtocolDlg, ANewEditor) {
    StimulationProtocolDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral(" Stimulation Protocol"));
    EXPECT_EQ(dlg.ExpandBtn->text(), QStringLiteral("Intervals >>"));
    EXPECT_FALSE(dlg.intervalsPanelVisible);
    // The dialog is not shown in this test, so isVisible() would be false for all its children.
    // isVisibleTo() tells whether the widget would appear together with the dialog.
    EXPECT_FALSE(dlg.IntervalsGrpBx->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.OptionsBtn->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.m_TR->text(), QStringLiteral("0"));
    EXPECT_FALSE(dlg.m_TR->isReadOnly());
    EXPECT_TRUE(dlg.m_TimeInVolumes->isChecked());
    EXPECT_FALSE(dlg.m_TimeInMSecs->isChecked());
    // -1 means that no TR is known, although the field shows 0 for it.
    EXPECT_EQ(dlg.TR, -1);
    EXPECT_EQ(dlg.currentCondition, -1);
    EXPECT_EQ(dlg.protocol.timeCourseColor, (std::array<int, 3>{255, 255, 30}));
    EXPECT_EQ(dlg.protocol.referenceFuncColor, (std::array<int, 3>{30, 200, 30}));
    for (const char* name :
         {"m_Interval", "m_IntervalFrom", "m_IntervalTo", "m_FromVolume", "m_ToVolume", "m_FromOffset", "m_ToOffset"})
        EXPECT_EQ(child<QSpinBox>(dlg, name)->value(), 0) << name;
    EXPECT_EQ(dlg.m_ConditionList->palette().color(QPalette::Base), QColor(255, 255, 255));

    click(dlg, "ExpandBtn");
    EXPECT_EQ(dlg.ExpandBtn->text(), QStringLiteral("Intervals <<"));
    EXPECT_TRUE(dlg.IntervalsGrpBx->isVisibleTo(&dlg));

    // init() shows the TR and an empty, disabled interval panel.
    dlg.TR = 2000;
    dlg.init();
    EXPECT_EQ(dlg.m_TR->text(), QStringLiteral("2000"));
    EXPECT_FALSE(dlg.m_IntervalFrom->isEnabled());
    StimulationProtocolDlg withoutDocument;
    withoutDocument.init();
    EXPECT_EQ(withoutDocument.m_TR->text(), QStringLiteral("0")) << "no TR yet shows 0";
    EXPECT_EQ(withoutDocument.TR, -1) << "showing 0 does not set the TR";
}

TEST(StimulationProtocolDlg, AddingInsertingAndDeletingConditions) {
    Editor e;
    // The colours that new conditions get, in order. The tenth and the eleventh are the same, and
    // the twelfth, appended further down, has their blue of 68 too.
    const std::vector<std::array<int, 3>> colours = {{195, 195, 195}, {75, 255, 165}, {40, 150, 255}, {68, 84, 107},
                                                     {122, 107, 79},  {117, 58, 68},  {72, 130, 72},  {34, 42, 107},
                                                     {120, 130, 20},  {117, 40, 68},  {117, 40, 68}};
    for (size_t i = 0; i < colours.size(); i++) {
        e.addCondition();
        EXPECT_EQ(e.dlg.currentCondition, static_cast<int>(i));
        const EditorCondition& c = e.dlg.conditions()[i];
        EXPECT_EQ(c.name, QStringLiteral("<untitled>"));
        EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), colours[i]) << "condition " << i;
        QListWidgetItem* item = e.dlg.m_ConditionList->item(static_cast<int>(i));
        EXPECT_TRUE(item->isSelected()) << "the new condition is highlighted";
        // Samples the icon inside the colour field and on its frame: x = 5 and 12 and y = 2 and 14
        // still have the condition's colour, while x = 4, x = 13 and y = 15 are frame grey. The
        // colour field thus ends right at these columns and at row 14.
        const QImage icon = item->icon().pixmap(16, 16).toImage();
        EXPECT_EQ(icon.pixelColor(8, 8), QColor(colours[i][0], colours[i][1], colours[i][2]));
        EXPECT_EQ(icon.pixelColor(5, 2), QColor(colours[i][0], colours[i][1], colours[i][2]));
        EXPECT_EQ(icon.pixelColor(12, 14), QColor(colours[i][0], colours[i][1], colours[i][2]));
        EXPECT_EQ(icon.pixelColor(4, 8), QColor(164, 164, 164));
        EXPECT_EQ(icon.pixelColor(13, 8), QColor(164, 164, 164));
        EXPECT_EQ(icon.pixelColor(8, 15), QColor(164, 164, 164));
    }
    EXPECT_FALSE(e.dlg.m_IntervalFrom->isEnabled()) << "the interval controls stay empty";

    // Inserting while the last condition is current appends.
    click(e.dlg, "InsertConditionBtn");
    // The append refreshes the list later, so the test waits, whereas the insertion further down
    // is checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.dlg.m_ConditionList->count() == 12; }, 5000));
    EXPECT_EQ(e.dlg.conditions()[11].b, 68);

    // Inserting before the current one.
    e.selectRow(1);
    EXPECT_EQ(e.dlg.currentCondition, 1);
    click(e.dlg, "InsertConditionBtn");
    ASSERT_EQ(e.dlg.nrOfConditions(), 13);
    EXPECT_EQ(e.dlg.m_ConditionList->count(), 13);
    const EditorCondition& inserted = e.dlg.conditions()[1];
    // A condition inserted before another gets a fixed colour of its own instead of the next one
    // from the list above.
    EXPECT_EQ((std::array<int, 3>{inserted.r, inserted.g, inserted.b}), (std::array<int, 3>{50, 50, 200}));
    // Green 255 identifies the condition with colour 75, 255, 165, which was at index 1 before.
    EXPECT_EQ(e.dlg.conditions()[2].g, 255) << "the previous condition 1 moved up";
    EXPECT_TRUE(e.dlg.m_ConditionList->item(1)->isSelected());

    // Deleting the last condition while it is current makes the new last one current.
    e.selectRow(12);
    click(e.dlg, "DeleteConditionBtn");
    EXPECT_EQ(e.dlg.nrOfConditions(), 12);
    // Index 12 no longer exists among 12 conditions, so the current index has to fall to 11.
    EXPECT_EQ(e.dlg.currentCondition, 11);
    EXPECT_EQ(e.dlg.m_ConditionList->count(), 12);
    // Each click removes the current condition and has to leave a valid one current, or this loop
    // would not come to an end.
    while (e.dlg.nrOfConditions() > 1)
        click(e.dlg, "DeleteConditionBtn");
    click(e.dlg, "DeleteConditionBtn");
    EXPECT_EQ(e.dlg.nrOfConditions(), 0);
    // With the last condition gone the current index is -1, the same as in a new editor.
    EXPECT_EQ(e.dlg.currentCondition, -1);
    EXPECT_EQ(e.dlg.m_ConditionList->count(), 0);
    click(e.dlg, "DeleteConditionBtn"); // nothing to delete
    EXPECT_EQ(e.dlg.currentCondition, -1);
}

TEST(StimulationProtocolDlg, NamesAndColoursThroughTheDialogSeam) {
    // Declared before the editor, so it is in place before the first prompt and is destroyed after
    // the editor.
    RecordingDialogHandler dialogs;
    Editor e;
    click(e.dlg, "EditConditionNameBtn"); // no condition: no prompt
    EXPECT_TRUE(dialogs.chooserCaptions.isEmpty());
    e.addCondition();

    // One prepared answer serves one prompt. The next prompt finds none and counts as cancelled,
    // which the second click below relies on.
    dialogs.textAnswers = {QStringLiteral("Left hand")};
    click(e.dlg, "EditConditionNameBtn");
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{QStringLiteral("Mendrel")});
    EXPECT_EQ(dialogs.promptLabels, QStringList{QStringLiteral("Enter a new condition name")});
    EXPECT_EQ(dialogs.promptValues, QStringList{QString()}) << "an untitled condition starts empty";
    EXPECT_EQ(e.dlg.conditions()[0].name, QStringLiteral("Left hand"));
    EXPECT_EQ(e.dlg.m_ConditionList->item(0)->text(), QStringLiteral("Left hand"));

    click(e.dlg, "EditConditionNameBtn"); // cancelled
    EXPECT_EQ(dialogs.promptValues.last(), QStringLiteral("Left hand"));
    EXPECT_EQ(e.dlg.conditions()[0].name, QStringLiteral("Left hand"));
    dialogs.textAnswers = {QString(300, QLatin1Char('n'))};
    click(e.dlg, "EditConditionNameBtn");
    // Names are cut to 255 characters: of the 300 typed ones the first 255 remain.
    EXPECT_EQ(e.dlg.conditions()[0].name, QString(255, QLatin1Char('n')));

    dialogs.colorAnswers = {QColor(1, 2, 3)};
    click(e.dlg, "EditConditionColorBtn");
    // The chooser opens with the condition's present colour, here that of the first condition.
    EXPECT_EQ(dialogs.colorsOffered, QList<QColor>{QColor(195, 195, 195)});
    const EditorCondition& c = e.dlg.conditions()[0];
    EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{1, 2, 3}));
    // The condition itself changes at once, as checked above, but its icon is redrawn later and is
    // therefore polled.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return e.dlg.m_ConditionList->item(0)->icon().pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(1, 2, 3);
        },
        5000));
    click(e.dlg, "EditConditionColorBtn"); // cancelled
    EXPECT_EQ(e.dlg.conditions()[0].r, 1);
}

TEST(StimulationProtocolDlg, IntervalsAndTheirControls) {
    Editor e;
    e.addCondition();
    click(e.dlg, "AddIntervalBtn");
    EXPECT_EQ(e.dlg.m_NrOfIntervals->text(), QStringLiteral("1"));
    // A new interval starts at volume 1, since volumes are counted from 1.
    EXPECT_EQ(e.dlg.m_IntervalFrom->value(), 1);
    EXPECT_EQ(e.dlg.m_IntervalFrom->maximum(), 32000);
    // The volume and offset fields belong to milliseconds; while the unit is volumes they stay
    // disabled.
    EXPECT_FALSE(e.dlg.m_FromVolume->isEnabled());
    e.dlg.m_IntervalFrom->setValue(3);
    e.dlg.m_IntervalTo->setValue(5);
    e.addInterval(11, 20);
    e.addInterval(30, 31);
    EXPECT_EQ(intervalsOf(e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{3, 5}, {11, 20}, {30, 31}}));
    // Interval numbers in the panel count from 1, and the one added last is shown.
    EXPECT_EQ(e.dlg.m_Interval->value(), 3);

    // Showing another interval and deleting one.
    e.dlg.m_Interval->setValue(1);
    EXPECT_EQ(e.dlg.m_IntervalTo->value(), 5);
    e.dlg.m_Interval->setValue(2);
    // Deletes 11 to 20, the second of three. The third moves to number 2, so the shown number
    // stays while its values change.
    click(e.dlg, "DeleteIntervalBtn");
    EXPECT_EQ(intervalsOf(e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{3, 5}, {30, 31}}));
    EXPECT_EQ(e.dlg.m_Interval->value(), 2) << "the next interval takes the deleted one's place";
    EXPECT_EQ(e.dlg.m_IntervalFrom->value(), 30);
    // Now the shown interval is also the last, so its number no longer exists afterwards and the
    // panel steps back to 1.
    click(e.dlg, "DeleteIntervalBtn");
    EXPECT_EQ(e.dlg.m_Interval->value(), 1) << "after the last one the new last is shown";
    click(e.dlg, "DeleteIntervalBtn");
    EXPECT_EQ(e.dlg.conditions()[0].nrOfIntervals(), 0);
    EXPECT_FALSE(e.dlg.m_IntervalFrom->isEnabled());
    click(e.dlg, "DeleteIntervalBtn"); // nothing left
    EXPECT_EQ(e.dlg.m_NrOfIntervals->text(), QStringLiteral("0"));

    // Clicking an empty part of the list leaves the controls empty.
    e.addInterval(3, 4);
    e.selectRow(0);
    EXPECT_TRUE(e.dlg.m_IntervalFrom->isEnabled());
    // Stands in for the click on an empty part of the list. Empty controls thus do not mean that
    // there is no current condition: its index stays at 0.
    e.dlg.m_ConditionList->setCurrentItem(nullptr);
    EXPECT_FALSE(e.dlg.m_IntervalFrom->isEnabled());
    EXPECT_EQ(e.dlg.m_IntervalFrom->value(), 0);
    EXPECT_EQ(e.dlg.currentCondition, 0) << "the current condition stays";
}

TEST(StimulationProtocolDlg, TimeUnits) {
    RecordingDialogHandler dialogs;
    Editor e;
    e.addCondition();
    e.addInterval(3, 5);
    e.addInterval(10, 12);
    e.dlg.m_Interval->setValue(1);
    QTest::mouseClick(e.dlg.m_TimeInMSecs, Qt::LeftButton);
    EXPECT_EQ(e.dlg.protocol.resolutionOfTime, 2);
    // With a TR of 2000 ms a volume lasts from (n - 1) * TR to n * TR. Interval 3 to 5 becomes 2 *
    // 2000 = 4000 to 5 * 2000 = 10000, and 10 to 12 becomes 18000 to 24000.
    EXPECT_EQ(intervalsOf(e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{4000, 10000}, {18000, 24000}}));
    EXPECT_TRUE(e.dlg.m_FromVolume->isEnabled());
    EXPECT_EQ(e.dlg.m_FromVolume->maximum(), 32000);
    EXPECT_EQ(e.dlg.m_FromOffset->maximum(), 32000000);
    EXPECT_EQ(e.dlg.m_IntervalTo->maximum(), 32000000);

    e.dlg.m_IntervalTo->setValue(10500);
    // Volume and offset split a time by the TR, with volumes counted from 0 here: 4000 is 2 * 2000
    // + 0, and 10500 is 5 * 2000 + 500.
    EXPECT_EQ(e.dlg.m_FromVolume->value(), 2);
    EXPECT_EQ(e.dlg.m_FromOffset->value(), 0);
    EXPECT_EQ(e.dlg.m_ToVolume->value(), 5);
    EXPECT_EQ(e.dlg.m_ToOffset->value(), 500);

    // Volume and offset make the time.
    e.dlg.m_ToOffset->setValue(700);
    // 5 * 2000 + 700 = 10700. Likewise volume 3 with offset 0 gives 6000 below.
    EXPECT_EQ(e.dlg.conditions()[0].to[0], 10700);
    e.dlg.m_FromVolume->setValue(3);
    EXPECT_EQ(e.dlg.conditions()[0].from[0], 6000);
    // Puts the start back to 4000, so that the switch to volumes gives 3 again.
    e.dlg.m_FromVolume->setValue(2);

    QTest::mouseClick(e.dlg.m_TimeInVolumes, Qt::LeftButton);
    EXPECT_EQ(e.dlg.protocol.resolutionOfTime, 1);
    // 4000 / 2000 + 1 = 3 is the first volume. The end of 10700 ms gives 5, so the 700 ms beyond
    // that volume are lost in the conversion.
    EXPECT_EQ(intervalsOf(e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{3, 5}, {10, 12}}));
    EXPECT_FALSE(e.dlg.m_FromVolume->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Without a TR the unit is not switched.
    e.setTrField(QStringLiteral("0"));
    // The refused switch has to put the radio buttons back as well, or they would show a unit that
    // the protocol does not use.
    QTest::mouseClick(e.dlg.m_TimeInMSecs, Qt::LeftButton);
    EXPECT_EQ(e.dlg.protocol.resolutionOfTime, 1);
    EXPECT_TRUE(e.dlg.m_TimeInVolumes->isChecked());
    EXPECT_FALSE(e.dlg.m_TimeInMSecs->isChecked());
    EXPECT_EQ(intervalsOf(e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{3, 5}, {10, 12}}));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: Please enter a TR above 0 ms first!")});
}

TEST(StimulationProtocolDlg, TheTitleShowsTheOverlapCheckAfterTheNextTick) {
    struct Case {
        const char* name;
        bool milliseconds;
        std::vector<std::pair<int, int>> first;
        std::vector<std::pair<int, int>> second;
        QString title;
    };
    const QString ok = QStringLiteral(" Stimulation Protocol - OK");
    const QString notOk = QStringLiteral(" Stimulation Protocol - NOT OK");
    // Volume intervals include their end, so 1 to 10 and 10 to 20 share volume 10. Millisecond
    // intervals end where the next may begin: 0 to 3000 and 3000 to 6000 touch, while an end of
    // 3001 overlaps by 1 ms. Intervals within one condition are checked against each other too.
    const std::vector<Case> cases = {
        {"volumes sharing one", false, {{1, 10}}, {{10, 20}}, notOk},
        {"volumes side by side", false, {{1, 10}}, {{11, 20}}, ok},
        {"same condition", false, {{1, 10}, {5, 6}}, {}, notOk},
        {"milliseconds touching", true, {{0, 3000}}, {{3000, 6000}}, ok},
        {"milliseconds overlapping", true, {{0, 3001}}, {{3000, 6000}}, notOk},
    };
    for (const Case& c : cases) {
        Editor e;
        // The intervals go straight into the protocol, past the controls, so no edit handler sees
        // them and the later check has to find them by itself. An empty second list still adds a
        // condition.
        for (const auto* intervals : {&c.first, &c.second}) {
            e.addCondition();
            for (const auto& [from, to] : *intervals)
                e.dlg.protocol.conditions.back().addInterval(from, to);
        }
        // Sets the unit without converting, since the case's numbers are already in that unit.
        e.dlg.protocol.resolutionOfTime = c.milliseconds ? 2 : 1;
        QSignalSpy titles(&e.dlg, &QWidget::windowTitleChanged);
        ASSERT_TRUE(titles.wait(5000)) << c.name;
        EXPECT_EQ(e.dlg.windowTitle(), c.title) << c.name;
    }
}

// The plot window of an editor with TR 2000 ms and 10 time points; the canvas has a known width.
struct PlotFixture {
    // The recorder comes first and the editor second, so the editor and the plot window below it
    // are destroyed while the recorder still exists.
    RecordingDialogHandler dialogs;
    Editor e;
    ProtocolTimeCoursePlotDlg* plot = nullptr;
    PlotFixture() {
        // The window takes over this count, so it is set before the window is opened.
        e.dlg.NrOfTimePointsSpinBox->setValue(10);
        e.addCondition();
        click(e.dlg, "PlotWindowBtn");
        // The window is a child of the editor and is deleted with it; the fixture keeps a plain
        // pointer and does not delete it.
        plot = e.dlg.findChild<ProtocolTimeCoursePlotDlg*>(QStringLiteral("ProtocolTimeCoursePlotDlg"));
        EXPECT_NE(plot, nullptr);
        EXPECT_EQ(e.dlg.plotWindow, plot);
        plot->resize(565, 200);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(plot));
        // Segments of 3 points without an offset start at points 0, 3, 6 and 9.
        plot->m_SegmentSize->setValue(3);
        plot->m_SegmentOffset->setValue(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return plot->canvas->width() > 100; }, 5000));
        // Clicks use the segmentation of the last drawing.
        plot->repaint();
        // segmentSize is a global that the drawing sets. repaint() draws at once, whereas update()
        // would leave the old value until the next event round.
        EXPECT_EQ(segmentSize, 3);
    }
    // Clicks the middle of time point t (0-based) on the canvas.
    void clickPoint(int t) {
        const ProtocolPlotLayout l = protocolPlotLayout(plot->canvas->width(), plot->nrOfTimePoints, 1);
        // Half a point's width is added to stay clear of the borders between points. With x0 = 40
        // and 50 pixels per point, point 4 is clicked at 40 + 200 + 25 = 265.
        const QPoint at(l.x0 + t * l.pixelsPerPoint + l.pixelsPerPoint / 2, plot->canvas->height() / 2);
        QTest::mouseClick(plot->canvas, Qt::LeftButton, Qt::NoModifier, at);
    }
    std::vector<int> selected() const {
        std::vector<int> points;
        for (int i = 0; i < plot->selectedPoints.size(); i++) {
            // A selected point holds a height from 0 to 1; an unselected one holds -1.
            if (plot->selectedPoints[i] >= 0.0f && plot->selectedPoints[i] <= 1.0f)
                points.push_back(i);
        }
        return points;
    }
};

TEST(StimulationProtocolDlg, AddIntervalsFromThePlot) {
    PlotFixture f;
    EXPECT_EQ(f.plot->windowTitle(), QStringLiteral(" Time Course Plot [Stimulation Protocol]"));
    EXPECT_EQ(f.plot->nrOfTimePoints, 10);
    EXPECT_FALSE(f.plot->m_UseProtocol->isChecked() && f.e.dlg.conditions()[0].nrOfIntervals() > 0);
    f.clickPoint(4); // segment 4..6 (1-based): points 3..5
    EXPECT_EQ(f.selected(), (std::vector<int>{3, 4, 5}));
    // Point 9 starts a segment that would reach to point 11, but there are 10 points, so it is cut
    // to this one. The earlier selection stays.
    f.clickPoint(9);
    EXPECT_EQ(f.selected(), (std::vector<int>{3, 4, 5, 9}));

    click(f.e.dlg, "ExpandBtn");
    click(f.e.dlg, "AddIntervalsFromPlotBtn");
    // Each run of neighbouring selected points becomes one interval, counted from 1: points 3 to 5
    // give 4 to 6, and point 9 alone gives 10 to 10.
    EXPECT_EQ(intervalsOf(f.e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{4, 6}, {10, 10}}));
    EXPECT_TRUE(f.selected().empty()) << "the selection is cleared";
    EXPECT_EQ(f.e.dlg.m_Interval->value(), 2) << "the last new interval is shown";
    EXPECT_TRUE(f.dialogs.messages.isEmpty());

    // The blocks are drawn in the condition's colour; a click on one selects nothing.
    const ProtocolPlotLayout l = protocolPlotLayout(f.plot->canvas->width(), 10, 1);
    // The image is taken of the whole window, so the canvas position has to be mapped to it. Point
    // 4 lies within the block of volumes 4 to 6.
    const QPoint inBlock = f.plot->canvas->mapTo(f.plot, QPoint(l.x0 + 4 * l.pixelsPerPoint, 40));
    EXPECT_EQ(f.plot->grab().toImage().pixelColor(inBlock), QColor(195, 195, 195));
    f.clickPoint(4);
    EXPECT_TRUE(f.selected().empty());

    // Overlapping intervals are added and reported.
    f.plot->m_UseProtocol->setChecked(false);
    // With the protocol switched off the block no longer catches the click, so points 3 to 5 are
    // selected again and the same interval is added a second time.
    f.clickPoint(3);
    click(f.e.dlg, "AddIntervalsFromPlotBtn");
    EXPECT_EQ(intervalsOf(f.e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{4, 6}, {10, 10}, {4, 6}}));
    EXPECT_EQ(f.dialogs.texts(), QStringList{QStringLiteral("WARNING: Overlapping conditions!")});
    // The message is of the information kind, although its text begins with WARNING.
    EXPECT_EQ(f.dialogs.messages[0].kind, MessageKind::Information);
}

TEST(StimulationProtocolDlg, PlotWindowPixels) {
    PlotFixture f;
    f.plot->m_UseProtocol->setChecked(false);
    f.clickPoint(4); // points 3..5
    const int W = f.plot->canvas->width();
    const int H = f.plot->canvas->height();
    const ProtocolPlotLayout l = protocolPlotLayout(W, 10, 1);
    const int ppp = l.pixelsPerPoint;
    const int axisY = H - l.bottomMargin + 1;
    // The selection line runs at half the height between the margins. With H = 200, a top margin
    // of 20 and a bottom margin of 40 this is 200 - 40 - 70 = 90.
    const int selectionY = H - l.bottomMargin - static_cast<int>(0.5f * (H - l.topMargin - l.bottomMargin));
    struct Case {
        const char* name;
        QPoint at; // canvas coordinates
        QColor colour;
    };
    // The positions derive from the layout and not from fixed pixels, so they follow the canvas
    // width. Segment lines stand at the first point of a segment, hence at 3 and 9. The selection
    // of points 3 to 5 begins half a point before point 3, while point 7 lies outside it and shows
    // the background.
    const std::vector<Case> cases = {
        {"background", {l.x0 + ppp + 1, l.topMargin + 5}, QColor(0, 0, 0)},
        {"time axis", {l.x0 + 2 * ppp, axisY}, QColor(255, 255, 255)},
        {"top line", {l.x0 + 2 * ppp, l.topMargin}, QColor(255, 255, 255)},
        {"left line", {l.x0, l.topMargin + 5}, QColor(255, 255, 255)},
        {"segment line at point 3", {l.x0 + 3 * ppp, l.topMargin + 5}, QColor(150, 150, 180)},
        {"segment line at point 9", {l.x0 + 9 * ppp, l.topMargin + 5}, QColor(150, 150, 180)},
        {"selection line", {l.x0 + 1 + 4 * ppp, selectionY}, QColor(255, 255, 30)},
        {"selection starts half a point early", {l.x0 + 1 + 3 * ppp - ppp / 2 + 1, selectionY}, QColor(255, 255, 30)},
        {"nothing selected at point 7", {l.x0 + 1 + 7 * ppp, selectionY}, QColor(0, 0, 0)},
        {"tick at 0", {l.x0, axisY + 2}, QColor(255, 255, 255)},
    };
    // The picture is taken once, after the click, and serves all cases; a sampled position has to
    // correspond to one pixel of it.
    const QImage image = f.plot->grab().toImage();
    for (const Case& c : cases)
        EXPECT_EQ(image.pixelColor(f.plot->canvas->mapTo(f.plot, c.at)), c.colour) << c.name;
}

TEST(StimulationProtocolDlg, PlotWindowInMillisecondsAndClosing) {
    PlotFixture f;
    QTest::mouseClick(f.e.dlg.m_TimeInMSecs, Qt::LeftButton);
    // Point 1 lies in the first segment, points 0 to 2. In milliseconds these three volumes run
    // from 0 to 3 * 2000 = 6000.
    f.clickPoint(1);
    click(f.e.dlg, "ExpandBtn");
    click(f.e.dlg, "AddIntervalsFromPlotBtn");
    EXPECT_EQ(intervalsOf(f.e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{0, 6000}}));

    click(*f.plot, "ClearBtn");
    click(*f.plot, "QuitBtn");
    // The editor forgets the window when it closes. From here on f.plot is out of date, and the
    // new window has to be reached through the editor.
    EXPECT_EQ(f.e.dlg.plotWindow, nullptr);
    click(f.e.dlg, "PlotWindowBtn");
    ASSERT_NE(f.e.dlg.plotWindow, nullptr);
    for (float v : f.e.dlg.plotWindow->selectedPoints)
        EXPECT_EQ(v, -1.0f) << "a new window starts without selections";
}

TEST(StimulationProtocolDlg, PlotWindowNeedsATR) {
    RecordingDialogHandler dialogs;
    // A TR of -1 is the editor's state without a document. The window is refused with a message,
    // because time points cannot be turned into times.
    Editor e(-1);
    click(e.dlg, "PlotWindowBtn");
    EXPECT_EQ(e.dlg.plotWindow, nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("INFO - Please enter an appropriate TR value first before "
                                                          "calling the protocol time coure display")});
}

TEST(StimulationProtocolDlg, TimePointsCoverTheLastInterval) {
    Editor e;
    e.addCondition();
    e.addInterval(1, 150);
    EXPECT_EQ(e.dlg.NrOfTimePointsSpinBox->value(), 100);
    // Adding the interval leaves the count at 100. This call returns the larger end and also
    // raises the count, so the order of the three checks matters.
    EXPECT_EQ(e.dlg.getMaxTimePoint(), 150);
    EXPECT_EQ(e.dlg.NrOfTimePointsSpinBox->value(), 150);
    QTest::mouseClick(e.dlg.m_TimeInMSecs, Qt::LeftButton);
    e.dlg.m_IntervalTo->setValue(301000);
    // 301000 / 2000 is 150.5, and the half volume is dropped.
    EXPECT_EQ(e.dlg.getMaxIntervalTimePoint(), 150);
    e.dlg.NrOfTimePointsSpinBox->setValue(20);
    EXPECT_EQ(e.dlg.NrOfTimePointsSpinBox->value(), 150) << "never below the latest interval end";
}

// Builds a protocol through the editor's controls: three conditions, one name with blanks.
void buildThreeConditions(Editor& e, RecordingDialogHandler& dialogs) {
    QTest::keyClicks(e.dlg.m_ExperimentName, QStringLiteral("Motor run  2"));
    const QStringList names = {QStringLiteral("Rest"), QStringLiteral("Left hand tapping"), QStringLiteral("R_2")};
    const std::vector<std::vector<std::pair<int, int>>> intervals = {
        {{1, 10}, {31, 40}}, {{11, 20}}, {{21, 30}, {41, 1234}}};
    for (int c = 0; c < 3; c++) {
        e.addCondition();
        dialogs.textAnswers = {names[c]};
        click(e.dlg, "EditConditionNameBtn");
        // The three parts differ from each other and from one condition to the next, so a mix-up
        // of channels or conditions would show.
        dialogs.colorAnswers = {QColor(10 * c, 20 * c, 255 - c)};
        click(e.dlg, "EditConditionColorBtn");
        for (const auto& [from, to] : intervals[static_cast<size_t>(c)])
            e.addInterval(from, to);
    }
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(e.dlg.nrOfConditions(), 3);
    EXPECT_EQ(e.dlg.protocol.experimentName, QStringLiteral("Motor run  2"));
    for (int c = 0; c < 3; c++) {
        const EditorCondition& condition = e.dlg.conditions()[static_cast<size_t>(c)];
        EXPECT_EQ(condition.name, names[c]);
        EXPECT_EQ(intervalsOf(condition), intervals[static_cast<size_t>(c)]);
        EXPECT_EQ(condition.b, 255 - c);
    }
}

TEST(StimulationProtocolDlg, SavedProtocolsReadBackInVolumesAndMilliseconds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogHandler dialogs;
    Editor e;
    click(e.dlg, "ExpandBtn");
    buildThreeConditions(e, dialogs);

    // The name comes without an extension, and the editor adds .prt. The upper-case .PRT further
    // down is accepted as it is.
    dialogs.fileAnswers = {dir.filePath("volumes")};
    click(e.dlg, "SavePRTBtn");
    EXPECT_EQ(e.dlg.fileName, dir.filePath("volumes.prt"));
    // Compared before the unit is switched, as the switch rewrites the intervals in the protocol.
    expectEditorPrtReadsBack(dir.filePath("volumes.prt"), e.dlg.protocol);

    QTest::mouseClick(e.dlg.m_TimeInMSecs, Qt::LeftButton);
    // 1234 volumes end at 1234 * 2000 = 2468000 ms, a value far above the limit of 32000 for
    // volumes.
    ASSERT_EQ(e.dlg.conditions()[2].to[1], 1234 * 2000);
    dialogs.fileAnswers = {dir.filePath("msec.PRT")};
    click(e.dlg, "SavePRTBtn");
    EXPECT_EQ(e.dlg.fileName, dir.filePath("msec.PRT"));
    expectEditorPrtReadsBack(dir.filePath("msec.PRT"), e.dlg.protocol);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.chooserCaptions.count(QStringLiteral("Save Protocol File")), 2);

    // Loading it into a new editor gives the same protocol.
    Editor loaded;
    dialogs.fileAnswers = {dir.filePath("msec.PRT")};
    // The new editor is still in volumes; the file's unit has to take over, together with its
    // radio button, and the times must arrive unconverted.
    click(loaded.dlg, "LoadPRTBtn");
    EXPECT_EQ(dialogs.chooserCaptions.last(), QStringLiteral("Open Protocol File"));
    ASSERT_EQ(loaded.dlg.nrOfConditions(), 3);
    EXPECT_EQ(loaded.dlg.m_ConditionList->count(), 3);
    EXPECT_EQ(loaded.dlg.m_ConditionList->item(1)->text(), QStringLiteral("Left hand tapping"));
    EXPECT_TRUE(loaded.dlg.m_TimeInMSecs->isChecked());
    EXPECT_EQ(loaded.dlg.m_ExperimentName->text(), QStringLiteral("Motor run  2"));
    EXPECT_EQ(intervalsOf(loaded.dlg.conditions()[2]), intervalsOf(e.dlg.conditions()[2]));
}

TEST(StimulationProtocolDlg, SavingFailuresAndEmptyProtocols) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogHandler dialogs;
    Editor e;
    // Without conditions nothing is written and nothing is said.
    dialogs.fileAnswers = {dir.filePath("empty.prt")};
    click(e.dlg, "SavePRTBtn");
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.prt")));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    e.addCondition();
    click(e.dlg, "SavePRTBtn"); // cancelled chooser
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The folder does not exist, so the file cannot be opened for writing.
    dialogs.fileAnswers = {dir.filePath("missing/p.prt")};
    click(e.dlg, "SavePRTBtn");
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: Can not open .prt file !")});

    // A write that fails half way leaves the file that was there.
    const QString path = dir.filePath("kept.prt");
    ASSERT_TRUE(writeBytes(path, "the old protocol\n"));
    dialogs.clear();
    {
        // The limit is smaller than the protocol's text, so writing starts and then fails. The
        // inner block ends the limit before the files are examined.
        const FileSizeLimit limit(40);
        dialogs.fileAnswers = {path};
        click(e.dlg, "SavePRTBtn");
    }
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("WARNING: Can not open protocol file: %1").arg(path)});
    EXPECT_FALSE(dialogs.messages[0].informative.isEmpty()) << "the system's reason";
    EXPECT_EQ(readBytes(path), QByteArray("the old protocol\n"));
    // The editor takes over a file name after a successful save, so a failed one must leave it
    // empty.
    EXPECT_TRUE(e.dlg.fileName.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.prt")}) << "no temporary left";
}

TEST(StimulationProtocolDlg, ReadingFailuresLeaveTheProtocol) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogHandler dialogs;
    Editor e;
    e.addCondition();
    e.addInterval(2, 3);
    const QString bad = dir.filePath("bad.prt");
    QByteArray text = formatEditorPrt(e.dlg.protocol);
    // Takes one of the three colour values away from otherwise valid text. It relies on the first
    // condition having the colour 195, 195, 195; with another colour nothing would be replaced and
    // the file would load.
    text.replace("Color: 195 195 195", "Color: 195 195");
    ASSERT_TRUE(writeBytes(bad, text));

    dialogs.fileAnswers = {bad};
    click(e.dlg, "LoadPRTBtn");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Invalid protocol file > %1 <!").arg(bad));
    EXPECT_EQ(dialogs.messages[0].informative,
              QStringLiteral("The file ends before a value of the colour of condition \"<untitled>\"."));
    // The failed load has to leave the conditions, their intervals and the file name as they were.
    ASSERT_EQ(e.dlg.nrOfConditions(), 1);
    EXPECT_EQ(intervalsOf(e.dlg.conditions()[0]), (std::vector<std::pair<int, int>>{{2, 3}}));
    EXPECT_TRUE(e.dlg.fileName.isEmpty());

    dialogs.clear();
    dialogs.fileAnswers = {dir.filePath("none.prt")};
    click(e.dlg, "LoadPRTBtn");
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: Can not open .PRT file !")});
    EXPECT_EQ(e.dlg.nrOfConditions(), 1);

    // The hidden reader of the neurofeedback windows.
    dialogs.clear();
    // This use needs no chooser and no visible window: the caller sets fileName and then calls
    // loadStimulationProtocol(). A failure empties fileName, by which a caller can tell that
    // nothing was read.
    StimulationProtocolDlg reader;
    reader.fileName = dir.filePath("none.prt");
    reader.loadStimulationProtocol();
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("ERROR: Can not open protocol file: \"%1\" !").arg(dir.filePath("none.prt"))});
    EXPECT_TRUE(reader.fileName.isEmpty());
    EXPECT_EQ(reader.nrOfConditions(), 0);
    const QString good = dir.filePath("good.prt");
    ASSERT_TRUE(writeBytes(good, formatEditorPrt(e.dlg.protocol)));
    reader.fileName = good;
    reader.loadStimulationProtocol();
    ASSERT_EQ(reader.nrOfConditions(), 1);
    EXPECT_EQ(reader.conditions()[0].name, QStringLiteral("<untitled>"));
    EXPECT_FALSE(reader.isVisible());
}

TEST(StimulationProtocolDlg, TheMainWindowsCommandRunsItModally) {
    QWidget mainWindow;
    struct Seen {
        int timePoints = 0;
        QString tr;
        QString objectName;
        bool parentIsMainWindow = false;
    } seen;
    // The call below blocks until the editor closes, so the checks are queued before it and run
    // inside its modal loop. What they see is copied to seen, because the editor is deleted before
    // the call returns.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<StimulationProtocolDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        seen.timePoints = editor->NrOfTimePointsSpinBox->value();
        seen.tr = editor->m_TR->text();
        seen.objectName = editor->objectName();
        seen.parentIsMainWindow = editor->parentWidget() == &mainWindow;
        // Ends the modal run; without it the call below would not return.
        click(*editor, "CloseBtn");
    });
    runStimulationProtocolEditor(&mainWindow, 1500);
    EXPECT_EQ(seen.timePoints, 100);
    EXPECT_EQ(seen.tr, QStringLiteral("1500"));
    EXPECT_EQ(seen.objectName, QStringLiteral("StimulationProtocolDlg"));
    EXPECT_TRUE(seen.parentIsMainWindow);
    EXPECT_TRUE(mainWindow.findChildren<StimulationProtocolDlg*>().isEmpty()) << "deleted when the modal run ends";

    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<StimulationProtocolDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        seen.tr = editor->m_TR->text();
        // Closes the window directly instead of through its button, which has to end the modal run
        // as well.
        editor->close();
    });
    runStimulationProtocolEditor(&mainWindow, -1);
    EXPECT_EQ(seen.tr, QStringLiteral("0")) << "no document, no TR: the field shows 0";
}

} // namespace

namespace {

// Selecting conditions one after the other, in either time unit and with the interval panel open or
// closed, never changes the editor's size.
TEST(StimulationProtocolDlg, SelectingConditionsKeepsTheEditorsSize) {
    RecordingDialogHandler dialogs;
    Editor e;
    for (int c = 0; c < 3; c++) {
        e.addCondition();
        // The intervals 3 to 8, 23 to 28 and 43 to 48 do not overlap and have numbers of different
        // widths, so the fields change with the selection.
        e.addInterval(3 + 20 * c, 8 + 20 * c);
    }
    struct Case {
        const char* name;
        bool panelOpen;
        bool milliseconds;
    };
    // All cases share one editor, so each starts from the state the last one left. From one to the
    // next either the panel or the unit changes, not both.
    const std::vector<Case> cases = {
        {"volumes, panel closed", false, false},
        {"volumes, panel open", true, false},
        {"milliseconds, panel open", true, true},
        {"milliseconds, panel closed", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The button toggles the panel, so it is clicked only when the state differs from the
        // wanted one.
        if (e.dlg.intervalsPanelVisible != c.panelOpen)
            click(e.dlg, "ExpandBtn");
        QTest::mouseClick(c.milliseconds ? e.dlg.m_TimeInMSecs : e.dlg.m_TimeInVolumes, Qt::LeftButton);
        ASSERT_EQ(e.dlg.protocol.resolutionOfTime, c.milliseconds ? 2 : 1);
        QApplication::processEvents();
        // Opening the panel or switching the unit may change the size itself, so the reference is
        // taken after the pending layout events.
        const QSize settled = e.dlg.size();
        // Several rounds make a small growth per selection add up, and the step from row 2 back to
        // row 0 is covered too.
        for (int round = 0; round < 4; round++)
            for (int row = 0; row < 3; row++) {
                QListWidget& list = *e.dlg.m_ConditionList;
                // Item rectangles are given in the coordinates of the viewport, so the click has
                // to go there and not to the list widget itself.
                QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list.visualItemRect(list.item(row)).center());
                QApplication::processEvents();
                ASSERT_EQ(e.dlg.currentCondition, row);
                EXPECT_EQ(e.dlg.size(), settled) << "round " << round << ", row " << row;
            }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

} // namespace
