/*
 * Reads and writes surface meshes as a little-endian stream, attaches the vertex positions of a
 * linked mesh, and computes vertex normals. readSurfaceFile works on a copy of the target, checks
 * counts and indices as they arrive, follows a linked mesh name if the file has one, and
 * recomputes the normals before it hands the copy over. The normal code does no range checks on
 * neighbours, so whoever fills a mesh by other means must keep them within the vertex count.
 * Negative entries in VertexColor mark vertices that the ring normals leave out.
 */
#include "surfaces/SrfFile.h"

#include "core/FileWaiting.h"
#include "core/TextHelpers.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

// Used for reading and writing alike. Single precision keeps floats at 4 bytes, which the byte
// counts in this file depend on.
void prepareStream(QDataStream& stream) {
    stream.setVersion(QDataStream::Qt_4_7); // stream version 11
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

// Reads from a file stream and remembers the first fault; every count is checked against the
// bytes left before anything is allocated.
class SrfInput {
public:
    explicit SrfInput(QFile& file) : file_(file), stream_(&file) { prepareStream(stream_); }

    qint64 bytesLeft() const { return file_.size() - file_.pos(); }
    // QDataStream keeps its first error until it is reset, so one check after a run of reads
    // covers the whole run.
    bool good() const { return stream_.status() == QDataStream::Ok; }

    bool readInt(int32_t& value) {
        qint32 v = 0;
        stream_ >> v;
        value = v;
        return good();
    }
    bool readFloat(float& value) {
        stream_ >> value;
        return good();
    }
    // The count must not be negative: a negative one passes the size check and turns into a huge
    // size in resize.
    bool readFloats(std::vector<float>& values, int32_t count) {
        if (static_cast<qint64>(count) * 4 > bytesLeft())
            return false;
        values.resize(static_cast<size_t>(count));
        for (float& v : values)
            stream_ >> v;
        return good();
    }
    bool readInts(std::vector<int32_t>& values, int32_t count) {
        if (static_cast<qint64>(count) * 4 > bytesLeft())
            return false;
        values.resize(static_cast<size_t>(count));
        for (int32_t& v : values) {
            qint32 x = 0;
            stream_ >> x;
            v = x;
        }
        return good();
    }
    bool skip(qint64 bytes) { return bytes <= bytesLeft() && stream_.skipRawData(static_cast<int>(bytes)) == bytes; }
    // Bytes up to a 0 byte, at most `limit` of them before it.
    bool readText(QByteArray& text, int limit) {
        text.clear();
        for (;;) {
            qint8 c = 0;
            stream_ >> c;
            if (!good())
                return false;
            if (c == 0)
                return true;
            // Tested after the 0 byte, so a text of exactly the limit still passes: with a limit
            // of 3, "abc" is accepted and "abcd" refused.
            if (text.size() >= limit)
                return false;
            text.append(static_cast<char>(c));
        }
    }

private:
    QFile& file_;
    QDataStream stream_;
};

QString damaged(const QString& fileName, const QString& reason) {
    return QStringLiteral("ERROR: Can not read surface file \"%1\": %2.").arg(fileName, reason);
}

const QString truncatedReason = QStringLiteral("the file ends before its data");

bool inVertexRange(int32_t index, int32_t nVertices) {
    return index >= 0 && index < nVertices;
}

// The linked mesh named in a file: the name as it stands, else its file-name part beside the surface
// file; empty when neither exists.
QString locateLinkedMesh(const QString& surfaceFile, QByteArray stored) {
    QString name = QString::fromLatin1(stored);
    backslashesToSlashes(name);
    if (name.isEmpty())
        return QString();
    // A stored folder may not exist here. For the name /a/b/c.srf and a surface file in /d, the
    // second try is /d/c.srf.
    if (!QFileInfo::exists(name))
        name = joinPath(getDirectory(surfaceFile), getFileName(name));
    return QFileInfo::exists(name) ? name : QString();
}

} // namespace

