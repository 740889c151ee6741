// The anatomical document's volumes and the alignment of the functional slices with them.

#include "core/formats/AnatomyFromRun.h"
#include "support/ClusterTestSupport.h"
#include "support/FormatsTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/views/QtCOpenGLView.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "support/RecordingDialogHandler.h"
#include "core/formats/VmrFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Values run from 1 to 250 and are never 0, which sets file voxels apart from padding. The period
// of 250 does not divide a row of 160 or 256, so a shifted row shows: in a cube of 256, voxel 0
// holds 1 and the voxel one row further holds 1 + 256 % 250 = 7.
QByteArray voxelBytes(int x, int y, int z) {
    QByteArray bytes(static_cast<qsizetype>(x) * y * z, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>(1 + i % 250);
    return bytes;
}

// Stores the pattern of voxelBytes, so a test can rebuild the expected voxels from the sizes
// alone. The path is returned so that the call can stand in an assignment to a setting.
QString writeVmr(const QString& path, int x, int y, int z) {
    const QByteArray voxels = voxelBytes(x, y, z);
    writeVmrFile(path, x, y, z, reinterpret_cast<const unsigned char*>(voxels.constData()), false, 0, nullptr, nullptr);
    return path;
}

// x runs fastest, then y, then z: the voxel at x 7, y 1, z 0 is byte 263. The caller keeps the
// coordinates between 0 and 255, as nothing is checked here.
unsigned char cubeAt(const unsigned char* cube, int x, int y, int z) {
    return cube[(static_cast<size_t>(z) * 256 + y) * 256 + x];
}

struct Anatomy {
    ScopedMainWindow main;
    QtMendrelDoc doc;
    Anatomy() {
        doc.projectType = QStringLiteral(".vmr");
        main.window.anatomicalDoc = &doc;
        // The mode is kept in the window and in the document. Both start at 2, and the view mode
        // at 1, so that switching the overlay off changes all three values.
        main.window.OverlayOnVMRMode = doc.OverlayOnVMRMode = 2;
        main.window.anatomicalViewMode = 1;
    }
    // A volume that cannot be loaded has to reset document and window together; otherwise one
    // would go on showing an overlay the other has given up. The view mode goes to -1, not 0.
    void expectOverlayOff(const std::string& name) const {
        EXPECT_EQ(doc.OverlayOnVMRMode, 0) << name;
        EXPECT_EQ(main.window.OverlayOnVMRMode, 0) << name;
        EXPECT_EQ(main.window.anatomicalViewMode, -1) << name;
    }
};

TEST(DocumentAnatomy, SmallerIntraSessionVolumeIsCentred) {
    QTemporaryDir dir;
    Anatomy a;
    // 160 columns leave 256 - 160 = 96 free, 48 on either side, so the file occupies x 48 to 207.
    // The other two axes fill the cube and need no offset.
    a.main.window.IntraSessionVMRFile = writeVmr(dir.filePath(QStringLiteral("session.vmr")), 160, 256, 256);
    RecordingDialogHandler dialogs;
    a.doc.loadIntraSessionVMR();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_NE(a.doc.intraSessionVMRVolume, nullptr);
    EXPECT_EQ(std::vector<int>(a.doc.vmrPadOffset, a.doc.vmrPadOffset + 3), (std::vector<int>{48, 0, 0}));
    const QByteArray voxels = voxelBytes(160, 256, 256);
    // First, inner and last rows and slices are sampled, as an error in the offsets or strides
    // shows most clearly at the edges.
    for (int z : {0, 100, 255})
        for (int y : {0, 17, 255}) {
            // 47 and 208 are the padding voxels directly beside the image; a shift by one column
            // would put a non-zero voxel into one of them.
            EXPECT_EQ(cubeAt(a.doc.intraSessionVMRVolume, 47, y, z), 0);
            EXPECT_EQ(cubeAt(a.doc.intraSessionVMRVolume, 208, y, z), 0);
            // The file's rows are 160 long, not 256. Row 17 of slice 0 starts at 17 * 160 = 2720
            // and holds 1 + 2720 % 250 = 221.
            const size_t row = (static_cast<size_t>(z) * 256 + y) * 160;
            EXPECT_EQ(cubeAt(a.doc.intraSessionVMRVolume, 48, y, z), static_cast<unsigned char>(voxels[row]));
            EXPECT_EQ(cubeAt(a.doc.intraSessionVMRVolume, 207, y, z), static_cast<unsigned char>(voxels[row + 159]));
        }
    // A smaller volume is no failure, so the overlay stays on.
    EXPECT_EQ(a.doc.OverlayOnVMRMode, 2);
}

TEST(DocumentAnatomy, MissingSettingsVolumesSwitchTheOverlayOff) {
    QTemporaryDir dir;
    // A readable file of the wrong size. The intra-session loader would centre it, but the AC-PC
    // and Talairach loaders take 256 cubes and must refuse it.
    const QString notCube = writeVmr(dir.filePath(QStringLiteral("small.vmr")), 128, 128, 128);
    struct Case {
        std::string name;
        // The three functions of a case name the file in the settings, run the loader under test
        // and fetch the buffer that loader fills, so one loop can serve three loaders.
        std::function<void(Kestrion&)> name_file;
        std::function<void(QtMendrelDoc&)> load;
        std::function<unsigned char*(QtMendrelDoc&)> buffer;
    };
    const std::vector<Case> cases = {
        {"intra-session missing",
         [&](Kestrion& w) { w.IntraSessionVMRFile = dir.filePath(QStringLiteral("none.vmr")); },
         [](QtMendrelDoc& d) { d.loadIntraSessionVMR(); }, [](QtMendrelDoc& d) { return d.intraSessionVMRVolume; }},
        {"AC-PC missing", [&](Kestrion& w) { w.ACPCVMRFile = dir.filePath(QStringLiteral("none.vmr")); },
         [](QtMendrelDoc& d) { d.loadACPCVMR(); }, [](QtMendrelDoc& d) { return d.acpcVMRVolume; }},
        {"Talairach missing", [&](Kestrion& w) { w.TalairachVMRFile = QString(); },
         [](QtMendrelDoc& d) { d.loadTalairachVMR(); }, [](QtMendrelDoc& d) { return d.talairachVMRVolume; }},
        {"AC-PC not a 256 cube", [&](Kestrion& w) { w.ACPCVMRFile = notCube; },
         [](QtMendrelDoc& d) { d.loadACPCVMR(); }, [](QtMendrelDoc& d) { return d.acpcVMRVolume; }},
        {"Talairach not a 256 cube", [&](Kestrion& w) { w.TalairachVMRFile = notCube; },
         [](QtMendrelDoc& d) { d.loadTalairachVMR(); }, [](QtMendrelDoc& d) { return d.talairachVMRVolume; }},
    };
    for (const Case& c : cases) {
        // A new fixture per case turns the overlay on again; otherwise the first failure would
        // make the later checks pass by themselves.
        Anatomy a;
        c.name_file(a.main.window);
        RecordingDialogHandler dialogs;
        c.load(a.doc);
        // Volumes named in the settings fail silently. The user notices it by the overlay being
        // off, not by a message.
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name;
        a.expectOverlayOff(c.name);
        // A buffer that was made for a file it could not take holds no stale bytes.
        if (unsigned char* buffer = c.buffer(a.doc)) {
            const std::vector<unsigned char> zeros(static_cast<size_t>(anatomyCubeBytes), 0);
            EXPECT_EQ(std::memcmp(buffer, zeros.data(), zeros.size()), 0) << c.name;
        }
    }
}

TEST(DocumentAnatomy, CubeVolumesLoadWithoutMessages) {
    QTemporaryDir dir;
    Anatomy a;
    a.main.window.ACPCVMRFile = writeVmr(dir.filePath(QStringLiteral("acpc.vmr")), 256, 256, 256);
    RecordingDialogHandler dialogs;
    a.doc.loadACPCVMR();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_NE(a.doc.acpcVMRVolume, nullptr);
    const QByteArray voxels = voxelBytes(256, 256, 256);
    // A full cube needs no padding, so it must arrive byte for byte.
    EXPECT_EQ(std::memcmp(a.doc.acpcVMRVolume, voxels.constData(), static_cast<size_t>(anatomyCubeBytes)), 0);
    EXPECT_EQ(a.doc.OverlayOnVMRMode, 2);
}

TEST(DocumentAnatomy, RefusedIntraSessionFilesAreReported) {
    QTemporaryDir dir;
    // One axis beyond 256 is enough for a refusal; the other two are small.
    const QString wide = writeVmr(dir.filePath(QStringLiteral("wide.vmr")), 300, 10, 10);
    // The length has to be given because the literal contains zero bytes. Without it the array
    // would end after the first byte.
    QByteArray newerBytes("\x07\x00\x02\x00\x02\x00\x02\x00", 8);
    newerBytes += QByteArray(8, '\1');
    const QString newer = dir.filePath(QStringLiteral("newer.vmr"));
    ASSERT_TRUE(writeBytes(newer, newerBytes));
    const QString cut = dir.filePath(QStringLiteral("cut.vmr"));
    // The file still states a width of 300, but the expected message is the one about damage.
    // Completeness must therefore be checked before the width.
    ASSERT_TRUE(writeBytes(cut, readBytes(wide).left(5000)));
    struct Case {
        std::string name;
        QString path;
        MessageKind kind;
        QString title;
        QString text;
    };
    const std::vector<Case> cases = {
        {"wider than the cube", wide, MessageKind::Information, QStringLiteral("Kestrion"),
         QStringLiteral("Dims > 256 found - this is not yet supported!")},
        {"newer version", newer, MessageKind::Information, QString(),
         QStringLiteral("ERROR: Can not read this VMR file, it appears to be saved by a more recent program version. "
                        "Please upgrade Mendrel")},
        {"cut short", cut, MessageKind::Warning, QString(),
         QStringLiteral("ERROR: The VMR file \"%1\" is damaged or incomplete!").arg(cut)},
    };
    for (const Case& c : cases) {
        Anatomy a;
        RecordingDialogHandler dialogs;
        // Called directly with a path instead of through the settings; on this way a refusal is
        // reported.
        a.doc.loadVMRIntoCube(c.path);
        // Asserted before the message is read, as messages[0] would otherwise reach into an empty
        // list. Exactly one also means that a failure is not reported twice.
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, c.kind) << c.name;
        EXPECT_EQ(dialogs.messages[0].title, c.title) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.name;
        // A refusal may leave a buffer behind, but no part of the refused file in it.
        if (a.doc.intraSessionVMRVolume) {
            const std::vector<unsigned char> zeros(static_cast<size_t>(anatomyCubeBytes), 0);
            EXPECT_EQ(std::memcmp(a.doc.intraSessionVMRVolume, zeros.data(), zeros.size()), 0) << c.name;
        }
    }
}

