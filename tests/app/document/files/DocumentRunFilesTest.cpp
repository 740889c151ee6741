// The document's run files: project, slice time courses, maps and first volume, as the end-of-run
// save writes them and the reload and the multi-run code read them.

#include "support/FormatsTestSupport.h"
#include "support/ClusterTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "core/formats/StcFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Samples that differ between volumes and voxels and lie above the signed 16-bit range.
constexpr RunSamples distinctSamples{33000, 97, 5};

// Copies one slice out of a volume, whose slices lie one behind the other with ResolutionX *
// ResolutionY samples each. Both indices count from 0 and are not checked. The copy is sized from
// the document's own resolution, so two documents compare sensibly only when their dimensions
// agree.
std::vector<unsigned short> sliceOf(const QtMendrelDoc& doc, int volume, int slice) {
    const int samples = doc.ResolutionX * doc.ResolutionY;
    const unsigned short* from = doc.volumeData[volume] + slice * samples;
    return {from, from + samples};
}

// Splits at the line feed alone, so a final line end yields one more, empty entry, and a carriage
// return would stay in the text. Latin-1 turns each byte into exactly one character, which keeps
// the column padding comparable.
QStringList linesOf(const QString& path) {
    return QString::fromLatin1(readBytes(path)).split(QLatin1Char('\n'));
}

