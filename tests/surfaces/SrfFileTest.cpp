// The surface mesh file: a tetrahedron written and read back and parsed by an independent Python
// reader, the older versions, the linked mesh found beside the file, normals of lone vertices and
// the damaged files the reader refuses without touching the slot.

#include "surfaces/SrfFile.h"
#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"
#include "surfaces/SmpFile.h"
#include "surfaces/SurfaceFixtures.h"
#include "surfaces/ViewpointFile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

namespace {

// The surface file reader and writer are checked by writing a known tetrahedron, or building file
// bytes by hand with SrfBytes, and reading the result into a mesh slot. A fresh slot shows what a
// read fills in, while a slot already holding a tetrahedron shows what a refused read leaves
// alone. Temporary folders hold the files, so linked meshes can be placed beside the surface that
// names them. Outcomes are judged by the ok flag, the messages and the slot together, since a read
// can succeed and still report something.
SurfaceMesh freshSlot() {
    return emptySurfaceMesh({1.0f, 0.7f, 0.3f}, {0.3f, 0.3f, 0.3f});
}

// Compares counts, centre, positions, triangles and rings exactly, but not colours or normals, so
// callers check those themselves. An ASSERT failing in here leaves only this helper, not the
// calling test.
void expectSameGeometry(const SurfaceMesh& a, const SurfaceMesh& b) {
    EXPECT_EQ(a.NrOfVertices, b.NrOfVertices);
    EXPECT_EQ(a.NrOfTriangles, b.NrOfTriangles);
    EXPECT_EQ(a.CenterX, b.CenterX);
    EXPECT_EQ(a.CenterY, b.CenterY);
    EXPECT_EQ(a.CenterZ, b.CenterZ);
    EXPECT_EQ(a.VertexX, b.VertexX);
    EXPECT_EQ(a.VertexY, b.VertexY);
    EXPECT_EQ(a.VertexZ, b.VertexZ);
    EXPECT_EQ(a.Triangles, b.Triangles);
    // The sizes must agree before the loop indexes both lists with the same v. Within a ring only
    // the first count entries are compared; the slots behind them carry no meaning.
    ASSERT_EQ(a.Neighbors.size(), b.Neighbors.size());
    for (size_t v = 0; v < a.Neighbors.size(); v++) {
        ASSERT_EQ(a.Neighbors[v].count, b.Neighbors[v].count) << "vertex " << v;
        for (int k = 0; k < a.Neighbors[v].count; k++)
            EXPECT_EQ(a.Neighbors[v].vertices[static_cast<size_t>(k)], b.Neighbors[v].vertices[static_cast<size_t>(k)]);
    }
}

TEST(SurfaceFile, TetrahedronRoundTripsAndAnIndependentReaderParsesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tetra.srf");
    SurfaceMesh written = tetrahedron();
    // The normals are stored in the file, so they are computed before writing; the lengths of 1
    // are checked below both in the mesh read back and in the Python output.
    computeMeshNormals(written);
    ASSERT_TRUE(writeSurfaceFile(path, written).ok);

    SurfaceMesh read = freshSlot();
    const SurfaceFileResult result = readSurfaceFile(path, read);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.messages.isEmpty());
    expectSameGeometry(written, read);
    EXPECT_EQ(read.VertexColor, written.VertexColor);
    // The codes are kept twice after a read: as the working colours and as the colours the file
    // came with.
    EXPECT_EQ(read.FileColors, written.VertexColor);
    EXPECT_EQ(read.Color0, written.Color0);
    EXPECT_EQ(read.Color1, written.Color1);
    EXPECT_TRUE(read.HasTriangleStrips);
    // The strip 0, 1, 2, 3 and its closing -1 make five elements.
    EXPECT_EQ(read.NrOfStripElements, 5);
    EXPECT_EQ(read.TriangleStrips, written.TriangleStrips);
    EXPECT_TRUE(read.Shown);
    EXPECT_TRUE(read.UseDisplayList);
    EXPECT_TRUE(read.NoHiddenVertices);
    EXPECT_FALSE(read.HasLinkedMesh);
    for (int v = 0; v < 4; v++) {
        const auto i = static_cast<size_t>(v);
        EXPECT_NEAR(std::hypot(read.NormalX[i], read.NormalY[i], read.NormalZ[i]), 1.0, 1e-6) << v;
    }

