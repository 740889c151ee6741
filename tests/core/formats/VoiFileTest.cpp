/*
 * Checks the text forms of two voxel records by writing them, reading one of them back and
 * comparing with golden files. A VOI set from twoVOIs passes through formatVoiFile and
 * parseVoiFile, which get the same shift so that the coordinates in memory survive the round trip.
 * Refused input must give the expected VoiReadStatus and leave the caller's set as it was. The VOM
 * tests go one way, from a VOMRecord to text or disk, and collect what writeVOMFile reports in a
 * RecordingDialogHandler created before the write. The VoiSet tests work on sets in memory alone.
 */
#include "core/formats/VoiFile.h"
#include "support/FormatsTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "core/formats/VomFile.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace {

// The writer subtracts these values and the reader adds them. Voxel (100, 101, 102) is stored as
// "98 101 97", and 98 + 2, 101 + 0, 97 + 5 restores it. All three differ, so an offset applied to
// the wrong axis shows up.
const int padOffset[3] = {2, 0, 5};

// Must stay in step with two.voi, because other tests search that text for numbers that come from
// here. The coordinates are a flat run of x, y, z triples, while firstVoxel counts voxels: V1
// starts at voxel 2, which is index 6 in coordinates, and its single voxel is (100, 101, 102).
VOISet twoVOIs() {
    VOISet set;
    // Has to come before the colours of entry 1 are set, since a reset refills that entry from the
    // table.
    resetVOIColors(set);
    set.referenceSpace = 1;
    set.originalVMRResolution[2] = 1.5f;
    set.originalVMROffset[1] = 12;
    set.NrOfVOIs = 2;
    set.names = {QStringLiteral("Left FFA"), QStringLiteral("V1")};
    set.voxelCounts = {2, 1};
    set.firstVoxel = {0, 2};
    set.coordinates = {30, 40, 50, 31, 40, 50, 100, 101, 102};
    set.colorRed[1] = 255;
    set.colorGreen[1] = 0;
    set.colorBlue[1] = 10;
    return set;
}

// Gathers one entry from the three parallel colour arrays, so a single comparison covers it and a
// failure prints all the channels.
std::vector<int> rgb(const VOISet& set, int entry) {
    return {set.colorRed[entry], set.colorGreen[entry], set.colorBlue[entry]};
}

TEST(VoiFile, WriterMatchesGoldenFile) {
    // Latin-1 turns each byte into exactly one character, so the comparison is still byte for byte
    // while a mismatch prints as readable text.
    EXPECT_EQ(QString::fromLatin1(formatVoiFile(twoVOIs(), padOffset)), QString::fromLatin1(goldenFile("two.voi")));
}

// The shift given to the reader must be the one given to the writer, or the coordinates would come
// back displaced. A null shift stands for no offset at all.
TEST(VoiFile, WrittenSetReadsBack) {
    struct Case {
        std::string name;
        int referenceSpace;
        const int* shift;
        QString spaceWord;
    };
    const std::vector<Case> cases = {
        {"MNDR with the padding offset", 1, padOffset, QStringLiteral("MNDR")},
        {"ACPC without anatomical document", 2, nullptr, QStringLiteral("ACPC")},
        {"TAL is never shifted", 3, padOffset, QStringLiteral("TAL")},
    };
    for (const Case& c : cases) {
        VOISet written = twoVOIs();
        written.referenceSpace = c.referenceSpace;
        // Leading blanks are lost on reading because they merge with the gap after the key, but
        // the double blank inside the name has to survive.
        written.names[1] = QStringLiteral("  inner  blanks kept");
        const QByteArray text = formatVoiFile(written, c.shift);
        EXPECT_TRUE(QString::fromLatin1(text).contains(QStringLiteral("ReferenceSpace:             ") + c.spaceWord))
            << c.name;
        VOISet read;
        // Gives the target set a defined colour table before parsing; entry 1 must then come back
        // as 255, 0, 10 from the file and not from this table.
        resetVOIColors(read);
        ASSERT_EQ(parseVoiFile(QString::fromLatin1(text), QStringLiteral("/tmp/a.voi"), c.shift, read),
                  VoiReadStatus::Read)
            << c.name;
        EXPECT_EQ(read.referenceSpace, c.referenceSpace) << c.name;
        EXPECT_EQ(read.NrOfVOIs, 2) << c.name;
        EXPECT_EQ(read.names, (QStringList{QStringLiteral("Left FFA"), QStringLiteral("inner  blanks kept")}))
            << c.name;
        EXPECT_EQ(read.voxelCounts, written.voxelCounts) << c.name;
        EXPECT_EQ(read.firstVoxel, written.firstVoxel) << c.name;
        EXPECT_EQ(read.coordinates, written.coordinates) << c.name;
        EXPECT_EQ(rgb(read, 1), (std::vector<int>{255, 0, 10})) << c.name;
        EXPECT_EQ(read.originalVMRResolution[2], 1.5f) << c.name;
        EXPECT_EQ(read.originalVMROffset[1], 12) << c.name;
        EXPECT_EQ(read.currentVOIFile, QStringLiteral("/tmp/a.voi")) << c.name;
        // A set just read counts as unmodified and remembers the path it came from, unlike one
        // built with appendVOI, which is marked modified and has no file.
        EXPECT_EQ(read.modified, 0) << c.name;
    }
}

