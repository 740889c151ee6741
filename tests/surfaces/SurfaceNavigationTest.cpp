// Key steps of the rotation (wrap across the bound stepped towards, snap to the step), drag actions
// by buttons and modifiers, and the cutting slice moved by keys and drags.

#include "surfaces/SurfaceNavigation.h"
#include "surfaces/SurfaceScene.h"

#include <gtest/gtest.h>

namespace {

TEST(SurfaceNavigation, SteppedAngles) {
    struct Case {
        const char* name;
        double value, delta, expected;
    };
    // The wrap comes before the snap: 187 + 5 = 192 becomes -168 and then -165, while snapping
    // first would give 190 and -170. The snap cuts toward zero, so 182 becomes 180 and -38 becomes
    // -35. Only the bound being approached is checked, which is why 200 - 5 stays at 195 although
    // it is above 180.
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
    // A modifier can change what the left button does, but without a button nothing happens.
    // Control needs shift as well to zoom; alone it cancels the left drag.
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

    // The drags below are all 4 across and 10 down from this viewpoint, so each result shows which
    // component an action touches and with which sign. Zoom uses only the vertical part: -1050 -
    // 10 = -1060.
    const DragViewpoint start{{187.0, 0.0, 0.0}, {-80.0, 0.05, -1050.0}};
    const DragViewpoint zoomed = draggedViewpoint(start, DragAction::Zoom, 4, 10);
    EXPECT_EQ(zoomed.translation[2], -1060.0);
    EXPECT_EQ(zoomed.rotation, start.rotation);
    const DragViewpoint panned = draggedViewpoint(start, DragAction::Pan, 4, 10);
    EXPECT_EQ(panned.translation[0], -76.0);
    // The vertical part is subtracted, 0.05 - 10 = -9.95, while the horizontal one is added, -80 +
    // 4 = -76.
    EXPECT_DOUBLE_EQ(panned.translation[1], -9.95);
    const DragViewpoint rotated = draggedViewpoint(start, DragAction::Rotate, 4, 10);
    // Vertical movement turns the first angle and horizontal movement the second, with opposite
    // signs. 187 + 10 stays at 197: a drag does not wrap at 180 as a key step does.
    EXPECT_EQ(rotated.rotation, (std::array<double, 3>{197.0, -4.0, 0.0}));
    EXPECT_EQ(rotated.translation, start.translation);
}

TEST(SurfaceNavigation, WheelZoomMovesTheEyeAndStopsInFrontOfTheOrigin) {
    struct Case {
        const char* name;
        double from;
        int delta;
        double to;
    };
    // A delta of 120 moves the eye 50 units, and other deltas scale with it: 60 gives 25, -240
    // gives -100. Zooming in is held at -10, so -30 + 50 = 20 ends at -10. A start already past
    // that stop is left where it is rather than pulled back, while zooming out from 5 gives 5 - 50
    // = -45.
    const std::vector<Case> cases = {
        {"one notch away from the user comes closer", -1050.0, 120, -1000.0},
        {"one notch towards the user goes back", -1050.0, -120, -1100.0},
        {"a half notch of a fine wheel", -1050.0, 60, -1025.0},
        {"two notches at once", -1050.0, -240, -1150.0},
        {"stops 10 units in front", -30.0, 120, -10.0},
        {"already at the stop", -10.0, 120, -10.0},
        {"a drag beyond the origin is not undone by zooming in", 5.0, 120, 5.0},
        {"but zooming out still works there", 5.0, -120, -45.0},
    };
    for (const Case& c : cases) {
        const DragViewpoint from{{187.0, 3.0, 4.0}, {-80.0, 0.05, c.from}};
        const DragViewpoint to = wheelZoomedViewpoint(from, c.delta);
        EXPECT_DOUBLE_EQ(to.translation[2], c.to) << c.name;
        EXPECT_EQ(to.translation[0], -80.0) << c.name;
        EXPECT_EQ(to.translation[1], 0.05) << c.name;
        EXPECT_EQ(to.rotation, from.rotation) << c.name;
    }
    // The same distance as the drag zoom of the equivalent vertical move.
    const DragViewpoint start{{187.0, 0.0, 0.0}, {-80.0, 0.05, -1050.0}};
    EXPECT_EQ(wheelZoomedViewpoint(start, 120).translation,
              draggedViewpoint(start, DragAction::Zoom, 0, -50).translation);
}

TEST(SurfaceNavigation, CuttingSliceMoves) {
    // The first and last calls have two positive arguments each, yet their steps differ in sign,
    // so the step does not simply follow the sign of the sum.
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
        // The slice positions are not set here; the expected values rely on a new mesh having all
        // three at 128.
        SurfaceMesh m;
        m.TextureSlicing = c.plane;
        m.TextureSlicesShown = c.slicesShown;
        // All three planes get the same flag, so TextureSlicing alone decides which position may
        // move.
        m.TextureSliceSAG = m.TextureSliceCOR = m.TextureSliceTRA = c.planeShown;
        const bool moved = moveCuttingSlice(m, 2);
        // The additions bind before the comparison with 384. At most one position changes in a
        // case, so a changed sum means a move: 386 for a sagittal step, 382 for a transversal one.
        EXPECT_EQ(moved, c.expectedSag + c.expectedCor + c.expectedTra != 3 * 128);
        EXPECT_EQ(m.TextureSliceSAGPos, c.expectedSag);
        EXPECT_EQ(m.TextureSliceCORPos, c.expectedCor);
        EXPECT_EQ(m.TextureSliceTRAPos, c.expectedTra);
    }
}

