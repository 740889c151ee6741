// Siemens IMA and GE files: the calibration their headers give (and the message for a header
// that gives none that can be used), the file names of a run, the expected GE I-file list and the
// cutting of Siemens mosaics; and truncated and byte-flipped headers, each in a block of exactly
// its size, that never make a parser read outside it.
#include "scanner/GeFiles.h"
#include "support/ReferenceScript.h"
#include "support/ScannerSimulator.h"
#include "scanner/SiemensImaFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Header bytes written with Qt's own conversions, not the parsers' loads.
void putDouble(QByteArray& bytes, qsizetype at, double value, bool big) {
    // The value goes through a local buffer because the offset need not be aligned for a double.
    // The array is not enlarged: the caller must leave eight bytes from the offset on.
    char raw[8];
    if (big)
        qToBigEndian<double>(value, raw);
    else
        qToLittleEndian<double>(value, raw);
    std::memcpy(bytes.data() + at, raw, 8);
}

// Writes four bytes in place, big-endian whatever the machine. As in putDouble, the offset plus
// the size must lie within the array.
void putBigFloat(QByteArray& bytes, qsizetype at, float value) {
    char raw[4];
    qToBigEndian<float>(value, raw);
    std::memcpy(bytes.data() + at, raw, 4);
}

void putBigInt(QByteArray& bytes, qsizetype at, qint32 value) {
    char raw[4];
    qToBigEndian<qint32>(value, raw);
    std::memcpy(bytes.data() + at, raw, 4);
}

// A header of the full 6144 bytes, zero except for the four doubles. The distance factor is a
// multiple of the thickness, not a length: 0.25 with 3 mm stands for a gap of 0.75 mm. The height
// of the field of view comes before its width, both in the arguments and in the bytes.
QByteArray imaHeader(double thickness, double factor, double fovRows, double fovCols, bool big) {
    QByteArray bytes(6144, '\0');
    putDouble(bytes, 1544, thickness, big);
    putDouble(bytes, 4136, factor, big);
    putDouble(bytes, 3744, fovRows, big);
    putDouble(bytes, 3752, fovCols, big);
    return bytes;
}

// The defaults fit a 64 x 64 matrix: 240 / 64 = 3.75 and 220 / 64 = 3.4375. All six differ, so a
// parser that mixes up two fields fails the comparison.
struct GeValues {
    float thickness = 4, gap = 1, fovCols = 240, fovRows = 220, pixelWidth = 3.75f, pixelHeight = 3.4375f;
};

// The offset of the image header is stored at byte 148 and the fields lie relative to it. With
// fieldsAt the fields go somewhere else than the stored offset says; a test of an offset outside
// the header needs this, or the helper itself would write outside the array. The gap at +116 is
// the last field, so an image header takes 120 bytes.
QByteArray geHeader(qint32 imageHeader, const GeValues& v, qsizetype fieldsAt = -1) {
    QByteArray bytes(7904, '\0');
    putBigInt(bytes, 148, imageHeader);
    const qsizetype h = fieldsAt >= 0 ? fieldsAt : imageHeader;
    putBigFloat(bytes, h + 26, v.thickness);
    putBigFloat(bytes, h + 116, v.gap);
    putBigFloat(bytes, h + 34, v.fovCols);
    putBigFloat(bytes, h + 38, v.fovRows);
    putBigFloat(bytes, h + 50, v.pixelWidth);
    putBigFloat(bytes, h + 54, v.pixelHeight);
    return bytes;
}

// A geometry that tells whether a refused header changed it.
ScannerHeaderGeometry untouched() {
    // The parsers refuse a negative thickness, so -7 can not come from a header. The other fields
    // stay empty, and isUntouched() checks both.
    ScannerHeaderGeometry g;
    g.sliceThickness = -7.0f;
    return g;
}

bool isUntouched(const ScannerHeaderGeometry& g) {
    return g.sliceThickness == -7.0f && !g.sliceGap && !g.fovRows && !g.fovCols && !g.pixelWidth && !g.pixelHeight;
}

