#pragma once
// The AMR file (.amr): the grey slice images of a run as the offline product reads them, a signed
// 16-bit little-endian image count followed by that many 8-bit colour-indexed BMP files.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

// The views' drawing tables that the images are coded with: 216 grey levels and 20 map colours.
struct AmrColorTables {
    unsigned char greyRed[216] = {}, greyGreen[216] = {}, greyBlue[216] = {};
    unsigned char mapRed[20] = {}, mapGreen[20] = {}, mapBlue[20] = {};
};

// The FMR name up to its last '.' + ".amr" or "_Inplane.amr"; "realtime.amr" without a '.'.
QString amrFileName(const QString& fmrFileName, bool inplane);

// Entries 0-9 nearly black (i + 1, i + 2, i + 3), 10-225 the grey levels, 226-245 the map colours,
// 246-255 white; all opaque.
QVector<QRgb> amrColorTable(const AmrColorTables& tables);
// The indexed image of one slice image: each pixel 10 + k, k the highest grey level whose red
// component is the pixel's red component (0 when none is).
QImage amrSliceImage(const QImage& slice, const AmrColorTables& tables);

enum class AmrBuildStatus { Built, MissingImage, EncodeFailed };
struct AmrBuild {
    AmrBuildStatus status = AmrBuildStatus::Built;
    int slice = 0; // 0-based slice of a failure
    QByteArray bytes;
};
// The whole file of the first count images; every image must be present.
AmrBuild buildAmrFile(const QVector<QImage>& slices, int count, const AmrColorTables& tables);

// The image count of the file; 0 for fewer than two bytes.
int amrImageCount(const QByteArray& bytes);

enum class AmrReadStatus { Read, Damaged };
struct AmrRead {
    AmrReadStatus status = AmrReadStatus::Read;
    int slice = 0; // 0-based image that could not be read
    QVector<QImage> images;
};
// Reads count (>= 0) images, each exactly one BMP whose length follows from its own headers
// (pixel data offset plus padded rows, uncompressed BMPs only), and applies each image's colour
// table to tables: grey level k takes the image's colour 10 + k when the image has that many
// colours and becomes white otherwise; map colour j takes colour 226 + j when present. Pixel
// indices above 225 become 225. The images are returned as 32-bit RGB. On Damaged, tables and
// images are not to be used.
AmrRead parseAmrFile(const QByteArray& bytes, int count, AmrColorTables& tables);