// One set is parsed into twice, so values missing from the older text must either be put back to
// defaults or be left alone. The resolution 3 set here has to return to 1, while the red value 7
// has to stay.
TEST(VoiFile, OlderVersionsUseTheDefaults) {
    VOISet set = twoVOIs();
    set.originalVMRResolution[0] = 3;
    set.colorRed[0] = 7;
    const QString version1 = QStringLiteral(
        "FileVersion: 1\nReferenceSpace: tal\nNrOfVOIs: 1\nNameOfVOI: old one\nNrOfVoxels: 2\n-10 20 -30\n1 2 3\n");
    // The reference space word is matched without regard to case, and Talairach coordinates ignore
    // the shift: with padOffset applied, -10 20 -30 would have become -8 20 -25.
    ASSERT_EQ(parseVoiFile(version1, QStringLiteral("old.voi"), padOffset, set), VoiReadStatus::Read);
    EXPECT_EQ(set.referenceSpace, 3);
    EXPECT_EQ(set.originalVMRResolution[0], 1.0f);
    EXPECT_EQ(set.originalVMRFramingCubeDim, 256);
    EXPECT_EQ(set.colorRed[0], 7) << "a version-1 file has no colours";
    EXPECT_EQ(set.names, QStringList{QStringLiteral("old one")});
    EXPECT_EQ(set.coordinates, (QVector<int>{-10, 20, -30, 1, 2, 3}));

    // Covers carriage returns at the line ends and a naming convention line, neither of which may
    // disturb the values. The name must come out as "x" with no trailing carriage return.
    const QString version3 = QStringLiteral("FileVersion: 3\r\nReferenceSpace: ACPC\r\nSubjectVOINamingConvention: "
                                            "<SUBJ>_<VOI>\r\nNrOfVOIs: 1\r\nNameOfVOI: x\r\nColorOfVOI: 1 2 3\r\n"
                                            "NrOfVoxels: 1\r\n4 5 6\r\n");
    ASSERT_EQ(parseVoiFile(version3, QStringLiteral("v3.voi"), nullptr, set), VoiReadStatus::Read);
    EXPECT_EQ(set.referenceSpace, 2);
    EXPECT_EQ(set.names, QStringList{QStringLiteral("x")});
    EXPECT_EQ(rgb(set, 0), (std::vector<int>{1, 2, 3}));
}