    // A mistake made alike in the C++ writer and reader would cancel out in the round trip. The
    // script shares no code with them and reads the file on its own. If it can't run, its output
    // is shown as the failure text.
    const ReferenceResult reference = runReferenceScript("tests/surfaces/reference/read_srf.py", {path});
    ASSERT_EQ(reference.exitCode, 0) << reference.output.toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(reference.output.toUtf8()).object();
    EXPECT_EQ(parsed["version"].toDouble(), 3.0);
    EXPECT_EQ(parsed["type"].toInt(), 0);
    EXPECT_EQ(parsed["vertices"].toInt(), 4);
    EXPECT_EQ(parsed["triangles"].toInt(), 4);
    EXPECT_EQ(parsed["centre"].toArray()[2].toDouble(), 129.25);
    EXPECT_EQ(parsed["y"].toArray()[2].toDouble(), 112.25);
    EXPECT_EQ(parsed["z"].toArray()[3].toDouble(), 90.75);
    EXPECT_EQ(parsed["codes"].toArray()[3].toInt(), 0x3F102030);
    EXPECT_EQ(parsed["colour1"].toArray()[3].toDouble(), 0.5);
    EXPECT_EQ(parsed["rings"].toArray()[1].toArray(), (QJsonArray{0, 3, 2}));
    // Indices are stored three to a triangle, so entry 4 is the second corner of the second
    // triangle.
    EXPECT_EQ(parsed["triangleIndices"].toArray()[4].toInt(), 3);
    EXPECT_EQ(parsed["strips"].toArray(), (QJsonArray{0, 1, 2, 3, -1}));
    for (const QJsonValue& length : parsed["normalLengths"].toArray())
        EXPECT_NEAR(length.toDouble(), 1.0, 1e-6);
}

TEST(SurfaceFile, OlderVersionsLackColoursStripsAndLinks) {
    struct Case {
        const char* name;
        float version;
        bool coloursRead;
        bool strips;
    };
    // The values just below 1.0 and 3.0 pin the limits: colours appear from exactly 1.0 on and
    // strips from exactly 3.0 on. A comparison with a rounded version would fail at 0.99 and 2.99.
    const std::vector<Case> cases = {
        {"0.5 has no colours", 0.5f, false, false},
        {"just below 1.0 has no colours", 0.99f, false, false},
        {"1.0 has colours", 1.0f, true, false},
        {"2.0 has no strips", 2.0f, true, false},
        {"just below 3.0 has no strips", 2.99f, true, false},
        {"3.0 with strips", 3.0f, true, true},
        {"4.0 with an empty link", 4.0f, true, true},
    };
    QTemporaryDir dir;
    const SurfaceMesh source = tetrahedron();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrfBytes bytes;
        bytes.mesh(c.version, source);
        // A version 4 file ends with the name of its linked mesh. An empty name has to be written
        // for the file to be complete, and it means that there is no link.
        if (c.version >= 4.0f)
            bytes.text("");
        const QString path = dir.filePath("v.srf");
        ASSERT_TRUE(writeBytes(path, bytes.bytes()));
        // A new slot for each case keeps colours or strips from an earlier, fuller version from
        // passing for values of this one.
        SurfaceMesh read = freshSlot();
        ASSERT_TRUE(readSurfaceFile(path, read).ok);
        expectSameGeometry(source, read);
        // These are the colours given to freshSlot with an alpha of 1, so versions without colours
        // must leave the slot's defaults in place.
        const std::array<float, 4> defaultColour0{1.0f, 0.7f, 0.3f, 1.0f};
        EXPECT_EQ(read.Color0, c.coloursRead ? source.Color0 : defaultColour0);
        EXPECT_EQ(read.HasTriangleStrips, c.strips);
        EXPECT_EQ(read.TriangleStrips.size(), c.strips ? 5u : 0u);
        EXPECT_FALSE(read.HasLinkedMesh);
    }
}

