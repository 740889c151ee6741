// The 3-D view's keys and mouse, picking and the surface ROI, the mode, light and texture-slice
// slots, the context menu, and the file slots around the mesh table: viewpoints, export, merge,
// colour undo, spheres and morphing.

#include "app/views/QtCOpenGLView.h"

#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/views/RenderQualityDlg.h"
#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "surfaces/MeshEditing.h"
#include "surfaces/MeshExport.h"
#include "surfaces/RenderMode.h"
#include "surfaces/SphereMesh.h"
#include "surfaces/SurfaceNavigation.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// These are OpenGL's own values for polygon mode and shade model. viewpoint() stores them in its
// record as plain integers.
constexpr unsigned glFill = 0x1B02, glLine = 0x1B01, glPoint = 0x1B00, glSmooth = 0x1D01, glFlat = 0x1D00;

// The name with ".suffix" appended unless its suffix is `suffix` in any case.
QString surfaceFileWithSuffix(const QString& name, const char* suffix) {
    // QFileInfo::suffix() is only the part after the last dot. With "stl", "brain.STL" stays as it
    // is, "brain" becomes "brain.stl" and "brain.v2" becomes "brain.v2.stl".
    return QFileInfo(name).suffix().toLower() == QLatin1String(suffix) ? name : name + '.' + QLatin1String(suffix);
}

// Holds the wait cursor for the length of a scope. Qt keeps override cursors on a stack, so each
// set needs exactly one restore; the destructor gives it on early returns too, and copying is
// deleted because a copy would restore twice.
class SurfaceWaitCursor {
public:
    SurfaceWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~SurfaceWaitCursor() { QApplication::restoreOverrideCursor(); }
    SurfaceWaitCursor(const SurfaceWaitCursor&) = delete;
    SurfaceWaitCursor& operator=(const SurfaceWaitCursor&) = delete;
};

// The current mesh as STL or DXF through the save chooser.
void exportCurrentMesh(QtCOpenGLView& view, bool stl) {
    // Without a current mesh there is neither a chooser nor a redraw, and the index below would be
    // negative.
    if (view.currentMesh < 0)
        return;
    const char* suffix = stl ? "stl" : "dxf";
    const QString name = dialogHandler().chooseSaveFile(
        &view, stl ? QStringLiteral("Save STL File") : QStringLiteral("Save DXF File"), QString(),
        stl ? QStringLiteral("STL files (*.stl)") : QStringLiteral("DXF files (*.dxf)"));
    // A cancelled chooser returns an empty name. Nothing is written then, but the view is still
    // redrawn afterwards.
    if (!name.isEmpty()) {
        SurfaceWaitCursor wait;
        const SurfaceMesh& m = view.meshes[static_cast<size_t>(view.currentMesh)];
        if (!writeExportFile(surfaceFileWithSuffix(name, suffix), stl ? meshAsStl(m) : meshAsDxf(m)))
            warningMessageBox(QStringLiteral("Can not open .%1 file !").arg(QLatin1String(suffix)), QString());
    }
    view.redraw();
}

} // namespace

// ---- Keys -------------------------------------------------------------------------------------------