// Parsing is all or nothing: a fault in the very last voxel must not leave earlier VOIs in the
// caller's set.
TEST(VoiFile, RefusalsLeaveTheSetUnchanged) {
    const QString golden = QString::fromLatin1(goldenFile("two.voi"));
    struct Case {
        std::string name;
        QString text;
        VoiReadStatus status;
    };
    // Each edit is made on a copy, as replace changes the string it is called on. If a search text
    // no longer occurred in the golden file, the unedited text would parse as Read and the case
    // would fail, so a stale pattern can't pass unnoticed. The range cases depend on padOffset: -6
    // + 5 gives -1, just below the cube, and 254 + 2 gives 256, just above the last index 255.
    std::vector<Case> cases = {
        {"version 5",
         QString(golden).replace(QStringLiteral("FileVersion:                4"),
                                 QStringLiteral("FileVersion:                5")),
         VoiReadStatus::NewerVersion},
        {"no VOIs", QStringLiteral("FileVersion: 2\nReferenceSpace: MNDR\nNrOfVOIs: 0\n"), VoiReadStatus::NoVOIs},
        {"negative VOI count", QStringLiteral("FileVersion: 2\nReferenceSpace: MNDR\nNrOfVOIs: -2\n"),
         VoiReadStatus::Damaged},
        {"huge VOI count", QStringLiteral("FileVersion: 2\nReferenceSpace: MNDR\nNrOfVOIs: 2000000000\n"),
         VoiReadStatus::Damaged},
        {"colour above 255", QString(golden).replace(QStringLiteral("255 0 10"), QStringLiteral("256 0 10")),
         VoiReadStatus::Damaged},
        {"negative voxel count",
         QString(golden).replace(QStringLiteral("NrOfVoxels: 1"), QStringLiteral("NrOfVoxels: -1")),
         VoiReadStatus::Damaged},
        {"voxel count beyond the file",
         QString(golden).replace(QStringLiteral("NrOfVoxels: 1"), QStringLiteral("NrOfVoxels: 1000000000")),
         VoiReadStatus::Damaged},
        {"coordinate beyond the cube",
         QString(golden).replace(QStringLiteral("98 101 97"), QStringLiteral("98 300 97")),
         VoiReadStatus::OutsideVolume},
        {"negative coordinate", QString(golden).replace(QStringLiteral("98 101 97"), QStringLiteral("98 101 -6")),
         VoiReadStatus::OutsideVolume},
        {"shift carries it beyond the cube",
         QString(golden).replace(QStringLiteral("98 101 97"), QStringLiteral("254 101 97")),
         VoiReadStatus::OutsideVolume},
        {"Talairach beyond the cube",
         QStringLiteral("FileVersion: 2\nReferenceSpace: TAL\nNrOfVOIs: 1\nNameOfVOI: t\nColorOfVOI: 1 2 3\n"
                        "NrOfVoxels: 1\n0 -300 0\n"),
         VoiReadStatus::OutsideVolume},
    };
    // Cuts the golden text after every word up to the one before the final coordinate, so each
    // piece lacks at least the closing 97. Stopping there matters, because a text that holds all
    // the coordinates need not be damaged. Joining with line breaks puts each word on its own
    // line.
    const QStringList words = golden.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const int lastCoordinate = static_cast<int>(words.lastIndexOf(QStringLiteral("97")));
    for (int cut = 1; cut <= lastCoordinate; cut++)
        cases.push_back({"cut after word " + std::to_string(cut), words.mid(0, cut).join(QLatin1Char('\n')),
                         VoiReadStatus::Damaged});
    for (const Case& c : cases) {
        VOISet set = twoVOIs();
        // The golden file names this VOI "Left FFA", so a partly applied parse would overwrite the
        // marker and be seen.
        set.names[0] = QStringLiteral("kept");
        EXPECT_EQ(parseVoiFile(c.text, QStringLiteral("x.voi"), padOffset, set), c.status) << c.name;
        EXPECT_EQ(set.names[0], QStringLiteral("kept")) << c.name;
        EXPECT_EQ(set.NrOfVOIs, 2) << c.name;
        EXPECT_EQ(set.coordinates.size(), 9) << c.name;
        EXPECT_EQ(set.referenceSpace, 1) << c.name;
    }
}

// The table fills the first entries, the entries from 6 to 254 are white, and 255 lies outside the
// reset. It reads as black at first only because the reset leaves its initial zeros alone, which
// the second reset confirms with the value 9.
TEST(VoiSet, ResetColours) {
    VOISet set;
    resetVOIColors(set);
    EXPECT_EQ(rgb(set, 0), (std::vector<int>{138, 169, 217}));
    EXPECT_EQ(rgb(set, 3), (std::vector<int>{237, 120, 255}));
    EXPECT_EQ(rgb(set, 5), (std::vector<int>{153, 51, 51}));
    EXPECT_EQ(rgb(set, 6), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(set, 254), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(set, 255), (std::vector<int>{0, 0, 0}));
    set.colorRed[255] = 9;
    set.colorRed[100] = 9;
    set.selectedVOI = 4;
    set.colorLimit = 3;
    resetVOIColors(set);
    EXPECT_EQ(set.colorRed[255], 9) << "entry 255 keeps its value";
    EXPECT_EQ(set.colorRed[100], 255);
    EXPECT_EQ(set.selectedVOI, -1);
    EXPECT_EQ(set.colorLimit, 255);
}

