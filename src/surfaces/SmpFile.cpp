/*
 * Reads, appends and writes the statistical maps of a mesh. Loading and appending both go through
 * readMapFile, which fills a separate MapFileContents and checks it against the mesh; the mesh is
 * changed only once that has succeeded. Saving writes the same layout in its fullest form through
 * the same stream settings. The reader and the writer must therefore keep the same field order and
 * widths.
 */
#include "surfaces/SmpFile.h"

#include "core/FileWaiting.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace {

// Shared by reader and writer. Single precision matters because at this stream version QDataStream
// would otherwise write each float as an 8-byte double, while the size checks below count 4 bytes
// per value.
void prepareMapStream(QDataStream& stream) {
    stream.setVersion(QDataStream::Qt_4_7); // stream version 11
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

// Texts longer than this many bytes are taken as a damaged file rather than cut.
constexpr int smpTextScanLimit = 1 << 20;

struct MapFileContents {
    qint16 version = 0;
    int32_t nVertices = 0;
    int nMaps = 0;
    int32_t setType = 0;
    int32_t lags = 0;
    QByteArray surfaceFile;
    std::vector<SurfaceMap> maps;
};

QString mapFileRefused(const QString& fileName, const QString& reason) {
    return QStringLiteral("ERROR: Can not read surface map file \"%1\": %2.").arg(fileName, reason);
}

const QString versionText = QStringLiteral(
    "ERROR: This version of surface statistical maps is not supported!\nPlease upgrade to the latest Mendrel release.");
const QString verticesText =
    QStringLiteral("ERROR: Surface map does not fit to mesh - different number of vertices expected.");

// A 0-terminated text; the first 519 bytes are kept.
bool readMapText(QDataStream& in, QByteArray& text) {
    text.clear();
    for (int n = 0; n < smpTextScanLimit; n++) {
        qint8 c = 0;
        in >> c;
        if (in.status() != QDataStream::Ok)
            return false;
        if (c == 0)
            return true;
        // Bytes past the kept part are still consumed, so the stream ends up just behind the 0
        // byte and the next field is read from the right place.
        if (text.size() < maxSurfaceMapText)
            text.append(static_cast<char>(c));
    }
    return false;
}

// Reads and checks the whole file; firstPosition is the set position of the file's first map
// (for the default colours of version 1 maps).
SurfaceFileResult readMapFile(const QString& fileName, const SurfaceMesh& mesh, int firstPosition,
                              MapFileContents& contents) {
    QFile file;
    if (!openRegularFile(file, fileName))
        return SurfaceFileResult::failure(MessageKind::Warning, QStringLiteral("Can not open specified SMP file !"));
    QDataStream in(&file);
    prepareMapStream(in);
    const auto refuse = [&](const QString& reason) {
        return SurfaceFileResult::failure(MessageKind::Warning, mapFileRefused(fileName, reason));
    };
    const auto damaged = [&] { return refuse(QStringLiteral("the file is damaged or ends before its data")); };
    auto bytesLeft = [&] { return file.size() - file.pos(); };
    in >> contents.version;
    if (in.status() != QDataStream::Ok)
        return damaged();
    // Anything below 2, zero and negative numbers included, is read with the version 1 layout.
    if (contents.version >= 3)
        return SurfaceFileResult::failure(MessageKind::Warning, versionText);
    qint32 nVertices = 0;
    in >> nVertices;
    if (in.status() != QDataStream::Ok)
        return damaged();
    // Checked before any map is read; it also rules out a negative count as long as the mesh's own
    // count is not negative.
    if (nVertices != mesh.NrOfVertices)
        return SurfaceFileResult::failure(MessageKind::Warning, verticesText);
    contents.nVertices = nVertices;
    qint16 nMaps = 0, type = 0, lags = 0;
    in >> nMaps >> type >> lags;
    if (in.status() != QDataStream::Ok || nMaps < 0)
        return damaged();
    if (lags < 0)
        return refuse(QStringLiteral("its lag count %1 is negative").arg(lags));
    contents.nMaps = nMaps;
    contents.setType = type;
    contents.lags = lags;
    if (!readMapText(in, contents.surfaceFile))
        return damaged();
    // Version 2 adds 12 bytes to the 25 that every map needs besides its values. With 1000
    // vertices a map takes at least 37 + 4000 = 4037 bytes, or 4025 in version 1.
    const bool v2 = contents.version == 2;
    // Fixed fields, the name's 0 byte and the values of one map.
    const qint64 perMap = 4 + 4 + 4 + 12 + (v2 ? 1 + 3 + 3 + 1 + 4 : 0) + 1 + static_cast<qint64>(nVertices) * 4;
    // Done before the reserve, so a count that the file cannot back is refused before memory is
    // set aside for it.
    if (perMap * nMaps > bytesLeft())
        return damaged();
    contents.maps.clear();
    contents.maps.reserve(static_cast<size_t>(nMaps));
    for (int k = 0; k < nMaps; k++) {
        // The defaults stand for whatever a version 1 file lacks: switches, colours and factor.
        SurfaceMap map = defaultSurfaceMap(firstPosition + k, 0);
        qint32 kind = 0, p1 = 0, p2 = 0, p3 = 0;
        in >> kind;
        map.kind = kind;
        if (v2) {
            quint8 s = 0;
            in >> s;
            map.switch1 = s;
        }
        in >> map.lowerValue >> map.upperValue >> p1 >> p2 >> p3;
        map.params[0] = p1;
        map.params[1] = p2;
        map.params[2] = p3;
        if (v2) {
            quint8 c[6] = {}, s2 = 0;
            for (quint8& b : c)
                in >> b;
            map.colourLow = {c[0], c[1], c[2]};
            map.colourHigh = {c[3], c[4], c[5]};
            in >> s2 >> map.factor;
            map.switch2 = s2;
        }
        if (in.status() != QDataStream::Ok || !readMapText(in, map.name))
            return damaged();
        // A threshold or factor that is not a finite number would colour nothing sensibly.
        if (!std::isfinite(map.lowerValue) || !std::isfinite(map.upperValue) || !std::isfinite(map.factor))
            return refuse(QStringLiteral("map %1 has a threshold or factor that is not a finite number").arg(k + 1));
        // The first size check counted only the 0 byte of each name. Real names use up more, so
        // the space for the values is checked again before the resize.
        if (static_cast<qint64>(nVertices) * 4 > bytesLeft())
            return damaged();
        map.values.resize(static_cast<size_t>(nVertices));
        for (float& v : map.values)
            in >> v;
        if (in.status() != QDataStream::Ok)
            return damaged();
        contents.maps.push_back(std::move(map));
    }
    return SurfaceFileResult();
}

} // namespace

