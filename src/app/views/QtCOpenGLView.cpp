// The 3-D surface view: its mesh table and files, the viewpoint and projection, and the frame,
// which the surface logic writes through the GL emitter.

#include "app/views/QtCOpenGLView.h"

#include "app/document/QtMendrelDoc.h"
#include "app/views/GlSceneEmitter.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "surfaces/MeshColouring.h"
#include "surfaces/SliceTexture.h"
#include "surfaces/SmpFile.h"
#include "surfaces/SrfFile.h"
#include "viewlogic/AnatomicalRender.h"

#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

namespace {

// Asks for the compatibility profile because the drawing code relies on matrix stacks, glBegin and
// fixed lighting, which a core profile does not offer. The depth buffer serves the depth test that
// paintGL enables.
QSurfaceFormat compatibilityFormat() {
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    return format;
}

// Gives null when there is no context yet or when it cannot supply the 2.1 functions, so each
// caller tests the result before drawing.
QOpenGLFunctions_2_1* fixedPipeline(QOpenGLContext* context) {
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context) : nullptr;
}

} // namespace

QtCOpenGLView::QtCOpenGLView(QWidget* parent) : QOpenGLWidget(parent) {
    // The format has to be set before the widget creates its context; a later call would not
    // change the context.
    setFormat(compatibilityFormat());
    setFocusPolicy(Qt::StrongFocus);
    // Every slot starts as a valid empty mesh, including those beyond nrOfMeshes.
    for (SurfaceMesh& mesh : meshes)
        mesh = emptySurfaceMesh(defaultColor0, defaultColor1);
    createContextMenu();
}

// The document outlives this view's interest in it, so its flag is cleared here; otherwise it
// would still count as shown.
QtCOpenGLView::~QtCOpenGLView() {
    if (document)
        document->shownInSurfaceView = false;
}

// ---- Mesh table ----------------------------------------------------------------------------------

void QtCOpenGLView::showMessages(const SurfaceFileResult& result) {
    for (const SurfaceMessage& m : result.messages) {
        switch (m.kind) {
        case MessageKind::Information:
            informationMessageBox(m.text, QString());
            break;
        case MessageKind::Critical:
            criticalMessageBox(m.text, QString());
            break;
        default:
            warningMessageBox(m.text, QString());
            break;
        }
    }
}

// The start view turns the scene 180 degrees about x, which maps a point (x, y, z) to (x, -y, -z),
// and moves it by startDistance along z. The projection is only marked for rebuilding, so this can
// run without a current context.
void QtCOpenGLView::resetViewpoint() {
    rotation = {180.0, 0.0, 0.0};
    translation = {0.0, 0.0, startDistance};
    orthoHalfWidth = 400.0f;
    resetProjection();
}

// Reads a surface into the given slot and reports its messages. In add mode the slot is expected
// to be the one at index nrOfMeshes, and the viewpoint stays as it is; otherwise the viewpoint is
// replaced as well. On failure the mesh count, the current mesh and the file name are left alone.
bool QtCOpenGLView::readSRFFile(const QString& fileName, SurfaceMesh& mesh, bool addMode) {
    const SurfaceFileResult result = readSurfaceFile(fileName, mesh);
    showMessages(result);
    if (!result.ok) {
        redraw();
        return false;
    }
    // The slot joins the table only now that reading has succeeded. With two meshes loaded, the
    // new one sits at index 2, so currentMesh becomes 2 and nrOfMeshes 3.
    if (addMode && mesh.SurfaceType >= 0) {
        currentMesh = nrOfMeshes;
        nrOfMeshes++;
    }
    meshFileName = fileName;
    if (!addMode) {
        // The viewpoint file beside the surface (".vwp", else ".VWP"); without one the start view.
        const int dot = fileName.lastIndexOf(QLatin1Char('.'));
        bool read = false;
        // A dot at position 0 or no dot at all leaves no base name to build on. "lh.smooth.srf"
        // leads to "lh.smooth.vwp".
        if (dot > 0)
            for (const char* suffix : {".vwp", ".VWP"}) {
                const QString name = fileName.left(dot) + QLatin1String(suffix);
                if (QFileInfo::exists(name)) {
                    // The first name that exists decides; if it cannot be read, the other suffix
                    // is not tried and the start view is used.
                    read = readViewpointFile(name);
                    break;
                }
            }
        if (read)
            resetProjection();
        else
            resetViewpoint();
    }
    return true;
}

