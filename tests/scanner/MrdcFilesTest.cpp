// The names of GE MRDC files, the GE Signa HDxt watch-folder rule, the slice centre from a header
// position, and the slice samples of MRDC files, among them truncated and byte-flipped variants
// of a GE file, each held in a block of exactly its size.
#include "scanner/MrdcFiles.h"
#include "support/DicomBuilder.h"
#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QVector>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(MrdcFiles, NamesAndTheirNumbers) {
    EXPECT_EQ(mrdcFileName(1234, 7), "i1234.MRDC.7");
    EXPECT_EQ(mrdcFileName(3000000000LL, 96), "i3000000000.MRDC.96");
    struct Case {
        const char* name;
        bool valid;
        qint64 running, image;
    };
    const std::vector<Case> cases = {
        {"i500.MRDC.3", true, 500, 3},
        {"i1.MRDC.0", true, 1, 0},
        {"x77.MRDC.12", true, 77, 12}, // the leading character is dropped whatever it is
        {"i500.mrdc.3", true, 500, 3},
        {"i500.MRDC.", false, 0, 0},
        {"i.MRDC.3", false, 0, 0},
        {"i5a0.MRDC.3", false, 0, 0},
        {"i500.MRDC.-3", false, 0, 0},
        {"i500", false, 0, 0},
        {"", false, 0, 0},
        {"i99999999999.MRDC.1", false, 0, 0}, // beyond an int
    };
    for (const Case& c : cases) {
        const MrdcNumbers numbers = splitMrdcFileName(c.name);
        EXPECT_EQ(numbers.valid, c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(numbers.runningNr, c.running) << c.name;
            EXPECT_EQ(numbers.imageNr, c.image) << c.name;
        }
    }
    EXPECT_EQ(hdxtCandidateNames(16, 4, 3), (QStringList{"i16.MRDC.4", "i16.MRDC.5", "i16.MRDC.6"}));
    EXPECT_TRUE(hdxtCandidateNames(16, 4, 0).isEmpty());
}

TEST(MrdcFiles, HdxtWatchFolderRule) {
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    for (const char* folder : {"e1234/s3", "e1234/s12", "e1234/s7", "e3/s2", "e3/s10", "e3/x20", "e9/S40", "e9/t1",
                               "e5/s07", "e5/s7", "e5/s5", "e6/series"})
        ASSERT_TRUE(QDir().mkpath(root + folder));
    ASSERT_TRUE(writeBytes(root + "e9/s50", "a file, not a folder"));
    struct Case {
        const char* name;
        QString watchFolder;
        HdxtFolderKind kind;
        QString resolved;
        int seriesNr;
    };
    const std::vector<Case> cases = {
        {"exam folder: the highest series", root + "e1234/", HdxtFolderKind::Exam, root + "e1234/s12", 12},
        {"numbers, not names, are compared", root + "e3", HdxtFolderKind::Exam, root + "e3/s10", 10},
        {"equal numbers: the first listed", root + "e5/", HdxtFolderKind::Exam, root + "e5/s07", 7},
        {"a series without a number counts 0", root + "e6", HdxtFolderKind::Exam, root + "e6/series", 0},
        {"series folders only, small s", root + "e9", HdxtFolderKind::ExamWithoutSeries, QString(), 0},
        {"series folder used as it is", root + "e1234/s5/", HdxtFolderKind::Series, root + "e1234/s5/", 5},
        {"series folder that does not exist yet", "/nowhere/s77", HdxtFolderKind::Series, "/nowhere/s77", 77},
        {"other folder", root + "data/", HdxtFolderKind::Wrong, QString(), 0},
        {"capital S is no series", root + "e9/S40", HdxtFolderKind::Wrong, QString(), 0},
        {"capital E is no exam", "/data/E3/", HdxtFolderKind::Wrong, QString(), 0},
        {"empty setting", "", HdxtFolderKind::Wrong, QString(), 0},
    };
    for (const Case& c : cases) {
        const HdxtWatchFolder folder = resolveHdxtWatchFolder(c.watchFolder);
        EXPECT_EQ(folder.kind, c.kind) << c.name;
        if (c.kind == HdxtFolderKind::Exam || c.kind == HdxtFolderKind::Series) {
            EXPECT_EQ(folder.watchFolder, c.resolved) << c.name;
            EXPECT_EQ(folder.seriesNr, c.seriesNr) << c.name;
        }
    }
    const std::vector<std::pair<const char*, int>> numbers = {
        {"s12", 12}, {"s", 0}, {"sx", 0}, {"s12b3", 12}, {"s2147483647", 2147483647}, {"s2147483648", 0}, {"e7", 7}};
    for (const auto& [name, number] : numbers)
        EXPECT_EQ(hdxtFolderNumber(name), number) << name;
}