TEST(SurfaceFile, MissingAbsoluteLinkedPathIsFoundBesideTheFile) {
    QTemporaryDir dir;
    SurfaceMesh folded = tetrahedron();
    // The shift of 20 in x makes the linked positions differ from the surface's own, so the two
    // can't be confused below.
    for (float& x : folded.VertexX)
        x += 20.0f;
    ASSERT_TRUE(writeSurfaceFile(dir.filePath("folded.srf"), folded).ok);
    SrfBytes bytes;
    // The stored path is a Windows one and leads nowhere. The reader has to take the file name
    // after the last backslash and look for it in the folder of inflated.srf, on platforms with
    // another separator too.
    bytes.mesh(4.0f, tetrahedron()).text("C:\\gone\\away\\folded.srf");
    const QString path = dir.filePath("inflated.srf");
    ASSERT_TRUE(writeBytes(path, bytes.bytes()));

    SurfaceMesh read = freshSlot();
    ASSERT_TRUE(readSurfaceFile(path, read).ok);
    ASSERT_TRUE(read.HasLinkedMesh);
    // The name kept in the mesh is the path where the file was found, not the one stored in it.
    EXPECT_EQ(QString::fromLatin1(read.LinkedMeshFile), dir.filePath("folded.srf"));
    EXPECT_EQ(read.LinkedVertexX, folded.VertexX);
    // Attaching the link must not touch the surface's own positions.
    EXPECT_EQ(read.VertexX, tetrahedron().VertexX);
}

TEST(SurfaceFile, LinkedMeshOfAnotherSizeIsReportedAndNotKept) {
    QTemporaryDir dir;
    SurfaceMesh other = tetrahedron();
    // The mesh is cut down to one triangle that is valid in itself: the arrays per vertex, the
    // rings and the indices shrink together. The refusal then comes from the differing vertex
    // count alone and not from a damaged file.
    other.NrOfVertices = 3;
    other.NrOfTriangles = 1;
    for (auto* a : {&other.VertexX, &other.VertexY, &other.VertexZ, &other.NormalX, &other.NormalY, &other.NormalZ})
        a->resize(3);
    other.VertexColor.resize(3);
    other.Neighbors = {NeighborRing{2, {1, 2}}, NeighborRing{2, {2, 0}}, NeighborRing{2, {0, 1}}};
    other.Triangles = {0, 1, 2};
    // The tetrahedron's strip names vertex 3, which no longer exists.
    other.HasTriangleStrips = false;
    ASSERT_TRUE(writeSurfaceFile(dir.filePath("small.srf"), other).ok);
    SrfBytes bytes;
    bytes.mesh(4.0f, tetrahedron()).text(dir.filePath("small.srf").toLatin1());
    ASSERT_TRUE(writeBytes(dir.filePath("m.srf"), bytes.bytes()));

    SurfaceMesh read = freshSlot();
    const SurfaceFileResult result = readSurfaceFile(dir.filePath("m.srf"), read);
    // A link that doesn't fit is no reason to refuse the surface: the read succeeds with an
    // Information message, and the link's name is dropped together with its data.
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(result.messages[0].text, "Indirect mesh does not have the same number of vertices!");
    EXPECT_FALSE(read.HasLinkedMesh);
    EXPECT_TRUE(read.LinkedMeshFile.isEmpty());
}

TEST(SurfaceFile, VertexWithoutUsableNeighboursIsHidden) {
    SurfaceMesh m = tetrahedron();
    m.Neighbors[1].count = 0; // empty ring
    m.VertexColor[0] = -1;    // vertex 2's ring 0,1,3: pairs with 0 are unusable
    m.Neighbors[2].count = 2; // ring 0, 1: both pairs touch hidden vertex 0
    computeMeshNormals(m);
    // Vertices 1 and 2 get a colour code of their own and a zero normal, as there is no pair of
    // visible neighbours to build a normal from. That code also marks them as different from
    // vertex 0, which was hidden beforehand with -1.
    EXPECT_EQ(m.VertexColor[1], unusableVertexColour);
    EXPECT_EQ(m.VertexColor[2], unusableVertexColour);
    EXPECT_EQ(m.NormalX[1], 0.0f);
    EXPECT_EQ(m.NormalZ[2], 0.0f);
    EXPECT_EQ(m.VertexColor[0], -1); // hidden vertices keep their code and normal
    EXPECT_FALSE(m.NoHiddenVertices);
}

