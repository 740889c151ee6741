// The functional slices on the anatomy: POS files, the views' matrices, TRF and TAL files and the
// coregistration steps.

#include "app/coreg/DocumentRegistration.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/formats/Coregistration.h"
#include "core/formats/VmrFile.h"
#include "support/ClusterTestSupport.h"
#include "support/FormatsTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The slab serves as the anatomy's POS file and, in two cases below, as the functional one too, so
// a correct alignment of the two is the identity. Its numbers fit the functional document of
// Session: 192 / 64 gives a pixel size of 3, and a thickness of 3 plus a gap of 1 gives a slice
// distance of 4.
const char* const slabPos = "FileVersion: 3\nCoordinateSystem: DICOM\nNrOfSlices: 30\n"
                            "Slice1CenterX: 10\nSlice1CenterY: -20\nSlice1CenterZ: -30\n"
                            "SliceNCenterX: 10\nSliceNCenterY: -20\nSliceNCenterZ: 50\n"
                            "RowDirX: 1\nRowDirY: 0\nRowDirZ: 0\nColDirX: 0\nColDirY: 1\nColDirZ: 0\n"
                            "NRows: 64\nNCols: 64\nFoVRows: 192\nFoVCols: 192\nSliceThickness: 3\nGapThickness: 1\n";

// Copies the sixteen values row by row, so that a whole matrix can be compared as one vector. The
// fourth value of a row is its translation, which puts x, y and z in entries 3, 7 and 11.
std::vector<float> entries(const C3dMatrix& m) {
    return {m.m, m.m + 16};
}

// Allows 1e-5 per entry, since the values come from float arithmetic. The expected vector must
// hold sixteen values, as its size is not checked. EXPECT instead of ASSERT lets one failure list
// the other wrong entries as well.
void expectNear(const C3dMatrix& m, const std::vector<float>& expected, const std::string& name) {
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m.m[i], expected[static_cast<size_t>(i)], 1e-5) << name << ", entry " << i;
}

// A functional run and an anatomy with its slice view, sharing one slab description.
struct Session {
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc functional;
    QtMendrelDoc anatomy;
    QtMendrelView* view = nullptr;
    Session() {
        anatomy.projectType = QStringLiteral(".vmr");
        view = new QtMendrelView(&anatomy);
        anatomy.view = view;
        functional.projectType = QStringLiteral(".fmr");
        functional.InplaneResolutionX = 3;
        functional.InplaneResolutionY = 3;
        functional.sliceDistance = 4;
        // With mode 0 setupFMRVMRAlignment returns false, so the session starts with the overlay
        // on.
        functional.OverlayOnVMRMode = 1;
        main.window.functionalDoc = &functional;
        main.window.anatomicalDoc = &anatomy;
        // readVMRPosFile takes the anatomy's slab from this setting. The file is written here, so
        // a test can call it straight away.
        main.window.FMRVMRAlignVMRPosFile = dir.filePath(QStringLiteral("anatomy.pos"));
        writeBytes(main.window.FMRVMRAlignVMRPosFile, slabPos);
    }
    // The destructor body runs before the members are destroyed, so the view goes while the
    // anatomy it was built on still exists.
    ~Session() { delete view; }
    // The same slab in the functional document's header positions.
    void headerPositions() {
        // The flag has to be set along with the numbers: with 0 the header positions are not used
        // and the alignment is refused.
        functional.slicePositions.posInfosVerified = 1;
        const float first[3] = {10, -20, -30}, last[3] = {10, -20, 50}, row[3] = {1, 0, 0}, col[3] = {0, 1, 0};
        for (int i = 0; i < 3; i++) {
            functional.slicePositions.slice1Center[i] = first[i];
            functional.slicePositions.sliceNCenter[i] = last[i];
            functional.slicePositions.rowDir[i] = row[i];
            functional.slicePositions.colDir[i] = col[i];
        }
    }
};

// Takes anatomical distances to functional voxels when both slabs coincide: 6 along x is 6 / 3 = 2
// voxels, and 12 across the slices is 12 / 4 = 3 slices.
const std::vector<float> voxelScaling = {1.0f / 3, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1};