// The label array runs with x fastest, then y, then z, so the index is x + 3 * (y + 2 * z). Index
// 5 is therefore (2, 1, 0), index 9 is (0, 1, 1), and the results keep that order.
TEST(VoiSet, LabelVoxelsInScanOrder) {
    // 3 x 2 x 2 labels; label 4 at (1, 0, 0), (2, 1, 0) and (0, 1, 1).
    const unsigned char labels[12] = {0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0};
    const int ac[3] = {100, 110, 120};
    EXPECT_EQ(labelVoxelCoordinates(labels, 3, 2, 2, 4, false, ac, false), (QVector<int>{1, 0, 0, 2, 1, 0, 0, 1, 1}));
    // With the first flag set, a voxel (x, y, z) becomes (ac[2] - z, ac[0] - x, ac[1] - y). For
    // (2, 1, 0) that is 120 - 0, 100 - 2, 110 - 1, or (120, 98, 109). The second flag then negates
    // only the first of the three.
    EXPECT_EQ(labelVoxelCoordinates(labels, 3, 2, 2, 4, true, ac, false),
              (QVector<int>{120, 99, 110, 120, 98, 109, 119, 100, 109}));
    EXPECT_EQ(labelVoxelCoordinates(labels, 3, 2, 2, 4, true, ac, true),
              (QVector<int>{-120, 99, 110, -120, 98, 109, -119, 100, 109}));
    // 260 modulo 256 is 4, so the same three voxels are found, which makes nine numbers.
    EXPECT_EQ(labelVoxelCoordinates(labels, 3, 2, 2, 260, false, ac, false).size(), 9) << "labels count modulo 256";
    EXPECT_TRUE(labelVoxelCoordinates(labels, 3, 2, 2, 5, false, ac, false).isEmpty());
}