TEST(SurfaceFile, DamagedFilesAreRefusedAndTheSlotStaysAsItWas) {
    const SurfaceMesh source = tetrahedron();
    // The intact bytes serve as the base for the cuts below, whose lengths depend on the layout
    // for this version and this mesh. A change to either moves the cut points into other sections.
    const QByteArray whole = SrfBytes().mesh(3.0f, source).bytes();
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;
    };
    const QString truncated = "the file ends before its data";
    // The hand-built heads list version, type, vertex count, triangle count and the three centre
    // coordinates. A count of 0x7FFFFFFF must end in the ordinary truncation text and not in an
    // attempt to get memory for it. In the calls to mesh, the third argument replaces the ring
    // count of vertex 0, with -1 leaving it alone, and the fourth replaces an index of triangle 0;
    // with four vertices the valid indices end at 3.
    const std::vector<Case> cases = {
        {"empty file", QByteArray(), truncated},
        {"cut in the header", whole.left(10), truncated},
        {"cut in the positions", whole.left(40), truncated},
        {"cut in the rings", whole.left(200), truncated},
        {"cut in the triangles", whole.left(238), truncated},
        {"cut in the strips", whole.left(whole.size() - 3), truncated},
        {"huge vertex count", SrfBytes().f(3.0f).i(0).i(0x7FFFFFFF).i(1).f(0).f(0).f(0).bytes(), truncated},
        {"negative triangle count", SrfBytes().f(3.0f).i(0).i(4).i(-2).f(0).f(0).f(0).bytes(),
         "its vertex or triangle count is negative"},
        {"ring of 13", SrfBytes().mesh(3.0f, source, 13).bytes(), "vertex 0 has 13 neighbours (at most 12)"},
        {"triangle index out of range", SrfBytes().mesh(3.0f, source, -1, 4).bytes(), "triangle 0 names vertex 4 of 4"},
        {"unterminated link", SrfBytes().mesh(4.0f, source).bytes() + QByteArray("abc"),
         "its linked mesh name is not ended within 4096 bytes"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("bad.srf");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        SurfaceMesh slot = tetrahedron();
        // The geometry comparison leaves colours out, so this code serves as a separate mark that
        // the slot's colours survived the refusal.
        slot.VertexColor[0] = 1005;
        const SurfaceFileResult result = readSurfaceFile(path, slot);
        EXPECT_FALSE(result.ok);
        ASSERT_EQ(result.messages.size(), 1);
        EXPECT_EQ(result.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(result.messages[0].text,
                  QStringLiteral("ERROR: Can not read surface file \"%1\": %2.").arg(path, c.reason));
        // The slot is compared with a newly made tetrahedron, so a read that fails late, in the
        // strips or the link, must not have stored the parts it had already parsed.
        expectSameGeometry(tetrahedron(), slot);
        EXPECT_EQ(slot.VertexColor[0], 1005);
    }
}

TEST(SurfaceFile, UnopenableFilesAndOtherTypes) {
    QTemporaryDir dir;
    SurfaceMesh slot = freshSlot();
    const SurfaceFileResult missing = readSurfaceFile(dir.filePath("none.srf"), slot);
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.messages[0].text, "Can not open file !");
    // -1 is the type of an empty slot, so the failed open has changed nothing and the slot can be
    // used again for the next read.
    EXPECT_EQ(slot.SurfaceType, -1);

    // A negative type ends the file: nothing else is read.
    ASSERT_TRUE(writeBytes(dir.filePath("neg.srf"), SrfBytes().f(3.0f).i(-3).bytes()));
    // The file holds nothing after the type, so success here shows that the reader stops before
    // asking for counts or positions.
    ASSERT_TRUE(readSurfaceFile(dir.filePath("neg.srf"), slot).ok);
    EXPECT_EQ(slot.SurfaceType, -3);
    EXPECT_EQ(slot.NrOfVertices, 0);

    // A mesh of another type is written as its version only.
    SurfaceMesh grid = tetrahedron();
    grid.SurfaceType = 2;
    ASSERT_TRUE(writeSurfaceFile(dir.filePath("grid.srf"), grid).ok);
    // The whole file is compared, so a single byte after the version would fail.
    EXPECT_EQ(readBytes(dir.filePath("grid.srf")), SrfBytes().f(3.0f).bytes());

    const SurfaceFileResult unwritable = writeSurfaceFile(dir.filePath("no/such/folder/x.srf"), tetrahedron());
    ASSERT_FALSE(unwritable.ok);
    EXPECT_EQ(unwritable.messages[0].text, "ERROR: Can not open .srf file !");
}

