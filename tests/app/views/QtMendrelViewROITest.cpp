// The slice view's ROI operations on a small functional run: summing and collecting voxel time
// courses, making and redefining ROI windows, and outlining ROIs on the rendered image.

#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QImage>
#include <QPointer>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Sample of voxel (x, y, z) in volume v: 40000 + 1000 v + 100 z + 10 y + x, so every sample lies
// above the signed 16-bit range and each voxel can be read off its value.
unsigned short sampleOf(int v, int x, int y, int z) {
    // The largest sample in the fixture is voxel (7, 2, 3) of volume 2, 42327, so the cast to 16
    // unsigned bits loses nothing. The digits stay separate as long as x and y are below 10.
    return static_cast<unsigned short>(40000 + 1000 * v + 100 * z + 10 * y + x);
}

// Defaulted equality lets EXPECT_EQ compare whole vectors of voxels, including their order.
struct Voxel {
    int x, y, z;
    bool operator==(const Voxel&) const = default;
};

// The length comes from xs alone. A missing y or z becomes -1, a coordinate no expected voxel has,
// so lists of unequal length fail the comparison instead of being read past their end.
std::vector<Voxel> voxelsOf(const QVector<int>& xs, const QVector<int>& ys, const QVector<int>& zs) {
    std::vector<Voxel> voxels;
    for (int i = 0; i < xs.size(); i++)
        voxels.push_back({xs[i], ys.value(i, -1), zs.value(i, -1)});
    return voxels;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Voxel.
// Without it a failed comparison would print raw bytes instead of coordinates.
void PrintTo(const Voxel& v, std::ostream* os) {
    *os << "(" << v.x << "," << v.y << "," << v.z << ")";
}

// Members are destroyed in reverse order of declaration, so the dialog recorder outlives the
// window, document and view that may report to it. ROI windows are not left to that order:
// TearDown deletes them explicitly.
class SliceViewROIs : public ::testing::Test {
protected:
    void SetUp() override {
        // 8 columns, 3 rows, 4 slices, 3 volumes.
        doc.projectType = QStringLiteral(".fmr");
        doc.fmrFilePath = QStringLiteral("/data/run1.fmr");
        doc.ResolutionX = 8;
        doc.ResolutionY = 3;
        doc.NrOfSlices = 4;
        doc.NrOfVolumes = 3;
        doc.TR = 2000.0f;
        // The call takes no sizes, so the dimensions above have to be set before it.
        doc.allocateVolumes();
        // Samples lie with x running fastest, then y, then z. Voxel (7, 0, 3) is at index (3 * 3 +
        // 0) * 8 + 7 = 79.
        for (int v = 0; v < 3; v++)
            for (int z = 0; z < 4; z++)
                for (int y = 0; y < 3; y++)
                    for (int x = 0; x < 8; x++)
                        doc.volumeData[v][(z * 3 + y) * 8 + x] = sampleOf(v, x, y, z);
        // The panes are children of the window, which deletes them. They start hidden so that a
        // test can tell a pane taken by a ROI from a free one.
        for (int pane = 0; pane < 3; pane++) {
            window.timeCourseAreas[pane] = new RenderArea(&window);
            window.betaPlotAreas[pane] = new RenderArea(&window);
            window.timeCourseAreas[pane]->hide();
            window.betaPlotAreas[pane]->hide();
        }
        window.functionalDoc = &doc;
        window.functionalView = &view;
    }
    // The document's list is emptied before the windows are deleted from the copy, so no window
    // dies while the document still lists it. Some tests also call this between their cases to
    // drop the ROIs; sizes, samples and settings such as MultiSliceROISelection stay as they are.
    void TearDown() override {
        const QList<TimeCoursePlotDlg*> rois = doc.roiPlots;
        doc.roiPlots.clear();
        doc.NrOfROIs = 0;
        for (TimeCoursePlotDlg* roi : rois)
            delete roi;
        for (int pane = 0; pane < 3; pane++) {
            window.timeCourseAreas[pane]->hide();
            window.betaPlotAreas[pane]->hide();
        }
        // The ROI windows must be gone by now. A widget placed in a container's layout becomes the
        // container's child, so destroying the container first would delete windows that the loop
        // above then deletes a second time. The window's pointer is cleared before its target
        // goes.
        window.timeCoursesContainer = nullptr;
        container.reset();
        // inputState is shared by all tests of the program, so a key left held here would change
        // the next one.
        inputState = InputState();
    }

    // A ROI from the rectangle as the band release makes it; Shift asks for a new one.
    TimeCoursePlotDlg* makeROI(int slice, int x0, int x1, int y0, int y1, bool shift) {
        // collectROIVoxels adds to what the buffer holds, hence the zeros.
        std::vector<float> sum(static_cast<std::size_t>(doc.NrOfVolumes), 0.0f);
        QVector<int> xs, ys, zs;
        // The two view calls take the corners in different orders: rows first here, columns first
        // in createROITimeCoursePlot. Swapping them compiles without a warning, as all are int.
        const int n = view.collectROIVoxels(&doc, sum.data(), slice, y0, y1, x0, x1, xs, ys, zs);
        inputState.shiftHeld = shift;
        view.createROITimeCoursePlot(n, sum.data(), xs, ys, zs, slice, x0, x1, y0, y1);
        inputState.shiftHeld = false;
        // value() gives null for an index outside the list, so a ROI that could not be made in an
        // empty document comes back as null. With other ROIs present, the result is whichever one
        // is selected.
        return doc.roiPlots.value(window.currentROI);
    }

    RecordingDialogHandler dialogs;
    Kestrion window;
    QtMendrelDoc doc;
    QtMendrelView view{&doc};
    std::unique_ptr<TimeCoursesContainer> container;
};

TEST_F(SliceViewROIs, SumsTheUnsignedSamplesOfTheListedVoxels) {
    QVector<int> xs{1, 7, 0}, ys{2, 0, 0}, zs{0, 3, 0};
    // The non-zero start shows that the call accumulates: 1 + 40021 + 40307 = 80329 for volume 0.
    // Read as signed 16-bit numbers, the samples would be negative, 40021 becoming -25515.
    std::vector<float> sum{1.0f, 2.0f, 3.0f};
    // n = 2: the third listed voxel is left out; the samples are added to what sum holds.
    EXPECT_TRUE(view.sumVoxelTimeCourses(&doc, sum.data(), 2, xs, ys, zs));
    // (1, 2, 0): 40021 + 1000 v; (7, 0, 3): 40307 + 1000 v.
    EXPECT_EQ(sum, (std::vector<float>{80329.0f, 82330.0f, 84331.0f}));

    // A listed voxel outside the volume has no samples.
    QVector<int> outside{8}, row{0}, slice{0};
    // Voxel (8, 0, 0) would give index 8, which is the valid sample of (0, 1, 0). The buffer stays
    // at zero only if the coordinates are checked per axis, not just the final index. The call
    // still returns true.
    std::vector<float> untouched(3, 0.0f);
    EXPECT_TRUE(view.sumVoxelTimeCourses(&doc, untouched.data(), 1, outside, row, slice));
    EXPECT_EQ(untouched, std::vector<float>(3, 0.0f));

    // The same two voxels that summed above now add nothing, and the call still succeeds. The
    // buffer is still zero from the previous step, so it needs no reset.
    window.multiRun = true;
    EXPECT_TRUE(view.sumVoxelTimeCourses(&doc, untouched.data(), 2, xs, ys, zs));
    EXPECT_EQ(untouched, std::vector<float>(3, 0.0f)) << "multi-run ROIs take their time course from the run";
}

TEST_F(SliceViewROIs, CollectsTheRectangleOverTheMultiSliceRange) {
    struct Case {
        const char* name;
        // The expected slices follow from (n - 1) / 2 slices below the clicked one and the rest
        // above, cut off at the volume's ends. For n = 4 at slice 2 that is 1..4, and slice 4 does
        // not exist, which leaves 1, 2, 3.
        int multiSlice;
        int slice, y0, y1, x0, x1;
        std::vector<int> slices; // of the voxels taken, in order
    };
    // Rows 0..1, columns 3..6 (the larger corners are exclusive) on every slice of the range.
    const std::vector<Case> cases = {
        {"one slice", 1, 1, 0, 2, 3, 7, {1}},
        {"corners given the other way round", 1, 1, 2, 0, 7, 3, {1}},
        {"two slices go upward", 2, 1, 0, 2, 3, 7, {1, 2}},
        {"three slices at the first slice", 3, 0, 0, 2, 3, 7, {0, 1}},
        {"four slices near the last slice", 4, 2, 0, 2, 3, 7, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.MultiSliceROISelection = c.multiSlice;
        std::vector<float> sum(3, 0.0f);
        QVector<int> xs, ys, zs;
        const int n = view.collectROIVoxels(&doc, sum.data(), c.slice, c.y0, c.y1, c.x0, c.x1, xs, ys, zs);
        std::vector<Voxel> expected;
        // The loops run slice, row, column, the order in which the voxels must be returned, since
        // the vectors are compared element by element.
        float base = 0.0f;
        for (int z : c.slices)
            for (int y = 0; y < 2; y++)
                for (int x = 3; x < 7; x++) {
                    expected.push_back({x, y, z});
                    base += static_cast<float>(sampleOf(0, x, y, z));
                }
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        EXPECT_EQ(voxelsOf(xs, ys, zs), expected);
        // Each voxel rises by 1000 per volume, so 8 voxels raise the sum by 8000. The totals stay
        // far below 2^24, where floats hold whole numbers exactly, so plain equality is enough.
        const float perVolume = 1000.0f * static_cast<float>(expected.size());
        EXPECT_EQ(sum, (std::vector<float>{base, base + perVolume, base + 2 * perVolume}));
    }
    // The hand-computed sum of the one-slice case: 8 voxels of slice 1, rows 0..1, columns 3..6.
    window.MultiSliceROISelection = 1;
    std::vector<float> sum(3, 0.0f);
    QVector<int> xs, ys, zs;
    view.collectROIVoxels(&doc, sum.data(), 1, 0, 2, 3, 7, xs, ys, zs);
    // 8 * 40000, then 8 * 100 for slice 1, 4 * 10 for the four voxels in row 1, and 2 * (3 + 4 + 5
    // + 6) for the columns. This checks the result without using sampleOf.
    EXPECT_EQ(sum[0], 320000.0f + 800.0f + 40.0f + 36.0f);
}

TEST_F(SliceViewROIs, MapTestTakesPassingVoxelsOrEveryVoxel) {
    // Rectangle rows 0..1, columns 0..1 of slice 1.
    const long long voxels = 8 * 3 * 4;
    // calloc leaves the map and cluster images at zero, so no voxel passes until a test step
    // writes a value.
    doc.mapValues = static_cast<float*>(std::calloc(voxels, sizeof(float)));
    doc.NrOfMaps = 1;
    doc.ClusterSizePixels = 3;
    // Cluster images are held per slice; the rectangle lies on slice 1, so that is the one filled
    // in.
    doc.clusterSizeImages[1] = static_cast<int*>(std::calloc(8 * 3, sizeof(int)));
    int* clusters = doc.clusterSizeImages[1];
    doc.nrOfPluginMaps = 2;
    doc.pluginMaps = static_cast<float*>(std::calloc(2 * voxels, sizeof(float)));
    doc.Threshold = 2.5f;
    const long long slice1 = 1 * 3 * 8;

    // Repeats the same rectangle after each change of the maps and returns the voxels taken; the
    // sums are dropped.
    auto collect = [&]() {
        std::vector<float> sum(3, 0.0f);
        QVector<int> xs, ys, zs;
        view.collectROIVoxels(&doc, sum.data(), 1, 0, 2, 0, 2, xs, ys, zs);
        return voxelsOf(xs, ys, zs);
    };
    const std::vector<Voxel> all = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

    // Clusters of at least ClusterSizePixels voxels pass; smaller ones do not.
    clusters[0 * 8 + 1] = 3;
    clusters[1 * 8 + 0] = 7;
    clusters[1 * 8 + 1] = 2;
    EXPECT_EQ(collect(), (std::vector<Voxel>{{1, 0, 1}, {0, 1, 1}}));
    // With both passing clusters lowered to 2, below the limit of 3, the rectangle holds no
    // passing voxel. The selection then falls back to the full rectangle rather than giving an
    // empty ROI.
    clusters[0 * 8 + 1] = clusters[1 * 8 + 0] = 2;
    EXPECT_EQ(collect(), all) << "no voxel passes: the whole rectangle";
    doc.NrOfMaps = 0;
    EXPECT_EQ(collect(), all) << "no map selected";

    // Shown plug-in maps: the magnitude of any map reaches the threshold.
    window.showPluginMaps = true;
    // Plug-in maps lie one after another, 96 values per map. Voxel (1, 1) passes with -2.5,
    // exactly the threshold in magnitude; (0, 0) passes through the second map alone, at 96 + 24 =
    // 120; (1, 0) fails with 2.4. NrOfMaps is still 0, so this test does not depend on it.
    doc.pluginMaps[slice1 + 1 * 8 + 1] = -2.5f;
    doc.pluginMaps[voxels + slice1 + 0] = 3.0f;
    doc.pluginMaps[slice1 + 1] = 2.4f;
    EXPECT_EQ(collect(), (std::vector<Voxel>{{0, 0, 1}, {1, 1, 1}}));
}

TEST_F(SliceViewROIs, FirstROIRecordsItsRectangleVoxelsAndMeanCurve) {
    window.currentTimePoint = 2;
    // Columns 5..6 and rows 1..2 of slice 2. Shift is not held, but with no ROI to redefine a new
    // one is made.
    TimeCoursePlotDlg* roi = makeROI(2, 5, 7, 1, 3, false);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(doc.NrOfROIs, 1);
    EXPECT_EQ(doc.roiPlots, QList<TimeCoursePlotDlg*>{roi});
    EXPECT_EQ(window.currentROI, 0);
    EXPECT_EQ(roi->nrOfTCs, 1);
    EXPECT_EQ(roi->nrOfVoxels[0], 4);
    EXPECT_EQ(voxelsOf(roi->voxelX, roi->voxelY, roi->voxelZ),
              (std::vector<Voxel>{{5, 1, 2}, {6, 1, 2}, {5, 2, 2}, {6, 2, 2}}));
    // 1-based; right and bottom are the exclusive ends plus one.
    EXPECT_EQ((std::vector<int>{roi->fromSlice[0], roi->left[0], roi->right[0], roi->top[0], roi->bottom[0]}),
              (std::vector<int>{3, 6, 8, 2, 4}));
    // The text fields must repeat the numeric fields, so a change to one set has to reach the
    // other.
    EXPECT_EQ((QStringList{roi->nrOfVoxelsText, roi->fromSliceText, roi->leftText, roi->rightText, roi->topText,
                           roi->bottomText}),
              (QStringList{"4", "3", "6", "8", "2", "4"}));
    // Mean of 40215, 40216, 40225, 40226 plus 1000 per volume.
    ASSERT_EQ(roi->nrOfTimePoints, 3);
    // The summed curve is divided by the 4 voxels: (40215 + 40216 + 40225 + 40226) / 4 = 40220.5.
    EXPECT_EQ(roi->values, (QVector<float>{40220.5f, 41220.5f, 42220.5f}));
    EXPECT_EQ(roi->trMsec, 2000);
    EXPECT_EQ(roi->runNames, QStringList{"/data/run1.fmr"});
    EXPECT_EQ(roi->document.data(), &doc);
    EXPECT_EQ(roi->currentTimePoint, 2);
    EXPECT_TRUE(roi->refitRequested);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SliceViewROIs, WithoutShiftTheSelectedROIIsRedefined) {
    TimeCoursePlotDlg* first = makeROI(0, 0, 2, 0, 1, false);
    TimeCoursePlotDlg* second = makeROI(1, 3, 4, 0, 1, true);
    ASSERT_NE(first, second) << "Shift makes a new ROI";
    ASSERT_EQ(doc.NrOfROIs, 2);
    EXPECT_EQ(window.currentROI, 1);

    window.currentROI = 0;
    // This ranking refers to positions in the old voxel list. The new ROI has one voxel, so an
    // index of 1 left over would point past its end; redefining must drop the list and reset the
    // mode to -1.
    first->sortedVoxelList = {1, 0};
    first->topVoxelSelectionMode = 2;
    // The window object is reused, so pointers to it stay valid and its place in the list, and
    // with it its colour, is kept.
    TimeCoursePlotDlg* redefined = makeROI(3, 7, 8, 2, 3, false);
    EXPECT_EQ(redefined, first);
    EXPECT_EQ(doc.NrOfROIs, 2);
    EXPECT_EQ(doc.roiPlots, (QList<TimeCoursePlotDlg*>{first, second}));
    EXPECT_EQ(voxelsOf(first->voxelX, first->voxelY, first->voxelZ), (std::vector<Voxel>{{7, 2, 3}}));
    EXPECT_EQ(first->nrOfVoxels[0], 1);
    EXPECT_EQ((std::vector<int>{first->fromSlice[0], first->left[0], first->right[0], first->top[0], first->bottom[0]}),
              (std::vector<int>{4, 8, 9, 3, 4}));
    EXPECT_EQ(first->values, (QVector<float>{40327.0f, 41327.0f, 42327.0f}));
    EXPECT_TRUE(first->sortedVoxelList.isEmpty());
    EXPECT_EQ(first->topVoxelSelectionMode, -1);

    // A selection beyond the list redefines the last ROI.
    window.currentROI = 7;
    // An index of 7 in a list of two is brought back to 1, and currentROI itself is corrected.
    // Were it left at 7, makeROI would look beyond the list and return null.
    EXPECT_EQ(makeROI(0, 0, 1, 0, 1, false), second);
    EXPECT_EQ(window.currentROI, 1);
    EXPECT_EQ(doc.NrOfROIs, 2);
}

TEST_F(SliceViewROIs, WindowsTakeTheFreePanesThenCascade) {
    struct Case {
        const char* name;
        bool responsePlot;
        int attached; // ROIs drawn into main-window panes
    };
    const std::vector<Case> cases = {{"three free panes", false, 3}, {"response plot in the third pane", true, 2}};
    // Taken from a temporary window before any ROI exists; the cascade offsets are measured from
    // it.
    const QPoint defaultPosition = TimeCoursePlotDlg(&window).pos();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the ROIs of the previous case and hides the panes again; the first pass finds
        // nothing to remove.
        TearDown();
        if (c.responsePlot) {
            doc.responsePlot = new TimeCoursePlotDlg(&window);
            // The response plot holds the third pane, which leaves two for ROIs.
            doc.responsePlot->externalTimeCourseArea = window.timeCourseAreas[2];
        }
        for (int k = 0; k < 5; k++) {
            TimeCoursePlotDlg* roi = makeROI(0, k, k + 1, 0, 1, true);
            ASSERT_NE(roi, nullptr);
            EXPECT_EQ(window.currentROI, k);
            EXPECT_EQ(roi->timeCourseArea->roiIndex, k);
            EXPECT_TRUE(roi->betaVisible) << "beta panes are shown";
            if (k < c.attached) {
                EXPECT_EQ(roi->externalTimeCourseArea, window.timeCourseAreas[k]);
                EXPECT_EQ(roi->externalBetaArea, window.betaPlotAreas[k]);
                // isHidden() reads the widget's own flag. isVisible() would also need the main
                // window to be on screen, and the test does not show it.
                EXPECT_FALSE(window.timeCourseAreas[k]->isHidden());
                EXPECT_FALSE(window.betaPlotAreas[k]->isHidden());
                EXPECT_FALSE(roi->isVisible()) << "its pane shows it";
            } else {
                EXPECT_EQ(roi->externalTimeCourseArea, nullptr);
                EXPECT_EQ(roi->externalBetaArea, nullptr);
                // The offset follows the ROI's index, not the number of free windows. With three
                // panes the first cascaded window has k = 3 and sits at (60, 60); with the
                // response plot it has k = 2 and sits at (40, 40).
                EXPECT_EQ(roi->pos(), defaultPosition + QPoint(20 * k, 20 * k));
                EXPECT_TRUE(roi->isVisible()) << "a ROI without a pane opens as its own window";
            }
        }
        if (c.responsePlot) {
            EXPECT_TRUE(window.timeCourseAreas[2]->isHidden()) << "the response plot's pane is not taken";
        }
        // The response plot is not in the ROI list, so TearDown does not delete it.
        delete doc.responsePlot;
        doc.responsePlot = nullptr;
    }
}

TEST_F(SliceViewROIs, ContainerComesUpOnceTheROIsOutnumberThePanes) {
    container = std::make_unique<TimeCoursesContainer>();
    // The window gets a plain pointer; the fixture keeps ownership and clears the pointer in
    // TearDown.
    window.timeCoursesContainer = container.get();
    window.betaPlotMode = 1;
    // Three ROIs fill the three panes exactly, so the container has no reason to appear yet.
    for (int k = 0; k < 3; k++) {
        TimeCoursePlotDlg* roi = makeROI(0, k, k + 1, 0, 1, true);
        EXPECT_FALSE(roi->betaVisible) << "beta panes are hidden";
        EXPECT_TRUE(window.betaPlotAreas[k]->isHidden());
    }
    EXPECT_FALSE(container->isVisible());
    makeROI(0, 3, 4, 0, 1, true);
    EXPECT_TRUE(container->isVisible());
    // The count includes the three ROIs that already have panes, not just the fourth.
    EXPECT_EQ(container->gridLayout->count(), 4) << "every ROI window is laid out in the container";
}

TEST_F(SliceViewROIs, MultiRunROIWithoutItsRunIsNotMade) {
    window.multiRun = true;
    window.mergeFiles = QStringList{QStringLiteral("/missing/run-1.ksr")};
    window.nrOfMergeFiles = 1;
    window.selectedMultiRun = 0;
    // The run's file does not exist, so creation stops before anything enters the list; makeROI
    // then finds an empty list and returns null.
    EXPECT_EQ(makeROI(0, 0, 2, 0, 1, true), nullptr);
    EXPECT_EQ(doc.NrOfROIs, 0);
    EXPECT_TRUE(doc.roiPlots.isEmpty());
    // last() needs a non-empty list, so this check has to end the test if no message came.
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().text, QStringLiteral(" ERROR: Can not read ksr file \"/missing/run-1.ksr\" for "
                                                           "multi-run time course analysis."));
}