SurfaceFileResult readSurfaceFile(const QString& fileName, SurfaceMesh& target) {
    QFile file;
    if (!openRegularFile(file, fileName))
        return SurfaceFileResult::failure(MessageKind::Warning, QStringLiteral("Can not open file !"));
    SrfInput in(file);
    auto refuse = [&](const QString& reason) {
        return SurfaceFileResult::failure(MessageKind::Warning, damaged(fileName, reason));
    };

    // All reading goes into this copy, so a refusal at any point leaves the target untouched.
    // Whatever freeSurfaceMesh does not reset carries over from the target.
    SurfaceMesh mesh = target;
    freeSurfaceMesh(mesh);
    float version = 0.0f;
    int32_t type = -1;
    if (!in.readFloat(version) || !in.readInt(type))
        return refuse(truncatedReason);
    // A NaN would make each version test below false and so hide which fields the file holds.
    if (!std::isfinite(version))
        return refuse(QStringLiteral("its version is not a number"));
    mesh.SurfaceType = type;
    SurfaceFileResult result;
    // With a negative type nothing more is read: the target becomes an emptied mesh of that type,
    // and no failure is reported.
    if (type < 0) {
        target = std::move(mesh);
        return result;
    }

    int32_t nV = 0, nT = 0;
    if (!in.readInt(nV) || !in.readInt(nT) || !in.readFloat(mesh.CenterX) || !in.readFloat(mesh.CenterY) ||
        !in.readFloat(mesh.CenterZ))
        return refuse(truncatedReason);
    if (nV < 0 || nT < 0)
        return refuse(QStringLiteral("its vertex or triangle count is negative"));
    // Seven floats or ints and a ring count per vertex, three ints per triangle, the colours.
    const qint64 least = static_cast<qint64>(nV) * 8 * 4 + static_cast<qint64>(nT) * 12 + (version >= 1.0f ? 32 : 0);
    if (least > in.bytesLeft())
        return refuse(truncatedReason);
    mesh.NrOfVertices = nV;
    mesh.NrOfTriangles = nT;
    for (std::vector<float>* a :
         {&mesh.VertexX, &mesh.VertexY, &mesh.VertexZ, &mesh.NormalX, &mesh.NormalY, &mesh.NormalZ})
        if (!in.readFloats(*a, nV))
            return refuse(truncatedReason);
    if (version >= 1.0f)
        for (std::array<float, 4>* colour : {&mesh.Color0, &mesh.Color1})
            for (float& c : *colour)
                if (!in.readFloat(c))
                    return refuse(truncatedReason);
    if (!in.readInts(mesh.VertexColor, nV))
        return refuse(truncatedReason);
    // Kept apart because computeMeshNormals may overwrite entries of VertexColor.
    mesh.FileColors = mesh.VertexColor;

    mesh.Neighbors.resize(static_cast<size_t>(nV));
    for (int32_t v = 0; v < nV; v++) {
        int32_t count = 0;
        if (!in.readInt(count))
            return refuse(truncatedReason);
        // Must come before the cast to uint8_t, which would turn 256 into 0, and before the ring
        // is written to.
        if (count < 0 || count > maxRingNeighbours)
            return refuse(
                QStringLiteral("vertex %1 has %2 neighbours (at most %3)").arg(v).arg(count).arg(maxRingNeighbours));
        NeighborRing& ring = mesh.Neighbors[static_cast<size_t>(v)];
        ring.count = static_cast<uint8_t>(count);
        for (int k = 0; k < count; k++) {
            if (!in.readInt(ring.vertices[static_cast<size_t>(k)]))
                return refuse(truncatedReason);
            if (!inVertexRange(ring.vertices[static_cast<size_t>(k)], nV))
                return refuse(QStringLiteral("a neighbour of vertex %1 is vertex %2 of %3")
                                  .arg(v)
                                  .arg(ring.vertices[static_cast<size_t>(k)])
                                  .arg(nV));
        }
    }
    if (!in.readInts(mesh.Triangles, nT * 3))
        return refuse(truncatedReason);
    for (size_t i = 0; i < mesh.Triangles.size(); i++)
        if (!inVertexRange(mesh.Triangles[i], nV))
            return refuse(QStringLiteral("triangle %1 names vertex %2 of %3")
                              .arg(static_cast<qint64>(i / 3))
                              .arg(mesh.Triangles[i])
                              .arg(nV));

    if (version >= 3.0f) {
        int32_t nStrip = 0;
        if (!in.readInt(nStrip))
            return refuse(truncatedReason);
        if (nStrip < 0)
            return refuse(QStringLiteral("its strip count is negative"));
        if (nStrip >= 1) {
            if (!in.readInts(mesh.TriangleStrips, nStrip))
                return refuse(truncatedReason);
            for (const int32_t s : mesh.TriangleStrips)
                if (s >= nV)
                    return refuse(QStringLiteral("a triangle strip names vertex %1 of %2").arg(s).arg(nV));
            mesh.NrOfStripElements = nStrip;
            mesh.HasTriangleStrips = true;
        }
    }
    QByteArray linkedName;
    if (version >= 4.0f && !in.readText(linkedName, maxLinkedMeshName))
        return refuse(QStringLiteral("its linked mesh name is not ended within %1 bytes").arg(maxLinkedMeshName));
    file.close();

    if (!linkedName.isEmpty()) {
        const QString linked = locateLinkedMesh(fileName, linkedName);
        if (!linked.isEmpty()) {
            mesh.LinkedMeshFile = linked.toLatin1();
            // Needs SurfaceType and NrOfVertices to be set already, as both are compared. Only the
            // messages are taken over, so a linked mesh that fails does not make the surface file
            // fail, and one that cannot be opened says nothing.
            SurfaceFileResult linkedResult = readLinkedMesh(linked, mesh, true);
            result.messages += linkedResult.messages;
        }
    }

    mesh.TextureSlicesShown = mesh.TextureSliceSAG = mesh.TextureSliceCOR = mesh.TextureSliceTRA = false;
    mesh.TextureSliceSAGPos = mesh.TextureSliceCORPos = mesh.TextureSliceTRAPos = 128;
    mesh.TextureSlicing = 0;
    mesh.CuttedHalfSAG = mesh.CuttedHalfCOR = mesh.CuttedHalfTRA = 1;
    mesh.UseDisplayList = true;
    mesh.DisplayListValid = false;
    mesh.Shown = true;
    mesh.NoHiddenVertices = true;
    // Has to precede computeMeshNormals, which can clear NoHiddenVertices but does not set it.
    for (const int32_t c : mesh.VertexColor)
        if (c < 0)
            mesh.NoHiddenVertices = false;
    // Replaces the normals read from the file, except where the functions below skip a vertex or a
    // whole grid.
    computeMeshNormals(mesh);
    target = std::move(mesh);
    return result;
}