// Saves the current mesh and, only if that worked, the viewpoint in a ".vwp" file beside it, where
// readSRFFile looks for it on the next load.
void QtCOpenGLView::writeSRFFile(const QString& fileName) {
    if (currentMesh < 0)
        return;
    meshFileName = fileName;
    const SurfaceFileResult result = writeSurfaceFile(fileName, meshes[static_cast<size_t>(currentMesh)]);
    showMessages(result);
    if (!result.ok) {
        redraw();
        return;
    }
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        writeViewpointFile(fileName.left(dot) + QStringLiteral(".vwp"));
}

// A null mesh stands for the current one. The result is the file name on success and an empty
// string on failure or when there is no current mesh.
QString QtCOpenGLView::readLinkedMesh(const QString& fileName, SurfaceMesh* mesh, bool quiet) {
    if (!mesh) {
        if (currentMesh < 0)
            return QString();
        mesh = &meshes[static_cast<size_t>(currentMesh)];
    }
    // The leading :: picks the free function; without it the name would resolve to this method.
    const SurfaceFileResult result = ::readLinkedMesh(fileName, *mesh, quiet);
    showMessages(result);
    if (!result.ok)
        redraw();
    return result.ok ? fileName : QString();
}

void QtCOpenGLView::computeMeshNormals() {
    if (currentMesh >= 0)
        ::computeMeshNormals(meshes[static_cast<size_t>(currentMesh)]);
}

// Empties the table. The count is reset after the loop, which needs it to find the used slots, and
// currentMesh becomes -1, the value the other methods test for "no mesh".
void QtCOpenGLView::freeMeshes() {
    for (int i = 0; i < nrOfMeshes; i++)
        freeSurfaceMesh(meshes[static_cast<size_t>(i)]);
    meshFileName.clear();
    nrOfMeshes = 0;
    currentMesh = -1;
}

// Replaces the whole table by one mesh. The old meshes are released before the file is read, so a
// failed read ends with an empty table and not with the previous surface.
void QtCOpenGLView::loadMesh(const QString& fileName) {
    if (refuseWhileMorphing())
        return;
    for (int i = 0; i < nrOfMeshes; i++)
        freeSurfaceMesh(meshes[static_cast<size_t>(i)]);
    nrOfMeshes = 1;
    currentMesh = 0;
    meshFileName = fileName;
    // Count and current index are already set for slot 0, since add mode is off and readSRFFile
    // will not advance them; a failure takes both back.
    if (!readSRFFile(fileName, meshes[0], false)) {
        freeSurfaceMesh(meshes[0]);
        nrOfMeshes = 0;
        currentMesh = -1;
    }
    redraw();
}

// Reads into the first unused slot, whose index equals nrOfMeshes. That is why the count has to be
// below maxNrOfMeshes first. If reading fails, the slot stays outside the counted range and is
// released again before the next attempt.
void QtCOpenGLView::addMesh(const QString& fileName) {
    if (refuseWhileMorphing())
        return;
    if (nrOfMeshes >= maxNrOfMeshes) {
        warningMessageBox(
            QStringLiteral("ERROR: The 3-D view holds %1 meshes; no further mesh can be added.").arg(maxNrOfMeshes),
            QString());
        return;
    }
    SurfaceMesh& slot = meshes[static_cast<size_t>(nrOfMeshes)];
    freeSurfaceMesh(slot);
    readSRFFile(fileName, slot, true);
    redraw();
}

void QtCOpenGLView::slotLoadMesh() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Open Mesh File"), QDir::currentPath(),
                                                        QStringLiteral("Surface meshes (*.srf)"));
    if (name.isEmpty()) {
        if (currentMesh >= 0)
            redraw();
        return;
    }
    loadMesh(name);
}

void QtCOpenGLView::slotAddMesh() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Open Mesh File"), QDir::currentPath(),
                                                        QStringLiteral("Surface meshes (*.srf)"));
    if (name.isEmpty()) {
        redraw();
        return;
    }
    addMesh(name);
}

