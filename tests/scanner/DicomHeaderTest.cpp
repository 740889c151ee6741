// The DICOM header parser: byte order and value-representation detection, the element walk,
// the stored fields and every refusal with its exact message.
#include "scanner/DicomHeader.h"
#include "support/DicomBuilder.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The elements of a typical functional image, in the data set's encoding.
DicomBuilder& typicalElements(DicomBuilder& b) {
    // The tags are added in ascending order, and the chain hands back the builder it was given, so
    // typicalFile can go on with later groups. Several values have an odd number of characters;
    // the expectations in expectTypicalFields show how those come back.
    return b.text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\M\\ND")
        .text(0x0008, 0x0060, "CS", "MR")
        .text(0x0008, 0x0070, "LO", "SIEMENS")
        .text(0x0008, 0x0080, "LO", "Site")
        .text(0x0008, 0x1030, "LO", "Study")
        .text(0x0008, 0x103E, "LO", "ep2d_bold")
        .text(0x0008, 0x1090, "LO", "Model")
        .text(0x0010, 0x0010, "PN", "Doe^Jane")
        .text(0x0018, 0x0050, "DS", "3")
        .text(0x0018, 0x0080, "DS", "2000")
        .text(0x0018, 0x0087, "DS", "3")
        .text(0x0018, 0x0088, "DS", "3.5")
        .text(0x0018, 0x5100, "CS", "HFS")
        .text(0x0020, 0x0011, "IS", "5")
        .text(0x0020, 0x0012, "IS", "12")
        .text(0x0020, 0x0013, "IS", "130")
        .text(0x0020, 0x0032, "DS", "-96.5\\-110.25\\-40")
        .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
        .text(0x0020, 0x0105, "IS", "200")
        .us(0x0028, 0x0010, 96)
        .us(0x0028, 0x0011, 64)
        .text(0x0028, 0x0030, "DS", "0.5\\0.75")
        .us(0x0028, 0x0100, 16);
}

// The three flags span the encodings under test: byte order of the data set, explicit or implicit
// value representation, and with or without the part that meta() writes. The private group 0029
// element sits between group 0028 and the pixel data, so the walk also has to pass a group that
// none of the expectations read.
QByteArray typicalFile(bool bigEndian, bool explicitVR, bool withMeta) {
    DicomBuilder b(bigEndian, explicitVR);
    if (withMeta)
        b.meta();
    // typicalElements returns the same b it was handed, so the chain after it appends to the local
    // builder and b.bytes holds the whole file.
    typicalElements(b).text(0x0029, 0x0010, "LO", "SIEMENS CSA HEADER").pixelData(QVector<uint16_t>(16, 300));
    return b.bytes;
}

// One row of the table behind the parameterised test. The name is a plain pointer, so it has to be
// a string literal or something else that outlives the test run.
struct HeaderCase {
    const char* name;
    // A function rather than finished bytes, so a file is built only when its own test runs; one
    // of them is over a million bytes long.
    std::function<QByteArray()> file;
    bool parsed;
    // Parsed cases have to fill this in as well, but the test reads kind and message only when
    // parsed is false.
    MessageKind kind; // of the message when not parsed
    QString message;  // "%1" stands for the file's path
    // May be left empty, as the refused cases do; the test looks before it calls.
    std::function<void(const DicomHeaderInfo&)> check;
};