void QtCOpenGLView::keyPressEvent(QKeyEvent* event) {
    // Shift counts when either the shared key state or the event itself reports it.
    const bool shift = inputState.shiftHeld || (event->modifiers() & Qt::ShiftModifier);
    // One arrow-key step: Up and Down turn axis 0, Left and Right axis 1. steppedAngle gets the
    // signed change and the step size separately. The third angle is zeroed each time, so a roll
    // taken from a viewpoint file is lost at the first arrow key.
    auto stepRotation = [&](int axis, double delta, int step) {
        rotation[static_cast<size_t>(axis)] = steppedAngle(rotation[static_cast<size_t>(axis)], delta, step);
        rotation[2] = 0.0;
        resetProjection();
        refresh();
    };
    // Redraws only when moveCuttingSlice reports a change. The mesh index is tested first, so the
    // slice keys do nothing in an empty view.
    auto moveSlice = [&](int d) {
        if (currentMesh >= 0 && moveCuttingSlice(meshes[static_cast<size_t>(currentMesh)], d))
            refresh();
    };
    switch (event->key()) {
    case Qt::Key_Home:
        translation = homeTranslation;
        rotation = homeRotation;
        draftMode = false;
        refresh();
        break;
    case Qt::Key_Delete:
        std::fill(std::begin(markedPoints), std::end(markedPoints), 0.0f);
        draftMode = false;
        refresh();
        break;
    case Qt::Key_Up:
        stepRotation(0, -keyRotationStepVertical, keyRotationStepVertical);
        break;
    case Qt::Key_Down:
        stepRotation(0, keyRotationStepVertical, keyRotationStepVertical);
        break;
    case Qt::Key_Left:
        stepRotation(1, keyRotationStepHorizontal, keyRotationStepHorizontal);
        break;
    case Qt::Key_Right:
        stepRotation(1, -keyRotationStepHorizontal, keyRotationStepHorizontal);
        break;
    // These keys have no effect here, but they leave the switch through break and are therefore
    // accepted. The default branch would hand them on to the parent widget.
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Minus:
    case Qt::Key_Plus:
        break;
    case Qt::Key_A:
        // A plain letter is left to the parent widget: ignore() passes it on, and the return skips
        // the accept() at the end. P and R follow the same rule.
        if (!shift) {
            event->ignore();
            return;
        }
        // Cycles through the values 0 to 3: from 1 to 2, and from 3 back to 0.
        coordinateDisplay = (coordinateDisplay + 1) % 4;
        refresh();
        break;
    case Qt::Key_P:
        if (!shift) {
            event->ignore();
            return;
        }
        // The switch changes the kind of projection, so the projection has to be set up anew
        // before the frame is drawn.
        perspective = !perspective;
        resetProjection();
        refresh();
        break;
    case Qt::Key_R:
        if (!shift) {
            event->ignore();
            return;
        }
        // Leaves all picking and editing modes at once, so that mouse drags navigate again.
        pickTriangleMode = pickMeshMode = cutMeshMode = fillColorMode = false;
        break;
    case Qt::Key_U:
        refresh();
        break;
    case Qt::Key_X:
        moveSlice(1);
        break;
    // Y and Z do the same, so the key to the left of X steps back on both QWERTY and QWERTZ
    // keyboards.
    case Qt::Key_Y:
    case Qt::Key_Z:
        moveSlice(-1);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

// ---- Mouse ------------------------------------------------------------------------------------------

void QtCOpenGLView::mousePressEvent(QMouseEvent* event) {
    // The middle button counts as left and right together, so one middle press runs through both
    // branches below.
    const bool middle = event->button() == Qt::MiddleButton;
    const bool left = event->button() == Qt::LeftButton || middle;
    const bool right = event->button() == Qt::RightButton || middle;
    const QPoint at = event->position().toPoint();
    const bool control = inputState.controlHeld || (event->modifiers() & Qt::ControlModifier);
    const bool alt = inputState.altHeld || (event->modifiers() & Qt::AltModifier);
    auto startDrag = [&] {
        // A second button pressed during a drag, or the second call made for a middle press, must
        // not move the drag's starting point or redraw again.
        if (mouseDragActive)
            return;
        setCursor(Qt::PointingHandCursor);
        mouseDragActive = true;
        lastMouseX = at.x();
        lastMouseY = at.y();
        refresh();
    };
    if (right) {
        // State 1 means pressed and not yet moved; mouseMoveEvent raises it to 2 once the right
        // button drags. A drag at 120 ms therefore finds state 2 when the timer fires at 200 ms
        // and no menu opens. Since the view is the timer's receiver, the call is dropped if the
        // view is destroyed first.
        rightButtonState = 1;
        QTimer::singleShot(200, this, &QtCOpenGLView::checkContextMenuOrRMBMove);
    }
    // Control with the left button sets the surface ROI and starts no drag. With Alt held as well,
    // the press goes on to the normal drag handling.
    if (left && control && !alt) {
        surfaceROIAt(at);
        return;
    }
    if (left) {
        if (pickMeshMode) {
            const int saved = coordinateDisplay;
            coordinateDisplay = 0;
            // Qt counts y from the top, picking from the bottom, hence the flip: in a viewport 600
            // pixels high, a press at y = 100 is picked at 500.
            pickAt(at.x(), viewportHeight - at.y());
            coordinateDisplay = saved;
            return;
        }
        startDrag();
    }
    if (right) {
        if (pickMeshMode)
            return;
        // Both the context menu and the two light slots take their position from here.
        pressPosition = at;
        // Control with the right button keeps the position and the pending menu but starts no
        // drag.
        if (event->modifiers() & Qt::ControlModifier)
            return;
        startDrag();
    }
}

void QtCOpenGLView::mouseMoveEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier, control = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    bool left = inputState.leftButtonHeld || (event->buttons() & Qt::LeftButton);
    bool right = inputState.rightButtonHeld || (event->buttons() & Qt::RightButton);
    // As on a press, the middle button stands for both buttons.
    if (inputState.midButtonHeld || (event->buttons() & Qt::MiddleButton))
        left = right = true;
    const QPoint at = event->position().toPoint();
    // A drag with Control and left belongs to the ROI gesture, and in mesh-pick mode the press
    // alone counts. Neither may turn the view or move pressPosition.
    if (pickMeshMode || (control && !shift && !alt && left))
        return;
    // The position follows the mouse, so the menu and the light slots use the last point reached,
    // not the point where the button went down.
    pressPosition = at;
    if (pickTriangleMode || !mouseDragActive)
        return;
    // Distances are measured from the last move that had an effect. A move that shifts no slice
    // and yields no action leaves lastMouseX and lastMouseY alone, so its distance is added to the
    // next one.
    const int dx = at.x() - lastMouseX, dy = at.y() - lastMouseY;
    // Without Shift and Control the drag is first offered to the cutting slice of the current
    // mesh. If the slice moves, the last position is taken over at once, because the return for
    // DragAction::None below would skip the update at the end. The view action still works with
    // the dx and dy computed above.
    if (currentMesh >= 0 && !shift && !control &&
        moveCuttingSlice(meshes[static_cast<size_t>(currentMesh)], sliceStepOfDrag(dx, dy))) {
        refresh();
        lastMouseX = at.x();
        lastMouseY = at.y();
    }
    const DragAction action = dragAction(left, right, shift, control, alt);
    if (action == DragAction::None)
        return;
    const DragViewpoint moved = draggedViewpoint({rotation, translation}, action, dx, dy);
    rotation = moved.rotation;
    translation = moved.translation;
    // In an orthographic projection distance does not change the size of what is seen. A zoom
    // shows only when the half width is derived anew from translation[2] and the projection is
    // rebuilt; in perspective the translation alone is enough.
    if (action == DragAction::Zoom && !perspective) {
        orthoHalfWidth = orthographicHalfWidth(translation[2]);
        resetProjection();
    }
    // Tells the pending timer that this right press became a drag, which keeps the context menu
    // closed.
    if (right)
        rightButtonState = 2;
    lastMouseX = at.x();
    lastMouseY = at.y();
    refresh();
}

void QtCOpenGLView::mouseReleaseEvent(QMouseEvent* event) {
    // In a release event buttons() no longer contains the button just let go. When two are held,
    // the drag therefore goes on until the last one is up.
    const bool anyHeld = event->buttons() != Qt::NoButton;
    if (mouseDragActive && !anyHeld) {
        unsetCursor();
        mouseDragActive = false;
    }
}

// The wheel zooms as a vertical drag with both buttons does.
void QtCOpenGLView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A purely horizontal scroll has a vertical delta of 0. It is passed on to the parent, as is
    // any scroll during triangle or mesh picking.
    if (delta == 0 || pickMeshMode || pickTriangleMode) {
        event->ignore();
        return;
    }
    event->accept();
    // The rotation is passed in to make up the full viewpoint, but only the translation is taken
    // back.
    translation = wheelZoomedViewpoint({rotation, translation}, delta).translation;
    if (!perspective) {
        orthoHalfWidth = orthographicHalfWidth(translation[2]);
        resetProjection();
    }
    refresh();
}