TEST(VoiSet, AppendedVOIsFollowEachOther) {
    VOISet set;
    resetVOIColors(set);
    // A leftover name with no VOI counted: the first append has to clear it, or the names would
    // sit one place off from the counts and colours.
    set.names = {QStringLiteral("left over")};
    set.referenceSpace = 0;
    appendVOI(set, QStringLiteral("VOI 1"), {1, 2, 3, 4, 5, 6}, QColor(255, 40, 50), 2);
    appendVOI(set, QStringLiteral("VOI 2"), {7, 8, 9}, QColor(80, 255, 80), 3);
    // An empty name is stored as it is, but the colour passed along with it is ignored. The
    // differing reference space 3 is ignored as well, since the first append fixed it at 2.
    appendVOI(set, QString(), {10, 11, 12}, QColor(1, 1, 1), 3);
    EXPECT_EQ(set.referenceSpace, 2) << "taken when the set starts";
    EXPECT_EQ(set.NrOfVOIs, 3);
    EXPECT_EQ(set.names, (QStringList{QStringLiteral("VOI 1"), QStringLiteral("VOI 2"), QString()}));
    EXPECT_EQ(set.voxelCounts, (QVector<int>{2, 1, 1}));
    // Each start is the sum of the voxel counts before it: 0, then 2, then 2 + 1.
    EXPECT_EQ(set.firstVoxel, (QVector<int>{0, 2, 3}));
    EXPECT_EQ(set.coordinates, (QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(rgb(set, 0), (std::vector<int>{255, 40, 50}));
    EXPECT_EQ(rgb(set, 1), (std::vector<int>{80, 255, 80}));
    EXPECT_EQ(rgb(set, 2), (std::vector<int>{245, 219, 158})) << "an unnamed VOI keeps the table colour";
    EXPECT_EQ(set.modified, 1);
    EXPECT_EQ(set.currentVOIFile, QString());
}

// The values of mapValues are grouped by map, then by voxel: two maps with three values each,
// matching NrOfIncludedMaps and NrOfVoxels. The negative, tiny and four-digit numbers pin down the
// number formatting beyond the usual column width.
TEST(VomFile, WriterMatchesGoldenFile) {
    VOMRecord r;
    r.NrOfVOMs = 1;
    r.name = QStringLiteral("_RFE");
    r.color = QColor(255, 128, 0);
    r.NrOfVoxels = 3;
    r.x = {5, 99, 1000};
    r.y = {12, 100, -3};
    r.z = {140, 101, 7};
    r.OriginalVMRFile = QStringLiteral("head.vmr");
    r.NrOfIncludedMaps = 2;
    r.VMPIndex = {0, 4};
    r.MapType = {23, 1};
    r.FromVMPFile = QStringLiteral("/data/rfe/weights.vmp");
    r.mapValues = {{0.25f, 3.1415927f, -0.000001f}, {-12.5f, 0.0f, 123.456f}};
    const int box[6] = {3, 120, -1, 250, 0, 17};
    std::copy(box, box + 6, r.BoundingBox);
    r.ResolutionRelativeToVMR = 3;
    r.LeftRightConvention = 1;
    QByteArray text;
    ASSERT_TRUE(formatVomFile(r, text));
    EXPECT_EQ(QString::fromLatin1(text), QString::fromLatin1(goldenFile("two-maps.vom")));
}

TEST(VomFile, PlainRecordAndRefusals) {
    VOMRecord r;
    r.NrOfVOMs = 1;
    r.NrOfVoxels = 1;
    r.x = {5};
    r.y = {12};
    r.z = {140};
    QByteArray text;
    ASSERT_TRUE(formatVomFile(r, text));
    const QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    // Coordinates are padded to three characters, so 5 takes two leading blanks and 140 takes
    // none.
    EXPECT_TRUE(lines.contains(QStringLiteral("  5  12 140")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IncludeVMPValues:           0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("BoundingBox:                -1 -1   -1 -1   -1 -1")));

    // Every case breaks the agreement between a count and the arrays it describes. The counts are
    // plain fields that nothing ties to the array sizes, so formatVomFile has to compare them
    // before it indexes.
    struct Case {
        std::string name;
        std::function<void(VOMRecord&)> spoil;
    };
    const std::vector<Case> cases = {
        {"more voxels than coordinates", [](VOMRecord& v) { v.NrOfVoxels = 2; }},
        {"a map without values",
         [](VOMRecord& v) {
             v.NrOfIncludedMaps = 1;
             v.VMPIndex = {0};
             v.MapType = {1};
         }},
        {"a map without index",
         [](VOMRecord& v) {
             v.NrOfIncludedMaps = 1;
             v.mapValues = {{1.0f}};
         }},
        {"negative count", [](VOMRecord& v) { v.NrOfVoxels = -1; }},
    };
    for (const Case& c : cases) {
        VOMRecord spoilt = r;
        c.spoil(spoilt);
        QByteArray ignored;
        EXPECT_FALSE(formatVomFile(spoilt, ignored)) << c.name;

        QTemporaryDir dir;
        // Created anew for each case, so the expected single message can't include one from an
        // earlier case.
        RecordingDialogHandler dialogs;
        const QString path = dir.filePath(QStringLiteral("a.vom"));
        spoilt.writeVOMFile(path);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].text,
                  QStringLiteral("ERROR: VOI-VMP (VOM) record does not hold the voxels and maps it counts: ") + path)
            << c.name;
        // The record is checked before the file is opened, so a refusal leaves no empty file
        // behind.
        EXPECT_FALSE(QFile::exists(path)) << c.name;
    }
}

