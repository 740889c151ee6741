// The document's Siemens IMA and GE readers over runs that the scanner simulator writes (single
// slices in both byte orders, mosaics in one and two files, GE I-files across a change of series
// folder, Stanford volume files): every volume equals the phantom; the files arrive complete, in
// two parts, late, never, truncated, a byte too long, or with a broken header; the in-plane
// anatomy; and the header readers that take the run's calibration.
#include "app/document/scanner/ScannerRunFixture.h"

#include "app/document/scanner/ScannerHeaderReaders.h"
#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <vector>

namespace {
// Apart from the other run tests that share a unity build with it.
namespace siemens_ge {

// Drives the Siemens and GE volume readers of a document from one table of image file types. A
// table row holds the simulator arguments that write such a run and the calls that read it back.
// The fixture empties the folder and shapes the document for a row; a test then lets files be
// written, calls the readers and compares checksums of the volumes with those the simulator lists,
// along with the messages shown. Setting up has to come before writing, since it deletes what the
// folder holds.
constexpr int columns = 12;
constexpr int rows = 10;

// One row of the table. Tests also pick rows by position (0 and 1 single slices, 2 mosaics, 4 GE
// I-files, 5 Stanford), so a new row belongs at the end, or those numbers must move with it.
struct ImageFileType {
    const char* name;
    QStringList simulatorArguments;
    int slices;
    // Copied to the window before reading. The Siemens rows hold 2 exactly where the simulator
    // gets --big-endian. The Stanford row keeps 1 although its samples are stored high byte first,
    // so this value does not describe that format.
    int dataByteOrder;
    bool exactSize; // a file one byte too long is never ready
    // Gets the number of acquired volumes, not of run volumes, because file names and lists count
    // what the scanner writes, skipped volumes included.
    std::function<void(QtMendrelDoc&, const QString& folder, int acquiredVolumes)> setUp;
    std::function<bool(QtMendrelDoc&)> readFirst;
    // Run volume v lies in the files of acquired volume v + skipped: with two skipped volumes, run
    // volume 0 is read from the third one acquired.
    std::function<bool(QtMendrelDoc&, int v, int skipped)> readNext;
    // The file of acquired volume f that holds its first slice, and its bytes of header and samples.
    std::function<QString(int f)> firstFile;
    // Zero marks a format without a header in the image file; the arrival test uses that to tell
    // which byte counts a message must name.
    qint64 headerBytes;
    qint64 sampleBytes; // of that file
};

// 12 x 10 samples of 2 bytes make 240 bytes. The first factor is widened so that the product is
// computed in 64 bits.
qint64 sliceBytes() {
    return qint64(columns) * rows * 2;
}

// Built on the first call, so the table is ready when the parameterized suite asks for its size,
// whatever the order of static initialization. The reference stays valid for the whole program,
// and tests keep references to single rows.
const std::vector<ImageFileType>& imageFileTypes() {
    static const std::vector<ImageFileType> types = {
        {"IMA single slices",
         {"--kind", "ima"},
         4,
         1,
         false,
         [](QtMendrelDoc&, const QString&, int) {},
         [](QtMendrelDoc& d) { return d.readFirstSiemensIMAVolume(7, 2, 1); },
         // Slice s of run volume v: (patient, first study + skip + v, first image + slices x (skip + v) + s).
         [](QtMendrelDoc& d, int v, int k) { return d.readNextSiemensIMAVolume(v, 7, 2 + k + v, 1 + 4 * (k + v)); },
         [](int f) { return QStringLiteral("7-%1-%2.ima").arg(2 + f).arg(1 + 4 * f); },
         6144,
         sliceBytes()},
        {"IMA single slices big-endian",
         {"--kind", "ima", "--big-endian", "--patient", "12", "--study", "3", "--first-image", "45"},
         4,
         2,
         false,
         [](QtMendrelDoc&, const QString&, int) {},
         [](QtMendrelDoc& d) { return d.readFirstSiemensIMAVolume(12, 3, 45); },
         [](QtMendrelDoc& d, int v, int k) { return d.readNextSiemensIMAVolume(v, 12, 3 + k + v, 45 + 4 * (k + v)); },
         [](int f) { return QStringLiteral("12-%1-%2.ima").arg(3 + f).arg(45 + 4 * f); },
         6144,
         sliceBytes()},
        {"IMA mosaics",
         {"--kind", "ima", "--ima-mosaic", "48"},
         4,
         1,
         true,
         [](QtMendrelDoc& d, const QString&, int) {
             // Tiles of 12 x 10 fit four across and four down in 48 x 48 pixels, which gives 16
             // places, of which the volume fills 4.
             d.mosaicImagesPerFile = 16;
             d.mosaicFilesPerVolume = 1;
         },
         [](QtMendrelDoc& d) { return d.readFirstSiemensMosaicVolume(7, 2, 1, 48); },
         [](QtMendrelDoc& d, int v, int k) { return d.readNextSiemensMosaicVolume(v, 7, 2 + k + v, 1 + k + v, 48); },
         [](int f) { return QStringLiteral("7-%1-%2.ima").arg(2 + f).arg(1 + f); },
         6144,
         48 * 48 * 2},
        // Four tiles to a mosaic: six slices take two files, the second named after the run's
        // acquired volumes; one study number for the whole run.
        {"IMA mosaics in two files, fixed run number",
         {"--kind", "ima", "--ima-mosaic", "24", "--fixed-run", "--big-endian"},
         6,
         2,
         true,
         [](QtMendrelDoc& d, const QString&, int acquired) {
             // A 24 x 24 mosaic has room for 2 x 2 tiles, so six slices are spread as four in the
             // first file and two in the second.
             d.mosaicImagesPerFile = 4;
             d.mosaicFilesPerVolume = 2;
             d.SiemensFixedRunNumber = true;
             // This must be the acquired count: with 5 volumes acquired and 3 in the run, the
             // second file of a volume is named after the 5.
             d.scannerNrOfVolumes = acquired;
         },
         [](QtMendrelDoc& d) { return d.readFirstSiemensMosaicVolume(7, 2, 1, 24); },
         [](QtMendrelDoc& d, int v, int k) { return d.readNextSiemensMosaicVolume(v, 7, 2, 1 + k + v, 24); },
         [](int f) { return QStringLiteral("7-2-%1.ima").arg(1 + f); },
         6144,
         24 * 24 * 2},
        // Images 995 to 999 of series 5, then series 25 from image 1.
        {"GE I-files",
         {"--kind", "gei", "--first-image", "995"},
         4,
         1,
         true,
         [](QtMendrelDoc& d, const QString&, int acquired) {
             d.GESeriesNr = 5;
             d.GEFirstImageNr = 995;
             // Comes after the series and first image are set, as the list is counted from them.
             // It needs one entry per slice file, so 5 acquired volumes give 20.
             d.writeExpectedGEIFileList(acquired * 4);
         },
         [](QtMendrelDoc& d) { return d.readFirstGEIVolume(0); },
         [](QtMendrelDoc& d, int v, int k) { return d.readNextGEIVolume(v, 4 * (v + k)); },
         [](int f) {
             // Volume 0 starts at image 995 and volume 1 at 999, the last one of folder 005; the
             // other three slices of volume 1 are I.001 to I.003 of folder 025. Volume 2 starts at
             // 1003, which becomes /025/I.004. The leading slash tells path() to look below the
             // watch folder.
             const int image = 995 + 4 * f;
             return image <= 999 ? QStringLiteral("/005/I.%1").arg(image)
                                 : QStringLiteral("/025/I.%1").arg(image - 999, 3, 10, QLatin1Char('0'));
         },
         7904,
         sliceBytes()},
        {"GE Stanford",
         {"--kind", "gestanford", "--p-header", "P01234"},
         4,
         1,
         false,
         [](QtMendrelDoc& d, const QString& folder, int) { d.pFilePath = folder + "P01234"; },
         [](QtMendrelDoc& d) { return d.readFirstGEStanfordVolume(); },
         [](QtMendrelDoc& d, int v, int k) { return d.readNextGEStanfordVolume(v, v + k); },
         [](int f) { return QStringLiteral("P01234.V%1.img").arg(f + 1, 3, 10, QLatin1Char('0')); },
         0,
         4 * sliceBytes()},
    };
    return types;
}

class SiemensGeRun : public ScannerRun {
protected:
    // Brings folder, document and window to a fresh state for one row, so a test can loop over the
    // table with a single fixture. The row's own setUp runs after the general settings and can
    // therefore override them.
    void setUpType(const ImageFileType& t, int runVolumes, int acquiredVolumes) {
        // Several Siemens rows use the same name, 7-2-1.ima, for their first file. Without
        // emptying the folder, a reader could find the file of the row before.
        QDir(dir.path()).removeRecursively();
        // The removal takes the folder itself away too, so it has to be made again before the
        // simulator or a test can write there.
        QDir().mkpath(dir.path());
        release();
        prepare(columns, rows, t.slices, runVolumes);
        doc.TargetFolder = dir.path() + "/";
        // The row with the fixed run number sets this to true; without the reset, rows that come
        // after it in a loop would inherit it.
        doc.SiemensFixedRunNumber = false;
        window.dataByteOrder = t.dataByteOrder;
        t.setUp(doc, doc.WatchFolder, acquiredVolumes);
        // Last, so that the messages a test checks stem from its own reading and not from the
        // preparation.
        dialogs.clear();
    }
    // Adds the geometry shared by all rows to the row's own arguments. The volume count is the
    // acquired one, which may exceed the run volumes given to setUpType.
    QStringList runArguments(const ImageFileType& t, int volumes) const {
        return t.simulatorArguments +
               QStringList{"--columns", QString::number(columns),  "--rows",    QString::number(rows),
                           "--slices",  QString::number(t.slices), "--volumes", QString::number(volumes)};
    }
    // A name with a leading slash counts as an absolute path for filePath, so the GE names are
    // appended to the watch folder as plain text instead.
    QString path(const QString& name) const {
        return name.startsWith('/') ? doc.WatchFolder + name : dir.filePath(name);
    }
};

// Five volumes are acquired and two skipped, so run volumes 0, 1 and 2 must equal acquired volumes
// 2, 3 and 4. The separately read first volume is still acquired volume 0.
TEST_F(SiemensGeRun, EveryVolumeEqualsThePhantom) {
    for (const ImageFileType& t : imageFileTypes()) {
        setUpType(t, 3, 5);
        const QStringList volumes = simulate(runArguments(t, 5));
        // Has to stop the test on a mismatch, because the list is indexed up to 4 below.
        ASSERT_EQ(volumes.size(), 5) << t.name;
        ASSERT_TRUE(t.readFirst(doc)) << t.name << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(md5(doc.firstVolume), volumes[0]) << t.name;
        for (int v = 0; v < doc.NrOfVolumes; v++) {
            // For the GE I-files, run volume 0 with two skipped volumes starts 8 files after image
            // 995, at image 1003, so the run part is read from the second series folder.
            ASSERT_TRUE(t.readNext(doc, v, 2)) << t.name << " run volume " << v;
            EXPECT_EQ(md5(doc.volumeData[v]), volumes[v + 2]) << t.name << " run volume " << v;
        }
        EXPECT_TRUE(dialogs.messages.isEmpty()) << t.name << dialogs.texts().join('\n').toStdString();
    }
}

TEST_F(SiemensGeRun, ExpectedGEIFileListIsWrittenToTheTargetFolder) {
    // Two acquired volumes of four slices give eight names: images 995 to 999 take five of them
    // and the remaining three start again at 001, padded to three digits, in the next series
    // folder.
    setUpType(imageFileTypes()[4], 1, 2);
    const QString w = doc.WatchFolder;
    EXPECT_EQ(doc.expectedGEIFiles,
              (QStringList{w + "/005/I.995", w + "/005/I.996", w + "/005/I.997", w + "/005/I.998", w + "/005/I.999",
                           w + "/025/I.001", w + "/025/I.002", w + "/025/I.003"}));
    // The text file ends each name with a line feed, the last one included, which is why one is
    // added after the join.
    EXPECT_EQ(readBytes(dir.filePath("expected_GE_I_file_list.txt")),
              (doc.expectedGEIFiles.join('\n') + '\n').toUtf8());
    // A target folder that takes no file leaves the list out and says nothing.
    doc.TargetFolder = dir.filePath("absent/");
    doc.writeExpectedGEIFileList(3);
    // The new list replaces the eight names of before instead of growing to eleven, and it is made
    // in memory even though its file can not be written.
    EXPECT_EQ(doc.expectedGEIFiles.size(), 3);
    EXPECT_FALSE(QFile::exists(dir.filePath("absent/expected_GE_I_file_list.txt")));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// One case per file type, so that the waits of the types run side by side.
class SiemensGeArrival : public SiemensGeRun, public ::testing::WithParamInterface<std::size_t> {};

// Volume 1 (the second acquired) of each type arrives in the way the row says while the
// per-volume reader waits for it; the first is always complete.
TEST_P(SiemensGeArrival, FileArrivalTable) {
    // TooLong is a refusal just for the types that demand an exact size; for the others the same
    // file counts as read.
    enum class Outcome { Read, Missing, Truncated, TooLong };
    struct Arrival {
        const char* name;
        QStringList simulatorArguments;
        Outcome outcome;
    };
    // The fault arguments name the volume and then the file or slice within it, here 1 and 0. The
    // delays of 300 and 700 ms lie well below the 1500 ms time-out, so these rows must succeed.
    const std::vector<Arrival> arrivals = {
        {"complete", {}, Outcome::Read},
        {"two parts 300 ms apart", {"--fault", "two-halves:1:0:300"}, Outcome::Read},
        {"late but within the time-out", {"--tr-ms", "700"}, Outcome::Read},
        {"missing", {"--fault", "missing:1:0"}, Outcome::Missing},
        {"truncated", {"--fault", "truncated:1:0"}, Outcome::Truncated},
        {"a byte too long", {"--fault", "oversized:1:0"}, Outcome::TooLong},
        // The readers skip the header: its calibration is read once, from the run's first file.
        {"broken header", {"--fault", "broken-header:1:0"}, Outcome::Read},
    };
    const ImageFileType& t = imageFileTypes()[GetParam()];
    for (const Arrival& a : arrivals) {
        setUpType(t, 2, 2);
        const QString what = QStringLiteral("%1, %2").arg(t.name, a.name);
        QProcess simulator;
        // The simulator keeps running while the test reads, which is what makes the reader meet
        // files that are incomplete or not there yet.
        startScannerSimulator(simulator, QStringList{"run", "--out", dir.path(), "--manifest", manifestPath()} +
                                             runArguments(t, 2) + a.simulatorArguments);
        // Volume 0 is there once the simulator has started: its start-up is not the reader's wait.
        doc.timeOutMs = 30000;
        ASSERT_TRUE(t.readNext(doc, 0, 0)) << what.toStdString() << dialogs.texts().join('\n').toStdString();
        // Shortened once volume 0 is read. It bounds how long each failing row takes, and must
        // stay above the delays in the table.
        doc.timeOutMs = 1500;
        QElapsedTimer clock;
        clock.start();
        const bool read = t.readNext(doc, 1, 0);
        const qint64 waited = clock.elapsed();
        // waitForFinished also returns false for a process that has already ended, so the state is
        // asked first to keep that from counting as a failure.
        if (simulator.state() != QProcess::NotRunning) {
            ASSERT_TRUE(simulator.waitForFinished(60000)) << what.toStdString();
        }
        EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAll().toStdString();
        // Read after the simulator has ended, when the list of checksums is complete.
        const QStringList volumes = manifestVolumes(manifestPath());
        EXPECT_EQ(md5(doc.volumeData[0]), volumes.value(0)) << what.toStdString();
        // Single IMA slices and Stanford files are accepted with an extra byte; both mosaic types
        // and the GE I-files are not.
        const bool tooLongIsRead = a.outcome == Outcome::TooLong && !t.exactSize;
        if (a.outcome == Outcome::Read || tooLongIsRead) {
            EXPECT_TRUE(read) << what.toStdString();
            EXPECT_EQ(md5(doc.volumeData[1]), volumes.value(1)) << what.toStdString();
            EXPECT_TRUE(dialogs.messages.isEmpty()) << what.toStdString() << dialogs.texts().join('\n').toStdString();
            continue;
        }
        EXPECT_FALSE(read) << what.toStdString();
        // Even a file that is there but has the wrong size is given the whole time-out, since it
        // might still change; the reader must not give up at first sight.
        EXPECT_GE(waited, 1500) << what.toStdString();
        // Nothing of the incomplete slice was taken (the Stanford reader fills from the last slice).
        EXPECT_EQ(doc.volumeData[1][0], 0) << what.toStdString();
        const QString file = path(t.firstFile(1));
        // Stays empty for a missing file: the reader returns false after its wait without showing
        // a message.
        QStringList expected;
        if (a.outcome == Outcome::Truncated) {
            // A growing Stanford file is read slice by slice: the reader waits for the slice
            // after the half that is there.
            const qint64 present = t.sampleBytes / 2;
            // A truncated Stanford file holds 480 of its 960 bytes, two whole slices, so the
            // reader reports 480 of the 720 it needs for the third. A truncated IMA slice reports
            // 120 of 240; its header is left out of both counts.
            const qint64 needed = t.headerBytes == 0 ? present + sliceBytes() : t.sampleBytes;
            expected << QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
                            .arg(file)
                            .arg(present)
                            .arg(needed);
        } else if (a.outcome == Outcome::TooLong) {
            // Here the header does count: a 48 x 48 mosaic takes 6144 + 4608 = 10752 bytes, so the
            // message names 10753 and 10752.
            expected << QStringLiteral("ERROR: The file \"%1\" holds %2 bytes, more than the %3 bytes of its "
                                       "header and pixel data !")
                            .arg(file)
                            .arg(t.headerBytes + t.sampleBytes + 1)
                            .arg(t.headerBytes + t.sampleBytes);
        }
        EXPECT_EQ(dialogs.texts(), expected) << what.toStdString();
    }
}

// The end of the range is exclusive, so six rows give the parameters 0 to 5, and a new row gets
// its arrival test without a change here.
INSTANTIATE_TEST_SUITE_P(Types, SiemensGeArrival, ::testing::Range<std::size_t>(0, imageFileTypes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // The names in the table hold spaces and hyphens, which GoogleTest
                             // does not accept in test names, hence the conversion.
                             return caseName(imageFileTypes()[info.param].name);
                         });

// With no watch folder set, the reader must search the list and keep the folder in which it found
// the file, as later volumes are read from there.
TEST_F(SiemensGeRun, MosaicsAreFoundInTheWatchFolderList) {
    const ImageFileType& t = imageFileTypes()[2];
    setUpType(t, 1, 1);
    const QString empty = dir.filePath("empty/");
    QDir().mkpath(empty);
    const QStringList volumes = simulate(runArguments(t, 1));
    // Copied before the member is cleared; it is both an entry of the list and the expected
    // result.
    const QString watch = doc.WatchFolder;
    doc.WatchFolder.clear();
    // The folder without files stands first, so the search has to go on past it.
    doc.watchFolders = {empty, watch};
    ASSERT_TRUE(t.readFirst(doc)) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(md5(doc.firstVolume), volumes.value(0));
    EXPECT_EQ(doc.WatchFolder, watch);
}

TEST_F(SiemensGeRun, MosaicLayoutThatDoesNotFitIsRefused) {
    const ImageFileType& t = imageFileTypes()[2];
    setUpType(t, 1, 1);
    simulate(runArguments(t, 1));
    // Room for 16 tiles is claimed, yet the reader must refuse: what counts is the two tiles that
    // really fit into 20 x 20 pixels, fewer than the four slices.
    doc.mosaicImagesPerFile = 16;
    doc.mosaicFilesPerVolume = 1;
    // Slices of 12 x 10 in a 20 x 20 mosaic: one tile to a row, two rows of tiles, not four.
    EXPECT_FALSE(doc.readFirstSiemensMosaicVolume(7, 2, 1, 20));
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: A Siemens mosaic of 20 x 20 pixels can not hold 4 slices of 12 x 10 "
                                           "pixels in 1 files !"});
}

// A Stanford file that holds three of four slices: the reader takes those (into the last three
// slices: the file's first slice is the volume's last) and waits for the fourth.
TEST_F(SiemensGeRun, StanfordFileIsReadSliceBySliceAsItGrows) {
    const ImageFileType& t = imageFileTypes()[5];
    setUpType(t, 1, 1);
    const qint64 samples = qint64(columns) * rows;
    QByteArray file;
    for (int s = 0; s < 3; s++)
        for (qint64 i = 0; i < samples; i++) {
            // File slices carry 1000 to 1119, 2000 to 2119 and 3000 to 3119. No sample is 0, so a
            // 0 in the volume means that nothing was stored there.
            const int value = 1000 * (s + 1) + int(i); // big-endian samples
            file.append(char(value >> 8)).append(char(value & 0xff));
        }
    ASSERT_TRUE(writeBytes(dir.filePath("P01234.V001.img"), file));
    // The fourth slice never comes, so this is simply how long the test waits.
    doc.timeOutMs = 300;
    EXPECT_FALSE(t.readNext(doc, 0, 0));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 "
                                                          "bytes !")
                                               .arg(dir.filePath("P01234.V001.img"))
                                               .arg(3 * sliceBytes())
                                               .arg(4 * sliceBytes())});
    const unsigned short* volume = doc.volumeData[0];
    for (int slice = 0; slice < 4; slice++) {
        // Volume slice 3 comes from file slice 0 and volume slice 1 from file slice 2. Volume
        // slice 0 would need the absent file slice 3 and must stay 0.
        const int fileSlice = 3 - slice;
        // Steps of 17 reach sample 119 after seven steps, so both the first and the last sample of
        // a slice are checked.
        for (qint64 i = 0; i < samples; i += 17)
            EXPECT_EQ(volume[slice * samples + i], fileSlice < 3 ? 1000 * (fileSlice + 1) + i : 0)
                << "slice " << slice << " sample " << i;
    }
}

