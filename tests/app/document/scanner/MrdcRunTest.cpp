// The document's GE MRDC readers over runs that the scanner simulator writes and over small
// hand-made files: the names of GE_X_DICOM runs, the placing of GE Signa HDxt files by their image
// numbers, the byte order of the settings, the GE_EXCITE_DICOM in-plane images, files that arrive
// complete, in two parts, late, never, truncated or with a broken header, and variants of a GE
// file that is truncated or has flipped bytes.
#include "app/document/scanner/ScannerRunFixture.h"

#include "core/ByteOrder.h"
#include "support/DicomBuilder.h"
#include "support/FileTestSupport.h"
#include "app/window/KestrionScanner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

const QString noPixelDataText = QStringLiteral("ERROR: This file is not a DICOM or ACR-NEMA file: Header does not "
                                               "contain \"begin-of-data\" key (7FE0,0010) !");

QString truncatedText(const QString& path, qint64 present, qint64 needed) {
    return QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
        .arg(path)
        .arg(present)
        .arg(needed);
}

class MrdcRun : public ScannerRun {
protected:
    void setUpRun(const QString& dataType, int columns, int rows, int slices, int runVolumes) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        release();
        prepare(columns, rows, slices, runVolumes);
        doc.DataType = dataType;
        dialogs.clear();
    }
    QStringList runArguments(const QString& kind, int volumes) const {
        return {"--kind",    kind,
                "--columns", QString::number(doc.ResolutionX),
                "--rows",    QString::number(doc.ResolutionY),
                "--slices",  QString::number(doc.NrOfSlices),
                "--volumes", QString::number(volumes)};
    }
    std::vector<uint16_t> slice(const unsigned short* volume, int s) const {
        const std::size_t samples = std::size_t(doc.ResolutionX) * doc.ResolutionY;
        return std::vector<uint16_t>(volume + s * samples, volume + (s + 1) * samples);
    }
};

// GE_X_DICOM: slice s of the first volume is i(S + I + s).MRDC.(I + s); acquired volume f starts at
// image N x f + 1, whatever the first image number. Each case reads the volume, then reads it again
// without the file that the case names last: the read then waits for exactly that file.
TEST_F(MrdcRun, GEXDicomFileNames) {
    struct Case {
        const char* name;
        int firstImageNr;
        int acquiredVolume; // -1: the first-volume reader
        const char* firstFile;
        const char* lastFile;
        int expectedVolume; // acquired volume read
    };
    const std::vector<Case> cases = {
        {"first volume", 1, -1, "i1001.MRDC.1", "i1024.MRDC.24", 0},
        {"first volume from image 25", 25, -1, "i1025.MRDC.25", "i1048.MRDC.48", 1},
        {"run volume 3", 1, 3, "i1073.MRDC.73", "i1096.MRDC.96", 3},
        {"run volume 3, first image ignored", 25, 3, "i1073.MRDC.73", "i1096.MRDC.96", 3},
    };
    setUpRun("GE_X_DICOM", 4, 3, 24, 1);
    const QStringList volumes = simulate(runArguments("ge-x", 4) + QStringList{"--series", "1000"});
    ASSERT_EQ(volumes.size(), 4);
    doc.GESeriesNr = 1000;
    for (const Case& c : cases) {
        unsigned short* target = c.acquiredVolume < 0 ? doc.firstVolume : doc.volumeData[0];
        auto read = [&] {
            return c.acquiredVolume < 0 ? doc.readFirstGEXDicomVolume(1000, c.firstImageNr)
                                        : doc.readNextGEXDicomVolume(0, c.acquiredVolume, 1000);
        };
        std::fill(target, target + volumeSamples(), 0);
        ASSERT_TRUE(read()) << c.name;
        EXPECT_EQ(md5(target), volumes[c.expectedVolume]) << c.name;
        const std::vector<uint16_t> whole(target, target + volumeSamples());
        // The first file is the one of slice 0: without it the read gets nothing.
        const QString first = dir.filePath(c.firstFile);
        ASSERT_TRUE(QFile::rename(first, first + ".away")) << c.name;
        doc.timeOutMs = 0;
        std::fill(target, target + volumeSamples(), 0);
        EXPECT_FALSE(read()) << c.name;
        EXPECT_TRUE(std::all_of(target, target + volumeSamples(), [](unsigned short v) { return v == 0; })) << c.name;
        ASSERT_TRUE(QFile::rename(first + ".away", first));
        // Without the last one, slices 0 to 22 are read and slice 23 is not.
        const QString last = dir.filePath(c.lastFile);
        ASSERT_TRUE(QFile::rename(last, last + ".away")) << c.name;
        EXPECT_FALSE(read()) << c.name;
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 23 * 12, target)) << c.name;
        EXPECT_TRUE(std::all_of(target + 23 * 12, target + 24 * 12, [](unsigned short v) { return v == 0; })) << c.name;
        ASSERT_TRUE(QFile::rename(last + ".away", last));
        doc.timeOutMs = 1000;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// GE Signa HDxt: the files of a volume come in the scanner's acquisition order, each placed by its
