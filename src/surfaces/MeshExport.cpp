#include "surfaces/MeshExport.h"

#include <QSaveFile>

#include <cmath>

namespace {

// QString::asprintf formats in the C locale, unlike the C runtime after setlocale.
QByteArray formatted(const char* pattern, double a, double b, double c) {
    return QString::asprintf(pattern, a, b, c).toLatin1();
}

} // namespace

QByteArray meshAsDxf(const SurfaceMesh& m) {
    QByteArray out = "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    if (m.SurfaceType == 0) {
        for (int32_t t = 0; t < m.NrOfTriangles; t++) {
            std::array<int32_t, 3> v{};
            if (!triangleVertices(m, t, v))
                continue;
            if (m.VertexColor[static_cast<size_t>(v[0])] < 0 || m.VertexColor[static_cast<size_t>(v[1])] < 0 ||
                m.VertexColor[static_cast<size_t>(v[2])] < 0)
                continue;
            out += "0\n3DFACE\n8\nMNDR\n62\n7\n";
            for (int corner = 0; corner < 4; corner++) {
                const MeshPoint p = vertexPoint(m, v[corner < 3 ? static_cast<size_t>(corner) : 2]);
                const QByteArray pattern =
                    QStringLiteral("1%1\n%6.3f\n2%1\n%6.3f\n3%1\n%6.3f\n").arg(corner).toLatin1();
                out += formatted(pattern.constData(), p.x / 30.0, p.y / 30.0, p.z / 30.0);
            }
        }
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

QByteArray meshAsStl(const SurfaceMesh& m) {
    QByteArray out = "solid MNDRMESH\n";
    if (m.SurfaceType == 0) {
        for (int32_t t = 0; t < m.NrOfTriangles; t++) {
            std::array<int32_t, 3> v{};
            if (!triangleVertices(m, t, v))
                continue;
            const MeshPoint p0 = vertexPoint(m, v[0]), p1 = vertexPoint(m, v[1]), p2 = vertexPoint(m, v[2]);
            // The facet normal is (p2 - p0) x (p1 - p0) with z negated. Mirroring z turns the winding
            // round, so the corners go out as p0, p1, p2: that order agrees with the normal by the
            // right-hand rule, which readers of the format rely on (p0, p2, p1 would point it inwards).
            const double ux = p2.x - p0.x, uy = p2.y - p0.y, uz = p2.z - p0.z;
            const double vx = p1.x - p0.x, vy = p1.y - p0.y, vz = p1.z - p0.z;
            double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (len > 0.0) {
                nx /= len;
                ny /= len;
                nz /= len;
            } else {
                nx = ny = nz = 0.0;
            }
            out += formatted("  facet normal %6.3f %6.3f %6.3f\n", nx, ny, nz == 0.0 ? 0.0 : -nz);
            out += "    outer loop\n";
            for (const MeshPoint& p : {p0, p1, p2})
                out += formatted("      vertex %6.3f %6.3f %6.3f\n", p.x - m.CenterX, p.y - m.CenterY, m.CenterZ - p.z);
            out += "    endloop\n  endfacet\n";
        }
    }
    out += "endsolid\n";
    return out;
}

bool writeExportFile(const QString& fileName, const QByteArray& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}
