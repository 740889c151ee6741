// Loading a stored functional project into the document, as the reload of a finished run and the
// multi-run start do.
#include "support/ClusterTestSupport.h"
#include "app/document/QtMendrelDoc.h"

#include "realtime/outputs/AmrFile.h"
#include "support/FileTestSupport.h"
#include "core/formats/FmrFile.h"
#include "app/window/Kestrion.h"
#include "support/RecordingDialogHandler.h"
#include "core/formats/StcFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The three extents differ so that mixed-up axes show in sizes and voxel order; a volume has 6 * 5
// * 4 = 120 voxels. The refusal test spells out "(6 x 5 x 4)" in its expected message, so a change
// here needs a change there.
constexpr int projectColumns = 6, projectRows = 5, projectSlices = 4;
// The stored count must stay below the planned one, since the reload test looks for a store cut
// from 100 to 80 volumes and for a stop point of 80.
constexpr int storedVolumes = 80, plannedVolumes = 100;

// Interval bounds are volume numbers counted from 1, both ends included: the two conditions
// alternate in blocks of 20 and together cover volumes 1 to 80, exactly the stored run.
const char* const protocolText = "FileVersion:        2\n\n"
                                 "ResolutionOfTime:   Volumes\n\n"
                                 "Experiment:         Tapping\n\n"
                                 "BackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
                                 "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
                                 "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
                                 "NrOfConditions:  2\n\n"
                                 "Rest\n2\n   1   20\n  41   60\nColor: 160 160 160\n\n"
                                 "Tapping\n2\n  21   40\n  61   80\nColor: 255 80 40\n";

// A run stopped after 80 of its 100 planned volumes, stored in a target folder as this system
// stores it: the protocol, the slice time courses and the project file.
class StoredRun : public ::testing::Test {
protected:
    // Writes the protocol and the slice data first and the project last, because the project text
    // is formatted from the fields filled in here. Tests that need another project overwrite only
    // the .fmr file.
    void SetUp() override {
        ASSERT_TRUE(target.isValid());
        folder = target.path() + QLatin1Char('/');
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("tapping.prt"), protocolText));
        const qint64 voxels = projectColumns * projectRows * projectSlices;
        // The outer vector gets its full size here and is not resized later, so the data pointers
        // collected in the loop stay valid until the file is written.
        volumes.assign(storedVolumes, std::vector<uint16_t>(voxels));
        std::vector<const uint16_t*> pointers;
        for (int t = 0; t < storedVolumes; t++) {
            // The value depends on voxel and volume, and the modulo term keeps volumes from
            // differing by a mere constant. For t = 2 and v = 10 it is 500 + 30 + 14 + 20 % 13 =
            // 551; the largest, at t = 79 and v = 119, is 1422 and fits into 16 bits.
            for (qint64 v = 0; v < voxels; v++)
                volumes[t][v] = static_cast<uint16_t>(500 + 3 * v + 7 * t + (t * v) % 13);
            pointers.push_back(volumes[t].data());
        }
        ASSERT_EQ(writeStcFile(folder + QStringLiteral("run1.stc"), pointers.data(), projectSlices, storedVolumes,
                               projectRows, projectColumns, nullptr, nullptr),
                  StcStatus::Ok);
        // Counts the volumes kept in the store; the 2 skipped ones come on top, so a complete run
        // has 2 more at the scanner.
        fields.NrOfVolumes = storedVolumes;
        fields.NrOfSlices = projectSlices;
        fields.NrOfSkippedVolumes = 2;
        fields.Prefix = QStringLiteral("run1");
        fields.TR = 2000;
        fields.InterSliceTime = 100;
        fields.ResolutionX = projectColumns;
        fields.ResolutionY = projectRows;
        fields.NrOfLinkedProtocols = 1;
        fields.ProtocolFile = folder + QStringLiteral("tapping.prt");
        fields.InplaneResolutionX = 3.5f;
        fields.InplaneResolutionY = 3.5f;
        // With no gap set in this fixture, the reload test expects a slice distance of 4.0 from
        // this thickness.
        fields.SliceThickness = 4;
        writeProject();
    }

    // Formats the current fields anew on each call, so a test changes a field first and calls this
    // afterwards. The assertion ends only this helper, not the test that called it.
    void writeProject() { ASSERT_TRUE(writeBytes(projectPath(), formatFmrFile(fields))); }
    QString projectPath() const { return folder + QStringLiteral("run1.fmr"); }

    // The document as run preparation in reload mode leaves it: the settings' shape and the store
    // of the planned volumes.
    void prepare(QtMendrelDoc& doc) const {
        // Everything up to the volume count has to be set before the store is allocated, since
        // allocateVolumes takes no arguments and can work only from the document's own members.
        doc.projectType = QStringLiteral(".fmr");
        doc.reloadingStoredRun = true;
        doc.TargetFolder = folder;
        doc.fmrFilePath = projectPath();
        doc.fmrFileName = QStringLiteral("run1.fmr");
        doc.ResolutionX = projectColumns;
        doc.ResolutionY = projectRows;
        doc.NrOfSlices = projectSlices;
        // The scanner's count includes the skipped volumes: 100 planned + 2 skipped = 102.
        doc.scannerNrOfVolumes = plannedVolumes + 2;
        doc.NrOfSkippedVolumes = 2;
        doc.NrOfVolumes = plannedVolumes;
        doc.allocateVolumes();
        // The stored first volume, which the slice images are made of when no anatomy is shown.
        doc.allocFirstVolumeBuffer(projectSlices, projectRows, projectColumns);
        // Copies 120 values, so the buffer must already have been allocated for the same slices,
        // rows and columns.
        std::copy(volumes[0].begin(), volumes[0].end(), doc.firstVolume);
    }

    // Deletes the folder with its files when the fixture is destroyed; each test gets its own
    // fixture and therefore a fresh stored run.
    QTemporaryDir target;
    // Ends in a slash, so file names are appended to it directly.
    QString folder;
    // Expected voxel values, indexed by volume and then by voxel; the reload is compared with
    // them.
    std::vector<std::vector<uint16_t>> volumes;
    FmrProjectFields fields;
};

