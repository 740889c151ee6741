/*
 * Translates a scene description into an ordered series of calls on a SceneEmitter. emitScene
 * draws the coordinate axes and tripod unlit, sets lights and materials, then passes each shown
 * mesh to drawMesh, or draws a placeholder box when there are no meshes. drawMesh sends a mesh as
 * strips, as shared vertex arrays or as single triangles, depending on cutting, hidden vertices
 * and the emitter, and colourOfCode gives the colours for all three ways. The style belongs to the
 * caller and carries over from mesh to mesh and from one call to the next.
 */
#include "surfaces/SurfaceScene.h"

#include "core/Geometry.h"
#include "surfaces/MeshCutting.h"
#include "surfaces/RenderMode.h"

#include <algorithm>

namespace {

// Colours of the codes 10000 + 2i (bright) and 10001 + 2i (dark).
constexpr float paletteBright[10][3] = {
    {0.54f, 0.66f, 0.85f}, {0.66f, 0.84f, 0.45f}, {0.96f, 0.86f, 0.62f}, {0.93f, 0.47f, 0.55f}, {0.2f, 0.6f, 0.2f},
    {0.6f, 0.2f, 0.2f},    {0.2f, 0.2f, 0.6f},    {0.2f, 0.2f, 0.6f},    {0.0f, 0.3f, 1.0f},    {0.0f, 1.0f, 0.3f}};
constexpr float paletteDark[10][3] = {
    {0.27f, 0.33f, 0.42f}, {0.33f, 0.42f, 0.23f}, {0.48f, 0.42f, 0.31f}, {0.46f, 0.23f, 0.27f}, {0.1f, 0.2f, 0.1f},
    {0.2f, 0.1f, 0.1f},    {0.1f, 0.1f, 0.2f},    {0.1f, 0.1f, 0.2f},    {0.0f, 0.24f, 0.8f},   {0.0f, 0.8f, 0.24f}};
// From this code on, the low 24 bits hold the colour itself as red, green and blue bytes.
constexpr int32_t packedRgbCodes = 0x3F000000;
// Stands for negative codes. The triangle paths of drawMesh leave out triangles with such a vertex
// unless editing mode is on.
const SceneColour markedColour{0.8f, 0.1f, 0.1f, 1.0f};
// Codes beyond the tables (ROI labels above 21, palette entries above 9) show white.
const SceneColour beyondTables{1.0f, 1.0f, 1.0f, 1.0f};

void drawAxis(SceneEmitter& e, float start, int axis, int n) {
    static const float first[3][3] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.0f}};
    static const float second[3][3] = {{0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f}};
    auto at = [&](float along, float across) {
        float p[3] = {0.0f, 0.0f, 0.0f};
        p[axis] = along;
        // Tick marks extend along y, except those of the y axis, which extend along x.
        p[axis == 1 ? 0 : 1] = across;
        e.vertex(p[0], p[1], p[2]);
    };
    e.begin(SceneEmitter::Primitive::Lines);
    e.colour(first[axis][0], first[axis][1], first[axis][2]);
    at(start, 0.0f);
    at(0.0f, 0.0f);
    e.colour(second[axis][0], second[axis][1], second[axis][2]);
    at(0.0f, 0.0f);
    at(start + 10.0f * static_cast<float>(n), 0.0f);
    for (int i = 0; i < n; i++) {
        // The line changes colour at the origin, and the ticks change at index n / 2. With start
        // -120 and n = 25, ticks 0 to 11 lie at -120 to -10 and tick 12 at 0, so both agree;
        // another start or count must keep that balance.
        const float(&c)[3] = i < n / 2 ? first[axis] : second[axis];
        e.colour(c[0], c[1], c[2]);
        at(start + 10.0f * static_cast<float>(i), -2.0f);
        at(start + 10.0f * static_cast<float>(i), 2.0f);
    }
    e.end();
}

