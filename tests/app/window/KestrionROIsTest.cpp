// The main window's ROI and VOI file slots, the removal of all ROI windows and the choice of the
// current ROI, on a small functional run with an intra-session anatomy.

#include "support/FileTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/RenderArea.h"
#include "realtime/outputs/RoiFile.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "core/formats/VoiFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

using Coordinates = std::set<std::vector<int>>;

// Gathers one VOI's voxels as a set of (x, y, z) triples, so a comparison depends neither on the
// order in which voxels were written nor on repeats.
Coordinates coordinatesOf(const VOISet& set, int voi) {
    Coordinates found;
    const int first = set.firstVoxel.value(voi);
    for (int i = 0; i < set.voxelCounts.value(voi); i++) {
        // Coordinates of all VOIs lie in one flat array, three numbers per voxel, while firstVoxel
        // counts voxels. A VOI that starts at voxel 2 therefore has its first triple at indices 6,
        // 7 and 8.
        const int at = 3 * (first + i);
        found.insert({set.coordinates[at], set.coordinates[at + 1], set.coordinates[at + 2]});
    }
    return found;
}

// Nothing is attached to the window at the start: each test decides with attachFunctional and
// attachAnatomy which documents the slots find. Attachments last until the end of the test, so
// tables that need a missing document must run those rows first.
class KestrionROIFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The current directory belongs to the whole process. It is put back in TearDown, before
        // the temporary directory goes, so a change made during one test can not reach the next.
        savedCurrentPath = QDir::currentPath();
        // A 4-cube of 1 mm functional voxels in an 8-cube anatomy: anatomical voxel a is functional
        // a - 2. Sample i of volume v is 1000 + 10 v + i.
        functional.projectType = QStringLiteral(".fmr");
        functional.fmrFilePath = dir.filePath(QStringLiteral("run1.fmr"));
        functional.ResolutionX = functional.ResolutionY = functional.NrOfSlices = 4;
        functional.NrOfVolumes = 3;
        functional.InplaneResolutionX = functional.InplaneResolutionY = functional.sliceDistance = 1.0f;
        functional.FlipSliceOrderInVolumeView = 0;
        // The sizes above must be set first. The loop below then fills 3 volumes of 4 x 4 x 4 = 64
        // samples.
        functional.allocateVolumes();
        for (int v = 0; v < 3; v++)
            for (int i = 0; i < 64; i++)
                functional.volumeData[v][i] = static_cast<unsigned short>(1000 + 10 * v + i);
        anatomy.projectType = QStringLiteral(".vmr");
        anatomy.ResolutionX = anatomy.ResolutionY = anatomy.DimZ = 8;
        window.OverlayOnVMRMode = 1;
        for (int pane = 0; pane < 3; pane++) {
            window.timeCourseAreas[pane] = new RenderArea(&window);
            window.betaPlotAreas[pane] = new RenderArea(&window);
        }
    }
    void TearDown() override {
        QDir::setCurrent(savedCurrentPath);
        // The input state is shared by all tests, so a Shift flag left set by an aborted test
        // would change how the next one makes its ROIs.
        inputState = InputState();
    }

    void attachFunctional() {
        window.functionalDoc = &functional;
        window.functionalView = &functionalView;
    }
    void attachAnatomy() {
        window.anatomicalDoc = &anatomy;
        window.anatomicalView = &anatomicalView;
    }

    // A new ROI window from the rectangle, as a Shift band on the functional view makes it.
    TimeCoursePlotDlg* makeROI(int slice, int x0, int x1, int y0, int y1) {
        std::vector<float> sum(3, 0.0f);
        QVector<int> xs, ys, zs;
        // The two view calls take the rectangle in different orders: y before x here, x before y
        // in createROITimeCoursePlot. The upper bounds are exclusive, so slice 1 with x 1 to 3 and
        // y 1 to 2 gives the voxels (1, 1, 1) and (2, 1, 1). The sum has one entry per volume.
        const int n = functionalView.collectROIVoxels(&functional, sum.data(), slice, y0, y1, x0, x1, xs, ys, zs);
        // Shift counts as held for this one call only, so the slots a test calls afterwards see it
        // released.
        inputState.shiftHeld = true;
        functionalView.createROITimeCoursePlot(n, sum.data(), xs, ys, zs, slice, x0, x1, y0, y1);
        inputState.shiftHeld = false;
        // The newest ROI is the last in the list. If none was made the index is -1, and value()
        // then gives a null pointer instead of reading outside the list.
        return functional.roiPlots.value(functional.NrOfROIs - 1);
    }

    // A VOI file with one VOI per coordinate list (anatomical x, y, z triples).
    QString writeVoiFile(const QString& name, const QStringList& names, const QVector<QVector<int>>& voxels) {
        // Names and voxel lists run in parallel, so there must be a voxel list for each name.
        VOISet set;
        for (int i = 0; i < names.size(); i++)
            appendVOI(set, names[i], voxels[i], QColor(255, 0, 0), 1);
        const QString path = dir.filePath(name);
        // A fatal ASSERT needs a function that returns void. A failed write is therefore only
        // recorded here, and the path is returned all the same.
        EXPECT_TRUE(writeBytes(path, formatVoiFile(set, nullptr)));
        return path;
    }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    QString savedCurrentPath;
    Kestrion window;
    QtMendrelDoc functional;
    QtMendrelDoc anatomy;
    // The views point to the documents, so they are declared after them: members are destroyed in
    // reverse order and the views go first.
    QtMendrelView functionalView{&functional};
    QtMendrelView anatomicalView{&anatomy};
};