TEST_F(StoredRun, ReloadRestoresVolumesProtocolAndSliceImages) {
    RecordingDialogHandler dialogs;
    ScopedMainWindow main;
    const CurrentFolder current(target.path());
    QtMendrelDoc doc;
    prepare(doc);
    // The second argument asks for the volumes as well as the header: with true the store is
    // filled, with false it stays unallocated, as the version 1 test checks.
    ASSERT_TRUE(doc.loadFMRProject(false, true)) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(doc.fmrFileVersion, 5);
    EXPECT_EQ(doc.NrOfVolumes, storedVolumes);
    EXPECT_EQ(doc.allocatedVolumeCount, storedVolumes) << "the store holds the stored volumes";
    // The run counts as stopped because 80 stored + 2 skipped volumes fall short of the scanner's
    // 102.
    EXPECT_EQ(main.window.stopTimePoint, storedVolumes) << "a run stopped before its planned end";
    const qint64 voxels = projectColumns * projectRows * projectSlices;
    quint64 expectedSum = 0, sum = 0;
    for (int t = 0; t < storedVolumes; t++) {
        ASSERT_EQ(std::vector<uint16_t>(doc.volumeData[t], doc.volumeData[t] + voxels), volumes[t]) << "volume " << t;
        for (qint64 v = 0; v < voxels; v++) {
            // Weighting by t + 1 makes the sum depend on the order of the volumes and lets the
            // first one count too. The 64-bit type leaves ample room, as the total stays below 120
            // * 1422 * 3240, about 553 million.
            expectedSum += volumes[t][v] * static_cast<quint64>(t + 1);
            sum += doc.volumeData[t][v] * static_cast<quint64>(t + 1);
        }
    }
    EXPECT_EQ(sum, expectedSum);
    EXPECT_EQ(doc.Prefix, QStringLiteral("run1"));
    EXPECT_EQ(doc.TR, 2000.0f);
    EXPECT_EQ(doc.sliceDistance, 4.0f);
    // One image per slice and volume: 4 * 80 = 320.
    EXPECT_EQ(doc.nrOfSliceImages, projectSlices * storedVolumes);

    EXPECT_EQ(doc.ProtocolFile, folder + QStringLiteral("tapping.prt"));
    ASSERT_EQ(doc.NrOfConditions, 2);
    EXPECT_EQ(doc.conditions[1].name, QStringLiteral("Tapping"));
    EXPECT_EQ(doc.conditions[1].nrOfIntervals, 2);
    // Array indices count from 0 while volume numbers count from 1, so this is the start of the
    // second "Tapping" block, 61 to 80.
    EXPECT_EQ(doc.conditions[1].from[1], 61);

    // The project names no anatomy, yet showing stays switched on and the slice images take the 6
    // x 5 shape of the first volume.
    EXPECT_TRUE(doc.LoadAMRFile.isEmpty());
    EXPECT_TRUE(doc.ShowAMRFile);
    ASSERT_EQ(doc.slicePixmaps.size(), projectSlices);
    for (const QImage& image : doc.slicePixmaps)
        EXPECT_EQ(image.size(), QSize(projectColumns, projectRows));
}