// Gives an empty text when the manifest has no such entry, which then fails the comparison with a
// real checksum.
QString manifestInplane(const QString& manifest) {
    return QJsonDocument::fromJson(readBytes(manifest)).object().value("inplane").toString();
}

TEST_F(SiemensGeRun, GeInplaneAnatomy) {
    struct Case {
        const char* name;
        const char* type;
        QStringList simulatorArguments;
    };
    const std::vector<Case> cases = {
        {"GE I-files", "GE_I", {"--inplane", "gei"}},
        {"GE MR files", "GE_MR", {"--inplane", "gemr", "--inplane-first", "5"}},
        {"GE MR files, a longer header",
         "GE_MR",
         {"--inplane", "gemr", "--inplane-first", "17", "--mr-header-bytes", "5000"}},
    };
    for (const Case& c : cases) {
        setUpType(imageFileTypes()[4], 1, 1);
        const QString inplane = dir.filePath("inplane/");
        simulate(runArguments(imageFileTypes()[4], 1) + c.simulatorArguments +
                 QStringList{"--inplane-out", inplane, "--inplane-columns", "20", "--inplane-rows", "16"});
        doc.OverlayInplaneFolder = inplane;
        doc.OverlayInplaneDataType = c.type;
        doc.OverlayInplaneMatrixSizeX = 20;
        doc.OverlayInplaneMatrixSizeY = 16;
        doc.inplaneGEMRPrefix = "S1I";
        // Picks the number behind --inplane-first by its position, so the order of the arguments
        // in the cases matters. The GE I-file case has just two arguments; value(3) is then empty
        // and the number 0.
        doc.inplaneGEMRFirstNumber = c.simulatorArguments.value(3).toInt();
        // The anatomy has its own matrix of 20 x 16, larger than the 12 x 10 of the run, so the
        // buffer must be made anew before reading. Rows come before columns in this call.
        doc.allocFirstVolumeBuffer(doc.NrOfSlices, 16, 20);
        doc.inplanePixmaps.resize(doc.NrOfSlices);
        EXPECT_TRUE(doc.readHighResInplanes()) << c.name;
        EXPECT_EQ(volumeMd5(doc.firstVolume, qint64(20) * 16 * doc.NrOfSlices), manifestInplane(manifestPath()))
            << c.name;
        EXPECT_FALSE(doc.inplanePixmaps.last().isNull()) << c.name;
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name << dialogs.texts().join('\n').toStdString();
    }
}

