// ROIs in anatomical space through the documents: the anatomical document's 3-D functional volume
// of the functional ROIs, and the VOIs of the main window marked in it.

#include "app/document/outputs/DocumentOutputsSupport.h"
#include "app/views/QtMendrelView.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>
#include <vector>

namespace {

// Checks the conversion between functional ROIs and anatomical space in both directions, on grids
// small enough to work out by hand. The two documents find each other through the main window's
// pointers, which SetUp fills. create3DFunctionalVolume, called on the functional document, writes
// ROI numbers into the anatomy's functionalVolume3D; createROIsFromVOIs, called on the anatomy,
// marks the window's VOIs there and opens ROI windows in the functional document. Tests read the
// volume back as coordinate sets through labelled().
class DocumentAnatomy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A 4-cube of 1 mm functional voxels inside an 8-cube intra-session anatomy: anatomical
        // voxel a lies at functional a - 2.
        fillRun(functional, dir.path(), 4, 4, 4, 3);
        // Voxel sizes of 1 mm in all three directions leave only the centring shift between the
        // grids, (8 - 4) / 2 = 2, and unflipped slices make z rise with the slice number.
        functional.InplaneResolutionX = 1.0f;
        functional.InplaneResolutionY = 1.0f;
        functional.sliceDistance = 1.0f;
        functional.FlipSliceOrderInVolumeView = 0;
        anatomy.projectType = QStringLiteral(".vmr");
        anatomy.ResolutionX = 8;
        anatomy.ResolutionY = 8;
        anatomy.DimZ = 8;
        main.window.functionalDoc = &functional;
        main.window.anatomicalDoc = &anatomy;
        main.window.OverlayOnVMRMode = 1;
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so both documents go before the window; clearing
        // the pointers keeps it from holding addresses of dead objects. The anatomical view was
        // local to its test and is already gone.
        main.window.functionalDoc = nullptr;
        main.window.anatomicalDoc = nullptr;
        main.window.anatomicalView = nullptr;
    }

    // Collects the voxels that carry one label; the volume must already exist. x runs fastest, so
    // voxel (3, 3, 4) is at (4 * 8 + 3) * 8 + 3 = 283.
    std::set<std::vector<int>> labelled(int label) const {
        std::set<std::vector<int>> found;
        for (int z = 0; z < 8; z++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    if (anatomy.functionalVolume3D[(z * 8 + y) * 8 + x] == label)
                        found.insert({x, y, z});
        return found;
    }

    // The anatomical voxels of a one-voxel-thick functional slice z at functional (1..2, 1..2).
    QVector<int> blockOnSlice(int z) const { return {1, 1, z, 2, 1, z, 1, 2, z, 2, 2, z}; }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc functional;
    QtMendrelDoc anatomy;
};

TEST_F(DocumentAnatomy, RoisAreNumberedInTheAnatomicalVolume) {
    // The voxel list is zero-based, while the five numbers after it are one-based: slice, left,
    // right, top and bottom. Slice 1 with columns and rows 1 to 2 thus becomes 2, 2, 3, 2, 3.
    addRoi(functional, main.window, blockOnSlice(1), {2, 2, 3, 2, 3}, {});
    addRoi(functional, main.window, blockOnSlice(2), {3, 2, 3, 2, 3}, {});
    // Set by hand so that the check below can see the rebuild clear it.
    main.window.functionalVolumeOutdated = true;
    functional.create3DFunctionalVolume();
    ASSERT_NE(anatomy.functionalVolume3D, nullptr);
    // Functional (1, 1, 1) is anatomical (3, 3, 3); its upper neighbours (2, .., ..) lie in the ROI too.
    EXPECT_EQ(labelled(1), (std::set<std::vector<int>>{{3, 3, 3}, {4, 3, 3}, {3, 4, 3}, {4, 4, 3}}));
    EXPECT_EQ(labelled(2), (std::set<std::vector<int>>{{3, 3, 4}, {4, 3, 4}, {3, 4, 4}, {4, 4, 4}}));
    EXPECT_FALSE(main.window.functionalVolumeOutdated);
    // With -1 the count covers all 8 * 8 * 8 = 512 voxels, whatever their label; eight of them are
    // labelled here.
    EXPECT_EQ(anatomy.countFunctionalVolumeVoxels(-1), 512);
}