TEST(SiemensImaHeader, CalibrationFromTheFourNumbers) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool big;
        int columns, rows;
        float thickness, gap, fovRows, fovCols, pixelWidth, pixelHeight;
    };
    // The pixel size is the field of view divided by the matrix: 230 / 64 = 3.59375 wide and 192 /
    // 64 = 3 high. The last case has 64 columns but 48 rows, so that equal fields of view give 1.5
    // and 2 and an exchange of columns and rows shows.
    const std::vector<Case> cases = {
        {"distance factor 0.25 of 3 mm", imaHeader(3.0, 0.25, 192, 230, false), false, 64, 64, 3.0f, 0.75f, 192, 230,
         3.59375f, 3.0f},
        {"written on a big-endian machine, read with the setting", imaHeader(3.0, 0.25, 192, 230, true), true, 64, 64,
         3.0f, 0.75f, 192, 230, 3.59375f, 3.0f},
        {"no gap", imaHeader(2.5, 0.0, 96, 96, false), false, 64, 48, 2.5f, 0.0f, 96, 96, 1.5f, 2.0f},
    };
    for (const Case& c : cases) {
        ScannerHeaderGeometry g;
        ASSERT_EQ(parseSiemensImaHeader(c.bytes, "7-2-1.ima", c.big, c.columns, c.rows, g), QString()) << c.name;
        // A field the parser left empty counts as -1, which no case expects, so it is reported as
        // a wrong value instead of being read while empty.
        EXPECT_FLOAT_EQ(g.sliceThickness.value_or(-1), c.thickness) << c.name;
        EXPECT_FLOAT_EQ(g.sliceGap.value_or(-1), c.gap) << c.name;
        EXPECT_FLOAT_EQ(g.fovRows.value_or(-1), c.fovRows) << c.name;
        EXPECT_FLOAT_EQ(g.fovCols.value_or(-1), c.fovCols) << c.name;
        EXPECT_FLOAT_EQ(g.pixelWidth.value_or(-1), c.pixelWidth) << c.name;
        EXPECT_FLOAT_EQ(g.pixelHeight.value_or(-1), c.pixelHeight) << c.name;
    }
    // Read in the other byte order the same bytes give no usable lengths.
    ScannerHeaderGeometry g = untouched();
    // With its bytes reversed, the double 3.0 turns into a number barely above zero, far below any
    // length the parser accepts. A wrong byte order setting therefore ends in a message and not in
    // a false calibration.
    EXPECT_FALSE(parseSiemensImaHeader(imaHeader(3.0, 0.25, 192, 230, true), "be.ima", false, 64, 64, g).isEmpty());
    EXPECT_TRUE(isUntouched(g));
}

TEST(SiemensImaHeader, HeadersThatGiveNoUsableCalibrationAreRefused) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // Each case spoils one thing in a header that is otherwise good, and the message must name
    // that field and its value. In the case of metres the thickness of 300 and the factor of 900
    // each pass, and only their product, 270000, is refused. A negative factor is refused as such,
    // before any gap is worked out from it.
    const std::vector<Case> cases = {
        {"one byte short", imaHeader(3, 0.25, 192, 230, false).left(6143),
         "ERROR: The header of file \"f.ima\" ends after 6143 of its 6144 bytes !"},
        {"empty", QByteArray(), "ERROR: The header of file \"f.ima\" ends after 0 of its 6144 bytes !"},
        {"thickness not a number", imaHeader(nan, 0.25, 192, 230, false),
         "ERROR: The header of file \"f.ima\" gives nan mm for the slice thickness: it can not be used !"},
        {"zero thickness", imaHeader(0, 0.25, 192, 230, false),
         "ERROR: The header of file \"f.ima\" gives 0 mm for the slice thickness: it can not be used !"},
        {"negative field of view", imaHeader(3, 0.25, -192, 230, false),
         "ERROR: The header of file \"f.ima\" gives -192 mm for the field-of-view height: it can not be used !"},
        {"field of view of a kilometre", imaHeader(3, 0.25, 192, 1e6, false),
         "ERROR: The header of file \"f.ima\" gives 1e+06 mm for the field-of-view width: it can not be used !"},
        {"infinite distance factor", imaHeader(3, INFINITY, 192, 230, false),
         "ERROR: The header of file \"f.ima\" gives inf mm for the slice distance factor: it can not be used !"},
        {"gap of metres", imaHeader(300, 900, 192, 230, false),
         "ERROR: The header of file \"f.ima\" gives 270000 mm for the slice gap: it can not be used !"},
        // A negative gap would put the slices on top of or behind each other (distance 0 at -1).
        {"negative distance factor", imaHeader(4.0, -0.5, 200, 256, false),
         "ERROR: The header of file \"f.ima\" gives -0.5 mm for the slice distance factor: it can not be used !"},
        {"distance factor of minus one", imaHeader(4.0, -1.0, 200, 256, false),
         "ERROR: The header of file \"f.ima\" gives -1 mm for the slice distance factor: it can not be used !"},
    };
    for (const Case& c : cases) {
        ScannerHeaderGeometry g = untouched();
        EXPECT_EQ(parseSiemensImaHeader(c.bytes, "f.ima", false, 64, 64, g), c.message) << c.name;
        // A refusal is all or nothing: in the case of the infinite factor the thickness of 3 mm is
        // good, yet it must not reach the geometry.
        EXPECT_TRUE(isUntouched(g)) << c.name;
    }
}

