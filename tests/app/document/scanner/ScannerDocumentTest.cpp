// The document's buffers, statistics and slice images, and the header geometry that the document
// and the main window take from DICOM headers and the Siemens protocol text.
#include "support/DicomBuilder.h"
#include "support/FileTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionScanner.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "support/ScannerSimulator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every field but the three that describe the encoding.
void expectSameRecord(const DicomHeaderInfo& a, const DicomHeaderInfo& b, const char* file) {
    EXPECT_EQ(a.columns, b.columns) << file;
    EXPECT_EQ(a.rows, b.rows) << file;
    EXPECT_EQ(a.pixelSpacingX, b.pixelSpacingX) << file;
    EXPECT_EQ(a.pixelSpacingY, b.pixelSpacingY) << file;
    EXPECT_EQ(a.sliceThickness, b.sliceThickness) << file;
    EXPECT_EQ(a.spacingBetweenSlices, b.spacingBetweenSlices) << file;
    EXPECT_EQ(a.sliceDistance, b.sliceDistance) << file;
    EXPECT_EQ(a.bitsAllocated, b.bitsAllocated) << file;
    const std::pair<const char*, const char*> texts[] = {
        {a.repetitionTime, b.repetitionTime},
        {a.imageType, b.imageType},
        {a.modality, b.modality},
        {a.manufacturer, b.manufacturer},
        {a.manufacturerModelName, b.manufacturerModelName},
        {a.institutionName, b.institutionName},
        {a.studyDescription, b.studyDescription},
        {a.seriesDescription, b.seriesDescription},
        {a.patientName, b.patientName},
        {a.patientPosition, b.patientPosition},
        {a.imagePositionPatient, b.imagePositionPatient},
        {a.imageOrientationPatient, b.imageOrientationPatient},
        {a.numberOfTemporalPositions, b.numberOfTemporalPositions},
        {a.magneticFieldStrength, b.magneticFieldStrength},
    };
    for (const auto& [x, y] : texts) {
        // Two empty texts would compare equal, so a field that neither file delivered has to fail
        // here first.
        EXPECT_STRNE(x, "") << file;
        EXPECT_STREQ(x, y) << file;
    }
    EXPECT_EQ(a.seriesNumber, b.seriesNumber) << file;
    EXPECT_EQ(a.acquisitionNumber, b.acquisitionNumber) << file;
    EXPECT_EQ(a.instanceNumber, b.instanceNumber) << file;
}

// Holds a window, a document and a temporary folder for each test. The window is more than
// scenery: readDicomHeader and calcSiemensMosaicSliceCenters are not handed it, yet the tests
// below find their results in its dataByteOrder and dicomHeaderInfo.
class ScannerDocument : public ::testing::Test {
protected:
    ~ScannerDocument() override {
        // This body runs before the members are destroyed, so the document still exists and is
        // left with null pointers to the freed blocks. Tests that allocate nothing pass through as
        // well, since free accepts null.
        for (unsigned short** buffer : {&doc.firstVolume, &doc.secondVolume, &doc.motionCorrectionTarget}) {
            std::free(*buffer);
            *buffer = nullptr;
        }
    }

    Kestrion window;
    QtMendrelDoc doc;
    QTemporaryDir dir;
};

TEST_F(ScannerDocument, NewMainWindowHoldsAResetHeaderRecord) {
    ASSERT_TRUE(window.dicomHeaderInfo);
    const DicomHeaderInfo& info = *window.dicomHeaderInfo;
    // A reset record has -1 in its numbers and empty texts, so a value that was never read can be
    // told from a real 0.
    EXPECT_EQ(info.columns, -1);
    EXPECT_EQ(info.rows, -1);
    EXPECT_EQ(info.seriesNumber, -1);
    EXPECT_FLOAT_EQ(info.sliceDistance, -1.0f);
    EXPECT_STREQ(info.manufacturer, "");
    Kestrion other;
    EXPECT_NE(other.dicomHeaderInfo, window.dicomHeaderInfo); // one record per window
}

