/*
 * Packs slice images into the bytes of one AMR file and unpacks them again. For writing,
 * amrSliceImage turns pixel colours into palette indices by way of the grey table, and
 * buildAmrFile encodes each result as a BMP behind the image count. For reading, the images follow
 * each other without a length entry, so bmpLength works out where each one ends before the image
 * loader gets the bytes. The caller passes the expected count to parseAmrFile, which also fills
 * the colour tables from the images.
 */
#include "realtime/outputs/AmrFile.h"

#include "core/ByteOrder.h"

#include <QBuffer>
#include <QImageWriter>

#include <cstdlib>

namespace {

// Indices 10 to 225 make 225 - 10 + 1 = 216 grey levels, the size of the grey arrays in
// AmrColorTables; these constants and the array sizes have to change together.
constexpr int firstGreyIndex = 10;
constexpr int lastGreyIndex = 225;
constexpr int firstMapIndex = 226;
constexpr int greyLevels = 216;
constexpr int mapColors = 20;
constexpr qint64 bmpHeadersSize = 14 + 40;

// The length of the uncompressed BMP at offset, or 0 when its headers are not those of one that
// fits into the bytes left.
qint64 bmpLength(const QByteArray& bytes, qint64 offset) {
    const qint64 left = bytes.size() - offset;
    if (left < bmpHeadersSize)
        return 0;
    const char* head = bytes.constData() + offset;
    if (head[0] != 'B' || head[1] != 'M')
        return 0;
    const qint64 pixelOffset = loadUint32(head + 10);
    const qint64 infoSize = loadUint32(head + 14);
    const qint64 width = loadInt32(head + 18);
    // A negative height marks rows stored from top to bottom. Widening before std::abs keeps the
    // smallest 32-bit value from overflowing.
    const qint64 height = std::abs(static_cast<qint64>(loadInt32(head + 22)));
    const int bitsPerPixel = loadUint16(head + 28);
    const quint32 compression = loadUint32(head + 30);
    // Compression 3 only adds colour masks; the pixels stay uncompressed, so the row formula below
    // still holds.
    const bool uncompressed = compression == 0 || (compression == 3 && (bitsPerPixel == 16 || bitsPerPixel == 32));
    const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
                            bitsPerPixel == 24 || bitsPerPixel == 32;
    if (infoSize < 40 || width < 1 || width > 65536 || height < 1 || height > 65536 || !uncompressed || !knownDepth ||
        pixelOffset < 14 + infoSize)
        return 0;
    // Rows are padded to whole 4-byte words: 5 pixels of 8 bits give (40 + 31) / 32 = 2 words, so
    // 8 bytes. The size limits above keep the product with height far inside 64 bits.
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const qint64 length = pixelOffset + rowBytes * height;
    return length <= left ? length : 0;
}

void applyColorTable(const QImage& image, AmrColorTables& tables) {
    const int colors = image.colorCount();
    for (int k = firstGreyIndex; k <= lastGreyIndex; k++) {
        const int level = k - firstGreyIndex;
        const QRgb color = k < colors ? image.color(k) : qRgb(255, 255, 255);
        tables.greyRed[level] = static_cast<unsigned char>(qRed(color));
        tables.greyGreen[level] = static_cast<unsigned char>(qGreen(color));
        tables.greyBlue[level] = static_cast<unsigned char>(qBlue(color));
    }
    // Unlike grey levels, map colours that the image lacks keep their earlier values in tables.
    // With several images, the last one that has an entry decides it.
    for (int k = firstMapIndex; k < firstMapIndex + mapColors && k < colors; k++) {
        const QRgb color = image.color(k);
        tables.mapRed[k - firstMapIndex] = static_cast<unsigned char>(qRed(color));
        tables.mapGreen[k - firstMapIndex] = static_cast<unsigned char>(qGreen(color));
        tables.mapBlue[k - firstMapIndex] = static_cast<unsigned char>(qBlue(color));
    }
}

} // namespace

QString amrFileName(const QString& fmrFileName, bool inplane) {
    const qsizetype dot = fmrFileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("realtime.amr");
    return fmrFileName.left(dot) + (inplane ? QStringLiteral("_Inplane.amr") : QStringLiteral(".amr"));
}