TEST(DocumentAlignment, SameSlabGivesTheIdentityAndTheVoxelScaling) {
    struct Case {
        std::string name;
        QString dataType;
        // Puts the functional slab where the case's data type looks for it. It runs after DataType
        // is set and before the alignment.
        std::function<void(Session&)> prepare;
    };
    const std::vector<Case> cases = {
        {"DICOM mosaic header positions", QStringLiteral("SIEMENS_DICOM_MOSAIC"),
         [](Session& s) { s.headerPositions(); }},
        {"GE HDxt header positions", QStringLiteral("GE_HDXT_DICOM"), [](Session& s) { s.headerPositions(); }},
        {"ANALYZE positions beside the first image", QStringLiteral("ANALYZE_NW"),
         [](Session& s) {
             // The POS file is found from folder, prefix and the number of the first image, here
             // "run1_" followed by "00001.pos". The name written below must match that pattern
             // exactly.
             s.functional.WatchFolder = s.dir.path();
             s.functional.analyzeFilePrefix = QStringLiteral("run1_");
             writeBytes(s.dir.filePath(QStringLiteral("run1_00001.pos")), slabPos);
         }},
        {"Philips positions from the settings", QStringLiteral("PHILIPS_ANALYZE_DRIN"),
         [](Session& s) {
             s.main.window.FMRVMRAlignFMRPosFile = s.dir.filePath(QStringLiteral("functional.pos"));
             writeBytes(s.main.window.FMRVMRAlignFMRPosFile, slabPos);
         }},
    };
    for (const Case& c : cases) {
        Session s;
        // A second view is attached because setupFMRVMRAlignment has to give the same matrix to
        // the slice view and to the 3-D view.
        s.main.window.surfaceView = new QtCOpenGLView;
        s.functional.DataType = c.dataType;
        c.prepare(s);
        RecordingDialogHandler dialogs;
        // The anatomy's positions must be read first, as the alignment relates the functional slab
        // to them.
        ASSERT_TRUE(s.anatomy.readVMRPosFile()) << c.name;
        ASSERT_TRUE(s.functional.setupFMRVMRAlignment()) << c.name;
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name;
        expectNear(s.view->fmrToVMRMatrix, entries(C3dMatrix()), c.name);
        expectNear(s.view->anatomyToFunctionalMatrix, voxelScaling, c.name);
        expectNear(s.main.window.surfaceView->anatomyToFunctionalMatrix, voxelScaling, c.name + " (3-D view)");
        // The fixture does not fill the anatomy's positions itself, so -30 can only have come from
        // Slice1CenterZ in the file.
        EXPECT_EQ(s.anatomy.slicePositions.slice1Center[2], -30.0f) << c.name;
        delete s.main.window.surfaceView;
        // Cleared so that the window does not hold a dangling pointer while the session is torn
        // down.
        s.main.window.surfaceView = nullptr;
    }
}

TEST(DocumentAlignment, WithoutPositionsNothingChanges) {
    struct Case {
        std::string name;
        QString dataType;
        int overlayMode;
        bool verified;
        bool anatomicalDocument;
    };
    // Each case spoils one condition of a setup that would otherwise succeed, so a refusal can be
    // traced to that condition.
    const std::vector<Case> cases = {
        {"plain DICOM has no slab positions", QStringLiteral("DICOM"), 1, true, true},
        {"overlay off", QStringLiteral("SIEMENS_DICOM_MOSAIC"), 0, true, true},
        {"unverified header positions", QStringLiteral("SIEMENS_DICOM_MOSAIC"), 1, false, true},
        {"no anatomical document", QStringLiteral("SIEMENS_DICOM_MOSAIC"), 1, true, false},
    };
    for (const Case& c : cases) {
        Session s;
        s.headerPositions();
        // Overrides the 1 that headerPositions has just set.
        s.functional.slicePositions.posInfosVerified = c.verified ? 1 : 0;
        s.functional.DataType = c.dataType;
        s.functional.OverlayOnVMRMode = c.overlayMode;
        // The anatomy itself stays alive and can still read its file; it is just no longer
        // reachable through the window.
        if (!c.anatomicalDocument)
            s.main.window.anatomicalDoc = nullptr;
        // A marker in the x translation. Both the identity and the voxel scaling have 0 there, so
        // rewriting the matrix with either would show.
        s.view->anatomyToFunctionalMatrix.m[3] = 42;
        s.anatomy.readVMRPosFile();
        EXPECT_FALSE(s.functional.setupFMRVMRAlignment()) << c.name;
        EXPECT_EQ(s.view->anatomyToFunctionalMatrix.m[3], 42.0f) << c.name;
    }

    // A missing functional POS file is a refusal of another kind: the user is told about it, once
    // and with the path.
    Session s;
    s.functional.DataType = QStringLiteral("PHILIPS_ANALYZE_DRIN");
    s.main.window.FMRVMRAlignFMRPosFile = s.dir.filePath(QStringLiteral("none.pos"));
    RecordingDialogHandler dialogs;
    EXPECT_FALSE(s.functional.setupFMRVMRAlignment());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not open POS file: \"%1\" !").arg(s.main.window.FMRVMRAlignFMRPosFile));
}

