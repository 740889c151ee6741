// The pixel-data tag, cutting mosaics and naming the scanner files.
#include "scanner/DicomPixelData.h"
#include "support/DicomBuilder.h"
#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <QVector>

#include <vector>

namespace {

// Takes ints because values such as 0xE0 do not fit a signed char and would be refused as
// narrowing in a list of char.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

TEST(DicomPixelData, TagVariantsAndByteOrder) {
    struct Case {
        const char* name;
        QByteArray data;
        // The offset at which the search starts; offsets are counted from the start of the data,
        // not from here.
        int64_t from;
        int64_t at; // -1: no tag
        // 1 is little-endian and 2 big-endian.
        int byteOrder;
        bool explicitOW;
    };
    // Twenty bytes, an even number, put the tag behind them at offset 20, where it can be found.
    const QByteArray header(20, 'x');
    // Little-endian files hold the tag as E0 7F 10 00, big-endian ones as 7F E0 00 10. In the
    // mixed case E0 7F 00 10 the expected order is 2, that of the element bytes. That case also
    // ends right behind its tag, so a tag without a representation after it still counts. The last
    // case starts at 22, past the tag at 20, and finds the next one at 20 + 8 = 28.
    const std::vector<Case> cases = {
        {"explicit OW", header + bytesOf({0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0, 0, 8, 0, 0, 0}), 0, 20, 1, true},
        {"implicit", header + bytesOf({0xE0, 0x7F, 0x10, 0x00, 8, 0, 0, 0}), 0, 20, 1, false},
        {"explicit OB is not OW", header + bytesOf({0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0}), 0, 20, 1, false},
        {"big-endian tag", header + bytesOf({0x7F, 0xE0, 0x00, 0x10, 'O', 'W', 0, 0}), 0, 20, 2, true},
        {"mixed group and element bytes are accepted", header + bytesOf({0xE0, 0x7F, 0x00, 0x10}), 0, 20, 2, false},
        {"a tag at an odd offset is no tag", QByteArray(21, 'x') + bytesOf({0xE0, 0x7F, 0x10, 0x00, 0, 0, 0, 0, 0}), 0,
         -1, 0, false},
        {"wrong element number", header + bytesOf({0xE0, 0x7F, 0x10, 0x01, 0, 0, 0, 0}), 0, -1, 0, false},
        {"an empty file", QByteArray(), 0, -1, 0, false},
        {"a tag cut after its group", header + bytesOf({0xE0, 0x7F, 0x10}), 0, -1, 0, false},
        {"the search goes on from a later offset",
         header + bytesOf({0xE0, 0x7F, 0x10, 0x00, 0, 0, 0, 0, 0x7F, 0xE0, 0x00, 0x10, 'O', 'W', 0, 0}), 22, 28, 2,
         true},
    };
    for (const Case& c : cases) {
        PixelTagMatch match;
        EXPECT_EQ(nextPixelDataTag(c.data.constData(), c.data.size(), c.from, match), c.at) << c.name;
        // Without a tag only the returned -1 counts; the contents of match are not looked at.
        if (c.at >= 0) {
            EXPECT_EQ(match.byteOrder, c.byteOrder) << c.name;
            EXPECT_EQ(match.explicitOW, c.explicitOW) << c.name;
        }
    }
}

TEST(DicomPixelData, MosaicSlicesAreTilesRowByRow) {
    // 36 slices of 64 x 64 in a 384 x 384 mosaic: six tiles per row.
    const MosaicGeometry geometry{384, 384, 64, 64, 36};
    ASSERT_TRUE(mosaicGeometryProblem(geometry).isEmpty());
    QByteArray mosaic(384 * 384 * 2, '\0');
    // Each sample holds the low 16 bits of its own index, low byte first. There are 147456
    // samples, more than 65536, so the values wrap and the expected ones are masked in the same
    // way.
    for (int i = 0; i < 384 * 384; i++) {
        mosaic[2 * i] = static_cast<char>(i & 0xFF);
        mosaic[2 * i + 1] = static_cast<char>((i >> 8) & 0xFF);
    }
    std::vector<uint16_t> volume(36 * 64 * 64, 0xFFFF);
    cutMosaic(mosaic.constData(), false, geometry, volume.data());
    // Slice 7 is the second tile of the second tile row (7 / 6 = 1, 7 % 6 = 1), so it starts at
    // mosaic index 64 * 384 + 64 = 24640.
    const uint16_t* slice7 = volume.data() + 7 * 64 * 64;
    EXPECT_EQ(slice7[0], static_cast<uint16_t>((64 * 384 + 64) & 0xFFFF));
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(slice7[y * 64 + x], static_cast<uint16_t>(((64 + y) * 384 + 64 + x) & 0xFFFF)) << x << "," << y;
    // Slice 35 fills the last tile, so its last sample is the last of the mosaic: index 147455,
    // stored as 16383.
    const uint16_t* slice35 = volume.data() + 35 * 64 * 64;
    EXPECT_EQ(slice35[63 * 64 + 63], static_cast<uint16_t>((384 * 384 - 1) & 0xFFFF));

    // The same mosaic read as big-endian: every sample swapped.
    cutMosaic(mosaic.constData(), true, geometry, volume.data());
    // Index 24641 is 0x6041, which reads as 0x4160 with its bytes swapped. slice7 still points
    // into the volume, because the second cut writes into the same buffer.
    EXPECT_EQ(slice7[1], static_cast<uint16_t>(((64 * 384 + 65) >> 8 & 0xFF) | ((64 * 384 + 65) & 0xFF) << 8));
}

TEST(DicomPixelData, MosaicTilesOfUnequalSidesAndSpareTiles) {
    // 3 slices of 4 columns x 2 rows in an 8 x 4 mosaic (2 x 2 tiles, one spare).
    const MosaicGeometry geometry{8, 4, 4, 2, 3};
    ASSERT_TRUE(mosaicGeometryProblem(geometry).isEmpty());
    QByteArray mosaic;
    // Sample i has the value i, low byte first, so the expected volume below can be read as a list
    // of mosaic indices.
    for (int i = 0; i < 32; i++)
        mosaic.append(static_cast<char>(i)).append('\0');
    std::vector<uint16_t> volume(3 * 8);
    cutMosaic(mosaic.constData(), false, geometry, volume.data());
    // Slice 0 takes 0-3 and 8-11, slice 1 takes 4-7 and 12-15, and slice 2 starts the second tile
    // row with 16-19 and 24-27. The samples 20-23 and 28-31 belong to the spare tile and must not
    // appear.
    const std::vector<uint16_t> expected = {0,  1,  2,  3,  8,  9,  10, 11, 4,  5,  6,  7,
                                            12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 26, 27};
    EXPECT_EQ(volume, expected);
}

TEST(DicomPixelData, EveryMosaicCopyGivesTheSamplesOfTheDefinition) {
    // Row lengths below, at and between the vector widths, spare tiles and spare columns, both byte
    // orders; each copy the processor has must give sample (x, y) of slice t from mosaic index
    // (t / tiles per row * rows + y) * mosaic columns + t % tiles per row * columns + x.
    struct Geometry {
        const char* name;
        MosaicGeometry geometry;
    };
    // In the 17 x 9 mosaic three tiles of 5 columns fit side by side and leave 2 columns over; 8
    // of its 9 tiles are used. The 61 x 44 mosaic leaves one column over and uses 7 of 12 tiles.
    const std::vector<Geometry> geometries = {
        {"64 x 64 tiles, 30 of 36", {384, 384, 64, 64, 30}},
        {"5 columns: shorter than a vector", {17, 9, 5, 3, 8}},
        {"20 columns: one vector and a tail", {61, 44, 20, 11, 7}},
        {"48 columns: one and a half vectors", {96, 50, 48, 25, 4}},
        {"a single tile", {16, 16, 16, 16, 1}},
    };
    const std::vector<std::pair<MosaicCopy, const char*>> copies = {
        {MosaicCopy::portable, "portable copy"}, {MosaicCopy::avx2, "AVX2 copy"}, {MosaicCopy::best, "best copy"}};
    for (const Geometry& g : geometries) {
        const MosaicGeometry& m = g.geometry;
        ASSERT_TRUE(mosaicGeometryProblem(m).isEmpty()) << g.name;
        // One spare byte on each side: an odd start shows that no copy needs aligned samples.
        QByteArray file(2 * m.mosaicColumns * m.mosaicRows + 2, '\x5A');
        const char* pixels = file.constData() + 1;
        // The factor 37 is odd, so any 65536 consecutive indices give different values and a
        // sample taken from a neighbouring place shows. The extra 1 in the byte positions skips
        // the spare byte in front.
        for (int i = 0; i < m.mosaicColumns * m.mosaicRows; i++) {
            file[1 + 2 * i] = static_cast<char>((i * 37 + 11) & 0xFF);
            file[2 + 2 * i] = static_cast<char>((i * 37 + 11) >> 8 & 0xFF);
        }
        const std::size_t sliceSamples = static_cast<std::size_t>(m.columns) * static_cast<std::size_t>(m.rows);
        for (const bool swap : {false, true}) {
            std::vector<uint16_t> expected(sliceSamples * static_cast<std::size_t>(m.slices));
            // The division drops the spare columns: 17 / 5 gives 3 tiles per row.
            const int tilesPerRow = m.mosaicColumns / m.columns;
            for (int t = 0; t < m.slices; t++)
                for (int y = 0; y < m.rows; y++)
                    for (int x = 0; x < m.columns; x++) {
                        // For the 17 x 9 mosaic, t = 4, y = 2, x = 3 gives (1 * 3 + 2) * 17 + 1 *
                        // 5 + 3 = 93. The value there is 93 * 37 + 11 = 3452 or 0x0D7C, swapped
                        // 0x7C0D, and it belongs at place (4 * 3 + 2) * 5 + 3 = 73 of the volume.
                        const int index =
                            ((t / tilesPerRow) * m.rows + y) * m.mosaicColumns + (t % tilesPerRow) * m.columns + x;
                        const uint16_t value = static_cast<uint16_t>((index * 37 + 11) & 0xFFFF);
                        expected[static_cast<std::size_t>((t * m.rows + y) * m.columns + x)] =
                            swap ? static_cast<uint16_t>(value << 8 | value >> 8) : value;
                    }
            for (const auto& [copy, copyName] : copies) {
                // A copy the processor lacks is passed over, not failed, so the test also runs on
                // machines without AVX2.
                if (!mosaicCopyAvailable(copy))
                    continue;
                // A guard sample behind the volume shows a copy that writes past its last row.
                std::vector<uint16_t> volume(expected.size() + 1, 0xBEEF);
                cutMosaic(pixels, swap, m, volume.data(), copy);
                EXPECT_EQ(volume.back(), 0xBEEF) << g.name << ", " << copyName;
                // The guard has to go before the comparison, since the expected volume has no such
                // sample.
                volume.pop_back();
                EXPECT_EQ(volume, expected) << g.name << ", " << copyName << (swap ? ", swapped" : "");
            }
        }
    }
}

TEST(DicomPixelData, MosaicGeometryThatCanNotHoldTheVolumeIsRefused) {
    struct Case {
        MosaicGeometry geometry;
        QString message;
    };
    // Whole tiles are counted: 384 / 64 = 6 each way gives 36, and 384 x 320 gives 6 * 5 = 30. The
    // other message covers a slice larger than the mosaic as well as sizes and slice counts of 0.
    const std::vector<Case> cases = {
        {{384, 384, 64, 64, 37},
         "ERROR: A mosaic of 384 x 384 pixels holds 36 slices of 64 x 64 pixels, fewer than the 37 slices of a "
         "volume!"},
        {{384, 320, 64, 64, 36},
         "ERROR: A mosaic of 384 x 320 pixels holds 30 slices of 64 x 64 pixels, fewer than the 36 slices of a "
         "volume!"},
        {{64, 64, 128, 64, 1}, "ERROR: A mosaic of 64 x 64 pixels can not hold slices of 128 x 64 pixels!"},
        {{384, 384, 0, 64, 1}, "ERROR: A mosaic of 384 x 384 pixels can not hold slices of 0 x 64 pixels!"},
        {{384, 384, 64, 64, 0}, "ERROR: A mosaic of 384 x 384 pixels can not hold slices of 64 x 64 pixels!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mosaicGeometryProblem(c.geometry), c.message);
}

TEST(DicomPixelData, ScannerFileNames) {
    // Both number fields are padded with zeros to the same width, here 6; the width -1 further
    // down writes them unpadded.
    EXPECT_EQ(dicomScannerFileName("001", "_", 5 + 2, 1, 6, "dcm"), "001_000007_000001.dcm");
    EXPECT_EQ(dicomScannerFileName("001", "_", 5 + 2, 2, 6, "dcm"), "001_000007_000002.dcm");
    EXPECT_EQ(dicomScannerFileName("run", "-", 10, 3, -1, "dcm"), "run-10-3.dcm");
    EXPECT_EQ(dicomScannerFileName("run", "-", 5, 12, 4, "IMA"), "run-0005-0012.IMA");
}

TEST(DicomPixelData, ScannerFilePathsWrittenInPlace) {
    struct Case {
        const char* name;
        QString folder, prefix, delimiter;
        int volumeField, imageField, width;
        QString extension, expected;
    };
    // The width is a minimum: 123456 keeps all its digits at width 2, while 7 becomes 07. A minus
    // sign counts towards the width, so -3 at width 4 is -003. The smallest int is written as
    // -2147483647 - 1 because 2147483648 itself does not fit an int.
    const std::vector<Case> cases = {
        {"padded, folder without slash", "/watch", "001", "_", 7, 2, 6, "dcm", "/watch/001_000007_000002.dcm"},
        {"folder with slash, no padding", "/watch/", "run", "-", 10, 3, -1, "dcm", "/watch/run-10-3.dcm"},
        {"no folder", "", "run", "-", 5, 12, 4, "IMA", "run-0005-0012.IMA"},
        {"numbers wider than the padding", "w", "", "-", 123456, 7, 2, "dcm", "w/-123456-07.dcm"},
        {"negative field", "w", "p", "-", -3, 0, 4, "dcm", "w/p--003-0000.dcm"},
        {"largest field", "w", "p", "_", 2147483647, -2147483647 - 1, 1, "x", "w/p_2147483647_-2147483648.x"},
    };
    QString path;
    // Room for every path of the cases, so no write has a reason to allocate. The address taken
    // next is compared after each case to show that the same block is still in use.
    path.reserve(256);
    const QChar* block = path.constData();
    for (const Case& c : cases) {
        writeDicomScannerFilePath(path, c.folder, c.prefix, c.delimiter, c.volumeField, c.imageField, c.width,
                                  c.extension);
        EXPECT_EQ(path, c.expected) << c.name;
        // The path written in place has to equal the one joined from folder and file name, so the
        // two ways of naming a file can not drift apart.
        EXPECT_EQ(path, joinPath(c.folder, dicomScannerFileName(c.prefix, c.delimiter, c.volumeField, c.imageField,
                                                                c.width, c.extension)))
            << c.name;
        EXPECT_EQ(path.constData(), block) << c.name << ": the path was reallocated";
    }
}

TEST(DicomPixelData, InplaneNamesContinueTheFirstFile) {
    // The split is at the last delimiter, so the earlier one stays in the prefix. The width of 4
    // comes from the digits of 0001.
    const InplaneNaming padded = splitInplaneFileName("anat-0003-0001.dcm", "-");
    ASSERT_TRUE(padded.valid);
    EXPECT_EQ(padded.prefix, "anat-0003");
    EXPECT_EQ(padded.firstImageNr, 1);
    EXPECT_EQ(padded.width, 4);
    // The index counts from the first file: 1 + 11 = 12, padded to the width that the first name
    // had.
    EXPECT_EQ(inplaneFileName(padded, "-", 11, "dcm"), "anat-0003-0012.dcm");

    // A number without leading zeros grows freely, 7 + 3 = 10. The extension is the one passed in,
    // not the ima of the first file.
    const InplaneNaming plain = splitInplaneFileName("anat_3_7.ima", "_");
    ASSERT_TRUE(plain.valid);
    EXPECT_EQ(inplaneFileName(plain, "_", 3, "dcm"), "anat_3_10.dcm");

    // A name without the delimiter can not be split, and neither can any name when the delimiter
    // is empty.
    EXPECT_FALSE(splitInplaneFileName("anat0001.dcm", "-").valid);
    EXPECT_FALSE(splitInplaneFileName("anat-0001.dcm", "").valid);
}

} // namespace
