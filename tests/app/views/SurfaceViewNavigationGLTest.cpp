// The 3-D view as a person uses it, on a real GL context (Xvfb with Mesa): key steps of the
// rotation and Home, a frame that follows a threshold change, Control-click on a sphere (cursor, one
// ROI, the region in ROI colour 0), an antialiased frame that leaves the projection orthographic,
// lights set from the context menu, the editing modes, the render-quality dialog, the file slots, a
// morph aborted through its progress dialog, and the frame rate of two 150k-vertex hemispheres.

#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/views/RenderQualityDlg.h"
#include "support/ClusterTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "surfaces/SphereMesh.h"
#include "surfaces/SurfaceNavigation.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

void saveShot(const QImage& frame, const char* name) {
    const QByteArray folder = qgetenv("KESTRION_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    frame.save(QString::fromLocal8Bit(folder) + "/" + name);
}

void showView(QtCOpenGLView& view) {
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

TEST(SurfaceViewNavigation, KeysStepTheRotationAndHomeRestoresTheStartView) {
    ScopedMainWindow main;
    QtCOpenGLView view;
    showView(view);
    const QImage start = view.grabFramebuffer();
    struct Case {
        const char* name;
        Qt::Key key;
        std::array<double, 3> rotation;
    };
    const std::vector<Case> cases = {
        {"Up", Qt::Key_Up, {180.0, 0.0, 0.0}},
        {"Down", Qt::Key_Down, {-165.0, 0.0, 0.0}},
        {"Left", Qt::Key_Left, {187.0, 5.0, 0.0}},
        {"Right", Qt::Key_Right, {187.0, -5.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.rotation = view.homeRotation;
        view.rotation[2] = 12.0; // a key step sets the z rotation to 0
        QTest::keyClick(&view, c.key);
        EXPECT_EQ(view.rotation, c.rotation);
    }
    const QImage turned = view.grabFramebuffer();
    EXPECT_GT(differingPixels(start, turned), 50);
    view.translation = {3.0, 4.0, -900.0};
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.rotation, view.homeRotation);
    EXPECT_EQ(view.translation, view.homeTranslation);
    EXPECT_EQ(differingPixels(start, view.grabFramebuffer()), 0);

    // Shift+P switches the projection, Shift+A steps the axes display; plain P is left to the parent.
    QTest::keyClick(&view, Qt::Key_P, Qt::ShiftModifier);
    EXPECT_TRUE(view.perspective);
    QTest::keyClick(&view, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(view.coordinateDisplay, 2);
    QTest::keyClick(&view, Qt::Key_P);
    EXPECT_TRUE(view.perspective);
}

TEST(SurfaceViewNavigation, MouseDragsRotatePanAndZoom) {
    ScopedMainWindow main;
    QtCOpenGLView view;
    showView(view);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 130), QPointF(110, 130), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.rotation, (std::array<double, 3>{217.0, -10.0, 0.0}));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(110, 130));
    EXPECT_FALSE(view.mouseDragActive);

    QTest::mousePress(&view, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent zoom(QEvent::MouseMove, QPointF(100, 120), QPointF(100, 120), Qt::NoButton, Qt::MiddleButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &zoom);
    EXPECT_EQ(view.translation[2], -1070.0);
    EXPECT_FLOAT_EQ(view.orthoHalfWidth, 1070.0f / 3.0f);
    EXPECT_EQ(view.rightButtonState, 2); // the pending right-button check then does nothing
    QTest::mouseRelease(&view, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 120));
}

// One wheel notch away from the user brings the eye 50 units closer, as a drag of 50 pixels up with
// both buttons does; the orthographic width follows, and the frame shows the box larger.
TEST(SurfaceViewNavigation, WheelZoomsAsTheDragDoes) {
    ScopedMainWindow main;
    QtCOpenGLView view;
    showView(view);
    const QImage before = view.grabFramebuffer();
    const auto turn = [&](int delta) {
        QWheelEvent wheel(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        return wheel.isAccepted();
    };
    ASSERT_TRUE(turn(120));
    EXPECT_EQ(view.translation[2], -1000.0);
    EXPECT_FLOAT_EQ(view.orthoHalfWidth, 1000.0f / 3.0f);
    EXPECT_EQ(view.translation[0], -80.0);
    EXPECT_EQ(view.rotation, view.homeRotation);
    const QImage closer = view.grabFramebuffer();
    saveShot(closer, "surface-view-wheel-closer.png");
    // The white box grows with the zoom.
    const auto white = [](const QImage& frame) {
        int n = 0;
        for (int y = 0; y < frame.height(); y++)
            for (int x = 0; x < frame.width(); x++)
                n += (frame.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
        return n;
    };
    EXPECT_GT(white(closer), white(before));
    ASSERT_TRUE(turn(-240));
    EXPECT_EQ(view.translation[2], -1100.0);
    EXPECT_FLOAT_EQ(view.orthoHalfWidth, 1100.0f / 3.0f);
    // While picking the wheel leaves the view alone.
    view.pickMeshMode = true;
    EXPECT_FALSE(turn(120));
    EXPECT_EQ(view.translation[2], -1100.0);
}

// The map entries of the context menu say why they do nothing instead of asking for a file.
TEST(SurfaceViewNavigation, MapEntriesWithoutMeshOrMapsSaySo) {
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    QtMendrelDoc run;
    run.ResolutionX = run.ResolutionY = run.DimZ = 64;
    QtCOpenGLView view;
    const auto entry = [&](const QString& text) -> QAction* {
        for (QAction* a : view.contextMenu->actions())
            if (a->menu())
                for (QAction* f : a->menu()->actions())
                    if (f->text() == text)
                        return f;
        return nullptr;
    };
    const QString noMesh = "The 3-D view holds no mesh: load a mesh or create a sphere mesh first.";
    for (const char* text : {"Load surface maps...", "Add surface maps...", "Save surface maps..."}) {
        SCOPED_TRACE(text);
        dialogs.clear();
        QAction* action = entry(text);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_TRUE(dialogs.chooserCaptions.isEmpty());
        EXPECT_EQ(dialogs.texts(), QStringList{noMesh});
    }
    // A sphere needs the run's volume to be centred in.
    dialogs.clear();
    entry("Create sphere mesh")->trigger();
    EXPECT_EQ(view.nrOfMeshes, 0);
    EXPECT_EQ(dialogs.texts(), QStringList{"A sphere mesh is centred in the run's volume: prepare a run first."});
    view.document = &run;
    dialogs.clear();
    entry("Create sphere mesh")->trigger();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(view.currentMesh, 0);
    EXPECT_EQ(view.meshes[0].NrOfTriangles, 20480);
    dialogs.clear();
    entry("Save surface maps...")->trigger();
    EXPECT_TRUE(dialogs.chooserCaptions.isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList{"The current mesh has no surface maps: nothing was saved."});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);

    // With maps it asks for the file and writes it.
    QTemporaryDir dir;
    view.meshes[0].maps.push_back(defaultSurfaceMap(0, view.meshes[0].NrOfVertices));
    view.meshes[0].NrOfMapVertices = view.meshes[0].NrOfVertices;
    dialogs.clear();
    dialogs.fileAnswers = {dir.filePath("maps")};
    entry("Save surface maps...")->trigger();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Save Surface Maps"});
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath("maps.smp")));
}

