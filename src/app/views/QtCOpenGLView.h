#pragma once
// The 3-D surface view: up to ten surface meshes coloured by the run's maps and ROI labels, drawn
// in immediate mode on a compatibility-profile GL context. What a frame draws comes from the
// surface logic (SurfaceScene); this widget holds the mesh table and the viewpoint and serves the
// mesh and map files.

#include "core/Geometry.h"
#include "surfaces/MeshMorphing.h"
#include "surfaces/SurfaceMesh.h"
#include "surfaces/SurfacePicking.h"
#include "surfaces/SurfaceScene.h"
#include "surfaces/ViewpointFile.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QString>

#include <array>
#include <vector>

class QMenu;
class QOpenGLFunctions_2_1;

class QtMendrelDoc;
class QtMendrelView;
struct FunctionalSampling;
struct ShownMapVolumes;

class QtCOpenGLView : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit QtCOpenGLView(QWidget* parent = nullptr);
    ~QtCOpenGLView() override;

    // ---- Documents -------------------------------------------------------------------------------
    QtMendrelDoc* document = nullptr; // the functional document
    QtMendrelView* sliceView = nullptr;
    // Maps anatomical coordinates onto the functional slices; the same matrix as the slice view's.
    C3dMatrix anatomyToFunctionalMatrix;

    // ---- Mesh table ------------------------------------------------------------------------------
    static constexpr int maxNrOfMeshes = ::maxNrOfMeshes;
    std::array<SurfaceMesh, maxNrOfMeshes> meshes;
    int nrOfMeshes = 0;
    int currentMesh = -1;
    QString meshFileName;
    std::array<float, 3> defaultColor0{1.0f, 0.7f, 0.3f};
    std::array<float, 3> defaultColor1{0.3f, 0.3f, 0.3f};

    // Reads a surface file into `mesh`; in add mode the slot becomes a new current mesh, otherwise
    // the viewpoint is reset. A refused file leaves the slot as it was; false then.
    bool readSRFFile(const QString& fileName, SurfaceMesh& mesh, bool addMode);
    void writeSRFFile(const QString& fileName);
    QString readLinkedMesh(const QString& fileName, SurfaceMesh* mesh, bool quiet);
    void computeMeshNormals();
    // Replaces all meshes by the one in the file; a failed read leaves no current mesh.
    void loadMesh(const QString& fileName);
    // Reads the file into the next free slot; refused when all ten are in use.
    void addMesh(const QString& fileName);
    void freeMeshes();

    // ---- Viewpoint and projection ----------------------------------------------------------------
    float startDistance = -700.0f;
    int viewportWidth = 0;
    int viewportHeight = 0;
    double aspectRatio = 1.0;
    bool perspective = false;
    float fieldOfView = 30.0f;
    float nearPlane = 1.0f;
    float farPlane = 1200.0f;
    float orthoHalfWidth = 400.0f;
    std::array<double, 3> translation{-80.0, 0.05, -1050.0};
    std::array<double, 3> rotation{187.0, 0.0, 0.0};
    std::array<double, 3> homeTranslation{-80.0, 0.05, -1050.0};
    std::array<double, 3> homeRotation{187.0, 0.0, 0.0};
    int coordinateDisplay = 1;
    bool backFaceCulling = true;
    bool light1On = true;
    bool light2On = true;
    std::array<float, 3> light1Direction{-0.8f, -0.2f, 0.65f};
    std::array<float, 3> light2Direction{-0.8f, -0.2f, -0.65f};
    std::array<float, 3> light1Color{0.7f, 0.7f, 0.7f};
    std::array<float, 3> light2Color{0.7f, 0.7f, 0.7f};
    SceneStyle style;

    void redraw();
    void refresh();
    void setProjection(double aspect);
    void resetProjection();
    void applyViewpoint();
    // The frame's input from the view's members and the main window's colour tables.
    SceneInput sceneInput() const;

    // ---- Colours from maps and ROI labels --------------------------------------------------------
    int mapColorAtVertex(int mesh, int vertex);
    int pluginMapColorAtVertex(int mesh, int vertex);
    void colorVerticesFromMaps();
    void colorVerticesFromPluginMaps();
    void colorVerticesFromROIVolume();

    // ---- Display effects (render-quality dialog) ------------------------------------------------
    bool useAlphaValues = false; // transparency chosen: the slices do not cut the meshes
    bool useFog = false;
    bool redGreenStereo = false;
    float fogStart = 400.0f;
    float fogEnd = 600.0f;
    unsigned blendDestination = 0x0303; // GL_ONE_MINUS_SRC_ALPHA; the other choice is GL_ONE
    // The next frame averages eight jittered passes (on the CPU: Qt's GL widgets have no
    // accumulation buffer); the projection is rebuilt unjittered afterwards.
    bool antialiasOnce = false;
    // The projection matrix in force at the end of the last frame (column-major).
    std::array<float, 16> lastProjection{};

    // ---- Navigation, picking and editing modes ---------------------------------------------------
    bool draftMode = false;
    float markedPoints[12] = {};
    bool pickTriangleMode = false;
    bool pickMeshMode = false;
    bool cutMeshMode = false;
    bool fillColorMode = false;
    bool mouseDragActive = false;
    int lastMouseX = 0, lastMouseY = 0;
    int keyRotationStepVertical = 5;
    int keyRotationStepHorizontal = 5;
    int rightButtonState = 0;
    QPoint pressPosition;
    bool isEditingMode() const { return cutMeshMode || fillColorMode; }
    // The first vertex of the triangle (or, in mesh-pick mode, the mesh) under window pixel (x, y)
    // (origin bottom left); -1 for none. A picked mesh becomes the current mesh.
    int pickAt(int x, int y);
    // Cursor and ROI at the anatomical voxel of a vertex of the current mesh.
    void createROIAtVertex(int vertex);
    // The camera the frame is drawn with, for picking.
    PickCamera pickCamera() const;

    // ---- Viewpoint files, export, merge, spheres, morphing ---------------------------------------
    Viewpoint viewpoint() const;
    void applyViewpointRecord(const Viewpoint& viewpoint);
    bool writeViewpointFile(const QString& fileName);
    bool readViewpointFile(const QString& fileName);
    void createSphereMesh(int mode, const QString& size, float radius);
    void morphMesh();
    MorphSettings morphSettings;
    bool morphRunning = false;
    // Mesh-replacing operations are refused while a morph works on the current mesh's arrays.
    bool refuseWhileMorphing();

    QMenu* contextMenu = nullptr;
    void createContextMenu();