TEST(DocumentAlignment, AnatomyTransformEntersTheFinalMatrix) {
    Session s;
    s.headerPositions();
    s.functional.DataType = QStringLiteral("SIEMENS_DICOM_MOSAIC");
    // Set before the alignment, which reads it. The translation arrives divided by the voxel
    // sizes: 6 / 3 = 2, -9 / 3 = -3 and 12 / 4 = 3.
    s.view->vmrTransformMatrix.translate(6, -9, 12);
    s.anatomy.readVMRPosFile();
    ASSERT_TRUE(s.functional.setupFMRVMRAlignment());
    // invertRigid of the inverted transform gives it back, scaled by the voxel sizes.
    expectNear(s.view->anatomyToFunctionalMatrix, {1.0f / 3, 0, 0, 2, 0, 1.0f / 3, 0, -3, 0, 0, 0.25f, 3, 0, 0, 0, 1},
               "translated anatomy");
}

TEST(DocumentAlignment, TransformationFileWrittenAndRead) {
    Session s;
    C3dMatrix aligned;
    // Three different angles and a fractional translation, so that a swapped axis, a lost sign or
    // a rounded value would show after the round trip.
    aligned.rotate(5, -10, 20);
    aligned.translate(1.5f, -2.25f, 3);
    s.view->vmrTransformMatrix = aligned;
    s.main.window.vmrTransformationFileName = s.dir.filePath(QStringLiteral("IntraSession-To-ACPC.trf"));
    s.main.window.vmrAlignmentSourceFile = QStringLiteral("session.vmr");
    s.main.window.vmrAlignmentTargetFile = QStringLiteral("acpc.vmr");
    RecordingDialogHandler dialogs;
    ASSERT_TRUE(s.anatomy.saveVMRTransformationFile());
    const QString text = QString::fromLatin1(readBytes(s.main.window.vmrTransformationFileName));
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nSourceFile:         \"session.vmr\"\nTargetFile:         \"acpc.vmr\"\n")));

    // Reset so that the comparison below cannot pass on the matrix left over from saving.
    s.view->vmrTransformMatrix = C3dMatrix();
    // Spoils the secondary matrix, because reading a TRF file must also set it back to the
    // identity.
    s.view->secondaryTransformMatrix.m[0] = 9;
    s.main.window.ACPCTransformationFile = s.main.window.vmrTransformationFileName;
    ASSERT_TRUE(s.anatomy.readACPCTransformationFile());
    expectNear(s.view->vmrTransformMatrix, entries(aligned), "read back");
    // Compared exactly, without a tolerance: the matrix is reset, not calculated.
    EXPECT_EQ(entries(s.view->secondaryTransformMatrix), entries(C3dMatrix()));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    s.main.window.ACPCTransformationFile = s.dir.filePath(QStringLiteral("none.trf"));
    EXPECT_FALSE(s.anatomy.readACPCTransformationFile());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "a missing TRF file is not reported";

    // The folder does not exist, so the file cannot be created. Unlike a failed read, a failed
    // save is reported. The count of one also shows that the steps before it stayed silent.
    s.main.window.vmrTransformationFileName = s.dir.filePath(QStringLiteral("no/folder/x.trf"));
    EXPECT_FALSE(s.anatomy.saveVMRTransformationFile());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not write TRF file \"%1\" !").arg(s.main.window.vmrTransformationFileName));
}

TEST(DocumentAlignment, TalairachLandmarksReachBothDocuments) {
    Session s;
    s.main.window.TalairachCerebrumBorderFile = s.dir.filePath(QStringLiteral("head.tal"));
    writeBytes(s.main.window.TalairachCerebrumBorderFile,
               "FileVersion: 2\nVMRFile: \"head.vmr\"\nAC: 128 128 128\nPC: 128 150 130\nAP: 128 60 128\n"
               "PP: 128 230 128\nSP: 128 128 40\nIP: 128 128 200\nRP: 10 20 30\nLP: 40 50 60\n"
               "NrOfPoints: 8\nScale: 1.0\n");
    RecordingDialogHandler dialogs;
    ASSERT_TRUE(s.anatomy.readTalairachFile());
    // The file is read through the anatomy alone, yet the functional document must receive the
    // landmarks too. The file lists RP before LP, while the documents keep LP in entry 6 and RP in
    // entry 7, so copying in file order would swap the two.
    for (const QtMendrelDoc* doc : {&s.anatomy, &s.functional}) {
        EXPECT_EQ(std::vector<int>(doc->talairachLandmarks[6], doc->talairachLandmarks[6] + 3),
                  (std::vector<int>{40, 50, 60}));
        EXPECT_EQ(std::vector<int>(doc->talairachLandmarks[7], doc->talairachLandmarks[7] + 3),
                  (std::vector<int>{10, 20, 30}));
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());

    s.main.window.TalairachCerebrumBorderFile = s.dir.filePath(QStringLiteral("none.tal"));
    EXPECT_FALSE(s.anatomy.readTalairachFile());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not open TAL file \"%1\" !").arg(s.main.window.TalairachCerebrumBorderFile));
}