// Text fields keep the blank that pads an odd length to an even one: "SIEMENS" has 7 characters
// and comes back as "SIEMENS " with 8, while "MR" and "Doe^Jane" are even and come back unchanged.
// Code that compares these fields must allow for that blank.
void expectTypicalFields(const DicomHeaderInfo& info) {
    EXPECT_STREQ(info.imageType, "ORIGINAL\\PRIMARY\\M\\ND ");
    EXPECT_STREQ(info.modality, "MR");
    EXPECT_STREQ(info.manufacturer, "SIEMENS ");
    EXPECT_STREQ(info.institutionName, "Site");
    EXPECT_STREQ(info.studyDescription, "Study ");
    EXPECT_STREQ(info.seriesDescription, "ep2d_bold ");
    EXPECT_STREQ(info.manufacturerModelName, "Model ");
    EXPECT_STREQ(info.patientName, "Doe^Jane");
    EXPECT_FLOAT_EQ(info.sliceThickness, 3.0f);
    EXPECT_STREQ(info.repetitionTime, "2000");
    EXPECT_STREQ(info.magneticFieldStrength, "3 ");
    EXPECT_FLOAT_EQ(info.spacingBetweenSlices, 3.5f);
    // The distance follows Spacing Between Slices (3.5) and not the thickness (3) when both are
    // present.
    EXPECT_FLOAT_EQ(info.sliceDistance, 3.5f);
    EXPECT_STREQ(info.patientPosition, "HFS ");
    EXPECT_EQ(info.seriesNumber, 5);
    EXPECT_EQ(info.acquisitionNumber, 12);
    EXPECT_EQ(info.instanceNumber, 130);
    EXPECT_STREQ(info.imagePositionPatient, "-96.5\\-110.25\\-40 ");
    EXPECT_STREQ(info.imageOrientationPatient, "1\\0\\0\\0\\1\\0 ");
    EXPECT_STREQ(info.numberOfTemporalPositions, "200 ");
    EXPECT_EQ(info.rows, 96);
    EXPECT_EQ(info.columns, 64);
    // The element's text is "0.5\0.75": the first number is the spacing in Y, the second the one
    // in X. The two differ here so that a swap would fail the test.
    EXPECT_FLOAT_EQ(info.pixelSpacingY, 0.5f);
    EXPECT_FLOAT_EQ(info.pixelSpacingX, 0.75f);
    EXPECT_EQ(info.bitsAllocated, 16);
}

// A private element whose value holds a pixel-data tag: the search finds it, the walk skips it.
DicomBuilder withTagInValue() {
    // The refusal cases built on this get past the search without holding real pixel data, so they
    // fail in the walk itself. Without the planted tag they would be turned down earlier, with the
    // message that the file appears not to be a Dicom file.
    DicomBuilder b(false, true);
    // The four bytes are the tag 7FE0,0010 in little-endian order. The length has to be given
    // because the last byte is zero, and a QByteArray made from the bare literal would stop after
    // three.
    b.meta().element(0x0009, 0x0001, "OB", QByteArray("\xe0\x7f\x10\x00", 4));
    return b;
}

// Four table cases share this text: a length above the limit, a skip beyond the file, data that
// end without a later group, and an undefined length without a delimiter. The message alone does
// not tell them apart.
const QString readPastEnd = QStringLiteral("ERROR: Read past the end of file, can not read file as regular DICOM!");

