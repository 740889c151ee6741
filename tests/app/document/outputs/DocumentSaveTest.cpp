// The end-of-run save of a run stopped after five volumes, on documents filled in code: which files
// it writes, and that each reads back with this system's readers and with independent parsers.

#include "app/document/outputs/DocumentOutputsSupport.h"
#include "core/formats/FmrFile.h"
#include "app/views/QtMendrelView.h"
#include "realtime/outputs/RoiFile.h"
#include "core/formats/VmrFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <vector>

namespace {

// Runs the end-of-run save on a document of 60 voxels per volume and inspects the folder it leaves
// behind. SavedRun fills the document, hangs it on a main window and saves, all in its
// constructor, so a test just picks the options and then looks at files and messages. One test
// compares the list of files, one reads them back and compares them with the data still in memory,
// and one blocks every file to see the order of the writes. The run has 8 volumes, of which 5
// count as processed.
constexpr int slices = 3, rows = 4, columns = 5, volumes = 8;
// The voxels of one anatomical cube, 16777216, at one byte each.
constexpr int cubeVoxels = 256 * 256 * 256;

// The members are destroyed in reverse order, so both documents go before the main window that
// points to them, and the dialog handler goes last.
struct SavedRun {
    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc anatomy;
    QtMendrelDoc doc;