TEST_F(KestrionROIFiles, ROIFilesChosenBeforeARunAreOnlyRemembered) {
    struct Case {
        const char* name;
        void (Kestrion::*slot)();
        bool documents;
        bool cancelForgets; // Cancel of the pre-load button also forgets the remembered file
    };
    // The row with documents comes last because attachFunctional is not undone between rows.
    const std::vector<Case> cases = {{"load without documents", &Kestrion::slotLoadROIs, false, false},
                                     {"pre-load", &Kestrion::onPreLoadROI, false, true},
                                     {"pre-load while documents exist", &Kestrion::onPreLoadROI, true, true}};
    const QString path = dir.filePath(QStringLiteral("chosen.roi"));
    ASSERT_TRUE(writeBytes(path, formatRoiFile(RoiFileContent{})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.documents)
            attachFunctional();
        // The old name makes the two outcomes of Cancel distinguishable: the load slot keeps it,
        // the pre-load slot empties it.
        window.preLoadedROIFile = QStringLiteral("earlier.roi");
        // With no answers queued, the first call of the slot is a Cancel. The second call gets the
        // path.
        dialogs.clear();
        (window.*c.slot)();
        EXPECT_EQ(window.preLoadedROIFile, c.cancelForgets ? QString() : QStringLiteral("earlier.roi"));
        dialogs.fileAnswers = QStringList{path};
        (window.*c.slot)();
        EXPECT_EQ(window.preLoadedROIFile, path);
        // The handler is not cleared between the two calls, so both the cancelled and the answered
        // chooser are listed.
        EXPECT_EQ(dialogs.chooserCaptions, (QStringList{"Open ROI File", "Open ROI File"}));
        EXPECT_TRUE(dialogs.messages.isEmpty());
        // Even with a functional document present, pre-loading makes no ROI and leaves the label
        // volume as it is.
        EXPECT_EQ(functional.NrOfROIs, 0);
        EXPECT_FALSE(window.functionalVolumeOutdated);
    }
}