// A press sets a light: the direction stored, and where the frame's lights then put it with the
// viewpoint unrotated (the pressed point on the hemisphere facing the viewer).
TEST(SurfaceNavigation, LightDirectionFromAPress) {
    struct Case {
        const char* name;
        int px, py;
        std::array<float, 3> direction;
    };
    // These are 1/√3, √(2/3) and 1/√2, so the expected directions built from them have length one.
    const float a = 0.57735027f, b = 0.81649658f, c = 0.70710678f;
    const std::vector<Case> cases = {
        {"centre: straight ahead", 200, 150, {-1.0f, 0.0f, 0.0f}},
        {"halfway right", 300, 150, {-b, 0.0f, -a}},
        {"halfway up", 200, 75, {-b, -a, 0.0f}},
        {"halfway down left", 100, 225, {-0.53178407f, 0.59883458f, 0.59883458f}},
        {"right rim: from the side", 400, 150, {0.0f, 0.0f, -1.0f}},
        {"corner beyond the rim", 0, 0, {0.0f, -c, c}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Starting from 9 shows that a successful call overwrites all three components.
        std::array<float, 3> d{9.0f, 9.0f, 9.0f};
        ASSERT_TRUE(lightDirectionFromPress(t.px, t.py, 400, 300, d));
        for (size_t k = 0; k < 3; k++)
            EXPECT_NEAR(d[k], t.direction[k], 1e-6) << k;
        SceneInput input;
        input.rotation = {0.0, 0.0, 0.0};
        input.light1Direction = d;
        SceneEmitter::Light l0, l1;
        sceneLights(input, l0, l1);
        // The stored direction holds depth, height and width in that order, each negated, so it is
        // read backwards with the signs flipped. Halfway right stores (-b, 0, -a), which puts the
        // light at (a, 0, b): to the right and towards the viewer.
        EXPECT_NEAR(l0.position[0], -t.direction[2], 1e-6);
        EXPECT_NEAR(l0.position[1], -t.direction[1], 1e-6);
        EXPECT_NEAR(l0.position[2], -t.direction[0], 1e-6);
    }
    // A viewport of zero width has no point to map to, so the call returns false and must leave
    // the previous direction untouched.
    std::array<float, 3> kept{1.0f, 2.0f, 3.0f};
    EXPECT_FALSE(lightDirectionFromPress(5, 5, 0, 300, kept));
    EXPECT_EQ(kept, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

} // namespace
