// Waiting for a scanner file: a file counts only once its pixel data are complete; late, growing,
// truncated and broken files, and the time-out.
#include "scanner/DicomFileWait.h"
#include "support/DicomBuilder.h"
#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <sys/stat.h>

namespace {

QByteArray sliceFile(int samples) {
    QVector<uint16_t> pixels(samples);
    for (int i = 0; i < samples; i++)
        pixels[i] = static_cast<uint16_t>(i * 3 + 1);
    return DicomBuilder(false, true).meta().text(0x0008, 0x0060, "CS", "MR").pixelData(pixels).bytes;
}

DicomFileRequest requestFor(const QString& path, int timeOutMs, qint64 pixelBytes) {
    DicomFileRequest request;
    request.candidates = {path};
    request.timeOutMs = timeOutMs;
    request.pixelBytes = pixelBytes;
    return request;
}

TEST(DicomFileWait, MissingFileTimesOutAfterTheTimeOut) {
    QByteArray buffer;
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    const DicomFile file = waitForDicomFile(requestFor(dir.filePath("absent.dcm"), 1000, 8), buffer);
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(file.state, DicomFileState::Missing);
    // At the time-out, not a second one later (a loaded machine may be late by most of a second).
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 2 * 1000);
    EXPECT_TRUE(dicomFileMessage(file, 8, false).isEmpty());
}