TEST(GeIFileHeader, CalibrationFromTheImageHeader) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // The good values are also the expected ones further down; each copy changes a single field of
    // them.
    GeValues v;
    GeValues notANumber = v;
    notANumber.pixelHeight = std::nanf("");
    GeValues zeroFov = v;
    zeroFov.fovRows = 0;
    GeValues negativeGap = v;
    negativeGap.gap = -4;
    // The limits follow from the 120 bytes of an image header. At 7904 - 120 = 7784 the gap ends
    // with the last header byte and the header is accepted; at 7785 it would end one byte outside.
    // Offset 0 is valid too, since the fields do not touch the stored offset at byte 148. The two
    // refused offsets have their fields written at 0 to keep the helper inside its array.
    const std::vector<Case> cases = {
        {"image header at 2048", geHeader(2048, v), QString()},
        {"image header at 0", geHeader(0, v), QString()},
        {"last field ends at the header's end", geHeader(7904 - 120, v), QString()},
        {"image header one byte too far", geHeader(7904 - 119, v, 0),
         "ERROR: The header of file \"I.001\" places its image header at byte 7785, outside its 7904 header bytes !"},
        {"negative image header offset", geHeader(-4, v, 0),
         "ERROR: The header of file \"I.001\" places its image header at byte -4, outside its 7904 header bytes !"},
        {"one byte short", geHeader(2048, v).left(7903),
         "ERROR: The header of file \"I.001\" ends after 7903 of its 7904 bytes !"},
        {"pixel height not a number", geHeader(2048, notANumber),
         "ERROR: The header of file \"I.001\" gives nan mm for the pixel height: it can not be used !"},
        {"no field of view", geHeader(2048, zeroFov),
         "ERROR: The header of file \"I.001\" gives 0 mm for the field-of-view height: it can not be used !"},
        {"negative slice gap", geHeader(2048, negativeGap),
         "ERROR: The header of file \"I.001\" gives -4 mm for the slice gap: it can not be used !"},
    };
    for (const Case& c : cases) {
        ScannerHeaderGeometry g = untouched();
        EXPECT_EQ(parseGEIFileHeader(c.bytes, "I.001", g), c.message) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(isUntouched(g)) << c.name;
            continue;
        }
        // Exact comparison is right here: these values are stored as floats and taken over without
        // arithmetic. An empty field compares unequal to any number.
        EXPECT_EQ(g.sliceThickness, v.thickness) << c.name;
        EXPECT_EQ(g.sliceGap, v.gap) << c.name;
        EXPECT_EQ(g.fovCols, v.fovCols) << c.name;
        EXPECT_EQ(g.fovRows, v.fovRows) << c.name;
        EXPECT_EQ(g.pixelWidth, v.pixelWidth) << c.name;
        EXPECT_EQ(g.pixelHeight, v.pixelHeight) << c.name;
    }
    // The thickness of an image header at 2048 is the float at byte 2074.
    QByteArray bytes = geHeader(2048, v);
    // This writes to an absolute byte, 2048 + 26, over the 4 that the builder put there. It pins
    // the place of the field without relying on the builder's sum.
    putBigFloat(bytes, 2074, 5.5f);
    ScannerHeaderGeometry g;
    ASSERT_EQ(parseGEIFileHeader(bytes, "I.001", g), QString());
    EXPECT_EQ(g.sliceThickness, 5.5f);
}