TEST(DocumentAlignment, CoregistrationSteps) {
    Session s;
    // 256 x 240 fails the size check, so the call must end with the message before it needs
    // volumes, which do not exist yet.
    s.anatomy.ResolutionX = 256;
    s.anatomy.ResolutionY = 240;
    RecordingDialogHandler dialogs;
    EXPECT_FALSE(s.anatomy.coregisterVMRToVMR());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("INFO - At present, the alignment routine only supports VMRs with 256 x 256 slices."));

    s.anatomy.ResolutionY = s.anatomy.DimZ = 256;
    s.anatomy.intraSessionVMRVolume = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(anatomyCubeBytes)));
    s.anatomy.acpcVMRVolume = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(anatomyCubeBytes), 1));
    // Values run from 1 to 251 and are never 0, so a zero found after resampling must have been
    // put there by the resampling.
    for (qint64 i = 0; i < anatomyCubeBytes; i++)
        s.anatomy.intraSessionVMRVolume[i] = static_cast<unsigned char>(1 + (i * 13) % 251);
    // The registration's place is taken by one that stores a known result through the host.
    QStringList calls;
    // The lambda refers to calls and s, both declared earlier, so the replacement is gone before
    // they are. It records its arguments in one string; the two comparisons show that the document
    // passed its own buffers and not copies.
    const ScopedRegistrationCall registration([&calls, &s](uint8_t* moving, uint8_t* reference, int nx, int ny, int nz,
                                                           bool rotations, int levels, int lastLevel, int combination,
                                                           int specification, bool fmr) {
        calls << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
                     .arg(moving == s.anatomy.intraSessionVMRVolume)
                     .arg(reference == s.anatomy.acpcVMRVolume)
                     .arg(nx)
                     .arg(ny)
                     .arg(nz)
                     .arg(rotations)
                     .arg(levels)
                     .arg(lastLevel)
                     .arg(combination)
                     .arg(specification)
                     .arg(fmr);
        C3dMatrix found;
        found.rotate(0, 0, 90);
        found.m[3] = 5;
        found.m[7] = -3;
        found.m[11] = 2;
        // The host is there during the registration and gone once coregisterVMRToVMR has returned,
        // which is checked below.
        EXPECT_TRUE(registrationHost() && registrationHost()->hasAnatomicalDocument());
        registrationHost()->storeRegistrationMatrix(found);
        return true;
    });
    ASSERT_TRUE(s.anatomy.coregisterVMRToVMR());
    // A list with one entry also proves that the registration was called once.
    EXPECT_EQ(calls, QStringList{"1 1 256 256 256 1 4 2 3 0 0"});
    EXPECT_EQ(registrationHost(), nullptr);
    // The view gets the translation with its signs turned, 5, -3, 2 becoming -5, 3, -2. The
    // rotation by 90 degrees does not mix x and y of the translation.
    expectNear(s.view->vmrTransformMatrix, {0, 1, 0, -5, -1, 0, 0, 3, 0, 0, 1, -2, 0, 0, 0, 1}, "view transform");

    // The identity keeps the cube except the voxels whose upper neighbours leave it.
    std::vector<unsigned char> before(s.anatomy.intraSessionVMRVolume,
                                      s.anatomy.intraSessionVMRVolume + anatomyCubeBytes);
    s.view->vmrTransformMatrix = C3dMatrix();
    s.anatomy.resampleVMRWithViewMatrix();
    // Fetched again after the call, so the checks hold whether the resampling works in place or
    // replaces the buffer.
    const unsigned char* after = s.anatomy.intraSessionVMRVolume;
    // The voxel at x 7, y 50, z 100 lies inside the cube along with its upper neighbours and keeps
    // its value.
    EXPECT_EQ(after[(static_cast<size_t>(100) * 256 + 50) * 256 + 7],
              before[(static_cast<size_t>(100) * 256 + 50) * 256 + 7]);
    // At x 255 the neighbour would be x 256, outside the cube, so the result is 0. The next line
    // checks the same for z 255.
    EXPECT_EQ(after[(static_cast<size_t>(100) * 256 + 50) * 256 + 255], 0);
    EXPECT_EQ(after[(static_cast<size_t>(255) * 256 + 50) * 256 + 7], 0);
    // Still the one message from the refused size: neither the registration nor the resampling
    // added another.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

} // namespace
