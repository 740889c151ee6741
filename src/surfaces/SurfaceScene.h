#pragma once
// What one frame of the 3-D view draws, written through a small emitter interface so that the
// drawing is the same for the GL widget and for a recorder in tests: the coordinate axes and the
// corner tripod, the two lights, every shown mesh as triangles in its colour codes (centred on its
// centre, mirrored along its third axis) and a white wire box while the table is empty.

#include "surfaces/SurfaceMesh.h"
#include "viewlogic/MapColour.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <vector>

using SceneColour = std::array<float, 4>;

// One mesh as arrays: per vertex its drawn position and normal (3 floats each) and its colour
// (RGBA), and the triangles as vertex indices in drawn order. Drawing these with the colour as the
// front diffuse material gives the pixels of the vertex-by-vertex emission.
struct SceneMeshArrays {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> colours;
    std::vector<uint32_t> indices;
};

class SceneEmitter {
public:
    enum class Primitive { Lines, LineLoop, Triangles, TriangleStrip };
    enum class Fill { Faces, Lines, Points };
    struct Light {
        bool on = false;
        std::array<float, 4> position{}; // w 0: a directional light
        SceneColour diffuse{};
    };

    virtual ~SceneEmitter() = default;
    virtual void setLighting(bool on) = 0;
    // Light 0 and light 1 of the fixed pipeline; ambient 0.1 and specular 0.3 for both.
    virtual void setLights(const Light& light0, const Light& light1) = 0;
    virtual void setPolygonStyle(Fill fill, bool smooth) = 0;
    virtual void setBackFaceCulling(bool on) = 0;
    // The front material's base values (ambient, diffuse, specular, shininess 64).
    virtual void setBaseMaterial() = 0;
    virtual void setDiffuse(const SceneColour& colour) = 0;
    // Transparent drawing: blending on and depth writes off.
    virtual void setTransparent(bool on) = 0;
    virtual void pushMatrix() = 0;
    virtual void popMatrix() = 0;
    virtual void scale(float s) = 0;
    virtual void translate(float x, float y, float z) = 0;
    virtual void rotate(float degrees, float x, float y, float z) = 0;
    virtual void viewport(int x, int y, int width, int height) = 0;
    virtual void begin(Primitive primitive) = 0;
    virtual void end() = 0;
    virtual void colour(float r, float g, float b) = 0;
    virtual void normal(float x, float y, float z) = 0;
    virtual void vertex(float x, float y, float z) = 0;
    // Emitters that can draw indexed arrays get uncut triangle meshes that way: far fewer calls.
    virtual bool drawsArrays() const { return false; }
    virtual void triangleArrays(const SceneMeshArrays& arrays) { (void)arrays; }
};

// The program-wide tables that colour codes select from.
struct SceneColourTables {
    const ViewColorTables* views = nullptr; // map colours of codes 1000..1019
    const QColor* roiColours = nullptr;     // codes 1020 and above
    int roiCount = 0;
};

// The RGBA colour of a vertex colour code of `mesh`.
SceneColour colourOfCode(int32_t code, const SurfaceMesh& mesh, const SceneColourTables& tables);

struct SceneInput {
    const SurfaceMesh* meshes = nullptr;
    int nrOfMeshes = 0;
    int coordinateDisplay = 1; // 0 none, 1 axes and tripod, 2 axes, 3 tripod
    std::array<double, 3> rotation{187.0, 0.0, 0.0};
    std::array<double, 3> translation{-80.0, 0.05, -1050.0};
    int viewportWidth = 0;
    int viewportHeight = 0;
    bool light1On = true;
    bool light2On = true;
    std::array<float, 3> light1Direction{-0.8f, -0.2f, 0.65f};
    std::array<float, 3> light2Direction{-0.8f, -0.2f, -0.65f};
    std::array<float, 3> light1Colour{0.7f, 0.7f, 0.7f};
    std::array<float, 3> light2Colour{0.7f, 0.7f, 0.7f};
    bool backFaceCulling = true;
    bool editingMode = false;    // hidden vertices are drawn in the marked colour instead of dropped
    bool useAlphaValues = false; // transparency chosen: the shown slices do not cut the meshes
    SceneColourTables colours;
};

// The fill and shading the view keeps between frames; each drawn mesh leaves its own.
struct SceneStyle {
    SceneEmitter::Fill fill = SceneEmitter::Fill::Faces;
    bool smooth = true;
};

// The GL positions of the two lights for the viewpoint's rotation.
void sceneLights(const SceneInput& input, SceneEmitter::Light& light0, SceneEmitter::Light& light1);

// Orthographic half width for a viewpoint distance: z / -3, at least minOrthographicHalfWidth so
// that a viewpoint zoomed through the origin still has a view volume.
inline constexpr float minOrthographicHalfWidth = 1.0f;
float orthographicHalfWidth(double translationZ);

// Whether a mesh is drawn from its triangle strips: it has strips, it is not cut by its slices and
// no hidden vertex has to be left out (or hidden vertices are drawn anyway).
bool drawsWithStrips(const SurfaceMesh& mesh, const SceneInput& input);

void emitScene(const SceneInput& input, SceneStyle& style, SceneEmitter& emitter);