TEST_F(SiemensGeRun, GeMRFilesShorterThanASliceAreRefused) {
    setUpType(imageFileTypes()[4], 1, 1);
    const QString inplane = dir.filePath("inplane/");
    QDir().mkpath(inplane);
    // One byte less than the 640 that 20 x 16 samples take, the largest size that must be refused.
    ASSERT_TRUE(writeBytes(inplane + "S1I5.MR", QByteArray(20 * 16 * 2 - 1, '\1')));
    doc.OverlayInplaneFolder = inplane;
    doc.OverlayInplaneMatrixSizeX = 20;
    doc.OverlayInplaneMatrixSizeY = 16;
    doc.inplaneGEMRPrefix = "S1I";
    doc.inplaneGEMRFirstNumber = 5;
    doc.allocFirstVolumeBuffer(doc.NrOfSlices, 16, 20);
    EXPECT_FALSE(doc.readGEMRInplanes());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: The file \"%1\" holds 639 bytes, fewer than the 640 "
                                                          "bytes of one in-plane slice !")
                                               .arg(inplane + "S1I5.MR")});
    EXPECT_EQ(doc.firstVolume[0], 0);
    // No first file at all: nothing to read, nothing to say.
    dialogs.clear();
    doc.inplaneGEMRFirstNumber = 50;
    EXPECT_FALSE(doc.readGEMRInplanes());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The header readers write into the main window's functional document.