void QtCOpenGLView::checkContextMenuOrRMBMove() {
    // State 2 means that the right button has dragged since it was pressed. The state stays 2
    // until the next right press sets it to 1.
    if (rightButtonState == 2)
        return;
    rightButtonState = 0;
    // The null event sets this call apart from the platform's own menu request, which
    // contextMenuEvent accepts without opening anything.
    contextMenuEvent(nullptr);
}

void QtCOpenGLView::contextMenuEvent(QContextMenuEvent* event) {
    // Opened by the still right click (the timer above); the platform's own menu request only
    // marks the event as served.
    if (event) {
        event->accept();
        return;
    }
    // The menu is built on first use and then kept. popup() returns at once, so the event loop
    // goes on and the chosen entry calls its slot later.
    if (!contextMenu)
        createContextMenu();
    contextMenu->popup(mapToGlobal(pressPosition));
}

void QtCOpenGLView::createContextMenu() {
    // The view is the menu's parent and deletes it. Build it only while contextMenu is null, as
    // contextMenuEvent does; a second call would leave the first menu alive but unreachable until
    // then.
    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("surfaceViewContextMenu"));
    if (const Kestrion* window = getMainWindow()) {
        // Works on a copy, so the two changed colours stay within this menu. Without a main window
        // the menu keeps its default palette.
        QPalette palette = window->mainPalette;
        palette.setColor(QPalette::Window, QColor(160, 160, 160));
        palette.setColor(QPalette::WindowText, Qt::white);
        contextMenu->setPalette(palette);
    }
    contextMenu->addAction(QStringLiteral("Render quality"), this, &QtCOpenGLView::slotRenderQuality);
    contextMenu->addSeparator();
    contextMenu->addAction(QStringLiteral("Set light 1"), this, &QtCOpenGLView::slotSetLight1);
    contextMenu->addAction(QStringLiteral("Set light 2"), this, &QtCOpenGLView::slotSetLight2);
    QAction* light1 = contextMenu->addAction(QStringLiteral("Light 1"), this, &QtCOpenGLView::slotEnableLight1);
    light1->setCheckable(true);
    QAction* light2 = contextMenu->addAction(QStringLiteral("Light 2"), this, &QtCOpenGLView::slotEnableLight2);
    light2->setCheckable(true);
    contextMenu->addSeparator();
    contextMenu->addAction(QStringLiteral("Viewpoint settings..."), this, &QtCOpenGLView::slotStandardViewpointsDlg)
        ->setCheckable(true);
    contextMenu->addSeparator();
    contextMenu->addAction(QStringLiteral("Save colors for undo"), this, &QtCOpenGLView::slotSaveMeshColorsForUndo);
    contextMenu->addAction(QStringLiteral("Undo: restore colors"), this, &QtCOpenGLView::slotMeshColorUndo);
    // The file slots of the view, reachable from here.
    QMenu* files = contextMenu->addMenu(QStringLiteral("Files"));
    files->addAction(QStringLiteral("Load mesh..."), this, &QtCOpenGLView::slotLoadMesh);
    files->addAction(QStringLiteral("Add mesh..."), this, &QtCOpenGLView::slotAddMesh);
    files->addAction(QStringLiteral("Save mesh..."), this, &QtCOpenGLView::slotSaveMesh);
    // Maps belong to a mesh: without one (or, to save, without maps) the entry says so instead of
    // asking for a file.
    const auto hasMesh = [this] {
        if (currentMesh >= 0)
            return true;
        informationMessageBox(QStringLiteral("The 3-D view holds no mesh: load a mesh or create a sphere mesh first."));
        return false;
    };
    // hasMesh is captured by value because the entry fires long after this function has returned.
    // It holds nothing but the view pointer, and the menu does not outlive the view.
    files->addAction(QStringLiteral("Load surface maps..."), this, [this, hasMesh] {
        if (!hasMesh())
            return;
        const QString name = dialogHandler().chooseOpenFile(
            this, QStringLiteral("Open Surface Maps"), QDir::currentPath(), QStringLiteral("Surface maps (*.smp)"));
        if (!name.isEmpty())
            slotLoadSMPs(name);
    });
    files->addAction(QStringLiteral("Add surface maps..."), this, [this, hasMesh] {
        if (!hasMesh())
            return;
        const QString name = dialogHandler().chooseOpenFile(
            this, QStringLiteral("Add Surface Maps"), QDir::currentPath(), QStringLiteral("Surface maps (*.smp)"));
        if (!name.isEmpty())
            slotAddSMPs(name);
    });
    files->addAction(QStringLiteral("Save surface maps..."), this, [this, hasMesh] {
        if (!hasMesh())
            return;
        if (meshes[static_cast<size_t>(currentMesh)].maps.empty()) {
            informationMessageBox(QStringLiteral("The current mesh has no surface maps: nothing was saved."));
            return;
        }
        const QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save Surface Maps"), QString(),
                                                            QStringLiteral("Surface maps (*.smp)"));
        if (!name.isEmpty())
            slotSaveSMPs(surfaceFileWithSuffix(name, "smp"));
    });
    files->addSeparator();
    files->addAction(QStringLiteral("Load viewpoint..."), this, &QtCOpenGLView::slotLoadViewingParams);
    files->addAction(QStringLiteral("Save viewpoint..."), this, &QtCOpenGLView::slotSaveViewingParams);
    files->addSeparator();
    files->addAction(QStringLiteral("Export mesh as DXF..."), this, &QtCOpenGLView::slotExportMeshAsDXF);
    files->addAction(QStringLiteral("Export mesh as STL..."), this, &QtCOpenGLView::slotExportMeshAsSTL);
    files->addAction(QStringLiteral("Merge meshes"), this, &QtCOpenGLView::slotMergeMeshes);
    files->addAction(QStringLiteral("Create sphere mesh"), this, &QtCOpenGLView::slotCreateMesh);
    files->addAction(QStringLiteral("Morph mesh"), this, &QtCOpenGLView::slotStartMorphing);
}

