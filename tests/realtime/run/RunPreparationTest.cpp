/*
 * Checks the decisions taken before a run starts: whether the dimensions are usable, how Siemens
 * mosaics split a volume into files, which numbers the first file gets, how header values become
 * slice geometry, and how large a plugin's maps are. The functions are given plain values and hand
 * back results, apart from one that changes its arguments in place, so no scanner files or window
 * are needed. Data type names steer several of them, and upper and lower case matter in some but
 * not in others. The geometry test is the one chain: its first result is an input of the position
 * block.
 */
#include "realtime/run/RunPreparation.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(RunPreparation, DimensionsThatCanNotBeUsedAreRefused) {
    const QString file = "/s/run-1.ksr";
    struct Case {
        const char* name;
        int columns, rows, slices;
        bool mosaic;
        int mosaicResolution;
        QString message; // empty: accepted
    };
    // The placeholders take columns, rows and slices in that order. The whole text is compared, so
    // a change of wording in the message has to be made here as well.
    const QString matrix = "ERROR: Matrix size %1 x %2 with %3 slices can not be used for a run!\n\nCheck settings "
                           "file: \"/s/run-1.ksr\".";
    // A mosaic as wide as one slice, 64 for 64, is still accepted, while 63 is refused. The mosaic
    // resolution counts only for a mosaic sequence, and a bad matrix is reported ahead of a bad
    // mosaic.
    const std::vector<Case> cases = {
        {"usual run", 64, 64, 30, false, 0, ""},
        {"no columns", 0, 64, 30, false, 0, matrix.arg(0).arg(64).arg(30)},
        {"negative rows", 64, -1, 30, false, 0, matrix.arg(64).arg(-1).arg(30)},
        {"no slices", 64, 64, 0, false, 0, matrix.arg(64).arg(64).arg(0)},
        {"mosaic one tile wide", 64, 64, 30, true, 64, ""},
        {"mosaic narrower than a slice", 64, 64, 30, true, 63,
         "ERROR: Siemens mosaic resolution 63 is smaller than the matrix size 64!\n\nCheck settings file: "
         "\"/s/run-1.ksr\"."},
        {"small mosaic resolution without a mosaic sequence", 64, 64, 30, false, 16, ""},
        {"matrix checked before the mosaic", 0, 64, 30, true, 16, matrix.arg(0).arg(64).arg(30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runDimensionsProblem(c.columns, c.rows, c.slices, c.mosaic, c.mosaicResolution, file), c.message)
            << c.name;
}

TEST(RunPreparation, MosaicLayoutHoldsEverySlice) {
    struct Case {
        int mosaicResolution, columns, slices;
        int imagesPerFile, filesPerVolume;
    };
    // Tiles per row is the whole-number quotient of mosaic resolution and columns, and its square
    // is the number of images per file. Files per volume is rounded up: 300 / 64 gives 4 tiles, so
    // 16 images, and 17 slices need 2 files.
    const std::vector<Case> cases = {
        {256, 64, 20, 16, 2}, // 4 tiles per row
        {256, 64, 16, 16, 1}, // exactly one file
        {256, 64, 17, 16, 2}, // one slice more: a second file
        {384, 64, 36, 36, 1}, // 6 tiles per row
        {300, 64, 17, 16, 2}, // the partial tile is no tile
        {64, 64, 3, 1, 3},    // one slice per file
    };
    for (const Case& c : cases) {
        const MosaicLayout layout = siemensMosaicLayout(c.mosaicResolution, c.columns, c.slices);
        EXPECT_EQ(layout.imagesPerFile, c.imagesPerFile) << c.mosaicResolution << " " << c.slices;
        EXPECT_EQ(layout.filesPerVolume, c.filesPerVolume) << c.mosaicResolution << " " << c.slices;
    }
}

TEST(RunPreparation, WhichDataTypesTakeTheSiemensRules) {
    struct Case {
        const char* type;
        bool layout, numbering, pixelData;
    };
    // The three rules differ in how they treat case. Numbering wants the upper-case names; the
    // pixel data check ignores case; the layout rule ignores it for SIEMENSIMA and
    // SIEMENSPIXELDATA but not for SIEMENS_IMA.
    const std::vector<Case> cases = {
        {"SIEMENS_IMA", true, true, false},
        {"siemens_ima", false, false, false},
        {"SIEMENSIMA", true, true, false},
        {"siemensima", true, false, false},
        {"SIEMENSPIXELDATA", true, true, true},
        {"SiemensPixelData", true, false, true},
        {"SIEMENS_DICOM_MOSAIC", false, false, false},
        {"DICOM", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(siemensMosaicLayoutApplies(c.type), c.layout) << c.type;
        EXPECT_EQ(siemensNumberingApplies(c.type), c.numbering) << c.type;
        EXPECT_EQ(isSiemensPixelData(c.type), c.pixelData) << c.type;
    }
}

TEST(RunPreparation, RunFilesAreNumberedPastTheSkippedVolumes) {
    struct Case {
        const char* name;
        RunNumberingInput in;
        RunNumbering expected;
    };
    // The fields set here to constants are what the expected numbers below are worked out from: 3
    // skipped volumes, 30 slices, run 4 and first image 5.
    auto input = [](const char* type, bool mosaic, bool fixedRun, int patient) {
        RunNumberingInput in;
        in.dataType = type;
        in.mosaicSequence = mosaic;
        in.fixedRunNumber = fixedRun;
        in.skippedVolumes = 3;
        in.slices = 30;
        in.patientNr = patient;
        in.runNr = 4;
        in.firstImageNr = 5;
        return in;
    };
    // With one file per slice the first image is 5 + 3 x 30 = 95; with one mosaic per volume it is
    // 5 + 3 = 8. The run number moves on to 4 + 3 = 7 unless it is fixed. The GE types ignore the
    // given first image: the list index counts from 0 and gives 90, the image number counts from 1
    // and gives 91.
    const std::vector<Case> cases = {
        {"Siemens IMA slices", input("SIEMENS_IMA", false, false, 12), {true, 12, 7, true, 95}},
        {"fixed run number", input("SIEMENS_IMA", false, true, 12), {true, 12, 4, true, 95}},
        {"one mosaic per volume", input("SIEMENSIMA", true, false, 12), {true, 12, 7, true, 8}},
        {"pixel data without patient", input("SIEMENSPIXELDATA", true, false, -1), {true, -1, -1, true, 8}},
        {"lower-case name", input("siemens_ima", false, false, 12), {false, 0, 0, false, 0}},
        {"GE I-file list index", input("ge_i", false, false, 12), {false, 0, 0, true, 90}},
        {"GE MRDC image number", input("GE_X_DICOM", false, false, 12), {false, 0, 0, true, 91}},
        {"DICOM keeps its numbers", input("DICOM", false, false, 12), {false, 0, 0, false, 0}},
    };
    for (const Case& c : cases) {
        const RunNumbering n = runFileNumbering(c.in);
        EXPECT_EQ(n.setsPatientAndRun, c.expected.setsPatientAndRun) << c.name;
        EXPECT_EQ(n.setsFirstImageNr, c.expected.setsFirstImageNr) << c.name;
        // Numbers are compared only when their flag is set; the zeros in the table beside a false
        // flag are not checked.
        if (n.setsPatientAndRun) {
            EXPECT_EQ(n.filePatientNr, c.expected.filePatientNr) << c.name;
            EXPECT_EQ(n.fileRunNr, c.expected.fileRunNr) << c.name;
        }
        if (n.setsFirstImageNr) {
            EXPECT_EQ(n.firstImageNr, c.expected.firstImageNr) << c.name;
        }
    }
}

TEST(RunPreparation, SiemensPixelDataHasNoPatientOrRun) {
    int patient = 12, run = 3;
    siemensRunNumbers("SIEMENS_IMA", patient, run);
    EXPECT_EQ(patient, 12);
    EXPECT_EQ(run, 3);
    // The lower-case spelling counts here, although the numbering rule does not accept it.
    siemensRunNumbers("siemenspixeldata", patient, run);
    EXPECT_EQ(patient, -1);
    EXPECT_EQ(run, -1);
}

TEST(RunPreparation, HeaderGeometryFillsThePositionBlock) {
    // The second argument is the distance between slice centres, so the gap is 3.5 - 3.0 = 0.5.
    // Columns and rows differ in number and in pixel size, which makes a swap of the two visible:
    // 80 x 2.5 = 200 and 64 x 3.25 = 208.
    const HeaderSliceGeometry g = headerSliceGeometry(3.0f, 3.5f, 2.5f, 3.25f, 80, 64);
    EXPECT_FLOAT_EQ(g.sliceThickness, 3.0f);
    EXPECT_FLOAT_EQ(g.sliceGap, 0.5f);
    EXPECT_FLOAT_EQ(g.sliceDistance, 3.5f);
    EXPECT_FLOAT_EQ(g.pixelSizeX, 2.5f);
    EXPECT_FLOAT_EQ(g.pixelSizeY, 3.25f);
    EXPECT_FLOAT_EQ(g.fovCols, 200.0f); // not rounded: 80 x 2.5
    EXPECT_FLOAT_EQ(g.fovRows, 208.0f);

    const float first[3] = {-1.5f, -20.25f, -40.0f};
    const float last[3] = {-1.5f, -20.25f, 82.5f};
    const float row[3] = {1, 0, 0};
    const float column[3] = {0, 0.8f, -0.6f};
    // The matrix size is passed with columns first, 80 and then 64, and must arrive as nCols 80
    // and nRows 64.
    const SlicePositionInfo p = headerPositionBlock(first, last, row, column, 80, 64, g);
    EXPECT_EQ(p.posInfosVerified, 1);
    EXPECT_EQ(p.coordinateSystem, 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p.slice1Center[i], first[i]);
        EXPECT_EQ(p.sliceNCenter[i], last[i]);
        EXPECT_EQ(p.rowDir[i], row[i]);
        EXPECT_EQ(p.colDir[i], column[i]);
    }
    EXPECT_EQ(p.nRows, 64);
    EXPECT_EQ(p.nCols, 80);
    EXPECT_FLOAT_EQ(p.fovRows, 208.0f);
    EXPECT_FLOAT_EQ(p.fovCols, 200.0f);
    EXPECT_FLOAT_EQ(p.sliceThickness, 3.0f);
    EXPECT_FLOAT_EQ(p.gapThickness, 0.5f);
}

TEST(RunPreparation, PluginMapSizeRefusesWhatDoesNotFit) {
    // The cast comes first so that the whole product is computed as size_t rather than int.
    EXPECT_EQ(pluginMapFloatCount(2, 64, 64, 30), std::size_t(2) * 64 * 64 * 30);
    EXPECT_EQ(pluginMapFloatCount(0, 64, 64, 30), 0u);
    EXPECT_EQ(pluginMapFloatCount(1, 64, -64, 30), 0u);
    // The true product is near 2^101, more than a 64-bit size_t can hold. The result must be 0,
    // the same answer as for a size that is not positive, and not a wrapped number that looks
    // usable.
    EXPECT_EQ(pluginMapFloatCount(INT_MAX, INT_MAX, INT_MAX, 256), 0u);
}

} // namespace