// A functional run of 32 x 32 x 32 voxels of 3 mm in the middle of an anatomy of 256 cubed (1 mm),
// with ROI panes: what a Control-click on the surface needs.
class SurfaceROIFixture : public ::testing::Test {
protected:
    void SetUp() override {
        doc.projectType = QStringLiteral(".fmr");
        doc.fmrFilePath = dir.filePath(QStringLiteral("run1.fmr"));
        doc.ResolutionX = doc.ResolutionY = doc.NrOfSlices = 32;
        doc.NrOfVolumes = 3;
        doc.InplaneResolutionX = doc.InplaneResolutionY = 3.0f;
        doc.sliceDistance = 3.0f;
        doc.FlipSliceOrderInVolumeView = 0;
        doc.allocateVolumes();
        for (int v = 0; v < 3; v++)
            for (int i = 0; i < 32 * 32 * 32; i++)
                doc.volumeData[v][i] = static_cast<unsigned short>(1000 + v);
        for (int pane = 0; pane < 3; pane++) {
            main.window.timeCourseAreas[pane] = new RenderArea(&main.window);
            main.window.betaPlotAreas[pane] = new RenderArea(&main.window);
        }
        anatomy.projectType = QStringLiteral(".vmr");
        anatomy.ResolutionX = anatomy.ResolutionY = anatomy.DimZ = 256;
        anatomy.vmrVolume = static_cast<unsigned char*>(std::malloc(256 * 256 * 256));
        std::memset(anatomy.vmrVolume, 120, 256 * 256 * 256);
        anatomyView.anatomyToFunctionalMatrix.scale(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
        main.window.functionalDoc = &doc;
        main.window.anatomicalDoc = &anatomy;
        main.window.anatomicalView = &anatomyView;
        main.window.anatomicalViewContent = 1;
        view.document = &anatomy;
        view.anatomyToFunctionalMatrix = anatomyView.anatomyToFunctionalMatrix;
    }
    void TearDown() override {
        const QList<TimeCoursePlotDlg*> rois = doc.roiPlots;
        doc.roiPlots.clear();
        doc.NrOfROIs = 0;
        qDeleteAll(rois);
        inputState = InputState();
        main.window.functionalDoc = nullptr;
        main.window.anatomicalDoc = nullptr;
        main.window.anatomicalView = nullptr;
    }
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    QtMendrelDoc doc;
    QtMendrelDoc anatomy;
    QtMendrelView anatomyView{&anatomy};
    QtCOpenGLView view;
};

TEST_F(SurfaceROIFixture, ControlClickOnASphereSetsTheCursorAndMakesOneROI) {
    view.createSphereMesh(0, QStringLiteral("5120"), 40.0f);
    ASSERT_EQ(view.nrOfMeshes, 1);
    EXPECT_EQ(view.meshes[0].CenterX, 128.0f);
    EXPECT_EQ(view.meshes[0].CenterZ, 128.0f);
    view.slotSaveMeshColorsForUndo(); // the base colours the ROI labels are drawn over
    showView(view);
    const QImage before = view.grabFramebuffer();
    // The sphere's centre lies under eye (-80, 0.05): pixel (200 - 80 * 400 / 700, 150).
    const QPoint click(200 - 80 * 400 / 700, 150);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5)); // background
    EXPECT_TRUE(doc.roiPlots.isEmpty());
    inputState.controlHeld = true;
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, click);
    inputState.controlHeld = false;
    ASSERT_EQ(doc.roiPlots.size(), 1);
    // The cursor lies on the sphere, 40 from its centre.
    const double r = std::hypot(anatomy.cursorX - 128.0, anatomy.cursorY - 128.0, anatomy.cursorZ - 128.0);
    EXPECT_NEAR(r, 40.0, 1.5);
    const QImage after = view.grabFramebuffer();
    saveShot(after, "surface-view-sphere-roi.png");
    // ROI colour 0 is (255, 40, 50): lit, the clicked region is red with little green.
    const QRgb under = after.pixel(click);
    EXPECT_GT(qRed(under), 3 * qGreen(under)) << qRed(under) << " " << qGreen(under) << " " << qBlue(under);
    EXPECT_GT(differingPixels(before, after), 30); // the ROI block is about 12 voxels wide: 7 pixels
    int labelled = 0;
    for (const int32_t c : view.meshes[0].VertexColor)
        labelled += c == 1020 ? 1 : 0;
    EXPECT_GT(labelled, 0);
}

