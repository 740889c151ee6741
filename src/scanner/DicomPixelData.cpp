/*
 * Finds the pixel-data tag in raw bytes, cuts a mosaic into the slices of a volume, and builds and
 * splits scanner file names. The tag search jumps between candidate bytes with memchr and has
 * matchPixelDataTag judge each place. For a mosaic, mosaicGeometryProblem must have returned an
 * empty text before cutMosaic runs, since the cutting code does not check its divisors or bounds
 * again. cutMosaic picks a row copy, and cutTiles does the walk for all of them. Nothing is kept
 * between calls but the cached answer on AVX2.
 */
#include "scanner/DicomPixelData.h"

#include "core/ByteOrder.h"
#include "scanner/ScannerText.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

PixelTagMatch matchPixelDataTag(const char* data, int64_t size, int64_t p) {
    PixelTagMatch match;
    if (!data || p < 0 || size - p < 4)
        return match;
    const uint8_t g0 = byteorder::byteAt(data, p), g1 = byteorder::byteAt(data, p + 1);
    const uint8_t e0 = byteorder::byteAt(data, p + 2), e1 = byteorder::byteAt(data, p + 3);
    if (!((g0 == 0xE0 && g1 == 0x7F) || (g0 == 0x7F && g1 == 0xE0)))
        return match;
    // The element bytes alone decide the byte order: E0 7F 00 10 and 7F E0 00 10 both count as
    // big-endian.
    if (e0 == 0x10 && e1 == 0x00)
        match.byteOrder = byteorder::littleEndian;
    else if (e0 == 0x00 && e1 == 0x10)
        match.byteOrder = byteorder::bigEndian;
    else
        return match;
    match.found = true;
    // Fewer than 6 bytes left leaves explicitOW false but the tag still counts as found.
    match.explicitOW = size - p >= 6 && data[p + 4] == 'O' && data[p + 5] == 'W';
    return match;
}

int64_t nextPixelDataTag(const char* data, int64_t size, int64_t from, PixelTagMatch& match) {
    // Every form of the tag holds a 7F byte in its first word: look only where one is.
    int64_t pos = from < 0 ? 0 : from;
    // When no 7F byte is met, match is left as the caller passed it, so go by the returned offset.
    while (data && size - pos >= 1) {
        const void* hit = std::memchr(data + pos, 0x7F, static_cast<std::size_t>(size - pos));
        if (!hit)
            return -1;
        const int64_t at = static_cast<const char*>(hit) - data;
        // The 7F may be the first or second byte of the tag, and tags start at even offsets: hits
        // at 100 and 101 both lead to 100. For an odd from, the rounding can land one byte before
        // it, which the next test rejects.
        const int64_t p = at - at % 2;
        if (p >= from) {
            match = matchPixelDataTag(data, size, p);
            if (match.found)
                return p;
        }
        // Goes on one byte behind the hit, not behind the tag, so no later 7F is missed.
        pos = at + 1;
    }
    return -1;
}

QString mosaicGeometryProblem(const MosaicGeometry& g) {
    // Besides refusing senseless sizes, this keeps the divisions below and in cutTiles from
    // dividing by zero and ensures at least one tile per mosaic row.
    if (g.columns <= 0 || g.rows <= 0 || g.slices <= 0 || g.mosaicColumns < g.columns || g.mosaicRows < g.rows)
        return QStringLiteral("ERROR: A mosaic of %1 x %2 pixels can not hold slices of %3 x %4 pixels!")
            .arg(g.mosaicColumns)
            .arg(g.mosaicRows)
            .arg(g.columns)
            .arg(g.rows);
    // Whole tiles only: 384 x 384 pixels hold 6 x 6 = 36 slices of 64 x 64, and a width of 400
    // still gives 6 across. The first factor is widened so that the product can not overflow an
    // int.
    const int64_t tiles = int64_t(g.mosaicColumns / g.columns) * (g.mosaicRows / g.rows);
    if (tiles < g.slices)
        return QStringLiteral("ERROR: A mosaic of %1 x %2 pixels holds %3 slices of %4 x %5 pixels, fewer than "
                              "the %6 slices of a volume!")
            .arg(g.mosaicColumns)
            .arg(g.mosaicRows)
            .arg(tiles)
            .arg(g.columns)
            .arg(g.rows)
            .arg(g.slices);
    return QString();
}