void drawTripod(const SceneInput& in, SceneEmitter& e) {
    // The tripod gets its own small viewport at the origin corner, so its size follows the window
    // and not the zoom.
    e.viewport(0, 0, in.viewportWidth / 7, in.viewportHeight / 6);
    e.pushMatrix();
    // Undoes the viewpoint in reverse order: the viewpoint is translation, then x, y and z
    // rotation, so the inverse is -z, -y, -x and the negative translation last.
    e.rotate(static_cast<float>(-in.rotation[2]), 0.0f, 0.0f, 1.0f);
    e.rotate(static_cast<float>(-in.rotation[1]), 0.0f, 1.0f, 0.0f);
    e.rotate(static_cast<float>(-in.rotation[0]), 1.0f, 0.0f, 0.0f);
    e.translate(static_cast<float>(-in.translation[0]), static_cast<float>(-in.translation[1]),
                static_cast<float>(-in.translation[2]));
    // With the viewpoint cancelled, the tripod is put at a fixed distance and turned by the view's
    // angles again. It therefore follows the rotation but ignores panning and zooming.
    e.translate(0.0f, 0.0f, -500.0f);
    e.rotate(static_cast<float>(in.rotation[0]), 1.0f, 0.0f, 0.0f);
    e.rotate(static_cast<float>(in.rotation[1]), 0.0f, 1.0f, 0.0f);
    e.rotate(static_cast<float>(in.rotation[2]), 0.0f, 0.0f, 1.0f);
    struct Segment {
        float a[3], b[3];
    };
    // Each group has an axis line of 60 units, two strokes for its arrowhead and the strokes of
    // the letter X, Y or Z between 66 and 78.
    const struct {
        float colour[3];
        std::vector<Segment> segments;
    } groups[3] = {
        {{1.0f, 0.5f, 0.5f},
         {{{0, 0, 0}, {60, 0, 0}},
          {{66, 6, 0}, {78, -6, 0}},
          {{78, 6, 0}, {66, -6, 0}},
          {{60, 0, 0}, {54, 6, 0}},
          {{60, 0, 0}, {54, -6, 0}}}},
        {{0.5f, 1.0f, 0.5f},
         {{{0, 0, 0}, {0, 60, 0}},
          {{-6, 78, 0}, {0, 72, 0}},
          {{6, 78, 0}, {0, 72, 0}},
          {{0, 72, 0}, {0, 66, 0}},
          {{0, 60, 0}, {6, 54, 0}},
          {{0, 60, 0}, {-6, 54, 0}}}},
        {{0.5f, 0.5f, 1.0f},
         {{{0, 0, 0}, {0, 0, 60}},
          {{0, -6, 78}, {0, 6, 78}},
          {{0, 6, 78}, {0, -6, 66}},
          {{0, -6, 66}, {0, 6, 66}},
          {{0, 0, 60}, {0, 6, 54}},
          {{0, 0, 60}, {0, -6, 54}}}},
    };
    e.begin(SceneEmitter::Primitive::Lines);
    for (const auto& g : groups) {
        e.colour(g.colour[0], g.colour[1], g.colour[2]);
        for (const Segment& s : g.segments) {
            e.vertex(s.a[0], s.a[1], s.a[2]);
            e.vertex(s.b[0], s.b[1], s.b[2]);
        }
    }
    e.end();
    e.popMatrix();
    // The full viewport must be restored here, or the meshes that follow would be drawn into the
    // small corner.
    e.viewport(0, 0, in.viewportWidth, in.viewportHeight);
}

void drawPlaceholderBox(SceneEmitter& e) {
    e.pushMatrix();
    // The corner values are multiplied by 60, giving a box of 120 x 60 x 48 units around the
    // origin.
    e.scale(60.0f);
    e.colour(1.0f, 1.0f, 1.0f);
    const float corners[4][2] = {{1.0f, 0.5f}, {1.0f, -0.5f}, {-1.0f, -0.5f}, {-1.0f, 0.5f}};
    for (const float z : {-0.4f, 0.4f}) {
        e.begin(SceneEmitter::Primitive::LineLoop);
        for (const auto& c : corners)
            e.vertex(c[0], c[1], z);
        e.end();
    }
    e.begin(SceneEmitter::Primitive::Lines);
    for (const auto& c : corners) {
        e.vertex(c[0], c[1], -0.4f);
        e.vertex(c[0], c[1], 0.4f);
    }
    e.end();
    e.popMatrix();
}