// Takes only the vertex positions from another surface file of the same type and vertex count. On
// failure any earlier link is removed as well, so HasLinkedMesh and the three position arrays stay
// in step. With quiet set, a file that cannot be opened fails without a message.
SurfaceFileResult readLinkedMesh(const QString& fileName, SurfaceMesh& mesh, bool quiet) {
    auto fail = [&](MessageKind kind, const QString& text) {
        mesh.HasLinkedMesh = false;
        mesh.LinkedMeshFile.clear();
        mesh.LinkedVertexX.clear();
        mesh.LinkedVertexY.clear();
        mesh.LinkedVertexZ.clear();
        SurfaceFileResult result = SurfaceFileResult::failure(kind, text);
        if (text.isEmpty())
            result.messages.clear();
        return result;
    };
    QFile file;
    if (!openRegularFile(file, fileName))
        return fail(MessageKind::Information, quiet ? QString() : QStringLiteral("Can not open file !"));
    SrfInput in(file);
    const QString truncated = damaged(fileName, truncatedReason);
    float version = 0.0f;
    int32_t type = 0;
    if (!in.readFloat(version) || !in.readInt(type))
        return fail(MessageKind::Warning, truncated);
    if (type != mesh.SurfaceType)
        return fail(MessageKind::Warning,
                    QStringLiteral("Current mesh and referenced mesh have different surface type!"));
    int32_t nV = 0, nT = 0;
    if (!in.readInt(nV) || !in.readInt(nT))
        return fail(MessageKind::Warning, truncated);
    if (nV != mesh.NrOfVertices)
        return fail(MessageKind::Information,
                    QStringLiteral("Indirect mesh does not have the same number of vertices!"));
    // The 12 skipped bytes are the three floats of the centre. The positions go into the mesh only
    // once all three arrays are complete.
    std::vector<float> x, y, z;
    if (!in.skip(12) || !in.readFloats(x, nV) || !in.readFloats(y, nV) || !in.readFloats(z, nV))
        return fail(MessageKind::Warning, truncated);
    mesh.LinkedVertexX = std::move(x);
    mesh.LinkedVertexY = std::move(y);
    mesh.LinkedVertexZ = std::move(z);
    mesh.LinkedMeshFile = fileName.toLatin1();
    mesh.HasLinkedMesh = true;
    return SurfaceFileResult();
}