TEST(DicomFileWait, ZeroTimeOutGivesUpAfterOnePollInterval) {
    QByteArray buffer;
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(waitForDicomFile(requestFor(dir.filePath("absent.dcm"), 0, 8), buffer).state, DicomFileState::Missing);
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(DicomFileWait, FileWrittenInTwoHalvesIsTakenOnlyWhenComplete) {
    QByteArray buffer;
    QTemporaryDir dir;
    const QString path = dir.filePath("slice.dcm");
    const QByteArray whole = sliceFile(64 * 64);
    // Each cut leaves the file incomplete in another way: before the tag, inside it, inside the samples.
    for (const qsizetype cut : {qsizetype(100), whole.size() - 64 * 64 * 2 - 6, whole.size() - 1}) {
        QFile::remove(path);
        ASSERT_TRUE(writeBytes(path, whole.left(cut)));
        QTimer::singleShot(300, [&] { appendBytes(path, whole.mid(cut)); });
        QElapsedTimer clock;
        clock.start();
        const DicomFile file = waitForDicomFile(requestFor(path, 5000, 64 * 64 * 2), buffer);
        EXPECT_EQ(file.state, DicomFileState::Complete) << "cut at " << cut;
        EXPECT_GE(clock.elapsed(), 300) << "cut at " << cut;
        EXPECT_EQ(file.bytes, whole) << "cut at " << cut;
        EXPECT_EQ(file.pixels.offset, whole.size() - 64 * 64 * 2);
    }
}

TEST(DicomFileWait, TruncatedAndBrokenFilesAreReportedAtTheTimeOut) {
    QByteArray buffer;
    QTemporaryDir dir;
    const QByteArray whole = sliceFile(16);
    DicomBuilder icon(false, true);
    icon.us(0x0028, 0x0100, 8).pixelData(QVector<uint16_t>(8, 7));
    const QByteArray iconOnly = DicomBuilder(false, true).meta().undefinedSequence(0x0088, 0x0200, icon.bytes).bytes;
    const QByteArray malformed = DicomBuilder(false, true)
                                     .meta()
                                     .header(0x0029, 0x1010, "SQ", 0xFFFFFFFFu)
                                     .pixelData(QVector<uint16_t>(16, 7))
                                     .bytes;
    struct Case {
        const char* name;
        QByteArray bytes;
        DicomFileState state;
        bool mosaic;
        QString message; // %1: the path
    };
    const std::vector<Case> cases = {
        {"truncated slice", whole.left(whole.size() - 10), DicomFileState::Truncated, false,
         "ERROR: The pixel data of file \"%1\" end after 22 of 32 bytes !"},
        {"truncated mosaic, below its ready size", whole.left(whole.size() - 10), DicomFileState::Truncated, true,
         "ERROR: The pixel data of file \"%1\" end after 22 of 32 bytes !"},
        {"empty slice", QByteArray(), DicomFileState::NoPixelData, false,
         "ERROR: This file is not a DICOM or ACR-NEMA file: Header does not contain \"begin-of-data\" key (7FE0,0010) "
         "!"},
        {"broken mosaic header", QByteArray(200, '\xff'), DicomFileState::NoPixelData, true,
         "ERROR: This file (\"%1\") is not a DICOM or ACR-NEMA file: Header does not contain \"begin-of-data\" key "
         "(7FE0,0010) !"},
        {"only an icon's pixel data", iconOnly, DicomFileState::Truncated, false,
         "ERROR: The file \"%1\" ends before its pixel data !"},
        {"sequence without items before the pixel data", malformed, DicomFileState::Malformed, true,
         "ERROR: The elements of file \"%1\" do not lead to its pixel data (7FE0,0010): it can not be read as DICOM !"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        DicomFileRequest request = requestFor(path, 200, 32);
        request.readyBytes = c.mosaic ? 32 : 0; // the mosaic readers wait for a size first
        const DicomFile file = waitForDicomFile(request, buffer);
        EXPECT_EQ(file.state, c.state) << c.name;
        EXPECT_EQ(dicomFileMessage(file, 32, c.mosaic), c.message.contains("%1") ? c.message.arg(path) : c.message)
            << c.name;
    }
}

TEST(DicomFileWait, ImagesTheReadersDoNotReadAreRefusedAtTheFirstLook) {
    QByteArray buffer;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 readyBytes; // the mosaic readers wait for the raw image's size
        qint64 pixelBytes;
        QString message; // %1: the path
    };
    const std::vector<Case> cases = {
        {"JPEG-LS mosaic smaller than the raw one",
         DicomBuilder(false, true).meta("1.2.840.10008.1.2.4.80").raw(QByteArray(300, '\x01')).bytes, 384 * 384 * 2,
         384 * 384 * 2,
         "ERROR: The file \"%1\" is JPEG-LS lossless compressed (1.2.840.10008.1.2.4.80), which Kestrion does not "
         "read!"},
        {"8-bit slice",
         DicomBuilder(false, true).meta().us(0x0028, 0x0100, 8).pixelData(QVector<uint16_t>(8, 1), "OB").bytes, 0, 16,
         "ERROR: The file \"%1\" has 8 bits allocated (Bits Allocated, 0028,0100); Kestrion reads 16 bits allocated "
         "only!"},
        {"slice smaller than the run's",
         DicomBuilder(false, true)
             .meta()
             .us(0x0028, 0x0100, 16)
             .pixelData(QVector<uint16_t>(4, 1))
             .raw(QByteArray(64, '\0'))
             .bytes,
         0, 64,
         "ERROR: The pixel data of file \"%1\" hold 8 bytes, fewer than the 64 bytes that the run's image size "
         "needs!"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        DicomFileRequest request = requestFor(path, 60000, c.pixelBytes);
        request.readyBytes = c.readyBytes;
        QElapsedTimer clock;
        clock.start();
        const DicomFile file = waitForDicomFile(request, buffer);
        EXPECT_LT(clock.elapsed(), 5000) << c.name; // the time-out is a minute
        EXPECT_EQ(file.state, DicomFileState::Refused) << c.name;
        EXPECT_EQ(dicomFileMessage(file, c.pixelBytes, c.readyBytes > 0), c.message.arg(path)) << c.name;
    }
}

TEST(DicomFileWait, FirstReadyCandidateIsTaken) {
    QByteArray buffer;
    QTemporaryDir dir;
    const QString first = dir.filePath("a.dcm"), second = dir.filePath("b.dcm");
    ASSERT_TRUE(writeBytes(second, sliceFile(4)));
    DicomFileRequest request = requestFor(first, 1000, 8);
    request.candidates.append(second);
    const DicomFile file = waitForDicomFile(request, buffer);
    EXPECT_EQ(file.state, DicomFileState::Complete);
    EXPECT_EQ(file.path, second);
}

TEST(DicomFileWait, SettleWaitOnlyForFilesThatAppearWhileWaiting) {
    QByteArray buffer;
    QTemporaryDir dir;
    // A backlog of complete slice files is read without a settle wait per file: 40 settle waits of
    // 100 ms would take 4 s, the reading alone a small part of it even on a loaded machine.
    constexpr int settleMs = 100;
    QStringList paths;
    for (int i = 0; i < 40; i++) {
        paths.append(dir.filePath(QStringLiteral("s%1.dcm").arg(i)));
        ASSERT_TRUE(writeBytes(paths.last(), sliceFile(16)));
    }
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : paths) {
        DicomFileRequest backlog = requestFor(path, 1000, 32);
        backlog.settleMs = settleMs;
        ASSERT_EQ(waitForDicomFile(backlog, buffer).state, DicomFileState::Complete);
    }
    EXPECT_LT(clock.elapsed(), 40 * settleMs / 2);
    // A file that appears during the wait is read after the poll and the settle wait.
    const QString late = dir.filePath("late.dcm");
    QTimer::singleShot(50, [&] { writeBytes(late, sliceFile(16)); });
    clock.restart();
    DicomFileRequest request = requestFor(late, 2000, 32);
    request.settleMs = 150;
    EXPECT_EQ(waitForDicomFile(request, buffer).state, DicomFileState::Complete);
    EXPECT_GE(clock.elapsed(), 100 + 150);
}

TEST(DicomFileWait, OneBufferServesFilesOfEverySize) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int samples;
        bool grows; // larger than every file before it
    };
    const std::vector<Case> cases = {{"first", 64 * 64, true},
                                     {"smaller", 16, false},
                                     {"as large again", 64 * 64, false},
                                     {"larger", 96 * 96, true}};
    QByteArray buffer;
    const char* block = nullptr;
    qsizetype capacity = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const QByteArray whole = sliceFile(c.samples);
        ASSERT_TRUE(writeBytes(path, whole));
        const DicomFile file = loadDicomFile(path, c.samples * 2, buffer);
        EXPECT_EQ(file.state, DicomFileState::Complete) << c.name;
        EXPECT_EQ(file.bytes, whole) << c.name;
        EXPECT_EQ(file.bytes.constData(), buffer.constData()) << c.name;
        EXPECT_GE(buffer.capacity(), whole.size()) << c.name;
        if (!c.grows) {
            EXPECT_EQ(buffer.constData(), block) << c.name;
            EXPECT_EQ(buffer.capacity(), capacity) << c.name;
        }
        block = buffer.constData();
        capacity = buffer.capacity();
    }
    // A single read holds its own bytes.
    const QByteArray whole = sliceFile(16);
    ASSERT_TRUE(writeBytes(dir.filePath("single"), whole));
    const DicomFile single = loadDicomFile(dir.filePath("single"), 32);
    EXPECT_EQ(single.state, DicomFileState::Complete);
    EXPECT_EQ(single.bytes, whole);
    EXPECT_TRUE(single.bytes.isDetached());
}