// Each row pairs a file with either the fields it must yield or the one message it must cause.
// Rows that parse come first, then the refusals. A new row needs a name of its own, because the
// name becomes part of the test's name.
std::vector<HeaderCase> headerCases() {
    return {
        {"LittleEndianExplicitWithMeta",
         [] { return typicalFile(false, true, true); },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             // In these fields 1 means little endian and 2 big endian.
             EXPECT_EQ(info.byteOrder, 1);
             EXPECT_EQ(info.dataSetByteOrder, 1);
             EXPECT_TRUE(info.explicitVR);
             expectTypicalFields(info);
         }},
        {"BigEndianDataSetBehindLittleEndianMeta",
         [] { return typicalFile(true, true, true); },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             // The meta group stays little endian even when the data set behind it is big endian,
             // so the two fields differ here. Reading the elements with byteOrder instead of
             // dataSetByteOrder would swap every tag and number.
             EXPECT_EQ(info.byteOrder, 1);
             EXPECT_EQ(info.dataSetByteOrder, 2);
             EXPECT_TRUE(info.explicitVR);
             expectTypicalFields(info);
         }},
        {"AcrNemaImplicitWithoutPreamble",
         [] { return typicalFile(false, false, false); },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             EXPECT_EQ(info.byteOrder, 1);
             EXPECT_FALSE(info.explicitVR);
             expectTypicalFields(info);
         }},
        {"BigEndianAcrNemaImplicit",
         [] { return typicalFile(true, false, false); },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             // Without a meta group there is only one encoding in the file, so both fields report
             // big endian.
             EXPECT_EQ(info.byteOrder, 2);
             EXPECT_EQ(info.dataSetByteOrder, 2);
             expectTypicalFields(info);
         }},
        {"PixelDataAsOBCountsAsImplicit",
         [] { return DicomBuilder(false, true).meta().pixelData(QVector<uint16_t>(4, 1), "OB").bytes; },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) { EXPECT_FALSE(info.explicitVR); }},
        {"PatientNameOf50CharactersIsStored",
         [] {
             // 50 is the longest patient name shown to be kept, and as an even length it comes
             // back without a padding blank.
             DicomBuilder b(false, true);
             return b.meta().text(0x0010, 0x0010, "PN", QString(50, 'N')).pixelData({1}).bytes;
         },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) { EXPECT_EQ(QString::fromLatin1(info.patientName), QString(50, 'N')); }},
        {"PatientNameOf51CharactersIsSkipped",
         [] {
             // A value that is too long for its field does not refuse the file: the field gets the
             // marker "<skipped>" and the walk goes on to the pixel data.
             DicomBuilder b(false, true);
             return b.meta().element(0x0010, 0x0010, "PN", QByteArray(51, 'N'), 'N').pixelData({1}).bytes;
         },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) { EXPECT_STREQ(info.patientName, "<skipped>"); }},
        {"ImageTypeOf100StoredStudyDescriptionOf51Skipped",
         [] {
             // The limits differ by field: 100 characters still fit the image type, while 52 bytes
             // are already too many for the study description.
             DicomBuilder b(false, true);
             return b.meta()
                 .text(0x0008, 0x0008, "CS", QString(100, 'T'))
                 .element(0x0008, 0x1030, "LO", QByteArray(52, 'S'))
                 .pixelData({1})
                 .bytes;
         },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             EXPECT_EQ(QString::fromLatin1(info.imageType), QString(100, 'T'));
             EXPECT_STREQ(info.studyDescription, "<skipped>");
         }},
        {"UndefinedLengthSequenceIsSkipped",
         [] {
             // The nested item carries Rows 7 and a manufacturer, both of which are also fields of
             // the image itself. The walk has to jump to the end of the sequence and then find the
             // real Rows of 80.
             DicomBuilder b(false, true);
             DicomBuilder item(false, true);
             item.us(0x0028, 0x0010, 7).text(0x0008, 0x0070, "LO", "NESTED");
             return b.meta().undefinedSequence(0x0008, 0x1140, item.bytes).us(0x0028, 0x0010, 80).pixelData({1}).bytes;
         },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             EXPECT_EQ(info.rows, 80);
             // This is the check that proves the skip. Rows would read 80 even if the item had
             // been walked, since the outer element comes later and would replace the 7; the
             // manufacturer occurs only inside the item.
             EXPECT_STREQ(info.manufacturer, "");
         }},
        // Without Spacing Between Slices the slices lie side by side: the distance is the thickness.
        {"SpacingAbsentGivesTheThicknessAsSliceDistance",
         [] { return DicomBuilder(false, true).meta().text(0x0018, 0x0050, "DS", "3").pixelData({1}).bytes; },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) {
             EXPECT_FLOAT_EQ(info.sliceDistance, 3.0f);
             EXPECT_FLOAT_EQ(info.sliceThickness, 3.0f);
         }},
        {"LargePixelDataEndTheWalkWithoutTheLengthLimit",
         [] {
             // Only the header of the pixel data is written, with a length of 936 x 936 x 2 =
             // 1752192 and no value behind it. That is more than the 1050001 refused as an element
             // length further down, so the walk must stop at this tag before it checks the length
             // or tries to skip the value.
             return DicomBuilder(false, true)
                 .meta()
                 .us(0x0028, 0x0010, 936)
                 .header(0x7FE0, 0x0010, "OW", 1752192)
                 .bytes;
         },
         true,
         MessageKind::Warning,
         {},
         [](const DicomHeaderInfo& info) { EXPECT_EQ(info.rows, 936); }},
        {"PixelTagOnlyBeyondTheSearchWindow",
         [] {
             // The file is well formed and does have pixel data, but 200000 bytes of private value
             // push the tag out of the part that is searched. It gets the same message as a file
             // without the tag.
             DicomBuilder b(false, true);
             return b.meta().element(0x0009, 0x1010, "OB", QByteArray(200000, '\0')).pixelData({1}).bytes;
         },
         false,
         MessageKind::Warning,
         QStringLiteral("INFO: The file \"%1\" appears not to be a Dicom file!"),
         {}},
        {"NoPixelTagAtAll",
         [] { return DicomBuilder(false, true).meta().us(0x0028, 0x0010, 8).bytes; },
         false,
         MessageKind::Warning,
         QStringLiteral("INFO: The file \"%1\" appears not to be a Dicom file!"),
         {}},
        {"ShorterThanThePreamble",
         [] { return DicomBuilder(false, false).us(0x0028, 0x0010, 8).pixelData({1}).bytes; },
         false,
         MessageKind::Warning,
         QStringLiteral("ERROR: Can not set file pointer in file !"),
         {}},
        {"DicmWithoutMetaGroup",
         [] {
             // The 128 bytes and "DICM" are written by hand because meta() would add the group
             // 0002 elements too. Here the data set follows the magic directly, and that is
             // refused rather than read as a file without meta data.
             DicomBuilder b(false, true);
             b.raw(QByteArray(128, '\0')).raw("DICM");
             return b.us(0x0028, 0x0010, 8).pixelData({1}).bytes;
         },
         false,
         MessageKind::Warning,
         QStringLiteral("ERROR: Could not find expected metaheader group (02,00) in DICOM file!"),
         {}},
        {"ElementLengthAboveTheLimit",
         [] { return withTagInValue().header(0x0009, 0x1010, "OB", 1050001).raw(QByteArray(1050001, '\0')).bytes; },
         false,
         MessageKind::Warning,
         readPastEnd,
         {}},
        {"SkipBeyondTheFile",
         [] { return withTagInValue().header(0x0009, 0x1010, "OB", 5000).raw(QByteArray(10, '\0')).bytes; },
         false,
         MessageKind::Warning,
         readPastEnd,
         {}},
        {"DataEndWithoutALaterGroup",
         [] { return withTagInValue().us(0x0028, 0x0010, 8).bytes; },
         false,
         MessageKind::Warning,
         readPastEnd,
         {}},
        {"UndefinedLengthWithoutDelimitation",
         [] { return withTagInValue().header(0x0008, 0x1140, "SQ", 0xFFFFFFFFu).raw(QByteArray(40, '\1')).bytes; },
         false,
         MessageKind::Warning,
         readPastEnd,
         {}},
        {"RowsWithLength4",
         [] {
             // Rows is a two-byte number, so a length of 4 contradicts its type. This is a
             // critical message, not a warning like the refusals above, and the same rule holds
             // for Columns and Bits Allocated in the next two cases.
             return DicomBuilder(false, true)
                 .meta()
                 .element(0x0028, 0x0010, "US", QByteArray(4, '\1'))
                 .pixelData({1})
                 .bytes;
         },
         false,
         MessageKind::Critical,
         QStringLiteral("CRITICAL ERROR: Inconsistent information in DICOM file at \"Rows\" key (0028,0010)!"),
         {}},
        {"ColumnsWithLength4",
         [] {
             return DicomBuilder(false, true)
                 .meta()
                 .element(0x0028, 0x0011, "US", QByteArray(4, '\1'))
                 .pixelData({1})
                 .bytes;
         },
         false,
         MessageKind::Critical,
         QStringLiteral("CRITICAL ERROR: Inconsistent information in DICOM file at \"Columns\" key (0028,0011)!"),
         {}},
        {"BitsAllocatedWithLength4",
         [] {
             return DicomBuilder(false, true)
                 .meta()
                 .element(0x0028, 0x0100, "US", QByteArray(4, '\1'))
                 .pixelData({1})
                 .bytes;
         },
         false,
         MessageKind::Critical,
         QStringLiteral(
             "CRITICAL ERROR: Inconsistent information in DICOM file at \"Bits Allocated\" key (0028,0100)!"),
         {}},
    };
}

