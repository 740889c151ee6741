/*
 * Supplies one small SurfaceMesh with known values in memory, and a stream writer that lays such a
 * mesh out as file bytes. The writer appends to a single buffer through a QDataStream, and its
 * writing calls return the builder, so a chain of calls reads in the order of the bytes. What a
 * version adds is decided inside mesh(): the two colours from 1.0, the strips from 3.0.
 */
#pragma once
// A tetrahedron mesh with rings, triangles and one strip, and a byte builder for hand-made surface
// files of any version.

#include "surfaces/SurfaceMesh.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <vector>

inline SurfaceMesh tetrahedron() {
    SurfaceMesh m;
    m.SurfaceType = 0;
    m.NrOfVertices = 4;
    m.NrOfTriangles = 4;
    m.CenterX = 128.0f;
    m.CenterY = 127.5f;
    m.CenterZ = 129.25f;
    m.VertexX = {100.0f, 110.5f, 100.0f, 100.0f};
    m.VertexY = {100.0f, 100.0f, 112.25f, 100.0f};
    m.VertexZ = {100.0f, 100.0f, 100.0f, 90.75f};
    m.NormalX = m.NormalY = m.NormalZ = {0.0f, 0.0f, 0.0f, 0.0f};
    // One code of each of four kinds: 0 gives Color0, 7 gives Color1, 1003 a map colour and
    // 0x3F102030 a packed red 16, green 32, blue 48.
    m.VertexColor = {0, 7, 1003, 0x3F102030};
    m.Color0 = {0.9f, 0.8f, 0.7f, 1.0f};
    m.Color1 = {0.1f, 0.2f, 0.3f, 0.5f};
    m.Neighbors.resize(4);
    const int rings[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
    for (int v = 0; v < 4; v++) {
        m.Neighbors[static_cast<size_t>(v)].count = 3;
        for (int k = 0; k < 3; k++)
            m.Neighbors[static_cast<size_t>(v)].vertices[static_cast<size_t>(k)] = rings[v][k];
    }
    // Every edge is run through once in each direction, so all four faces wind alike; the rings
    // above follow the same turning sense.
    m.Triangles = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    m.HasTriangleStrips = true;
    m.NrOfStripElements = 5;
    m.TriangleStrips = {0, 1, 2, 3, -1};
    m.Shown = true;
    return m;
}

// Builds surface file bytes field by field (little-endian, 4-byte floats).
class SrfBytes {
public:
    SrfBytes() : out_(&bytes_, QIODevice::WriteOnly) {
        out_.setVersion(QDataStream::Qt_4_7);
        out_.setByteOrder(QDataStream::LittleEndian);
        // Without this, a float would go out as an 8-byte double.
        out_.setFloatingPointPrecision(QDataStream::SinglePrecision);
    }
    SrfBytes& f(float v) {
        out_ << v;
        return *this;
    }
    SrfBytes& i(qint32 v) {
        out_ << v;
        return *this;
    }
    SrfBytes& text(const QByteArray& t) {
        out_.writeRawData(t.constData(), static_cast<int>(t.size()));
        out_ << qint8(0);
        return *this;
    }
    // The tetrahedron's fields for `version`; ringCount and triangleIndex replace the first ring's
    // count and the first triangle index when not -1.
    SrfBytes& mesh(float version, const SurfaceMesh& m, int firstRingCount = -1, int firstTriangleIndex = -1) {
        f(version).i(0).i(m.NrOfVertices).i(m.NrOfTriangles).f(m.CenterX).f(m.CenterY).f(m.CenterZ);
        for (const auto* a : {&m.VertexX, &m.VertexY, &m.VertexZ, &m.NormalX, &m.NormalY, &m.NormalZ})
            for (const float x : *a)
                f(x);
        if (version >= 1.0f)
            for (const auto* c : {&m.Color0, &m.Color1})
                for (const float x : *c)
                    f(x);
        for (const int c : m.VertexColor)
            i(c);
        for (int v = 0; v < m.NrOfVertices; v++) {
            const NeighborRing& r = m.Neighbors[static_cast<size_t>(v)];
            const int count = v == 0 && firstRingCount >= 0 ? firstRingCount : r.count;
            i(count);
            // The two remainders let firstRingCount exceed the real ring: the slot stays below
            // maxRingNeighbours and the written index below NrOfVertices, so the count is the only
            // odd value.
            for (int k = 0; k < count; k++)
                i(r.vertices[static_cast<size_t>(k % maxRingNeighbours)] % m.NrOfVertices);
        }
        for (size_t t = 0; t < m.Triangles.size(); t++)
            i(t == 0 && firstTriangleIndex >= 0 ? firstTriangleIndex : m.Triangles[t]);
        if (version >= 3.0f) {
            i(m.NrOfStripElements);
            for (const int s : m.TriangleStrips)
                i(s);
        }
        return *this;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    // Must stay declared before out_, whose constructor takes this buffer's address.
    QByteArray bytes_;
    QDataStream out_;
};