// Saves a run that holds 200 volumes but stopped early, has a script compare the slice file with
// the samples in memory, then reads project and slices back into a second document.
TEST(DocumentRunFiles, RunStoppedAfterTwelveVolumes) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    // This is the index of the last volume, counted from 0: 11 makes both files state and hold 12
    // volumes, not the 200 that fillRun provides.
    main.window.currentTimePoint = 11;
    QtMendrelDoc doc;
    fillRun(doc, dir.path(), 3, 4, 5, 200, distinctSamples);
    // The header states the repetition time as a whole number, so 2000.5 comes back as 2001 in the
    // text and in the reloaded project.
    doc.TR = 2000.5f;
    doc.ProtocolFile = QStringLiteral("stim.prt");
    doc.NrOfLinkedProtocols = 1;
    // The recorder has to exist before openProgress is called, because the progress it hands out
    // is the one looked up in dialogs.progresses below.
    RecordingDialogHandler dialogs;
    const std::unique_ptr<Progress> progress = dialogHandler().openProgress({});
    // 5 and 80 are the bounds of the share of the progress bar that this save may use. Three
    // slices report 5, 30 and 55; the upper bound itself is not reported.
    doc.saveSTCFile(progress.get(), 5, 80);
    ASSERT_EQ(dialogs.progresses.size(), 1);
    // Slice s of 3 starts at 5 + s/3 of 75.
    EXPECT_EQ(dialogs.progresses[0].values, (QList<int>{5, 30, 55}));
    ASSERT_TRUE(doc.saveFMRFile());
    EXPECT_EQ(doc.Prefix, QStringLiteral("realtime_slice")) << "the document keeps the shortened prefix";

    const QString stc = dir.filePath(QStringLiteral("realtime_slice.stc"));
    // The reference data are the first 12 volumes in time order, 3 * 4 * 5 samples of 2 bytes, so
    // 120 bytes a volume and 1440 in all.
    QByteArray volumes;
    for (int v = 0; v < 12; v++)
        volumes += QByteArray(reinterpret_cast<const char*>(doc.volumeData[v]), 3 * 4 * 5 * 2);
    const QString raw = dir.filePath(QStringLiteral("volumes.raw"));
    ASSERT_TRUE(writeBytes(raw, volumes));
    // The numbers are slices, volumes, rows and columns, in the order in which the script takes
    // them. Exit code 0 means agreement; otherwise its output becomes the failure text.
    const ReferenceResult check = runReferenceScript(
        QStringLiteral("tests/core/formats/reference/check_stc.py"),
        {stc, raw, QStringLiteral("3"), QStringLiteral("12"), QStringLiteral("4"), QStringLiteral("5")});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

    const QStringList lines = linesOf(dir.filePath(QStringLiteral("run1.fmr")));
    // Guards the fixed indices below, the highest of which is 7.
    ASSERT_GT(lines.size(), 8);
    EXPECT_EQ(lines[1], QStringLiteral("FileVersion:                   5"));
    EXPECT_EQ(lines[2], QStringLiteral("NrOfVolumes:                   12"));
    EXPECT_EQ(lines[7], QStringLiteral("TR:                            2001"));

    // Read back as a stored run and as a reference project.
    QtMendrelDoc reloaded;
    // Forgets what the saves recorded, so that the check at the end covers reading back only.
    dialogs.clear();
    // The header goes into referenceFMRInfo, not into the document's own dimensions. That is why
    // fillRun has to set up the document before readSTCFile can run.
    EXPECT_TRUE(reloaded.readFMRHeader(dir.filePath(QStringLiteral("run1.fmr"))));
    EXPECT_EQ(reloaded.referenceFMRInfo.NrOfVolumes, 12);
    EXPECT_EQ(reloaded.referenceFMRInfo.NrOfSlices, 3);
    EXPECT_EQ(reloaded.referenceFMRInfo.ResolutionX, 5);
    EXPECT_EQ(reloaded.referenceFMRInfo.ResolutionY, 4);
    EXPECT_EQ(reloaded.referenceFMRInfo.TR, 2001.0f);
    EXPECT_EQ(reloaded.referenceFMRInfo.Prefix, QStringLiteral("realtime_slice"));
    EXPECT_EQ(reloaded.referenceFMRInfo.ProtocolFile, QStringLiteral("stim.prt"));
    EXPECT_EQ(reloaded.referenceFMRInfo.FileVersion, 5);
    EXPECT_EQ(reloaded.referenceFMRInfo.path, dir.filePath(QStringLiteral("run1.fmr")));

    // Provides dimensions and volume buffers for readSTCFile, this time for the 12 volumes that
    // the file holds.
    fillRun(reloaded, dir.path(), 3, 4, 5, 12, distinctSamples);
    // The trailing dash does not belong to the file name: with this prefix the reader still finds
    // realtime_slice.stc.
    reloaded.Prefix = QStringLiteral("realtime_slice-");
    EXPECT_TRUE(reloaded.readSTCFile());
    for (int v = 0; v < 12; v++)
        for (int s = 0; s < 3; s++)
            EXPECT_EQ(sliceOf(reloaded, v, s), sliceOf(doc, v, s)) << "volume " << v << " slice " << s;
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Each refusal must give exactly one warning, return false and leave the project values already in
// the document alone.
TEST(DocumentRunFiles, ProjectHeaderRefusals) {
    QTemporaryDir dir;
    const QString newer = dir.filePath(QStringLiteral("newer.fmr"));
    // Version 6 is one above the highest supported version; the keys themselves are the usual
    // ones.
    ASSERT_TRUE(writeBytes(newer, "FileVersion: 6\nNrOfVolumes: 10\n"));
    const QString odd = dir.filePath(QStringLiteral("odd.fmr"));
    ASSERT_TRUE(writeBytes(odd, "Volumes: 10\n"));
    const QString cut = dir.filePath(QStringLiteral("cut.fmr"));
    // Valid up to the slice count, then the remaining keys are absent. The reader has met
    // "NrOfVolumes: 10" by the time it fails.
    ASSERT_TRUE(writeBytes(cut, "FileVersion: 5\nNrOfVolumes: 10\nNrOfSlices: 3\n"));
    const QString missing = dir.filePath(QStringLiteral("missing.fmr"));
    struct Case {
        std::string name;
        QString path;
        QString text;
    };
    const std::vector<Case> cases = {
        {"missing", missing, QStringLiteral("ERROR - Can not open FMR file: \"%1\" !").arg(missing)},
        {"version 6", newer,
         QStringLiteral("ERROR - Unsupported FMR file version\n\nOnly file versions \"1\" - \"5\" supported!")},
        {"unknown first key", odd, QStringLiteral("ERROR - Can not read FMR file - unexpected tokens encountered!")},
        {"ends early", cut, QStringLiteral("ERROR - Can not read FMR file - unexpected tokens encountered!")},
    };
    for (const Case& c : cases) {
        QtMendrelDoc doc;
        // 33 occurs in none of the files. If a refused header were taken over in part, the cut
        // file would turn it into 10.
        doc.referenceFMRInfo.NrOfVolumes = 33;
        RecordingDialogHandler dialogs;
        EXPECT_FALSE(doc.readFMRHeader(c.path)) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.name;
        EXPECT_EQ(doc.referenceFMRInfo.NrOfVolumes, 33) << c.name;
    }
}