// Adds nothing to the gtest base class; each case sets up its own directory, dialog recorder and
// record inside the test body.
class DicomHeaderFiles : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DicomHeaderFiles, ParseOrRefuseWithTheMessage) {
    const HeaderCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.dcm"));
    ASSERT_TRUE(writeBytes(path, c.file()));
    // The recorder is not passed to the reader, yet the reader's messages arrive in it, so it has
    // to exist before the call.
    RecordingDialogHandler dialogs;
    DicomHeaderInfo info;
    // The parser leaves fields alone that a file does not mention, so checks such as an empty
    // manufacturer hold only on a record that was reset first.
    resetDicomHeaderInfo(info);
    int detected = 0;
    EXPECT_EQ(readDicomHeaderFile(path, info, &detected), c.parsed);
    if (c.parsed) {
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
        // The order reported to the caller is that of the data set, not of the meta group: 2 for a
        // big-endian data set behind little-endian meta data.
        EXPECT_EQ(detected, info.dataSetByteOrder);
    } else {
        // An ASSERT, because the lines below index the first message and must not run on an empty
        // list. It also demands that a refusal shows exactly one box.
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, c.kind);
        // Only some messages name the file. Calling arg() on a text without "%1" would make Qt
        // print a warning about a missing placeholder.
        EXPECT_EQ(dialogs.messages[0].text, c.message.contains("%1") ? c.message.arg(path) : c.message);
        EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    }
    // Calling an empty std::function throws std::bad_function_call.
    if (c.check)
        c.check(info);
}