TEST_F(SurfaceROIFixture, AntialiasedFrameLeavesTheProjectionOrthographic) {
    view.createSphereMesh(0, QStringLiteral("1280"), 60.0f);
    showView(view);
    const QImage plain = view.grabFramebuffer();
    EXPECT_EQ(view.lastProjection[11], 0.0f); // orthographic: no perspective divide
    view.slotAntialiasing();
    const QImage smooth = view.grabFramebuffer();
    saveShot(smooth, "surface-view-antialiased.png");
    EXPECT_FALSE(view.antialiasOnce);
    EXPECT_EQ(view.lastProjection[11], 0.0f);
    EXPECT_FLOAT_EQ(view.lastProjection[0], 1.0f / 350.0f);
    // Edges get in-between shades the plain frame does not have.
    auto inBetween = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++) {
                const int g = qGray(image.pixel(x, y));
                n += g > 5 && g < 40 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(inBetween(smooth), inBetween(plain));
    view.update();
    const QImage next = view.grabFramebuffer();
    EXPECT_EQ(view.lastProjection[11], 0.0f);
    EXPECT_EQ(differingPixels(plain, next), 0);
}

// A still right click opens the view's menu; its "Light 2" entry switches light 2 off and "Set light
// 1" moves light 1 to where the click was. The sphere starts lit from the left (the default light 1)
// and, after a click at the right edge, is lit from the right.
TEST_F(SurfaceROIFixture, SetLightFromTheContextMenu) {
    view.createSphereMesh(0, QStringLiteral("1280"), 60.0f);
    // The sphere is lit alike whatever the axes show, also when the view's first frame draws none.
    view.coordinateDisplay = 0;
    showView(view);
    const QPoint upperLeft(140, 135), lowerRight(168, 165);
    const QImage noAxes = view.grabFramebuffer();
    for (const int display : {1, 2, 3, 0}) {
        view.coordinateDisplay = display;
        const QImage frame = view.grabFramebuffer();
        EXPECT_EQ(frame.pixel(upperLeft), noAxes.pixel(upperLeft)) << display;
        EXPECT_EQ(frame.pixel(lowerRight), noAxes.pixel(lowerRight)) << display;
    }
    EXPECT_NE(noAxes.pixel(upperLeft), noAxes.pixel(lowerRight)); // shaded, not flat
    auto rightClickAndChoose = [&](const QPoint& at, const char* entry) {
        QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, at);
        QTRY_VERIFY(view.contextMenu && view.contextMenu->isVisible());
        QAction* chosen = nullptr;
        for (QAction* a : view.contextMenu->actions())
            if (a->text() == QLatin1String(entry))
                chosen = a;
        ASSERT_NE(chosen, nullptr) << entry;
        view.contextMenu->hide();
        chosen->trigger();
    };
    QStringList entries;
    for (QAction* a : view.contextMenu->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    const QStringList expected = {
        "Render quality",        "-", "Set light 1",          "Set light 2",         "Light 1", "Light 2", "-",
        "Viewpoint settings...", "-", "Save colors for undo", "Undo: restore colors"};
    EXPECT_EQ(entries.mid(0, expected.size()), expected);

    rightClickAndChoose(QPoint(200, 150), "Light 2");
    EXPECT_FALSE(view.light2On);
    EXPECT_TRUE(view.light1On);
    // The sphere's centre is at pixel (154, 150), its radius 34 pixels: sample 25 either side.
    const QPoint leftSide(129, 150), rightSide(179, 150);
    const QImage fromLeft = view.grabFramebuffer();
    EXPECT_GT(qGray(fromLeft.pixel(leftSide)), qGray(fromLeft.pixel(rightSide)) + 20);

    rightClickAndChoose(QPoint(399, 150), "Set light 1");
    std::array<float, 3> expectedDirection{};
    ASSERT_TRUE(lightDirectionFromPress(399, 150, 400, 300, expectedDirection));
    EXPECT_EQ(view.light1Direction, expectedDirection);
    EXPECT_EQ(view.light2Direction, (std::array<float, 3>{-0.8f, -0.2f, -0.65f}));
    const QImage fromRight = view.grabFramebuffer();
    saveShot(fromRight, "surface-view-light-from-right.png");
    EXPECT_GT(qGray(fromRight.pixel(rightSide)), qGray(fromRight.pixel(leftSide)) + 20)
        << qGray(fromRight.pixel(rightSide)) << " " << qGray(fromRight.pixel(leftSide));
}

