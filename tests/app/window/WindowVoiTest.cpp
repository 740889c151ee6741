// The main window's volumes of interest: files, and VOIs made from the ROI labels of the anatomy.

#include "support/FormatsTestSupport.h"
#include "support/ClusterTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Drives the main window's VOI code against a small in-memory anatomy and compares the resulting
// VOISet and the recorded dialogs with worked values. Tests that make VOIs fill a document with
// labelAnatomy, choose a reference space through OverlayOnVMRMode and call addVOIFromROI, which
// appends to window.voiSet. The file tests send that set through writeVOIFile and readVOIFile, or
// feed in short hand-written files. VoiMainWindow resets the VOI colours first, since new VOIs
// take their colours from that list.
struct VoiMainWindow : ScopedMainWindow {
    VoiMainWindow() { window.resetVOIColors(); }
};

// An anatomy of 16 x 8 x 4 whose ROI label volume carries labels 1 .. labels, label n at n voxels.
void labelAnatomy(QtMendrelDoc& doc, int labels) {
    // The voxel indices below assume this 16 x 8 x 4 grid, with x running fastest: index 18 would
    // be (2, 1, 0).
    doc.projectType = QStringLiteral(".vmr");
    doc.ResolutionX = 16;
    doc.ResolutionY = 8;
    doc.DimZ = 4;
    doc.functionalVolume3D = static_cast<unsigned char*>(std::calloc(16 * 8 * 4, 1));
    // One counter runs on across the labels, so they fill successive multiples of 3: label 1 takes
    // index 0, label 2 takes 3 and 6, label 3 takes 9, 12 and 15. As 3 and 512 share no factor, no
    // index repeats within 512 voxels. Up to 31 labels fit (496 voxels); with 32 (528) the last
    // ones would overwrite the first and the counts would no longer match.
    int next = 0;
    for (int label = 1; label <= labels; label++)
        for (int k = 0; k < label; k++)
            doc.functionalVolume3D[next++ * 3 % (16 * 8 * 4)] = static_cast<unsigned char>(label);
}

// Gathers the three parallel colour arrays at VOI index k, so that one comparison covers red,
// green and blue.
std::vector<int> colourOf(const VOISet& set, int k) {
    return {set.colorRed[k], set.colorGreen[k], set.colorBlue[k]};
}

TEST(WindowVoi, SevenROIsBecomeSevenVOIs) {
    VoiMainWindow main;
    QtMendrelDoc anatomy;
    labelAnatomy(anatomy, 7);
    main.window.OverlayOnVMRMode = 2;
    RecordingDialogHandler dialogs;
    // Label n becomes VOI index n - 1, which the expected arrays below rely on.
    for (int n = 1; n <= 7; n++)
        main.window.addVOIFromROI(&anatomy, QStringLiteral("VOI ") + QString::number(n), n);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    const VOISet& set = main.window.voiSet;
    ASSERT_EQ(set.NrOfVOIs, 7);
    EXPECT_EQ(set.referenceSpace, 2);
    EXPECT_EQ(set.names.last(), QStringLiteral("VOI 7"));
    EXPECT_EQ(set.voxelCounts, (QVector<int>{1, 2, 3, 4, 5, 6, 7}));
    // Running sums of the counts before: VOI 4 starts after 1 + 2 + 3 = 6 voxels. These are voxel
    // numbers; the matching place in coordinates is three times as far, as a voxel takes three
    // integers there.
    EXPECT_EQ(set.firstVoxel, (QVector<int>{0, 1, 3, 6, 10, 15, 21}));
    // 1 + 2 + ... + 7 = 28 voxels.
    EXPECT_EQ(set.coordinates.size(), 3 * 28);
    // Label 2 lies at linear indices 3 and 6: (3, 0, 0) and (6, 0, 0).
    EXPECT_EQ(set.coordinates.mid(3, 6), (QVector<int>{3, 0, 0, 6, 0, 0}));
    EXPECT_EQ(colourOf(set, 0), (std::vector<int>{255, 40, 50}));
    EXPECT_EQ(colourOf(set, 5), (std::vector<int>{255, 255, 30}));
    EXPECT_EQ(colourOf(set, 6), (std::vector<int>{255, 40, 50})) << "the seventh ROI colour wraps around";
    EXPECT_EQ(set.modified, 1);
}