// gtest accepts only letters, digits and underscores in such names and requires them to be unique,
// so the case names have no blanks.
INSTANTIATE_TEST_SUITE_P(Cases, DicomHeaderFiles, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The null third argument is allowed: a caller that does not need the detected byte order can
// leave it out. Comparing the whole list also shows that no second message follows.
TEST(DicomHeader, MissingFileGetsTheOpenMessage) {
    RecordingDialogHandler dialogs;
    DicomHeaderInfo info;
    EXPECT_FALSE(readDicomHeaderFile(QStringLiteral("/nonexistent/a.dcm"), info, nullptr));
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("ERROR - Can not open DICOM file: \"/nonexistent/a.dcm\" !")});
}

// The second file holds only Columns and pixel data. Its 128 replaces the 64 of the first file,
// while Rows, patient name and series number still come from the first. Whoever reuses a record
// for another file must call resetDicomHeaderInfo in between, or old values will pass for new
// ones.
TEST(DicomHeader, RecordIsNotResetBetweenFiles) {
    DicomHeaderInfo info;
    resetDicomHeaderInfo(info);
    const QByteArray first = typicalFile(false, true, true);
    ASSERT_EQ(parseDicomHeader(first.constData(), first.size(), info).status, DicomHeaderStatus::Parsed);
    const QByteArray second = DicomBuilder(true, true).meta().us(0x0028, 0x0011, 128).pixelData({1}).bytes;
    const DicomHeaderResult result = parseDicomHeader(second.constData(), second.size(), info);
    EXPECT_EQ(result.status, DicomHeaderStatus::Parsed);
    EXPECT_EQ(result.detectedByteOrder, 2);
    EXPECT_EQ(info.columns, 128);
    EXPECT_EQ(info.rows, 96);
    EXPECT_STREQ(info.patientName, "Doe^Jane");
    EXPECT_EQ(info.seriesNumber, 5);
}

// After the reset, -1 marks the image numbers, the matrix size and the slice distance as not read,
// while pixel spacing and bits allocated go back to 0 and texts to empty. The byte order and
// representation of the last parsed file survive, so they say nothing about whether the record was
// reset.
TEST(DicomHeader, ResetKeepsTheByteOrderFields) {
    DicomHeaderInfo info;
    const QByteArray file = typicalFile(true, true, true);
    ASSERT_EQ(parseDicomHeader(file.constData(), file.size(), info).status, DicomHeaderStatus::Parsed);
    resetDicomHeaderInfo(info);
    EXPECT_EQ(info.dataSetByteOrder, 2);
    EXPECT_TRUE(info.explicitVR);
    EXPECT_EQ(info.rows, -1);
    EXPECT_EQ(info.columns, -1);
    EXPECT_EQ(info.seriesNumber, -1);
    EXPECT_EQ(info.acquisitionNumber, -1);
    EXPECT_EQ(info.instanceNumber, -1);
    EXPECT_FLOAT_EQ(info.sliceDistance, -1.0f);
    EXPECT_FLOAT_EQ(info.pixelSpacingX, 0.0f);
    EXPECT_EQ(info.bitsAllocated, 0);
    EXPECT_STREQ(info.patientName, "");
    EXPECT_STREQ(info.imagePositionPatient, "");
}

