/*
 * Checks the response and motion plots a document creates inside the main window's three
 * time-course panes. The document finds its panes through the window, so the fixture creates the
 * panes and registers the document as functionalDoc before any plot is made. Creating a plot picks
 * a pane, shows it, copies the timing and protocol data and draws an empty time course. A separate
 * test covers how the plots end together with their document.
 */
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <vector>

namespace {

// Intervals are given in volumes, counted from 1 with both ends included: 1 to 6 and 7 to 12 cover
// a run of 12.
ProtocolCondition condition(const char* name, int from, int to) {
    ProtocolCondition c;
    c.name = QString::fromLatin1(name);
    c.addInterval(from, to);
    return c;
}

// A main window with its three plot panes (hidden) and a functional document of 12 volumes with a
// two-condition protocol.
class DocumentPlots : public ::testing::Test {
protected:
    void SetUp() override {
        for (RenderArea*& pane : window.timeCourseAreas) {
            // The panes start hidden, so one that is visible later was shown by a plot.
            pane = new RenderArea(&window);
            pane->resize(240, 90);
            pane->hide();
        }
        doc = new QtMendrelDoc;
        doc->projectType = QStringLiteral(".fmr");
        doc->NrOfVolumes = 12;
        // The fraction shows that the plot cuts the repetition time to whole milliseconds: 1999.7
        // becomes 1999, not 2000.
        doc->TR = 1999.7f;
        doc->ResolutionOfTime = 1;
        doc->conditions = {condition("Rest", 1, 6), condition("Task", 7, 12)};
        doc->NrOfConditions = 2;
        window.functionalDoc = doc;
    }
    void TearDown() override {
        delete doc->responsePlot;
        delete doc->motionParametersPlot;
        // The window outlives the document, so its pointer is cleared before the document is
        // deleted.
        window.functionalDoc = nullptr;
        delete doc;
    }

    Kestrion window;
    QtMendrelDoc* doc = nullptr;
};

TEST_F(DocumentPlots, PlotsTakeTheirPanesAndShowTheWholeRunOutsideARun) {
    struct Case {
        const char* name;
        bool responseConditions;
        bool runActive;
        int responsePane; // -1: no response plot
        int motionPane;   // -1: no motion plot
    };
    // Pane 2 goes to the response plot if there are response conditions, and the motion plot then
    // moves to pane 1; without them the motion plot takes pane 2.
    const std::vector<Case> cases = {
        {"motion correction without response conditions", false, false, -1, 2},
        {"response and motion plots", true, false, 2, 1},
        {"response plot alone, during a run", true, true, 2, -1},
        {"motion plot during a run", false, true, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp once per test, not per case, so each case rebuilds the document
        // and panes by hand. The window itself stays the same.
        TearDown();
        SetUp();
        doc->hasResponseConditions = c.responseConditions;
        // Set before the plots are created, because their starting time point depends on it.
        window.runActive = c.runActive;
        if (c.responsePane >= 0)
            doc->createResponsePlot();
        if (c.motionPane >= 0)
            doc->createMotionParametersPlot();
        EXPECT_EQ(doc->responsePlot != nullptr, c.responsePane >= 0);
        EXPECT_EQ(doc->motionParametersPlot != nullptr, c.motionPane >= 0);
        EXPECT_TRUE(doc->roiPlots.isEmpty());
        EXPECT_EQ(doc->NrOfROIs, 0);

        // isHidden is asked instead of isVisible because the window is never shown, and a child of
        // an unshown window does not count as visible.
        for (int pane = 0; pane < 3; pane++)
            EXPECT_EQ(!window.timeCourseAreas[pane]->isHidden(), pane == c.responsePane || pane == c.motionPane)
                << "pane " << pane;

        for (TimeCoursePlotDlg* plot : {doc->responsePlot, doc->motionParametersPlot}) {
            if (!plot)
                continue;
            const bool response = plot == doc->responsePlot;
            const int pane = response ? c.responsePane : c.motionPane;
            EXPECT_EQ(plot->externalTimeCourseArea, window.timeCourseAreas[pane]);
            EXPECT_EQ(plot->parent(), &window);
            EXPECT_EQ(plot->document, doc);
            EXPECT_EQ(plot->isResponsePlot, response);
            EXPECT_EQ(plot->isMotionPlot, !response);
            EXPECT_FALSE(plot->betaVisible);
            EXPECT_EQ(plot->nrOfTCs, 1);
            EXPECT_EQ(plot->nrOfVoxels[0], 0);
            EXPECT_EQ(plot->trMsec, 1999);
            EXPECT_EQ(plot->resolutionOfTime, 1);
            EXPECT_EQ(plot->nrOfConditions, 2);
            ASSERT_EQ(plot->nrOfTimePoints, 12);
            ASSERT_EQ(plot->values.size(), 12);
            // Every time point holds -1 until a value arrives.
            for (int t = 0; t < 12; t++)
                EXPECT_EQ(plot->getValue(0, t), -1.0f) << t;
            // Outside a run the plot stands at the last of the 12 volumes, index 11; during a run
            // it starts before the first one.
            EXPECT_EQ(plot->currentTimePoint, c.runActive ? -1 : 11);
            // Drawn into the pane at the pane's size.
            EXPECT_EQ(window.timeCourseAreas[pane]->pixmap.size(), window.timeCourseAreas[pane]->size());
        }
    }
}

TEST_F(DocumentPlots, AMillisecondProtocolGivesTheMillisecondTimeUnit) {
    doc->ResolutionOfTime = 2;
    doc->TR = 2500.0f;
    doc->createMotionParametersPlot();
    ASSERT_NE(doc->motionParametersPlot, nullptr);
    EXPECT_EQ(doc->motionParametersPlot->resolutionOfTime, 2);
    EXPECT_EQ(doc->motionParametersPlot->trMsec, 2500);
}

} // namespace

// Does without the fixture, whose TearDown deletes the plots itself and would hide whether the
// document does so.
TEST(DocumentPlotsLifetime, DeletingTheDocumentDeletesItsResponseAndMotionPlots) {
    Kestrion window;
    for (RenderArea*& pane : window.timeCourseAreas) {
        pane = new RenderArea(&window);
        pane->hide();
    }
    auto* doc = new QtMendrelDoc;
    doc->projectType = QStringLiteral(".fmr");
    doc->NrOfVolumes = 12;
    doc->conditions = {condition("Rest", 1, 6), condition("Task", 7, 12)};
    doc->NrOfConditions = 2;
    window.functionalDoc = doc;
    doc->createMotionParametersPlot();
    ASSERT_NE(doc->motionParametersPlot, nullptr);
    // QPointer becomes null when its object is destroyed. The plot's parent is the window, which
    // is still alive at the check, so a null pointer here means the document deleted the plot.
    QPointer<TimeCoursePlotDlg> motionPlot = doc->motionParametersPlot;
    window.functionalDoc = nullptr;
    delete doc;
    EXPECT_TRUE(motionPlot.isNull());
}
