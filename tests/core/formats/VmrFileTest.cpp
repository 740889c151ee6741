/*
 * These tests check the anatomical volume format from its header to its voxels, and the helpers
 * around it. Small files are built from a list of 16-bit header values and a byte pattern, then
 * read, refused or compared byte for byte with what the writer produces. Other tests cover the
 * messages shown for a refusal, the placing of a volume in a 256-wide cube, the file names for run
 * volumes and the mapping of 16-bit samples to bytes.
 */
#include "core/formats/VmrFile.h"
#include "core/ByteOrder.h"
#include "support/FormatsTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Builds a header from values in file order, two bytes each.
QByteArray int16s(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        appendInt16(bytes, v);
    return bytes;
}

// Starts 3, 10, 17 and repeats only after 256 bytes, because 7 and 256 share no factor. Voxels
// read from a slightly wrong offset therefore do not match.
QByteArray voxelRamp(qint64 count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; i++)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return bytes;
}

TEST(VmrFile, FirstValueDecidesTheForm) {
    struct Case {
        std::string name;
        QByteArray bytes;
        VmrStatus status;
        VmrForm form;
        int dims[3];
        qint64 voxelOffset;
        int headerValue;
    };
    // A first value of 0 announces five header values, so voxels start at byte 10 and the second
    // value is kept. The values 3 and 4 are versions, followed by the dimensions, with voxels at
    // byte 8. From 5 to 10 the file counts as newer. From 11 on the value is the width itself and
    // voxels start at byte 6. Bytes after the voxels are accepted (80 for 72), but one voxel too
    // few is not.
    const std::vector<Case> cases = {
        {"plain", int16s({12, 2, 3}) + voxelRamp(72), VmrStatus::Ok, VmrForm::Plain, {12, 2, 3}, 6, 0},
        {"plain with a trailer", int16s({12, 2, 3}) + voxelRamp(80), VmrStatus::Ok, VmrForm::Plain, {12, 2, 3}, 6, 0},
        {"version 3, not 3 wide",
         int16s({3, 2, 2, 2}) + voxelRamp(8),
         VmrStatus::Ok,
         VmrForm::Versioned,
         {2, 2, 2},
         8,
         0},
        {"version 4", int16s({4, 1, 2, 3}) + voxelRamp(6), VmrStatus::Ok, VmrForm::Versioned, {1, 2, 3}, 8, 0},
        {"leading zero",
         int16s({0, -300, 2, 3, 2}) + voxelRamp(24),
         VmrStatus::Ok,
         VmrForm::LeadingZero,
         {2, 3, 2},
         10,
         -300},
        {"plain 11 wide", int16s({11, 1, 1}) + voxelRamp(11), VmrStatus::Ok, VmrForm::Plain, {11, 1, 1}, 6, 0},
        {"version 5 is newer",
         int16s({5, 2, 2, 2}) + voxelRamp(8),
         VmrStatus::NewerVersion,
         VmrForm::Plain,
         {0, 0, 0},
         0,
         0},
        {"version 7 is newer",
         int16s({7, 2, 2, 2}) + voxelRamp(8),
         VmrStatus::NewerVersion,
         VmrForm::Plain,
         {0, 0, 0},
         0,
         0},
        {"version 10 is newer",
         int16s({10, 2, 2, 2}) + voxelRamp(8),
         VmrStatus::NewerVersion,
         VmrForm::Plain,
         {0, 0, 0},
         0,
         0},
        {"one voxel short", int16s({12, 2, 3}) + voxelRamp(71), VmrStatus::Damaged, VmrForm::Plain, {0, 0, 0}, 0, 0},
        {"negative dimension",
         int16s({-12, 2, 3}) + voxelRamp(72),
         VmrStatus::Damaged,
         VmrForm::Plain,
         {0, 0, 0},
         0,
         0},
        {"zero depth", int16s({12, 2, 0}), VmrStatus::Damaged, VmrForm::Plain, {0, 0, 0}, 0, 0},
        {"header cut", int16s({12, 2}), VmrStatus::Damaged, VmrForm::Plain, {0, 0, 0}, 0, 0},
        {"leading zero header cut", int16s({0, 1, 2, 3}), VmrStatus::Damaged, VmrForm::Plain, {0, 0, 0}, 0, 0},
        {"empty", QByteArray(), VmrStatus::Damaged, VmrForm::Plain, {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.vmr"));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        VmrHeader header;
        ASSERT_EQ(readVmrHeader(path, header), c.status) << c.name;
        // For refused files the table's form, dimensions and offsets are only fillers and are not
        // compared.
        if (c.status != VmrStatus::Ok)
            continue;
        EXPECT_EQ(header.form, c.form) << c.name;
        EXPECT_EQ(header.dimX, c.dims[0]) << c.name;
        EXPECT_EQ(header.dimY, c.dims[1]) << c.name;
        EXPECT_EQ(header.dimZ, c.dims[2]) << c.name;
        EXPECT_EQ(header.voxelOffset, c.voxelOffset) << c.name;
        EXPECT_EQ(header.headerValue, c.headerValue) << c.name;
        // The voxel reader takes its size and offset from the header, so the header must be read
        // first and the buffer must hold voxelCount() bytes.
        QByteArray voxels(header.voxelCount(), '\0');
        ASSERT_EQ(readVmrVoxels(path, header, reinterpret_cast<unsigned char*>(voxels.data())), VmrStatus::Ok);
        EXPECT_EQ(voxels, c.bytes.mid(c.voxelOffset, header.voxelCount())) << c.name;
    }
}

TEST(VmrFile, MessageLevelReaderReportsEachRefusal) {
    QTemporaryDir dir;
    const QString newer = dir.filePath(QStringLiteral("newer.vmr"));
    ASSERT_TRUE(writeBytes(newer, int16s({7, 2, 2, 2}) + voxelRamp(8)));
    const QString cut = dir.filePath(QStringLiteral("cut.vmr"));
    ASSERT_TRUE(writeBytes(cut, int16s({12, 2, 3}) + voxelRamp(10)));
    struct Case {
        std::string name;
        QString path;
        MessageKind kind;
        QString text;
    };
    const std::vector<Case> cases = {
        {"missing", dir.filePath(QStringLiteral("none.vmr")), MessageKind::Warning,
         QStringLiteral("ERROR: Can not open specified VMR file !")},
        {"newer", newer, MessageKind::Information,
         QStringLiteral("ERROR: Can not read this VMR file, it appears to be saved by a more recent program version. "
                        "Please upgrade Mendrel")},
        {"cut", cut, MessageKind::Warning,
         QStringLiteral("ERROR: The VMR file \"%1\" is damaged or incomplete!").arg(cut)},
    };
    for (const Case& c : cases) {
        // A new handler for each case, so that exactly one message is expected each time. It is
        // not passed to the reader; creating it is enough for it to receive the messages.
        RecordingDialogHandler dialogs;
        // The width must still be -1 after a refusal.
        int x = -1, y = -1, z = -1;
        // Large enough for the 12 x 2 x 3 voxels that the cut file announces.
        unsigned char voxels[72];
        EXPECT_FALSE(readVMRFile(c.path, x, y, z, voxels, false)) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, c.kind) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.name;
        EXPECT_EQ(x, -1) << c.name;
    }
    // Reading a good header must not raise any message.
    RecordingDialogHandler dialogs;
    const QString good = dir.filePath(QStringLiteral("good.vmr"));
    ASSERT_TRUE(writeBytes(good, int16s({12, 2, 3}) + voxelRamp(72)));
    int x = 0, y = 0, z = 0;
    EXPECT_TRUE(readVMRHeader(good, x, y, z));
    EXPECT_EQ(std::vector<int>({x, y, z}), std::vector<int>({12, 2, 3}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(VmrFile, SmallerVolumesAreCentredInTheCube) {
    struct Case {
        std::string name;
        int dims[3];
        int offsets[3];
    };
    // The offset is (256 - size) / 2 in whole numbers: 160 gives 48 and 201 gives 27. For an odd
    // difference the extra empty layer falls on the high side, so 255 gives 0 and 3 gives 126.
    const std::vector<Case> cases = {
        {"160 x 256 x 256", {160, 256, 256}, {48, 0, 0}},
        {"odd width 255", {255, 256, 256}, {0, 0, 0}},
        {"all smaller", {100, 201, 3}, {78, 27, 126}},
    };
    std::vector<unsigned char> cube(static_cast<size_t>(anatomyCubeBytes));
    for (const Case& c : cases) {
        int offsets[3];
        anatomyCubeOffsets(c.dims[0], c.dims[1], c.dims[2], offsets);
        EXPECT_EQ(std::vector<int>(offsets, offsets + 3), std::vector<int>(c.offsets, c.offsets + 3)) << c.name;
        const qint64 count = static_cast<qint64>(c.dims[0]) * c.dims[1] * c.dims[2];
        std::vector<unsigned char> voxels(static_cast<size_t>(count));
        // Values run from 1 to 250 and skip 0, so a zero in the cube can only mean background and
        // the count of nonzero bytes must equal the voxel count.
        for (qint64 i = 0; i < count; i++)
            voxels[static_cast<size_t>(i)] = static_cast<unsigned char>(1 + i % 250);
        // The cube is shared by all cases, so voxels of the previous one are cleared first.
        std::fill(cube.begin(), cube.end(), 0);
        placeInAnatomyCube(voxels.data(), c.dims[0], c.dims[1], c.dims[2], cube.data());
        qint64 nonZero = 0;
        bool placed = true;
        for (int z = 0; z < 256; z++)
            for (int y = 0; y < 256; y++)
                for (int x = 0; x < 256; x++) {
                    // x runs fastest, then y, then z. The small volume uses the same order with
                    // its own dimensions.
                    const unsigned char v = cube[(static_cast<size_t>(z) * 256 + y) * 256 + x];
                    const int sx = x - c.offsets[0], sy = y - c.offsets[1], sz = z - c.offsets[2];
                    const bool inside =
                        sx >= 0 && sx < c.dims[0] && sy >= 0 && sy < c.dims[1] && sz >= 0 && sz < c.dims[2];
                    const unsigned char expected =
                        inside ? voxels[(static_cast<size_t>(sz) * c.dims[1] + sy) * c.dims[0] + sx] : 0;
                    // Gathers the result in one flag, because an expectation for each of the
                    // 16777216 positions would be slow and flood the output on failure.
                    placed = placed && v == expected;
                    nonZero += v != 0;
                }
        EXPECT_TRUE(placed) << c.name;
        EXPECT_EQ(nonZero, count) << c.name;
    }
    // Each size may be 1 to 256; 257 and 0 are refused.
    EXPECT_TRUE(fitsAnatomyCube(256, 1, 256));
    EXPECT_FALSE(fitsAnatomyCube(257, 10, 10));
    EXPECT_FALSE(fitsAnatomyCube(10, 0, 10));
}

TEST(VmrFile, WrittenFormsReadBack) {
    QTemporaryDir dir;
    const QByteArray voxels = voxelRamp(2 * 3 * 4);
    const auto* data = reinterpret_cast<const unsigned char*>(voxels.constData());
    const QString plain = dir.filePath(QStringLiteral("plain.vmr"));
    ASSERT_EQ(writeVmrFile(plain, 2, 3, 4, data, false, 0, nullptr, nullptr), VmrStatus::Ok);
    EXPECT_EQ(readBytes(plain), int16s({2, 3, 4}) + voxels);

    const QString zeroBlock = dir.filePath(QStringLiteral("zero.vmr"));
    // The leading-zero form carries a second block as large as the first. Without a pointer for
    // it, 24 zero bytes are written after the voxels.
    ASSERT_EQ(writeVmrFile(zeroBlock, 2, 3, 4, data, true, 77, nullptr, nullptr), VmrStatus::Ok);
    EXPECT_EQ(readBytes(zeroBlock), int16s({0, 77, 2, 3, 4}) + voxels + QByteArray(24, '\0'));

    // Changing case alters the bytes that happen to be lower-case letters, for example 101 to 69,
    // so the second block differs from the first and a writer that repeats the voxels is noticed.
    const QByteArray second = voxelRamp(24).toUpper();
    const QString withBlock = dir.filePath(QStringLiteral("second.vmr"));
    ASSERT_EQ(writeVmrFile(withBlock, 2, 3, 4, data, true, -5, reinterpret_cast<const unsigned char*>(second.data()),
                           nullptr),
              VmrStatus::Ok);
    EXPECT_EQ(readBytes(withBlock), int16s({0, -5, 2, 3, 4}) + voxels + second);

    QString error;
    EXPECT_EQ(writeVmrFile(dir.filePath(QStringLiteral("none/a.vmr")), 2, 3, 4, data, false, 0, nullptr, &error),
              VmrStatus::OpenFailed);
}

TEST(VmrFile, RunVolumeNames) {
    // The extension gives way to a suffix and the folder is kept. The name "realtime", which has
    // neither folder nor extension, yields just the bare file name.
    EXPECT_EQ(runVmrFilePath(QStringLiteral("D:/data/run1.fmr"), false), QStringLiteral("D:/data/run1_EPI.vmr"));
    EXPECT_EQ(runVmrFilePath(QStringLiteral("D:/data/run1.fmr"), true), QStringLiteral("D:/data/run1_Inplane.vmr"));
    EXPECT_EQ(runVmrFilePath(QStringLiteral("realtime"), false), QStringLiteral("EPI.vmr"));
    EXPECT_EQ(runVmrFilePath(QStringLiteral("realtime"), true), QStringLiteral("Inplane.vmr"));
}

TEST(VmrFile, AnalyzeSamplesMapToTheWindowAroundTheMedian) {
    // min 100, max 500: range 200, offset = 300 - 100 = 200.
    const std::vector<uint16_t> samples = {0, 200, 250, 300, 399, 400, 401, 65535};
    std::vector<unsigned char> bytes(samples.size());
    // The window from 200 to 400 maps to 10 to 225, with the fraction cut off: 250 gives 10 + 50 *
    // 215 / 200 = 63.75, stored as 63. Samples outside the window are held at the ends, including
    // 65535.
    analyzeSamplesToBytes(samples.data(), static_cast<qint64>(samples.size()), 100, 500, 300, bytes.data());
    EXPECT_EQ(bytes, (std::vector<unsigned char>{10, 10, 63, 117, 223, 225, 225, 225}));

    // A flat block (max - min <= 2) uses a range of 1.
    const std::vector<uint16_t> flat = {49, 50, 51};
    std::vector<unsigned char> flatBytes(3);
    // The window is 49.5 to 50.5, so 50 gives 10 + 0.5 * 215 = 117.5, stored as 117, while 49 and
    // 51 fall outside. Rounding the offset to a whole number would push 50 to one of the ends.
    analyzeSamplesToBytes(flat.data(), 3, 50, 51, 50, flatBytes.data());
    EXPECT_EQ(flatBytes, (std::vector<unsigned char>{10, 117, 225}));
}

} // namespace