void QtCOpenGLView::slotSaveMesh() {
    if (currentMesh < 0 || !document)
        return;
    // Proposes the name of the last mesh file, else the document's name with its ending replaced,
    // such as "run1.fmr" to "run1.srf".
    QString proposal = meshFileName;
    if (proposal.isEmpty()) {
        const int dot = document->fmrFileName.lastIndexOf(QLatin1Char('.'));
        proposal = dot >= 0 ? document->fmrFileName.left(dot) + QStringLiteral(".srf") : QStringLiteral("untitled.srf");
    }
    QString name = dialogHandler().chooseSaveFile(this, QStringLiteral("Save Mesh File"), proposal,
                                                  QStringLiteral("Surface meshes (*.srf)"));
    if (name.isEmpty()) {
        redraw();
        return;
    }
    // The comparison ignores case, so "head.SRF" is kept, while "head.v2" becomes "head.v2.srf".
    if (QFileInfo(name).suffix().toLower() != QLatin1String("srf"))
        name += QStringLiteral(".srf");
    writeSRFFile(name);
    redraw();
}

// Shared by the load and add slots: it applies the file to the current mesh alone and returns
// false when there is none.
bool QtCOpenGLView::readMapFile(const QString& fileName, bool add) {
    if (currentMesh < 0)
        return false;
    SurfaceMesh& mesh = meshes[static_cast<size_t>(currentMesh)];
    const SurfaceFileResult result = add ? addSurfaceMaps(fileName, mesh) : loadSurfaceMaps(fileName, mesh);
    showMessages(result);
    if (!result.ok && !QFileInfo::exists(fileName))
        redraw();
    return result.ok;
}

bool QtCOpenGLView::slotLoadSMPs(const QString& fileName) {
    return readMapFile(fileName, false);
}

bool QtCOpenGLView::slotAddSMPs(const QString& fileName) {
    return readMapFile(fileName, true);
}

bool QtCOpenGLView::slotSaveSMPs(const QString& fileName) {
    if (currentMesh < 0)
        return false;
    const SurfaceFileResult result = saveSurfaceMaps(fileName, meshes[static_cast<size_t>(currentMesh)]);
    showMessages(result);
    return result.ok;
}

// ---- Viewpoint and frame -------------------------------------------------------------------------

void QtCOpenGLView::redraw() {
    update();
}

void QtCOpenGLView::refresh() {
    update();
}

// Multiplies a projection onto the current matrix, so the caller must have selected GL_PROJECTION
// and loaded the identity. The aspect ratio is width over height and must not be zero.
void QtCOpenGLView::setProjection(double aspect) {
    QOpenGLFunctions_2_1* gl = fixedPipeline(context());
    if (!gl)
        return;
    // Dividing by 360 instead of 180 halves the angle while converting it to radians. A field of
    // 60 degrees with a near plane of 1 gives top = tan(30 degrees), about 0.577; at aspect 2 the
    // right edge is about 1.155.
    if (perspective) {
        // The frustum of a vertical field of view, as gluPerspective builds it.
        const double top = nearPlane * std::tan(fieldOfView * 3.141592653589793 / 360.0);
        gl->glFrustum(-top * aspect, top * aspect, -top, top, nearPlane, farPlane);
        return;
    }
    // The orthographic width follows the z translation, since distance alone does not change the
    // size in this projection. A half-width of 400 at aspect 2 shows -400 to 400 across and -200
    // to 200 upwards.
    const float h = orthographicHalfWidth(translation[2]);
    orthoHalfWidth = h;
    gl->glOrtho(-h, h, -h / aspect, h / aspect, nearPlane, farPlane);
}

void QtCOpenGLView::resetProjection() {
    // Outside a frame the projection is rebuilt at the start of the next one.
    projectionPending = true;
}

// Rebuilds the modelview matrix from the identity, so repeated calls do not add up. GL applies the
// last call to a vertex first: it is turned about z, then y, then x, and moved last. Swapping
// these lines would change the view. The method leaves GL_MODELVIEW selected, which
// drawAntialiased relies on after working on the projection.
void QtCOpenGLView::applyViewpoint() {
    QOpenGLFunctions_2_1* gl = fixedPipeline(context());
    if (!gl)
        return;
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glTranslatef(static_cast<float>(translation[0]), 0.0f, 0.0f);
    gl->glTranslatef(0.0f, static_cast<float>(translation[1]), 0.0f);
    gl->glTranslatef(0.0f, 0.0f, static_cast<float>(translation[2]));
    gl->glRotatef(static_cast<float>(rotation[0]), 1.0f, 0.0f, 0.0f);
    gl->glRotatef(static_cast<float>(rotation[1]), 0.0f, 1.0f, 0.0f);
    gl->glRotatef(static_cast<float>(rotation[2]), 0.0f, 0.0f, 1.0f);
}

