// The document's DICOM readers over runs that the scanner simulator writes into a watch folder:
// single slices and mosaics in every transfer syntax, the volumes to skip, late, growing,
// truncated and broken files, the watch-folder list and the in-plane images.
#include "app/document/scanner/ScannerRunFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Five volumes are written and a run of two is read behind three skipped ones, so the last read
// ends exactly at the last file.
TEST_F(ScannerRun, SingleSliceRunFromTheFirstVolumeToSkip) {
    const QStringList volumes = simulate({"--kind", "slices", "--volumes", "5"});
    ASSERT_EQ(volumes.size(), 5);
    prepare(64, 64, 30, 2);
    doc.NrOfSkippedVolumes = 3;

    ASSERT_TRUE(doc.readFirstDicomVolume());
    EXPECT_EQ(md5(doc.firstVolume), volumes[0]); // the first-volume reader ignores the volumes to skip
    for (int v = 0; v < doc.NrOfVolumes; v++) {
        // The first argument is the place in the document's store, the second the volume's number
        // in the folder counted from 0; run volume 0 comes from folder volume 3.
        ASSERT_TRUE(doc.readNextDicomVolume(v, v + doc.NrOfSkippedVolumes));
        EXPECT_EQ(md5(doc.volumeData[v]), volumes[v + 3]) << "run volume " << v;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The parameter is the transfer syntax in the simulator's spelling.
class MosaicRun : public ScannerRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(MosaicRun, EveryVolumeEqualsThePhantom) {
    const QStringList volumes =
        simulate({"--kind", "mosaic", "--slices", "36", "--volumes", "4", "--syntax", GetParam()});
    ASSERT_EQ(volumes.size(), 4);
    prepare(64, 64, 36, 2);
    // 384 / 64 = 6 tiles each way give 36 places, so the 36 slices fill the mosaic without an
    // empty tile.
    doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
    doc.NrOfSkippedVolumes = 2;
    window.dataByteOrder = 1; // mosaics follow the byte order at their pixel-data tag

    ASSERT_TRUE(doc.readFirstDicomMosaicVolume());
    EXPECT_EQ(md5(doc.firstVolume), volumes[0]);
    for (int v = 0; v < doc.NrOfVolumes; v++) {
        ASSERT_TRUE(doc.readNextDicomMosaicVolume(v, v + doc.NrOfSkippedVolumes));
        EXPECT_EQ(md5(doc.volumeData[v]), volumes[v + 2]) << "run volume " << v;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, MosaicRun, ::testing::Values("le-explicit", "le-implicit", "be-explicit"),
                         [](const auto& info) {
                             // GoogleTest allows no hyphen in a parameter name, so "le-explicit"
                             // becomes "leexplicit".
                             QString name = QString::fromLatin1(info.param);
                             return name.remove('-').toStdString();
                         });

TEST_F(ScannerRun, ReadersReuseOneFileBufferForTheWholeRun) {
    struct Case {
        const char* kind;
        int slices;
        qsizetype fileBytes; // at least the pixel data of one file
    };
    const std::vector<Case> cases = {{"slices", 30, 64 * 64 * 2}, {"mosaic", 36, 384 * 384 * 2}};
    for (const Case& c : cases) {
        // Removes files of the previous case that the readers could mistake for the new run. The
        // folder itself goes too, so it is made again under the same path, which WatchFolder still
        // names.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QStringList volumes =
            simulate({"--kind", c.kind, "--slices", QString::number(c.slices), "--volumes", "5"});
        ASSERT_EQ(volumes.size(), 5) << c.kind;
        prepare(64, 64, c.slices, 4);
        doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
        doc.NrOfSkippedVolumes = 1;
        const bool mosaic = QByteArray(c.kind) == "mosaic";

        ASSERT_TRUE(mosaic ? doc.readFirstDicomMosaicVolume() : doc.readFirstDicomVolume()) << c.kind;
        // Makes sure that the file really went through this buffer; an unused one would also keep
        // its address and capacity in the checks below.
        ASSERT_GE(doc.dicomFileBuffer.capacity(), c.fileBytes) << c.kind;
        // Address and capacity are noted after the first file has sized the buffer, and an
        // unchanged pair later means that nothing was allocated anew. constData is used because it
        // never detaches, so the check itself can not move the data.
        const char* block = doc.dicomFileBuffer.constData();
        const qsizetype capacity = doc.dicomFileBuffer.capacity();
        for (int v = 0; v < doc.NrOfVolumes; v++) {
            const int fileNr = v + doc.NrOfSkippedVolumes;
            ASSERT_TRUE(mosaic ? doc.readNextDicomMosaicVolume(v, fileNr) : doc.readNextDicomVolume(v, fileNr))
                << c.kind << " run volume " << v;
            EXPECT_EQ(md5(doc.volumeData[v]), volumes[fileNr]) << c.kind << " run volume " << v;
            EXPECT_EQ(doc.dicomFileBuffer.constData(), block) << c.kind << " run volume " << v;
            EXPECT_EQ(doc.dicomFileBuffer.capacity(), capacity) << c.kind << " run volume " << v;
        }
        // prepare overwrites the store pointer without freeing it, and release counts the volumes
        // by NrOfVolumes, so it has to run before the next prepare changes either.
        release();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Big-endian files are read once under each setting. Width and height differ, so that an exchange
// of the two would not go unnoticed.
TEST_F(ScannerRun, EachFileIsSwappedByItsOwnTransferSyntax) {
    const QStringList volumes = simulate({"--kind", "slices", "--columns", "32", "--rows", "24", "--slices", "4",
                                          "--volumes", "2", "--syntax", "be-explicit"});
    prepare(32, 24, 4, 1);
    // RawDataBigEndian does not matter for files that name their byte order.
    for (const int setting : {1, 2}) {
        window.dataByteOrder = setting;
        ASSERT_TRUE(doc.readFirstDicomVolume());
        EXPECT_EQ(md5(doc.firstVolume), volumes[0]) << "RawDataBigEndian " << setting - 1;
        ASSERT_TRUE(doc.readNextDicomVolume(0, 1));
        EXPECT_EQ(md5(doc.volumeData[0]), volumes[1]) << "RawDataBigEndian " << setting - 1;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(ScannerRun, FilesWithoutATransferSyntaxFollowTheSetting) {
    const QStringList volumes =
        simulate({"--kind", "slices", "--columns", "32", "--rows", "24", "--slices", "4", "--volumes", "2"});
    // The same files, big-endian and without their meta group (data set only).
    for (const QString& name : QDir(dir.path()).entryList({"run-*.dcm"})) {
        QProcess dcmconv;
        // The options write the data set alone, in big-endian order. The output goes to a second
        // file that then takes the original name, because the readers look for the run's own file
        // names.
        dcmconv.start("dcmconv", {"-F", "+tb", dir.filePath(name), dir.filePath(name + ".converted")});
        ASSERT_TRUE(dcmconv.waitForFinished(30000));
        ASSERT_EQ(dcmconv.exitCode(), 0) << dcmconv.readAllStandardError().toStdString();
        ASSERT_TRUE(QFile::remove(dir.filePath(name)));
        ASSERT_TRUE(QFile::rename(dir.filePath(name + ".converted"), dir.filePath(name)));
    }
    prepare(32, 24, 4, 1);

    // The first volume follows the byte order its data set shows, whatever the setting says.
    window.dataByteOrder = 1;
    // The setting is still 1 afterwards, as the unswapped read below shows: the order found in
    // this file serves the first volume alone.
    ASSERT_TRUE(doc.readFirstDicomVolume());
    EXPECT_EQ(md5(doc.firstVolume), volumes[0]);

    // The run's volumes follow the setting: left unswapped with RawDataBigEndian 0, correct with 1.
    ASSERT_TRUE(doc.readNextDicomVolume(0, 1));
    EXPECT_NE(md5(doc.volumeData[0]), volumes[1]);
    // Swapping by hand, 0x1234 to 0x3412 for example, brings back the expected volume. This proves
    // that the byte order was the one difference and that no sample was lost or moved.
    for (std::size_t i = 0; i < volumeSamples(); i++)
        doc.volumeData[0][i] = static_cast<unsigned short>((doc.volumeData[0][i] >> 8) | (doc.volumeData[0][i] << 8));
    EXPECT_EQ(md5(doc.volumeData[0]), volumes[1]);
    window.dataByteOrder = 2;
    ASSERT_TRUE(doc.readNextDicomVolume(0, 1));
    EXPECT_EQ(md5(doc.volumeData[0]), volumes[1]);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// An icon carries pixel data of its own inside a sequence that stands before the image's. A reader
// that stopped at the first pixel-data tag would load the icon.
TEST_F(ScannerRun, IconImagesAreNotTheImage) {
    struct Case {
        const char* kind;
        int slices;
    };
    const std::vector<Case> cases = {{"slices", 4}, {"mosaic", 36}};
    for (const Case& c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QStringList volumes =
            simulate({"--kind", c.kind, "--slices", QString::number(c.slices), "--volumes", "2", "--icon"});
        ASSERT_EQ(volumes.size(), 2) << c.kind;
        prepare(64, 64, c.slices, 1);
        doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
        const bool mosaic = QByteArray(c.kind) == "mosaic";
        ASSERT_TRUE(mosaic ? doc.readFirstDicomMosaicVolume() : doc.readFirstDicomVolume()) << c.kind;
        EXPECT_EQ(md5(doc.firstVolume), volumes[0]) << c.kind;
        ASSERT_TRUE(mosaic ? doc.readNextDicomMosaicVolume(0, 1) : doc.readNextDicomVolume(0, 1)) << c.kind;
        EXPECT_EQ(md5(doc.volumeData[0]), volumes[1]) << c.kind;
        release();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(ScannerRun, MissingFileTimesOutWithoutAMessage) {
    prepare(64, 64, 30, 1);
    QElapsedTimer clock;
    clock.start();
    // At the 1 s time-out, not a second one later (a loaded machine may be late by most of a second).
    EXPECT_FALSE(doc.readFirstDicomVolume());
    // The lower bound shows that the reader waited for the file instead of giving up at the first
    // look.
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 2 * 1000);
    clock.restart();
    // The mosaic reader compares the mosaic with the slice count before it waits. 36 slices of 64
    // x 64 fit into 384 x 384, so it is the time-out that ends this call.
    doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
    doc.NrOfSlices = 36;
    EXPECT_FALSE(doc.readNextDicomMosaicVolume(0, 0));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 2 * 1000);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The reader finds a file that exists but is still incomplete, and has to wait for the rest
// instead of taking the first half or reporting a truncated file.
TEST_F(ScannerRun, FilesWrittenInTwoHalvesAreReadWhole) {
    struct Case {
        QStringList arguments;
        bool mosaic;
    };
    const std::vector<Case> cases = {
        {{"--kind", "slices", "--slices", "30", "--fault", "two-halves:0:5:300"}, false},
        {{"--kind", "mosaic", "--slices", "36", "--fault", "two-halves:0:0:300"}, true},
    };
    for (const Case& c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        prepare(64, 64, c.mosaic ? 36 : 30, 1);
        doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
        doc.timeOutMs = 20000; // the simulator's start-up included
        QProcess simulator;
        startScannerSimulator(simulator,
                              QStringList{"run", "--out", dir.path(), "--manifest", manifestPath(), "--volumes", "1"} +
                                  c.arguments);
        // The result is kept and checked further down, so that a failed read still lets the
        // simulator finish and its output be shown.
        const bool read = c.mosaic ? doc.readFirstDicomMosaicVolume() : doc.readFirstDicomVolume();
        // The reader's waits run the event loop, so the simulator may have been seen to end already.
        if (simulator.state() != QProcess::NotRunning) {
            ASSERT_TRUE(simulator.waitForFinished(60000));
        }
        EXPECT_EQ(simulator.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAll().toStdString();
        EXPECT_TRUE(read);
        // The manifest is read after the simulator has ended, when it is sure to be complete.
        EXPECT_EQ(md5(doc.firstVolume), manifestVolumes(manifestPath()).value(0)) << (c.mosaic ? "mosaic" : "slices");
        release();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(ScannerRun, TruncatedAndBrokenFilesGetTheirMessage) {
    struct Case {
        const char* fault;
        bool mosaic;
        QString message; // %1: the file's path
    };
    // The byte counts are halves of one file's pixel data: 64 x 64 x 2 = 8192 for a slice and 384
    // x 384 x 2 = 294912 for a mosaic.
    const std::vector<Case> cases = {
        {"truncated:0:2", false, "ERROR: The pixel data of file \"%1\" end after 4096 of 8192 bytes !"},
        {"broken-header:0:2", false,
         "ERROR: This file is not a DICOM or ACR-NEMA file: Header does not contain \"begin-of-data\" key (7FE0,0010) "
         "!"},
        {"truncated:0:0", true, "ERROR: The pixel data of file \"%1\" end after 147456 of 294912 bytes !"},
        {"broken-header:0:0", true,
         "ERROR: This file (\"%1\") is not a DICOM or ACR-NEMA file: Header does not contain \"begin-of-data\" key "
         "(7FE0,0010) !"},
    };
    for (const Case& c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QStringList volumes = simulate({"--kind", c.mosaic ? "mosaic" : "slices", "--slices",
                                              c.mosaic ? "36" : "4", "--volumes", "1", "--fault", c.fault});
        prepare(64, 64, c.mosaic ? 36 : 4, 1);
        doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
        // The handler collects messages over all cases, while the comparison below expects exactly
        // one.
        dialogs.clear();
        EXPECT_FALSE(c.mosaic ? doc.readFirstDicomMosaicVolume() : doc.readFirstDicomVolume()) << c.fault;
        // The fault counts slices from 0 and file names count from 1, so slice 2 is file 0003.
        const QString path = dir.filePath(c.mosaic ? "run-0001-0001.dcm" : "run-0001-0003.dcm");
        // One of the messages has no place for a path, and arg would warn about a text without a
        // marker.
        EXPECT_EQ(dialogs.texts(), QStringList{c.message.contains("%1") ? c.message.arg(path) : c.message}) << c.fault;
        if (!c.mosaic) {
            // The slices before the broken one stay read; the others stay zero.
            const std::size_t slice = 64 * 64;
            EXPECT_NE(doc.firstVolume[0], 0);
            EXPECT_NE(doc.firstVolume[slice], 0);
            // Slice 2 starts at 2 x 4096 = 8192. The zero is that of the fresh allocation, so
            // nothing of the half-read slice has reached the volume.
            EXPECT_EQ(doc.firstVolume[2 * slice + 100], 0);
            EXPECT_EQ(doc.firstVolume[3 * slice + 100], 0);
        }
        release();
    }
}

// Folder "a" stays empty and "b" holds the run, so the reader has to get past the first entry. The
// manifest lies above both.
TEST_F(ScannerRun, MosaicIsLookedForInTheWatchFolderList) {
    QDir(dir.path()).mkdir("a");
    QDir(dir.path()).mkdir("b");
    QString output;
    ASSERT_TRUE(runScannerSimulator({"run", "--out", dir.filePath("b"), "--manifest", manifestPath(), "--kind",
                                     "mosaic", "--slices", "36", "--volumes", "2"},
                                    &output))
        << output.toStdString();
    // The list's folders may come with or without a closing '/'.
    prepare(64, 64, 36, 1);
    doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
    for (const QString& ending : {QString("/"), QString()}) {
        // The first read of each pass stores the folder it found here, so the field is emptied
        // again to make the second pass search the list too.
        doc.WatchFolder.clear();
        doc.watchFolders = {dir.filePath("a") + ending, dir.filePath("b") + ending};
        doc.nrOfWatchFolders = 2;
        ASSERT_TRUE(doc.readFirstDicomMosaicVolume()) << dialogs.texts().join('\n').toStdString();
        // The folder is kept in the list's own spelling, and the next read must build a valid path
        // from it with or without the '/'.
        EXPECT_EQ(doc.WatchFolder, dir.filePath("b") + ending);
        ASSERT_TRUE(doc.readNextDicomMosaicVolume(0, 1));
        EXPECT_EQ(md5(doc.volumeData[0]), manifestVolumes(manifestPath()).value(1));
    }
}

// 384 / 64 = 6 tiles each way hold 36 slices, one too few. The watch folder is empty, so a reader
// that looked for the file first would use up its whole time-out.
TEST_F(ScannerRun, MosaicThatCanNotHoldTheSlicesIsRefusedAtOnce) {
    prepare(64, 64, 37, 1);
    doc.MosaicResolutionX = doc.MosaicResolutionY = 384;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(doc.readFirstDicomMosaicVolume());
    EXPECT_LT(clock.elapsed(), 1000); // refused before the 1 s time-out
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: A mosaic of 384 x 384 pixels holds 36 slices of 64 x 64 pixels, "
                                           "fewer than the 37 slices of a volume!"});
}

TEST_F(ScannerRun, VolumeOutsideTheStoreOrNegativeMatrixIsNotRead) {
    simulate({"--kind", "slices", "--slices", "2", "--volumes", "1"});
    prepare(64, 64, 2, 2);
    // The store has places 0 and 1, so 2 is the first one past the end. Folder volume 0 does
    // exist, so the refusal is not that of a missing file.
    EXPECT_FALSE(doc.readNextDicomVolume(2, 0));
    EXPECT_FALSE(doc.readNextDicomVolume(-1, 0));
    EXPECT_FALSE(doc.readNextDicomMosaicVolume(2, 0));
    // As an unsigned size a negative width would become enormous, so it has to be refused before
    // any sample count is formed. These refusals come without a message.
    doc.ResolutionX = -64;
    EXPECT_FALSE(doc.readFirstDicomVolume());
    EXPECT_FALSE(doc.readNextDicomVolume(0, 0));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ScannerRun, InplaneImagesContinueTheFirstFile) {
    const QStringList volumes = simulate({"--kind", "slices", "--prefix", "anat", "--columns", "128", "--rows", "96",
                                          "--slices", "4", "--volumes", "1"});
    doc.NrOfSlices = 4;
    doc.OverlayInplaneFolder = dir.path();
    // The names of the other files follow from this one, split at the delimiter: "anat" is not the
    // prefix set in the window, and the count goes on from 0001 to 0004.
    doc.OverlayInplaneFirstFileName = "anat-0001-0001.dcm";
    doc.OverlayInplaneMatrixSizeX = 128;
    doc.OverlayInplaneMatrixSizeY = 96;
    doc.allocFirstVolumeBuffer(4, 96, 128);
    ASSERT_TRUE(doc.readDicomInplanes());
    // The fixture's md5 counts by the document's run resolution, which is not set here, so the
    // 49152 samples are given directly.
    EXPECT_EQ(volumeMd5(doc.firstVolume, 4 * 96 * 128), volumes.value(0));

    // Without a "-" there is no number to count on from, and the message names the missing
    // delimiter.
    doc.OverlayInplaneFirstFileName = "anat.dcm";
    EXPECT_FALSE(doc.readDicomInplanes());
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: Could not split file name, delimiter - not found!"});
}

} // namespace