    // blocked: names of files that a folder of the same name keeps from being written.
    SavedRun(bool motionCorrection, bool inplane, const QStringList& blocked = {}) {
        fillRun(doc, dir.path(), slices, rows, columns, volumes);
        // A folder can not be opened as a file for writing, so this makes one chosen writer fail
        // while the others still find a writable place.
        for (const QString& name : blocked)
            QDir(dir.path()).mkdir(name);
        main.window.functionalDoc = &doc;
        // Index 4 is the last processed one, so 5 volumes belong in the saved time course and
        // project, although the document holds 8.
        main.window.currentTimePoint = 4; // stopped right after volume index 4 was processed
        doc.RealTimeProtocol = QStringLiteral("stream.rtp");
        ProtocolCondition rest, task;
        rest.name = QStringLiteral("Rest");
        // Intervals count volumes from 1 and include both ends: 1 to 4 and 5 to 8 cover the whole
        // run.
        rest.addInterval(1, 4);
        task.name = QStringLiteral("Task");
        task.addInterval(5, 8);
        doc.conditions = {rest, task};
        doc.NrOfConditions = 2;

        // The colour tables must be filled before the images are painted from greyLUT below. The
        // view lives until the end of the constructor and so is still there during the save.
        QtMendrelView view(&doc);
        view.updateLUTs();
        doc.OverlayInplaneData = inplane;
        for (int s = 0; s < slices; s++) {
            QImage image(columns, rows, QImage::Format_RGB32);
            // Every slice gets a single grey from the table, entries 0, 40 and 80, so the slices
            // differ from one another.
            image.fill(qRgb(doc.greyLUT[0][40 * s], doc.greyLUT[1][40 * s], doc.greyLUT[2][40 * s]));
            doc.slicePixmaps.append(image);
            // Twice as wide and high, 10 x 8, so that a mix-up with the slice images shows in the
            // size. In-plane images exist in every run; it is the flag that decides about their
            // file.
            doc.inplanePixmaps.append(image.scaled(2 * columns, 2 * rows));
        }

        doc.NrOfMaps = 1;
        // The document releases this buffer with free(), so it has to come from calloc and not
        // from new.
        doc.mapValues = documentBuffer<float>(slices * rows * columns);
        for (int i = 0; i < slices * rows * columns; i++)
            doc.mapValues[i] = 0.25f * static_cast<float>(i) - 3.0f;

        doc.NrOfValues = 3;
        doc.NrOfContrasts = 2;
        doc.ContrastNames = {QStringLiteral("A vs. Rest"), QStringLiteral("B vs. Rest")};
        // One row of NrOfValues numbers per contrast: -1 1 0 for the first and -1 0 1 for the
        // second.
        doc.contrastValues = {-1, 1, 0, -1, 0, 1};
        doc.contrastSelected = {1, 1};
        doc.contrastColorR = {255, 0};
        doc.contrastColorG = {0, 0};
        doc.contrastColorB = {0, 255};
        main.window.baselinePosInProtocol = 1;

        addRoi(doc, main.window, {1, 2, 0, 2, 2, 0}, {1, 2, 3, 3, 3}, QVector<float>(volumes, 1000.0f));

        doc.MotionCorrection = motionCorrection;
        // The document's six pointers are taken by address, so each gets its own buffer. They are
        // filled even without motion correction, so a missing run1_3DMC.rtc follows from the flag
        // and not from missing data.
        for (float** parameter : {&doc.motionTranslationX, &doc.motionTranslationY, &doc.motionTranslationZ,
                                  &doc.motionRotationX, &doc.motionRotationY, &doc.motionRotationZ}) {
            *parameter = documentBuffer<float>(volumes);
            for (int v = 0; v < volumes; v++)
                (*parameter)[v] = 0.125f * static_cast<float>(v);
        }

        doc.firstVolume = documentBuffer<unsigned short>(slices * rows * columns);
        // Falls from 60000 to 59587, above the signed 16-bit range, and differs at every voxel, so
        // sign and order mistakes both show.
        for (int i = 0; i < slices * rows * columns; i++)
            doc.firstVolume[i] = static_cast<unsigned short>(60000 - 7 * i);

        if (motionCorrection) { // the full save, with the anatomical volumes
            main.window.anatomicalDoc = &anatomy;
            anatomy.projectType = QStringLiteral(".vmr");
            anatomy.ResolutionX = anatomy.ResolutionY = anatomy.DimZ = 256;
            // calloc clears the cube, so a single bright voxel is enough to give it content.
            anatomy.vmrVolume = documentBuffer<unsigned char>(cubeVoxels);
            anatomy.inplaneVMRVolume = documentBuffer<unsigned char>(cubeVoxels);
            anatomy.vmrVolume[cubeVoxels / 2] = 200;
        }
        // Comes last, since it saves what the lines above have put into the documents and the main
        // window.
        doc.saveAnalyzedData();
    }
    // The body runs before the members are destroyed, so the main window lets go of both documents
    // while they still exist.
    ~SavedRun() {
        main.window.functionalDoc = nullptr;
        main.window.anatomicalDoc = nullptr;
    }

    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST(DocumentSave, WritesTheFilesOfTheRunItHolds) {
    struct Case {
        const char* name;
        bool motionCorrection;
        bool inplane;
        QStringList files;
    };
    // These eight files do not depend on the two options.
    const QStringList always = {QStringLiteral("realtime_slice.stc"), QStringLiteral("run1-firstvol.img"),
                                QStringLiteral("run1.amr"),           QStringLiteral("run1.ctr"),
                                QStringLiteral("run1.fmr"),           QStringLiteral("run1.mps"),
                                QStringLiteral("run1.prt"),           QStringLiteral("run1.roi")};
    const std::vector<Case> cases = {
        {"neither motion correction nor in-plane data", false, false, always},
        {"motion correction and in-plane data", true, true,
         always + QStringList{QStringLiteral("run1_3DMC.rtc"), QStringLiteral("run1_EPI.vmr"),
                              QStringLiteral("run1_Inplane.amr"), QStringLiteral("run1_Inplane.vmr")}},
    };
    for (const Case& c : cases) {
        SavedRun run(c.motionCorrection, c.inplane);
        EXPECT_TRUE(run.dialogs.messages.isEmpty()) << c.name << ": " << run.dialogs.texts().join('|').toStdString();
        QStringList expected = c.files;
        expected.sort();
        // Compares the complete list, so a file too many fails just like a missing one. Both sides
        // are in name order.
        EXPECT_EQ(QDir(run.dir.path()).entryList(QDir::Files, QDir::Name), expected) << c.name;
    }
}

TEST(DocumentSave, EveryFileReadsBack) {
    SavedRun run(true, true);

    ReferenceFMRInfo fmr;
    ASSERT_EQ(parseFmrHeader(QString::fromLatin1(readBytes(run.file("run1.fmr"))), fmr).status, FmrHeaderStatus::Read);
    EXPECT_EQ(fmr.NrOfVolumes, 5) << "the processed volumes";
    EXPECT_EQ(fmr.LoadAMRFile, QStringLiteral("run1.amr")) << "the AMR file is written before the project";
    EXPECT_EQ(fmr.ProtocolFile, run.file("run1.prt"));

    // The expected time course, built from the volumes in memory: 5 volumes of 60 samples at 2
    // bytes, 600 bytes.
    QByteArray processed;
    for (int v = 0; v < 5; v++)
        processed += QByteArray(reinterpret_cast<const char*>(run.doc.volumeData[v]), slices * rows * columns * 2);
    const QString raw = run.file("volumes.raw");
    ASSERT_TRUE(writeBytes(raw, processed));
    // The numbers are slices, volumes, rows and columns. The volumes are 5 and not 8, because the
    // run was stopped.
    const ReferenceResult stc = runReferenceScript(QStringLiteral("tests/core/formats/reference/check_stc.py"),
                                                   {run.file("realtime_slice.stc"), raw, QStringLiteral("3"),
                                                    QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("5")});
    EXPECT_EQ(stc.exitCode, 0) << stc.output.toStdString();

    // The first volume is one image of 3 x 4 rows and 5 columns: one "slice" of one volume.
    const QString firstRaw = run.file("first.raw");
    // 60 samples at 2 bytes make 120 bytes. The three slices lie below one another, which gives
    // the 12 rows passed to the script.
    ASSERT_TRUE(writeBytes(firstRaw, QByteArray(reinterpret_cast<const char*>(run.doc.firstVolume), 120)));
    const ReferenceResult first = runReferenceScript(QStringLiteral("tests/core/formats/reference/check_stc.py"),
                                                     {run.file("run1-firstvol.img"), firstRaw, QStringLiteral("1"),
                                                      QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("5")});
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();

    const QString values = run.file("maps.raw");
    // One map of 60 floats at 4 bytes makes 240 bytes.
    ASSERT_TRUE(writeBytes(values, QByteArray(reinterpret_cast<const char*>(run.doc.mapValues), 240)));
    const ReferenceResult maps =
        runReferenceScript(QStringLiteral("tests/core/formats/reference/check_maps.py"),
                           {run.file("run1.mps"), values, QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("4"),
                            QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("6"), QStringLiteral("3.4"),
                            QStringLiteral("8.0"), QStringLiteral("0"), QStringLiteral("<untitled>")});
    EXPECT_EQ(maps.exitCode, 0) << maps.output.toStdString();

    // Compared byte for byte, so spacing and number format of the contrasts file are fixed too.
    EXPECT_EQ(readBytes(run.file("run1.ctr")), goldenFile("two-contrasts.ctr"));

    RoiFileContent rois;
    ASSERT_EQ(
        parseRoiFile(QString::fromLatin1(readBytes(run.file("run1.roi"))), VolumeGrid{columns, rows, slices}, rois)
            .status,
        RoiFileStatus::Read);
    ASSERT_EQ(rois.plots.size(), 1);
    EXPECT_EQ(rois.plots[0].timeCourses[0].columns, (QVector<int>{1, 2}));

    VmrHeader epi;
    ASSERT_EQ(readVmrHeader(run.file("run1_EPI.vmr"), epi), VmrStatus::Ok);
    EXPECT_EQ(epi.dimX * epi.dimY * epi.dimZ, cubeVoxels);

    // A new document that shares no data with the saved one, so what it holds afterwards must come
    // from the files. The slice count has to be known before the images are read.
    QtMendrelDoc reader;
    reader.projectType = QStringLiteral(".fmr");
    reader.NrOfSlices = slices;
    reader.NrOfVolumes = volumes;
    reader.fmrFilePath = run.file("run1.fmr");
    reader.readAMRFile(run.file("run1.amr"), false);
    // The second argument sends the images to inplanePixmaps instead of slicePixmaps.
    reader.readAMRFile(run.file("run1_Inplane.amr"), true);
    EXPECT_EQ(reader.slicePixmaps.size(), slices);
    // Stops the test here if images are missing, because the next line takes element 0.
    ASSERT_EQ(reader.inplanePixmaps.size(), slices);
    EXPECT_EQ(reader.inplanePixmaps[0].size(), QSize(2 * columns, 2 * rows));
    reader.ProtocolFile = fmr.ProtocolFile;
    EXPECT_TRUE(reader.readPRTFile());
    EXPECT_EQ(reader.NrOfConditions, 2);
    ASSERT_TRUE(reader.loadMotionCorrectionParameters());
    // 0.125 * 7 = 0.875. The motion file covers all 8 volumes, although the project counts 5.
    EXPECT_EQ(reader.motionRotationZ[7], 0.875f);
    EXPECT_TRUE(run.dialogs.messages.isEmpty()) << run.dialogs.texts().join('|').toStdString();
}

TEST(DocumentSave, WritesInOrderAndGoesOnPastEveryFailure) {
    // A folder in place of every file makes each writer report its own failure: the messages show
    // the order of the writes, and that no failure stops the saving.
    const QStringList files = {
        QStringLiteral("run1.prt"),           QStringLiteral("run1_Inplane.amr"), QStringLiteral("run1.amr"),
        QStringLiteral("realtime_slice.stc"), QStringLiteral("run1.fmr"),         QStringLiteral("run1.mps"),
        QStringLiteral("run1.ctr"),           QStringLiteral("run1.roi"),         QStringLiteral("run1_3DMC.rtc"),
        QStringLiteral("run1_EPI.vmr"),       QStringLiteral("run1_Inplane.vmr"), QStringLiteral("run1-firstvol.img")};
    // Both options are on, so all twelve writers run and each meets its folder.
    SavedRun run(true, true, files);
    // Twelve files give twelve messages. The two .AMR writers share one text and so do the two
    // .VMR writers, so those lines come in pairs. The time course is tried before the project
    // file, and a failure there does not keep the project from being attempted.
    EXPECT_EQ(run.dialogs.texts(),
              (QStringList{
                  QStringLiteral("ERROR: Unable to open protocol file!"),
                  QStringLiteral("ERROR: Can not open .AMR file for saving !"),
                  QStringLiteral("ERROR: Can not open .AMR file for saving !"),
                  QStringLiteral("ERROR: Can not write FMR time course (STC) files !"),
                  QStringLiteral("ERROR: Can not open FMR file \"%1\" for writing!").arg(run.file("run1.fmr")),
                  QStringLiteral("ERROR: Can not write maps file !"),
                  QStringLiteral("ERROR: Unable to open contrasts file \"%1\"!").arg(run.file("run1.ctr")),
                  QStringLiteral("ERROR: Can not open .roi file for saving selected regions-of-interest !"),
                  QStringLiteral("ERROR: Can not open .rtc file for saving motion correction parameters !"),
                  QStringLiteral("ERROR: Can not open .VMR file for saving !"),
                  QStringLiteral("ERROR: Can not open .VMR file for saving !"),
                  QStringLiteral("Error: Can not open file to save first volume."),
              }));
}

} // namespace
