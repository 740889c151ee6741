// The AMR file: names, the colour table and pixel coding of the slice bitmaps, the file checked
// with Pillow, and reading it back into slice images and the views' colour tables.

#include "realtime/outputs/AmrFile.h"
#include "support/OutputsTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

namespace {

// Grey levels rising from 0 to 255 (so some red values occur in none), levels 100 and 101 with the
// same red; map colours that differ in every channel.
AmrColorTables testTables() {
    AmrColorTables t;
    for (int k = 0; k < 216; k++) {
        // Spreads 216 levels over 0 to 255, which leaves gaps: level 5 gives 1275 / 215 = 5 and
        // level 6 gives 1530 / 215 = 7, so red 6 is never used. Blue is halved to expose a swap
        // with red or green.
        t.greyRed[k] = static_cast<unsigned char>(k * 255 / 215);
        t.greyGreen[k] = t.greyRed[k];
        t.greyBlue[k] = static_cast<unsigned char>(t.greyRed[k] / 2);
    }
    // Level 100 gives up its red of 118 for the 119 of level 101. All three channels are copied,
    // so a pixel coded as the other level still reads back in the same colour.
    t.greyRed[100] = t.greyRed[101];
    t.greyBlue[100] = t.greyBlue[101];
    t.greyGreen[100] = t.greyGreen[101];
    for (int j = 0; j < 20; j++) {
        t.mapRed[j] = static_cast<unsigned char>(j * 10);
        t.mapGreen[j] = static_cast<unsigned char>(255 - j * 10);
        t.mapBlue[j] = 7;
    }
    return t;
}

// Takes a grey level from 0 to 215, not an index of the file's colour table, where the same level
// sits 10 entries higher.
QRgb greyColor(const AmrColorTables& t, int level) {
    return qRgb(t.greyRed[level], t.greyGreen[level], t.greyBlue[level]);
}

// A slice image of grey-table colours, 5 x 3 so that the bitmap rows need padding.
QImage sliceImage(const AmrColorTables& t, int slice) {
    // Five one-byte pixels are padded to 8 bytes per row, since bitmap rows end on a multiple of
    // four.
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            image.setPixel(x, y, greyColor(t, (x * 40 + y * 7 + slice * 3) % 216));
    // The first three pixels are overwritten in every slice to hold the special cases: the
    // brightest level, the shared red and the red without a level. The formula above gives the
    // rest, for example level 7 at (0, 1) of slice 0.
    image.setPixel(0, 0, greyColor(t, 215));
    image.setPixel(1, 0, greyColor(t, 100));
    image.setPixel(2, 0, qRgb(6, 6, 6)); // no grey level has red 6
    return image;
}

QByteArray bmpOf(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "BMP");
    // EXPECT is needed here because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(writer.write(image));
    return buffer.data();
}

QByteArray amrOf(const QList<QByteArray>& bitmaps) {
    QByteArray bytes;
    // The count takes two bytes, low byte first. The high byte is fixed at 0, so this helper
    // serves up to 255 bitmaps, which follow each other without separators.
    bytes.append(static_cast<char>(bitmaps.size()));
    bytes.append('\0');
    for (const QByteArray& bmp : bitmaps)
        bytes += bmp;
    return bytes;
}

TEST(AmrFile, NamesFollowTheProject) {
    EXPECT_EQ(amrFileName(QStringLiteral("run.fmr"), false), QStringLiteral("run.amr"));
    EXPECT_EQ(amrFileName(QStringLiteral("run.fmr"), true), QStringLiteral("run_Inplane.amr"));
    // Without an extension the fixed name is used, and the in-plane flag then makes no difference.
    EXPECT_EQ(amrFileName(QStringLiteral("run"), false), QStringLiteral("realtime.amr"));
    EXPECT_EQ(amrFileName(QStringLiteral("run"), true), QStringLiteral("realtime.amr"));
}