TEST(MrdcFiles, SliceCentreFromTheFirstPixel) {
    struct Case {
        const char* name;
        float position[3], row[3], column[3];
        int columns, rows;
        float pixelWidth, pixelHeight;
        float centre[3];
    };
    const std::vector<Case> cases = {
        {"axial", {-96, -110, -40}, {1, 0, 0}, {0, 1, 0}, 64, 64, 3, 3, {0, -14, -40}},
        {"oblique, rectangular pixels", {10, 20, 30}, {0.6f, 0.8f, 0}, {0, 0, -1}, 10, 4, 2, 2.5f, {16, 28, 25}},
        // 2^24 + 0.75 rounds down to 2^24 before the column term is added; all in double it would
        // round up to 2^24 + 2.
        {"float rounding between the terms",
         {16777216, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         6,
         6,
         0.25f,
         0.25f,
         {16777216, 0, 0}},
    };
    for (const Case& c : cases) {
        float centre[3];
        sliceCentreFromCorner(c.position, c.row, c.column, c.columns, c.rows, c.pixelWidth, c.pixelHeight, centre);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(centre[i], c.centre[i]) << c.name << " axis " << i;
    }
}

QVector<uint16_t> ramp(int count, uint16_t start) {
    QVector<uint16_t> samples;
    for (int i = 0; i < count; i++)
        samples.append(static_cast<uint16_t>(start + i));
    return samples;
}

// A GE file of the given pixel samples, with a trailing element behind the pixel data when asked.
QByteArray geFile(const QVector<uint16_t>& samples, bool trailer = false) {
    DicomBuilder b(false, true);
    b.meta()
        .text(0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS")
        .text(0x0020, 0x0032, "DS", "-96\\-110\\-40")
        .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
        .us(0x0028, 0x0010, 2)
        .us(0x0028, 0x0011, 4)
        .text(0x0028, 0x0030, "DS", "3\\3")
        .us(0x0028, 0x0100, 16)
        .pixelData(samples);
    if (trailer)
        b.element(0xFFFC, 0xFFFC, "OB", QByteArray(6, '\x7f'));
    return b.bytes;
}

QVector<uint16_t> sliceOf(const QByteArray& file, qint64 sliceBytes) {
    DicomFile f;
    f.path = "f";
    f.bytes = file;
    classifyDicomFile(f, sliceBytes);
    const char* samples = mrdcSliceBytes(f, sliceBytes);
    if (!samples)
        return {};
    QVector<uint16_t> out(static_cast<qsizetype>(sliceBytes / 2));
    std::memcpy(out.data(), samples, static_cast<std::size_t>(sliceBytes));
    return out;
}

TEST(MrdcFiles, SliceIsTheEndOfThePixelData) {
    const qint64 sliceBytes = 16; // 4 x 2 samples
    EXPECT_EQ(sliceOf(geFile(ramp(8, 100)), sliceBytes), ramp(8, 100));
    // More pixel data than one slice: the last slice of them, whatever comes before.
    EXPECT_EQ(sliceOf(geFile(ramp(24, 100)), sliceBytes), ramp(8, 116));
    // An element behind the pixel data is not a part of the slice.
    EXPECT_EQ(sliceOf(geFile(ramp(8, 100), true), sliceBytes), ramp(8, 100));
    // Fewer samples than a slice, or a file that ends early: nothing.
    EXPECT_TRUE(sliceOf(geFile(ramp(7, 100)), sliceBytes).isEmpty());
    EXPECT_TRUE(sliceOf(geFile(ramp(8, 100)).chopped(2), sliceBytes).isEmpty());
}

// Truncated and byte-flipped variants of a GE file, each in a block of exactly its size: the
// slice taken lies within the block and within the pixel data, and every file that is not
// complete has its message.
TEST(MrdcFiles, VariantsOfAGEFileNeverReadOutside) {
    const qint64 sliceBytes = 16;
    const QByteArray original = geFile(ramp(8, 0x0301), true);
    std::vector<QByteArray> variants;
    for (qsizetype length = 0; length < original.size(); length++)
        variants.push_back(original.left(length));
    std::mt19937 random(24);
    for (int i = 0; i < 3000; i++) {
        QByteArray variant = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; f++)
            variant[static_cast<qsizetype>(random() % std::uint32_t(original.size()))] ^=
                static_cast<char>(1 + random() % 255);
        if (i % 3 == 0)
            variant.truncate(static_cast<qsizetype>(random() % std::uint32_t(original.size())));
        variants.push_back(variant);
    }
    int complete = 0;
    for (const QByteArray& variant : variants) {
        const auto size = static_cast<std::size_t>(variant.size());
        const std::unique_ptr<char[]> exact(new char[size > 0 ? size : 1]);
        std::copy(variant.begin(), variant.end(), exact.get());
        DicomFile file;
        file.path = "i13.MRDC.1";
        file.bytes = QByteArray::fromRawData(exact.get(), qsizetype(size));
        classifyDicomFile(file, sliceBytes);
        const char* samples = mrdcSliceBytes(file, sliceBytes);
        if (file.state == DicomFileState::Complete) {
            ASSERT_NE(samples, nullptr);
            ASSERT_GE(samples, exact.get() + file.pixels.offset);
            ASSERT_LE(samples + sliceBytes, exact.get() + size);
            uint16_t slice[8];
            std::memcpy(slice, samples, sizeof slice);
            complete++;
        } else {
            ASSERT_EQ(samples, nullptr);
            ASSERT_FALSE(dicomFileMessage(file, sliceBytes, false).isEmpty());
        }
    }
    EXPECT_GT(complete, 0); // some flips leave the file readable
}

} // namespace