// ---- Picking and the surface ROI --------------------------------------------------------------------

PickCamera QtCOpenGLView::pickCamera() const {
    // The record is a snapshot by value and does not follow later changes to the view, so pickAt
    // takes a new one for each pick.
    PickCamera c;
    c.rotation = rotation;
    c.translation = translation;
    c.perspective = perspective;
    c.fieldOfView = fieldOfView;
    c.nearPlane = nearPlane;
    c.farPlane = farPlane;
    c.viewportWidth = viewportWidth;
    c.viewportHeight = viewportHeight;
    c.backFaceCulling = backFaceCulling;
    c.editingMode = isEditingMode();
    c.useAlphaValues = useAlphaValues;
    return c;
}

// The mode decides what the result means: a mesh index while pickMeshMode is set, otherwise a
// vertex index of the current mesh. Callers must set the mode flags first and must not mix up the
// two.
int QtCOpenGLView::pickAt(int x, int y) {
    if (pickMeshMode) {
        const PickHit hit = pickTriangle(pickCamera(), meshes.data(), nrOfMeshes, x, y);
        // A miss keeps the pick mode on, so the next press can try again; only a hit ends it.
        if (hit.mesh < 0 || hit.mesh >= nrOfMeshes)
            return -1;
        currentMesh = hit.mesh;
        pickMeshMode = pickTriangleMode = cutMeshMode = fillColorMode = false;
        return hit.mesh;
    }
    if (currentMesh < 0)
        return -1;
    // The search is given the current mesh because the triangle number found is looked up in that
    // mesh's own arrays just below.
    const PickHit hit = pickTriangle(pickCamera(), meshes.data(), nrOfMeshes, x, y, currentMesh);
    const SurfaceMesh& m = meshes[static_cast<size_t>(currentMesh)];
    if (hit.triangle < 0 || hit.triangle >= m.NrOfTriangles)
        return -1;
    // Triangles holds three vertex indices in a row for each triangle. Triangle 5 starts at entry
    // 15, and that first corner stands for the whole triangle.
    return m.Triangles[3 * static_cast<size_t>(hit.triangle)];
}