// The cut-mesh and fill-colour modes: hidden triangles show in the marked red while a mode is on, a
// left drag no longer turns the view (the click belongs to the edit), the two modes exclude each
// other, and Shift+R or a Control-click ends them.
TEST_F(SurfaceROIFixture, EditingModesShowHiddenTrianglesAndHoldTheView) {
    view.createSphereMesh(0, QStringLiteral("1280"), 60.0f);
    SurfaceMesh& m = view.meshes[0];
    // Hide the vertices on the half facing the viewer's left.
    for (size_t v = 0; v < m.VertexColor.size(); v++)
        if (m.VertexX[v] < 128.0f)
            m.VertexColor[v] = -1;
    m.NoHiddenVertices = false;
    view.coordinateDisplay = 0; // the z axis is drawn in red too
    showView(view);
    auto markedPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++) {
                const QRgb p = image.pixel(x, y);
                n += qRed(p) > 60 && qRed(p) > 4 * qGreen(p) && qRed(p) > 4 * qBlue(p) ? 1 : 0;
            }
        return n;
    };
    const QImage normal = view.grabFramebuffer();
    EXPECT_EQ(markedPixels(normal), 0);
    struct Case {
        const char* name;
        void (QtCOpenGLView::*slot)();
        bool cut, fill;
    };
    for (const Case& c : std::vector<Case>{{"cut mesh", &QtCOpenGLView::slotCutMeshMode, true, false},
                                           {"fill colour", &QtCOpenGLView::slotFillColorMode, false, true}}) {
        SCOPED_TRACE(c.name);
        view.slotSelectMeshMode();
        (view.*c.slot)();
        EXPECT_EQ(view.cutMeshMode, c.cut);
        EXPECT_EQ(view.fillColorMode, c.fill);
        EXPECT_TRUE(view.pickTriangleMode);
        EXPECT_FALSE(view.pickMeshMode);
        const QImage editing = view.grabFramebuffer();
        EXPECT_GT(markedPixels(editing), 300);
        saveShot(editing, c.cut ? "surface-view-cut-mode.png" : "surface-view-fill-mode.png");
        const std::array<double, 3> before = view.rotation;
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(130, 140), QPointF(130, 140), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(130, 140));
        EXPECT_EQ(view.rotation, before);
        EXPECT_EQ(view.pressPosition, QPoint(130, 140));
    }
    // The other mode's slot switched the first off; Shift+R ends the one left.
    EXPECT_FALSE(view.cutMeshMode);
    QTest::keyClick(&view, Qt::Key_R, Qt::ShiftModifier);
    EXPECT_FALSE(view.fillColorMode);
    EXPECT_FALSE(view.pickTriangleMode);
    EXPECT_EQ(markedPixels(view.grabFramebuffer()), 0);
    // A Control-click (here on the background) ends an editing mode too.
    view.slotCutMeshMode();
    inputState.controlHeld = true;
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    inputState.controlHeld = false;
    EXPECT_FALSE(view.cutMeshMode);
    EXPECT_TRUE(doc.roiPlots.isEmpty());
}