TEST(GePFileHeaderText, KeyWordsSeparatorsAndValues) {
    using G = ScannerHeaderGeometry;
    // The text gives one field of view and one pixel size, which the parser uses for both
    // directions. An empty expected value means that the field must stay unset.
    struct Case {
        const char* name;
        QString text;
        std::optional<float> fov, thickness, gap, pixel;
        QString message;
    };
    // A key is followed by a separator word and then by the value, so "FOV = 240" and "FOV : 240"
    // read alike. In "FOV = skip 10" the word in the value's place is "skip", which is an error
    // and not the start of a new key. A first half of a key without its second half is passed
    // over, even at the end of the text, while a full key without a value is refused. A gap of 0
    // is accepted, a field of view of 0 is not.
    const std::vector<Case> cases = {
        {"every key", "FOV = 240\nslice thick = 4\nskip = 1\npixel size = 3.75\n", 240, 4, 1, 3.75f, QString()},
        {"field of view only", "FOV = 240", 240, {}, {}, {}, QString()},
        {"keys among other words",
         "exam 12 FOV : 220 matrix 64 x 64 slice thick : 5 TR 2000 skip : 0",
         220,
         5,
         0,
         {},
         QString()},
        // "slice" reads the next word; not "thick", that word is the one at hand for the tests after it.
        {"a key after slice", "slice skip = 2", {}, {}, 2, {}, QString()},
        {"pixel without size", "pixel spacing = 3 pixel size = 2.5", {}, {}, {}, 2.5f, QString()},
        {"the value word is not tested as a key",
         "FOV = skip 10",
         {},
         {},
         {},
         {},
         "ERROR: The P header file \"P1\" holds \"skip\" where the value of \"FOV\" should be !"},
        {"a word where the number should be",
         "slice thick = thin",
         {},
         {},
         {},
         {},
         "ERROR: The P header file \"P1\" holds \"thin\" where the value of \"slice thick\" should be !"},
        {"ends before the value",
         "skip =",
         {},
         {},
         {},
         {},
         "ERROR: The P header file \"P1\" ends before the value of \"skip\" !"},
        {"no field of view",
         "FOV = 0",
         {},
         {},
         {},
         {},
         "ERROR: The header of file \"P1\" gives 0 mm for the field of view: it can not be used !"},
        // Refused whole: the field of view read before it is not taken either.
        {"negative slice gap",
         "FOV = 200 skip = -0.5",
         {},
         {},
         {},
         {},
         "ERROR: The header of file \"P1\" gives -0.5 mm for the slice gap: it can not be used !"},
        {"ends after slice", "FOV = 200 slice", 200, {}, {}, {}, QString()},
        {"empty", "", {}, {}, {}, {}, QString()},
    };
    for (const Case& c : cases) {
        // The geometry starts empty here, not with the marker of untouched(), because a text may
        // rightly leave fields unset. For a refused text all six fields must still be empty
        // afterwards.
        G g;
        EXPECT_EQ(parseGEPFileHeaderText(c.text, "P1", g), c.message) << c.name;
        EXPECT_EQ(g.fovRows, c.fov) << c.name;
        EXPECT_EQ(g.fovCols, c.fov) << c.name;
        EXPECT_EQ(g.sliceThickness, c.thickness) << c.name;
        EXPECT_EQ(g.sliceGap, c.gap) << c.name;
        EXPECT_EQ(g.pixelWidth, c.pixel) << c.name;
        EXPECT_EQ(g.pixelHeight, c.pixel) << c.name;
    }
}

TEST(ScannerFileNames, SiemensAndGeNames) {
    // The three numbers are joined by hyphens without padding, and negative ones keep their sign,
    // which gives the double hyphen in the third name.
    EXPECT_EQ(siemensImaFileName(12, 3, 45), "12-3-45.ima");
    EXPECT_EQ(siemensImaFileName(7, 2, 1), "7-2-1.ima");
    EXPECT_EQ(siemensImaFileName(-1, -1, 30), "-1--1-30.ima");
    // A settings number near the top of int plus the slices does not wrap around.
    EXPECT_EQ(siemensImaFileName(7, 2, qint64(2147483647) + 3), "7-2-2147483650.ima");
    // Three digits are the least width, not the greatest: 7 is padded to 007, but 1234 keeps all
    // its digits.
    const std::vector<std::pair<int, QString>> digits = {
        {0, "000"}, {7, "007"}, {42, "042"}, {999, "999"}, {1234, "1234"}};
    for (const auto& [number, text] : digits)
        EXPECT_EQ(geThreeDigits(number), text) << number;
    // The index counts from 0 and the file number from 1, so index 11 gives I.012.
    EXPECT_EQ(geInplaneIFileName(0), "I.001");
    EXPECT_EQ(geInplaneIFileName(11), "I.012");
    // The number is the sum of the last two arguments, 5 + 2 = 7, and is not padded.
    EXPECT_EQ(geMRFileName("S1I", 5, 2), "S1I7.MR");
    // Volumes count from 0 as well, and from index 999 on the number takes a fourth digit.
    const std::vector<std::pair<int, QString>> stanford = {
        {0, "/d/P7.V001.img"}, {9, "/d/P7.V010.img"}, {99, "/d/P7.V100.img"}, {999, "/d/P7.V1000.img"}};
    for (const auto& [f, name] : stanford)
        EXPECT_EQ(geStanfordVolumeFileName("/d/P7", f), name) << f;
}