TEST(DicomHeader, GeometryTextsSplitAtBackslashes) {
    struct Case {
        const char* name;
        QString text;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {"three numbers", "-96.5\\-110.25\\40 ", {-96.5f, -110.25f, 40.0f}},
        {"leading blanks and line ends", "  1.5\\ 2\r\n\\3", {1.5f, 2.0f, 3.0f}},
        {"missing and non-numeric parts", "7\\abc", {7.0f, 0.0f, 0.0f}},
        {"part longer than 31 characters",
         "1.2345678901234567890123456789012999\\2",
         {1.2345678901234567f, 2.0f, 0.0f}},
        {"six direction cosines", "1\\0\\0\\0\\0.8\\-0.6", {1, 0, 0, 0, 0.8f, -0.6f}},
    };
    for (const Case& c : cases) {
        // Filled with -99 so that a part the function fails to write shows up. Missing parts must
        // be set to 0, not left alone: "7\abc" asked for three numbers gives 7, 0, 0. The overlong
        // part must not disturb its neighbour either, so the 2 behind it still has to arrive as
        // the second number.
        std::vector<float> values(c.expected.size(), -99.0f);
        splitDicomNumbers(c.text, values.data(), static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); i++)
            EXPECT_FLOAT_EQ(values[i], c.expected[i]) << c.name << " part " << i;
    }
}

TEST(DicomHeader, MosaicSliceCentresFromTheCorner) {
    const float corner[3] = {-100, -120, -40};
    const float rowDir[3] = {1, 0, 0};
    const float colDir[3] = {0, 1, 0};
    float first[3], last[3];
    // The centre lies half the image's extent from the corner along each direction: 384 x 3 / 2 =
    // 576, so the first centre is at (476, 456, -40).
    mosaicSliceCenters(corner, rowDir, colDir, 384, 384, 3.0f, 3.0f, 30, 3.5f, first, last);
    EXPECT_FLOAT_EQ(first[0], -100 + 384 * 3.0f / 2);
    EXPECT_FLOAT_EQ(first[1], -120 + 384 * 3.0f / 2);
    EXPECT_FLOAT_EQ(first[2], -40);
    EXPECT_FLOAT_EQ(last[0], first[0]);
    EXPECT_FLOAT_EQ(last[1], first[1]);
    // 30 slices have 29 gaps, and 29 x 3.5 = 101.5 along the normal (0,0,1) puts the last centre
    // at 61.5.
    EXPECT_FLOAT_EQ(last[2], -40 + 101.5f);

    // Unnormalised directions: the centre uses them as stored, the normal only their direction.
    const float longRow[3] = {0, 2, 0};
    const float longCol[3] = {0, 0, -4};
    // The stored lengths 2 and 4 scale the way to the centre: Y moves by 2 x 10 x 1 / 2 = 10 and Z
    // by -4 x 20 x 0.5 / 2 = -20. The normal is brought to length 1, so the last of three slices
    // lies 2 x 2 = 4 away; the raw cross product has length 8 and would give 32.
    mosaicSliceCenters(corner, longRow, longCol, 10, 20, 1.0f, 0.5f, 3, 2.0f, first, last);
    EXPECT_FLOAT_EQ(first[0], -100);
    EXPECT_FLOAT_EQ(first[1], -120 + 2 * 10 * 1.0f / 2);
    EXPECT_FLOAT_EQ(first[2], -40 - 4 * 20 * 0.5f / 2);
    EXPECT_FLOAT_EQ(last[0], first[0] - 4.0f); // (0,1,0) x (0,0,-1) = (-1,0,0)
    EXPECT_FLOAT_EQ(last[1], first[1]);
}