class SiemensGeHeaders : public SiemensGeRun {
protected:
    // The header readers take nothing but a file name, so they reach the document through this
    // pointer.
    SiemensGeHeaders() { window.functionalDoc = &doc; }
    // Runs before the base class destroys its members, so the window is not left pointing to a
    // document that is gone.
    ~SiemensGeHeaders() override { window.functionalDoc = nullptr; }
    // The slice distance is no field of its own: it is derived as thickness plus gap, both when
    // set and when checked.
    struct Calibration {
        float thickness, gap, fovRows, fovCols, pixelHeight, pixelWidth;
    };
    void setCalibration(const Calibration& c) {
        doc.SliceThickness = c.thickness;
        doc.SliceGap = c.gap;
        doc.sliceDistance = c.thickness + c.gap;
        doc.defaultFoVRows = c.fovRows;
        doc.defaultFoVCols = c.fovCols;
        doc.InplaneResolutionY = c.pixelHeight;
        doc.InplaneResolutionX = c.pixelWidth;
    }
    void expectCalibration(const Calibration& c, const QString& what) {
        EXPECT_FLOAT_EQ(doc.SliceThickness, c.thickness) << what.toStdString();
        EXPECT_FLOAT_EQ(doc.SliceGap, c.gap) << what.toStdString();
        EXPECT_FLOAT_EQ(doc.sliceDistance, c.thickness + c.gap) << what.toStdString();
        EXPECT_FLOAT_EQ(doc.defaultFoVRows, c.fovRows) << what.toStdString();
        EXPECT_FLOAT_EQ(doc.defaultFoVCols, c.fovCols) << what.toStdString();
        EXPECT_FLOAT_EQ(doc.InplaneResolutionY, c.pixelHeight) << what.toStdString();
        EXPECT_FLOAT_EQ(doc.InplaneResolutionX, c.pixelWidth) << what.toStdString();
    }
};