TEST(WindowVoi, TalairachVOIsAreRelativeToTheACPoint) {
    VoiMainWindow main;
    QtMendrelDoc anatomy;
    labelAnatomy(anatomy, 1);
    // The single labelled voxel is (0, 0, 0), so the result shows just the landmark, its axis
    // order and its sign. Three different values make a swapped axis visible: 100, 110, 120 must
    // come out as 120, 100, 110.
    anatomy.talairachLandmarks[0][0] = 100;
    anatomy.talairachLandmarks[0][1] = 110;
    anatomy.talairachLandmarks[0][2] = 120;
    main.window.OverlayOnVMRMode = 3;
    main.window.addVOIFromROI(&anatomy, QStringLiteral("AC"), 1);
    EXPECT_EQ(main.window.voiSet.referenceSpace, 3);
    EXPECT_EQ(main.window.voiSet.coordinates, (QVector<int>{120, 100, 110}));
    // With the convention off, only the first coordinate changes sign. The second VOI is appended
    // to the first, so its coordinates begin at position 3.
    anatomy.radiologicalConvention = false;
    main.window.addVOIFromROI(&anatomy, QStringLiteral("AC again"), 1);
    EXPECT_EQ(main.window.voiSet.coordinates.mid(3), (QVector<int>{-120, 100, 110}));
}

TEST(WindowVoi, NothingWithoutLabelledVoxels) {
    VoiMainWindow main;
    QtMendrelDoc anatomy;
    RecordingDialogHandler dialogs;
    // A document without a label volume and a null document are both passed over silently, unlike
    // a label that is absent from an existing volume, which is reported further down.
    main.window.addVOIFromROI(&anatomy, QStringLiteral("VOI 1"), 1);
    main.window.addVOIFromROI(nullptr, QStringLiteral("VOI 1"), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "no label volume";
    labelAnatomy(anatomy, 2);
    main.window.addVOIFromROI(&anatomy, QStringLiteral("VOI 3"), 3);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: No voxels found !"));
    EXPECT_EQ(main.window.voiSet.NrOfVOIs, 0);
}

TEST(WindowVoi, FilesRoundTripWithThePaddingOffset) {
    QTemporaryDir dir;
    // Reading a VOI file changes the process's current folder, so the starting one is noted before
    // any file is touched.
    const CurrentFolder keep(QDir::currentPath());
    VoiMainWindow main;
    QtMendrelDoc anatomy;
    labelAnatomy(anatomy, 3);
    anatomy.vmrPadOffset[0] = 48;
    // The file methods take only a path, so the padding offset has to reach them through the
    // window's document.
    main.window.anatomicalDoc = &anatomy;
    main.window.OverlayOnVMRMode = 1;
    for (int n = 1; n <= 3; n++)
        main.window.addVOIFromROI(&anatomy, QStringLiteral("Left FFA ") + QString::number(n), n);
    // Chosen to make the offset visible in the file: 60 - 48 = 12 is written as x, and reading
    // must add 48 again to give 60.
    main.window.voiSet.coordinates[0] = 60;
    const VOISet written = main.window.voiSet;
    const QString path = dir.filePath(QStringLiteral("set.voi"));
    RecordingDialogHandler dialogs;
    main.window.writeVOIFile(path);
    EXPECT_EQ(main.window.voiSet.currentVOIFile, path);
    EXPECT_EQ(main.window.voiSet.modified, 0);
    EXPECT_TRUE(readBytes(path).contains("\nNameOfVOI:  Left FFA 1\nColorOfVOI: 255 40 50\n\nNrOfVoxels: 1\n12 0 0\n"));

    // Emptied so that whatever matches the saved copy afterwards must have come from the file.
    main.window.voiSet = VOISet();
    main.window.resetVOIColors();
    ASSERT_TRUE(main.window.readVOIFile(path));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    const VOISet& read = main.window.voiSet;
    EXPECT_EQ(read.names, written.names);
    EXPECT_EQ(read.coordinates, written.coordinates);
    EXPECT_EQ(read.voxelCounts, written.voxelCounts);
    EXPECT_EQ(colourOf(read, 2), colourOf(written, 2));
    EXPECT_EQ(read.referenceSpace, 1);
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link, which the current path can show resolved.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath()) << "the file's folder becomes current";
}