QVector<QRgb> amrColorTable(const AmrColorTables& tables) {
    QVector<QRgb> table(256, qRgb(255, 255, 255));
    for (int i = 0; i < firstGreyIndex; i++)
        table[i] = qRgb(i + 1, i + 2, i + 3);
    for (int k = 0; k < greyLevels; k++)
        table[firstGreyIndex + k] = qRgb(tables.greyRed[k], tables.greyGreen[k], tables.greyBlue[k]);
    for (int j = 0; j < mapColors; j++)
        table[firstMapIndex + j] = qRgb(tables.mapRed[j], tables.mapGreen[j], tables.mapBlue[j]);
    return table;
}

QImage amrSliceImage(const QImage& slice, const AmrColorTables& tables) {
    int levelOfRed[256] = {};
    // Going upward lets a higher level overwrite a lower one with the same red: if levels 214 and
    // 215 both have red 255, such pixels get index 10 + 215 = 225.
    for (int k = 0; k < greyLevels; k++)
        levelOfRed[tables.greyRed[k]] = k;
    // The conversion stores each pixel as one QRgb, which the cast of the scan line below relies
    // on.
    const QImage rgb = slice.convertToFormat(QImage::Format_RGB32);
    QImage indexed(rgb.width(), rgb.height(), QImage::Format_Indexed8);
    indexed.setColorTable(amrColorTable(tables));
    for (int y = 0; y < rgb.height(); y++) {
        const QRgb* from = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* to = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); x++)
            to[x] = static_cast<uchar>(firstGreyIndex + levelOfRed[qRed(from[x])]);
    }
    return indexed;
}

AmrBuild buildAmrFile(const QVector<QImage>& slices, int count, const AmrColorTables& tables) {
    AmrBuild build;
    build.bytes.clear();
    appendInt16(build.bytes, count);
    for (int s = 0; s < count; s++) {
        // Set before the checks so that an early return already names the failing slice; bytes
        // then holds the slices before it.
        build.slice = s;
        if (s >= slices.size() || slices[s].isNull()) {
            build.status = AmrBuildStatus::MissingImage;
            return build;
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "BMP");
        if (!writer.write(amrSliceImage(slices[s], tables))) {
            build.status = AmrBuildStatus::EncodeFailed;
            return build;
        }
        build.bytes += buffer.data();
    }
    build.slice = 0;
    return build;
}

int amrImageCount(const QByteArray& bytes) {
    // The stored number is signed, so a damaged file can yield a negative count; callers have to
    // check it before parsing.
    return bytes.size() < 2 ? 0 : loadInt16(bytes.constData());
}

AmrRead parseAmrFile(const QByteArray& bytes, int count, AmrColorTables& tables) {
    AmrRead read;
    qint64 offset = 2;
    for (int s = 0; s < count; s++) {
        read.slice = s;
        const qint64 length = bmpLength(bytes, offset);
        QImage image;
        // Handing over exactly one BMP keeps the loader away from the bytes of the next image.
        if (length == 0 || !image.loadFromData(bytes.mid(offset, length), "BMP")) {
            read.status = AmrReadStatus::Damaged;
            return read;
        }
        offset += length;
        // One-bit images pack eight pixels into a byte, whereas the loop below expects one byte
        // per pixel.
        if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
            image = image.convertToFormat(QImage::Format_Indexed8);
        applyColorTable(image, tables);
        if (image.format() == QImage::Format_Indexed8)
            for (int y = 0; y < image.height(); y++) {
                uchar* row = image.scanLine(y);
                // This has to precede the conversion to RGB32, which replaces indices by colours.
                // A pixel with the map index 230 thus comes out in the colour of entry 225, the
                // top grey level.
                for (int x = 0; x < image.width(); x++)
                    if (row[x] > lastGreyIndex)
                        row[x] = lastGreyIndex;
            }
        read.images.append(image.convertToFormat(QImage::Format_RGB32));
    }
    read.slice = 0;
    return read;
}