// Every surface reader, given a FIFO for its file, returns at once with its own "can not open"
// result and leaves what it was reading into as it was; a FIFO named as the linked mesh leaves the
// surface without a link.
TEST(SurfaceFile, FifoInPlaceOfAnyFileIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    // Opening a FIFO for reading normally waits until something opens it for writing. A reader
    // that opened this path like a plain file would hang here instead of failing.
    const QString fifo = dir.filePath("pipe.srf");
    ASSERT_TRUE(makeFifo(fifo));
    const QString surface = dir.filePath("inflated.srf");
    ASSERT_TRUE(writeBytes(surface, SrfBytes().mesh(4.0f, tetrahedron()).text(fifo.toLatin1()).bytes()));
    struct Case {
        const char* name;
        // Wrapping the readers in one signature lets files and maps, load and add, go through the
        // same checks; the fixed path and extra arguments are bound in the lambdas.
        std::function<SurfaceFileResult(SurfaceMesh&)> read;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"surface file", [&](SurfaceMesh& m) { return readSurfaceFile(fifo, m); }, "Can not open file !"},
        {"linked mesh", [&](SurfaceMesh& m) { return readLinkedMesh(fifo, m, false); }, "Can not open file !"},
        {"surface maps, load", [&](SurfaceMesh& m) { return loadSurfaceMaps(fifo, m); },
         "Can not open specified SMP file !"},
        {"surface maps, add", [&](SurfaceMesh& m) { return addSurfaceMaps(fifo, m); },
         "Can not open specified SMP file !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slot carries geometry, a marked colour code and one map, so that each kind of reader
        // has something of its own to damage.
        SurfaceMesh slot = tetrahedron();
        slot.VertexColor[0] = 1005;
        slot.maps.push_back(defaultSurfaceMap(0, 4));
        SurfaceFileResult result;
        // The call runs inside the helper, which reports whether it came back; the result is
        // looked at only after that has been asserted.
        ASSERT_TRUE(returnsBesideFifo(fifo, [&] { result = c.read(slot); }));
        EXPECT_FALSE(result.ok);
        ASSERT_EQ(result.messages.size(), 1);
        EXPECT_EQ(result.messages[0].text, c.shown);
        expectSameGeometry(tetrahedron(), slot);
        EXPECT_EQ(slot.VertexColor[0], 1005);
        // Loading would replace the map and adding would append to it; a count of 1 rules out an
        // addition, and the refused load must not have emptied the list.
        EXPECT_EQ(slot.nrOfSurfaceMaps(), 1);
    }
    Viewpoint viewpoint;
    viewpoint.fieldOfView = 45.0f;
    // Starting from true means that the false below must come from the reader itself. The field of
    // view of 45 marks the viewpoint in the same way.
    bool taken = true;
    ASSERT_TRUE(returnsBesideFifo(fifo, [&] { taken = readViewpointFile(fifo, viewpoint); }));
    EXPECT_FALSE(taken);
    EXPECT_EQ(viewpoint.fieldOfView, 45.0f);

    SurfaceMesh linkedToFifo = freshSlot();
    // Here the surface is an ordinary file and the FIFO is met while following its link. The read
    // must still succeed with the full geometry and simply go without the link.
    ASSERT_TRUE(returnsBesideFifo(fifo, [&] { EXPECT_TRUE(readSurfaceFile(surface, linkedToFifo).ok); }));
    EXPECT_FALSE(linkedToFifo.HasLinkedMesh);
    expectSameGeometry(tetrahedron(), linkedToFifo);
}

} // namespace