SurfaceFileResult loadSurfaceMaps(const QString& fileName, SurfaceMesh& mesh) {
    MapFileContents contents;
    // Numbering starts at 0 because the file's maps replace the present ones.
    SurfaceFileResult result = readMapFile(fileName, mesh, 0, contents);
    if (!result.ok)
        return result;
    mesh.maps = std::move(contents.maps);
    mesh.NrOfMapVertices = contents.nVertices;
    mesh.MapSetType = contents.setType;
    // Lags are kept for set type 3 only; saveSurfaceMaps applies the same condition.
    mesh.NrOfLags = contents.setType == 3 ? contents.lags : 0;
    mesh.OriginalSRFFile = contents.surfaceFile;
    mesh.SMPFileName = fileName.toLatin1().left(maxSurfaceMapText);
    return result;
}

SurfaceFileResult addSurfaceMaps(const QString& fileName, SurfaceMesh& mesh) {
    MapFileContents contents;
    // The new maps come after the present ones, so with 3 maps loaded the first new one gets the
    // defaults of position 3.
    SurfaceFileResult result = readMapFile(fileName, mesh, mesh.nrOfSurfaceMaps(), contents);
    if (!result.ok)
        return result;
    if (contents.setType != mesh.MapSetType)
        return SurfaceFileResult::failure(
            MessageKind::Warning, QStringLiteral("ERROR: Surface maps do not fit - different statistical type."));
    for (SurfaceMap& map : contents.maps)
        mesh.maps.push_back(std::move(map));
    mesh.NrOfMapVertices = contents.nVertices;
    mesh.OriginalSRFFile = contents.surfaceFile;
    mesh.SMPFileName = fileName.toLatin1().left(maxSurfaceMapText);
    return result;
}

SurfaceFileResult saveSurfaceMaps(const QString& fileName, SurfaceMesh& mesh) {
    if (mesh.maps.empty()) {
        SurfaceFileResult nothing;
        nothing.ok = false;
        return nothing;
    }
    mesh.SMPFileName = fileName.toLatin1().left(maxSurfaceMapText);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save keeps the earlier file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return SurfaceFileResult::failure(MessageKind::Warning,
                                          QStringLiteral("Can not open specified SMP file for writing !"));
    QDataStream out(&file);
    prepareMapStream(out);
    auto writeText = [&](const QByteArray& text) {
        // Cut to the length readMapText keeps. The bytes go out raw because streaming a QByteArray
        // would put a length in front of it.
        const QByteArray kept = text.left(maxSurfaceMapText);
        out.writeRawData(kept.constData(), static_cast<int>(kept.size()));
        out << qint8(0);
    };
    out << qint16(2) << qint32(mesh.NrOfMapVertices) << qint16(mesh.nrOfSurfaceMaps()) << qint16(mesh.MapSetType)
        << qint16(mesh.MapSetType == 3 ? mesh.NrOfLags : 0);
    writeText(mesh.OriginalSRFFile);
    for (const SurfaceMap& map : mesh.maps) {
        out << qint32(map.kind) << quint8(map.switch1) << map.lowerValue << map.upperValue << qint32(map.params[0])
            << qint32(map.params[1]) << qint32(map.params[2]);
        out << map.colourLow.red << map.colourLow.green << map.colourLow.blue << map.colourHigh.red
            << map.colourHigh.green << map.colourHigh.blue << quint8(map.switch2) << map.factor;
        writeText(map.name);
        // A map with fewer values than vertices is filled up with zeros, because a reader expects
        // one float per vertex.
        for (int32_t v = 0; v < mesh.NrOfVertices; v++)
            out << (static_cast<size_t>(v) < map.values.size() ? map.values[static_cast<size_t>(v)] : 0.0f);
    }
    // Without a commit() the temporary file is dropped, so after a stream fault the target is left
    // alone.
    if (out.status() != QDataStream::Ok || !file.commit())
        return SurfaceFileResult::failure(MessageKind::Warning,
                                          QStringLiteral("Can not open specified SMP file for writing !"));
    return SurfaceFileResult();
}