// Geometry values the run can not be built from refuse the file with a critical box that names the
// element; the values a scanner writes are taken, and an element without a value counts as absent.
TEST(DicomHeader, HostileGeometryValuesAreRefusedNamingTheElement) {
    const auto unusable = [](const char* name, const char* tag) {
        return QStringLiteral("CRITICAL ERROR: Unusable value in DICOM file at \"%1\" key (%2)!").arg(name, tag);
    };
    const QString spacing = unusable("Pixel Spacing", "0028,0030");
    const QString thickness = unusable("Slice Thickness", "0018,0050");
    const QString between = unusable("Spacing Between Slices", "0018,0088");
    const QString bits = QStringLiteral("CRITICAL ERROR: Unsupported value in DICOM file at \"Bits Allocated\" key "
                                        "(0028,0100): only 16 bits per pixel can be read!");
    struct Case {
        // An owning string, unlike the pointer in HeaderCase, because the names in the loop below
        // are put together at run time.
        std::string name;
        // Adds the element under test, after Rows and Columns and before Bits Allocated and the
        // pixel data.
        std::function<void(DicomBuilder&)> add;
        QString message; // empty: parsed
    };
    std::vector<Case> cases;
    // Each text is tried as the second pixel spacing and as the slice thickness, which makes 16
    // cases. 2147483647 is an ordinary finite float, so a check for finite and positive is not
    // enough; there has to be an upper bound as well.
    const QStringList hostile = {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"};
    for (const QString& value : hostile) {
        // The first number stays a valid 0.5, so the case fails unless the second number is
        // checked too. The value is captured by copy because the function is called long after
        // this loop has ended.
        cases.push_back({"pixel spacing " + value.toStdString(),
                         [value](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "0.5\\" + value); }, spacing});
        cases.push_back({"slice thickness " + value.toStdString(),
                         [value](DicomBuilder& b) { b.text(0x0018, 0x0050, "DS", value); }, thickness});
    }
    // Zero is treated differently by element: it is refused for pixel spacing and thickness but
    // accepted for Spacing Between Slices, where only negative or unreadable values are turned
    // down. A single pixel spacing is refused, since both directions are needed, and 65535 is the
    // largest number a two-byte Rows can hold.
    const std::vector<Case> more = {
        {"pixel spacing nan nan", [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "nan\\nan"); }, spacing},
        {"pixel spacing inf -inf", [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "inf\\-inf"); }, spacing},
        {"pixel spacing -3 0", [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "-3\\0"); }, spacing},
        {"pixel spacing with one value", [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "0.5"); }, spacing},
        {"pixel spacing of a scanner", [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "3.4375\\3.4375"); }, ""},
        {"pixel spacing without a value", [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", ""); }, ""},
        {"slice thickness without a value", [](DicomBuilder& b) { b.text(0x0018, 0x0050, "DS", ""); }, ""},
        {"spacing between slices nan", [](DicomBuilder& b) { b.text(0x0018, 0x0088, "DS", "nan"); }, between},
        {"spacing between slices abc", [](DicomBuilder& b) { b.text(0x0018, 0x0088, "DS", "abc"); }, between},
        {"spacing between slices 0", [](DicomBuilder& b) { b.text(0x0018, 0x0088, "DS", "0"); }, ""},
        {"spacing between slices -3.5", [](DicomBuilder& b) { b.text(0x0018, 0x0088, "DS", "-3.5"); }, between},
        {"rows 0", [](DicomBuilder& b) { b.us(0x0028, 0x0010, 0); }, unusable("Rows", "0028,0010")},
        {"columns 0", [](DicomBuilder& b) { b.us(0x0028, 0x0011, 0); }, unusable("Columns", "0028,0011")},
        {"rows 65535", [](DicomBuilder& b) { b.us(0x0028, 0x0010, 65535); }, ""},
        {"8 bits allocated", [](DicomBuilder& b) { b.us(0x0028, 0x0100, 8); }, bits},
        {"32 bits allocated", [](DicomBuilder& b) { b.us(0x0028, 0x0100, 32); }, bits},
        {"0 bits allocated", [](DicomBuilder& b) { b.us(0x0028, 0x0100, 0); }, bits},
        // Positions and orientations are checked where the geometry takes them (dicomTextHoldsNumbers).
        {"position not a number", [](DicomBuilder& b) { b.text(0x0020, 0x0032, "DS", "1\\abc\\2"); }, ""},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.dcm"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomBuilder b(false, true);
        // The cases for Rows and Columns therefore write a second element with the same tag. A
        // valid 64 earlier in the file does not save a later 0.
        b.meta().us(0x0028, 0x0010, 64).us(0x0028, 0x0011, 64);
        c.add(b);
        // In the Bits Allocated cases this valid 16 comes after the bad value, and the file must
        // still be refused. The check thus has to happen at each element, not once at the end on
        // the value that was stored last.
        b.us(0x0028, 0x0100, 16).pixelData({1});
        ASSERT_TRUE(writeBytes(path, b.bytes));
        // Made anew for each case, so the count of messages below starts at zero.
        RecordingDialogHandler dialogs;
        DicomHeaderInfo info;
        resetDicomHeaderInfo(info);
        // With a spacing such as "0.5\nan" the record must still hold 7 afterwards: the values are
        // checked before they are stored.
        info.pixelSpacingX = 7.0f; // kept by a refusal
        EXPECT_EQ(readDicomHeaderFile(path, info, nullptr), c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Critical);
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        EXPECT_FLOAT_EQ(info.pixelSpacingX, 7.0f);
    }
}