TEST_F(DocumentAnatomy, AnatomicalViewAlignsTheGrids) {
    addRoi(functional, main.window, blockOnSlice(1), {2, 2, 3, 2, 3}, {});
    QtMendrelView view(&anatomy);
    main.window.anatomicalView = &view;
    struct Case {
        const char* name;
        float slabShift;
        float ownShift;
        int firstSlice;
    };
    // The slab alignment moves functional space along z; the anatomy's own transform moves it back.
    const std::vector<Case> cases = {
        {"aligned slabs", 0.0f, 0.0f, 3}, {"slab one voxel along z", 1.0f, 0.0f, 4}, {"both shifts", 1.0f, 1.0f, 3}};
    for (const Case& c : cases) {
        // One view serves all cases and translate adds to what the matrix holds, so both matrices
        // start again from identity.
        view.fmrToVMRMatrix.setIdentity();
        view.fmrToVMRMatrix.translate(0.0f, 0.0f, c.slabShift);
        view.vmrTransformMatrix.setIdentity();
        view.vmrTransformMatrix.translate(0.0f, 0.0f, c.ownShift);
        functional.create3DFunctionalVolume();
        // Functional slice 1 lands on 1 + 2 = 3, on 4 with the slab shift, and on 3 again when the
        // own transform undoes it. Comparing the whole set also shows that no labels of the
        // previous case remain in the volume.
        std::set<int> slices;
        for (const std::vector<int>& v : labelled(1))
            slices.insert(v[2]);
        EXPECT_EQ(slices, std::set<int>{c.firstSlice}) << c.name;
    }
}

TEST_F(DocumentAnatomy, NothingHappensOutsideAFunctionalDocumentWithAnAnatomy) {
    // Each refused call breaks one precondition: first the project type, then the anatomy pointer.
    // Both come before the successful call, since afterwards the volume would exist and a null
    // check would prove nothing.
    functional.projectType = QStringLiteral(".vmr");
    functional.create3DFunctionalVolume();
    EXPECT_EQ(anatomy.functionalVolume3D, nullptr);
    functional.projectType = QStringLiteral(".fmr");
    main.window.anatomicalDoc = nullptr;
    functional.create3DFunctionalVolume();
    EXPECT_EQ(anatomy.functionalVolume3D, nullptr);
    main.window.anatomicalDoc = &anatomy;
    functional.create3DFunctionalVolume();
    ASSERT_NE(anatomy.functionalVolume3D, nullptr) << "a run without ROIs still gets its cleared volume";
    EXPECT_EQ(anatomy.countFunctionalVolumeVoxels(0), 512);
}