TEST(GeIFileList, SeriesFolderRisesByTwentyAfterImage999) {
    // Series 5 from image 1 on: the first 999 files fill folder 005, and the thousandth starts
    // again at I.001 in folder 5 + 20 = 025. The double slash comes from the end of the watch
    // folder and the separator put before the series. The size is asserted first because the next
    // lines index into the list.
    const QStringList run = geIFilePaths("/w/", 5, 1, 1000);
    ASSERT_EQ(run.size(), 1000);
    EXPECT_EQ(run[0], "/w//005/I.001");
    EXPECT_EQ(run[998], "/w//005/I.999");
    EXPECT_EQ(run[999], "/w//025/I.001");
    EXPECT_EQ(geIFilePaths("/w/", 5, 998, 4),
              (QStringList{"/w//005/I.998", "/w//005/I.999", "/w//025/I.001", "/w//025/I.002"}));
    // 2147483640 + 20 is beyond the largest 32-bit int, so the folder number has to be added up in
    // a wider type.
    EXPECT_EQ(geIFilePaths("/w/", 2147483640, 999, 2), (QStringList{"/w//2147483640/I.999", "/w//2147483660/I.001"}));
    // A count of zero or less gives an empty list, not an error.
    EXPECT_EQ(geIFilePaths("/w/", 5, 1, 0), QStringList());
    EXPECT_EQ(geIFilePaths("/w/", 5, 1, -3), QStringList());
}