TEST(WindowVoi, FileProblemsAreReported) {
    QTemporaryDir dir;
    const CurrentFolder keep(QDir::currentPath());
    const QString newer = dir.filePath(QStringLiteral("newer.voi"));
    ASSERT_TRUE(writeBytes(newer, "FileVersion: 5\nReferenceSpace: MNDR\n"));
    const QString empty = dir.filePath(QStringLiteral("empty.voi"));
    ASSERT_TRUE(writeBytes(empty, "FileVersion: 4\nReferenceSpace: TAL\nOriginalVMRResolutionX: 1\n"
                                  "OriginalVMRResolutionY: 1\nOriginalVMRResolutionZ: 1\nOriginalVMROffsetX: 0\n"
                                  "OriginalVMROffsetY: 0\nOriginalVMROffsetZ: 0\nOriginalVMRFramingCubeDim: 256\n"
                                  "LeftRightConvention: 1\nSubjectVOINamingConvention: <SUBJ>_<VOI>\nNrOfVOIs: 0\n"));
    // Two voxels are announced but the second has only two numbers, so the tokens run out in the
    // middle of it.
    const QString cut = dir.filePath(QStringLiteral("cut.voi"));
    ASSERT_TRUE(writeBytes(cut, "FileVersion: 2\nReferenceSpace: MNDR\nNrOfVOIs: 1\nNameOfVOI: a\n"
                                "ColorOfVOI: 1 2 3\nNrOfVoxels: 2\n1 2 3\n4 5\n"));
    // Complete and well formed; only the third coordinate, 256, makes the reader refuse it.
    const QString outside = dir.filePath(QStringLiteral("outside.voi"));
    ASSERT_TRUE(writeBytes(outside, "FileVersion: 2\nReferenceSpace: MNDR\nNrOfVOIs: 1\nNameOfVOI: a\n"
                                    "ColorOfVOI: 1 2 3\nNrOfVoxels: 1\n1 2 256\n"));
    const QString missing = dir.filePath(QStringLiteral("missing.voi"));
    struct Case {
        std::string name;
        QString path;
        bool result;
        MessageKind kind;
        QString text;
        QString informative;
    };
    // The file without VOIs is the odd one out: reading returns true, yet an information message
    // appears and the set is left alone.
    const std::vector<Case> cases = {
        {"missing",
         missing,
         false,
         MessageKind::Warning,
         QStringLiteral("WARNING: Can not open Volume-Of-Interest (.VOI) file: ") + missing,
         {}},
        {"version 5", newer, false, MessageKind::Warning, QStringLiteral("ERROR: Unknown VOI file version."), {}},
        {"no VOIs", empty, true, MessageKind::Information, QStringLiteral("Problem reading file"),
         QStringLiteral("Value of \"Number of VOIs\" equals \"0\" - empty file?")},
        {"cut short",
         cut,
         false,
         MessageKind::Warning,
         QStringLiteral("ERROR: Can not read Volume-Of-Interest (.VOI) file: %1 - unexpected end or tokens!").arg(cut),
         {}},
        {"outside the cube",
         outside,
         false,
         MessageKind::Warning,
         QStringLiteral("ERROR: Volume-Of-Interest (.VOI) file %1 holds coordinates outside the anatomical volume!")
             .arg(outside),
         {}},
    };
    for (const Case& c : cases) {
        VoiMainWindow main;
        // A recognisable set is in place before reading, so a reader that cleared or half filled
        // it before finding the problem would fail the check on names.
        main.window.voiSet.NrOfVOIs = 1;
        main.window.voiSet.names = {QStringLiteral("kept")};
        RecordingDialogHandler dialogs;
        EXPECT_EQ(main.window.readVOIFile(c.path), c.result) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, c.kind) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.text) << c.name;
        EXPECT_EQ(dialogs.messages[0].informative, c.informative) << c.name;
        EXPECT_EQ(main.window.voiSet.names, QStringList{QStringLiteral("kept")}) << c.name;
    }

    VoiMainWindow main;
    RecordingDialogHandler dialogs;
    // An empty path returns without a dialog; the single message counted below belongs to the
    // second call, whose folder does not exist.
    main.window.writeVOIFile(QString());
    const QString unwritable = dir.filePath(QStringLiteral("no/folder/x.voi"));
    main.window.writeVOIFile(unwritable);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("WARNING: Can not open Volume-Of-Interest (.VOI) file: ") + unwritable);
    // A failed write must not record its path as the current file.
    EXPECT_EQ(main.window.voiSet.currentVOIFile, QString());
}

} // namespace