TEST_F(SurfaceROIFixture, RenderQualityDialogFillsAndWritesBack) {
    view.createSphereMesh(0, QStringLiteral("1280"), 60.0f);
    view.meshes[0].RenderMode = 102;
    struct Case {
        const char* name;
        bool accept;
        const char* fogStart;
    };
    for (const Case& c : std::vector<Case>{{"cancel", false, "250"}, {"ok", true, "abc"}}) {
        SCOPED_TRACE(c.name);
        QTimer::singleShot(0, [&] {
            auto* dialog = main.window.findChild<RenderQualityDlg*>("RenderQualityDlg");
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->m_Wireframe->isChecked());
            EXPECT_TRUE(dialog->m_UseAlphaValues->isChecked());
            EXPECT_FALSE(dialog->m_RedGreenStereo->isEnabled());
            EXPECT_EQ(dialog->m_FogStart->text(), QStringLiteral("   400"));
            dialog->m_Points->setChecked(true);
            dialog->m_UseAlphaValues->setChecked(false);
            dialog->m_UseFog->setChecked(true);
            dialog->m_DestOne->setChecked(true);
            dialog->m_FogStart->setText(QString::fromLatin1(c.fogStart));
            dialog->findChild<QPushButton*>(c.accept ? "OkBtn" : "CancelBtn")->click();
        });
        view.slotRenderQuality();
        if (c.accept) {
            EXPECT_EQ(view.meshes[0].RenderMode, 4);
            EXPECT_EQ(view.style.fill, SceneEmitter::Fill::Points);
            EXPECT_TRUE(view.useFog);
            EXPECT_EQ(view.fogStart, 0.0f);
            EXPECT_EQ(view.blendDestination, 1u);
        } else {
            EXPECT_EQ(view.meshes[0].RenderMode, 102);
            EXPECT_FALSE(view.useFog);
            EXPECT_EQ(view.fogStart, 400.0f);
            EXPECT_EQ(view.blendDestination, 0x0303u);
        }
    }
}

