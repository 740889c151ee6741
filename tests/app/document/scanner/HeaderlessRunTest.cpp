// The document's readers of headerless scanner files (ANALYZE volumes in both byte orders and
// with the DRIN turns, Philips REC and 2dseq growing files) over runs that the scanner simulator
// writes: every volume equals the phantom, and the files arrive complete, in two parts, late,
// never, or truncated.
#include "app/document/scanner/ScannerRunFixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <vector>

namespace {

constexpr int columns = 12;
constexpr int rows = 10;
constexpr int slices = 4;
constexpr qint64 volumeBytes = qint64(columns) * rows * slices * 2;

struct HeaderlessType {
    const char* name;
    const char* dataType;
    QStringList simulatorArguments;
    int dataByteOrder; // RawDataBigEndian 0 gives 1, 1 gives 2
    int imageTransformation;
    // The file the volume with 0-based acquired number f lies in.
    QString (*file)(int f);
};

QString analyzeFile(int f) {
    return QStringLiteral("run%1.img").arg(f + 1, 5, 10, QLatin1Char('0'));
}
QString recFile(int) {
    return QStringLiteral("run.rec");
}
QString seqFile(int) {
    return QStringLiteral("2dseq");
}

const std::vector<HeaderlessType>& headerlessTypes() {
    static const std::vector<HeaderlessType> types = {
        {"analyze little-endian", "ANALYZE_NW", {"--kind", "analyze"}, 1, 0, analyzeFile},
        {"analyze big-endian", "ANALYZE_NW", {"--kind", "analyze", "--big-endian"}, 2, 0, analyzeFile},
        {"analyze ignores the turn", "ANALYZE_NW", {"--kind", "analyze"}, 1, 1, analyzeFile},
        {"DRIN unturned", "PHILIPS_ANALYZE_DRIN", {"--kind", "analyze"}, 1, 0, analyzeFile},
        {"DRIN turned 180 degrees",
         "PHILIPS_ANALYZE_DRIN",
         {"--kind", "analyze", "--drin-turn", "1"},
         1,
         1,
         analyzeFile},
        {"DRIN rows reversed",
         "PHILIPS_ANALYZE_DRIN",
         {"--kind", "analyze", "--drin-turn", "2", "--big-endian"},
         2,
         2,
         analyzeFile},
        {"Philips REC", "PHILIPS_REC", {"--kind", "rec", "--file-name", "run.rec"}, 1, 0, recFile},
        {"2dseq", "2DSEQ_MPI", {"--kind", "2dseq", "--file-name", "2dseq"}, 1, 0, seqFile},
    };
    return types;
}

class HeaderlessRun : public ScannerRun {
protected:
    void setUpType(const HeaderlessType& t, int runVolumes) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        release();
        prepare(columns, rows, slices, runVolumes);
        doc.DataType = t.dataType;
        doc.analyzeFilePrefix = "run";
        doc.GEFirstImageNr = 1;
        doc.ImageTransformation = t.imageTransformation;
        doc.firstFileNames[ScannerDataType::PhilipsRec] = dir.filePath("run.rec");
        doc.firstFileNames[ScannerDataType::Seq2dseqMpi] = dir.filePath("2dseq");
        window.dataByteOrder = t.dataByteOrder;
        dialogs.clear();
    }
    QStringList runArguments(const HeaderlessType& t, int volumes) const {
        return t.simulatorArguments +
               QStringList{"--columns", QString::number(columns), "--rows",    QString::number(rows),
                           "--slices",  QString::number(slices),  "--volumes", QString::number(volumes)};
    }
    bool readFirst() {
        const QString type = doc.DataType;
        if (type == "PHILIPS_REC")
            return doc.readFirstPhilipsRECVolume();
        if (type == "2DSEQ_MPI")
            return doc.readFirst2dseqVolume();
        return doc.readFirstAnalyzeVolume();
    }
    bool readNext(int v, int f) {
        const QString type = doc.DataType;
        if (type == "PHILIPS_REC")
            return doc.readNextPhilipsRECVolume(v, f);
        if (type == "2DSEQ_MPI")
            return doc.readNext2dseqVolume(v, f);
        return doc.readNextAnalyzeVolume(v, f);
    }
};

TEST_F(HeaderlessRun, EveryVolumeEqualsThePhantom) {
    for (const HeaderlessType& t : headerlessTypes()) {
        setUpType(t, 3);
        const QStringList volumes = simulate(runArguments(t, 5));
        ASSERT_EQ(volumes.size(), 5) << t.name;
        doc.NrOfSkippedVolumes = 2;
        ASSERT_TRUE(readFirst()) << t.name;
        EXPECT_EQ(md5(doc.firstVolume), volumes[0]) << t.name;
        for (int v = 0; v < doc.NrOfVolumes; v++) {
            ASSERT_TRUE(readNext(v, v + 2)) << t.name << " run volume " << v;
            EXPECT_EQ(md5(doc.volumeData[v]), volumes[v + 2]) << t.name << " run volume " << v;
        }
        EXPECT_TRUE(dialogs.messages.isEmpty()) << t.name << dialogs.texts().join('\n').toStdString();
    }
}