void QtCOpenGLView::initializeGL() {
    QOpenGLFunctions_2_1* gl = fixedPipeline(context());
    if (gl) {
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClearDepth(1.0);
        gl->glEnable(GL_DEPTH_TEST);
    }
    // The viewpoint in force when the context is set up is kept as the home position.
    homeTranslation = translation;
    homeRotation = rotation;
}

void QtCOpenGLView::resizeGL(int w, int h) {
    // An empty size would make the aspect ratio zero or divide by zero, so the last valid one is
    // kept.
    if (w <= 0 || h <= 0)
        return;
    viewportWidth = w;
    viewportHeight = h;
    aspectRatio = static_cast<double>(w) / static_cast<double>(h);
    // The matrix itself is left to paintGL, which rebuilds it before drawing.
    projectionPending = true;
}

// Gathers what emitScene needs from this view. The meshes and colour tables are passed as
// pointers, not copied, so the result is meant to be used at once and not kept across changes to
// the view.
SceneInput QtCOpenGLView::sceneInput() const {
    SceneInput input;
    input.meshes = meshes.data();
    input.nrOfMeshes = nrOfMeshes;
    input.coordinateDisplay = coordinateDisplay;
    input.rotation = rotation;
    input.translation = translation;
    input.viewportWidth = viewportWidth;
    input.viewportHeight = viewportHeight;
    input.light1On = light1On;
    input.light2On = light2On;
    input.light1Direction = light1Direction;
    input.light2Direction = light2Direction;
    input.light1Colour = light1Color;
    input.light2Colour = light2Color;
    input.backFaceCulling = backFaceCulling;
    input.editingMode = isEditingMode();
    input.useAlphaValues = useAlphaValues;
    input.colours.views = &viewColorTables;
    // Without a main window the ROI colours keep the defaults of SceneInput.
    if (const Kestrion* window = getMainWindow()) {
        input.colours.roiColours = window->roiColors;
        input.colours.roiCount = Kestrion::maxROIColors;
    }
    return input;
}

void QtCOpenGLView::renderScene(QOpenGLFunctions_2_1& gl) {
    // The push and pop undo the scene's own matrix changes, so the slices start from the plain
    // viewpoint matrix. They come after the meshes because they are blended over what is already
    // in the frame.
    gl.glPushMatrix();
    GlSceneEmitter emitter(gl, blendDestination);
    emitScene(sceneInput(), style, emitter);
    gl.glPopMatrix();
    drawSlices(gl);
}

