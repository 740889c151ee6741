/*
 * Moves the vertices of a mesh step by step towards a target intensity while smoothing it.
 * runMorph drives the work: for each pass morphPass adds the intensity step along the normal and
 * the pull from smoothingVector, then recomputes the normals that the next pass needs. With a
 * linked mesh, matchLinkedArea rescales the result before the first pass and at each refresh.
 * Vertices with a negative colour code are hidden: they do not move, and triangles touching them
 * do not count towards the area.
 */
#include "surfaces/MeshMorphing.h"

#include "surfaces/SrfFile.h"

#include <cmath>

namespace {

bool visible(const SurfaceMesh& m, int32_t v) {
    return m.VertexColor[static_cast<size_t>(v)] >= 0;
}

float pointDistance(const MeshPoint& a, const MeshPoint& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The coordinates are passed apart from the mesh so that its own and its linked positions are
// measured over the same visible triangles. Each area is half the length of the cross product of
// two edges: edges (3,0,0) and (0,4,0) give 12 / 2 = 6.
double visibleArea(const SurfaceMesh& m, const std::vector<float>& x, const std::vector<float>& y,
                   const std::vector<float>& z) {
    double area = 0.0;
    for (int32_t t = 0; t < m.NrOfTriangles; t++) {
        const auto* tri = &m.Triangles[static_cast<size_t>(3 * t)];
        if (!visible(m, tri[0]) || !visible(m, tri[1]) || !visible(m, tri[2]))
            continue;
        const auto a = static_cast<size_t>(tri[0]), b = static_cast<size_t>(tri[1]), c = static_cast<size_t>(tri[2]);
        const double ux = x[b] - x[a], uy = y[b] - y[a], uz = z[b] - z[a];
        const double vx = x[c] - x[a], vy = y[c] - y[a], vz = z[c] - z[a];
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        area += std::sqrt(cx * cx + cy * cy + cz * cz) / 2.0;
    }
    return area;
}

} // namespace

double trilinearIntensity(const IntensityVolume& vol, float x, float y, float z) {
    if (!vol.data)
        return 0.0;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y), z0 = static_cast<int>(z);
    // The upper neighbour must exist too: with dimX = 256, x = 254.9 is interpolated but x = 255
    // reads 0.
    if (x0 < 0 || y0 < 0 || z0 < 0 || x0 + 1 >= vol.dimX || y0 + 1 >= vol.dimY || z0 + 1 >= vol.dimZ)
        return 0.0;
    const double fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0), fz = z - static_cast<float>(z0);
    double sum = 0.0;
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
                // For fx = 0.25 the lower voxel counts 0.75 and the upper 0.25 along x; the eight
                // products add up to 1.
                const double w = (i ? fx : 1.0 - fx) * (j ? fy : 1.0 - fy) * (k ? fz : 1.0 - fz);
                const size_t index =
                    static_cast<size_t>(x0 + i) +
                    static_cast<size_t>(vol.dimX) *
                        (static_cast<size_t>(y0 + j) + static_cast<size_t>(vol.dimY) * static_cast<size_t>(z0 + k));
                sum += w * vol.data[index];
            }
    return sum;
}

double intensityTerm(const MorphSettings& s, double intensity) {
    // tanh keeps the step within the weight however far the intensity is off. With weight 0.3 and
    // target 50, intensity 150 gives 0.3 x tanh(-1), about -0.23, a move against the normal;
    // intensity 0 gives about +0.14.
    return s.intensityWeight * std::tanh((s.targetIntensity - intensity) / 100.0);
}