TEST(AmrFile, ColourTableHoldsDarkGreyMapAndWhiteEntries) {
    const AmrColorTables t = testTables();
    const QVector<QRgb> table = amrColorTable(t);
    ASSERT_EQ(table.size(), 256);
    struct Case {
        int index;
        QRgb color;
    };
    // The grey levels start at entry 10, the 20 map colours at 10 + 216 = 226 and white at 226 +
    // 20 = 246. The cases sit on both sides of each border.
    const std::vector<Case> cases = {
        {0, qRgb(1, 2, 3)},       {9, qRgb(10, 11, 12)},      {10, greyColor(t, 0)},
        {225, greyColor(t, 215)}, {120, greyColor(t, 110)},   {226, qRgb(0, 255, 7)},
        {245, qRgb(190, 65, 7)},  {246, qRgb(255, 255, 255)}, {255, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table[c.index], c.color) << "entry " << c.index;
}

TEST(AmrFile, PixelsAreCodedByTheirRedComponent) {
    const AmrColorTables t = testTables();
    const QImage coded = amrSliceImage(sliceImage(t, 0), t);
    ASSERT_EQ(coded.format(), QImage::Format_Indexed8);
    // The index is the grey level plus 10, found from red alone: level 215 gives 225, and the red
    // shared by levels 100 and 101 gives 101 + 10 = 111. A red that no level has falls back to
    // level 0.
    EXPECT_EQ(coded.pixelIndex(0, 0), 225) << "grey level 215";
    EXPECT_EQ(coded.pixelIndex(1, 0), 111) << "red shared by levels 100 and 101: the higher level";
    EXPECT_EQ(coded.pixelIndex(2, 0), 10) << "red of no grey level";
    EXPECT_EQ(coded.pixelIndex(0, 1), 10 + 7) << "grey level 7";
}

TEST(AmrFile, WrittenFileOpensWithPillow) {
    const AmrColorTables t = testTables();
    const QVector<QImage> slices = {sliceImage(t, 0), sliceImage(t, 1), sliceImage(t, 2)};
    const AmrBuild build = buildAmrFile(slices, 3, t);
    ASSERT_EQ(build.status, AmrBuildStatus::Built);
    ASSERT_GE(build.bytes.size(), 4);
    // The literal is split because a hex escape takes in every hex digit that follows, and B is
    // one. The explicit length keeps the zero byte from ending the string.
    EXPECT_EQ(build.bytes.left(4), QByteArray("\x03\x00"
                                              "BM",
                                              4));

    QJsonArray grey, map, slicesJson;
    for (int k = 0; k < 216; k++)
        grey.append(QJsonArray{t.greyRed[k], t.greyGreen[k], t.greyBlue[k]});
    for (int j = 0; j < 20; j++)
        map.append(QJsonArray{t.mapRed[j], t.mapGreen[j], t.mapBlue[j]});
    for (const QImage& s : slices) {
        // Only red is handed over, as the pixel coding depends on nothing else. The script gets
        // the source pixels, not the coded ones, and so has to derive the indices itself.
        QJsonArray red;
        for (int y = 0; y < s.height(); y++)
            for (int x = 0; x < s.width(); x++)
                red.append(qRed(s.pixel(x, y)));
        slicesJson.append(QJsonObject{{"width", s.width()}, {"height", s.height()}, {"red", red}});
    }
    QTemporaryDir dir;
    const QString amr = dir.filePath(QStringLiteral("run.amr"));
    const QString expected = dir.filePath(QStringLiteral("expected.json"));
    ASSERT_TRUE(writeBytes(amr, build.bytes));
    ASSERT_TRUE(writeBytes(expected,
                           QJsonDocument(QJsonObject{{"grey", grey}, {"map", map}, {"slices", slicesJson}}).toJson()));
    const ReferenceResult check =
        runReferenceScript(QStringLiteral("tests/realtime/outputs/reference/check_amr.py"), {amr, expected});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

TEST(AmrFile, ReadsBackTheSlicesAndTheColourTables) {
    const AmrColorTables t = testTables();
    const QVector<QImage> slices = {sliceImage(t, 0), sliceImage(t, 1)};
    const AmrBuild build = buildAmrFile(slices, 2, t);
    ASSERT_EQ(build.status, AmrBuildStatus::Built);
    EXPECT_EQ(amrImageCount(build.bytes), 2);
    AmrColorTables views; // the views' tables before reading: all 0
    const AmrRead read = parseAmrFile(build.bytes, 2, views);
    ASSERT_EQ(read.status, AmrReadStatus::Read);
    ASSERT_EQ(read.images.size(), 2);
    for (int s = 0; s < 2; s++)
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                const QRgb original = slices[s].pixel(x, y);
                // Red 6 is the one loss of the round trip: it was coded as level 0 and returns in
                // that colour. Level 100 survives because it shares all channels with level 101.
                const QRgb expected = qRed(original) == 6 ? greyColor(t, 0) : original;
                EXPECT_EQ(read.images[s].pixel(x, y), expected) << "slice " << s << " pixel " << x << "," << y;
            }
    for (int k = 0; k < 216; k++)
        EXPECT_EQ(qRgb(views.greyRed[k], views.greyGreen[k], views.greyBlue[k]), greyColor(t, k)) << "grey " << k;
    for (int j = 0; j < 20; j++)
        EXPECT_EQ(qRgb(views.mapRed[j], views.mapGreen[j], views.mapBlue[j]), qRgb(j * 10, 255 - j * 10, 7))
            << "map " << j;
}

TEST(AmrFile, SixteenColourImageWhitensTheGreyLevelsItLacks) {
    QImage small(4, 4, QImage::Format_Indexed8);
    // Colours 10 to 15 supply grey levels 0 to 5, so level 0 becomes (100, 101, 102). The table
    // ends there, which leaves levels 6 to 215 without a source.
    small.setColorCount(16);
    for (int i = 0; i < 16; i++) {
        small.setColor(i, qRgb(i * 10, i * 10 + 1, i * 10 + 2));
        small.setPixel(i % 4, i / 4, static_cast<uint>(i));
    }
    // Starts from filled tables, so that both the whitening and the untouched map colours can be
    // told from a table that was never set.
    AmrColorTables views = testTables();
    const AmrRead read = parseAmrFile(amrOf({bmpOf(small)}), 1, views);
    ASSERT_EQ(read.status, AmrReadStatus::Read);
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(qRgb(views.greyRed[k], views.greyGreen[k], views.greyBlue[k]),
                  qRgb((k + 10) * 10, (k + 10) * 10 + 1, (k + 10) * 10 + 2))
            << "grey " << k << " takes image colour " << k + 10;
    for (int k = 6; k < 216; k++)
        EXPECT_EQ(qRgb(views.greyRed[k], views.greyGreen[k], views.greyBlue[k]), qRgb(255, 255, 255)) << "grey " << k;
    const AmrColorTables before = testTables();
    for (int j = 0; j < 20; j++)
        EXPECT_EQ(views.mapRed[j], before.mapRed[j]) << "map colours stay";
}

TEST(AmrFile, MapColourIndicesReadAsTheBrightestGrey) {
    QImage image(3, 1, QImage::Format_Indexed8);
    image.setColorTable(amrColorTable(testTables()));
    // Entry 230 is a map colour and 255 is white. Both lie above the last grey entry, 225, and are
    // read as that entry.
    image.setPixel(0, 0, 230);
    image.setPixel(1, 0, 225);
    image.setPixel(2, 0, 255);
    AmrColorTables views;
    const AmrRead read = parseAmrFile(amrOf({bmpOf(image)}), 1, views);
    ASSERT_EQ(read.status, AmrReadStatus::Read);
    const QRgb brightest = image.color(225);
    for (int x = 0; x < 3; x++)
        EXPECT_EQ(read.images[0].pixel(x, 0), brightest) << "pixel " << x;
}

TEST(AmrFile, MissingSliceImageBuildsNothing) {
    const AmrColorTables t = testTables();
    const QVector<QImage> slices = {sliceImage(t, 0), QImage()};
    // The slice reported is the first one without an image. With a count of 3 the list is also too
    // short for slice 2, yet the empty image at 1 is still the one named.
    EXPECT_EQ(buildAmrFile(slices, 2, t).status, AmrBuildStatus::MissingImage);
    EXPECT_EQ(buildAmrFile(slices, 2, t).slice, 1);
    EXPECT_EQ(buildAmrFile(slices, 3, t).slice, 1);
}

TEST(AmrFile, RefusesDamagedFiles) {
    const AmrColorTables t = testTables();
    const QByteArray whole = buildAmrFile({sliceImage(t, 0), sliceImage(t, 1)}, 2, t).bytes;
    // After the two count bytes come two bitmaps of equal size, as both slices have the same
    // dimensions and colour table. Half the remainder is thus the offset from one to the next.
    const qint64 firstLength = (whole.size() - 2) / 2;
    QByteArray badMagic = whole;
    // Each copy gets its own data on the first write, so whole stays intact for the other cases.
    badMagic[2 + firstLength] = 'X';
    QByteArray compressed = whole;
    compressed[2 + 30] = 1; // RLE8: the length no longer follows from the headers
    QByteArray hugeWidth = whole;
    // Byte 21 is the top byte of the little-endian width at bytes 18 to 21. The width of 5 becomes
    // 2130706437, which no row in this file can hold.
    hugeWidth[2 + 21] = 0x7f;
    struct Case {
        const char* name;
        QByteArray bytes;
        int count;
        int slice;
    };
    // The expected slice is the first image that can not be read. Cutting 10 bytes hits the pixels
    // of image 1, while 30 bytes leave only 28 for image 0, fewer than its headers need.
    const std::vector<Case> cases = {
        {"cut in the second image", whole.left(whole.size() - 10), 2, 1},
        {"count beyond the images", whole, 3, 2},
        {"second image without BM", badMagic, 2, 1},
        {"compressed first image", compressed, 2, 0},
        {"width beyond the file", hugeWidth, 2, 0},
        {"headers only", whole.left(30), 1, 0},
    };
    for (const Case& c : cases) {
        AmrColorTables views;
        const AmrRead read = parseAmrFile(c.bytes, c.count, views);
        EXPECT_EQ(read.status, AmrReadStatus::Damaged) << c.name;
        EXPECT_EQ(read.slice, c.slice) << c.name;
    }
}

TEST(AmrFile, CountIsSigned) {
    // The two bytes form a signed 16-bit number, low byte first: 10 01 is 0x0110 = 272. Fewer than
    // two bytes count as 0.
    EXPECT_EQ(amrImageCount(QByteArray("\xff\xff", 2)), -1);
    EXPECT_EQ(amrImageCount(QByteArray("\x10\x01", 2)), 272);
    EXPECT_EQ(amrImageCount(QByteArray("\x05", 1)), 0);
}

} // namespace