// One simulator call writes the same header in three encodings. The first is checked against known
// values and then serves as the reference for the other two, so a field that depends on the
// encoding shows up as a difference.
TEST_F(ScannerDocument, SameHeaderRecordInEveryTransferSyntax) {
    QString output;
    ASSERT_TRUE(runScannerSimulator(
        {"header", "--out", dir.path(), "--patient-name", QString(51, 'P'), "--pixel-spacing", "0.5\\0.75"}, &output))
        << output.toStdString();
    RecordingDialogHandler dialogs;
    struct Variant {
        const char* file;
        bool explicitVR;
        int dataSetByteOrder;
    };
    const Variant variants[] = {
        {"le_explicit.dcm", true, 1}, {"le_implicit.dcm", false, 1}, {"be_explicit.dcm", true, 2}};
    DicomHeaderInfo first;
    for (const Variant& v : variants) {
        DicomHeaderInfo info;
        resetDicomHeaderInfo(info);
        // The reader has to set the window's byte order itself; without this reset the 1 left by
        // the explicit little-endian file would hide a missing assignment for the implicit one.
        window.dataByteOrder = 0;
        ASSERT_TRUE(readDicomHeader(dir.filePath(v.file), info)) << v.file;
        EXPECT_EQ(info.explicitVR, v.explicitVR) << v.file;
        EXPECT_EQ(info.dataSetByteOrder, v.dataSetByteOrder) << v.file;
        EXPECT_EQ(info.byteOrder, 1) << v.file; // the meta group stays little-endian
        EXPECT_EQ(window.dataByteOrder, v.dataSetByteOrder) << v.file;
        // The 51-character name given to the simulator is not stored, not even shortened; this
        // text takes its place.
        EXPECT_STREQ(info.patientName, "<skipped>");
        // DICOM gives the distance between rows first, so of "0.5\0.75" the 0.5 belongs to Y and
        // the 0.75 to X.
        EXPECT_FLOAT_EQ(info.pixelSpacingY, 0.5f);
        EXPECT_FLOAT_EQ(info.pixelSpacingX, 0.75f);
        EXPECT_EQ(info.rows, 64);
        EXPECT_EQ(info.columns, 64);
        EXPECT_EQ(info.instanceNumber, 7);
        // The comparison of addresses finds the first row and works because v is a reference into
        // the array; a copy would never match, and first would stay unfilled.
        if (&v == &variants[0]) {
            first = info;
            continue;
        }
        expectSameRecord(info, first, v.file);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(ScannerDocument, SliceGeometryFromHeaderTexts) {
    // The text has 17 characters without its last one; DICOM pads values to an even length with a
    // space, which the parser has to accept. The second argument picks the target: 1 for the first
    // slice's centre, 2 for the last slice's.
    EXPECT_TRUE(doc.setSliceCenterFromDicomPosition("-96.5\\-110.25\\-40 ", 1));
    EXPECT_TRUE(doc.setSliceCenterFromDicomPosition("-96.5\\-110.25\\61.5", 2));
    EXPECT_TRUE(doc.setSliceCenterFromDicomPosition("1\\2\\3", 3)); // stores nothing
    EXPECT_FLOAT_EQ(doc.slice1Center[0], -96.5f);
    EXPECT_FLOAT_EQ(doc.slice1Center[2], -40.0f);
    EXPECT_FLOAT_EQ(doc.sliceNCenter[1], -110.25f);
    EXPECT_FLOAT_EQ(doc.sliceNCenter[2], 61.5f);
    // The six numbers are two vectors, the row direction (1, 0, 0) and then the column direction
    // (0, 0.8, -0.6), a tilted one of length 1 because 0.64 + 0.36 = 1.
    EXPECT_TRUE(doc.setSliceDirectionsFromDicomOrientation("1\\0\\0\\0\\0.8\\-0.6"));
    EXPECT_FLOAT_EQ(doc.rowDirection[0], 1.0f);
    EXPECT_FLOAT_EQ(doc.columnDirection[1], 0.8f);
    EXPECT_FLOAT_EQ(doc.columnDirection[2], -0.6f);

    // Texts that do not hold the numbers change nothing.
    struct Case {
        const char* text;
        bool position; // else an orientation
    };
    // Positions with a number short, with a letter for a number and empty; orientations with five
    // numbers, with an empty fifth and with spaces where backslashes belong.
    const std::vector<Case> refused = {
        {"-96.5\\-110.25", true},   {"-96.5\\x\\3", true},         {"", true},
        {"1\\0\\0\\0\\0.8", false}, {"1\\0\\0\\0\\\\-0.6", false}, {"1 0 0 0 1 0", false},
    };
    for (const Case& c : refused) {
        if (c.position)
            EXPECT_FALSE(doc.setSliceCenterFromDicomPosition(c.text, 1)) << c.text;
        else
            EXPECT_FALSE(doc.setSliceDirectionsFromDicomOrientation(c.text)) << c.text;
    }
    EXPECT_FLOAT_EQ(doc.slice1Center[0], -96.5f);
    EXPECT_FLOAT_EQ(doc.slice1Center[1], -110.25f);
    EXPECT_FLOAT_EQ(doc.columnDirection[1], 0.8f);
    EXPECT_FLOAT_EQ(doc.columnDirection[2], -0.6f);
}

TEST_F(ScannerDocument, SiemensProtocolOfASimulatedMosaic) {
    struct Case {
        const char* times; // alTR[0] and alTE[0] before or behind the slice array
        float te;          // the echo time counts only before the slice array
    };
    const std::vector<Case> cases = {{"first", 30}, {"last", 25}};
    for (const Case& c : cases) {
        QString output;
        ASSERT_TRUE(runScannerSimulator({"run", "--out", dir.path(), "--kind", "mosaic", "--slices", "36", "--volumes",
                                         "1", "--protocol-times", c.times},
                                        &output))
            << output.toStdString();
        const QString mosaic = dir.filePath("run-0001-0001.dcm");
        doc.NrOfSlices = 36;
        // Set again for each case, because "last" expects this 25 to survive the read; the 30 that
        // "first" stores would otherwise remain.
        doc.TE = 25;
        EXPECT_TRUE(doc.readSiemensAsciiProtocol(mosaic)) << c.times;
        EXPECT_FLOAT_EQ(doc.TR, 2000) << c.times;
        // This is the whole part of 2000 / 36 = 55.56, the repetition time shared among the
        // slices.
        EXPECT_FLOAT_EQ(doc.InterSliceTime, 55) << c.times;
        EXPECT_FLOAT_EQ(doc.TE, c.te) << c.times;
        EXPECT_FLOAT_EQ(doc.slice1Center[0], -1.5f) << c.times;
        EXPECT_FLOAT_EQ(doc.slice1Center[1], -20.25f) << c.times;
        EXPECT_FLOAT_EQ(doc.slice1Center[2], -40.0f) << c.times;
        // From the first to the 36th slice there are 35 steps of 3.5, which gives -40 + 122.5 =
        // 82.5.
        EXPECT_FLOAT_EQ(doc.sliceNCenter[2], -40.0f + 35 * 3.5f) << c.times;
        EXPECT_EQ(doc.SliceAcquisitionOrder, 5) << c.times;
        EXPECT_TRUE(doc.SliceAcquisitionOrderVerified) << c.times;
    }

    RecordingDialogHandler dialogs;
    EXPECT_FALSE(doc.readSiemensAsciiProtocol(dir.filePath("absent.dcm")));
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("ERROR: File \"%1\" not found !").arg(dir.filePath("absent.dcm"))});
    // The failed read leaves the values of the last successful one in place.
    EXPECT_FLOAT_EQ(doc.TR, 2000);
    EXPECT_FLOAT_EQ(doc.slice1Center[1], -20.25f);
}

