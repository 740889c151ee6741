// Key steps of the rotation (wrap across the bound stepped towards, snap to the step), drag actions
// by buttons and modifiers, and the cutting slice moved by keys and drags.

#include "surfaces/SurfaceNavigation.h"

#include <gtest/gtest.h>

namespace {

TEST(SurfaceNavigation, SteppedAngles) {
    struct Case {
        const char* name;
        double value, delta, expected;
    };
    const std::vector<Case> cases = {
        {"Up from the start view", 187.0, -5.0, 180.0},
        {"Down from the start view wraps", 187.0, 5.0, -165.0},
        {"Up from -178 wraps", -178.0, -5.0, 175.0},
        {"a multiple keeps its fraction", 85.3, 5.0, 90.3},
        {"negative snaps toward zero", -33.0, -5.0, -35.0},
        {"-41 down snaps toward zero", -46.0, 5.0, -40.0},
        {"exactly 180 stays", 175.0, 5.0, 180.0},
        {"stepping back into range is not wrapped", 200.0, -5.0, 195.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(steppedAngle(c.value, c.delta, 5), c.expected) << c.name;
}

TEST(SurfaceNavigation, DragActions) {
    struct Case {
        const char* name;
        bool left, right, shift, control, alt;
        DragAction expected;
    };
    const std::vector<Case> cases = {
        {"left rotates", true, false, false, false, false, DragAction::Rotate},
        {"middle (both) zooms", true, true, false, false, false, DragAction::Zoom},
        {"shift control left zooms", true, false, true, true, false, DragAction::Zoom},
        {"shift left pans", true, false, true, false, false, DragAction::Pan},
        {"right pans", false, true, false, false, false, DragAction::Pan},
        {"control left alone does nothing", true, false, false, true, false, DragAction::None},
        {"alt does nothing", true, false, false, false, true, DragAction::None},
        {"no button", false, false, true, true, false, DragAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dragAction(c.left, c.right, c.shift, c.control, c.alt), c.expected) << c.name;

    const DragViewpoint start{{187.0, 0.0, 0.0}, {-80.0, 0.05, -1050.0}};
    const DragViewpoint zoomed = draggedViewpoint(start, DragAction::Zoom, 4, 10);
    EXPECT_EQ(zoomed.translation[2], -1060.0);
    EXPECT_EQ(zoomed.rotation, start.rotation);
    const DragViewpoint panned = draggedViewpoint(start, DragAction::Pan, 4, 10);
    EXPECT_EQ(panned.translation[0], -76.0);
    EXPECT_DOUBLE_EQ(panned.translation[1], -9.95);
    const DragViewpoint rotated = draggedViewpoint(start, DragAction::Rotate, 4, 10);
    EXPECT_EQ(rotated.rotation, (std::array<double, 3>{197.0, -4.0, 0.0}));
    EXPECT_EQ(rotated.translation, start.translation);
}

TEST(SurfaceNavigation, CuttingSliceMoves) {
    EXPECT_EQ(sliceStepOfDrag(10, 2), 3);
    EXPECT_EQ(sliceStepOfDrag(-8, 2), -2);
    EXPECT_EQ(sliceStepOfDrag(1, 4), -4);
    struct Case {
        const char* name;
        int plane;
        bool planeShown, slicesShown;
        int expectedSag, expectedCor, expectedTra;
    };
    const std::vector<Case> cases = {
        {"sagittal", 1, true, true, 130, 128, 128},
        {"coronal", 2, true, true, 128, 130, 128},
        {"transversal moves the other way", 3, true, true, 128, 128, 126},
        {"plane not shown", 2, false, true, 128, 128, 128},
        {"slices hidden", 1, true, false, 128, 128, 128},
        {"no cutting plane", 0, true, true, 128, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh m;
        m.TextureSlicing = c.plane;
        m.TextureSlicesShown = c.slicesShown;
        m.TextureSliceSAG = m.TextureSliceCOR = m.TextureSliceTRA = c.planeShown;
        const bool moved = moveCuttingSlice(m, 2);
        EXPECT_EQ(moved, c.expectedSag + c.expectedCor + c.expectedTra != 3 * 128);
        EXPECT_EQ(m.TextureSliceSAGPos, c.expectedSag);
        EXPECT_EQ(m.TextureSliceCORPos, c.expectedCor);
        EXPECT_EQ(m.TextureSliceTRAPos, c.expectedTra);
    }
}

} // namespace