// ---- ROI outlines on the rendered image ----------------------------------------------------------

class ROIOutlines : public SliceViewROIs {
protected:
    void SetUp() override {
        SliceViewROIs::SetUp();
        // 25 slices of 8 x 8 in a 5 x 5 mosaic: a 40 x 40 image.
        doc.ResolutionX = 8;
        // The sample volumes keep the 8 x 3 x 4 size of the base fixture. Tests of this class
        // therefore set up rectangles by hand and must not collect voxels.
        doc.ResolutionY = 8;
        doc.NrOfSlices = 25;
        doc.NrOfColumns = 5;
        doc.NrOfRows = 5;
        image = blankImage(40, 40);
    }

    static QImage blankImage(int w, int h) {
        // A new QImage has undefined pixels, so it is filled before the tests look for lines on
        // it.
        QImage blank(w, h, QImage::Format_RGB32);
        blank.fill(Qt::black);
        return blank;
    }

    // A ROI window with one rectangle entry (1-based, right and bottom one past the last voxel).
    void addRectangle(int fromSlice, int left, int right, int top, int bottom) {
        // The window gets a rectangle but no voxels. It belongs to the document's list afterwards,
        // and TearDown deletes it from there.
        auto* roi = new TimeCoursePlotDlg(&window);
        roi->document = &doc;
        roi->nrOfTCs = 1;
        roi->fromSlice[0] = fromSlice;
        roi->left[0] = left;
        roi->right[0] = right;
        roi->top[0] = top;
        roi->bottom[0] = bottom;
        doc.roiPlots.append(roi);
        // The count is kept apart from the list and has to be raised with it.
        doc.NrOfROIs++;
    }

