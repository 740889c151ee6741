// Run preparation from the headers of the scanner files: the header record, the voxel size, and for
// GE MRDC runs the GE Signa HDxt watch folder and the slice geometry.
#include "app/document/run/ScannerHeaderPreparation.h"
#include "scanner/ScannerDataTypes.h"

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "app/window/KestrionScanner.h"
#include "core/Geometry.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "scanner/MrdcFiles.h"

// Copies slice geometry from DICOM headers into the run's document. The watch folder rule comes
// first, since it settles the folder and series number before the first volume is read; the
// geometry step follows that read and branches on the data type's header check. All header reads
// share the window's single header record, and each read resets it, so values must be taken out
// before the next file is read. A false result ends the preparation.
bool readScannerFileHeader(const QString& path, DicomHeaderInfo& header) {
    resetDicomHeaderInfo(header);
    return readDicomHeader(path, header);
}

// Stores the voxel size in the document and also returns the whole record, because callers still
// need its field of view for the default FoV and the position block.
HeaderSliceGeometry takeHeaderVoxelSize(QtMendrelDoc& d, const DicomHeaderInfo& header) {
    const HeaderSliceGeometry g =
        headerSliceGeometry(header.sliceThickness, header.spacingBetweenSlices, header.pixelSpacingX,
                            header.pixelSpacingY, d.ResolutionX, d.ResolutionY);
    d.SliceThickness = g.sliceThickness;
    d.SliceGap = g.sliceGap;
    d.sliceDistance = g.sliceDistance;
    d.InplaneResolutionY = g.pixelSizeY;
    d.InplaneResolutionX = g.pixelSizeX;
    return g;
}

bool applyHdxtWatchFolderRule(QtMendrelDoc& d) {
    const HdxtWatchFolder folder = resolveHdxtWatchFolder(d.WatchFolder);
    switch (folder.kind) {
    case HdxtFolderKind::Series:
    case HdxtFolderKind::Exam:
        // The resolved folder replaces the configured one, so later reads use it together with the
        // series number.
        d.WatchFolder = folder.watchFolder;
        d.hdxtSeriesNr = folder.seriesNr;
        return true;
    // Stops the preparation without a message from this function; only the wrong-folder case
    // reaches the warning below.
    case HdxtFolderKind::ExamWithoutSeries:
        return false;
    case HdxtFolderKind::Wrong:
        break;
    }
    warningMessageBox(QStringLiteral("Wrong watch folder specified for GE Signa HDxt data. The watch folder must "
                                     "point to a exam or series folder."),
                      QString());
    return false;
}

namespace {

// The voxel size of the header into the document; false after the warning when the header's
// matrix is not the run's.
bool takeVoxelGeometry(QtMendrelDoc& d, const DicomHeaderInfo& header, HeaderSliceGeometry& g) {
    // The document takes the header's voxel size before the matrix is compared, so it stays
    // changed even when the check fails.
    g = takeHeaderVoxelSize(d, header);
    // Columns belong to X and rows to Y: a header with 64 columns and 128 rows passes only for
    // ResolutionX 64 and ResolutionY 128.
    if (header.columns == d.ResolutionX && header.rows == d.ResolutionY)
        return true;
    warningMessageBox(QStringLiteral("ERROR - dimensions of DICOM file (%1 x %2) do not match those in KSR file (%3 x "
                                     "%4) !")
                          .arg(header.rows)
                          .arg(header.columns)
                          .arg(d.ResolutionY)
                          .arg(d.ResolutionX),
                      QString());
    return false;
}

bool warnNoPositions() {
    warningMessageBox(QStringLiteral("ERROR - Can nor get DICOM slice position values!"), QString());
    return false;
}

bool takeHdxtGeometry(QtMendrelDoc& d, DicomHeaderInfo& header) {
    HeaderSliceGeometry g;
    if (!readScannerFileHeader(d.hdxtFirstSliceFile, header) || !takeVoxelGeometry(d, header, g))
        return false;
    // The field of view is recomputed from matrix and pixel size and rounded to a whole number:
    // 128 pixels of 1.719 give 220.032, stored as 220. The position block below receives the same
    // rounded values.
    g.fovCols = static_cast<float>(roundToInt(double(d.ResolutionX) * d.InplaneResolutionX));
    g.fovRows = static_cast<float>(roundToInt(double(d.ResolutionY) * d.InplaneResolutionY));
    d.defaultFoVCols = g.fovCols;
    d.defaultFoVRows = g.fovRows;
    if (!d.setSliceCenterFromDicomPosition(QString::fromLatin1(header.imagePositionPatient), 1))
        return warnNoPositions();
    if (!d.setSliceDirectionsFromDicomOrientation(QString::fromLatin1(header.imageOrientationPatient))) {
        warningMessageBox(QStringLiteral("ERROR - Can nor get DICOM slice orientation values!"), QString());
        return false;
    }
    // This overwrites the first slice's header; its position, directions and voxel size are
    // already in the document or in g.
    if (!readScannerFileHeader(d.hdxtLastSliceFile, header))
        return false;
    if (!d.setSliceCenterFromDicomPosition(QString::fromLatin1(header.imagePositionPatient), 2))
        return warnNoPositions();
    // The header positions are those of the slices' first pixels.
    for (float* centre : {d.slice1Center, d.sliceNCenter}) {
        // The centre array is both source and destination, so the corner is copied first. The row
        // and column directions must already be set here.
        const float corner[3] = {centre[0], centre[1], centre[2]};
        sliceCentreFromCorner(corner, d.rowDirection, d.columnDirection, d.ResolutionX, d.ResolutionY,
                              d.InplaneResolutionX, d.InplaneResolutionY, centre);
    }
    d.positionsFromHeader = 1;
    d.setPositionBlock(headerPositionBlock(d.slice1Center, d.sliceNCenter, d.rowDirection, d.columnDirection,
                                           d.ResolutionX, d.ResolutionY, g));
    return true;
}

bool takeGEXDicomGeometry(QtMendrelDoc& d, DicomHeaderInfo& header, int firstImageNr) {
    // The first number adds the series number to the image number, widened to 64 bits before the
    // addition so that the sum cannot overflow an int. Image 1 of series 5 gives the numbers 6 and
    // 1.
    const QString firstFile = joinPath(d.WatchFolder, mrdcFileName(qint64(firstImageNr) + d.GESeriesNr, firstImageNr));
    HeaderSliceGeometry g;
    if (!readScannerFileHeader(firstFile, header) || !takeVoxelGeometry(d, header, g))
        return false;
    d.defaultFoVCols = g.fovCols;
    d.defaultFoVRows = g.fovRows;
    return true;
}

} // namespace

// Data types with neither MRDC header check, including unknown names, succeed with the document
// unchanged.
bool takeMrdcHeaderGeometry(QtMendrelDoc& d, Kestrion& window, int firstImageNr) {
    const ScannerDataTypeRow* row = scannerDataTypeNamed(d.DataType, false);
    const ScannerHeaderCheck check = row ? row->headerCheck : ScannerHeaderCheck::None;
    if (check == ScannerHeaderCheck::MrdcHdxt)
        return takeHdxtGeometry(d, *window.dicomHeaderInfo);
    if (check == ScannerHeaderCheck::MrdcExcite)
        return takeGEXDicomGeometry(d, *window.dicomHeaderInfo, firstImageNr);
    return true;
}