TEST(DocumentRunFiles, ProjectWriteFailures) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    main.window.currentTimePoint = 3;
    QtMendrelDoc doc;
    // The folder does not exist, so opening fails. TargetFolder must end with a slash, because the
    // file name is appended to it directly.
    doc.TargetFolder = dir.filePath(QStringLiteral("no/folder/"));
    doc.fmrFileName = QStringLiteral("run1.fmr");
    {
        RecordingDialogHandler dialogs;
        EXPECT_FALSE(doc.saveFMRFile());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text,
                  QStringLiteral("ERROR: Can not open FMR file \"%1run1.fmr\" for writing!").arg(doc.TargetFolder));
    }
    doc.TargetFolder = dir.path() + QLatin1Char('/');
    const QString path = dir.filePath(QStringLiteral("run1.fmr"));
    ASSERT_TRUE(writeBytes(path, "the previous project"));
    {
        RecordingDialogHandler dialogs;
        bool saved;
        {
            // The checked header lines put their value behind 31 characters, so four lines like
            // these already pass the 100 bytes and the write fails midway. The inner block lifts
            // the limit before the checks run; saved is declared outside it for that reason.
            const FileSizeLimit diskFull(100);
            saved = doc.saveFMRFile();
        }
        EXPECT_FALSE(saved);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Can not write FMR file \"%1\" !").arg(path));
        EXPECT_FALSE(dialogs.messages[0].informative.isEmpty());
        // A failed save must leave the earlier project byte for byte, so the new text may not go
        // over the old file before it is completely written.
        EXPECT_EQ(readBytes(path), QByteArray("the previous project"));
    }
}

TEST(DocumentRunFiles, SlicesOfAStoredRunForTheMultiRunCode) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    main.window.currentTimePoint = 7;
    QtMendrelDoc run;
    fillRun(run, dir.path(), 4, 3, 2, 8, distinctSamples);
    // With the dash dropped this gives run1.stc beside run1.fmr. The slice readers derive the same
    // name from the prefix stored in the project.
    run.Prefix = QStringLiteral("run1-");
    // A save without a progress display passes a null pointer, and the two bounds then carry no
    // meaning.
    run.saveSTCFile(nullptr, 0, 0);
    ASSERT_TRUE(run.saveFMRFile());
    const QString fmr = dir.filePath(QStringLiteral("run1.fmr"));

    // No per-slice files: slice 3 comes from the one-file form.
    QtMendrelDoc other;
    // The reading document needs its own resolution, since the slice reader ends the process when
    // a file's dimensions differ from it.
    other.ResolutionX = 2;
    other.ResolutionY = 3;
    RecordingDialogHandler dialogs;
    // Must precede the slice reads, which take the prefix and the number of volumes from
    // referenceFMRInfo.
    other.readFMRHeader(fmr);
    // The caller supplies the cache: one image for each of the 8 volumes, 2 * 3 = 6 samples each.
    std::vector<unsigned short*> cache(8);
    for (auto& image : cache)
        image = static_cast<unsigned short*>(std::calloc(6, sizeof(unsigned short)));
    other.sliceCache = cache.data();
    // Slice numbers count from 1 here, so slice 3 is compared with index 2 of the run.
    other.readSliceSTCFile(3, fmr);
    EXPECT_EQ(other.sliceCacheSlice, 3);
    for (int v = 0; v < 8; v++)
        EXPECT_EQ(std::vector<unsigned short>(cache[v], cache[v] + 6), sliceOf(run, v, 2)) << "volume " << v;

    // A per-slice file is preferred when it is there.
    QByteArray perSlice("\x03\x00\x02\x00", 4);
    // Both bytes of a sample are v + 1, so volume 4 reads as 0x0505 whatever the byte order. These
    // values differ from the one-file form and show which file was used.
    for (int v = 0; v < 8; v++)
        perSlice += QByteArray(6 * 2, static_cast<char>(v + 1));
    // The name is the prefix followed by the slice number: "run1" and 3.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("run13.stc")), perSlice));
    other.readSliceSTCFile(3, fmr);
    EXPECT_EQ(cache[4][5], 0x0505);

    std::vector<short*> timeCourseSlots(10, nullptr);
    other.sliceTimeCourse = timeCourseSlots.data();
    // Slice 2, stored from slot 2 on, for 8 volumes: this fills slots 2 to 9 of the 10. The reader
    // allocates these images itself, and the caller frees them. There is no run12.stc, so the
    // one-file form serves again.
    other.readSliceSTCFileAt(dir.filePath(QStringLiteral("run1")), 2, 2, 8);
    EXPECT_EQ(timeCourseSlots[0], nullptr);
    EXPECT_EQ(timeCourseSlots[1], nullptr);
    for (int v = 0; v < 8; v++)
        EXPECT_EQ(std::vector<unsigned short>(timeCourseSlots[2 + v], timeCourseSlots[2 + v] + 6), sliceOf(run, v, 1))
            << "volume " << v;
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The target of across-run motion correction: volume 5 of every slice.
    other.motionCorrectionTarget = static_cast<unsigned short*>(std::calloc(4 * 6, sizeof(unsigned short)));
    // The volume index counts from 0, unlike the slice number above. The target takes 4 slices of
    // 6 samples, 24 in all.
    other.readVolumeFromSTCFile(5, fmr);
    EXPECT_EQ(std::vector<unsigned short>(other.motionCorrectionTarget, other.motionCorrectionTarget + 24),
              std::vector<unsigned short>(run.volumeData[5], run.volumeData[5] + 24));

    for (short* image : timeCourseSlots)
        std::free(image);
    for (unsigned short* image : cache)
        std::free(image);
    // Both pointer arrays belong to local vectors that are destroyed before the document, so the
    // document must not keep pointing at them.
    other.sliceTimeCourse = nullptr;
    other.sliceCache = nullptr;
}