TEST(DicomFileWait, FilesAroundTheBufferSizeAreReadWhole) {
    // A file is read as far as the buffer holds before its size is asked for: one that ends within
    // the buffer, fills it exactly or goes beyond it must each come whole, and be ready by its size.
    QTemporaryDir dir;
    QByteArray buffer;
    const QByteArray slice = sliceFile(32 * 32);
    ASSERT_TRUE(writeBytes(dir.filePath("first"), slice));
    ASSERT_EQ(loadDicomFile(dir.filePath("first"), 32 * 32 * 2, buffer).state, DicomFileState::Complete);
    struct Case {
        const char* name;
        qsizetype buffers; // the size: this many times the buffer's capacity at the time of the read,
        qsizetype extra;   // and these bytes more
    };
    const std::vector<Case> cases = {{"one byte short of the buffer", 1, -1},
                                     {"as large as the buffer", 1, 0},
                                     {"one byte over", 1, 1},
                                     {"twice as large", 2, 0}};
    for (const Case& c : cases) {
        const qsizetype size = c.buffers * buffer.capacity() + c.extra;
        ASSERT_GT(size, slice.size()) << c.name;
        // Bytes behind the image do not make it incomplete.
        QByteArray whole = slice + QByteArray(size - slice.size(), '\x33');
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(path, whole));
        DicomFileRequest request = requestFor(path, 300, 32 * 32 * 2);
        request.readyBytes = size;
        const DicomFile file = waitForDicomFile(request, buffer);
        EXPECT_EQ(file.state, DicomFileState::Complete) << c.name;
        EXPECT_EQ(file.bytes, whole) << c.name;
    }
}

TEST(DicomFileWait, WhatIsNoRegularFileCountsAsAbsent) {
    // A folder, a FIFO or a device under the expected name is no scanner file: the wait goes on
    // and ends without a message, and the FIFO, opened without a writer, does not block it.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.dcm"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.dcm")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("null.dcm")));
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.dcm")));
    ASSERT_TRUE(writeBytes(dir.filePath("slice.dcm"), sliceFile(64)));
    for (const char* name : {"folder.dcm", "fifo.dcm", "null.dcm", "zero.dcm"}) {
        // With an empty buffer the size is asked for first, with a used one the file is read first;
        // a negative time-out asks for the first look only.
        for (const bool used : {false, true})
            for (const int timeOutMs : {200, -1}) {
                QByteArray buffer;
                if (used) {
                    ASSERT_EQ(loadDicomFile(dir.filePath("slice.dcm"), 128, buffer).state, DicomFileState::Complete);
                }
                QElapsedTimer clock;
                clock.start();
                const DicomFile file = waitForDicomFile(requestFor(dir.filePath(name), timeOutMs, 128), buffer);
                EXPECT_EQ(file.state, DicomFileState::Missing)
                    << name << (used ? ", used buffer" : "") << ", time-out " << timeOutMs;
                EXPECT_TRUE(dicomFileMessage(file, 128, false).isEmpty()) << name;
                EXPECT_LT(clock.elapsed(), 5000) << name;
            }
    }
}

TEST(DicomFileWait, MemoryAndOpenMessages) {
    DicomFile file;
    file.path = "/watch/run-0001-0001.dcm";
    file.state = DicomFileState::NoMemory;
    EXPECT_EQ(dicomFileMessage(file, 8, false),
              "ERROR: Could not allocate memory to read DICOM file:/watch/run-0001-0001.dcm !");
    EXPECT_EQ(dicomFileMessage(file, 8, true),
              "ERROR: Could not allocate memory to read DICOM MOSAIC file:/watch/run-0001-0001.dcm !");
    file.state = DicomFileState::OpenFailed;
    EXPECT_EQ(dicomFileMessage(file, 8, true), "ERROR: Can not open file !");
}

} // namespace