// Has the reference script write a session into the folder. Callers check the exit code before
// they use the files, since a failed script would otherwise look like a loader that cannot find
// its input.
ReferenceResult makeAnalyzeSession(const QString& folder, const QString& name, int x, int y, int z,
                                   const char* endian) {
    return runReferenceScript(
        QStringLiteral("tests/app/document/files/reference/make_analyze_session.py"),
        {folder, name, QString::number(x), QString::number(y), QString::number(z), QString::fromLatin1(endian)});
}

TEST(DocumentAnatomy, AnalyzeSessionVolumeAsNibabelWritesIt) {
    struct Case {
        std::string name;
        int x, y, z;
        const char* endian;
    };
    // The cases differ in byte order, in the two in-plane sizes and in the number of slices, so
    // swapped axes and wrongly ordered bytes both lead to a different cube.
    const std::vector<Case> cases = {
        {"little-endian, 18 slices", 20, 30, 18, "<"},
        {"big-endian, 9 slices (all in the central block)", 40, 36, 9, ">"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const ReferenceResult made = makeAnalyzeSession(dir.path(), QStringLiteral("session"), c.x, c.y, c.z, c.endian);
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        Anatomy a;
        // The setting that elsewhere names a .vmr file takes an .img file here, through the same
        // loader.
        a.main.window.IntraSessionVMRFile = dir.filePath(QStringLiteral("session.img"));
        RecordingDialogHandler dialogs;
        a.doc.loadIntraSessionVMR();
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name;
        const QByteArray expected = readBytes(dir.filePath(QStringLiteral("session.cube")));
        // The size is checked first because memcmp below reads a whole cube from the expected
        // bytes.
        ASSERT_EQ(expected.size(), anatomyCubeBytes) << c.name;
        ASSERT_NE(a.doc.intraSessionVMRVolume, nullptr) << c.name;
        EXPECT_EQ(std::memcmp(a.doc.intraSessionVMRVolume, expected.constData(), static_cast<size_t>(anatomyCubeBytes)),
                  0)
            << c.name;
    }
}

TEST(DocumentAnatomy, AnalyzeSessionVolumeRefusals) {
    QTemporaryDir dir;
    ASSERT_EQ(makeAnalyzeSession(dir.path(), QStringLiteral("wide"), 300, 4, 4, "<").exitCode, 0);
    ASSERT_EQ(makeAnalyzeSession(dir.path(), QStringLiteral("good"), 8, 8, 8, "<").exitCode, 0);
    // Gives this name a valid header without an image, so the loader gets past the header and
    // fails on the second file.
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("good.hdr")), dir.filePath(QStringLiteral("noimage.hdr"))));
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("good.hdr")), dir.filePath(QStringLiteral("cut.hdr"))));
    // 8 x 8 x 8 samples of 16 bits take 1024 bytes. With 1000 the last 24 are missing, while the
    // header still promises them.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("cut.img")),
                           readBytes(dir.filePath(QStringLiteral("good.img"))).left(1000)));
    // An ANALYZE header takes 348 bytes, so 100 are too few. No image is written beside it: the
    // expected message names the header, which must be read before the image is looked for.
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("shortheader.hdr")), QByteArray(100, '\0')));
    struct Case {
        std::string name;
        QString image;
        MessageKind kind;
        QString title;
        QString text;
    };
    const std::vector<Case> cases = {
        {"wider than the cube", dir.filePath(QStringLiteral("wide.img")), MessageKind::Information,
         QStringLiteral("Kestrion"), QStringLiteral("Dims > 256 found - this is not yet supported!")},
        {"no header", dir.filePath(QStringLiteral("nothing.img")), MessageKind::Warning, QString(),
         QStringLiteral("Can not open ANALYZE file !")},
        {"header cut short", dir.filePath(QStringLiteral("shortheader.img")), MessageKind::Warning, QString(),
         QStringLiteral("ERROR: The ANALYZE header \"%1\" is damaged or incomplete!")
             .arg(dir.filePath(QStringLiteral("shortheader.hdr")))},
        {"no image", dir.filePath(QStringLiteral("noimage.img")), MessageKind::Warning, QString(),
         QStringLiteral("ERROR: Can not open session VMR file: \"%1\" !")
             .arg(dir.filePath(QStringLiteral("noimage.img")))},
        {"image cut short", dir.filePath(QStringLiteral("cut.img")), MessageKind::Warning, QString(),
         QStringLiteral("ERROR: The ANALYZE image \"%1\" does not hold the 16-bit samples its header states!")
             .arg(dir.filePath(QStringLiteral("cut.img")))},
    };
    for (const Case& c : cases) {
        Anatomy a;
        RecordingDialogHandler dialogs;
        // The loader is given the image's path and derives the header's from it, as the .hdr name
        // in one expected message shows.
        a.doc.loadAnalyzeSessionVolume(c.image);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, c.kind) << c.name;
        EXPECT_EQ(dialogs.messages[0].title, c.title) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.name;
        if (a.doc.intraSessionVMRVolume) {
            const std::vector<unsigned char> zeros(static_cast<size_t>(anatomyCubeBytes), 0);
            EXPECT_EQ(std::memcmp(a.doc.intraSessionVMRVolume, zeros.data(), zeros.size()), 0) << c.name;
        }
    }
}

