// Run preparation with surface overlays: the hemisphere meshes named in the settings go into the
// 3-D view's mesh table in the order left, right; a missing file turns the overlay off quietly, a
// damaged one is reported and leaves its slot empty, and the run is prepared in every case.
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/SimulatedRunSettings.h"
#include "surfaces/SrfFile.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

enum class SurfaceFile { Unnamed, Good, Damaged, Missing };

// The tetrahedron moved so that its first vertex lies at x = firstX: tells the hemispheres apart.
SurfaceMesh hemisphere(float firstX) {
    SurfaceMesh m = tetrahedron();
    const float shift = firstX - m.VertexX[0];
    for (float& x : m.VertexX)
        x += shift;
    computeMeshNormals(m);
    return m;
}

constexpr float leftX = 40.0f;
constexpr float rightX = 210.0f;

class SurfacePreparation : public ::testing::Test {
protected:
    SurfacePreparation() : savedCurrentFolder(QDir::currentPath()) {
        QDir().mkpath(dir.filePath("watch/"));
        settings = simulatedDicomRun(dir.filePath("watch/"), dir.filePath("target/"), 8, 8, 4, 3, 2000.0f);
        settings.MotionCorrection = false;
    }
    ~SurfacePreparation() override { QDir::setCurrent(savedCurrentFolder); }

    // The surface file of one hemisphere as the case wants it; its name, empty when unnamed.
    QString surfaceFile(const QString& name, SurfaceFile kind, float firstX) {
        const QString path = dir.filePath(name);
        if (kind == SurfaceFile::Unnamed)
            return QString();
        if (kind == SurfaceFile::Missing) {
            QFile::remove(path);
            return path;
        }
        EXPECT_TRUE(writeSurfaceFile(path, hemisphere(firstX)).ok);
        if (kind == SurfaceFile::Damaged) {
            QFile file(path);
            EXPECT_TRUE(file.resize(40)); // ends inside the vertex positions
        }
        return path;
    }

    // A main window of its own for each run, so that nothing of an earlier case is left in it.
    std::unique_ptr<Kestrion> newWindow() const {
        auto w = std::make_unique<Kestrion>();
        w->settingsFilePath = dir.filePath("run-1.ksr");
        w->viewRect = QRect(12, 34, 320, 240);
        return w;
    }

    // Writes the settings and prepares a stored run (no scanner files needed) as the window's
    // functional document.
    bool prepare(Kestrion& w, QtMendrelDoc& d) {
        QString text;
        SettingsMessage refusal;
        if (!formatRunSettingsFile(settings, w.settingsFilePath, text, refusal)) {
            ADD_FAILURE() << refusal.text.toStdString();
            return false;
        }
        if (!writeBytes(w.settingsFilePath, text.toUtf8()))
            return false;
        w.functionalDoc = &d;
        d.reloadingStoredRun = true;
        const bool prepared = d.prepareRealTimeAnalysis();
        w.functionalDoc = nullptr;
        return prepared;
    }

    // The first x of every mesh in the 3-D view's table, in table order.
    static std::vector<float> tableOrder(const QtCOpenGLView& view) {
        std::vector<float> order;
        for (int i = 0; i < view.nrOfMeshes; i++)
            order.push_back(view.meshes[static_cast<size_t>(i)].VertexX.at(0));
        return order;
    }

    QString savedCurrentFolder;
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    RunSettings settings;
};