namespace {

// The mosaic's rows in file order, each cut into the rows of the tiles side by side in it: the
// file's bytes are read front to back. copyRow(target, source, bytes) copies one tile row.
template <class CopyRow> void cutTiles(const char* pixels, const MosaicGeometry& g, uint16_t* volume, CopyRow copyRow) {
    const int tilesPerRow = g.mosaicColumns / g.columns;
    const std::size_t rowBytes = static_cast<std::size_t>(g.columns) * sizeof(uint16_t);
    // Rounded up: 40 slices at 6 per row give (40 + 5) / 6 = 7 tile rows. The last one holds 40 -
    // 36 = 4 tiles, and the unused tiles behind them are not copied.
    const int tileRows = (g.slices + tilesPerRow - 1) / tilesPerRow;
    for (int tileRow = 0; tileRow < tileRows; tileRow++) {
        const int tilesInRow = std::min(tilesPerRow, g.slices - tileRow * tilesPerRow);
        for (int y = 0; y < g.rows; y++) {
            // Steps over full mosaic rows, in bytes. With 64-row tiles in a 384-column mosaic, row
            // 2 of tile row 1 starts at (64 + 2) * 384 * 2 = 50688.
            const char* source = pixels + ((int64_t(tileRow) * g.rows + y) * g.mosaicColumns) * 2;
            for (int tileColumn = 0; tileColumn < tilesInRow; tileColumn++, source += rowBytes) {
                // The slice number. Tile column 2 of tile row 1 is slice 8 at 6 per row, and its
                // row 2 goes to sample (8 * 64 + 2) * 64 = 32896 of the volume, which must have
                // room for columns * rows * slices samples.
                const int t = tileRow * tilesPerRow + tileColumn;
                copyRow(reinterpret_cast<char*>(volume + (int64_t(t) * g.rows + y) * g.columns), source, rowBytes);
            }
        }
    }
}

// A tile row of a few dozen samples is copied inline: a library call per row costs as much as the
// copy.
struct PortableRowCopy {
    void operator()(char* target, const char* source, std::size_t bytes) const {
        std::size_t i = 0;
        // The constant size lets the compiler turn each memcpy into plain moves, with no demand on
        // alignment. A row of 50 samples is 100 bytes: six chunks, then 4 bytes by the call below.
        for (; i + 16 <= bytes; i += 16) {
            char chunk[16];
            std::memcpy(chunk, source + i, 16);
            std::memcpy(target + i, chunk, 16);
        }
        if (i < bytes)
            std::memcpy(target + i, source + i, bytes - i);
    }
};

struct Avx2RowCopy {
    // The attribute allows AVX2 instructions in this function alone, so it must not be reached on
    // a processor without them; cutMosaic tests that first. The loads and stores are the unaligned
    // kind, as tile rows can start at any address.
    __attribute__((target("avx2"))) void operator()(char* target, const char* source, std::size_t bytes) const {
        std::size_t i = 0;
        for (; i + 32 <= bytes; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)));
        if (i < bytes)
            std::memcpy(target + i, source + i, bytes - i);
    }
};

// Flattened, so that the row copy is inlined into the walk with the vector instructions allowed.
__attribute__((target("avx2"), flatten)) void cutTilesAvx2(const char* pixels, const MosaicGeometry& g,
                                                           uint16_t* volume) {
    cutTiles(pixels, g, volume, Avx2RowCopy{});
}