TEST_F(HeaderlessRun, AnalyzeReadersRefuseOtherDataTypesQuietly) {
    setUpType(headerlessTypes().front(), 1);
    simulate(runArguments(headerlessTypes().front(), 1));
    for (const char* type : {"DICOM", "PHILIPS_REC", "ANALYZE"}) {
        doc.DataType = type;
        EXPECT_FALSE(doc.readFirstAnalyzeVolume()) << type;
        EXPECT_FALSE(doc.readNextAnalyzeVolume(0, 0)) << type;
        EXPECT_EQ(doc.volumeData[0][0], 0) << type;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// One case per file type, so that the waits of the types run side by side.
class HeaderlessArrival : public HeaderlessRun, public ::testing::WithParamInterface<std::size_t> {};

// Volume 1 (the second acquired) of each type arrives in the way the row says while the per-volume
// reader waits for it; the first is always complete.
TEST_P(HeaderlessArrival, FileArrivalTable) {
    struct Arrival {
        const char* name;
        QStringList simulatorArguments;
        bool read;
        bool truncatedMessage;
    };
    const std::vector<Arrival> arrivals = {
        {"complete", {}, true, false},
        {"two parts 300 ms apart", {"--fault", "two-halves:1:0:300"}, true, false},
        {"late but within the time-out", {"--tr-ms", "700"}, true, false},
        {"missing", {"--fault", "missing:1"}, false, false},
        {"truncated", {"--fault", "truncated:1"}, false, true},
    };
    const HeaderlessType& t = headerlessTypes()[GetParam()];
    for (const Arrival& a : arrivals) {
        setUpType(t, 2);
        const std::string what = QStringLiteral("%1, %2").arg(t.name, a.name).toStdString();
        const ArrivalRead arrival = readWhileWritten(
            runArguments(t, 2) + a.simulatorArguments, 1500, [&] { return readNext(0, 0); },
            [&] { return readNext(1, 1); }, what);
        if (expectArrival(arrival, a.read, 1500, what))
            continue;
        // Nothing of the incomplete volume was taken.
        EXPECT_EQ(doc.volumeData[1][0], 0) << what;
        const QString path = dir.filePath(t.file(1));
        const bool growing = t.file(1) == t.file(0);
        const QStringList expected =
            a.truncatedMessage
                ? QStringList{QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
                                  .arg(path)
                                  .arg((growing ? volumeBytes : 0) + volumeBytes / 2)
                                  .arg((growing ? volumeBytes : 0) + volumeBytes)}
                : QStringList{};
        // A missing ANALYZE volume is a missing file; a growing file that stops is present but short.
        if (!a.truncatedMessage && growing) {
            EXPECT_EQ(dialogs.texts(),
                      QStringList{QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
                                      .arg(path)
                                      .arg(volumeBytes)
                                      .arg(2 * volumeBytes)})
                << what;
        } else {
            EXPECT_EQ(dialogs.texts(), expected) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, HeaderlessArrival, ::testing::Range<std::size_t>(0, headerlessTypes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return caseName(headerlessTypes()[info.param].name);
                         });

TEST_F(HeaderlessRun, FirstVolumeOfAGrowingFileWaitsSliceBySlice) {
    // The first-volume reader of the growing files takes each slice as soon as it is there: a
    // file that holds the first volume and nothing more is enough.
    for (const HeaderlessType& t : headerlessTypes()) {
        if (QString(t.dataType) != "PHILIPS_REC" && QString(t.dataType) != "2DSEQ_MPI")
            continue;
        setUpType(t, 1);
        const QStringList volumes = simulate(runArguments(t, 1));
        ASSERT_TRUE(readFirst()) << t.name;
        EXPECT_EQ(md5(doc.firstVolume), volumes.value(0)) << t.name;
        // The next volume is not there: the per-volume reader waits for all of it and times out.
        doc.timeOutMs = 300;
        EXPECT_FALSE(readNext(0, 1)) << t.name;
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of "
                                                              "%3 bytes !")
                                                   .arg(dir.filePath(t.file(0)))
                                                   .arg(volumeBytes)
                                                   .arg(2 * volumeBytes)})
            << t.name;
    }
}

TEST_F(HeaderlessRun, AnalyzeInplanesComeFromOneFile) {
    const HeaderlessType& t = headerlessTypes()[1]; // big-endian samples, swapped by the setting
    setUpType(t, 1);
    const QStringList volumes = simulate(runArguments(t, 1));
    doc.OverlayInplaneFolder = dir.path();
    doc.OverlayInplaneFirstFileName = "run00001.img";
    doc.OverlayInplaneMatrixSizeX = columns;
    doc.OverlayInplaneMatrixSizeY = rows;
    ASSERT_TRUE(doc.readAnalyzeInplanes());
    EXPECT_EQ(md5(doc.firstVolume), volumes.value(0));

    doc.OverlayInplaneFirstFileName = "absent.img";
    doc.timeOutMs = 200;
    EXPECT_FALSE(doc.readAnalyzeInplanes());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

} // namespace
