#pragma once
// The pixel-data tag in a DICOM file's bytes, cutting mosaics, and the names of the scanner files of
// the DICOM data types.

#include <QString>

#include <cstdint>

// The pixel-data tag (7FE0,0010) at offset p: the group bytes E0 7F or 7F E0 followed by the
// element bytes 10 00 (little-endian) or 00 10 (big-endian); explicitOW when "OW" follows.
struct PixelTagMatch {
    bool found = false;
    int byteOrder = 0; // 1 little-endian, 2 big-endian
    bool explicitOW = false;
};
PixelTagMatch matchPixelDataTag(const char* data, int64_t size, int64_t p);
// The first even offset from on (from itself even) that holds the tag, with its match; -1 when none.
int64_t nextPixelDataTag(const char* data, int64_t size, int64_t from, PixelTagMatch& match);

// Where a file's image samples begin and their byte order (1 little-endian, 2 big-endian).
struct PixelDataLocation {
    bool found = false;
    int64_t offset = 0;
    int byteOrder = 0;
};

struct MosaicGeometry {
    int mosaicColumns = 0;
    int mosaicRows = 0;
    int columns = 0; // of a slice
    int rows = 0;
    int slices = 0;
};
// Empty when the mosaic holds every slice of a volume; else the message that says why not.
QString mosaicGeometryProblem(const MosaicGeometry& geometry);
// How cutMosaic copies the tile rows: with AVX2 moves where the processor has them (best), or
// portably. Every way gives the same samples.
enum class MosaicCopy { portable, avx2, best };
// Whether the processor runs the copy (best and portable always).
bool mosaicCopyAvailable(MosaicCopy copy);
// Cuts the mosaic (mosaicColumns x mosaicRows samples at pixels) into slices of volume, tiles
// taken row by row from the top left. The geometry must have passed mosaicGeometryProblem.
void cutMosaic(const char* pixels, bool swap, const MosaicGeometry& geometry, uint16_t* volume,
               MosaicCopy copy = MosaicCopy::best);

// prefix, delimiter, volume field, delimiter, image field, ".", extension; the numbers padded
// with zeros to width digits (no padding for width -1).
QString dicomScannerFileName(const QString& prefix, const QString& delimiter, int volumeField, int imageField,
                             int width, const QString& extension);

// joinPath(folder, dicomScannerFileName(...)) written into path in place: a path that already has
// the capacity is not reallocated, so that a run's readers build one path per slice file without
// allocating.
void writeDicomScannerFilePath(QString& path, const QString& folder, const QString& prefix, const QString& delimiter,
                               int volumeField, int imageField, int width, const QString& extension);

struct InplaneNaming {
    bool valid = false; // false when the name holds no delimiter
    QString prefix;     // the name without extension up to its last delimiter
    int firstImageNr = 0;
    int width = -1;
};
InplaneNaming splitInplaneFileName(const QString& firstFileName, const QString& delimiter);
QString inplaneFileName(const InplaneNaming& naming, const QString& delimiter, int slice, const QString& extension);