bool processorHasAvx2() {
    // A local static is initialized once, also with several threads, so later calls just read the
    // flag.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace

// Worth asking before measuring or comparing copies: cutMosaic given avx2 on a processor without
// it silently takes the portable copy.
bool mosaicCopyAvailable(MosaicCopy copy) {
    return copy != MosaicCopy::avx2 || processorHasAvx2();
}

void cutMosaic(const char* pixels, bool swap, const MosaicGeometry& g, uint16_t* volume, MosaicCopy copy) {
    if (swap) {
        // Swapping has one implementation, so copy has no effect here. The row size arrives in
        // bytes and is turned into samples.
        cutTiles(pixels, g, volume, [](char* target, const char* source, std::size_t bytes) {
            byteorder::copySamples16(reinterpret_cast<uint16_t*>(target), source, bytes / sizeof(uint16_t), true);
        });
        return;
    }
    // The 32-byte moves take a third less time than 16-byte ones on the tile rows of a mosaic that
    // has just been read (the copy is most of what a mosaic read adds to reading the file).
    if (copy != MosaicCopy::portable && processorHasAvx2())
        cutTilesAvx2(pixels, g, volume);
    else
        cutTiles(pixels, g, volume, PortableRowCopy{});
}

QString dicomScannerFileName(const QString& prefix, const QString& delimiter, int volumeField, int imageField,
                             int width, const QString& extension) {
    return prefix + delimiter + zeroPaddedNumber(volumeField, width) + delimiter + zeroPaddedNumber(imageField, width) +
           QLatin1Char('.') + extension;
}

namespace {

// zeroPaddedNumber(n, width) appended to text.
void appendPaddedNumber(QString& text, int n, int width) {
    char digits[12];
    int count = 0;
    // Negated as unsigned, because the smallest int has no positive counterpart and -n would
    // overflow.
    unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    // Runs at least once, so that 0 gives one digit. Digits come out last first, 120 as 0, 2, 1,
    // and are appended backwards below.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0)
        text.append(QLatin1Char('-'));
    // The sign counts towards the width: -7 at width 4 gets 4 - 1 - 1 = 2 zeros and becomes -007.
    // Width -1 gives a negative count and so no zeros.
    for (int zeros = width - count - (n < 0 ? 1 : 0); zeros > 0; zeros--)
        text.append(QLatin1Char('0'));
    while (count > 0)
        text.append(QLatin1Char(digits[--count]));
}

} // namespace

void writeDicomScannerFilePath(QString& path, const QString& folder, const QString& prefix, const QString& delimiter,
                               int volumeField, int imageField, int width, const QString& extension) {
    // Empties the text but keeps its buffer; clear() would give the buffer up and bring back an
    // allocation per path.
    path.resize(0);
    path.append(folder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(prefix);
    path.append(delimiter);
    appendPaddedNumber(path, volumeField, width);
    path.append(delimiter);
    appendPaddedNumber(path, imageField, width);
    path.append(QLatin1Char('.'));
    path.append(extension);
}

InplaneNaming splitInplaneFileName(const QString& firstFileName, const QString& delimiter) {
    InplaneNaming naming;
    const QString base = removeFileExtension(firstFileName);
    // The last delimiter counts, so the prefix may hold delimiters itself: "run-a-0005.dcm" splits
    // at "-" into "run-a" and 5. An empty delimiter would be found in every name and is ruled out
    // first.
    const qsizetype at = delimiter.isEmpty() ? -1 : base.lastIndexOf(delimiter);
    if (at < 0)
        return naming;
    naming.valid = true;
    naming.prefix = base.left(at);
    naming.firstImageNr = leadingInteger(base.mid(at + delimiter.length()).toLatin1().constData());
    naming.width = getPaddedNumberWidth(firstFileName, delimiter);
    return naming;
}

// Slice counts from 0: with a first image number of 5 and width 4, slice 3 gets 0008. Check
// naming.valid before, as an invalid naming has an empty prefix and counts from 0.
QString inplaneFileName(const InplaneNaming& naming, const QString& delimiter, int slice, const QString& extension) {
    return naming.prefix + delimiter + zeroPaddedNumber(naming.firstImageNr + slice, naming.width) + QLatin1Char('.') +
           extension;
}