void QtCOpenGLView::surfaceROIAt(const QPoint& at) {
    setCursor(Qt::PointingHandCursor);
    const int saved = coordinateDisplay;
    coordinateDisplay = 0;
    // The editing modes are ended before the pick because pickCamera() passes them to the picker.
    // They stay off afterwards, even if the pick misses.
    fillColorMode = cutMeshMode = false;
    const Kestrion* window = getMainWindow();
    // In these overlay modes the ROI may lie on a mesh other than the current one. A first pick in
    // mesh mode makes the mesh under the mouse current, and the second pick then finds the vertex
    // on it.
    if (window && window->OverlayOnSRFMode > 1) {
        pickMeshMode = true;
        pickTriangleMode = false;
        pickAt(at.x(), viewportHeight - at.y());
    }
    // pickMeshMode has to be cleared by hand: the first pick leaves it set when it misses, and the
    // second would then return a mesh index where a vertex is expected.
    pickTriangleMode = true;
    pickMeshMode = false;
    const int vertex = pickAt(at.x(), viewportHeight - at.y());
    pickTriangleMode = false;
    coordinateDisplay = saved;
    // With no vertex under the mouse, the volume cursor, the ROI and the label flag stay as they
    // were. The display setting has already been put back.
    if (vertex < 0)
        return;
    if (Kestrion* w = getMainWindow())
        w->surfaceLabelsOutdated = true;
    createROIAtVertex(vertex);
    refresh();
}

void QtCOpenGLView::createROIAtVertex(int vertex) {
    Kestrion* window = getMainWindow();
    if (currentMesh < 0 || !window || !window->anatomicalDoc)
        return;
    const SurfaceMesh& m = meshes[static_cast<size_t>(currentMesh)];
    if (vertex < 0 || vertex >= m.NrOfVertices)
        return;
    const auto i = static_cast<size_t>(vertex);
    // Linked coordinates replace the mesh's own only if there is one for each vertex, since vertex
    // i is paired with entry i. With any other count the mesh's own coordinates are used.
    const bool linked = m.HasLinkedMesh && m.LinkedVertexX.size() == static_cast<size_t>(m.NrOfVertices);
    const float px = linked ? m.LinkedVertexX[i] : m.VertexX[i];
    const float py = linked ? m.LinkedVertexY[i] : m.VertexY[i];
    const float pz = linked ? m.LinkedVertexZ[i] : m.VertexZ[i];
    QtMendrelDoc& a = *window->anatomicalDoc;
    // Rounds to the nearest voxel and keeps it inside the volume: 127.6 gives 128, and with 256
    // voxels 300 gives 255 and -3.2 gives 0. The inner max keeps the upper bound at 0 for an empty
    // dimension, because std::clamp is undefined when the upper bound lies below the lower.
    auto voxel = [](float p, int dim) { return std::clamp(static_cast<int>(p + 0.5f), 0, std::max(dim - 1, 0)); };
    const int x = voxel(px, a.ResolutionX), y = voxel(py, a.ResolutionY), z = voxel(pz, a.DimZ);
    // The cursor moves even when there is no slice view to build the ROI.
    a.cursorX = static_cast<float>(x);
    a.cursorY = static_cast<float>(y);
    a.cursorZ = static_cast<float>(z);
    if (window->anatomicalView)
        window->anatomicalView->createROIAroundVoxel(x, y, z, true);
}

// ---- Render style, modes, lights, slices --------------------------------------------------------------

bool QtCOpenGLView::takeShift() {
    const bool held = inputState.shiftHeld;
    // Cleared whether or not it was held, so the same Shift does not also redirect the next slot
    // that asks for it.
    inputState.shiftHeld = false;
    return held;
}

void QtCOpenGLView::setCurrentRenderMode(int mode) {
    if (currentMesh < 0)
        return;
    SurfaceMesh& m = meshes[static_cast<size_t>(currentMesh)];
    // Values above 100 mark a transparent mesh, and that part is kept: 102 with mode 1 gives 101,
    // while 2 with mode 1 gives 1.
    m.RenderMode = (m.RenderMode > 100 ? 100 : 0) + mode;
}

void QtCOpenGLView::slotRenderGouraud() {
    // With Shift held the slot opens the render-quality dialog instead of switching the mode.
    if (takeShift()) {
        slotRenderQuality();
        return;
    }
    setCurrentRenderMode(1);
    // Shaded rendering sets the fill and turns smooth shading on; the wireframe slot changes only
    // the fill and leaves the shading as it was.
    style = {SceneEmitter::Fill::Faces, true};
    refresh();
}

void QtCOpenGLView::slotRenderWireframe() {
    if (takeShift()) {
        slotRenderQuality();
        return;
    }
    setCurrentRenderMode(2);
    style.fill = SceneEmitter::Fill::Lines;
    refresh();
}