float meanEdgeLength(const SurfaceMesh& m) {
    if (m.SurfaceType != 0)
        return 0.0f;
    double sum = 0.0;
    long edges = 0;
    for (int32_t v = 0; v < m.NrOfVertices; v++) {
        if (!visible(m, v))
            continue;
        const NeighborRing& ring = m.Neighbors[static_cast<size_t>(v)];
        for (int k = 0; k < ring.count; k++) {
            const int32_t n = ring.vertices[static_cast<size_t>(k)];
            if (!visible(m, n))
                continue;
            sum += pointDistance(vertexPoint(m, v), vertexPoint(m, n));
            edges++;
        }
    }
    return edges ? static_cast<float>(sum / static_cast<double>(edges)) : 0.0f;
}

bool smoothingVector(const SurfaceMesh& m, int32_t v, float average, std::array<float, 3>& s) {
    s = {0.0f, 0.0f, 0.0f};
    const MeshPoint p = vertexPoint(m, v);
    if (m.SurfaceType == 0) {
        const NeighborRing& ring = m.Neighbors[static_cast<size_t>(v)];
        if (ring.count == 0)
            return false;
        // One hidden neighbour switches the whole ring to the spring rule, so this has to be known
        // before any offset is added.
        bool allVisible = true;
        for (int k = 0; k < ring.count; k++)
            allVisible = allVisible && visible(m, ring.vertices[static_cast<size_t>(k)]);
        int used = 0;
        for (int k = 0; k < ring.count; k++) {
            const int32_t n = ring.vertices[static_cast<size_t>(k)];
            const MeshPoint q = vertexPoint(m, n);
            std::array<float, 3> d{q.x - p.x, q.y - p.y, q.z - p.z};
            if (!allVisible) {
                if (!visible(m, n))
                    continue;
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (len == 0.0f) // two vertices at one place: no direction to pull along
                    continue;
                for (float& c : d)
                    c = c / len * (len - average);
            }
            for (int c = 0; c < 3; c++)
                s[static_cast<size_t>(c)] += d[static_cast<size_t>(c)];
            used++;
        }
        if (used == 0)
            return false;
        for (float& c : s)
            c /= static_cast<float>(used);
        return true;
    }
    const int32_t columns = m.GridColumns;
    if (columns <= 0)
        return false;
    const int32_t row = v / columns, column = v % columns;
    int used = 0;
    auto add = [&](int32_t n) {
        const MeshPoint q = vertexPoint(m, n);
        s = {s[0] + q.x - p.x, s[1] + q.y - p.y, s[2] + q.z - p.z};
        used++;
    };
    if (row > 0)
        add(v - columns);
    // Testing the index against the vertex count also covers a last row that is not full.
    if (v + columns < m.NrOfVertices)
        add(v + columns);
    if (column > 0)
        add(v - 1);
    if (column + 1 < columns && v + 1 < m.NrOfVertices)
        add(v + 1);
    if (used == 0)
        return false;
    for (float& c : s)
        c *= 0.25f;
    return true;
}

void matchLinkedArea(SurfaceMesh& m) {
    if (m.SurfaceType != 0 || !m.HasLinkedMesh || m.LinkedVertexX.size() != static_cast<size_t>(m.NrOfVertices))
        return;
    const double reference = visibleArea(m, m.LinkedVertexX, m.LinkedVertexY, m.LinkedVertexZ);
    float step = 0.0f, factor = 1.0f;
    for (int pass = 0; pass < 10; pass++) {
        const double area = visibleArea(m, m.VertexX, m.VertexY, m.VertexZ);
        if (pass == 0) {
            // The area is a divisor below, so a mesh without visible area is left unscaled.
            if (area <= 0.0)
                return;
            // A first guess of the step from the ratio of the areas; the later passes refine it.
            // Reference 1000 and area 729 give 10 / 9 - 1, about 0.11.
            step = std::fabs(std::pow(static_cast<float>(reference), 1.0f / 3.0f) /
                                 std::pow(static_cast<float>(area), 1.0f / 3.0f) -
                             1.0f);
        }
        // The step is halved whenever the area has crossed the reference since the last pass. From
        // a step of 0.1 the factors may run 1.1, 1.1, then 0.95 after overshooting, then 1.025
        // after falling short.
        if (reference <= area) {
            if (factor > 1.0f)
                step /= 2.0f;
            factor = 1.0f - step;
        } else {
            if (factor < 1.0f)
                step /= 2.0f;
            factor = 1.0f + step;
        }
        for (int32_t v = 0; v < m.NrOfVertices; v++) {
            const auto i = static_cast<size_t>(v);
            m.VertexX[i] = (m.VertexX[i] - m.CenterX) * factor + m.CenterX;
            m.VertexY[i] = (m.VertexY[i] - m.CenterY) * factor + m.CenterY;
            m.VertexZ[i] = (m.VertexZ[i] - m.CenterZ) * factor + m.CenterZ;
        }
    }
}