    // The rectangle's corners in the cell at mosaic column c, row r, for Left 5, Right 8, Top 5,
    // Bottom 8: away from the grooves at the cells' first three rows and columns.
    static QPoint upperCorner(int c, int r) { return {c * 8 + 4, r * 8 + 4}; }
    // Right 8 is 1-based and one past the end, so it becomes pixel 7, the last one of the cell. In
    // cell (1, 0) the corners are (12, 4) and (15, 7).
    static QPoint lowerCorner(int c, int r) { return {c * 8 + 7, r * 8 + 7}; }

    QRgb at(const QPoint& p) const { return image.pixel(p); }

    QImage image;
};

TEST_F(ROIOutlines, OutlinesCoverTheMultiSliceRangeInTheCellsThatShowIt) {
    const QRgb red = window.roiColorOf(0).rgb();
    struct Case {
        const char* name;
        int multiSlice;
        // Slices wrap round the mosaic. Scrolled to slice 5, slice 4 comes last: (4 - 5 + 25) % 25
        // = 24, which is column 4, row 4. Without scrolling it would be at (4, 0), which must stay
        // clear.
        int firstMosaicSlice;
        int fromSlice; // 1-based
        std::vector<QPoint> outlined;
        std::vector<QPoint> clear;
    };
    const std::vector<Case> cases = {
        {"three slices at slice 0", 3, 0, 1, {{0, 0}, {1, 0}}, {{2, 0}, {4, 4}}},
        {"one slice", 1, 0, 8, {{2, 1}}, {{1, 1}, {3, 1}}},
        {"mosaic scrolled to slice 5", 1, 5, 5, {{4, 4}}, {{4, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's rectangle; otherwise its outline would appear again on the
        // new image.
        TearDown();
        image = blankImage(40, 40);
        window.MultiSliceROISelection = c.multiSlice;
        addRectangle(c.fromSlice, 5, 8, 5, 8);
        QtMendrelView::drawROIsOnImage(image, doc, c.firstMosaicSlice);
        for (const QPoint& cell : c.outlined) {
            EXPECT_EQ(at(upperCorner(cell.x(), cell.y())), red) << "cell " << cell.x() << "," << cell.y();
            EXPECT_EQ(at(lowerCorner(cell.x(), cell.y())), red) << "cell " << cell.x() << "," << cell.y();
            EXPECT_NE(at(upperCorner(cell.x(), cell.y()) + QPoint(1, 1)), red) << "the inside stays free";
        }
        for (const QPoint& cell : c.clear)
            EXPECT_NE(at(upperCorner(cell.x(), cell.y())), red) << "cell " << cell.x() << "," << cell.y();
    }
}

TEST_F(ROIOutlines, ColoursRepeatAfterSixROIs) {
    // ROI i lies on slice i, so the outlines do not overlap. Slices 5 and 6 open the second row of
    // the mosaic.
    for (int i = 0; i < 7; i++)
        addRectangle(i + 1, 5, 8, 5, 8);
    QtMendrelView::drawROIsOnImage(image, doc, 0);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(at(upperCorner(i % 5, i / 5)), window.roiColorOf(i % 6).rgb()) << "ROI " << i;
    // The seventh ROI, index 6, is in cell (1, 1) and takes colour 6 % 6 = 0. Reading the colour
    // table directly keeps this check independent of roiColorOf.
    EXPECT_EQ(at(upperCorner(1, 1)), window.roiColors[0].rgb());
}

TEST_F(ROIOutlines, OverTheInplaneAnatomyOutlinesAreScaledAndWider) {
    // Corners at (1, 1) and (7, 7) of the functional slice: edges far enough apart to measure.
    addRectangle(1, 2, 8, 2, 8);
    const QRgb red = window.roiColorOf(0).rgb();
    struct Case {
        const char* name;
        int overlayTarget;
        int scale;
        bool threePixelsWide;
    };
    const std::vector<Case> cases = {{"functional slices", 0, 1, false},
                                     {"in-plane images twice the size", 1, 2, true}};
    // The in-plane image is 16 pixels wide against 8 for the functional slice, which gives the
    // scale of 2.
    doc.slicePixmaps = {QImage(8, 8, QImage::Format_RGB32)};
    doc.inplanePixmaps = {QImage(16, 16, QImage::Format_RGB32)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.overlayTarget = c.overlayTarget;
        // Room for the 5 x 5 mosaic at the larger scale: 5 * 16 = 80.
        image = blankImage(80, 80);
        QtMendrelView::drawROIsOnImage(image, doc, 0);
        const QPoint upper(1 * c.scale, 1 * c.scale);
        const QPoint lower(7 * c.scale, 7 * c.scale);
        EXPECT_EQ(at(upper), red);
        EXPECT_EQ(at(lower), red);
        // The middle of the top edge, away from the corners: (4, 1) at scale 1 and (8, 2) at scale
        // 2. The pixel above it is coloured at both scales; the pixel below it tells the wider
        // line from the narrower one.
        const QPoint topEdge((upper.x() + lower.x()) / 2, upper.y());
        EXPECT_EQ(at(topEdge - QPoint(0, 1)), red);
        EXPECT_EQ(at(topEdge + QPoint(0, 1)) == red, c.threePixelsWide);
        EXPECT_NE(at(topEdge + QPoint(0, 2)), red);
    }
}

TEST_F(ROIOutlines, CellsAreSeparatedByBevelledGrooves) {
    const QRgb light = qRgb(192, 192, 192);
    const QRgb dark = qRgb(128, 128, 128);
    // No ROI has been added, so the grooves must not depend on there being one.
    QtMendrelView::drawROIsOnImage(image, doc, 0);
    // Cells of 8 x 8: grooves at 8, 16, 24, 32, away from the crossings.
    for (int k = 1; k < 5; k++) {
        // Positions 4 and 36 lie in the first and last cell, clear of the crossing grooves at
        // 8..10 and 32..34.
        for (const int along : {4, 36}) {
            EXPECT_EQ(image.pixel(along, 8 * k), light) << k;
            EXPECT_EQ(image.pixel(along, 8 * k + 1), light) << k;
            EXPECT_EQ(image.pixel(along, 8 * k + 2), dark) << k;
            EXPECT_EQ(image.pixel(8 * k, along), light) << k;
            EXPECT_EQ(image.pixel(8 * k + 1, along), light) << k;
            EXPECT_EQ(image.pixel(8 * k + 2, along), dark) << k;
        }
    }
    // Rows 7 and 11 enclose the first groove, which covers 8, 9 and 10; both must keep the image's
    // own colour.
    EXPECT_EQ(image.pixel(4, 7), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(4, 11), qRgb(0, 0, 0));

    // The single-slice zoom has one cell and no grooves; the view draws into its own image.
    doc.NrOfColumns = 1;
    doc.NrOfRows = 1;
    addRectangle(1, 5, 8, 5, 8);
    view.renderedImage = blankImage(8, 8);
    view.drawROIsOnPixmap();
    int coloured = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_NE(view.renderedImage.pixel(x, y), light);
            EXPECT_NE(view.renderedImage.pixel(x, y), dark);
            coloured += view.renderedImage.pixel(x, y) == window.roiColorOf(0).rgb() ? 1 : 0;
        }
    EXPECT_EQ(view.renderedImage.pixel(upperCorner(0, 0)), window.roiColorOf(0).rgb());
    // A one-pixel outline from 4 to 7 covers 4 * 4 - 2 * 2 = 12 pixels. More than 8 means that
    // edges were drawn, not just the corners.
    EXPECT_GT(coloured, 8);
}

} // namespace