// A functional document with a first volume of 16 x 12 x 6 and in-plane images of 32 x 24.
struct RunWithAnatomy {
    ScopedMainWindow main;
    QtMendrelDoc functional;
    QtMendrelDoc anatomy;
    QTemporaryDir dir;
    RunWithAnatomy() {
        functional.projectType = QStringLiteral(".fmr");
        functional.fmrFilePath = dir.filePath(QStringLiteral("run1.fmr"));
        functional.ResolutionX = 16;
        functional.ResolutionY = 12;
        functional.NrOfSlices = 6;
        functional.InplaneResolutionX = 3.5f;
        functional.InplaneResolutionY = 3.0f;
        functional.sliceDistance = 5.0f;
        functional.intensityMin = 200;
        // The first volume is scaled between the intensity limits, the second between volumeMin
        // and volumeMax below. The two ranges differ so that using the wrong pair changes the
        // cube.
        functional.intensityMax = 3000;
        functional.volumeMin = 0;
        functional.volumeMax = 4000;
        functional.FlipSliceOrderInVolumeView = 1;
        functional.OverlayInplaneData = true;
        functional.OverlayInplaneMatrixSizeX = 32;
        functional.OverlayInplaneMatrixSizeY = 24;
        // The order is slices, rows, columns, the reverse of the 16 x 12 x 6 in which the volume
        // is described.
        functional.allocFirstVolumeBuffer(6, 12, 16);
        functional.allocSecondVolumeBuffer();
        // The first volume's samples fall on both sides of the limits 200 and 3000, so clipping at
        // either end is covered. The second volume's stay below 4000.
        for (int i = 0; i < 16 * 12 * 6; i++) {
            functional.firstVolume[i] = static_cast<unsigned short>(i * 7 % 3500);
            functional.secondVolume[i] = static_cast<unsigned short>(i * 11 % 4000);
        }
        anatomy.projectType = QStringLiteral(".vmr");
        main.window.functionalDoc = &functional;
        main.window.anatomicalDoc = &anatomy;
    }
    // States independently what createEPIVMR has to pass on, with the numbers written out instead
    // of read from the document, so a wrong field in the document code shows. The samples are
    // borrowed: the result is valid until the volume buffer is allocated again.
    SliceStackSource epiSource(bool second) const {
        SliceStackSource s;
        s.samples = second ? functional.secondVolume : functional.firstVolume;
        s.columns = 16;
        s.rows = 12;
        s.slices = 6;
        s.pixelWidth = 3.5f;
        s.pixelHeight = 3.0f;
        s.sliceDistance = 5.0f;
        s.low = second ? 0 : 200;
        s.high = second ? 4000 : 3000;
        // Follows from FlipSliceOrderInVolumeView, which the constructor sets to 1.
        s.mirrorSlices = true;
        return s;
    }
};