void QtCOpenGLView::slotRenderQuality() {
    if (currentMesh < 0)
        return;
    SurfaceMesh& m = meshes[static_cast<size_t>(currentMesh)];
    RenderQualityDlg dialog(getMainWindow() ? static_cast<QWidget*>(getMainWindow()) : this);
    RenderQualitySettings settings;
    // The render mode belongs to the current mesh; the other settings belong to the view and so
    // apply to all its meshes.
    settings.renderMode = m.RenderMode;
    settings.backFaceCulling = backFaceCulling;
    settings.useFog = useFog;
    settings.redGreenStereo = redGreenStereo;
    settings.fogStart = fogStart;
    settings.fogEnd = fogEnd;
    settings.blendToOne = blendDestination == 1u;
    if (const Kestrion* window = getMainWindow())
        dialog.setPalette(window->mainPalette);
    dialog.fill(settings);
    // The dialog works on copies, so leaving it without accepting changes neither the mesh nor the
    // view.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const RenderQualitySettings chosen = dialog.chosen();
    m.RenderMode = chosen.renderMode;
    applyRenderMode(style, chosen.renderMode);
    // The transparency flag follows the +100 part of the mode: 101 turns it on, 1 turns it off.
    useAlphaValues = chosen.renderMode > 100;
    backFaceCulling = chosen.backFaceCulling;
    useFog = chosen.useFog;
    fogStart = chosen.fogStart;
    fogEnd = chosen.fogEnd;
    redGreenStereo = chosen.redGreenStereo;
    blendDestination = chosen.blendToOne ? 1u : 0x0303u;
    repaint();
}

void QtCOpenGLView::slotSelectPolygonMode() {
    pickTriangleMode = !pickTriangleMode;
    pickMeshMode = cutMeshMode = fillColorMode = false;
    refresh();
}

void QtCOpenGLView::slotCutMeshMode() {
    cutMeshMode = !cutMeshMode;
    fillColorMode = pickMeshMode = false;
    // Cutting works on picked triangles, so triangle picking is switched on and off together with
    // it. While it is on, mouseMoveEvent does not turn the view.
    pickTriangleMode = cutMeshMode;
    refresh();
}

void QtCOpenGLView::slotFillColorMode() {
    fillColorMode = !fillColorMode;
    cutMeshMode = pickMeshMode = false;
    // Filling needs a picked triangle just as cutting does, so the two flags change together here
    // as well.
    pickTriangleMode = fillColorMode;
    refresh();
}

void QtCOpenGLView::slotSelectMeshMode() {
    pickMeshMode = !pickMeshMode;
    pickTriangleMode = cutMeshMode = fillColorMode = false;
}

void QtCOpenGLView::slotEnableLight1() {
    light1On = !light1On;
    redraw();
}

void QtCOpenGLView::slotEnableLight2() {
    light2On = !light2On;
    redraw();
}

// The light shines from the point of the last press on the hemisphere facing the viewer.
void QtCOpenGLView::slotSetLight1() {
    // Usually called from the context menu, so the point is where the right button was used, not
    // where the menu entry was clicked. The result is written straight into light1Direction.
    lightDirectionFromPress(pressPosition.x(), pressPosition.y(), viewportWidth, viewportHeight, light1Direction);
    redraw();
}

void QtCOpenGLView::slotSetLight2() {
    lightDirectionFromPress(pressPosition.x(), pressPosition.y(), viewportWidth, viewportHeight, light2Direction);
    redraw();
}

void QtCOpenGLView::slotStandardViewpointsDlg() {
    // The menu entry has no dialog behind it.
}

void QtCOpenGLView::slotAntialiasing() {
    antialiasOnce = !antialiasOnce;
    redraw();
}

void QtCOpenGLView::slotSetNavigationMode() {
    // Only the choice of the plane to slice with is dropped; texture slices already shown stay
    // shown.
    if (currentMesh >= 0)
        meshes[static_cast<size_t>(currentMesh)].TextureSlicing = 0;
}

void QtCOpenGLView::slotSwitchCuttedHalf() {
    if (currentMesh < 0)
        return;
    SurfaceMesh& m = meshes[static_cast<size_t>(currentMesh)];
    auto toggle = [](int32_t& half) { half = half == 0 ? 1 : 0; };
    // The plane numbers are those of textureSliceSlot: 1 is SAG, 2 is COR and 3 is TRA.
    switch (m.TextureSlicing) {
    case 1:
        toggle(m.CuttedHalfSAG);
        break;
    case 2:
        toggle(m.CuttedHalfCOR);
        break;
    case 3:
        toggle(m.CuttedHalfTRA);
        break;
    default:
        // With no slicing plane chosen, the half is switched only if exactly one slice is shown.
        // The flags add up as 0 or 1: SAG alone gives 1 and flips its half, while SAG with TRA
        // gives 2 and changes nothing because the plane would be ambiguous.
        if (m.TextureSliceSAG + m.TextureSliceCOR + m.TextureSliceTRA == 1)
            toggle(m.TextureSliceSAG ? m.CuttedHalfSAG : m.TextureSliceCOR ? m.CuttedHalfCOR : m.CuttedHalfTRA);
        break;
    }
    refresh();
}

