/*
 * These tests write and read files of 16-bit samples in which the volumes of one slice lie
 * together, while memory holds one block per volume. A generated run with recognisable samples
 * goes through the writer, and each reader must bring back the matching part of it. Further tests
 * pass files of the wrong size, files larger than two gibibytes and a write that fails midway. On
 * a refusal both the status and the untouched target count.
 */
#include "core/formats/StcFile.h"
#include "core/ByteOrder.h"
#include "support/FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace {

// A run held like the document's volume store: one sample block per volume.
struct StoredRun {
    int slices, volumes, rows, columns;
    // Indexed by volume; inside a volume the slices follow one another, each with rows * columns
    // samples.
    std::vector<std::vector<uint16_t>> data;
    // Holds the addresses of the blocks in data, in the form the readers and writer take. The
    // blocks must not be resized afterwards, and a copied run would still point at the samples of
    // the original.
    std::vector<uint16_t*> pointers;

    // Gives neighbouring samples and volumes different values: with seed 0, sample 3 of volume 2
    // is 40000 + 262 + 21 = 40283. Another seed shifts every sample, so a run used as a read
    // target starts out different from its source.
    StoredRun(int s, int v, int r, int c, int seed = 0) : slices(s), volumes(v), rows(r), columns(c) {
        data.resize(static_cast<size_t>(v));
        for (int vi = 0; vi < v; vi++) {
            auto& volume = data[static_cast<size_t>(vi)];
            volume.resize(static_cast<size_t>(s) * r * c);
            // Values above 32767 catch a signed conversion.
            for (size_t i = 0; i < volume.size(); i++)
                volume[i] = static_cast<uint16_t>(40000 + seed + vi * 131 + static_cast<int>(i) * 7);
            pointers.push_back(volume.data());
        }
    }
    qint64 sliceSamples() const { return static_cast<qint64>(rows) * columns; }
    // Copies the half-open sample range of one slice. With 3 rows and 6 columns, slice 2 covers
    // samples 36 to 53.
    std::vector<uint16_t> sliceOf(int volume, int slice) const {
        const auto& v = data[static_cast<size_t>(volume)];
        return {v.begin() + slice * sliceSamples(), v.begin() + (slice + 1) * sliceSamples()};
    }
};

// Lays the first count volumes end to end at two bytes a sample, low byte first. Count must not
// exceed the volumes of the run.
QByteArray volumesAsBytes(const StoredRun& run, int count) {
    QByteArray bytes;
    for (int v = 0; v < count; v++) {
        const auto& volume = run.data[static_cast<size_t>(v)];
        QByteArray block(static_cast<qsizetype>(volume.size()) * 2, Qt::Uninitialized);
        samplesToLittleEndian(volume.data(), static_cast<qint64>(volume.size()), block.data());
        bytes += block;
    }
    return bytes;
}