TEST_F(SurfaceROIFixture, FileSlotsFromTheContextMenu) {
    view.createSphereMesh(0, QStringLiteral("1280"), 60.0f);
    // The menu reaches the file slots.
    QStringList entries;
    for (QAction* a : view.contextMenu->actions())
        if (a->menu())
            for (QAction* f : a->menu()->actions())
                entries << f->text();
    for (const char* entry : {"Load viewpoint...", "Save viewpoint...", "Export mesh as DXF...",
                              "Export mesh as STL...", "Merge meshes", "Create sphere mesh", "Morph mesh"})
        EXPECT_TRUE(entries.contains(QLatin1String(entry))) << entry;

    dialogs.fileAnswers = {dir.filePath("view"), dir.filePath("mesh"), dir.filePath("mesh"), dir.filePath("view.vwp")};
    view.rotation = {10.0, 20.0, 30.0};
    view.slotSaveViewingParams();
    EXPECT_TRUE(QFile::exists(dir.filePath("view.vwp")));
    view.slotExportMeshAsSTL();
    view.slotExportMeshAsDXF();
    QFile stl(dir.filePath("mesh.stl"));
    ASSERT_TRUE(stl.open(QIODevice::ReadOnly));
    EXPECT_EQ(stl.readAll().count("facet normal"), 1280);
    EXPECT_TRUE(QFile::exists(dir.filePath("mesh.dxf")));
    view.rotation = {0.0, 0.0, 0.0};
    view.slotLoadViewingParams();
    EXPECT_EQ(view.rotation, (std::array<double, 3>{10.0, 20.0, 30.0}));
    QFile damaged(dir.filePath("bad.vwp"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("FileVersion: 1.0\n\n1\n2\n");
    damaged.close();
    dialogs.fileAnswers = {dir.filePath("bad.vwp")};
    view.slotLoadViewingParams();
    EXPECT_EQ(view.rotation, (std::array<double, 3>{10.0, 20.0, 30.0}));
    EXPECT_EQ(dialogs.messages.last().text,
              QStringLiteral("The viewpoint file \"%1\" is not used: a value is missing or is not a finite number.")
                  .arg(dir.filePath("bad.vwp")));

    // Merge two meshes into one; colour undo restores the saved codes.
    view.nrOfMeshes = 2;
    view.meshes[1] = sphereMesh(1, 30.0f, {128.0f, 128.0f, 128.0f});
    view.slotMergeMeshes();
    EXPECT_EQ(view.nrOfMeshes, 1);
    EXPECT_EQ(view.meshes[0].NrOfVertices, 642 + 42);
    view.slotSaveMeshColorsForUndo();
    view.meshes[0].VertexColor[3] = 1020;
    view.slotMeshColorUndo();
    EXPECT_EQ(view.meshes[0].VertexColor[3], 0);

    // With Shift held the sphere slot only clears Shift; otherwise it builds the sphere of 20480.
    inputState.shiftHeld = true;
    view.slotCreateMesh();
    EXPECT_FALSE(inputState.shiftHeld);
    EXPECT_EQ(view.meshes[0].NrOfVertices, 684);
    view.slotCreateMesh();
    EXPECT_EQ(view.meshes[0].NrOfTriangles, 20480);
}

TEST_F(SurfaceROIFixture, MorphAbortedAfter13PassesKeepsThemAndRefusesMeshChanges) {
    view.createSphereMesh(0, QStringLiteral("1280"), 60.0f);
    showView(view);
    const SurfaceMesh start = view.meshes[0];
    dialogs.abortProgressAtStep = 14; // the 14th value shown: before pass 14
    bool refusedDuringMorph = false;
    int checks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (view.morphRunning && checks++ == 0) {
            view.loadMesh(dir.filePath("other.srf"));
            refusedDuringMorph = view.meshes[0].NrOfVertices == start.NrOfVertices && view.nrOfMeshes == 1;
        }
    });
    poll.start(0);
    view.slotStartMorphing();
    poll.stop();
    ASSERT_EQ(dialogs.progresses.size(), 1);
    EXPECT_EQ(dialogs.progresses[0].title, " Morphing...");
    EXPECT_EQ(dialogs.progresses[0].buttonText, "Abort morphing");
    EXPECT_TRUE(dialogs.progresses[0].aborted);
    SurfaceMesh manual = start;
    IntensityVolume volume{anatomy.vmrVolume, 256, 256, 256};
    for (int k = 0; k < 13; k++)
        morphPass(manual, volume, view.morphSettings);
    EXPECT_EQ(view.meshes[0].VertexX, manual.VertexX);
    EXPECT_EQ(view.meshes[0].VertexZ, manual.VertexZ);
    // Between passes the user tried to load another mesh: refused, the morphed mesh stayed.
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(refusedDuringMorph);
    EXPECT_EQ(dialogs.messages.last().text, "The mesh is being morphed; abort the morph first.");
}