TEST(SiemensMosaic, PlanAndTiles) {
    struct Case {
        const char* name;
        // tilesPerMosaic is an input that the plan must not take on trust: the tall slices that do
        // not fit are given with 16 tiles although only 8 have room.
        int resolution, columns, rows, slices, tilesPerMosaic, files;
        int first, second; // tiles; -1: refused
    };
    // A mosaic of 256 holds 256 / 64 = 4 tiles each way, 16 in all, so 20 slices are split into 16
    // and 4. Of 40 slices the first two files take 32, and the plan has no count for the rest.
    // Slices 128 high leave two rows of four tiles: 8 slices fit, 10 do not. A slice wider than
    // the mosaic gives no tile in a row, and neither does a resolution of 0.
    const std::vector<Case> cases = {
        {"20 slices of 64 in 256: two files", 256, 64, 64, 20, 16, 2, 16, 4},
        {"16 slices: one file", 256, 64, 64, 16, 16, 1, 16, 0},
        {"40 slices: the third file's slices stay empty", 256, 64, 64, 40, 16, 3, 16, 16},
        {"tall slices that fit", 256, 64, 128, 8, 16, 1, 8, 0},
        {"tall slices that do not fit", 256, 64, 128, 10, 16, 1, -1, -1},
        {"more slices than one mosaic holds in one file", 256, 64, 64, 17, 16, 1, -1, -1},
        {"slice wider than the mosaic", 32, 64, 64, 1, 0, 1, -1, -1},
        {"no mosaic", 0, 64, 64, 1, 0, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SiemensMosaicPlan plan;
        // A value that no plan gives; after a refusal it must still be there.
        plan.firstFileTiles = -9;
        const QString problem =
            siemensMosaicPlan(c.resolution, c.columns, c.rows, c.slices, c.tilesPerMosaic, c.files, plan);
        if (c.first < 0) {
            // Each arg() call fills the lowest marker that is left, and the first fills both
            // places of the resolution. The order of the calls therefore has to be resolution,
            // slices, columns, rows, files.
            EXPECT_EQ(problem, QStringLiteral("ERROR: A Siemens mosaic of %1 x %1 pixels can not hold %2 slices of %3 "
                                              "x %4 pixels in %5 files !")
                                   .arg(c.resolution)
                                   .arg(c.slices)
                                   .arg(c.columns)
                                   .arg(c.rows)
                                   .arg(c.files))
                << c.name;
            EXPECT_EQ(plan.firstFileTiles, -9) << c.name;
            continue;
        }
        EXPECT_EQ(problem, QString()) << c.name;
        // Integer division: pixels left over at the right edge belong to no tile.
        EXPECT_EQ(plan.tilesPerRow, c.resolution / c.columns) << c.name;
        EXPECT_EQ(plan.firstFileTiles, c.first) << c.name;
        EXPECT_EQ(plan.secondFileTiles, c.second) << c.name;
    }

    // A 5 x 5 mosaic of 2 x 2 tiles (two to a row, a column and a row of padding): sample value
    // 10 x tile row + column on the mosaic grid.
    std::vector<uint16_t> mosaic(25);
    // Each sample tells its own place, for example 31 for row 3, column 1, so a wrong tile or
    // stride can be read off the result.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++)
            mosaic[std::size_t(y) * 5 + x] = static_cast<uint16_t>(10 * y + x);
    // Three slices of 2 x 2 samples. The filling value does not occur in the mosaic, so a sample
    // that was never written shows.
    std::vector<uint16_t> slices(12, 0xffff);
    // The first two tiles lie side by side and start at 0 and 2; the third opens the next row of
    // tiles at 20. Samples from column 4 or row 4, the padding, must not turn up.
    cutSiemensMosaic(mosaic.data(), 5, 2, 2, 2, 3, slices.data());
    EXPECT_EQ(slices, (std::vector<uint16_t>{0, 1, 10, 11, 2, 3, 12, 13, 20, 21, 30, 31}));
}

// Each variant in a block of exactly its size, so that the address sanitizer sees a read beyond it.
template <typename Parse> void parseExact(const QByteArray& variant, Parse parse) {
    // The array given to the parser only points into the block, which is freed on return, so the
    // parser must not keep it. An empty variant gets a block of one byte and length 0.
    const auto size = static_cast<std::size_t>(variant.size());
    const std::unique_ptr<char[]> exact(new char[size > 0 ? size : 1]);
    std::copy(variant.begin(), variant.end(), exact.get());
    parse(QByteArray::fromRawData(exact.get(), qsizetype(size)));
}

// A parsed header's values are lengths a scanner can give.
bool usable(const ScannerHeaderGeometry& g) {
    // Empty fields pass, since a P header text may give only some of them. Thickness and field of
    // view need at least 0.001 mm, but a field of view of that size over 64 columns gives pixels
    // of about 0.000016 mm, hence the looser limit for pixel sizes below.
    for (const std::optional<float>& v : {g.sliceThickness, g.fovRows, g.fovCols})
        if (v && !(std::isfinite(*v) && *v >= 0.001f && *v < 1000))
            return false;
    // Pixel sizes the IMA reader divides from the field of view may be smaller.
    for (const std::optional<float>& v : {g.pixelWidth, g.pixelHeight})
        if (v && !(std::isfinite(*v) && *v > 0 && *v < 1000))
            return false;
    // The gap has no lower limit above zero, because slices may touch.
    return !g.sliceGap || (std::isfinite(*g.sliceGap) && std::abs(*g.sliceGap) < 1000);
}

TEST(ScannerHeaderMutation, TruncatedAndFlippedHeadersGiveAMessageOrUsableValues) {
    // Lambdas without captures convert to this plain function pointer. Each one fixes the byte
    // order, matrix and file name of its parser, so that one loop can run them all.
    struct Fixture {
        const char* name;
        QByteArray bytes;
        QString (*parse)(const QByteArray&, ScannerHeaderGeometry&);
    };
    const std::vector<Fixture> fixtures = {
        {"IMA", imaHeader(3, 0.25, 192, 230, false),
         [](const QByteArray& b, ScannerHeaderGeometry& g) { return parseSiemensImaHeader(b, "f", false, 64, 64, g); }},
        {"IMA big-endian", imaHeader(3, 0.25, 192, 230, true),
         [](const QByteArray& b, ScannerHeaderGeometry& g) { return parseSiemensImaHeader(b, "f", true, 64, 64, g); }},
        {"GE I-file", geHeader(2048, GeValues()),
         [](const QByteArray& b, ScannerHeaderGeometry& g) { return parseGEIFileHeader(b, "f", g); }},
        {"GE I-file, image header at its end", geHeader(7904 - 120, GeValues()),
         [](const QByteArray& b, ScannerHeaderGeometry& g) { return parseGEIFileHeader(b, "f", g); }},
        {"P header text", "FOV = 240\nslice thick = 4\nskip = 1\npixel size = 3.75\nmatrix = 64 x 64\n",
         [](const QByteArray& b, ScannerHeaderGeometry& g) {
             // Latin-1 turns each byte into one character, so flipped bytes reach the parser as
             // words instead of failing in the conversion.
             return parseGEPFileHeaderText(QString::fromLatin1(b), "f", g);
         }},
    };
    std::mt19937 random(20261217);
    for (const Fixture& f : fixtures) {
        int refused = 0, parsed = 0;
        // The outcome decides what is checked. A refused variant must give a message and leave the
        // geometry alone; an accepted one must give usable values.
        auto check = [&](const QByteArray& bytes) {
            ScannerHeaderGeometry g = untouched();
            const QString message = f.parse(bytes, g);
            if (message.isEmpty()) {
                parsed++;
                // The variant is parsed again into an empty geometry. A P header text without a
                // thickness is accepted but leaves the marker of -7 in place, and usable() would
                // refuse that.
                ScannerHeaderGeometry fresh;
                EXPECT_EQ(f.parse(bytes, fresh), QString()) << f.name;
                EXPECT_TRUE(usable(fresh)) << f.name;
            } else {
                refused++;
                EXPECT_TRUE(message.startsWith("ERROR: ")) << f.name;
                EXPECT_TRUE(isUntouched(g)) << f.name;
            }
        };
        // The binary headers are thousands of bytes long and are cut at every third length, the
        // short text at every length. The full length is left out here.
        const int step = f.bytes.size() > 1000 ? 3 : 1;
        for (qsizetype length = 0; length < f.bytes.size(); length += step)
            parseExact(f.bytes.left(length), check);
        // The variants share one generator across the fixtures, so adding a fixture or changing a
        // count changes the variants of those that follow.
        for (int i = 0; i < 3000; i++) {
            QByteArray flipped = f.bytes;
            const int flips = 1 + int(random() % 3);
            for (int k = 0; k < flips; k++) {
                const auto at = qsizetype(random() % std::size_t(flipped.size()));
                // Inverts a single bit, so each flip changes its byte; a second flip of the same
                // bit undoes it.
                flipped[at] = static_cast<char>(flipped[at] ^ char(1 << (random() % 8)));
            }
            parseExact(flipped, check);
        }
        // Both kinds of outcome occur: the variants reach the checks, not only the size test.
        EXPECT_GT(refused, 0) << f.name;
        // A binary header can not pass when cut, so its accepted variants come from the flips. Of
        // the 6144 bytes of an IMA header only 32 hold the four numbers, so many flips leave the
        // calibration as it was.
        EXPECT_GT(parsed, 0) << f.name;
    }
}

// The simulator's writers of these files, read back by an independent parser of the layouts.
TEST(SiemensGeSimulator, FilesFollowTheirLayouts) {
    // The arguments drive the writer, while the settings tell the independent parser the same
    // facts in its own terms. Both have to be changed together. The header lists the calibration
    // that the parser must find.
    struct Case {
        const char* name;
        const char* layout;
        QStringList simulatorArguments;
        QJsonObject settings;
        QJsonObject header;
    };
    // These dimensions must agree with the ones on the simulator's command line below.
    const QJsonObject run{{"columns", 6}, {"rows", 5}, {"slices", 5}, {"volumes", 3}};
    // Adds the shared dimensions to a case's own settings; insert() replaces an existing key, so
    // the shared ones win.
    auto with = [&](QJsonObject extra) {
        for (auto it = run.begin(); it != run.end(); ++it)
            extra.insert(it.key(), it.value());
        return extra;
    };
    // Where a case gives no calibration, the simulator's defaults are expected: 6 columns of 3.5
    // mm make 21 and 5 rows of 3.25 mm make 16.25. A mosaic of 12 holds 2 x 2 tiles of 6 x 5
    // pixels, so five slices need two files; one of 18 holds 3 x 3 and needs one. The 15 GE images
    // from 990 on run past 999, where the numbering starts again.
    const std::vector<Case> cases = {
        {"IMA single slices",
         "ima",
         {"--kind", "ima", "--patient", "12", "--study", "3", "--first-image", "45", "--slice-thickness", "2.5",
          "--distance-factor", "0.2", "--fov-rows", "200", "--fov-cols", "230"},
         with({{"patient", 12}, {"study", 3}, {"firstImage", 45}}),
         {{"sliceThickness", 2.5}, {"distanceFactor", 0.2}, {"fovRows", 200}, {"fovCols", 230}}},
        {"IMA big-endian mosaics in two files",
         "ima-mosaic",
         {"--kind", "ima", "--ima-mosaic", "12", "--big-endian"},
         with({{"patient", 7}, {"study", 2}, {"firstImage", 1}, {"mosaic", 12}, {"bigEndian", true}}),
         {{"sliceThickness", 3}, {"distanceFactor", 0.25}, {"fovRows", 16.25}, {"fovCols", 21}}},
        {"IMA mosaics, fixed run number",
         "ima-mosaic",
         {"--kind", "ima", "--ima-mosaic", "18", "--fixed-run"},
         with({{"patient", 7}, {"study", 2}, {"firstImage", 1}, {"mosaic", 18}, {"fixedRun", true}}),
         {{"sliceThickness", 3}, {"distanceFactor", 0.25}, {"fovRows", 16.25}, {"fovCols", 21}}},
        {"GE I-files with in-plane images",
         "gei",
         {"--kind", "gei", "--first-image", "990", "--image-header-offset", "3000", "--slice-gap", "1", "--inplane",
          "gei", "--inplane-columns", "8", "--inplane-rows", "7"},
         with({{"series", 5}, {"firstImage", 990}, {"inplane", "gei"}, {"inplaneColumns", 8}, {"inplaneRows", 7}}),
         {{"sliceThickness", 3},
          {"sliceGap", 1},
          {"fovCols", 21},
          {"fovRows", 16.25},
          {"pixelWidth", 3.5},
          {"pixelHeight", 3.25},
          {"imageHeader", 3000}}},
        {"GE Stanford with MR in-plane images",
         "gestanford",
         {"--kind", "gestanford", "--p-header", "exam7P00512", "--slice-thickness", "4", "--inplane", "gemr",
          "--inplane-columns", "8", "--inplane-rows", "7", "--inplane-first", "9"},
         with({{"pHeader", "exam7P00512"},
               {"inplane", "gemr"},
               {"inplaneColumns", 8},
               {"inplaneRows", 7},
               {"inplaneFirst", 9}}),
         {{"fov", 21}, {"sliceThickness", 4}, {"sliceGap", 0.5}, {"pixelSize", 3.5}}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString manifest = dir.filePath("manifest.json");
        QJsonObject settings = c.settings;
        // The folder is known only now, because each case writes into a temporary directory of its
        // own.
        settings.insert("inplaneFolder", dir.filePath("inplane"));
        QString output;
        ASSERT_TRUE(runScannerSimulator(QStringList{"run", "--out", dir.filePath("run"), "--manifest", manifest,
                                                    "--columns", "6", "--rows", "5", "--slices", "5", "--volumes", "3",
                                                    "--phantom", "task", "--inplane-out", dir.filePath("inplane")} +
                                            c.simulatorArguments,
                                        &output))
            << c.name << output.toStdString();
        const ReferenceResult parsed = runReferenceScript(
            "tests/scanner/reference/parse_siemens_ge_files.py",
            {c.layout, dir.filePath("run"), QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))});
        // The exit code comes first: the output of a failed script would give an empty object and
        // confusing differences below.
        ASSERT_EQ(parsed.exitCode, 0) << c.name << parsed.output.toStdString();
        const QJsonObject result = QJsonDocument::fromJson(parsed.output.toUtf8()).object();
        QFile file(manifest);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        // Without this count two missing lists would compare equal, and a run without volumes
        // would pass.
        EXPECT_EQ(result.value("volumes").toArray().size(), 3) << c.name;
        EXPECT_EQ(result.value("volumes"), written.value("volumes")) << c.name;
        // For the cases without in-plane images this also holds when neither side has the key.
        EXPECT_EQ(result.value("inplane"), written.value("inplane")) << c.name;
        const QJsonObject header = result.value("header").toObject();
        // The sets of keys are compared before the values, since a missing key would read as 0 in
        // the loop. It also reports a key that the case does not expect.
        EXPECT_EQ(header.keys(), c.header.keys()) << c.name;
        // The values are compared as floats because some headers store only that precision, while
        // the JSON numbers are doubles.
        for (const QString& key : c.header.keys())
            EXPECT_FLOAT_EQ(float(header.value(key).toDouble()), float(c.header.value(key).toDouble()))
                << c.name << " " << key.toStdString();
    }
}

} // namespace