void drawMesh(const SceneInput& in, const SurfaceMesh& m, SceneEmitter& e) {
    C3dMatrix rotation;
    const bool rotated = m.RotationX != 0.0f || m.RotationY != 0.0f || m.RotationZ != 0.0f;
    if (rotated)
        rotation.rotate(m.RotationX, m.RotationY, m.RotationZ);
    const C3dVector centre(m.CenterX, m.CenterY, m.CenterZ);
    // A colour is sent only when the code changes from one vertex to the next. The memory starts
    // afresh for each mesh because codes 0 to 999 refer to the mesh's own Color0 and Color1.
    int32_t lastCode = -999;
    // The position is passed apart from the vertex index so that a corner moved by cutting still
    // uses the normal and colour code of its original vertex.
    auto emitAt = [&](int32_t v, float px, float py, float pz) {
        const auto i = static_cast<size_t>(v);
        C3dVector p(px, py, pz);
        C3dVector n(m.NormalX[i], m.NormalY[i], m.NormalZ[i]);
        if (rotated) {
            // The mesh turns about its own centre, so the centre is taken off before the rotation
            // and added back after it; the normal is a direction and is only rotated.
            p = rotation * C3dVector(p.x - centre.x, p.y - centre.y, p.z - centre.z);
            p = C3dVector(p.x + centre.x, p.y + centre.y, p.z + centre.z);
            n = rotation * n;
        }
        const int32_t code = m.VertexColor[i];
        if (code != lastCode) {
            e.setDiffuse(colourOfCode(code, m, in.colours));
            lastCode = code;
        }
        // The drawing is mirrored along z, which would turn the normal into (x, y, -z); it is sent
        // reversed, as (-x, -y, z).
        e.normal(-n.x, -n.y, n.z);
        e.vertex(p.x - centre.x, p.y - centre.y, centre.z - p.z);
    };
    auto emitVertex = [&](int32_t v) {
        const auto i = static_cast<size_t>(v);
        emitAt(v, m.VertexX[i], m.VertexY[i], m.VertexZ[i]);
    };
    if (drawsWithStrips(m, in)) {
        // Each strip: its first triangle reversed as a triangle, the rest as one strip run from its
        // second entry; a negative entry ends a strip, and the list's last strip is closed even
        // without one.
        const auto& s = m.TriangleStrips;
        // Takes the smaller of the stored count and the real list length, with a negative count as
        // 0, so reading stays inside the list.
        const size_t count = std::min(s.size(), static_cast<size_t>(std::max(m.NrOfStripElements, 0)));
        size_t k = 0;
        while (k < count) {
            size_t stripEnd = k;
            while (stripEnd < count && s[stripEnd] >= 0)
                stripEnd++;
            // The entries 5 6 7 8 -1 give the triangle 5 7 6 and then the strip 6 7 8. Starting
            // the strip one entry later reverses the winding of its triangles, which matches the
            // a, c, b order of the other paths. A strip of exactly 3 entries is finished after the
            // triangle, and a shorter one draws nothing.
            if (stripEnd - k >= 3) {
                e.begin(SceneEmitter::Primitive::Triangles);
                emitVertex(s[k]);
                emitVertex(s[k + 2]);
                emitVertex(s[k + 1]);
                e.end();
                if (stripEnd - k > 3) {
                    e.begin(SceneEmitter::Primitive::TriangleStrip);
                    for (size_t j = k + 1; j < stripEnd; j++)
                        emitVertex(s[j]);
                    e.end();
                }
            }
            // Steps over the negative entry that ended the strip.
            k = stripEnd + 1;
        }
        return;
    }
    const MeshCut cut = in.useAlphaValues ? MeshCut() : meshCutOf(m);
    // Shared arrays hold one position per vertex, while cutting changes corners triangle by
    // triangle, so a cut mesh has to take the path below.
    if (cut.nrOfPlanes == 0 && e.drawsArrays()) {
        SceneMeshArrays arrays;
        const auto n = static_cast<size_t>(m.NrOfVertices);
        arrays.positions.resize(3 * n);
        arrays.normals.resize(3 * n);
        arrays.colours.resize(4 * n);
        // Repeats the transformation of emitAt for every vertex, including hidden ones, so that
        // the triangle indices stay valid. A change to the mirroring or rotation there must be
        // made here as well.
        for (size_t v = 0; v < n; v++) {
            C3dVector p(m.VertexX[v], m.VertexY[v], m.VertexZ[v]);
            C3dVector nv(m.NormalX[v], m.NormalY[v], m.NormalZ[v]);
            if (rotated) {
                p = rotation * C3dVector(p.x - centre.x, p.y - centre.y, p.z - centre.z);
                p = C3dVector(p.x + centre.x, p.y + centre.y, p.z + centre.z);
                nv = rotation * nv;
            }
            const float drawn[3] = {p.x - centre.x, p.y - centre.y, centre.z - p.z};
            const float normal[3] = {-nv.x, -nv.y, nv.z};
            std::copy(drawn, drawn + 3, arrays.positions.begin() + static_cast<std::ptrdiff_t>(3 * v));
            std::copy(normal, normal + 3, arrays.normals.begin() + static_cast<std::ptrdiff_t>(3 * v));
            const SceneColour c = colourOfCode(m.VertexColor[v], m, in.colours);
            std::copy(c.begin(), c.end(), arrays.colours.begin() + static_cast<std::ptrdiff_t>(4 * v));
        }
        arrays.indices.reserve(3 * static_cast<size_t>(m.NrOfTriangles));
        for (int32_t t = 0; t < m.NrOfTriangles; t++) {
            const int32_t a = m.Triangles[static_cast<size_t>(3 * t)], b = m.Triangles[static_cast<size_t>(3 * t + 1)],
                          c = m.Triangles[static_cast<size_t>(3 * t + 2)];
            // The indices are used without a range check here, so Triangles must name only
            // existing vertices. A single hidden corner removes the whole triangle outside editing
            // mode.
            const bool hidden = m.VertexColor[static_cast<size_t>(a)] < 0 ||
                                m.VertexColor[static_cast<size_t>(b)] < 0 || m.VertexColor[static_cast<size_t>(c)] < 0;
            if (hidden && !in.editingMode)
                continue;
            arrays.indices.insert(arrays.indices.end(),
                                  {static_cast<uint32_t>(a), static_cast<uint32_t>(c), static_cast<uint32_t>(b)});
        }
        e.triangleArrays(arrays);
        return;
    }
    e.begin(SceneEmitter::Primitive::Triangles);
    for (int32_t t = 0; t < m.NrOfTriangles; t++) {
        const int32_t a = m.Triangles[static_cast<size_t>(3 * t)], b = m.Triangles[static_cast<size_t>(3 * t + 1)],
                      c = m.Triangles[static_cast<size_t>(3 * t + 2)];
        CutTriangle corners;
        if (cut.nrOfPlanes > 0) {
            // The corners are stored in drawn order a, c, b; the three emitAt calls below pair
            // them with their vertices in that same order.
            const int32_t drawn[3] = {a, c, b};
            for (int k = 0; k < 3; k++) {
                const auto i = static_cast<size_t>(drawn[k]);
                corners[static_cast<size_t>(k)] = {m.VertexX[i], m.VertexY[i], m.VertexZ[i]};
            }
            // A false result drops the triangle; otherwise the corners are drawn as cutTriangle
            // left them.
            if (!cutTriangle(cut, corners))
                continue;
        }
        const bool hidden = m.VertexColor[static_cast<size_t>(a)] < 0 || m.VertexColor[static_cast<size_t>(b)] < 0 ||
                            m.VertexColor[static_cast<size_t>(c)] < 0;
        if (hidden && !in.editingMode)
            continue;
        if (cut.nrOfPlanes > 0) {
            emitAt(a, corners[0][0], corners[0][1], corners[0][2]);
            emitAt(c, corners[1][0], corners[1][1], corners[1][2]);
            emitAt(b, corners[2][0], corners[2][1], corners[2][2]);
        } else {
            emitVertex(a);
            emitVertex(c);
            emitVertex(b);
        }
    }
    e.end();
}

} // namespace