public slots:
    void slotMergeMeshes();
    void slotExportMeshAsDXF();
    void slotExportMeshAsSTL();
    void slotRenderQuality();
    void slotLoadViewingParams();
    void slotSaveViewingParams();
    void slotAntialiasing();
    void slotCreateMesh();
    void slotStartMorphing();
    void slotSetNavigationMode();
    void slotSwitchCuttedHalf();
    void slotShowTextureSliceTRA();
    void slotSetTextureSlicingTRA();
    void slotShowTextureSliceSAG();
    void slotSetTextureSlicingSAG();
    void slotShowTextureSliceCOR();
    void slotSetTextureSlicingCOR();
    void slotRenderGouraud();
    void slotRenderWireframe();
    void slotSelectPolygonMode();
    void slotCutMeshMode();
    void slotFillColorMode();
    void slotSelectMeshMode();
    void slotSaveMeshColorsForUndo();
    void slotMeshColorUndo();
    void slotEnableLight1();
    void slotEnableLight2();
    void slotSetLight1();
    void slotSetLight2();
    void slotStandardViewpointsDlg();
    void checkContextMenuOrRMBMove();
    void slotLoadMesh();
    void slotSaveMesh();
    void slotAddMesh();
    bool slotLoadSMPs(const QString& fileName);
    bool slotAddSMPs(const QString& fileName);
    bool slotSaveSMPs(const QString& fileName);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool surfaceSampling(FunctionalSampling& sampling) const;
    void colourAllMeshes(const ShownMapVolumes& maps, const FunctionalSampling& sampling);
    void showMessages(const SurfaceFileResult& result);
    bool readMapFile(const QString& fileName, bool add);
    void resetViewpoint();
    void textureSliceSlot(int plane, bool setSlicing);
    // A slot reached with Shift held takes the Shift for itself: true when it was held, and cleared.
    bool takeShift();
    // Render mode 1 (shaded) or 2 (wireframe) for the current mesh, keeping its transparency (+100).
    void setCurrentRenderMode(int mode);
    void surfaceROIAt(const QPoint& position);
    void drawAntialiased(QOpenGLFunctions_2_1& gl);
    void drawSlices(QOpenGLFunctions_2_1& gl);
    void renderScene(QOpenGLFunctions_2_1& gl);
    bool projectionPending = false;
};
