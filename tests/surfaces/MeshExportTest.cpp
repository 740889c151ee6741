// DXF and STL export: the exact lines of a one-triangle mesh, the hidden-triangle rule, numbers with
// a decimal point under a comma locale, and independent readers (numpy-stl with admesh, ezdxf) that
// confirm the facet normals agree with the vertex order and the faces' layer, colour and corners.

#include "surfaces/MeshExport.h"
#include "support/ReferenceScript.h"
#include "surfaces/SphereMesh.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <clocale>
#include <string>

namespace {

// Sets LC_NUMERIC for the life of the object, as a program under a comma-decimal locale runs.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

SurfaceMesh oneTriangle() {
    SurfaceMesh m;
    m.SurfaceType = 0;
    m.NrOfVertices = 3;
    m.NrOfTriangles = 1;
    m.CenterX = m.CenterY = m.CenterZ = 128.0f;
    m.VertexX = {128.0f, 138.0f, 128.0f};
    m.VertexY = {128.0f, 128.0f, 133.5f};
    m.VertexZ = {130.0f, 130.0f, 130.0f};
    m.NormalX = m.NormalY = m.NormalZ = {0.0f, 0.0f, 0.0f};
    m.VertexColor = {0, 0, 0};
    m.Triangles = {0, 1, 2};
    return m;
}

QJsonObject checked(const QString& kind, const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mesh." + kind);
    EXPECT_TRUE(writeExportFile(path, bytes));
    const ReferenceResult r = runReferenceScript("tests/surfaces/reference/check_mesh_export.py", {kind, path});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    return QJsonDocument::fromJson(r.output.toUtf8()).object();
}

TEST(MeshExport, StlOfOneTriangleUnderACommaLocale) {
    CommaDecimalLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
    const QByteArray stl = meshAsStl(oneTriangle());
    // Normal (p2 - p0) x (p1 - p0) = (0, 5.5, 0) x (10, 0, 0) = (0, 0, -55) -> z negated: (0, 0, 1).
    // Corners centred with z mirrored (130 -> -2), in the order p0, p1, p2 that agrees with it.
    EXPECT_EQ(stl.toStdString(), "solid MNDRMESH\n"
                                 "  facet normal  0.000  0.000  1.000\n"
                                 "    outer loop\n"
                                 "      vertex  0.000  0.000 -2.000\n"
                                 "      vertex 10.000  0.000 -2.000\n"
                                 "      vertex  0.000  5.500 -2.000\n"
                                 "    endloop\n"
                                 "  endfacet\n"
                                 "endsolid\n");
    const QJsonObject r = checked("stl", stl);
    ASSERT_EQ(r["facets"].toInt(), 1);
    EXPECT_NEAR(r["agreement"].toArray()[0].toDouble(), 1.0, 1e-6);
}

TEST(MeshExport, StlOfASphereHasConsistentNormals) {
    SurfaceMesh sphere = sphereMesh(2, 50.0f, {128.0f, 128.0f, 128.0f});
    sphere.VertexColor[5] = -1; // hidden vertices are exported too
    const QByteArray stl = meshAsStl(sphere);
    const QJsonObject r = checked("stl", stl);
    ASSERT_EQ(r["facets"].toInt(), 320);
    for (const QJsonValue& a : r["agreement"].toArray())
        ASSERT_NEAR(a.toDouble(), 1.0, 1e-3);
    const QJsonObject admesh = r["admesh"].toObject();
    EXPECT_EQ(admesh["normals_fixed"].toInt(-1), 0);
    EXPECT_EQ(admesh["reversed"].toInt(-1), 0);
}

TEST(MeshExport, NonTriangleMeshGivesAnEmptySolidAndNoFaces) {
    SurfaceMesh grid = oneTriangle();
    grid.SurfaceType = 1;
    EXPECT_EQ(meshAsStl(grid), QByteArray("solid MNDRMESH\nendsolid\n"));
    EXPECT_EQ(meshAsDxf(grid),
              QByteArray("0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"));
}

TEST(MeshExport, DxfLeavesOutTrianglesWithAHiddenVertex) {
    SurfaceMesh m = tetrahedron();
    m.VertexColor = {0, 0, 0, -1}; // vertex 3 is in three of the four triangles
    const QByteArray dxf = meshAsDxf(m);
    EXPECT_TRUE(dxf.startsWith("0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nMNDR\n62\n7\n"
                               "10\n 3.333\n20\n 3.333\n30\n 3.333\n11\n 3.683\n"))
        << dxf.toStdString();
    EXPECT_TRUE(dxf.endsWith("0\nENDSEC\n0\nEOF\n"));
    const QJsonObject r = checked("dxf", dxf);
    const QJsonArray faces = r["faces"].toArray();
    ASSERT_EQ(faces.size(), 1);
    const QJsonObject face = faces[0].toObject();
    EXPECT_EQ(face["layer"].toString(), "MNDR");
    EXPECT_EQ(face["color"].toInt(), 7);
    // Triangle (0, 1, 2), each coordinate / 30 and rounded to three decimals; the third corner twice.
    const double expected[4][3] = {
        {3.333, 3.333, 3.333}, {3.683, 3.333, 3.333}, {3.333, 3.742, 3.333}, {3.333, 3.742, 3.333}};
    const QJsonArray corners = face["corners"].toArray();
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 3; k++)
            EXPECT_DOUBLE_EQ(corners[c].toArray()[k].toDouble(), expected[c][k]) << c << " " << k;
}

} // namespace