// One hemisphere of a brain-sized pair: a closed latitude-longitude ellipsoid of n x n vertices plus its
// two poles (about 150k for n = 388), with half axes 75 (VertexX), 60 (VertexY) and 33 (VertexZ, the
// sagittal axis) about (128, 128, 128 + offsetZ). Both hemispheres share the volume's centre as
// their mesh centre, as a pair read from one anatomy does. Triangles run counter-clockwise seen from
// outside; normals point inward, as this system's meshes store them (the drawing negates them).
SurfaceMesh hemisphereMesh(int n, float offsetZ) {
    constexpr double rx = 75.0, ry = 60.0, rz = 33.0, pi = 3.141592653589793;
    SurfaceMesh m;
    m.SurfaceType = 0;
    m.Shown = true;
    m.CenterX = m.CenterY = m.CenterZ = 128.0f;
    m.NrOfVertices = n * n + 2;
    const auto count = static_cast<size_t>(m.NrOfVertices);
    for (auto* a : {&m.VertexX, &m.VertexY, &m.VertexZ, &m.NormalX, &m.NormalY, &m.NormalZ})
        a->resize(count);
    m.VertexColor.assign(count, 0);
    auto put = [&](size_t v, double x, double y, double z) {
        m.VertexX[v] = static_cast<float>(128.0 + rx * x);
        m.VertexY[v] = static_cast<float>(128.0 + ry * y);
        m.VertexZ[v] = static_cast<float>(128.0 + offsetZ + rz * z);
        const double gx = x / rx, gy = y / ry, gz = z / rz, len = std::sqrt(gx * gx + gy * gy + gz * gz);
        m.NormalX[v] = static_cast<float>(-gx / len);
        m.NormalY[v] = static_cast<float>(-gy / len);
        m.NormalZ[v] = static_cast<float>(-gz / len);
    };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const double theta = pi * (i + 0.5) / n, phi = 2.0 * pi * j / n;
            put(static_cast<size_t>(i * n + j), std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                std::cos(theta));
        }
    const int north = n * n, south = n * n + 1;
    put(static_cast<size_t>(north), 0.0, 0.0, 1.0);
    put(static_cast<size_t>(south), 0.0, 0.0, -1.0);
    for (int j = 0; j < n; j++) {
        const int k = (j + 1) % n;
        m.Triangles.insert(m.Triangles.end(), {north, j, k});
        m.Triangles.insert(m.Triangles.end(), {south, (n - 1) * n + k, (n - 1) * n + j});
    }
    for (int i = 0; i + 1 < n; i++)
        for (int j = 0; j < n; j++) {
            const int a = i * n + j, b = i * n + (j + 1) % n, c = a + n, d = b + n;
            m.Triangles.insert(m.Triangles.end(), {a, c, b, b, c, d});
        }
    m.NrOfTriangles = static_cast<int32_t>(m.Triangles.size() / 3);
    return m;
}