// EXPECT_EXIT runs each lambda in a child process and matches its error output, so an exit there
// does not end the test program.
TEST(DocumentRunFilesDeathTest, UnreadableSliceTimeCoursesEndTheProcess) {
    QTemporaryDir dir;
    const QString fmr = dir.filePath(QStringLiteral("run1.fmr"));
    // Prefix "run1" and slice 5 give this name. The file states 64 x 64, while the document below
    // expects 80 columns; only the columns disagree.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("run15.stc")), QByteArray("\x40\x00\x40\x00", 4)));
    auto sliceWithWrongDimensions = [&]() {
        QtMendrelDoc doc;
        doc.ResolutionX = 80;
        doc.ResolutionY = 64;
        doc.referenceFMRInfo.Prefix = QStringLiteral("run1");
        doc.referenceFMRInfo.NrOfVolumes = 1;
        // No image is allocated: the dimensions have to be refused before a sample is stored.
        unsigned short* image = nullptr;
        doc.sliceCache = &image;
        doc.readSliceSTCFile(5, fmr);
    };
    EXPECT_EXIT(sliceWithWrongDimensions(), testing::ExitedWithCode(1),
                "ERROR: Unexpected .stc file dimensions, quitting Mendrel...");

    // The prefix stays at its default, which leads to realtime_slice.stc, and no such file is in
    // the folder.
    auto missingRun = [&]() {
        QtMendrelDoc doc;
        doc.projectType = QStringLiteral(".fmr");
        doc.TargetFolder = dir.path() + QLatin1Char('/');
        doc.NrOfVolumes = 2;
        doc.allocateVolumes();
        doc.readSTCFile();
    };
    EXPECT_EXIT(missingRun(), testing::ExitedWithCode(1), "ERROR: Can not open .stc file: .*realtime_slice.stc !");

    auto shortRun = [&]() {
        // The project states 2 volumes of 2 slices with 2 x 2 samples, which is 32 bytes of
        // samples; the file has 10.
        writeBytes(dir.filePath(QStringLiteral("short.stc")), QByteArray(10, '\0'));
        QtMendrelDoc doc;
        doc.projectType = QStringLiteral(".fmr");
        doc.TargetFolder = dir.path() + QLatin1Char('/');
        doc.Prefix = QStringLiteral("short-");
        doc.NrOfVolumes = 2;
        doc.NrOfSlices = 2;
        doc.ResolutionX = doc.ResolutionY = 2;
        doc.allocateVolumes();
        doc.readSTCFile();
    };
    EXPECT_EXIT(shortRun(), testing::ExitedWithCode(1), "does not hold the volumes its project states");

    auto missingTarget = [&]() {
        QtMendrelDoc doc;
        doc.referenceFMRInfo.Prefix = QStringLiteral("absent-");
        doc.referenceFMRInfo.NrOfSlices = doc.referenceFMRInfo.NrOfVolumes = doc.referenceFMRInfo.ResolutionX =
            doc.referenceFMRInfo.ResolutionY = 2;
        // Large enough for one volume, 2 * 2 * 2 samples, although the missing file ends the
        // process before it is filled.
        unsigned short target[8];
        doc.motionCorrectionTarget = target;
        doc.readVolumeFromSTCFile(0, fmr);
    };
    EXPECT_EXIT(missingTarget(), testing::ExitedWithCode(1), "ERROR: Can not find / open stc file: .*absent.stc !");
}