void morphPass(SurfaceMesh& m, const IntensityVolume& volume, const MorphSettings& settings) {
    // Taken once before any vertex moves, so that the whole pass shares one spring length.
    const float average = meanEdgeLength(m);
    const std::vector<float> startX = m.VertexX, startY = m.VertexY, startZ = m.VertexZ;
    for (int32_t v = 0; v < m.NrOfVertices; v++) {
        const auto i = static_cast<size_t>(v);
        if (!visible(m, v))
            continue;
        const float x = m.VertexX[i], y = m.VertexY[i], z = m.VertexZ[i];
        const auto inRange = [](float c) {
            const auto t = static_cast<long long>(c);
            return t >= -1000 && t <= 999;
        };
        // The finite tests must come first, since converting NaN or infinity to an integer is
        // undefined. The range test truncates, so 999.9 still counts as 999 and moves.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !inRange(x) || !inRange(y) || !inRange(z))
            continue;
        const double a = intensityTerm(settings, trilinearIntensity(volume, x, y, z));
        std::array<float, 3> s{};
        // Without a usable neighbour the weight is 0 and the vertex follows the intensity alone.
        const float weight = smoothingVector(m, v, average, s) ? settings.smoothingWeight : 0.0f;
        m.VertexX[i] = static_cast<float>(startX[i] + a * m.NormalX[i] + weight * s[0]);
        m.VertexY[i] = static_cast<float>(startY[i] + a * m.NormalY[i] + weight * s[1]);
        m.VertexZ[i] = static_cast<float>(startZ[i] + a * m.NormalZ[i] + weight * s[2]);
    }
    // Within the pass the normals stay those of its start; they are renewed here, once all
    // vertices have moved.
    computeMeshNormals(m);
}

int runMorph(SurfaceMesh& mesh, const IntensityVolume& volume, const MorphSettings& settings, Progress& progress,
             const std::function<void()>& betweenPasses, const std::function<void()>& redraw) {
    if (mesh.HasLinkedMesh)
        matchLinkedArea(mesh);
    int done = 0;
    bool aborted = false;
    for (int k = 0; k < settings.iterations; k++) {
        progress.setValue(k);
        if (betweenPasses)
            betweenPasses();
        // Asked after betweenPasses, where the user can act, so a cancelled pass is neither
        // applied nor counted.
        if (progress.wasCanceled()) {
            aborted = true;
            break;
        }
        morphPass(mesh, volume, settings);
        done = k + 1;
        // Tests the passes done, not k: with interval 10 the first refresh follows the tenth pass.
        // The check for a positive interval also guards the modulo against zero.
        if (settings.refreshInterval > 0 && done % settings.refreshInterval == 0) {
            mesh.DisplayListValid = false;
            if (mesh.HasLinkedMesh)
                matchLinkedArea(mesh);
            if (redraw)
                redraw();
        }
    }
    progress.setValue(settings.iterations);
    // Shows passes made since the last refresh: 25 passes with interval 10 redraw after 10 and 20,
    // then here. A full run of 20 was already drawn by the loop.
    if (aborted || settings.refreshInterval <= 0 || done % settings.refreshInterval != 0) {
        mesh.DisplayListValid = false;
        if (redraw)
            redraw();
    }
    return done;
}