// The frame-rate fixture is what it claims: each hemisphere is closed (every edge used once in
// each direction), wound outward (positive enclosed volume, near the ellipsoid's), its normals
// point inward, and the two do not overlap.
TEST(SurfaceViewPerformance, HemisphereFixtureIsClosedAndWoundOutward) {
    for (const float offset : {-38.0f, 38.0f}) {
        SCOPED_TRACE(offset);
        const SurfaceMesh m = hemisphereMesh(24, offset);
        std::map<std::pair<int, int>, int> edges;
        double volume = 0.0;
        for (size_t t = 0; t < m.Triangles.size(); t += 3) {
            const int v[3] = {m.Triangles[t], m.Triangles[t + 1], m.Triangles[t + 2]};
            for (int k = 0; k < 3; k++)
                edges[{v[k], v[(k + 1) % 3]}]++;
            auto p = [&](int i) {
                const auto u = static_cast<size_t>(i);
                return std::array<double, 3>{m.VertexX[u] - 128.0, m.VertexY[u] - 128.0, m.VertexZ[u] - 128.0};
            };
            const auto a = p(v[0]), b = p(v[1]), c = p(v[2]);
            volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0])) /
                      6.0;
        }
        for (const auto& [edge, uses] : edges) {
            EXPECT_EQ(uses, 1);
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << " " << edge.second;
        }
        const double ellipsoid = 4.0 / 3.0 * 3.141592653589793 * 75.0 * 60.0 * 33.0;
        EXPECT_GT(volume, 0.97 * ellipsoid);
        EXPECT_LT(volume, ellipsoid);
        for (size_t v = 0; v < m.VertexX.size(); v++) {
            const double outward = (m.VertexX[v] - 128.0) * m.NormalX[v] + (m.VertexY[v] - 128.0) * m.NormalY[v] +
                                   (m.VertexZ[v] - 128.0 - offset) * m.NormalZ[v];
            ASSERT_LT(outward, 0.0) << v;
            ASSERT_GT(std::abs(m.VertexZ[v] - 128.0f), 4.9f) << v; // a gap of ten voxels between them
        }
    }
}

// Two hemispheres of about 150k vertices each drawn repeatedly (KESTRION_SURFACE_FRAMES frames, 2 by
// default: the sanitizer build takes seconds per frame); the frame rate is printed for the record
// (a release build under llvmpipe draws about 15-20 frames a second on a loaded machine, the
// sanitizer build about 0.3), and the check only catches a drawing path gone far slower.
TEST(SurfaceViewPerformance, TwoLargeHemispheresStayInteractive) {
    ScopedMainWindow main;
    QtCOpenGLView view;
    showView(view);
    view.grabFramebuffer(); // the first frame, of the empty table, sets up the context
    view.meshes[0] = hemisphereMesh(388, -38.0f);
    view.meshes[1] = hemisphereMesh(388, 38.0f);
    view.nrOfMeshes = 2;
    view.currentMesh = 0;
    QElapsedTimer timer;
    timer.start();
    const int frames = qEnvironmentVariableIntValue("KESTRION_SURFACE_FRAMES") > 0
                           ? qEnvironmentVariableIntValue("KESTRION_SURFACE_FRAMES")
                           : 2;
    QImage frame;
    for (int i = 0; i < frames; i++) {
        view.rotation[1] += 5.0;
        frame = view.grabFramebuffer(); // draws one frame through paintGL
    }
    const double seconds = std::max(static_cast<double>(timer.elapsed()) / 1000.0, 1e-3);
    const double fps = frames / seconds;
    std::printf("two hemispheres of %d vertices: %.2f frames per second\n", view.meshes[0].NrOfVertices, fps);
    saveShot(frame, "surface-view-two-hemispheres.png");
    EXPECT_GT(fps, 0.1);
}

} // namespace