TEST(StcFile, StoppedRunHasTheSliceMajorLayout) {
    QTemporaryDir dir;
    const StoredRun run(3, 200, 4, 5);
    const QString stc = dir.filePath(QStringLiteral("realtime_slice.stc"));
    std::vector<int> announced;
    QString error;
    // The run has room for 200 volumes but only 12 are passed, as when a measurement stops early.
    // The file must be laid out for 12, since the distance from one slice to the next depends on
    // that number.
    ASSERT_EQ(writeStcFile(
                  stc, run.pointers.data(), 3, 12, 4, 5, [&](int s) { announced.push_back(s); }, &error),
              StcStatus::Ok);
    // The callback comes once per slice, in rising order.
    EXPECT_EQ(announced, (std::vector<int>{0, 1, 2}));
    const QString volumes = dir.filePath(QStringLiteral("volumes.raw"));
    ASSERT_TRUE(writeBytes(volumes, volumesAsBytes(run, 12)));
    // The script receives the written file and the same 12 volumes in volume order, so the layout
    // is judged by code that shares nothing with the C++ reader.
    const ReferenceResult check = runReferenceScript(
        QStringLiteral("tests/core/formats/reference/check_stc.py"),
        {stc, volumes, QStringLiteral("3"), QStringLiteral("12"), QStringLiteral("4"), QStringLiteral("5")});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

TEST(StcFile, ReadersGiveBackWhatWasWritten) {
    QTemporaryDir dir;
    // All four sizes differ, so swapping two of them in a reader or in the writer changes the
    // result.
    const StoredRun run(4, 9, 3, 6);
    const QString stc = dir.filePath(QStringLiteral("run.stc"));
    ASSERT_EQ(writeStcFile(stc, run.pointers.data(), 4, 9, 3, 6, {}, nullptr), StcStatus::Ok);

    // Seed 1 makes every sample differ from the source, so equality afterwards means that each one
    // was read.
    StoredRun back(4, 9, 3, 6, 1);
    ASSERT_EQ(readStcFile(stc, back.pointers.data(), 4, 9, 3, 6), StcStatus::Ok);
    EXPECT_EQ(back.data, run.data);

    // One volume is 4 * 3 * 6 = 72 samples, gathered from four separate places in the file, one
    // for each slice.
    std::vector<uint16_t> volume(4 * 3 * 6, 0);
    ASSERT_EQ(readStcVolume(stc, 5, 4, 9, 3, 6, volume.data()), StcStatus::Ok);
    EXPECT_EQ(volume, run.data[5]);

    // The target has a single slice, so slice 2 of the file arrives as slice 0 of each volume.
    StoredRun slice(1, 9, 3, 6, 2);
    ASSERT_EQ(readSliceOfStcFile(stc, 2, 9, 3, 6, slice.pointers.data()), StcStatus::Ok);
    for (int v = 0; v < 9; v++)
        EXPECT_EQ(slice.sliceOf(v, 0), run.sliceOf(v, 2)) << "volume " << v;
}

TEST(StcFile, PerSliceFileChecksItsHeader) {
    QTemporaryDir dir;
    const StoredRun run(1, 5, 64, 80);
    QByteArray bytes;
    // The header is two 16-bit values, rows before columns, and the volumes follow directly after
    // these 4 bytes.
    appendInt16(bytes, 64);
    appendInt16(bytes, 80);
    bytes += volumesAsBytes(run, 5);
    const QString path = dir.filePath(QStringLiteral("run1_3.stc"));
    ASSERT_TRUE(writeBytes(path, bytes));

    StoredRun back(1, 5, 64, 80, 3);
    EXPECT_EQ(readPerSliceStcFile(path, 64, 80, 5, back.pointers.data()), StcStatus::Ok);
    EXPECT_EQ(back.data, run.data);
    // Each of these two calls is wrong in one dimension only, the first in columns and the second
    // in rows. The file size does not fit either call, yet the status must name the dimensions.
    EXPECT_EQ(readPerSliceStcFile(path, 64, 64, 5, back.pointers.data()), StcStatus::WrongDimensions);
    EXPECT_EQ(readPerSliceStcFile(path, 80, 80, 5, back.pointers.data()), StcStatus::WrongDimensions);
}

TEST(StcFile, RefusesMissingAndMismatchedFiles) {
    QTemporaryDir dir;
    const StoredRun run(2, 3, 2, 2);
    const QString exact = dir.filePath(QStringLiteral("exact.stc"));
    ASSERT_EQ(writeStcFile(exact, run.pointers.data(), 2, 3, 2, 2, {}, nullptr), StcStatus::Ok);
    // The exact file has 2 * 3 * 2 * 2 samples, or 48 bytes. The short one has 47 bytes and the
    // long one 50.
    const QByteArray good = readBytes(exact);
    const QString shortFile = dir.filePath(QStringLiteral("short.stc"));
    ASSERT_TRUE(writeBytes(shortFile, good.left(good.size() - 1)));
    const QString longFile = dir.filePath(QStringLiteral("long.stc"));
    ASSERT_TRUE(writeBytes(longFile, good + QByteArray(2, '\0')));
    // A per-slice file for this run is a 4-byte header and three volumes of 8 bytes. One variant
    // lacks the last byte, the other holds a fourth volume.
    QByteArray perSliceHeaderOnly;
    appendInt16(perSliceHeaderOnly, 2);
    appendInt16(perSliceHeaderOnly, 2);
    const QString headerOnly = dir.filePath(QStringLiteral("header1.stc"));
    ASSERT_TRUE(writeBytes(headerOnly, perSliceHeaderOnly + QByteArray(8 * 3 - 1, '\0')));
    const QString perSliceLong = dir.filePath(QStringLiteral("header2.stc"));
    ASSERT_TRUE(writeBytes(perSliceLong, perSliceHeaderOnly + QByteArray(8 * 3 + 8, '\0')));
    const QString missing = dir.filePath(QStringLiteral("missing.stc"));

    struct Case {
        std::string name;
        // Gives readers with different parameters one signature that takes only the target blocks.
        // The lambdas capture the paths by reference, so they can be called only while this test's
        // locals exist.
        std::function<StcStatus(uint16_t* const*)> read;
        StcStatus expected;
    };
    // The sizes work out as follows. Asking for 4 volumes needs 64 bytes where 48 are stored.
    // Valid volume indexes are 0 to 2, so 3 and -1 are refused. One slice takes 3 * 8 = 24 bytes,
    // so the exact file ends after slice 1, and 47 bytes are not a whole number of slices.
    const std::vector<Case> cases = {
        {"all volumes, missing", [&](uint16_t* const* t) { return readStcFile(missing, t, 2, 3, 2, 2); },
         StcStatus::OpenFailed},
        {"all volumes, one byte short", [&](uint16_t* const* t) { return readStcFile(shortFile, t, 2, 3, 2, 2); },
         StcStatus::SizeMismatch},
        {"all volumes, longer than the run", [&](uint16_t* const* t) { return readStcFile(longFile, t, 2, 3, 2, 2); },
         StcStatus::SizeMismatch},
        {"all volumes, more volumes than stored", [&](uint16_t* const* t) { return readStcFile(exact, t, 2, 4, 2, 2); },
         StcStatus::SizeMismatch},
        {"one volume, missing", [&](uint16_t* const* t) { return readStcVolume(missing, 0, 2, 3, 2, 2, t[0]); },
         StcStatus::OpenFailed},
        {"one volume, short", [&](uint16_t* const* t) { return readStcVolume(shortFile, 0, 2, 3, 2, 2, t[0]); },
         StcStatus::SizeMismatch},
        {"one volume, index beyond the run",
         [&](uint16_t* const* t) { return readStcVolume(exact, 3, 2, 3, 2, 2, t[0]); }, StcStatus::SizeMismatch},
        {"one volume, negative index", [&](uint16_t* const* t) { return readStcVolume(exact, -1, 2, 3, 2, 2, t[0]); },
         StcStatus::SizeMismatch},
        {"per slice, missing", [&](uint16_t* const* t) { return readPerSliceStcFile(missing, 2, 2, 3, t); },
         StcStatus::OpenFailed},
        {"per slice, one byte short", [&](uint16_t* const* t) { return readPerSliceStcFile(headerOnly, 2, 2, 3, t); },
         StcStatus::SizeMismatch},
        {"per slice, a volume more than the run",
         [&](uint16_t* const* t) { return readPerSliceStcFile(perSliceLong, 2, 2, 3, t); }, StcStatus::SizeMismatch},
        {"slice of one file, slice beyond the file",
         [&](uint16_t* const* t) { return readSliceOfStcFile(exact, 2, 3, 2, 2, t); }, StcStatus::SizeMismatch},
        {"slice of one file, not whole slices",
         [&](uint16_t* const* t) { return readSliceOfStcFile(shortFile, 0, 3, 2, 2, t); }, StcStatus::SizeMismatch},
    };
    for (const Case& c : cases) {
        // Four volumes, because one case asks for four and needs a block for each. The copy taken
        // next is compared with the complete target, so even a partly filled block is noticed.
        StoredRun target(2, 4, 2, 2, 5);
        const auto before = target.data;
        EXPECT_EQ(c.read(target.pointers.data()), c.expected) << c.name;
        EXPECT_EQ(target.data, before) << c.name << ": samples changed";
    }
}

TEST(StcFile, OffsetsBeyondTwoGibibytes) {
    // A 70-slice 128 x 128 run of 1000 volumes: 2.29 GB, held as a sparse file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.stc"));
    const int S = 70, V = 1000, R = 128, C = 128;
    const qint64 imageBytes = static_cast<qint64>(R) * C * 2;
    {
        // The file object lives in its own block, so it is flushed and closed before the reader
        // opens the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing the content; the part that is not written reads
        // as zeros.
        ASSERT_TRUE(file.resize(static_cast<qint64>(S) * V * imageBytes));
        for (int s : {0, 66, 69}) {
            // Sets the low byte of the first and of the last sample of an image; the high bytes
            // stay zero. Slice 66 therefore begins with 67 and ends with 167.
            QByteArray marker(imageBytes, '\0');
            marker[0] = static_cast<char>(s + 1);
            marker[imageBytes - 2] = static_cast<char>(s + 101);
            // The cast makes the product 64 bits wide. For slice 66 the offset is (66 * 1000 +
            // 999) * 32768 = 2195423232, above the 2147483647 a signed 32-bit value can hold.
            ASSERT_TRUE(file.seek((static_cast<qint64>(s) * V + 999) * imageBytes));
            ASSERT_EQ(file.write(marker), imageBytes);
        }
    }
    // Starts at 0xffff, so a slice that was skipped differs from one that was read as zeros. The
    // check of slice 65 at the end depends on this.
    std::vector<uint16_t> volume(static_cast<size_t>(S) * R * C, 0xffff);
    ASSERT_EQ(readStcVolume(path, 999, S, V, R, C, volume.data()), StcStatus::Ok);
    for (int s : {0, 66, 69}) {
        const size_t first = static_cast<size_t>(s) * R * C;
        EXPECT_EQ(volume[first], s + 1) << "slice " << s;
        EXPECT_EQ(volume[first + R * C - 1], s + 101) << "slice " << s;
    }
    EXPECT_EQ(volume[static_cast<size_t>(65) * R * C], 0);
}

TEST(StcFile, FailedWriteLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.stc"));
    ASSERT_TRUE(writeBytes(path, QByteArray("previous run")));
    const StoredRun run(3, 12, 16, 16);
    QString error;
    StcStatus status;
    {
        // The run needs 3 * 12 * 16 * 16 * 2 = 18432 bytes, so the write breaks off partway under
        // this limit. The block ends the limit's lifetime before the checks read the folder.
        const FileSizeLimit diskFull(1000);
        status = writeStcFile(path, run.pointers.data(), 3, 12, 16, 16, {}, &error);
    }
    EXPECT_EQ(status, StcStatus::WriteFailed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(path), QByteArray("previous run"));
    // The old file must be the only one in the folder, so a file used during writing has to be
    // removed on failure too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("run.stc")}) << "temporary left";

    // A folder that does not exist is reported as a failed open, distinct from a write that breaks
    // off.
    EXPECT_EQ(writeStcFile(dir.filePath(QStringLiteral("no/such/folder/run.stc")), run.pointers.data(), 3, 12, 16, 16,
                           {}, &error),
              StcStatus::OpenFailed);
}

} // namespace