// The null checks turn a volume that was not created into a failed expectation instead of a crash.
// Both buffers must hold a whole cube.
bool sameCube(const unsigned char* a, const unsigned char* b) {
    return a && b && std::memcmp(a, b, static_cast<size_t>(anatomyCubeBytes)) == 0;
}

TEST(DocumentAnatomy, EpiAndInplaneVolumesAreStoredAndReloaded) {
    RunWithAnatomy run;
    std::vector<unsigned char> expected(static_cast<size_t>(anatomyCubeBytes));
    run.anatomy.createEPIVMR(true);
    buildAnatomyCubeFromSlices(run.epiSource(true), expected.data());
    EXPECT_TRUE(sameCube(run.anatomy.vmrVolume, expected.data())) << "built from the second volume";
    // Runs on the same document, so the cube of the second volume has to be replaced completely.
    run.anatomy.createEPIVMR(false);
    buildAnatomyCubeFromSlices(run.epiSource(false), expected.data());
    EXPECT_TRUE(sameCube(run.anatomy.vmrVolume, expected.data())) << "built from the first volume";
    EXPECT_EQ(run.anatomy.ResolutionX, 256);
    EXPECT_EQ(run.anatomy.DimZ, 256);
    EXPECT_EQ(run.anatomy.NrOfColumns, 2);

    // The in-plane images are read through the first volume's buffer, which therefore grows to 32
    // x 24. The comparison with the first volume has to come before this, as its samples are lost
    // here.
    run.functional.allocFirstVolumeBuffer(6, 24, 32);
    for (int i = 0; i < 32 * 24 * 6; i++)
        run.functional.firstVolume[i] = static_cast<unsigned short>(i * 3 % 3100);
    run.anatomy.createInplaneVMR();
    SliceStackSource inplane;
    inplane.samples = run.functional.firstVolume;
    inplane.columns = 32;
    inplane.rows = 24;
    inplane.slices = 6;
    // The in-plane images cover the same field as the functional ones with more pixels: 16 * 3.5 /
    // 32 = 1.75 wide and 12 * 3 / 24 = 1.5 high.
    inplane.pixelWidth = 16 * 3.5f / 32;
    inplane.pixelHeight = 12 * 3.0f / 24;
    inplane.sliceDistance = 5.0f;
    inplane.low = 200;
    inplane.high = 3000;
    buildAnatomyCubeFromSlices(inplane, expected.data());
    EXPECT_TRUE(sameCube(run.anatomy.inplaneVMRVolume, expected.data())) << "the in-plane volume is never mirrored";

    RecordingDialogHandler dialogs;
    // The names come from the run's path: run1.fmr gives run1_EPI.vmr and run1_Inplane.vmr in the
    // same folder.
    run.anatomy.saveEPIAndInplaneVMRs();
    for (const char* name : {"run1_EPI.vmr", "run1_Inplane.vmr"}) {
        VmrHeader header;
        ASSERT_EQ(readVmrHeader(run.dir.filePath(QLatin1String(name)), header), VmrStatus::Ok) << name;
        EXPECT_EQ(header.form, VmrForm::Plain) << name;
        EXPECT_EQ(header.dimX, 256) << name;
        EXPECT_EQ(header.voxelCount(), anatomyCubeBytes) << name;
    }

    QtMendrelDoc reloaded;
    // Upper case on purpose: loading must set the type to ".vmr", which is checked below.
    reloaded.projectType = QStringLiteral(".VMR");
    // From here on the window's anatomy is the new document, while the functional document that
    // gives the file names stays the same.
    run.main.window.anatomicalDoc = &reloaded;
    reloaded.loadEPIAndInplaneVMRs();
    EXPECT_TRUE(sameCube(reloaded.vmrVolume, run.anatomy.vmrVolume));
    EXPECT_TRUE(sameCube(reloaded.inplaneVMRVolume, run.anatomy.inplaneVMRVolume));
    EXPECT_EQ(reloaded.projectType, QStringLiteral(".vmr"));
    EXPECT_EQ(reloaded.ResolutionY, 256);
    EXPECT_FALSE(reloaded.vmrLeadingZeroForm);

    // Just the in-plane file is removed, so its absence is tested while the EPI file can still be
    // loaded.
    ASSERT_TRUE(QFile::remove(run.dir.filePath(QStringLiteral("run1_Inplane.vmr"))));
    QtMendrelDoc third;
    third.projectType = QStringLiteral(".vmr");
    third.loadEPIAndInplaneVMRs();
    // The flag belongs to the functional document, although the loading was asked of the anatomy.
    // No message accompanies the change.
    EXPECT_FALSE(run.functional.OverlayInplaneData) << "a missing in-plane volume switches its use off";
    EXPECT_EQ(third.inplaneVMRVolume, nullptr);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(DocumentAnatomy, LeadingZeroFormIsWrittenBackWhole) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc doc;
    doc.projectType = QStringLiteral(".vmr");
    // The explicit length matters even more here: the first byte is zero, so without it the array
    // would be empty.
    QByteArray file("\x00\x00\xf9\xff\x03\x00\x02\x00\x02\x00", 10);
    const QByteArray voxels = voxelBytes(3, 2, 2);
    // The twelve bytes after the 3 * 2 * 2 = 12 voxels are not zero, so it can be seen whether
    // saving keeps or clears them.
    file += voxels + QByteArray(12, '\x55');
    const QString source = dir.filePath(QStringLiteral("lz.vmr"));
    ASSERT_TRUE(writeBytes(source, file));
    ASSERT_TRUE(doc.loadVMRToBuffer(source, true));
    EXPECT_TRUE(doc.vmrLeadingZeroForm);
    // The bytes f9 ff, read as a signed 16-bit number with the low byte first, are 0xfff9 = -7. An
    // unsigned reading would give 65529.
    EXPECT_EQ(doc.vmrHeaderValue, -7.0f);
    const QString copy = dir.filePath(QStringLiteral("copy.vmr"));
    doc.saveVMRFile(copy, true);
    // Header and voxels come back unchanged, and so does the length, but the twelve bytes at the
    // end are written as zeros and not carried over.
    EXPECT_EQ(readBytes(copy), file.left(10) + voxels + QByteArray(12, '\0'));

    RecordingDialogHandler dialogs;
    EXPECT_FALSE(doc.loadVMRToBuffer(dir.filePath(QStringLiteral("none.vmr")), false));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Can not open specified VMR file !"));
    doc.saveVMRFile(dir.filePath(QStringLiteral("no/folder/x.vmr")), true);
    // The recorder keeps counting, so the failed save is the second message, at index 1.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].text, QStringLiteral("ERROR: Can not open .VMR file for saving !"));

    QtMendrelDoc functional;
    functional.projectType = QStringLiteral(".fmr");
    // The file loaded without trouble above, so the refusal comes from the document being a
    // functional one. It adds no message, and the count stays at 2.
    EXPECT_FALSE(functional.loadVMRToBuffer(source, false));
    EXPECT_EQ(dialogs.messages.size(), 2);
}

} // namespace