TEST(DocumentRunFiles, MapsAndFirstVolume) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc doc;
    fillRun(doc, dir.path(), 2, 3, 4, 1, distinctSamples);
    {
        RecordingDialogHandler dialogs;
        doc.saveMapsFile(false);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: No maps to save available!"));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("run1.mps"))));
    }
    doc.NrOfMaps = 2;
    // 2 maps of 2 slices with 3 x 4 floats, 48 values, all zero.
    doc.mapValues = static_cast<float*>(std::calloc(2 * 2 * 3 * 4, sizeof(float)));
    doc.mapName = QStringLiteral("Faces > Houses");
    {
        RecordingDialogHandler dialogs;
        // True selects the name with "_svm-weights" added to the run's name; the call above with
        // false concerns run1.mps.
        doc.saveMapsFile(true);
        EXPECT_TRUE(dialogs.messages.isEmpty());
        // Header 22 bytes, the name and its 0, then 2 x 2 records of 2 + 48 bytes.
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("run1_svm-weights.mps"))).size(), 22 + 15 + 4 * 50);
        EXPECT_EQ(doc.displayName, QStringLiteral("Faces > Houses"));
    }

    doc.allocFirstVolumeBuffer(2, 3, 4);
    for (int i = 0; i < 24; i++)
        doc.firstVolume[i] = static_cast<unsigned short>(100 + i * 1000);
    doc.saveFirstVolume();
    const QString image = dir.filePath(QStringLiteral("run1-firstvol.img"));
    // The image has no header: 24 samples of 2 bytes in the order they have in memory.
    EXPECT_EQ(readBytes(image), QByteArray(reinterpret_cast<const char*>(doc.firstVolume), 48));

    QtMendrelDoc reloaded;
    // Sets folder and file name as in the first document, from which loadFirstVolume forms the
    // path of the image.
    fillRun(reloaded, dir.path(), 2, 3, 4, 1, distinctSamples);
    {
        RecordingDialogHandler dialogs;
        reloaded.loadFirstVolume();
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
    EXPECT_EQ(std::vector<unsigned short>(reloaded.firstVolume, reloaded.firstVolume + 24),
              std::vector<unsigned short>(doc.firstVolume, doc.firstVolume + 24));
    EXPECT_NE(reloaded.intensityMax, 0) << "the display window is recomputed";

    RecordingDialogHandler dialogs;
    reloaded.readFirstVolumeFile(dir.filePath(QStringLiteral("none.img")), 2, 3, 4);
    // Three slices need 72 bytes and the file has 48, hence "shorter"; the single slice below
    // needs 24, hence "longer". The size must match exactly.
    reloaded.readFirstVolumeFile(image, 3, 3, 4);
    // The image of a run with two slices read for a run with one: taken silently before.
    reloaded.readFirstVolumeFile(image, 1, 3, 4);
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not find / open file: %1 !").arg(dir.filePath(QStringLiteral("none.img"))));
    EXPECT_EQ(dialogs.messages[1].text,
              QStringLiteral("ERROR: The file %1 is shorter than one volume of the run !").arg(image));
    EXPECT_EQ(dialogs.messages[2].kind, MessageKind::Critical);
    EXPECT_EQ(dialogs.messages[2].text,
              QStringLiteral("ERROR: The file %1 is longer than one volume of the run !").arg(image));
    EXPECT_EQ(std::vector<unsigned short>(reloaded.firstVolume, reloaded.firstVolume + 24),
              std::vector<unsigned short>(doc.firstVolume, doc.firstVolume + 24))
        << "nothing of a refused image is taken";
}

} // namespace