// The position and orientation texts the run's geometry is built from: every value a finite number
// within any distance a header can mean.
TEST(DicomTextHoldsNumbers, RefusesWhatNoGeometryCanUse) {
    // The count is how many numbers the text has to hold, 3 for a position and 6 for an
    // orientation. Zero and negative numbers are fine here, unlike in a pixel spacing, and blanks
    // around a number do no harm. Too few parts, an empty text, or a single nan, inf, word or huge
    // number fails the whole text.
    const struct {
        const char* text;
        int count;
        bool holds;
    } cases[] = {
        {"-10\\-20.5\\30", 3, true},   {"1\\0\\0\\0\\0.9\\-0.4", 6, true}, {" 1 \\ 2 \\ 3 ", 3, true},
        {"1\\2", 3, false},             {"nan\\0\\0", 3, false},            {"1\\abc\\2", 3, false},
        {"1\\2\\1e60", 3, false},       {"1\\0\\0\\0\\inf\\0", 6, false},   {"1\\2\\-inf", 3, false},
        {"", 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dicomTextHoldsNumbers(QString::fromLatin1(c.text), c.count), c.holds) << c.text;
}

// A mosaic without Spacing Between Slices: the slices lie side by side, one thickness apart.
TEST(DicomHeader, SliceDistanceIsTheThicknessWhenNoSpacingIsGiven) {
    struct Case {
        std::string name;
        // Tells a missing element from one that is present but empty. Both fall back to the
        // thickness of 3, whereas an explicit "0" is a given value and stays 0.
        std::optional<QString> spacing; // the element's text; none: no element
        float distance;
    };
    const std::vector<Case> cases = {
        {"no element", std::nullopt, 3.0f},
        {"an element without a value", QString(), 3.0f},
        {"a spacing of 3.5", QStringLiteral("3.5"), 3.5f},
        {"a spacing of 0", QStringLiteral("0"), 0.0f},
    };
    for (const Case& c : cases) {
        DicomBuilder b(false, true);
        b.meta().text(0x0018, 0x0050, "DS", "3");
        if (c.spacing)
            b.text(0x0018, 0x0088, "DS", *c.spacing);
        // A 4 x 4 image of 16 bits, matched by 16 pixel values.
        b.us(0x0028, 0x0010, 4).us(0x0028, 0x0011, 4).us(0x0028, 0x0100, 16).pixelData(QVector<uint16_t>(16, 7));
        DicomHeaderInfo info;
        const DicomHeaderResult result = parseDicomHeader(b.bytes.constData(), b.bytes.size(), info);
        ASSERT_EQ(result.status, DicomHeaderStatus::Parsed) << c.name;
        // The fallback reaches both fields, so spacingBetweenSlices holds 3 even if the file never
        // gave a spacing. It can not be used to find out whether the element was there.
        EXPECT_FLOAT_EQ(info.spacingBetweenSlices, c.distance) << c.name;
        EXPECT_FLOAT_EQ(info.sliceDistance, c.distance) << c.name;
    }
}

} // namespace