TEST(VomFile, WritingReportsFailures) {
    QTemporaryDir dir;
    VOMRecord r;
    r.NrOfVOMs = 1;
    r.NrOfVoxels = 1;
    r.x = {5};
    r.y = {12};
    r.z = {140};
    {
        RecordingDialogHandler dialogs;
        // An empty path means there is nothing to write and is passed over without a message.
        r.writeVOMFile(QString());
        EXPECT_TRUE(dialogs.messages.isEmpty());
        const QString path = dir.filePath(QStringLiteral("b.vom"));
        r.writeVOMFile(path);
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_TRUE(readBytes(path).contains("  5  12 140\n"));
    }
    {
        RecordingDialogHandler dialogs;
        // The folder "none" is never created, so opening the file fails and the user gets a
        // warning.
        const QString path = dir.filePath(QStringLiteral("none/b.vom"));
        r.writeVOMFile(path);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Can not open VOI-VMP (VOM) file: ") + path);
    }
    {
        RecordingDialogHandler dialogs;
        const QString path = dir.filePath(QStringLiteral("big.vom"));
        ASSERT_TRUE(writeBytes(path, "old"));
        // Raises the VOM count so that the output outgrows the 2000 byte limit and the failure
        // comes while writing, not on opening.
        r.NrOfVOMs = 500;
        {
            // The inner block ends the life of the limit before the checks. The old content must
            // still be there afterwards, so a failed write may not truncate or replace the
            // existing file.
            const FileSizeLimit diskFull(2000);
            r.writeVOMFile(path);
        }
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Can not write VOI-VMP (VOM) file: ") + path);
        EXPECT_FALSE(dialogs.messages[0].informative.isEmpty());
        EXPECT_EQ(readBytes(path), QByteArray("old"));
    }
}

TEST(VoiFile, HostileNumbersAreRefused) {
    const QString golden = QString::fromLatin1(goldenFile("two.voi"));
    struct Case {
        std::string name;
        QString find;
        QString value;
        VoiReadStatus status;
    };
    std::vector<Case> cases;
    const QString coordinate = QStringLiteral("98 101 97");
    const QString resolution = QStringLiteral("OriginalVMRResolutionX:     1");
    // The z coordinate is shifted by the padding offset 5 before its range test, in 64 bits.
    const std::vector<std::pair<QString, VoiReadStatus>> coordinates = {
        {"nan", VoiReadStatus::Damaged},
        {"inf", VoiReadStatus::Damaged},
        {"-1", VoiReadStatus::Read},
        {"0", VoiReadStatus::Read},
        {"1e60", VoiReadStatus::Damaged},
        {"2147483647", VoiReadStatus::OutsideVolume},
        {"-2147483648", VoiReadStatus::OutsideVolume},
        {"abc", VoiReadStatus::Damaged},
    };
    // Only the z value changes. With the offset 5, -1 becomes 4 and 0 becomes 5, both inside the
    // cube, while 2147483647 + 5 would wrap to a negative number in 32 bits. Text that is no
    // number, or too large for an integer, counts as damage and not as a position outside the
    // volume.
    for (const auto& [value, status] : coordinates)
        cases.push_back({"coordinate " + value.toStdString(), coordinate, "98 101 " + value, status});
    // A resolution has to be positive and finite as a float: 0 and the negatives fail, and 1e60 is
    // beyond the float range, but 2147483647 is accepted because no upper limit applies.
    const std::vector<std::pair<QString, VoiReadStatus>> resolutions = {
        {"nan", VoiReadStatus::Damaged}, {"inf", VoiReadStatus::Damaged},         {"-1", VoiReadStatus::Damaged},
        {"0", VoiReadStatus::Damaged},   {"1e60", VoiReadStatus::Damaged},        {"2147483647", VoiReadStatus::Read},
        {"abc", VoiReadStatus::Damaged}, {"-2147483648", VoiReadStatus::Damaged},
    };
    for (const auto& [value, status] : resolutions)
        cases.push_back({"resolution " + value.toStdString(), resolution, "OriginalVMRResolutionX: " + value, status});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this check, a search text missing from the golden file would leave it unedited,
        // and the cases that expect Read could pass without testing their value.
        ASSERT_TRUE(golden.contains(c.find));
        VOISet set = twoVOIs();
        set.names[0] = QStringLiteral("kept");
        const VoiReadStatus status = parseVoiFile(QString(golden).replace(c.find, c.value), "x.voi", padOffset, set);
        EXPECT_EQ(status, c.status);
        if (status != VoiReadStatus::Read) {
            EXPECT_EQ(set.names[0], QStringLiteral("kept"));
        } else if (c.name.rfind("coordinate", 0) == 0) {
            // Takes the third field of the replaced text and adds the z offset, so "98 101 -1"
            // must end up as 4 in memory.
            EXPECT_EQ(set.coordinates.last(), c.value.section(' ', 2).toInt() + padOffset[2]);
        }
    }
}

} // namespace