TEST_F(StoredRun, CompleteRunLeavesTheStopPointAlone) {
    RecordingDialogHandler dialogs;
    ScopedMainWindow main;
    // A value the load would not produce as a stop point, so any write to it shows.
    main.window.stopTimePoint = -1;
    QtMendrelDoc doc;
    prepare(doc);
    // Has to follow prepare, which sets 102. Now 80 stored + 2 skipped volumes equal the scanner's
    // 82 and the run is complete, although the document still has 100 as its planned count.
    doc.scannerNrOfVolumes = storedVolumes + 2;
    ASSERT_TRUE(doc.loadFMRProject(false, true));
    EXPECT_EQ(main.window.stopTimePoint, -1);
}

TEST_F(StoredRun, VersionOneHeaderForTheMultiRunStart) {
    RecordingDialogHandler dialogs;
    // Replaces the project from SetUp. The text has neither a file version nor a skipped-volumes
    // key, which is why 1 and 0 are expected below, and the trailing '-' of the prefix is dropped
    // on reading.
    ASSERT_TRUE(writeBytes(projectPath(), "NrOfVolumes: 120\nNrOfSlices: 16\nA: 0\nB: 0\nPrefix: old-\nTR: 2000\n"
                                          "InterSliceTime: 100\nResolutionX: 64\nResolutionY: 64\n"
                                          "LoadAMRFile: <none>\nShowAMRFile: 0\nImageIndex: 0\nLayoutNColumns: 4\n"
                                          "LayoutNRows: 4\nLayoutZoomLevel: 0\nSegmentSize: 10\n"
                                          "NrOfConditions: 0\n"));
    // Left unprepared on purpose of the header read: without run settings or a store, the 16
    // slices of 64 x 64 have nothing to fit to.
    QtMendrelDoc doc;
    doc.fmrFilePath = projectPath();
    ASSERT_TRUE(doc.loadFMRProject(false, false)) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(doc.fmrFileVersion, 1);
    EXPECT_EQ(doc.NrOfVolumes, 120);
    EXPECT_EQ(doc.NrOfSkippedVolumes, 0);
    EXPECT_EQ(doc.NrOfSlices, 16);
    EXPECT_EQ(doc.Prefix, QStringLiteral("old"));
    EXPECT_EQ(doc.volumeData, nullptr) << "a header read allocates no store";
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(StoredRun, RefusedProjectsLeaveTheDocumentAsItWas) {
    struct Case {
        const char* name;
        QByteArray text; // empty: no project file
        QString message;
    };
    // Works on a copy so that the fixture's fields, from which the other cases are formatted, keep
    // 6 columns.
    FmrProjectFields otherShape = fields;
    otherShape.ResolutionX = 8;
    QByteArray version6 = formatFmrFile(fields);
    // The search text must match the writer's spacing exactly. If it did not, replace would change
    // nothing, the project would stay valid and the case would fail because the load succeeds.
    version6.replace("FileVersion:                   5", "FileVersion: 6");
    QByteArray misspelt = formatFmrFile(fields);
    misspelt.replace("ResolutionY:", "Rows:");
    const std::vector<Case> cases = {
        {"no project file", QByteArray(),
         QStringLiteral("ERROR - Can not open FMR file: \"%1\" !").arg(folder + QStringLiteral("run1.fmr"))},
        {"version 6", version6,
         QStringLiteral("ERROR - Unsupported FMR file version\n\nOnly file versions \"1\" - \"5\" supported!")},
        {"rows key missing", misspelt,
         QStringLiteral("ERROR - Can not read FMR file - unexpected tokens encountered!")},
        {"slices of another shape", formatFmrFile(otherShape),
         QStringLiteral("ERROR - The FMR project's slices (8 x 5 x 4) do not fit to the run settings (6 x 5 x 4) !")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the project from SetUp or from the case before; the first case depends on there
        // being none.
        QFile::remove(projectPath());
        if (!c.text.isEmpty()) {
            ASSERT_TRUE(writeBytes(projectPath(), c.text));
        }
        RecordingDialogHandler dialogs;
        QtMendrelDoc doc;
        prepare(doc);
        // Remembers the store's address, so that the checks below can tell an untouched store from
        // one freed and allocated again.
        unsigned short** store = doc.volumeData;
        EXPECT_FALSE(doc.loadFMRProject(false, true));
        // Compares the whole list, so a second dialog would fail the case as well as a wrong text.
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(doc.NrOfVolumes, plannedVolumes);
        EXPECT_EQ(doc.ResolutionX, projectColumns);
        // The prefix of a fresh document, which prepare does not set; the stored "run1" here would
        // mean that header fields were taken over before the refusal.
        EXPECT_EQ(doc.Prefix, QStringLiteral("realtime_slice-"));
        EXPECT_EQ(doc.volumeData, store);
        EXPECT_EQ(doc.allocatedVolumeCount, plannedVolumes);
    }
}

// An AMR file of grey slice images of the given size, one per slice of the run.
QByteArray amrFile(int width, int height) {
    QVector<QImage> images;
    for (int z = 0; z < projectSlices; z++) {
        QImage image(width, height, QImage::Format_RGB32);
        // Each slice gets its own grey level: 0, 40, 80 and 120.
        image.fill(qRgb(40 * z, 40 * z, 40 * z));
        images.append(image);
    }
    AmrColorTables tables;
    // An identity grey ramp over the 216 table entries; the highest value, 215, fits into an
    // unsigned char.
    for (int i = 0; i < 216; i++)
        tables.greyRed[i] = tables.greyGreen[i] = tables.greyBlue[i] = static_cast<unsigned char>(i);
    return buildAmrFile(images, projectSlices, tables).bytes;
}

TEST_F(StoredRun, AnatomyFiles) {
    struct Case {
        const char* name;
        QString amrFile;           // as the project names it
        QStringList filesInTarget; // besides the run's files
        bool overlayInplane;
        QString expectedAMR; // empty: none
        QStringList messages;
        bool expectedOverlayInplane;
        QSize sliceImage;   // of the slice images, read from the AMR file or made of the first volume
        QSize inplaneImage; // empty: none read
    };
    // A folder that does not exist, so an anatomy can be found only by its bare file name in the
    // target folder.
    const QString missingFolder = QStringLiteral("/no/such/folder/");
    // The in-plane images have three times the extent, 18 x 15 against 6 x 5, so the size tells
    // which file was read.
    const QSize functional(projectColumns, projectRows), highResolution(3 * projectColumns, 3 * projectRows);
    const std::vector<Case> cases = {
        {"a moved anatomy is read from the target folder",
         missingFolder + QStringLiteral("run1.amr"),
         {QStringLiteral("run1.amr")},
         false,
         QStringLiteral("run1.amr"),
         {},
         false,
         functional,
         QSize()},
        {"a missing anatomy is reported",
         missingFolder + QStringLiteral("gone.amr"),
         {},
         false,
         QString(),
         {QStringLiteral("Error loading .FMR project:\n -> Can not find referenced file  > gone.amr <")},
         false,
         functional,
         QSize()},
        {"the in-plane anatomy beside the project is read",
         missingFolder + QStringLiteral("run1.amr"),
         {QStringLiteral("run1.amr"), QStringLiteral("run1_Inplane.amr")},
         true,
         QStringLiteral("run1.amr"),
         {},
         true,
         functional,
         highResolution},
        {"without its in-plane anatomy the overlay is off",
         missingFolder + QStringLiteral("run1.amr"),
         {QStringLiteral("run1.amr")},
         true,
         QStringLiteral("run1.amr"),
         {},
         false,
         functional,
         QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurrentFolder current(target.path());
        // The cases share one target folder. An in-plane file left over from the third case would
        // keep the overlay on in the fourth, which expects it off.
        for (const QString& name : QDir(target.path()).entryList({QStringLiteral("*.amr")}, QDir::Files))
            QFile::remove(folder + name);
        for (const QString& name : c.filesInTarget) {
            const bool inplane = name.contains(QLatin1String("Inplane"));
            ASSERT_TRUE(writeBytes(folder + name, inplane ? amrFile(3 * projectColumns, 3 * projectRows)
                                                          : amrFile(projectColumns, projectRows)));
        }
        fields.LoadAMRFile = c.amrFile;
        fields.ShowAMRFile = true;
        writeProject();
        RecordingDialogHandler dialogs;
        QtMendrelDoc doc;
        prepare(doc);
        // The overlay choice is set on the document and not in the project; the load may only
        // switch it off when the in-plane file is absent.
        doc.OverlayInplaneData = c.overlayInplane;
        ASSERT_TRUE(doc.loadFMRProject(false, true));
        EXPECT_EQ(dialogs.texts(), c.messages);
        EXPECT_EQ(doc.LoadAMRFile, c.expectedAMR);
        EXPECT_EQ(doc.OverlayInplaneData, c.expectedOverlayInplane);
        EXPECT_TRUE(doc.ShowAMRFile);
        ASSERT_EQ(doc.slicePixmaps.size(), projectSlices);
        EXPECT_EQ(doc.slicePixmaps[projectSlices - 1].size(), c.sliceImage);
        // A default QSize is invalid, which marks the cases where no in-plane images may exist.
        if (c.inplaneImage.isValid()) {
            ASSERT_EQ(doc.inplanePixmaps.size(), projectSlices);
            EXPECT_EQ(doc.inplanePixmaps[0].size(), c.inplaneImage);
        } else {
            EXPECT_TRUE(doc.inplanePixmaps.isEmpty());
        }
    }
}

TEST_F(StoredRun, OnlyTheFirstLinkedProtocolIsReadAndKept) {
    // Unreadable as a protocol, so an attempt to load it should show up in the dialogs or in the
    // conditions.
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("second.prt"), "not a protocol"));
    QByteArray text = formatFmrFile(fields);
    const QByteArray linked = "NrOfLinkedProtocols:           1\nProtocolFile:                  \"" +
                              (folder + QStringLiteral("tapping.prt")).toLatin1() + "\"";
    // Guards the replacement below: if the writer's layout changed, the text would keep a single
    // protocol and the test would no longer cover two.
    ASSERT_TRUE(text.contains(linked));
    text.replace(linked, "NrOfLinkedProtocols: 2\nProtocolFile: \"" + (folder + "tapping.prt").toLatin1() +
                             "\"\nProtocolFile: \"" + (folder + "second.prt").toLatin1() + "\"");
    ASSERT_TRUE(writeBytes(projectPath(), text));
    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
    prepare(doc);
    ASSERT_TRUE(doc.loadFMRProject(false, true));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The count is kept as stored, 2, even though only the first path and its two conditions end
    // up in the document.
    EXPECT_EQ(doc.NrOfLinkedProtocols, 2);
    EXPECT_EQ(doc.ProtocolFile, folder + QStringLiteral("tapping.prt"));
    EXPECT_EQ(doc.NrOfConditions, 2);
}

} // namespace
