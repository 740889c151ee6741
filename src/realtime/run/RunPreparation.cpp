/*
 * Turns a run's settings and image header values into checked dimensions, mosaic layout, file
 * numbers, slice geometry and a buffer size. runDimensionsProblem comes first, because
 * siemensMosaicLayout divides by values it checks. siemensRunNumbers marks pixel data with -1 for
 * patient and run, and runFileNumbering passes that mark on. headerSliceGeometry supplies the
 * spacing and field of view that headerPositionBlock copies into the position block.
 */
#include "realtime/run/RunPreparation.h"

#include "scanner/ScannerDataTypes.h"

#include <cstdint>
#include <limits>

QString runDimensionsProblem(int columns, int rows, int slices, bool mosaicSequence, int mosaicResolution,
                             const QString& settingsFile) {
    if (columns <= 0 || rows <= 0 || slices <= 0)
        return QStringLiteral("ERROR: Matrix size %1 x %2 with %3 slices can not be used for a run!\n\nCheck "
                              "settings file: \"%4\".")
            .arg(columns)
            .arg(rows)
            .arg(slices)
            .arg(settingsFile);
    // A resolution below the column count would give 0 tiles per row, and so a division by zero in
    // siemensMosaicLayout.
    if (mosaicSequence && mosaicResolution < columns)
        return QStringLiteral("ERROR: Siemens mosaic resolution %1 is smaller than the matrix size %2!\n\nCheck "
                              "settings file: \"%3\".")
            .arg(mosaicResolution)
            .arg(columns)
            .arg(settingsFile);
    return QString();
}

namespace {

// Siemens pixel-data files: mosaics numbered without patient and run.
const QLatin1String siemensPixelData("SIEMENSPIXELDATA");

} // namespace

bool siemensMosaicLayoutApplies(const QString& dataType) {
    // The current name is compared as written, while the old name and the pixel-data name are
    // compared in upper case.
    const QString upper = dataType.toUpper();
    const ScannerDataTypeRow& ima = scannerDataTypeRow(ScannerDataType::SiemensIma);
    return dataType == QLatin1String(ima.name) || upper == QLatin1String(ima.oldName) || upper == siemensPixelData;
}

bool siemensNumberingApplies(const QString& dataType) {
    // The comparison keeps the letter case, so a lower-case pixel-data name gets the mosaic layout
    // but not this numbering.
    return isExactScannerDataTypeName(dataType, ScannerDataType::SiemensIma) || dataType == siemensPixelData;
}

bool isSiemensPixelData(const QString& dataType) {
    return dataType.toUpper() == siemensPixelData;
}

MosaicLayout siemensMosaicLayout(int mosaicResolution, int columns, int slices) {
    // Example: resolution 384 with 64 columns gives 6 tiles per row and 36 images per file; 40
    // slices then need 1 full file and 1 partly filled one.
    const int tilesPerRow = mosaicResolution / columns;
    MosaicLayout layout;
    layout.imagesPerFile = tilesPerRow * tilesPerRow;
    layout.filesPerVolume = slices / layout.imagesPerFile + (slices % layout.imagesPerFile != 0 ? 1 : 0);
    return layout;
}

RunNumbering runFileNumbering(const RunNumberingInput& in) {
    RunNumbering numbering;
    const int s = in.skippedVolumes;
    if (siemensNumberingApplies(in.dataType)) {
        // A mosaic sequence advances one number per volume, other files one per slice. Skipping 3
        // volumes of 20 slices from image 1 starts at 4 or at 61.
        const int imagesSkipped = in.mosaicSequence ? s : s * in.slices;
        numbering.setsPatientAndRun = true;
        numbering.filePatientNr = in.patientNr;
        // Without a fixed run number, the skipped volumes advance the run number.
        numbering.fileRunNr = in.fixedRunNumber ? in.runNr : s + in.runNr;
        // Adding skipped volumes to a run number of -1 would lose the mark, for example 3 - 1 = 2,
        // so it is restored here.
        if (numbering.filePatientNr == -1)
            numbering.fileRunNr = -1;
        numbering.setsFirstImageNr = true;
        numbering.firstImageNr = imagesSkipped + in.firstImageNr;
        return numbering;
    }
    // The lookup can yield no row, hence the null tests below. Types matched by neither branch
    // leave both flags false.
    const ScannerDataTypeRow* row = scannerDataTypeNamed(in.dataType, false);
    if (row && row->read == ScannerVolumeRead::GeI) {
        // An index into the list of expected files.
        numbering.setsFirstImageNr = true;
        numbering.firstImageNr = s * in.slices;
    } else if (row && row->read == ScannerVolumeRead::GeXDicom) {
        // Numbers start at 1 here and at 0 in the branch above: 2 skipped volumes of 30 slices
        // give 61 against 60. Neither uses the settings' first image number.
        numbering.setsFirstImageNr = true;
        numbering.firstImageNr = s * in.slices + 1;
    }
    return numbering;
}

void siemensRunNumbers(const QString& dataType, int& patientNr, int& runNr) {
    if (isSiemensPixelData(dataType))
        patientNr = runNr = -1;
}

HeaderSliceGeometry headerSliceGeometry(float sliceThickness, float spacingBetweenSlices, float pixelSpacingX,
                                        float pixelSpacingY, int columns, int rows) {
    HeaderSliceGeometry g;
    g.sliceThickness = sliceThickness;
    // Spacing 3.75 with thickness 3 gives a gap of 0.75; slices spaced closer than their thickness
    // give a negative gap.
    g.sliceGap = spacingBetweenSlices - sliceThickness;
    g.sliceDistance = g.sliceGap + g.sliceThickness;
    g.pixelSizeX = pixelSpacingX;
    g.pixelSizeY = pixelSpacingY;
    g.fovCols = static_cast<float>(columns) * pixelSpacingX;
    g.fovRows = static_cast<float>(rows) * pixelSpacingY;
    return g;
}

SlicePositionInfo headerPositionBlock(const float slice1Center[3], const float sliceNCenter[3],
                                      const float rowDirection[3], const float columnDirection[3], int columns,
                                      int rows, const HeaderSliceGeometry& geometry) {
    SlicePositionInfo p;
    p.posInfosVerified = 1;
    p.coordinateSystem = 1;
    for (int i = 0; i < 3; i++) {
        p.slice1Center[i] = slice1Center[i];
        p.sliceNCenter[i] = sliceNCenter[i];
        p.rowDir[i] = rowDirection[i];
        p.colDir[i] = columnDirection[i];
    }
    p.nRows = rows;
    p.nCols = columns;
    p.fovRows = geometry.fovRows;
    p.fovCols = geometry.fovCols;
    p.sliceThickness = geometry.sliceThickness;
    p.gapThickness = geometry.sliceGap;
    return p;
}

std::size_t pluginMapFloatCount(int maps, int columns, int rows, int slices) {
    // Excluding non-positive values first matters, because a negative int would become a huge
    // number in the unsigned casts below.
    if (maps <= 0 || columns <= 0 || rows <= 0 || slices <= 0)
        return 0;
    // Four positive ints multiply to less than 2^124, so the product cannot overflow 128 bits
    // before it is compared.
    const unsigned __int128 count = static_cast<unsigned __int128>(maps) * static_cast<unsigned>(columns) *
                                    static_cast<unsigned>(rows) * static_cast<unsigned>(slices);
    // The limit is in floats, so that the size in bytes still fits a ptrdiff_t.
    const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(float));
    return count > limit ? 0 : static_cast<std::size_t>(count);
}