void QtCOpenGLView::textureSliceSlot(int plane, bool setSlicing) {
    if (currentMesh < 0)
        return;
    if (takeShift())
        return;
    SurfaceMesh& m = meshes[static_cast<size_t>(currentMesh)];
    // The order must match the plane numbers 1 to 3 that callers pass, since plane - 1 is the
    // index.
    bool* flags[3] = {&m.TextureSliceSAG, &m.TextureSliceCOR, &m.TextureSliceTRA};
    bool& flag = *flags[plane - 1];
    // Setting the slicing always shows the slice and makes its plane the active one. Showing only
    // toggles the slice and leaves no plane active, even if another was before.
    flag = setSlicing ? true : !flag;
    m.TextureSlicing = setSlicing ? plane : 0;
    // Without Control the chosen slice replaces the others; with it they stay. If SAG is shown and
    // COR is chosen, only COR remains, but with Control both are shown. The Control flag is used
    // up by this one call.
    if (!inputState.controlHeld) {
        for (int p = 1; p <= 3; p++)
            if (p != plane)
                *flags[p - 1] = false;
    } else {
        inputState.controlHeld = false;
    }
    // This sum of the three flags has to be formed last, after the other planes may have been
    // hidden.
    m.TextureSlicesShown = m.TextureSliceSAG || m.TextureSliceCOR || m.TextureSliceTRA;
    refresh();
}

void QtCOpenGLView::slotShowTextureSliceSAG() {
    textureSliceSlot(1, false);
}
void QtCOpenGLView::slotSetTextureSlicingSAG() {
    textureSliceSlot(1, true);
}
void QtCOpenGLView::slotShowTextureSliceCOR() {
    textureSliceSlot(2, false);
}
void QtCOpenGLView::slotSetTextureSlicingCOR() {
    textureSliceSlot(2, true);
}
void QtCOpenGLView::slotShowTextureSliceTRA() {
    textureSliceSlot(3, false);
}
void QtCOpenGLView::slotSetTextureSlicingTRA() {
    textureSliceSlot(3, true);
}

// ---- Viewpoint files -----------------------------------------------------------------------------------

Viewpoint QtCOpenGLView::viewpoint() const {
    Viewpoint v;
    v.rotation = rotation;
    v.translation = translation;
    v.coordinateDisplay = coordinateDisplay;
    v.light1On = light1On;
    v.light1Direction = light1Direction;
    v.light1Color = light1Color;
    v.light2On = light2On;
    v.light2Direction = light2Direction;
    v.light2Color = light2Color;
    v.polygonMode = static_cast<int>(style.fill == SceneEmitter::Fill::Faces   ? glFill
                                     : style.fill == SceneEmitter::Fill::Lines ? glLine
                                                                               : glPoint);
    v.shadeModel = static_cast<int>(style.smooth ? glSmooth : glFlat);
    v.backFaceCulling = backFaceCulling;
    v.perspective = perspective;
    v.fieldOfView = fieldOfView;
    v.orthoHalfWidth = orthoHalfWidth;
    v.nearPlane = nearPlane;
    v.farPlane = farPlane;
    return v;
}

void QtCOpenGLView::applyViewpointRecord(const Viewpoint& v) {
    // Only the members change here. The projection values need a following resetProjection(), as
    // slotLoadViewingParams does.
    rotation = v.rotation;
    translation = v.translation;
    coordinateDisplay = v.coordinateDisplay;
    light1On = v.light1On;
    light1Direction = v.light1Direction;
    light1Color = v.light1Color;
    light2On = v.light2On;
    light2Direction = v.light2Direction;
    light2Color = v.light2Color;
    backFaceCulling = v.backFaceCulling;
    perspective = v.perspective;
    fieldOfView = v.fieldOfView;
    orthoHalfWidth = v.orthoHalfWidth;
    nearPlane = v.nearPlane;
    farPlane = v.farPlane;
}

bool QtCOpenGLView::writeViewpointFile(const QString& fileName) {
    // The leading :: is needed because the member of the same name hides the free function, and
    // the call with two arguments would not compile without it.
    if (::writeViewpointFile(fileName, viewpoint()))
        return true;
    warningMessageBox(QStringLiteral("Can not open file !"), QString());
    return false;
}

bool QtCOpenGLView::readViewpointFile(const QString& fileName) {
    // The file is read into a copy of the present viewpoint, so a refused file leaves the view
    // untouched even if some values had already been read.
    Viewpoint v = viewpoint();
    QString problem;
    if (!::readViewpointFile(fileName, v, &problem)) {
        // An empty problem text is reported as a file that cannot be opened; any other text is
        // quoted as the reason for the refusal.
        warningMessageBox(problem.isEmpty()
                              ? QStringLiteral("Can not open file !")
                              : QStringLiteral("The viewpoint file \"%1\" is not used: %2.").arg(fileName, problem),
                          QString());
        return false;
    }
    applyViewpointRecord(v);
    return true;
}

void QtCOpenGLView::slotSaveViewingParams() {
    const QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save Viewpoint File"), QString(),
                                                        QStringLiteral("Viewpoint files (*.vwp)"));
    if (name.isEmpty())
        return;
    writeViewpointFile(surfaceFileWithSuffix(name, "vwp"));
}