// The ranges are tested in rising order, and each test relies on the earlier ones having returned.
// That is why the subtractions below cannot give a negative index.
SceneColour colourOfCode(int32_t code, const SurfaceMesh& mesh, const SceneColourTables& tables) {
    if (code < 0)
        return markedColour;
    if (code == 0)
        return mesh.Color0;
    if (code < 1000)
        return mesh.Color1;
    if (code < 1020) {
        // Code 1007 reads entry 7 of the view tables; the range allows entries 0 to 19.
        const int k = code - 1000;
        if (!tables.views)
            return beyondTables;
        return {static_cast<float>(tables.views->mapRed[k]) / 255.0f,
                static_cast<float>(tables.views->mapGreen[k]) / 255.0f,
                static_cast<float>(tables.views->mapBlue[k]) / 255.0f, 1.0f};
    }
    if (code < 10000) {
        // Code 1022 is ROI colour 2. The count is checked because the range up to 9999 is far
        // wider than the table.
        const int k = code - 1020;
        if (!tables.roiColours || k >= tables.roiCount)
            return beyondTables;
        const QColor& c = tables.roiColours[k];
        return {static_cast<float>(c.red()) / 255.0f, static_cast<float>(c.green()) / 255.0f,
                static_cast<float>(c.blue()) / 255.0f, 1.0f};
    }
    if (code < packedRgbCodes) {
        // Even offsets are bright and odd ones dark: 10005 gives k = 5, index 2 and the dark
        // palette. Codes from 10020 up to the packed range have no entry.
        const int k = code - 10000;
        const int index = k / 2;
        if (index >= 10)
            return beyondTables;
        const float(&c)[3] = k % 2 == 0 ? paletteBright[index] : paletteDark[index];
        return {c[0], c[1], c[2], 1.0f};
    }
    // For example, 0x3FFF8000 gives red 255, green 128 and blue 0; the top byte is ignored.
    return {static_cast<float>((code >> 16) & 0xFF) / 255.0f, static_cast<float>((code >> 8) & 0xFF) / 255.0f,
            static_cast<float>(code & 0xFF) / 255.0f, 1.0f};
}

