// The 3-D surface view on a real GL context (Xvfb with Mesa): its default viewpoint, the frame of
// an empty mesh table (white wire box and axes, pixel checks of a screenshot), loading and adding
// meshes with refused files, and the map slots.

#include "app/views/QtCOpenGLView.h"
#include "support/ClusterTestSupport.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "surfaces/SrfFile.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Calls match once for each pixel and counts the hits, so callers can give a colour range instead
// of an exact colour. An image without pixels gives 0.
int countPixels(const QImage& image, const std::function<bool(QRgb)>& match) {
    int n = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            n += match(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Gives the view a fixed size, shows it and grabs its framebuffer once the window is exposed. The
// pixel positions and line lengths that callers check depend on the 400 by 300 size. A failed wait
// is recorded but does not stop the function, so callers test the returned image for null
// themselves.
QImage shownFrame(QtCOpenGLView& view, const char* shotName) {
    view.resize(400, 300);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage frame = view.grabFramebuffer();
    // With the variable unset or empty the frame is only returned and nothing is written to disk.
    const QByteArray folder = qgetenv("KESTRION_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        frame.save(QString::fromLocal8Bit(folder) + "/" + shotName);
    }
    return frame;
}

TEST(SurfaceViewGL, EmptyTableShowsTheWhiteWireBoxAndTheAxes) {
    ScopedMainWindow main;
    QtCOpenGLView view;
    EXPECT_EQ(view.rotation, (std::array<double, 3>{187.0, 0.0, 0.0}));
    EXPECT_EQ(view.translation, (std::array<double, 3>{-80.0, 0.05, -1050.0}));
    EXPECT_EQ(view.currentMesh, -1);
    EXPECT_EQ(view.nrOfMeshes, 0);
    const QImage frame = shownFrame(view, "surface-view-empty.png");
    ASSERT_FALSE(frame.isNull());
    EXPECT_FLOAT_EQ(view.orthoHalfWidth, 350.0f);
    EXPECT_EQ(view.homeRotation, view.rotation);
    // The box is 120 wide in a 700-unit wide view of 400 pixels: about 69 pixels, white.
    const int white = countPixels(frame, [](QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; });
    // A single edge gives about 120 * 400 / 700 = 69 pixels, so two of them, 138, are not enough
    // to pass.
    EXPECT_GT(white, 150);
    // The low limits on red and blue keep the white box lines out of this count.
    const int xAxisGreen = countPixels(frame, [](QRgb p) { return qRed(p) < 20 && qGreen(p) > 100 && qBlue(p) < 20; });
    EXPECT_GT(xAxisGreen, 60);
    const int zAxisRed = countPixels(frame, [](QRgb p) { return qRed(p) > 100 && qGreen(p) < 20 && qBlue(p) < 20; });
    EXPECT_GT(zAxisRed, 5);
    // The corners stay black, apart from the tripod at the lower left.
    EXPECT_EQ(frame.pixel(399, 0) & 0xFFFFFF, 0u);
    // The mask drops the alpha byte, so opaque black, 0xFF000000, compares equal to 0.
    EXPECT_EQ(frame.pixel(399, 299) & 0xFFFFFF, 0u);
}

// The steps build on one mesh table: one mesh, two, a refused file, a full table, then a failed
// load that empties it. Their order matters, since each count follows from the steps before.
TEST(SurfaceViewGL, MeshesLoadAddAndRefuseDamagedFiles) {
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    const QString good = dir.filePath("lh.srf");
    ASSERT_TRUE(writeSurfaceFile(good, tetrahedron()).ok);
    const QString bad = dir.filePath("bad.srf");
    ASSERT_TRUE(writeBytes(bad, SrfBytes().mesh(3.0f, tetrahedron(), 13).bytes()));

    QtCOpenGLView view;
    view.loadMesh(good);
    EXPECT_EQ(view.nrOfMeshes, 1);
    EXPECT_EQ(view.currentMesh, 0);
    EXPECT_EQ(view.meshes[0].NrOfVertices, 4);
    // Loading a mesh replaces the viewpoint of the empty table with another one.
    EXPECT_EQ(view.rotation, (std::array<double, 3>{180.0, 0.0, 0.0}));
    EXPECT_EQ(view.translation, (std::array<double, 3>{0.0, 0.0, -700.0}));
    view.addMesh(good);
    EXPECT_EQ(view.nrOfMeshes, 2);
    EXPECT_EQ(view.currentMesh, 1);

    // A refused added file leaves the table as it was.
    view.addMesh(bad);
    EXPECT_EQ(view.nrOfMeshes, 2);
    // Exactly one message also shows that the two good files before it were accepted silently.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not read surface file \"%1\": vertex 0 has 13 neighbours (at most 12).").arg(bad));

    // Starts at 2 because the refused file took no slot; eight more meshes fill the table to 10.
    for (int i = 2; i < QtCOpenGLView::maxNrOfMeshes; i++)
        view.addMesh(good);
    EXPECT_EQ(view.nrOfMeshes, 10);
    view.addMesh(good);
    EXPECT_EQ(view.nrOfMeshes, 10);
    EXPECT_EQ(dialogs.messages.last().text, "ERROR: The 3-D view holds 10 meshes; no further mesh can be added.");

    // A failed load leaves no current mesh, and a map change afterwards recolours nothing.
    view.loadMesh(bad);
    // Unlike a refused addMesh, a failed loadMesh drops the meshes already held, here all ten.
    EXPECT_EQ(view.nrOfMeshes, 0);
    EXPECT_EQ(view.currentMesh, -1);
    // Looks at a slot beyond the first, so that the entries themselves must be reset and not just
    // the count.
    EXPECT_EQ(view.meshes[1].NrOfVertices, 0);
    EXPECT_EQ(view.meshes[1].SurfaceType, -1);
    // Marks the maps as changed so that the recolouring is asked for while currentMesh is -1.
    main.window.mapsChanged = true;
    view.colorVerticesFromMaps();
    const QImage frame = shownFrame(view, "surface-view-after-failed-load.png");
    EXPECT_FALSE(frame.isNull());
}

TEST(SurfaceViewGL, MapSlotsActOnTheCurrentMesh) {
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    QtCOpenGLView view;
    // With no mesh loaded the slot returns false without a message.
    EXPECT_FALSE(view.slotLoadSMPs(dir.filePath("none.smp")));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    const QString mesh = dir.filePath("lh.srf");
    ASSERT_TRUE(writeSurfaceFile(mesh, tetrahedron()).ok);
    view.loadMesh(mesh);
    // The mesh has no maps yet, so saving reports failure.
    EXPECT_FALSE(view.slotSaveSMPs(dir.filePath("empty.smp")));

    SurfaceMesh other = tetrahedron();
    other.maps.push_back(defaultSurfaceMap(0, 4));
    other.NrOfMapVertices = 4;
    other.NrOfVertices = 4;
    ASSERT_TRUE(view.meshes[0].maps.empty());
    view.meshes[0].maps = other.maps;
    view.meshes[0].NrOfMapVertices = 4;
    ASSERT_TRUE(view.slotSaveSMPs(dir.filePath("maps.smp")));
    // Emptied first, so the one map counted after loading can only come from the file.
    view.meshes[0].maps.clear();
    ASSERT_TRUE(view.slotLoadSMPs(dir.filePath("maps.smp")));
    EXPECT_EQ(view.meshes[0].nrOfSurfaceMaps(), 1);
    ASSERT_TRUE(view.slotAddSMPs(dir.filePath("maps.smp")));
    // Adding appends to the loaded map: 1 + 1 = 2.
    EXPECT_EQ(view.meshes[0].nrOfSurfaceMaps(), 2);

    // Maps of three vertices do not fit the tetrahedron.
    view.meshes[0].NrOfVertices = 3;
    // The file's maps were saved for 4 vertices; lowering only the mesh's count to 3 is enough to
    // have them refused.
    EXPECT_FALSE(view.slotLoadSMPs(dir.filePath("maps.smp")));
    view.meshes[0].NrOfVertices = 4;
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().text,
              "ERROR: Surface map does not fit to mesh - different number of vertices expected.");
    // The refused load keeps both earlier maps.
    EXPECT_EQ(view.meshes[0].nrOfSurfaceMaps(), 2);
}

} // namespace