SurfaceFileResult writeSurfaceFile(const QString& fileName, const SurfaceMesh& mesh) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return SurfaceFileResult::failure(MessageKind::Warning, QStringLiteral("ERROR: Can not open .srf file !"));
    QDataStream out(&file);
    prepareStream(out);
    // For a mesh of type 0, version 3 calls for both colours and a strip count, and has no linked
    // mesh name.
    out << 3.0f;
    if (mesh.SurfaceType == 0) {
        const int32_t nV = mesh.NrOfVertices;
        out << qint32(0) << qint32(nV) << qint32(mesh.NrOfTriangles) << mesh.CenterX << mesh.CenterY << mesh.CenterZ;
        for (const std::vector<float>* a :
             {&mesh.VertexX, &mesh.VertexY, &mesh.VertexZ, &mesh.NormalX, &mesh.NormalY, &mesh.NormalZ})
            for (int32_t v = 0; v < nV; v++)
                out << (*a)[static_cast<size_t>(v)];
        for (const float c : mesh.Color0)
            out << c;
        for (const float c : mesh.Color1)
            out << c;
        for (int32_t v = 0; v < nV; v++)
            out << qint32(mesh.VertexColor[static_cast<size_t>(v)]);
        for (int32_t v = 0; v < nV; v++) {
            const NeighborRing& ring = mesh.Neighbors[static_cast<size_t>(v)];
            out << qint32(ring.count);
            for (int k = 0; k < ring.count; k++)
                out << qint32(ring.vertices[static_cast<size_t>(k)]);
        }
        for (int32_t i = 0; i < mesh.NrOfTriangles * 3; i++)
            out << qint32(mesh.Triangles[static_cast<size_t>(i)]);
        // The count is written even when it is 0, because a version 3 reader expects it.
        const int32_t nStrip = mesh.HasTriangleStrips ? mesh.NrOfStripElements : 0;
        out << qint32(nStrip);
        for (int32_t i = 0; i < nStrip; i++)
            out << qint32(mesh.TriangleStrips[static_cast<size_t>(i)]);
    }
    if (out.status() != QDataStream::Ok || !file.commit())
        return SurfaceFileResult::failure(MessageKind::Warning,
                                          QStringLiteral("ERROR: Can not write surface file \"%1\" !").arg(fileName));
    return SurfaceFileResult();
}

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 vertexAt(const SurfaceMesh& m, int32_t v) {
    const auto i = static_cast<size_t>(v);
    return {m.VertexX[i], m.VertexY[i], m.VertexZ[i]};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(const Vec3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

void setNormal(SurfaceMesh& m, int32_t v, const Vec3& n) {
    const auto i = static_cast<size_t>(v);
    m.NormalX[i] = n.x;
    m.NormalY[i] = n.y;
    m.NormalZ[i] = n.z;
}

// Sets each visible vertex's normal to the normalised mean of the unit normals of the triangles it
// forms with successive neighbours. The order of a ring decides which side its normal points to,
// so all rings have to run the same way round.
void ringNormals(SurfaceMesh& m) {
    for (int32_t v = 0; v < m.NrOfVertices; v++) {
        if (m.VertexColor[static_cast<size_t>(v)] < 0)
            continue;
        const NeighborRing& ring = m.Neighbors[static_cast<size_t>(v)];
        const Vec3 p = vertexAt(m, v);
        Vec3 sum{0.0f, 0.0f, 0.0f};
        int pairs = 0;
        for (int k = 0; k < ring.count; k++) {
            const int32_t a = ring.vertices[static_cast<size_t>(k)];
            // The modulo closes the ring: with 5 neighbours the last pair is entries 4 and 0.
            const int32_t b = ring.vertices[static_cast<size_t>((k + 1) % ring.count)];
            if (m.VertexColor[static_cast<size_t>(a)] < 0 || m.VertexColor[static_cast<size_t>(b)] < 0)
                continue;
            const Vec3 pa = vertexAt(m, a), pb = vertexAt(m, b);
            // Equals (a - p) x (b - p). With p at the origin, a = (1, 0, 0) and b = (0, 1, 0) it
            // gives (0, 0, 1).
            const Vec3 n = cross({p.x - pa.x, p.y - pa.y, p.z - pa.z}, {pa.x - pb.x, pa.y - pb.y, pa.z - pb.z});
            float len = length(n);
            // A triangle without area adds a zero vector rather than NaN, yet still counts as a
            // pair.
            if (len == 0.0f)
                len = 1.0f;
            sum = {sum.x + n.x / len, sum.y + n.y / len, sum.z + n.z / len};
            pairs++;
        }
        // No neighbour pair was usable, so the vertex itself is marked unusable. The mark is set
        // during the pass, so vertices with higher indices already see it when they test their
        // neighbours.
        if (pairs == 0) {
            setNormal(m, v, {0.0f, 0.0f, 0.0f});
            m.VertexColor[static_cast<size_t>(v)] = unusableVertexColour;
            m.NoHiddenVertices = false;
            continue;
        }
        Vec3 n{sum.x / static_cast<float>(pairs), sum.y / static_cast<float>(pairs), sum.z / static_cast<float>(pairs)};
        const float len = length(n);
        if (len != 0.0f)
            n = {n.x / len, n.y / len, n.z / len};
        setNormal(m, v, n);
    }
}

// Grid meshes need no rings: vertex (r, c) has index r * columns + c, and its normal is the mean
// over the up to four faces between adjacent grid edges. Colours play no part here.
void gridNormals(SurfaceMesh& m) {
    const int32_t columns = m.GridColumns, rows = m.GridRows;
    // The product is formed in 64 bits so that it cannot overflow. A grid larger than the vertex
    // count is left with the normals it has.
    if (columns <= 0 || rows <= 0 || static_cast<qint64>(columns) * rows > m.NrOfVertices)
        return;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t c = 0; c < columns; c++) {
            const int32_t v = r * columns + c;
            const Vec3 p = vertexAt(m, v);
            auto edge = [&](int32_t rr, int32_t cc, Vec3& e) {
                if (rr < 0 || rr >= rows || cc < 0 || cc >= columns)
                    return false;
                const Vec3 q = vertexAt(m, rr * columns + cc);
                e = {q.x - p.x, q.y - p.y, q.z - p.z};
                return true;
            };
            Vec3 up{}, right{}, down{}, left{};
            const bool hasUp = edge(r - 1, c, up), hasRight = edge(r, c + 1, right), hasDown = edge(r + 1, c, down),
                       hasLeft = edge(r, c - 1, left);
            // Each pair turns the same way, so the four cross products agree in sign on a flat
            // grid. If c runs along x and r along y, up x right and right x down both give (0, 0,
            // 1). A vertex on a border has two quadrants, a corner one.
            const struct {
                bool present;
                Vec3 a, b;
            } quadrants[4] = {{hasUp && hasRight, up, right},
                              {hasRight && hasDown, right, down},
                              {hasDown && hasLeft, down, left},
                              {hasLeft && hasUp, left, up}};
            Vec3 sum{0.0f, 0.0f, 0.0f};
            int used = 0;
            for (const auto& q : quadrants) {
                if (!q.present)
                    continue;
                Vec3 n = cross(q.a, q.b);
                const float len = length(n);
                if (len != 0.0f)
                    n = {n.x / len, n.y / len, n.z / len};
                sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
                used++;
            }
            // The mean is stored without scaling it back to length 1: two faces at right angles
            // give a length of about 0.71. A grid with a single row or column has no quadrants and
            // gets zero normals.
            setNormal(m, v,
                      used ? Vec3{sum.x / static_cast<float>(used), sum.y / static_cast<float>(used),
                                  sum.z / static_cast<float>(used)}
                           : Vec3{0.0f, 0.0f, 0.0f});
        }
}

} // namespace

// Type 0 takes normals from the neighbour rings, other non-negative types from the grid. For type
// 0 the colours and rings must be filled first, and the pass may change VertexColor and clear
// NoHiddenVertices.
void computeMeshNormals(SurfaceMesh& mesh) {
    if (mesh.SurfaceType < 0 || mesh.NrOfVertices <= 0)
        return;
    if (mesh.SurfaceType == 0)
        ringNormals(mesh);
    else
        gridNormals(mesh);
}