// Draws the anatomical slices of each mesh that shows them as textured quads. GL state is changed
// at the first such mesh and put back at the end, so a frame without slices leaves it untouched.
void QtCOpenGLView::drawSlices(QOpenGLFunctions_2_1& gl) {
    if (nrOfMeshes == 0)
        return;
    // Without a loaded volume this stays in its default state and is handed to sliceTexture like
    // that.
    SliceVolume volume;
    if (document && document->vmrVolume && document->DimZ > 0)
        volume = {document->vmrVolume, document->ResolutionX, document->ResolutionY, document->DimZ};
    bool begun = false;
    for (int i = 0; i < nrOfMeshes; i++) {
        SurfaceMesh& m = meshes[static_cast<size_t>(i)];
        if (!m.TextureSlicesShown || m.SurfaceType < 0)
            continue;
        if (!begun) {
            gl.glEnable(GL_LIGHTING);
            gl.glEnable(GL_TEXTURE_2D);
            gl.glDisable(GL_CULL_FACE);
            gl.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            gl.glShadeModel(GL_SMOOTH);
            gl.glEnable(GL_BLEND);
            gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // A white diffuse material lets the texture keep its own colours, as GL_MODULATE
            // multiplies the texel by the lit colour.
            const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f}, ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            gl.glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
            gl.glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
            gl.glMaterialfv(GL_FRONT, GL_SPECULAR, diffuse);
            begun = true;
        }
        const struct {
            bool shown;
            SlicePlane plane;
            int32_t* position;
        } planes[3] = {{m.TextureSliceSAG, SlicePlane::Sagittal, &m.TextureSliceSAGPos},
                       {m.TextureSliceCOR, SlicePlane::Coronal, &m.TextureSliceCORPos},
                       {m.TextureSliceTRA, SlicePlane::Transversal, &m.TextureSliceTRAPos}};
        // One texture is built, uploaded and drawn per shown plane, so a changed position or
        // volume appears in the next frame without any cache to clear.
        for (const auto& p : planes) {
            if (!p.shown)
                continue;
            const QByteArray texels = sliceTexture(volume, p.plane, *p.position, m.RenderMode > 100);
            gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            // A filter without mipmaps is required: only level 0 is uploaded, and with GL's
            // default minifying filter the texture would count as incomplete.
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            // Reads 256 x 256 texels of four bytes, so the array must hold 262144 bytes.
            gl.glTexImage2D(GL_TEXTURE_2D, 0, 4, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.constData());
            const SliceQuad q = sliceQuad(m, p.plane);
            // Texture corners run in the same order as q.corners; changing one order alone would
            // mirror or twist the picture.
            const float tex[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
            gl.glBegin(GL_QUADS);
            for (int c = 0; c < 4; c++) {
                // Normal and texture coordinate come before glVertex3f, which takes over whatever
                // values are current when it is called.
                gl.glNormal3f(q.normal[0], q.normal[1], q.normal[2]);
                gl.glTexCoord2f(tex[c][0], tex[c][1]);
                const auto& corner = q.corners[static_cast<size_t>(c)];
                gl.glVertex3f(corner[0], corner[1], corner[2]);
            }
            gl.glEnd();
        }
    }
    if (begun) {
        // Returns fill mode and shading to the view's style, which the slices had overridden with
        // filled, smooth polygons.
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_TEXTURE_2D);
        gl.glPolygonMode(GL_FRONT_AND_BACK, style.fill == SceneEmitter::Fill::Faces   ? GL_FILL
                                            : style.fill == SceneEmitter::Fill::Lines ? GL_LINE
                                                                                      : GL_POINT);
        gl.glShadeModel(style.smooth ? GL_SMOOTH : GL_FLAT);
    }
}

// Smooths edges by drawing the scene eight times, each time with the projection shifted by less
// than a pixel, and averaging the results in memory. The average is then drawn over the viewport.
// It costs eight full renderings plus read-backs, and paintGL uses it for a single frame on
// request.
void QtCOpenGLView::drawAntialiased(QOpenGLFunctions_2_1& gl) {
    // The eight sub-pixel offsets of the classic jitter table, in table order.
    static const double jitter[8][2] = {{-0.334818, 0.435331},  {0.286438, -0.393495}, {0.459462, 0.141540},
                                        {-0.414498, -0.192829}, {-0.183790, 0.082102}, {-0.079263, -0.317383},
                                        {0.102254, 0.299133},   {0.164216, -0.054399}};
    // The size is asked from GL because the viewport counts device pixels, which can differ from
    // the widget size on a scaled display.
    GLint vp[4] = {0, 0, 0, 0};
    gl.glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    if (w <= 0 || h <= 0)
        return;
    // Widening before multiplying keeps large viewports from overflowing int. An 800 x 600
    // viewport needs 1920000 values, four per pixel.
    const auto n = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    std::vector<float> sum(n, 0.0f);
    std::vector<unsigned char> pass(n);
    double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
    // These edges must match those of setProjection, or the smoothed frame would differ in size
    // from the normal one.
    if (perspective) {
        top = nearPlane * std::tan(fieldOfView * 3.141592653589793 / 360.0);
        right = top * aspectRatio;
    } else {
        right = orthographicHalfWidth(translation[2]);
        top = right / aspectRatio;
    }
    left = -right;
    bottom = -top;
    for (const auto& j : jitter) {
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Converts an offset in pixels to units of the near plane. With a width of 800 units on
        // 400 pixels, one pixel is 2 units, so the first offset of -0.334818 gives dx of about
        // 0.67.
        const double dx = -(j[0] * (right - left) / w), dy = -(j[1] * (top - bottom) / h);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        if (perspective)
            gl.glFrustum(left + dx, right + dx, bottom + dy, top + dy, nearPlane, farPlane);
        else
            gl.glOrtho(left + dx, right + dx, bottom + dy, top + dy, nearPlane, farPlane);
        // Also switches back from the projection to the modelview matrix, which renderScene needs.
        applyViewpoint();
        renderScene(gl);
        // Must follow each pass directly, since the next one clears the buffer.
        gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pass.data());
        for (size_t k = 0; k < n; k++)
            sum[k] += 0.125f * static_cast<float>(pass[k]);
    }
    // Each pass adds an eighth, and the 0.5 rounds to nearest on truncation. A pixel that is 255
    // in four passes and 0 in the others sums to 127.5 and is stored as 128.
    for (size_t k = 0; k < n; k++)
        pass[k] = static_cast<unsigned char>(std::min(255.0f, sum[k] + 0.5f));
    // Write the average back over the whole viewport.
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    // With both matrices at identity, the raster position (-1, -1) is the lower left corner of the
    // viewport, whatever the viewpoint is.
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    // Pixels from glDrawPixels pass through depth test, fog, texturing and blending like other
    // fragments, so these are off while the average is copied.
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_FOG);
    gl.glDisable(GL_TEXTURE_2D);
    gl.glDisable(GL_BLEND);
    gl.glRasterPos2f(-1.0f, -1.0f);
    gl.glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, pass.data());
    gl.glEnable(GL_DEPTH_TEST);
    // The jittered projection does not outlive the frame: the active one is rebuilt.
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    setProjection(aspectRatio);
    gl.glMatrixMode(GL_MODELVIEW);
}