TEST_F(SiemensGeHeaders, CalibrationOfTheRunFromItsFirstFile) {
    // No file below gives a thickness of 2 or a field of view of 64, so these values show that a
    // reader left the settings alone.
    const Calibration settings{2, 1, 64, 64, 1, 1};
    struct Case {
        const char* name;
        int type; // row of imageFileTypes()
        QStringList simulatorArguments;
        QString file;
        // The readers return nothing; success or failure shows in the calibration and the
        // messages.
        void (*read)(const QString&);
        Calibration expected;
        QString message; // %1: the file
    };
    // IMA files give the gap as a factor of the thickness: 0.25 x 3 is 0.75, and 0.5 x 4 is 2. The
    // GE formats give it directly. Ten rows of 3.25 mm make 32.5, twelve columns of 3.5 mm make
    // 42, and a width of 230 over twelve columns gives about 19.17 mm per pixel.
    const std::vector<Case> cases = {
        {"IMA",
         0,
         {"--slice-thickness", "3", "--distance-factor", "0.25", "--fov-cols", "230"},
         "7-2-1.ima",
         readSiemensIMAHeader,
         {3, 0.75f, 32.5f, 230, 3.25f, 230.0f / 12},
         QString()},
        {"IMA big-endian",
         1,
         {"--slice-thickness", "4", "--distance-factor", "0.5"},
         "12-3-45.ima",
         readSiemensIMAHeader,
         {4, 2, 32.5f, 42, 3.25f, 3.5f},
         QString()},
        {"IMA broken header",
         0,
         {"--fault", "broken-header:0:0"},
         "7-2-1.ima",
         readSiemensIMAHeader,
         settings,
         "ERROR: The header of file \"%1\" gives nan mm for the slice thickness: it can not be used !"},
        {"IMA missing", 0, {}, "7-9-9.ima", readSiemensIMAHeader, settings, "ERROR: Can not open .ima file !"},
        {"GE I-file",
         4,
         {"--slice-thickness", "5", "--slice-gap", "1.5", "--image-header-offset", "3000"},
         "/005/I.995",
         readGEIFileHeader,
         {5, 1.5f, 32.5f, 42, 3.25f, 3.5f},
         QString()},
        {"GE I-file broken header",
         4,
         {"--fault", "broken-header:0:0"},
         "/005/I.995",
         readGEIFileHeader,
         settings,
         "ERROR: The header of file \"%1\" places its image header at byte -1, outside its 7904 header bytes !"},
        {"GE I-file missing", 4, {}, "/005/I.001", readGEIFileHeader, settings, "ERROR: Can not open GE_I file !"},
        // The P header text gives one field of view and one pixel size for rows and columns.
        {"P header",
         5,
         {"--slice-thickness", "4", "--slice-gap", "1"},
         "P01234",
         readGEPFileHeader,
         {4, 1, 42, 42, 3.5f, 3.5f},
         QString()},
        {"P header broken",
         5,
         {"--fault", "broken-header:0"},
         "P01234",
         readGEPFileHeader,
         settings,
         "ERROR: The P header file \"%1\" holds \"wide\" where the value of \"FOV\" should be !"},
        {"P header missing", 5, {}, "P999", readGEPFileHeader, settings, "ERROR: Can not open P header file !"},
    };
    for (const Case& c : cases) {
        const ImageFileType& t = imageFileTypes()[std::size_t(c.type)];
        setUpType(t, 1, 1);
        simulate(runArguments(t, 1) + c.simulatorArguments);
        // Set after the preparation and right before the reader runs, so that nothing else can
        // change the values in between.
        setCalibration(settings);
        const QString file = path(c.file);
        c.read(file);
        // For broken and missing files this compares with the settings: a refused header must not
        // leave part of its values behind.
        expectCalibration(c.expected, c.name);
        // Some messages do not name the file, and arg() on a text without a place marker would
        // only produce a Qt warning.
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty()
                                       ? QStringList()
                                       : QStringList{c.message.contains("%1") ? c.message.arg(file) : c.message})
            << c.name;
    }
}

} // namespace siemens_ge
} // namespace
