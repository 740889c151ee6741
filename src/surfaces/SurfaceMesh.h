#pragma once
// One surface mesh of the 3-D view: vertices with their normals and colour codes, neighbour rings,
// triangles and strips, an optional linked mesh (the same vertices in another shape) and the
// surface statistical maps that travel with it. The arrays are owned by the record; an empty slot
// has no arrays, counts 0 and type -1.

#include "core/DialogHandler.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int maxRingNeighbours = 12;
inline constexpr int maxNrOfMeshes = 10;
// Colour code of a vertex that has no usable neighbour pair; negative codes hide vertices.
inline constexpr int32_t unusableVertexColour = -10000;

struct NeighborRing {
    uint8_t count = 0;
    std::array<int32_t, maxRingNeighbours> vertices{};
};

struct RgbColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const RgbColour&) const = default;
};

// One surface statistical map with the settings the map file keeps for it.
struct SurfaceMap {
    std::vector<float> values; // one per vertex
    int32_t kind = 50;
    uint8_t switch1 = 1;
    float lowerValue = 0.4f;
    float upperValue = 0.8f;
    int32_t params[3] = {0, 0, 0};
    RgbColour colourLow;
    RgbColour colourHigh;
    uint8_t switch2 = 1;
    float factor = 1.0f;
    QByteArray name = "<SMP>";
};

// Longest text a map set keeps (a 520-byte buffer with its terminating 0).
inline constexpr int maxSurfaceMapText = 519;

// A new map at 0-based position `position` of its set, with nVertices zero values.
SurfaceMap defaultSurfaceMap(int position, int nVertices);

struct SurfaceMesh {
    int32_t NrOfVertices = 0;
    int32_t NrOfTriangles = 0;
    int32_t NrOfStripElements = 0;
    std::vector<float> VertexX, VertexY, VertexZ;
    std::vector<float> NormalX, NormalY, NormalZ;
    std::vector<int32_t> VertexColor;
    float CenterX = 0.0f, CenterY = 0.0f, CenterZ = 0.0f;
    float RotationX = 0.0f, RotationY = 0.0f, RotationZ = 0.0f;
    int32_t SurfaceType = -1;       // -1 empty; 0 triangle mesh with rings; other: grid surface
    std::vector<int32_t> Triangles; // 3 per triangle
    std::vector<NeighborRing> Neighbors;
    bool Shown = false;
    int32_t RenderMode = 1; // 1 smooth, 2 wireframe, 3 flat, 4 points; +100 transparent
    std::array<float, 4> Color0{1.0f, 0.7f, 0.3f, 1.0f};
    std::array<float, 4> Color1{0.3f, 0.3f, 0.3f, 1.0f};
    int32_t GridColumns = 0, GridRows = 0;
    bool TextureSlicesShown = false;
    bool TextureSliceSAG = false, TextureSliceCOR = false, TextureSliceTRA = false;
    int32_t TextureSliceSAGPos = 128, TextureSliceCORPos = 128, TextureSliceTRAPos = 128;
    int32_t TextureSlicing = 0;
    int32_t CuttedHalfSAG = 1, CuttedHalfCOR = 1, CuttedHalfTRA = 1;
    bool UseDisplayList = false;
    bool DisplayListValid = false;
    bool HasTriangleStrips = false;
    std::vector<int32_t> TriangleStrips;
    bool NoHiddenVertices = true;
    std::vector<int32_t> FileColors; // empty: none
    std::vector<int32_t> UndoColors; // empty: none

    // Surface maps.
    int32_t NrOfMapVertices = 0;
    QByteArray OriginalSRFFile;
    int32_t MapSetType = 0;
    int32_t NrOfLags = 0;
    QByteArray SMPFileName;
    std::vector<SurfaceMap> maps;
    int nrOfSurfaceMaps() const { return static_cast<int>(maps.size()); }

    bool HasLinkedMesh = false;
    QByteArray LinkedMeshFile;
    std::vector<float> LinkedVertexX, LinkedVertexY, LinkedVertexZ;

    bool hasVertices() const { return SurfaceType >= 0 && NrOfVertices > 0; }
};

// The position of vertex v (unchecked index).
struct MeshPoint {
    float x, y, z;
};
inline MeshPoint vertexPoint(const SurfaceMesh& m, int32_t v) {
    const auto i = static_cast<size_t>(v);
    return {m.VertexX[i], m.VertexY[i], m.VertexZ[i]};
}

// The three vertex indices of triangle t, or false when any lies outside the mesh.
inline bool triangleVertices(const SurfaceMesh& m, int32_t t, std::array<int32_t, 3>& v) {
    for (size_t k = 0; k < 3; k++) {
        v[k] = m.Triangles[3 * static_cast<size_t>(t) + k];
        if (v[k] < 0 || v[k] >= m.NrOfVertices)
            return false;
    }
    return true;
}

// An empty slot with the view's two base colours (alpha 1).
SurfaceMesh emptySurfaceMesh(const std::array<float, 3>& colour0, const std::array<float, 3>& colour1);

// Empties a slot: every array freed, counts 0, type -1, not shown, no strips, maps or linked mesh;
// the base colours stay.
void freeSurfaceMesh(SurfaceMesh& mesh);

// A message a file operation asks its caller to show.
struct SurfaceMessage {
    MessageKind kind = MessageKind::Warning;
    QString text;
};

// The outcome of reading or writing a mesh or map file: ok, and the messages to show in order
// (a successful read can carry the linked mesh's messages).
struct SurfaceFileResult {
    bool ok = true;
    QList<SurfaceMessage> messages;
    static SurfaceFileResult failure(MessageKind kind, const QString& text) {
        SurfaceFileResult result;
        result.ok = false;
        result.messages.append({kind, text});
        return result;
    }
};