void applyRenderMode(SceneStyle& style, int32_t renderMode) {
    // The remainder removes the transparency offset, so 102 is wireframe like 2. Modes 2 and 4
    // change only the fill and keep the shading of whatever was set before, and an unknown mode
    // changes nothing.
    switch (renderMode % 100) {
    case 1:
        style = {SceneEmitter::Fill::Faces, true};
        break;
    case 2:
        style.fill = SceneEmitter::Fill::Lines;
        break;
    case 3:
        style = {SceneEmitter::Fill::Faces, false};
        break;
    case 4:
        style.fill = SceneEmitter::Fill::Points;
        break;
    default:
        break;
    }
}

void sceneLights(const SceneInput& in, SceneEmitter::Light& light0, SceneEmitter::Light& light1) {
    C3dMatrix m;
    // The negated angles are applied in the order z, y, x, the reverse of the viewpoint's order,
    // to counter the rotation of the view.
    m.rotate(0.0f, 0.0f, static_cast<float>(-in.rotation[2]));
    m.rotate(0.0f, static_cast<float>(-in.rotation[1]), 0.0f);
    m.rotate(static_cast<float>(-in.rotation[0]), 0.0f, 0.0f);
    auto light = [&](const std::array<float, 3>& d, const std::array<float, 3>& colour) {
        // Reverses the stored order (-z, -y, -x): a press at the viewport centre, stored as (-1,
        // 0, 0), becomes (0, 0, 1). The fourth position component of 0 makes it a directional
        // light in GL's convention.
        const C3dVector p = m * C3dVector(-d[2], -d[1], -d[0]);
        SceneEmitter::Light l;
        l.on = true;
        l.position = {p.x, p.y, p.z, 0.0f};
        l.diffuse = {colour[0], colour[1], colour[2], 1.0f};
        return l;
    };
    light0 = SceneEmitter::Light();
    light1 = SceneEmitter::Light();
    if (in.light1On)
        light0 = light(in.light1Direction, in.light1Colour);
    // When light 1 is off, light 2 moves into the first slot, so light1 is on only if both are.
    if (in.light2On)
        (in.light1On ? light1 : light0) = light(in.light2Direction, in.light2Colour);
}