// Draws one frame in a fixed order: vertex colours are brought up to date, a pending projection is
// rebuilt, the buffers are cleared, and the viewpoint is set before anything is drawn. Changes
// made elsewhere only set flags that are picked up here, where the context is current.
void QtCOpenGLView::paintGL() {
    QOpenGLFunctions_2_1* gl = fixedPipeline(context());
    if (!gl)
        return;
    if (!draftMode)
        std::fill(std::begin(markedPoints), std::end(markedPoints), 0.0f);
    if (Kestrion* window = getMainWindow()) {
        // One branch is enough, because recolouring from maps ends with the ROI labels as well.
        if (window->mapsChanged)
            colorVerticesFromMaps();
        else if (window->surfaceLabelsOutdated)
            colorVerticesFromROIVolume();
    }
    if (projectionPending) {
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        setProjection(aspectRatio);
        gl->glMatrixMode(GL_MODELVIEW);
        projectionPending = false;
    }
    gl->glDepthFunc(GL_LESS);
    gl->glClearDepth(1.0);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyViewpoint();
    // Fog fades linearly from fogStart to fogEnd into black, the same colour as the cleared
    // background, so distant parts vanish into it.
    if (useFog) {
        const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        gl->glEnable(GL_FOG);
        gl->glFogi(GL_FOG_MODE, GL_LINEAR);
        gl->glFogfv(GL_FOG_COLOR, black);
        gl->glFogf(GL_FOG_START, fogStart);
        gl->glFogf(GL_FOG_END, fogEnd);
        gl->glFogf(GL_FOG_DENSITY, 0.001f);
    } else {
        gl->glDisable(GL_FOG);
    }
    gl->glDisable(GL_TEXTURE_2D);
    if (antialiasOnce) {
        // The flag is dropped after one smoothed frame, so the next repaint is a normal one again.
        drawAntialiased(*gl);
        antialiasOnce = false;
    } else {
        renderScene(*gl);
    }
    gl->glDisable(GL_BLEND);
    // Keeps the projection of this frame for use after painting. After a smoothed frame it is the
    // unshifted one, which drawAntialiased has restored.
    gl->glGetFloatv(GL_PROJECTION_MATRIX, lastProjection.data());
    gl->glFinish();
}

// ---- Colours from maps and ROI labels --------------------------------------------------------------

bool QtCOpenGLView::surfaceSampling(FunctionalSampling& s) const {
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc* f = window ? window->functionalDoc : nullptr;
    const QtMendrelDoc* a = window ? window->anatomicalDoc : nullptr;
    if (!f || !a)
        return false;
    s.columns = f->ResolutionX;
    s.rows = f->ResolutionY;
    s.slices = f->NrOfSlices;
    s.flipSlices = f->FlipSliceOrderInVolumeView != 0;
    s.throughAlignment = true;
    s.vmrToFmrMatrix = anatomyToFunctionalMatrix;
    s.talairach = window->OverlayOnVMRMode == 3;
    // Copies eight landmarks with three coordinates each, in both the measured and the default
    // Talairach set; the same index must mean the same landmark in both.
    for (int p = 0; p < 8; p++)
        for (int c = 0; c < 3; c++) {
            s.landmarks.acpc[p][c] = a->talairachLandmarks[p][c];
            s.landmarks.talairach[p][c] = a->talairachPointsDefault[p][c];
        }
    return true;
}