// image number; the first-volume reader names the files of the first and the last slice.
TEST_F(MrdcRun, HdxtVolumesEqualThePhantomInEitherOrder) {
    for (const char* order : {"interleaved", "ascending"}) {
        setUpRun("GE_HDXT_DICOM", 6, 4, 5, 2);
        const QStringList volumes =
            simulate(runArguments("hdxt", 4) + QStringList{"--series", "12", "--hdxt-order", order});
        ASSERT_EQ(volumes.size(), 4) << order;
        doc.hdxtSeriesNr = 12;
        ASSERT_TRUE(doc.readFirstGEHDxtVolume()) << order;
        EXPECT_EQ(md5(doc.firstVolume), volumes[0]) << order;
        EXPECT_EQ(doc.hdxtFirstSliceFile, dir.filePath("i13.MRDC.1")) << order;
        // Interleaved, the last slice (image 5) is the third file acquired.
        EXPECT_EQ(doc.hdxtLastSliceFile, dir.filePath(QString(order) == "interleaved" ? "i15.MRDC.5" : "i17.MRDC.5"))
            << order;
        for (int v = 0; v < 2; v++) {
            ASSERT_TRUE(doc.readNextGEHDxtVolume(v, v + 2)) << order << " run volume " << v;
            EXPECT_EQ(md5(doc.volumeData[v]), volumes[v + 2]) << order << " run volume " << v;
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

QVector<uint16_t> ramp(int count, int start) {
    QVector<uint16_t> samples;
    for (int i = 0; i < count; i++)
        samples.append(static_cast<uint16_t>(start + i));
    return samples;
}

QByteArray geSliceFile(const QVector<uint16_t>& samples) {
    DicomBuilder b(false, true);
    return b.meta()
        .text(0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS")
        .us(0x0028, 0x0010, 2)
        .us(0x0028, 0x0011, 4)
        .pixelData(samples)
        .bytes;
}

// Hand-made files of a series s12 with 3 slices of 4 x 2: the file that arrives for a running
// number goes where its image number says; of two images under one running number the lower one
// is taken; a file with more pixel data than a slice gives its last slice.
TEST_F(MrdcRun, HdxtFilesGoWhereTheirImageNumbersSay) {
    setUpRun("GE_HDXT_DICOM", 4, 2, 3, 2);
    doc.hdxtSeriesNr = 12;
    const struct {
        const char* name;
        QVector<uint16_t> samples;
    } files[] = {
        {"i13.MRDC.2", ramp(8, 200)}, {"i13.MRDC.3", ramp(8, 900)}, {"i14.MRDC.3", ramp(16, 300)},
        {"i15.MRDC.1", ramp(8, 100)}, {"i16.MRDC.5", ramp(8, 500)}, {"i17.MRDC.4", ramp(8, 400)},
        {"i18.MRDC.6", ramp(8, 600)},
    };
    for (const auto& f : files)
        ASSERT_TRUE(writeBytes(dir.filePath(f.name), geSliceFile(f.samples)));
    ASSERT_TRUE(doc.readFirstGEHDxtVolume());
    const std::vector<uint16_t> first(doc.firstVolume, doc.firstVolume + 24);
    const QVector<uint16_t> expectedFirst = ramp(8, 100) + ramp(8, 200) + ramp(8, 308);
    EXPECT_EQ(QVector<uint16_t>(first.begin(), first.end()), expectedFirst);
    EXPECT_EQ(doc.hdxtFirstSliceFile, dir.filePath("i15.MRDC.1"));
    EXPECT_EQ(doc.hdxtLastSliceFile, dir.filePath("i14.MRDC.3"));
    // Run volume 1 without skipped volumes: running numbers 16 to 18, images 4 to 6.
    ASSERT_TRUE(doc.readNextGEHDxtVolume(1, 1));
    const std::vector<uint16_t> next(doc.volumeData[1], doc.volumeData[1] + 24);
    EXPECT_EQ(QVector<uint16_t>(next.begin(), next.end()), ramp(8, 400) + ramp(8, 500) + ramp(8, 600));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();

    // Pixel data shorter than a slice are refused at once, named.
    ASSERT_TRUE(writeBytes(dir.filePath("i13.MRDC.1"), geSliceFile(ramp(7, 100))));
    EXPECT_FALSE(doc.readFirstGEHDxtVolume());
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("ERROR: The pixel data of file \"%1\" hold 14 bytes, fewer than "
                                         "the 16 bytes that the run's image size needs!")
                              .arg(dir.filePath("i13.MRDC.1"))});
}

// The samples are swapped when the settings' byte order is not the machine's, whatever the file's
// transfer syntax says.
TEST_F(MrdcRun, ByteOrderOfTheSettings) {
    struct Case {
        const char* syntax;
        int dataByteOrder;
        bool swapped;
    };
    const std::vector<Case> cases = {
        {"le-explicit", 1, false}, {"le-explicit", 2, true}, {"be-explicit", 2, false}, {"be-explicit", 1, true}};
    for (const Case& c : cases) {
        setUpRun("GE_X_DICOM", 5, 3, 2, 1);
        const QStringList volumes = simulate(runArguments("ge-x", 1) + QStringList{"--syntax", c.syntax});
        window.dataByteOrder = c.dataByteOrder;
        window.machineByteOrder = 1;
        ASSERT_TRUE(doc.readFirstGEXDicomVolume(0, 1)) << c.syntax;
        std::vector<uint16_t> asRead(doc.firstVolume, doc.firstVolume + volumeSamples());
        if (c.swapped)
            for (uint16_t& v : asRead)
                v = static_cast<uint16_t>((v >> 8) | (v << 8));
        EXPECT_EQ(volumeMd5(asRead.data(), qint64(asRead.size())), volumes.value(0))
            << c.syntax << " order " << c.dataByteOrder;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// GE_EXCITE_DICOM in-plane images from the first file i500.MRDC.3: slice s from i(500 + s).MRDC.(3 + s),
// at the in-plane size, and their slice images even when a file does not come.
TEST_F(MrdcRun, ExciteInplanes) {
    setUpRun("GE_X_DICOM", 16, 12, 4, 1);
    const QStringList volumes =
        simulate(runArguments("ge-x", 1) + QStringList{"--series", "497", "--first-image", "3"});
    ASSERT_TRUE(QFile::exists(dir.filePath("i502.MRDC.5")));
    doc.ResolutionX = doc.ResolutionY = 8; // the functional matrix plays no part
    doc.OverlayInplaneFolder = dir.path();
    doc.OverlayInplaneFirstFileName = "i500.MRDC.3";
    doc.OverlayInplaneMatrixSizeX = 16;
    doc.OverlayInplaneMatrixSizeY = 12;
    doc.OverlayInplaneDataType = "GE_EXCITE_DICOM";
    doc.inplanePixmaps.resize(4);
    doc.readHighResInplanes();
    EXPECT_EQ(volumeMd5(doc.firstVolume, 16 * 12 * 4), volumes.value(0));
    ASSERT_EQ(doc.inplanePixmaps.size(), 4);
    EXPECT_EQ(doc.inplanePixmaps[3].size(), QSize(16, 12));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();

    // The last file does not come: the slices read are shown, the last one black.
    ASSERT_TRUE(QFile::remove(dir.filePath("i503.MRDC.6")));
    std::fill(doc.firstVolume, doc.firstVolume + 16 * 12 * 4, 0);
    doc.inplanePixmaps = QVector<QImage>(4);
    doc.timeOutMs = 0;
    EXPECT_FALSE(doc.readHighResInplanes());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(doc.inplanePixmaps[3].size(), QSize(16, 12));
    EXPECT_TRUE(
        std::all_of(doc.firstVolume + 3 * 192, doc.firstVolume + 4 * 192, [](unsigned short v) { return v == 0; }));

    doc.OverlayInplaneFirstFileName = "i500.MRDC";
    EXPECT_FALSE(doc.readGEExciteInplanes());
    EXPECT_EQ(dialogs.texts(),
              QStringList{"ERROR: Could not take the file numbers from the in-plane file name \"i500.MRDC\"!"});
}

struct MrdcType {
    const char* dataType;
    const char* kind;
    // The path of the file of slice s of acquired volume f, 3 slices, in the watch folder.
    QString (*file)(int f, int s);
};

QString geXFile(int f, int s) {
    return QStringLiteral("i%1.MRDC.%2").arg(3 * f + 1 + s).arg(3 * f + 1 + s);
}
QString hdxtFile(int f, int s) {
    // Acquired interleaved: slices 0, 2, 1.
    const int k = s == 0 ? 0 : s == 2 ? 1 : 2;
    return QStringLiteral("i%1.MRDC.%2").arg(12 + 3 * f + 1 + k).arg(3 * f + 1 + s);
}

// Slice 1 of acquired volume 1 arrives in the way the row says while the per-volume reader waits
// for it; volume 0 is always complete.
TEST_F(MrdcRun, FileArrivalTable) {
    const std::vector<MrdcType> types = {{"GE_X_DICOM", "ge-x", geXFile}, {"GE_HDXT_DICOM", "hdxt", hdxtFile}};
    constexpr int columns = 6, rows = 4;
    constexpr qint64 sliceBytes = columns * rows * 2;
    struct Arrival {
        const char* name;
        QStringList simulatorArguments;
        bool read;
        QString (*message)(const QString& path); // null: none
    };
    const std::vector<Arrival> arrivals = {
        {"complete", {}, true, nullptr},
        {"two parts 300 ms apart", {"--fault", "two-halves:1:1:300"}, true, nullptr},
        {"late but within the time-out", {"--tr-ms", "700"}, true, nullptr},
        {"missing", {"--fault", "missing:1:1"}, false, nullptr},
        {"truncated",
         {"--fault", "truncated:1:1"},
         false,
         [](const QString& path) { return truncatedText(path, sliceBytes / 2, sliceBytes); }},
        {"broken header", {"--fault", "broken-header:1:1"}, false, [](const QString&) { return noPixelDataText; }},
    };
    for (const MrdcType& t : types) {
        for (const Arrival& a : arrivals) {
            setUpRun(t.dataType, columns, rows, 3, 2);
            doc.hdxtSeriesNr = 12;
            doc.GESeriesNr = 0;
            const std::string what = QStringLiteral("%1, %2").arg(t.dataType, a.name).toStdString();
            const bool hdxt = QString(t.kind) == "hdxt";
            auto readVolume = [&](int v) {
                return hdxt ? doc.readNextGEHDxtVolume(v, v) : doc.readNextGEXDicomVolume(v, v, 0);
            };
            const ArrivalRead arrival = readWhileWritten(
                QStringList{"--series", hdxt ? "12" : "0"} + runArguments(t.kind, 2) + a.simulatorArguments, 1500,
                [&] { return readVolume(0); }, [&] { return readVolume(1); }, what);
            if (expectArrival(arrival, a.read, 1500, what))
                continue;
            const QString path = dir.filePath(t.file(1, 1));
            EXPECT_EQ(dialogs.texts(), a.message ? QStringList{a.message(path)} : QStringList()) << what;
            // Nothing of the incomplete slice was taken; the slice read before it is kept.
            const std::vector<uint16_t> missing = slice(doc.volumeData[1], 1);
            EXPECT_TRUE(std::all_of(missing.begin(), missing.end(), [](uint16_t v) { return v == 0; })) << what;
            const std::vector<uint16_t> kept = slice(doc.volumeData[1], 0);
            EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](uint16_t v) { return v != 0; })) << what;
        }
    }
}

// Truncated and byte-flipped variants of a simulated GE HDxt file, each read by the HDxt reader and
// by the header reader of the run preparation: read, or refused with one message; never a crash.
TEST_F(MrdcRun, VariantsOfAGEFileGiveAMessageEach) {
    setUpRun("GE_HDXT_DICOM", 6, 4, 1, 1);
    simulate(runArguments("hdxt", 1) + QStringList{"--series", "12"});
    const QString path = dir.filePath("i13.MRDC.1");
    const QByteArray original = readBytes(path);
    ASSERT_GT(original.size(), 48);
    doc.hdxtSeriesNr = 12;
    // A negative time-out gives up after the first look: every variant is complete as written.
    doc.timeOutMs = -1;
    std::mt19937 random(113);
    int read = 0;
    for (int i = 0; i < 2500; i++) {
        QByteArray variant = original;
        if (i % 2 == 0) {
            const int flips = 1 + static_cast<int>(random() % 6);
            // Flip bytes in front of the pixel data: the header.
            const auto headerBytes = static_cast<std::uint32_t>(original.size() - 48);
            for (int f = 0; f < flips; f++)
                variant[static_cast<qsizetype>(random() % headerBytes)] ^= static_cast<char>(1 + random() % 255);
        }
        if (i % 2 == 1 || i % 7 == 0)
            variant.truncate(static_cast<qsizetype>(random() % std::uint32_t(original.size())));
        ASSERT_TRUE(writeBytes(path, variant));
        dialogs.clear();
        if (doc.readFirstGEHDxtVolume()) {
            read++;
            ASSERT_TRUE(dialogs.messages.isEmpty()) << i << dialogs.texts().join('\n').toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1) << i << dialogs.texts().join('\n').toStdString();
        }
        dialogs.clear();
        DicomHeaderInfo info;
        const bool parsed = readDicomHeader(path, info);
        ASSERT_EQ(dialogs.messages.size(), parsed ? 0 : 1) << i << dialogs.texts().join('\n').toStdString();
        // The position text the preparation takes stays within its field.
        ASSERT_LT(std::strlen(info.imagePositionPatient), sizeof(info.imagePositionPatient));
        doc.setSliceCenterFromDicomPosition(QString::fromLatin1(info.imagePositionPatient), 1);
    }
    EXPECT_GT(read, 0);
}

} // namespace