float orthographicHalfWidth(double translationZ) {
    // A translation of -1050 gives a half width of 350. Zero and positive translations fall back
    // to the minimum, so the width never collapses or turns negative. pickTriangle uses this same
    // function to build its ray.
    const double h = translationZ / -3.0;
    return h > minOrthographicHalfWidth ? static_cast<float>(h) : minOrthographicHalfWidth;
}

bool drawsWithStrips(const SurfaceMesh& m, const SceneInput& in) {
    // Strips are sent whole, without a test per triangle, so they cannot be used when triangles
    // must be cut or left out. Editing mode permits them with hidden vertices because those are
    // drawn then.
    const bool cut = !in.useAlphaValues && m.TextureSlicesShown;
    return m.HasTriangleStrips && !m.TriangleStrips.empty() && !cut && (m.NoHiddenVertices || in.editingMode);
}

void emitScene(const SceneInput& in, SceneStyle& style, SceneEmitter& e) {
    if (in.coordinateDisplay != 0) {
        e.setLighting(false);
        // Value 1 shows axes and tripod, 2 only the axes and 3 only the tripod.
        if (in.coordinateDisplay == 1 || in.coordinateDisplay == 2)
            for (int axis = 0; axis < 3; axis++)
                drawAxis(e, -120.0f, axis, 25);
        if (in.coordinateDisplay == 1 || in.coordinateDisplay == 3)
            drawTripod(in, e);
    }
    // The meshes are lit whatever the axes show: a view whose first frames draw no axes would
    // otherwise draw them unlit.
    e.setLighting(true);
    SceneEmitter::Light light0, light1;
    sceneLights(in, light0, light1);
    e.setLights(light0, light1);
    e.setPolygonStyle(style.fill, style.smooth);
    e.setBackFaceCulling(in.backFaceCulling);
    e.setBaseMaterial();
    for (int i = 0; i < in.nrOfMeshes; i++) {
        const SurfaceMesh& m = in.meshes[i];
        // The mode is applied even for a mesh that is not shown, so it can still affect the
        // shading of a later mesh with mode 2 or 4, and the style left at the end.
        applyRenderMode(style, m.RenderMode);
        e.setPolygonStyle(style.fill, style.smooth);
        const bool transparent = m.RenderMode > 100;
        if (transparent)
            e.setTransparent(true);
        if (m.SurfaceType >= 0 && m.Shown && m.NrOfVertices > 0)
            drawMesh(in, m, e);
        // Transparency is switched off again at once so that it does not reach the next mesh.
        if (transparent)
            e.setTransparent(false);
    }
    // The box is drawn unlit so that it shows in its own white.
    if (in.nrOfMeshes == 0) {
        e.setLighting(false);
        drawPlaceholderBox(e);
        e.setLighting(true);
    }
    // Leaves the emitter with the style of the last mesh, which is also what the caller's style
    // now holds for the next call.
    e.setPolygonStyle(style.fill, style.smooth);
}