int QtCOpenGLView::mapColorAtVertex(int mesh, int vertex) {
    const Kestrion* window = getMainWindow();
    ShownMapVolumes maps;
    FunctionalSampling sampling;
    // The order of the tests matters: the window is checked before it is used, and the last two
    // calls also fill maps and sampling for the lookup below. Any failure gives -1.
    if (mesh < 0 || mesh >= nrOfMeshes || !window || !QtMendrelView::shownContrastMaps(window->functionalDoc, maps) ||
        !surfaceSampling(sampling))
        return -1;
    return ::mapColourAtVertex(meshes[static_cast<size_t>(mesh)], vertex, sampling, maps);
}

// Works like mapColorAtVertex but looks the vertex up in the plugin maps.
int QtCOpenGLView::pluginMapColorAtVertex(int mesh, int vertex) {
    const Kestrion* window = getMainWindow();
    ShownMapVolumes maps;
    FunctionalSampling sampling;
    if (mesh < 0 || mesh >= nrOfMeshes || !window || !QtMendrelView::shownPluginMaps(window->functionalDoc, maps) ||
        !surfaceSampling(sampling))
        return -1;
    return ::mapColourAtVertex(meshes[static_cast<size_t>(mesh)], vertex, sampling, maps);
}

// Common end of both map paths. The labels are painted after the maps, as the map colours have
// just rewritten the vertices. Clearing mapsChanged here, and not in the callers, means that an
// early return there leaves it set and the next frame tries again.
void QtCOpenGLView::colourAllMeshes(const ShownMapVolumes& maps, const FunctionalSampling& sampling) {
    for (int i = 0; i < nrOfMeshes; i++)
        colourVerticesFromMaps(meshes[static_cast<size_t>(i)], sampling, maps);
    if (Kestrion* window = getMainWindow())
        window->mapsChanged = false;
    colorVerticesFromROIVolume();
}

void QtCOpenGLView::colorVerticesFromMaps() {
    Kestrion* window = getMainWindow();
    if (currentMesh < 0 || !window)
        return;
    // The plugin maps take the place of the contrast maps; the two are not mixed.
    if (window->showPluginMaps) {
        colorVerticesFromPluginMaps();
        return;
    }
    FunctionalSampling sampling;
    if (!window->functionalDoc || !window->functionalDoc->mapValues || !surfaceSampling(sampling))
        return;
    // With no map shown every vertex falls back to its file colour.
    ShownMapVolumes maps;
    QtMendrelView::shownContrastMaps(window->functionalDoc, maps);
    colourAllMeshes(maps, sampling);
}

void QtCOpenGLView::colorVerticesFromPluginMaps() {
    Kestrion* window = getMainWindow();
    FunctionalSampling sampling;
    if (currentMesh < 0 || !window || !window->functionalDoc || !window->functionalDoc->pluginMaps ||
        !surfaceSampling(sampling))
        return;
    ShownMapVolumes maps;
    // The result is not tested: as with the contrast maps, recolouring runs even when no map is
    // shown.
    QtMendrelView::shownPluginMaps(window->functionalDoc, maps);
    colourAllMeshes(maps, sampling);
}

// Paints the ROI labels of the anatomical document's volume onto all meshes. It runs after each
// map colouring and also alone when only the labels have changed.
void QtCOpenGLView::colorVerticesFromROIVolume() {
    Kestrion* window = getMainWindow();
    if (currentMesh < 0 || !window || !window->functionalDoc || !window->anatomicalDoc ||
        !window->anatomicalDoc->functionalVolume3D)
        return;
    const QtMendrelDoc& a = *window->anatomicalDoc;
    // Borrows the document's volume for this call; its dimensions must come from the same
    // document.
    const RoiLabelVolume labels{a.functionalVolume3D, a.ResolutionX, a.ResolutionY, a.DimZ};
    for (int i = 0; i < nrOfMeshes; i++)
        colourVerticesFromLabels(meshes[static_cast<size_t>(i)], labels);
    // Reached only after all meshes are coloured; if a document or the volume is absent, the flag
    // stays as it was.
    window->surfaceLabelsOutdated = false;
}