void QtCOpenGLView::slotLoadViewingParams() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Open Viewpoint File"),
                                                        QDir::currentPath(), QStringLiteral("Viewpoint files (*.vwp)"));
    if (name.isEmpty())
        return;
    // The result is not needed: after a refused file the members are unchanged, and the redraw
    // shows the same view again.
    readViewpointFile(name);
    resetProjection();
    redraw();
}

// ---- Export, merge, colour undo ----------------------------------------------------------------------

void QtCOpenGLView::slotExportMeshAsDXF() {
    exportCurrentMesh(*this, false);
}

void QtCOpenGLView::slotExportMeshAsSTL() {
    exportCurrentMesh(*this, true);
}

bool QtCOpenGLView::refuseWhileMorphing() {
    if (!morphRunning)
        return false;
    warningMessageBox(QStringLiteral("The mesh is being morphed; abort the morph first."), QString());
    return true;
}

void QtCOpenGLView::slotMergeMeshes() {
    // The morph test comes last, so its warning appears only if there is something to merge.
    if (nrOfMeshes <= 0 || refuseWhileMorphing())
        return;
    SurfaceWaitCursor wait;
    // The merged mesh must be complete before freeMeshes(), which discards the meshes it is built
    // from.
    SurfaceMesh merged = mergedMesh(meshes.data(), nrOfMeshes);
    freeMeshes();
    meshes[0] = std::move(merged);
    nrOfMeshes = 1;
    currentMesh = 0;
    // The merged mesh comes from no single file, so the old name must not stay attached to it.
    meshFileName.clear();
}

void QtCOpenGLView::slotSaveMeshColorsForUndo() {
    if (currentMesh >= 0)
        saveUndoColours(meshes[static_cast<size_t>(currentMesh)]);
}

void QtCOpenGLView::slotMeshColorUndo() {
    if (currentMesh < 0)
        return;
    restoreUndoColours(meshes[static_cast<size_t>(currentMesh)]);
    SurfaceWaitCursor wait;
    redraw();
}

// ---- Spheres and morphing -----------------------------------------------------------------------------

void QtCOpenGLView::createSphereMesh(int mode, const QString& size, float radius) {
    const int level = sphereLevelForSize(size);
    // A size without a sphere level comes back negative and ends the call silently. The morph test
    // stands last, so it warns only about a request that could otherwise be carried out.
    if (mode != 0 || !document || level < 0 || refuseWhileMorphing())
        return;
    // Half of each dimension: a volume of 256 voxels along x puts the centre at 128.
    const std::array<float, 3> centre{static_cast<float>(document->ResolutionX) / 2.0f,
                                      static_cast<float>(document->ResolutionY) / 2.0f,
                                      static_cast<float>(document->DimZ) / 2.0f};
    freeMeshes();
    SurfaceMesh sphere = sphereMesh(level, radius, centre);
    // The colours have to be copied from the first slot before the move below overwrites it, so
    // the sphere takes over what freeMeshes() left there.
    sphere.Color0 = meshes[0].Color0;
    sphere.Color1 = meshes[0].Color1;
    meshes[0] = std::move(sphere);
    nrOfMeshes = 1;
    currentMesh = 0;
}

void QtCOpenGLView::slotCreateMesh() {
    if (takeShift())
        return;
    // createSphereMesh would also refuse without a document, but without saying why.
    if (!document) {
        // The sphere is centred in the run's volume.
        informationMessageBox(QStringLiteral("A sphere mesh is centred in the run's volume: prepare a run first."));
        return;
    }
    createSphereMesh(0, QStringLiteral("20480"), 140.0f);
    redraw();
}

void QtCOpenGLView::slotStartMorphing() {
    if (takeShift())
        return;
    morphMesh();
}

void QtCOpenGLView::morphMesh() {
    // The order matters: the mesh index is checked before it is used for hasVertices(). The
    // running test stops a second morph from being started while the first one processes events.
    if (morphRunning || currentMesh < 0 || !document || !meshes[static_cast<size_t>(currentMesh)].hasVertices())
        return;
    const QtMendrelDoc& d = *document;
    IntensityVolume volume;
    // Without image data or slices the volume keeps its default state, and the morph is started
    // all the same.
    if (d.vmrVolume && d.DimZ > 0)
        volume = {d.vmrVolume, d.ResolutionX, d.ResolutionY, d.DimZ};
    ProgressRequest request;
    request.title = QStringLiteral(" Morphing...");
    request.buttonText = QStringLiteral("Abort morphing");
    request.maximum = morphSettings.iterations;
    request.parent = this;
    std::unique_ptr<Progress> progress = dialogHandler().openProgress(request);
    morphRunning = true;
    // Slots that replace or free meshes refuse while this flag is set, so the mesh stays in place
    // across the event processing between passes.
    SurfaceMesh& mesh = meshes[static_cast<size_t>(currentMesh)];
    // The event processing passed in keeps the window and the abort button alive during the morph.
    // It also lets other slots run in the middle of it, which is why morphRunning is set before
    // this call and cleared only after it returns.
    runMorph(
        mesh, volume, morphSettings, *progress, [] { QCoreApplication::processEvents(); }, [this] { redraw(); });
    morphRunning = false;
}