TEST_F(DocumentAnatomy, VoisAreMarkedAndReportedOncePerVoi) {
    VOISet& set = main.window.voiSet;
    set.referenceSpace = 1;
    set.names = {QStringLiteral("inside"), QStringLiteral("beside")};
    // VOI 1: two voxels inside both grids, two outside the anatomy. VOI 2: inside the anatomy only.
    set.coordinates = {3, 3, 3, 4, 3, 3, -1, 2, 2, 8, 0, 0, 7, 7, 7};
    // Start positions count voxels, not numbers: VOI 2 starts at voxel 4, which is coordinate
    // entry 12, the first 7.
    set.firstVoxel = {0, 4};
    set.voxelCounts = {4, 1};
    set.NrOfVOIs = 2;
    QtMendrelView functionalView(&functional);
    main.window.functionalView = &functionalView;
    anatomy.createROIsFromVOIs();
    ASSERT_NE(anatomy.functionalVolume3D, nullptr);
    // x = -1 and x = 8 lie outside 0..7 and are left out, while the VOI's other two voxels are
    // still marked. The pair of bad voxels gives a single message.
    EXPECT_EQ(labelled(1), (std::set<std::vector<int>>{{3, 3, 3}, {4, 3, 3}}));
    EXPECT_EQ(labelled(2), (std::set<std::vector<int>>{{7, 7, 7}}));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("VOXEL OUT OF RANGE"),
                           QStringLiteral("The VOI \"beside\" has no voxel inside the functional volume - no ROI is "
                                          "made of it.")}));
    // Only the first VOI becomes a ROI window: functional voxels 21 and 22 of the run.
    ASSERT_EQ(functional.NrOfROIs, 1);
    const TimeCoursePlotDlg* roi = functional.roiPlots[0];
    // Anatomical x 3 and 4 minus the shift of 2 give functional 1 and 2. VOI 2 would land at 7 - 2
    // = 5, beyond the last functional index 3, so no window is made of it.
    EXPECT_EQ(roi->voxelX, (QVector<int>{1, 2}));
    EXPECT_EQ(roi->voxelY, (QVector<int>{1, 1}));
    EXPECT_EQ(roi->voxelZ, (QVector<int>{1, 1}));
    // The enclosing rectangle is one-based again: slice 2, columns 2 to 3, row 2 only.
    EXPECT_EQ((std::vector<int>{roi->fromSlice[0], roi->left[0], roi->right[0], roi->top[0], roi->bottom[0]}),
              (std::vector<int>{2, 2, 3, 2, 2}));
    // One mean per volume: voxel indexes 21 and 22 average 21.5, on top of 1000, and the run rises
    // by 10 from volume to volume.
    EXPECT_EQ(roi->values, (QVector<float>{1021.5f, 1031.5f, 1041.5f}));
    // The view is local to this test, so the window must let go of it before it is destroyed.
    main.window.functionalView = nullptr;
}

TEST_F(DocumentAnatomy, EveryVoiBecomesANewRoiWindow) {
    // Existing ROIs are neither redefined nor replaced, whichever is selected.
    QtMendrelView functionalView(&functional);
    main.window.functionalView = &functionalView;
    TimeCoursePlotDlg* existing = addRoi(functional, main.window, blockOnSlice(1), {2, 2, 3, 2, 3}, {});
    // Selecting the existing ROI sets up the situation in which a conversion could redefine it
    // instead of opening a new window.
    main.window.currentROI = 0;
    VOISet& set = main.window.voiSet;
    set.referenceSpace = 1;
    set.names = {QStringLiteral("a"), QStringLiteral("b")};
    // After the shift of 2 these are functional (0, 0, 0) and (3, 3, 3), the two opposite corners
    // of the run's grid and so the limits of what still counts as inside.
    set.coordinates = {2, 2, 2, 5, 5, 5};
    set.firstVoxel = {0, 1};
    set.voxelCounts = {1, 1};
    set.NrOfVOIs = 2;
    anatomy.createROIsFromVOIs();
    ASSERT_EQ(functional.NrOfROIs, 3);
    EXPECT_EQ(functional.roiPlots[0], existing);
    EXPECT_EQ(existing->voxelX.size(), 4);
    EXPECT_EQ(functional.roiPlots[1]->voxelX, QVector<int>{0});
    EXPECT_EQ(functional.roiPlots[2]->voxelZ, QVector<int>{3});
    // The selection moves to the window made last, index 2 of three.
    EXPECT_EQ(main.window.currentROI, 2);
    EXPECT_FALSE(inputState.shiftHeld) << "the request for new windows ends with the conversion";
    EXPECT_TRUE(dialogs.messages.isEmpty());
    main.window.functionalView = nullptr;
}

} // namespace
