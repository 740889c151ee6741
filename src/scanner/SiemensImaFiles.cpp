/*
 * Builds image file names, takes four calibration numbers from fixed header offsets and splits
 * mosaics into slices. The header reader checks every value before it writes to the geometry, so a
 * refusal cannot leave it half filled. For mosaics, siemensMosaicPlan has to succeed first:
 * cutSiemensMosaic checks no bounds and relies on the tile limits that the plan tests.
 */
#include "scanner/SiemensImaFiles.h"

#include "core/ByteOrder.h"

#include <algorithm>
#include <bit>

namespace {

struct ImaField {
    qint64 offset;
    const char* what;
    bool mayBeGapOrZero;
};

// The distance factor is the gap as a fraction of the thickness.
constexpr ImaField thicknessField{1544, "slice thickness", false};
constexpr ImaField distanceFactorField{4136, "slice distance factor", true};
constexpr ImaField fovRowsField{3744, "field-of-view height", false};
constexpr ImaField fovColsField{3752, "field-of-view width", false};

} // namespace

QString siemensImaFileName(qint64 patientId, qint64 studyNr, qint64 imageNr) {
    return QStringLiteral("%1-%2-%3.ima").arg(patientId).arg(studyNr).arg(imageNr);
}

QString parseSiemensImaHeader(const QByteArray& bytes, const QString& path, bool bigEndian, int columns, int rows,
                              ScannerHeaderGeometry& geometry) {
    if (bytes.size() < siemensImaHeaderBytes)
        return QStringLiteral("ERROR: The header of file \"%1\" ends after %2 of its %3 bytes !")
            .arg(path)
            .arg(bytes.size())
            .arg(siemensImaHeaderBytes);
    double values[4] = {};
    // This order fixes what values[0] to values[3] mean below.
    const ImaField fields[4] = {thicknessField, distanceFactorField, fovRowsField, fovColsField};
    for (int i = 0; i < 4; i++) {
        // The highest offset is 4136, so its eight bytes end at 4144, inside the 6144 bytes
        // checked above.
        values[i] = std::bit_cast<double>(byteorder::load64(bytes.constData() + fields[i].offset, bigEndian));
        const QString problem =
            headerLengthProblem(values[i], QLatin1String(fields[i].what), fields[i].mayBeGapOrZero, path);
        if (!problem.isEmpty())
            return problem;
    }
    const float thickness = static_cast<float>(values[0]);
    const float gap = static_cast<float>(values[1]) * thickness;
    // Two accepted values can still give a gap that is too long: factor 300 with 5 mm slices makes
    // 1500 mm.
    const QString gapProblem = headerLengthProblem(gap, QStringLiteral("slice gap"), true, path);
    if (!gapProblem.isEmpty())
        return gapProblem;
    geometry.sliceThickness = thickness;
    geometry.sliceGap = gap;
    geometry.fovRows = static_cast<float>(values[2]);
    geometry.fovCols = static_cast<float>(values[3]);
    // Without a positive matrix size there is nothing to divide by, and the pixel size keeps what
    // the caller passed in.
    if (columns > 0)
        geometry.pixelWidth = *geometry.fovCols / static_cast<float>(columns);
    if (rows > 0)
        geometry.pixelHeight = *geometry.fovRows / static_cast<float>(rows);
    return QString();
}

QString siemensMosaicPlan(int resolution, int columns, int rows, int slices, int tilesPerMosaic, int filesPerVolume,
                          SiemensMosaicPlan& plan) {
    SiemensMosaicPlan p;
    const QString problem = QStringLiteral("ERROR: A Siemens mosaic of %1 x %1 pixels can not hold %2 slices of %3 x "
                                           "%4 pixels in %5 files !")
                                .arg(resolution)
                                .arg(slices)
                                .arg(columns)
                                .arg(rows)
                                .arg(filesPerVolume);
    if (resolution <= 0 || columns <= 0 || rows <= 0 || slices <= 0 || columns > resolution)
        return problem;
    // At least 1, since columns > resolution was refused above; the divisions below depend on
    // that.
    p.tilesPerRow = resolution / columns;
    p.tilesPerMosaic = tilesPerMosaic;
    const bool twoFiles = filesPerVolume >= 2;
    // For 40 slices with 36 tiles per mosaic, two files give 36 and 4 tiles; a single file has to
    // hold all 40.
    p.firstFileTiles = twoFiles ? std::min(tilesPerMosaic, slices) : slices;
    p.secondFileTiles = twoFiles ? std::clamp(slices - tilesPerMosaic, 0, tilesPerMosaic) : 0;
    // Every tile taken must lie inside the mosaic: within its tile columns and, row of tiles by
    // row of tiles, within its height.
    for (const int tiles : {p.firstFileTiles, p.secondFileTiles}) {
        // Rounds up to whole rows of tiles. With 64 x 64 slices in a 384 mosaic, 36 tiles need 6
        // rows (384, fits) and 37 need 7 (448, refused).
        const qint64 tileRows = (qint64(tiles) + p.tilesPerRow - 1) / p.tilesPerRow;
        if (tiles < 0 || tileRows * rows > resolution)
            return problem;
    }
    if (twoFiles && tilesPerMosaic <= 0)
        return problem;
    plan = p;
    return QString();
}

void cutSiemensMosaic(const uint16_t* mosaic, int resolution, int tilesPerRow, int columns, int rows, int tiles,
                      uint16_t* destination) {
    const std::size_t sliceSamples = std::size_t(columns) * rows;
    for (int t = 0; t < tiles; t++) {
        const std::size_t top = std::size_t(t / tilesPerRow) * rows;
        const std::size_t left = std::size_t(t % tilesPerRow) * columns;
        for (int y = 0; y < rows; y++) {
            const uint16_t* from = mosaic + (top + y) * resolution + left;
            std::copy(from, from + columns, destination + t * sliceSamples + std::size_t(y) * columns);
        }
    }
}
