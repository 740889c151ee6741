#pragma once
// Siemens IMA image files: a 6144-byte header followed by the samples of one slice or of one
// square mosaic of slices. The names, the calibration the header holds and the cutting of
// mosaics into slices.

#include "scanner/ScannerHeaderGeometry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr qint64 siemensImaHeaderBytes = 6144;

// "patient-study-image.ima", the numbers in decimal without padding (wide enough for a settings
// number plus a slice or volume count).
QString siemensImaFileName(qint64 patientId, qint64 studyNr, qint64 imageNr);

// The header's slice thickness, slice gap (distance factor x thickness) and field of view, 8-byte
// IEEE numbers in the data's byte order, and the pixel sizes they give for the run's matrix.
// Empty on success; else the message that says what is wrong with the file at path, and the
// geometry is left as it was.
QString parseSiemensImaHeader(const QByteArray& bytes, const QString& path, bool bigEndian, int columns, int rows,
                              ScannerHeaderGeometry& geometry);

// Which tiles of a volume's mosaic files become which slices: the first file gives slices 0 ..
// firstFileTiles - 1, a second file (when a mosaic does not hold all slices) slices tilesPerMosaic
// onwards; slices that two files do not hold stay empty.
struct SiemensMosaicPlan {
    int tilesPerRow = 0;
    int tilesPerMosaic = 0;
    int firstFileTiles = 0;
    int secondFileTiles = 0; // 0: the volume lies in one file
};
// Empty when every tile the plan takes lies inside the resolution x resolution mosaic; else why not.
QString siemensMosaicPlan(int resolution, int columns, int rows, int slices, int tilesPerMosaic, int filesPerVolume,
                          SiemensMosaicPlan& plan);
// Copies tiles 0 .. tiles - 1 of the mosaic (resolution x resolution samples) into consecutive
// slices of columns x rows samples from destination on. The plan must have been checked.
void cutSiemensMosaic(const uint16_t* mosaic, int resolution, int tilesPerRow, int columns, int rows, int tiles,
                      uint16_t* destination);