TEST_F(KestrionROIFiles, ROIFilesLoadedWithTheFunctionalViewMakeTheirWindows) {
    attachFunctional();
    RoiFileContent content;
    RoiFileTimeCourse tc;
    // The rectangle counts from 1 and the voxel lists from 0, and right and bottom are exclusive.
    // Left 2 to right 4 thus covers columns 1 and 2, top 2 to bottom 3 covers row 1, and slice 2
    // is slice 1 in the list.
    tc.fromSlice = 2;
    tc.left = tc.top = 2;
    tc.right = 4;
    tc.bottom = 3;
    tc.columns = {1, 2};
    tc.rows = {1, 1};
    tc.slices = {1, 1};
    content.plots = {RoiFilePlot{{tc}}};
    const QString path = dir.filePath(QStringLiteral("rois.roi"));
    ASSERT_TRUE(writeBytes(path, formatRoiFile(content)));
    // An earlier pre-load is set up in all three places that show it, the file name, the checked
    // button and the tool tip, so that the load must undo each of them.
    window.preLoadedROIFile = QStringLiteral("earlier.roi");
    window.AutoAdvanceRunBtn->setChecked(true);
    window.AutoAdvanceRunBtn->setToolTip(QStringLiteral("Pre-loaded ROI file: earlier.roi"));
    dialogs.fileAnswers = QStringList{path};
    window.slotLoadROIs();
    EXPECT_TRUE(window.preLoadedROIFile.isEmpty());
    EXPECT_FALSE(window.AutoAdvanceRunBtn->isChecked()) << "the button no longer names a file for the next run";
    EXPECT_TRUE(window.AutoAdvanceRunBtn->toolTip().startsWith(QStringLiteral("Load a prepared ROI file")));
    ASSERT_EQ(functional.NrOfROIs, 1);
    // Voxels 21 and 22 of the run.
    EXPECT_EQ(functional.roiPlots[0]->values, (QVector<float>{1021.5f, 1031.5f, 1041.5f}));
    // New ROIs make the drawn labels stale, so the load has to ask for a redraw.
    EXPECT_TRUE(window.functionalVolumeOutdated);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(KestrionROIFiles, SavedROIFilesGetTheSuffixUnlessTheyHaveIt) {
    dialogs.fileAnswers = QStringList{dir.filePath(QStringLiteral("never.roi"))};
    window.slotSaveROIs();
    EXPECT_TRUE(dialogs.chooserCaptions.isEmpty()) << "nothing to save without the functional document and view";

    attachFunctional();
    makeROI(1, 1, 3, 1, 2);
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The suffix is compared without regard to case and appended, not exchanged: UPPER.ROI stays
    // as it is, while notes.txt becomes notes.txt.roi.
    const std::vector<Case> cases = {
        {"rois", "rois.roi"}, {"UPPER.ROI", "UPPER.ROI"}, {"mixed.Roi", "mixed.Roi"}, {"notes.txt", "notes.txt.roi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogs.clear();
        dialogs.fileAnswers = QStringList{dir.filePath(QString::fromLatin1(c.chosen))};
        window.slotSaveROIs();
        EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Save ROI File"});
        RoiFileContent read;
        // Reading the file back under the expected name checks both the name and that the content
        // parses on the run's 4 x 4 x 4 grid.
        EXPECT_EQ(parseRoiFile(QString::fromLatin1(readBytes(dir.filePath(QString::fromLatin1(c.written)))),
                               VolumeGrid{4, 4, 4}, read)
                      .status,
                  RoiFileStatus::Read);
        EXPECT_EQ(read.plots.size(), 1);
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    dialogs.clear();
    window.slotSaveROIs();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before) << "Cancel writes nothing";
}

TEST_F(KestrionROIFiles, VOIsBecomeROIsNowOrAtTheNextRun) {
    const QString path = writeVoiFile(QStringLiteral("two.voi"), {QStringLiteral("left"), QStringLiteral("right")},
                                      {{3, 3, 3, 4, 3, 3}, {4, 4, 4}});
    struct Case {
        const char* name;
        void (Kestrion::*slot)();
        bool anatomyShown;
        bool convertedNow;
    };
    // The order of the rows matters. The anatomy stays attached once shown, and the ROIs made by
    // the converting row are not removed, so that row must be last for the others to find no ROIs.
    const std::vector<Case> cases = {{"load before the run", &Kestrion::slotLoadVOIs, false, false},
                                     {"pre-load", &Kestrion::onPreLoadVOI, false, false},
                                     {"pre-load with the anatomy shown", &Kestrion::onPreLoadVOI, true, false},
                                     {"load with the anatomy shown", &Kestrion::slotLoadVOIs, true, true}};
    attachFunctional();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anatomyShown)
            attachAnatomy();
        // The previous row leaves its VOIs and flags behind. Without this reset the Cancel checks
        // below would see them.
        window.voiSet = VOISet();
        window.voisPending = false;
        window.functionalVolumeOutdated = false;
        dialogs.clear();
        (window.*c.slot)();
        EXPECT_EQ(window.voiSet.NrOfVOIs, 0) << "Cancel reads nothing";
        EXPECT_FALSE(window.voisPending);

        dialogs.fileAnswers = QStringList{path};
        (window.*c.slot)();
        EXPECT_EQ(dialogs.chooserCaptions, (QStringList{"Open VOI File", "Open VOI File"}));
        EXPECT_EQ(window.voiSet.names, (QStringList{"left", "right"}));
        // VOIs are either turned into ROIs at once or kept for the next run, not both, so the same
        // file does not give its ROIs twice.
        EXPECT_EQ(window.voisPending, !c.convertedNow);
        EXPECT_EQ(window.functionalVolumeOutdated, c.convertedNow);
        EXPECT_EQ(functional.NrOfROIs, c.convertedNow ? 2 : 0);
    }
    ASSERT_EQ(functional.NrOfROIs, 2);
    const TimeCoursePlotDlg* left = functional.roiPlots[0];
    // Anatomical x 3 and 4 become functional 1 and 2. These are samples 1 * 16 + 1 * 4 + 1 = 21
    // and 22, whose mean in the first volume is 1021.5. The second VOI, (4, 4, 4), becomes (2, 2,
    // 2), sample 42, hence 1042.
    EXPECT_EQ(left->voxelX, (QVector<int>{1, 2}));
    EXPECT_EQ(left->voxelY, (QVector<int>{1, 1}));
    EXPECT_EQ(left->voxelZ, (QVector<int>{1, 1}));
    EXPECT_EQ(left->values, (QVector<float>{1021.5f, 1031.5f, 1041.5f}));
    EXPECT_EQ(functional.roiPlots[1]->values, (QVector<float>{1042.0f, 1052.0f, 1062.0f}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(KestrionROIFiles, AVOIFileThatCanNotBeReadLeavesNothingPending) {
    const QString path = dir.filePath(QStringLiteral("broken.voi"));
    // The header promises one VOI, but the text ends right after its name, before any voxels.
    ASSERT_TRUE(writeBytes(path, "FileVersion: 4\nReferenceSpace: MNDR\nNrOfVOIs: 1\nNameOfVOI: cut\n"));
    for (void (Kestrion::*slot)() : {&Kestrion::slotLoadVOIs, &Kestrion::onPreLoadVOI}) {
        dialogs.clear();
        dialogs.fileAnswers = QStringList{path};
        (window.*slot)();
        EXPECT_FALSE(window.voisPending);
        EXPECT_EQ(window.voiSet.NrOfVOIs, 0);
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
}

TEST_F(KestrionROIFiles, SavedVOIsAreNamedInROIOrder) {
    dialogs.fileAnswers = QStringList{dir.filePath(QStringLiteral("never.voi"))};
    attachFunctional();
    attachAnatomy();
    // Both documents are attached here, but the anatomy has no label volume yet, and that alone
    // keeps the chooser closed.
    window.slotSaveVOIs();
    EXPECT_TRUE(dialogs.chooserCaptions.isEmpty()) << "nothing to save without the ROI label volume";

    makeROI(1, 1, 3, 1, 2); // functional (1, 1, 1), (2, 1, 1)
    makeROI(2, 2, 3, 2, 3); // functional (2, 2, 2)
    // This third ROI lies in a lower slice than the second. A scan of the volume by slice would
    // meet it earlier, so the names checked below show that the order comes from the ROIs and not
    // from their position.
    makeROI(1, 1, 2, 2, 3); // functional (1, 2, 1)
    // One label byte for each of the 8 x 8 x 8 = 512 anatomical voxels, all zero, meaning no ROI
    // drawn yet.
    anatomy.functionalVolume3D = static_cast<unsigned char*>(std::calloc(512, 1));
    // A leftover VOI shows that saving replaces the window's set instead of adding to it.
    window.voiSet.names = QStringList{QStringLiteral("stale")};
    window.voiSet.NrOfVOIs = 1;
    // The labels no longer match the ROIs: they are drawn again before the VOIs are made.
    window.functionalVolumeOutdated = true;
    dialogs.clear();
    dialogs.fileAnswers = QStringList{dir.filePath(QStringLiteral("rois-as-vois"))};
    window.slotSaveVOIs();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Save VOI File"});
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    VOISet read;
    const QString written = dir.filePath(QStringLiteral("rois-as-vois.voi"));
    ASSERT_EQ(parseVoiFile(QString::fromLatin1(readBytes(written)), written, nullptr, read), VoiReadStatus::Read);
    EXPECT_EQ(read.names, (QStringList{"VOI 1", "VOI 2", "VOI 3"}));
    ASSERT_EQ(read.NrOfVOIs, 3);
    EXPECT_EQ(coordinatesOf(read, 0), (Coordinates{{3, 3, 3}, {4, 3, 3}}));
    EXPECT_EQ(coordinatesOf(read, 1), (Coordinates{{4, 4, 4}}));
    EXPECT_EQ(coordinatesOf(read, 2), (Coordinates{{3, 4, 3}}));
    EXPECT_EQ(window.voiSet.names, read.names);

    // Labels that are up to date are taken as they are.
    std::fill(anatomy.functionalVolume3D, anatomy.functionalVolume3D + 512, 0);
    // A row of the anatomy has 8 voxels, so index label * 9 is x = label in row y = label. Label 2
    // sits at index 18, which is (2, 2, 0).
    for (int label = 1; label <= 3; label++)
        anatomy.functionalVolume3D[label * 9] = static_cast<unsigned char>(label); // (label, label, 0)
    // The save above has cleared the outdated flag. If the labels were drawn again here, VOI 1
    // would return to (4, 4, 4) instead of (2, 2, 0). Labels count from 1 and VOIs from 0, so
    // label 2 is VOI 1.
    window.createVOIsFromROIs();
    EXPECT_EQ(window.voiSet.names, (QStringList{"VOI 1", "VOI 2", "VOI 3"}));
    EXPECT_EQ(coordinatesOf(window.voiSet, 1), (Coordinates{{2, 2, 0}}));
}

TEST_F(KestrionROIFiles, RemovingTheROIWindowsClearsTheirPanesAndTheVOIs) {
    struct Case {
        const char* name;
        bool responsePlot;
        bool motionPlot;
        std::set<int> keptPanes;
    };
    const std::vector<Case> cases = {{"no special plots", false, false, {}},
                                     {"motion plot in the third pane", false, true, {2}},
                                     {"response and motion plots", true, true, {1, 2}}};
    attachFunctional();
    attachAnatomy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.responsePlot) {
            functional.responsePlot = new TimeCoursePlotDlg(&window);
            functional.responsePlot->externalTimeCourseArea = window.timeCourseAreas[2];
        }
        if (c.motionPlot) {
            functional.motionParametersPlot = new TimeCoursePlotDlg(&window);
            // The response plot has the third pane when it exists, which moves the motion plot to
            // the second. Alone, the motion plot takes the third.
            functional.motionParametersPlot->externalTimeCourseArea = window.timeCourseAreas[c.responsePlot ? 1 : 2];
        }
        // A QPointer turns null when its object is destroyed. No event loop runs before the check,
        // so the windows must be gone when the slot returns, not merely scheduled for deletion.
        QList<QPointer<TimeCoursePlotDlg>> rois;
        // Four single-voxel ROIs are one more than there are panes, so the removal must also reach
        // ROIs beyond the third.
        for (int k = 0; k < 4; k++)
            rois.append(makeROI(0, k, k + 1, 0, 1));
        for (int pane = 0; pane < 3; pane++) {
            window.timeCourseAreas[pane]->show();
            window.betaPlotAreas[pane]->show();
        }
        window.voiSet.names = QStringList{QStringLiteral("VOI 1")};
        window.voiSet.NrOfVOIs = 1;
        anatomy.functionalVolume3D = static_cast<unsigned char*>(std::calloc(512, 1));

        window.slotRemoveROITimeCoursePlots();
        EXPECT_TRUE(functional.roiPlots.isEmpty());
        EXPECT_EQ(functional.NrOfROIs, 0);
        for (const QPointer<TimeCoursePlotDlg>& roi : rois)
            EXPECT_TRUE(roi.isNull()) << "every ROI window is deleted";
        for (int pane = 0; pane < 3; pane++) {
            const bool kept = c.keptPanes.count(pane) > 0;
            // isHidden() reports the pane's own state. isVisible() would be false for every pane
            // here, because the main window itself is not shown.
            EXPECT_EQ(window.timeCourseAreas[pane]->isHidden(), !kept) << "pane " << pane;
            EXPECT_EQ(window.betaPlotAreas[pane]->isHidden(), !kept) << "beta pane " << pane;
        }
        EXPECT_EQ(window.voiSet.NrOfVOIs, 0);
        EXPECT_TRUE(window.voiSet.names.isEmpty());
        EXPECT_EQ(anatomy.functionalVolume3D, nullptr);
        // The special plots survive the removal, so the test deletes them and clears the pointers
        // for the next row. Deleting a null pointer does nothing, which covers the rows without
        // them.
        delete functional.responsePlot;
        functional.responsePlot = nullptr;
        delete functional.motionParametersPlot;
        functional.motionParametersPlot = nullptr;
    }
}

TEST_F(KestrionROIFiles, TheCurrentROIStaysWithinTheROIs) {
    // The value is out of range on purpose: if it is still 4 afterwards, the call neither set nor
    // clamped it.
    window.currentROI = 4;
    window.setCurrentROI(1);
    EXPECT_EQ(window.currentROI, 4) << "nothing without a functional document";
    attachFunctional();
    window.setCurrentROI(3);
    EXPECT_EQ(window.currentROI, 0) << "no ROIs";
    makeROI(0, 0, 1, 0, 1);
    makeROI(0, 1, 2, 0, 1);
    struct Case {
        int index;
        int current;
    };
    // Each row starts from the ROI the previous one left. With two ROIs, 5 is limited to 1, and a
    // negative index changes nothing: -1 leaves 0 and -3 leaves 1.
    for (const Case& c : std::vector<Case>{{5, 1}, {0, 0}, {-1, 0}, {1, 1}, {-3, 1}}) {
        window.setCurrentROI(c.index);
        EXPECT_EQ(window.currentROI, c.current) << "index " << c.index;
    }
}

TEST_F(KestrionROIFiles, PreLoadVOIButtonShowsTheFileOrNothingPending) {
    const QString path = writeVoiFile(QStringLiteral("motor.voi"), {QStringLiteral("M1")}, {{3, 3, 3}});
    const QString broken = dir.filePath(QStringLiteral("broken.voi"));
    ASSERT_TRUE(writeBytes(broken, "FileVersion: 4\nReferenceSpace: MNDR\nNrOfVOIs: 1\nNameOfVOI: cut\n"));
    const QString defaultTip = window.AutoStartRunBtn->toolTip();
    ASSERT_TRUE(defaultTip.startsWith(QStringLiteral("Load a prepared VOI file")));
    struct Case {
        const char* name;
        QStringList answers; // empty: Cancel
        bool checked;
        QString tip;
        int messages;
    };
    // A successful choice precedes both the Cancel and the unreadable file, so each of them has a
    // checked button, a file tip and pending VOIs to take back.
    const std::vector<Case> cases = {
        {"chosen", {path}, true, QStringLiteral("Pre-loaded VOI file: motor.voi"), 0},
        {"cancelled", {}, false, defaultTip, 0},
        {"chosen again", {path}, true, QStringLiteral("Pre-loaded VOI file: motor.voi"), 0},
        {"unreadable file", {broken}, false, defaultTip, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        dialogs.fileAnswers = c.answers;
        // The slot is called directly, without a click that would toggle the button, so the
        // checked state tested below is the slot's own doing.
        window.onPreLoadVOI();
        EXPECT_EQ(window.AutoStartRunBtn->isChecked(), c.checked);
        EXPECT_EQ(window.AutoStartRunBtn->toolTip(), c.tip);
        EXPECT_EQ(window.voisPending, c.checked) << "the next run turns VOIs into ROIs only while the button says so";
        EXPECT_EQ(dialogs.messages.size(), c.messages);
    }
}

} // namespace