TEST_F(SurfacePreparation, HemisphereMeshesLoadInOrderAndBadFilesLeaveTheRunPrepared) {
    struct Case {
        const char* name;
        int mode;
        SurfaceFile left; // SRFFile (SRFFileLH in mode 2)
        SurfaceFile right;
        int modeAfterReading;
        bool viewCreated;
        std::vector<float> table;
        int currentMesh;
        bool leftReported; // the message names the left file, else the right one
        int messages;
    };
    const std::vector<Case> cases = {
        {"one surface", 1, SurfaceFile::Good, SurfaceFile::Unnamed, 1, true, {leftX}, 0, false, 0},
        {"two hemispheres", 2, SurfaceFile::Good, SurfaceFile::Good, 2, true, {leftX, rightX}, 1, false, 0},
        {"one surface damaged", 1, SurfaceFile::Damaged, SurfaceFile::Unnamed, 1, true, {}, -1, true, 1},
        {"left damaged: right not added", 2, SurfaceFile::Damaged, SurfaceFile::Good, 2, true, {}, -1, true, 1},
        {"right damaged", 2, SurfaceFile::Good, SurfaceFile::Damaged, 2, true, {leftX}, 0, false, 1},
        {"one surface missing", 1, SurfaceFile::Missing, SurfaceFile::Unnamed, 0, false, {}, -1, true, 1},
        {"left missing", 2, SurfaceFile::Missing, SurfaceFile::Good, 0, false, {}, -1, true, 1},
        {"right missing", 2, SurfaceFile::Good, SurfaceFile::Missing, 0, false, {}, -1, false, 1},
        // Without a name the view is made empty: a sphere mesh can be created in it.
        {"no surface named", 1, SurfaceFile::Unnamed, SurfaceFile::Unnamed, 1, true, {}, -1, false, 0},
        {"no right hemisphere named", 2, SurfaceFile::Good, SurfaceFile::Unnamed, 2, true, {leftX}, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Kestrion> window = newWindow();
        Kestrion& w = *window;
        settings.OverlayOnSRFMode = c.mode;
        settings.SRFFile = surfaceFile(QStringLiteral("left.srf"), c.left, leftX);
        settings.SRFFileRH = surfaceFile(QStringLiteral("right.srf"), c.right, rightX);
        dialogs.messages.clear();

        QtMendrelDoc d;
        EXPECT_TRUE(prepare(w, d)) << dialogs.texts().join('\n').toStdString();

        EXPECT_EQ(w.OverlayOnSRFMode, c.modeAfterReading);
        ASSERT_EQ(w.surfaceView != nullptr, c.viewCreated);
        ASSERT_EQ(dialogs.messages.size(), c.messages) << dialogs.texts().join('\n').toStdString();
        if (c.messages == 1) {
            const QString named = c.leftReported ? w.SRFFile : w.SRFFileRH;
            EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
            // A file that cannot be read switches the overlay off and says so; a damaged one is
            // reported by the mesh reader.
            const QString expected =
                c.modeAfterReading == 0
                    ? QStringLiteral(
                          "WARNING: The surface overlay is off: the surface file \"%1\" is not a readable file.")
                          .arg(named)
                    : QStringLiteral("ERROR: Can not read surface file \"%1\"").arg(named);
            EXPECT_TRUE(dialogs.messages[0].text.startsWith(expected)) << dialogs.messages[0].text.toStdString();
        }
        if (!w.surfaceView)
            continue;
        const QtCOpenGLView& view = *w.surfaceView;
        EXPECT_EQ(view.parentWidget(), &w);
        EXPECT_EQ(view.geometry(), w.viewRect);
        EXPECT_EQ(tableOrder(view), c.table);
        EXPECT_EQ(view.currentMesh, c.currentMesh);
        // Without a functional view the 3-D view is tied to no document.
        EXPECT_EQ(view.document, nullptr);
        EXPECT_EQ(view.sliceView, nullptr);
        EXPECT_FALSE(d.shownInSurfaceView);
    }
}

// A second run in the same window: its meshes replace the earlier run's, and a one-surface run
// does not pick up the right hemisphere an earlier two-hemisphere run named. At the end of the run
// the window deletes the documents before the 3-D view, which must not write to a freed document.
TEST_F(SurfacePreparation, NextRunReplacesTheMeshesAndTheRunEndsCleanly) {
    const std::unique_ptr<Kestrion> owner = newWindow();
    Kestrion& window = *owner;
    auto first = std::make_unique<QtMendrelDoc>();
    window.functionalView = new QtMendrelView(first.get());

    settings.OverlayOnSRFMode = 2;
    settings.SRFFile = surfaceFile(QStringLiteral("left.srf"), SurfaceFile::Good, leftX);
    settings.SRFFileRH = surfaceFile(QStringLiteral("right.srf"), SurfaceFile::Good, rightX);
    ASSERT_TRUE(prepare(window, *first));
    ASSERT_NE(window.surfaceView, nullptr);
    QtCOpenGLView* const view = window.surfaceView;
    EXPECT_EQ(tableOrder(*view), (std::vector<float>{leftX, rightX}));
    EXPECT_EQ(view->currentMesh, 1);
    EXPECT_EQ(view->document, first.get());
    EXPECT_EQ(view->sliceView, window.functionalView);
    EXPECT_TRUE(first->shownInSurfaceView);

    settings.OverlayOnSRFMode = 1;
    settings.SRFFile = surfaceFile(QStringLiteral("single.srf"), SurfaceFile::Good, 77.0f);
    auto* second = new QtMendrelDoc; // the window deletes it
    ASSERT_TRUE(prepare(window, *second));
    window.functionalDoc = second;
    EXPECT_EQ(window.surfaceView, view); // the view is made once
    EXPECT_EQ(tableOrder(*view), (std::vector<float>{77.0f}));
    EXPECT_EQ(view->currentMesh, 0);
    EXPECT_EQ(view->document, second);
    EXPECT_TRUE(second->shownInSurfaceView);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();

    window.deleteRunDocumentsAndViews(); // the sanitizer reports a write to the freed document
    EXPECT_EQ(window.surfaceView, nullptr);
    EXPECT_EQ(window.functionalDoc, nullptr);
}

} // namespace