TEST_F(ScannerDocument, MosaicSliceCentresOnlyForSiemensFiles) {
    QString output;
    ASSERT_TRUE(runScannerSimulator(
        {"run", "--out", dir.path(), "--kind", "mosaic", "--slices", "30", "--volumes", "1"}, &output))
        << output.toStdString();
    doc.NrOfSlices = 30;
    doc.InplaneResolutionX = 3;
    doc.InplaneResolutionY = 3;
    doc.SliceThickness = 3;
    doc.SliceGap = 0.5f;
    // The centres are shifted along these directions, so they are set before the calculation. Row
    // and column along x and y leave z as the slice direction.
    doc.setSliceDirectionsFromDicomOrientation("1\\0\\0\\0\\1\\0");
    ASSERT_TRUE(doc.calcSiemensMosaicSliceCenters(dir.filePath("run-0001-0001.dcm")));
    EXPECT_EQ(window.dicomHeaderInfo->columns, 384);
    // The position in the header is the corner of the whole mosaic, and the centre lies half its
    // width further: 384 x 3 / 2 = 576, so x becomes 476 and y 456.
    EXPECT_FLOAT_EQ(doc.slice1Center[0], -100 + 384 * 3.0f / 2);
    EXPECT_FLOAT_EQ(doc.slice1Center[1], -120 + 384 * 3.0f / 2);
    EXPECT_FLOAT_EQ(doc.slice1Center[2], -40);
    // Thickness 3 and gap 0.5 make a step of 3.5; 29 steps for 30 slices lead from -40 to 61.5.
    EXPECT_FLOAT_EQ(doc.sliceNCenter[2], -40 + 29 * 3.5f);

    // A file of another manufacturer that does hold a readable position, so the unchanged centres
    // below show that it was not taken over.
    DicomBuilder other(false, true);
    other.meta()
        .text(0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS")
        .text(0x0020, 0x0032, "DS", "1\\2\\3")
        .us(0x0028, 0x0010, 64)
        .pixelData({1});
    ASSERT_TRUE(writeBytes(dir.filePath("ge.dcm"), other.bytes));
    const float before = doc.slice1Center[0];
    EXPECT_FALSE(doc.calcSiemensMosaicSliceCenters(dir.filePath("ge.dcm")));
    EXPECT_FLOAT_EQ(doc.slice1Center[0], before);
    EXPECT_FLOAT_EQ(doc.sliceNCenter[2], -40 + 29 * 3.5f);
}

TEST_F(ScannerDocument, BuffersAreZeroedOnEveryAllocation) {
    doc.NrOfSlices = 3;
    doc.ResolutionY = 5;
    doc.ResolutionX = 7;
    doc.allocFirstVolumeBuffer(2, 4, 6);
    // The second volume takes its size from the three document fields set above, the other two
    // from their arguments.
    doc.allocSecondVolumeBuffer();
    doc.allocMotionCorrectionTargetVolume(3, 5, 7);
    // Index 47 is the last sample of 2 x 4 x 6 and 104 the last of 3 x 5 x 7. Marking the ends
    // shows whether a new buffer, which may reuse the old memory, is cleared over its whole
    // length.
    doc.firstVolume[47] = 9;
    doc.secondVolume[104] = 9;
    doc.motionCorrectionTarget[104] = 9;
    doc.allocFirstVolumeBuffer(2, 4, 6);
    doc.allocSecondVolumeBuffer();
    doc.allocMotionCorrectionTargetVolume(3, 5, 7);
    EXPECT_EQ(doc.firstVolume[47], 0);
    EXPECT_EQ(doc.secondVolume[104], 0);
    EXPECT_EQ(doc.motionCorrectionTarget[104], 0);
}

// Three factors of 2^31 - 1 ask for about 2^93 samples, more than a 64-bit size can count. The
// statement runs in a child process, whose exit code and error output are then compared.
TEST(ScannerDocumentDeath, BufferBeyondMemoryEndsTheProcess) {
    EXPECT_EXIT(
        {
            QtMendrelDoc doc;
            doc.allocFirstVolumeBuffer(2147483647, 2147483647, 2147483647);
        },
        ::testing::ExitedWithCode(1), "FATAL ERROR: Can not get enough memory to continue !");
}

TEST_F(ScannerDocument, IntensityRangeAndSliceImagesThroughTheGreyTable) {
    doc.allocFirstVolumeBuffer(2, 2, 3);
    const unsigned short samples[12] = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
    std::memcpy(doc.firstVolume, samples, sizeof(samples));
    int low = -1, high = -1;
    doc.calcIntensityRange(2, 2, 3, low, high);
    EXPECT_EQ(doc.volumeMin, 50);
    EXPECT_EQ(doc.volumeMax, 1100);
    // All twelve samples add up to 6650; the expected 6600 leaves out the 50, although volumeMin
    // above still reports it.
    EXPECT_FLOAT_EQ(doc.volumeMean, 6600.0f / 12);
    EXPECT_GT(doc.intensitySD, 0.0f);
    EXPECT_EQ(doc.intensityMin, low);
    EXPECT_EQ(doc.intensityMax, high);
    // The lower bound lies two standard deviations under the mean of 550, with that distance cut
    // to a whole number before it is subtracted.
    EXPECT_EQ(low, 550 - static_cast<int>(2.0 * doc.intensitySD));

    // The table has 216 levels, 0 to 215. A rising red, a falling green and a constant blue let
    // one pixel reveal both its level and the order of the channels.
    for (int level = 0; level < 216; level++) {
        doc.greyLUT[0][level] = static_cast<unsigned char>(level);
        doc.greyLUT[1][level] = static_cast<unsigned char>(255 - level);
        doc.greyLUT[2][level] = 7;
    }
    QImage image;
    // A slice has 2 x 3 = 6 samples, so the offset selects the second one, 600 to 1100. Rows come
    // before columns here, while QSize below names the width first.
    doc.sliceToPixmap(doc.firstVolume + 6, image, 600, 1100, 2, 3);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 7));  // 600 = low
    EXPECT_EQ(image.pixel(2, 0), qRgb(86, 169, 7)); // 800: 200 / 500 x 215 = 86
    EXPECT_EQ(image.pixel(2, 1), qRgb(215, 40, 7)); // 1100 = high
    doc.sliceToPixmap(nullptr, image, 0, 1, 2, 3);
    EXPECT_TRUE(image.isNull());

    // A run volume; an index outside the store gives the statistics of no samples.
    unsigned short volume[4] = {1000, 1000, 1000, 1000};
    // The store lies on the stack and is only lent to the document, which is why the pointer is
    // taken back at the end of the test.
    unsigned short* store[1] = {volume};
    doc.volumeData = store;
    doc.NrOfVolumes = 1;
    doc.calcIntensityRangeOfRunVolume(0, 1, 2, 2, low, high);
    // The expected 800 is 4000 / 5, the sum divided by one more than the number of samples; 6600 /
    // 12 above fits the same rule with eleven samples summed.
    EXPECT_FLOAT_EQ(doc.volumeMean, 800.0f);
    EXPECT_EQ(doc.volumeMax, 1000);
    doc.calcIntensityRangeOfRunVolume(1, 1, 2, 2, low, high);
    // With no sample to compare, the minimum stays at the largest value of an unsigned short.
    EXPECT_EQ(doc.volumeMin, 65535);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    doc.volumeData = nullptr;
}

TEST_F(ScannerDocument, CentralBlockStatisticsOfAVolume) {
    // The 3 around the block must not count: a single such sample would pull the minimum below
    // 100. The loops fill the middle 4 x 4 pixels of all four slices with 64 different values, 100
    // to 163.
    std::vector<unsigned short> volume(8 * 8 * 4, 3);
    for (int z = 0; z < 4; z++)
        for (int y = 2; y < 6; y++)
            for (int x = 2; x < 6; x++)
                volume[(z * 8 + y) * 8 + x] = static_cast<unsigned short>(100 + z * 16 + (y - 2) * 4 + (x - 2));
    doc.calcCentralBlockIntensityStats(volume.data(), 8, 8, 4);
    EXPECT_EQ(doc.centralBlockMin, 100);
    EXPECT_EQ(doc.centralBlockMax, 163);
    // The values rise by one from 100, so the 32nd in order is 100 + 31.
    EXPECT_EQ(doc.centralBlockMedian, 131); // rank 32 of 64
}

} // namespace
