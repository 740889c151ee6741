/*
 * These tests check the reader of slice position text and the matrices built from two slabs. One
 * group feeds the parser a shared text body under different version lines, then damaged variants,
 * and looks at which fields it wrote or left alone. The other group starts with the change of
 * axes, goes on to the slab-to-slab matrix and ends with the voxel matrix, comparing each with
 * numbers worked out by hand. Sentinel values set before a call show whether a result was really
 * written.
 */
#include "core/formats/SlicePositions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The %1 marker takes the last slice centre or, with an empty string, vanishes. The two directions
// are perpendicular unit vectors: 0.6 * -0.8 + 0.8 * 0.6 = 0, and 0.36 + 0.64 = 1.
const QString posBody =
    QStringLiteral("Slice1CenterX: -10.5\nSlice1CenterY: 20\nSlice1CenterZ: 30.25\n"
                   "%1"
                   "RowDirX: 0.6\nRowDirY: 0.8\nRowDirZ: 0\nColDirX: -0.8\nColDirY: 0.6\nColDirZ: 0\n"
                   "NRows: 64\nNCols: 80\nFoVRows: 224\nFoVCols: 280\nSliceThickness: 3.5\nGapThickness: 0.5\n");
// Differs from the first centre in z only, so a reader that filled both centres from the same keys
// would be caught by 30.25 against 100.75.
const QString lastCentre = QStringLiteral("SliceNCenterX: -10.5\nSliceNCenterY: 20\nSliceNCenterZ: 100.75\n");

// Marks one entry in each centre and relies on the others starting at zero. Centres that a parse
// leaves alone therefore read {1, 0, 0} and {0, 0, 2}.
SlicePositionInfo earlier() {
    SlicePositionInfo p;
    p.slice1Center[0] = 1;
    p.sliceNCenter[2] = 2;
    return p;
}

// Copies each list as it is, without normalising the directions. std::copy does not know the size
// of its target, so a list must not hold more values than the array it fills.
SlicePositionInfo slab(std::initializer_list<float> first, std::initializer_list<float> last,
                       std::initializer_list<float> row, std::initializer_list<float> column) {
    SlicePositionInfo p;
    std::copy(first.begin(), first.end(), p.slice1Center);
    std::copy(last.begin(), last.end(), p.sliceNCenter);
    std::copy(row.begin(), row.end(), p.rowDir);
    std::copy(column.begin(), column.end(), p.colDir);
    return p;
}

// Multiplies with the point on the right, so the matrix is read as mapping in to out. The
// tolerance absorbs float rounding, and the name tells which point failed.
void expectPoint(const C3dMatrix& m, const C3dVector& in, const C3dVector& expected, const std::string& name) {
    const C3dVector out = m * in;
    EXPECT_NEAR(out.x, expected.x, 1e-4) << name;
    EXPECT_NEAR(out.y, expected.y, 1e-4) << name;
    EXPECT_NEAR(out.z, expected.z, 1e-4) << name;
}

// Only the version 3 text replaces the centres. The older versions also carry Slice1Center keys,
// yet the values from earlier() must survive, while directions, counts and sizes are read in each
// version. One line ends in a carriage return and the version key comes in several spellings,
// neither of which may matter.
TEST(PosFile, VersionsDecideWhatIsRead) {
    struct Case {
        std::string name;
        QString text;
        float first[3];
        float last[3];
    };
    const std::vector<Case> cases = {
        {"no version key reads as version 1",
         QStringLiteral("NrOfSlices: 20\n") + posBody.arg(QString()),
         {1, 0, 0},
         {0, 0, 2}},
        {"version 1", QStringLiteral("FILEVERSION: 1\n") + posBody.arg(QString()), {1, 0, 0}, {0, 0, 2}},
        {"version 2, key in any case",
         QStringLiteral("FileVersion: 2\nCoordinateSystem: DICOM\nNrOfSlices: 20\n") + posBody.arg(QString()),
         {1, 0, 0},
         {0, 0, 2}},
        {"version 3 with both centres",
         QStringLiteral("fileversion: 3\nCoordinateSystem: DICOM\nNrOfSlices: 20\r\n") + posBody.arg(lastCentre),
         {-10.5f, 20, 30.25f},
         {-10.5f, 20, 100.75f}},
    };
    for (const Case& c : cases) {
        SlicePositionInfo p = earlier();
        ASSERT_TRUE(parsePosFile(c.text, p)) << c.name;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(p.slice1Center[i], c.first[i]) << c.name;
            EXPECT_EQ(p.sliceNCenter[i], c.last[i]) << c.name;
        }
        EXPECT_EQ(p.rowDir[1], 0.8f) << c.name;
        EXPECT_EQ(p.colDir[0], -0.8f) << c.name;
        EXPECT_EQ(p.nRows, 64) << c.name;
        EXPECT_EQ(p.nCols, 80) << c.name;
        EXPECT_EQ(p.fovCols, 280.0f) << c.name;
        EXPECT_EQ(p.sliceThickness, 3.5f) << c.name;
        EXPECT_EQ(p.gapThickness, 0.5f) << c.name;
    }
}

TEST(PosFile, DamagedFilesChangeNothing) {
    const QString full =
        QStringLiteral("FileVersion: 3\nCoordinateSystem: DICOM\nNrOfSlices: 20\n") + posBody.arg(lastCentre);
    // The text "0.8" before a line end occurs twice, in RowDirY and in ColDirX, so the replacement
    // damages both directions.
    std::vector<std::pair<std::string, QString>> cases = {
        {"empty", QString()},
        {"version not a number",
         QString(full).replace(QStringLiteral("FileVersion: 3"), QStringLiteral("FileVersion: x"))},
        {"direction not a number", QString(full).replace(QStringLiteral("0.8\n"), QStringLiteral("eight\n"))},
    };
    // Every hostile number in a direction, a count and a size: the ones that are no finite number
    // or a negative count or size are refused.
    const QStringList hostile = {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"};
    // Each key has its own refusal list. A direction or a gap may be negative, so -1 is missing
    // from those two lists, and zero is accepted for all five keys. 1e60 is a finite double but
    // lies beyond the float range of about 3.4e38, so it is refused everywhere.
    const std::vector<std::pair<QString, QStringList>> refusedByKey = {
        {"RowDirY: 0.8", {"nan", "inf", "1e60", "abc"}},
        {"NRows: 64", {"nan", "inf", "-1", "1e60", "-2147483648", "abc"}},
        {"FoVCols: 280", {"nan", "inf", "-1", "1e60", "-2147483648", "abc"}},
        {"SliceThickness: 3.5", {"nan", "inf", "-1", "1e60", "-2147483648", "abc"}},
        {"GapThickness: 0.5", {"nan", "inf", "1e60", "abc"}},
    };
    // The part before the first space keeps its colon, so "RowDirY: 0.8" becomes, for example,
    // "RowDirY: nan".
    for (const auto& [line, refused] : refusedByKey) {
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        for (const QString& value : hostile) {
            const QString text = QString(full).replace(line, key + QLatin1Char(' ') + value);
            SlicePositionInfo p;
            // Checks both directions: a value that is not on the refusal list has to parse, so a
            // reader that refuses too much fails here as well.
            EXPECT_EQ(parsePosFile(text, p), !refused.contains(value))
                << key.toStdString() << ' ' << value.toStdString();
            // Refused texts are collected for the loop at the end, which also checks that the
            // target stays as it was.
            if (refused.contains(value))
                cases.push_back({key.toStdString() + " " + value.toStdString(), text});
        }
    }
    // Cuts the text after each word except the last. The longest cut lacks only the 0.5 of the gap
    // thickness and must still be refused.
    const QStringList words = full.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (int cut = 1; cut < words.size(); cut++)
        cases.push_back({"cut after word " + std::to_string(cut), words.mid(0, cut).join(QLatin1Char(' '))});
    for (const auto& [name, text] : cases) {
        SlicePositionInfo p = earlier();
        // The texts hold 64 here, so 7 survives only if nothing is stored before the whole text
        // has been accepted. In the longest cut NRows is read well before the missing value shows
        // up.
        p.nRows = 7;
        EXPECT_FALSE(parsePosFile(text, p)) << name;
        EXPECT_EQ(p.nRows, 7) << name;
        EXPECT_EQ(p.slice1Center[0], 1.0f) << name;
    }
}

TEST(SlabAlignment, ScannerAxesBecomeInternalAxes) {
    struct Case {
        float scanner[3];
        float internal[3];
    };
    // The mapping is internal = (y, -z, x). The three unit vectors test each axis alone, and the
    // last case all of them together: (2, -3, 5) gives (-3, -5, 2).
    for (const Case& c : {Case{{1, 0, 0}, {0, 0, 1}}, Case{{0, 1, 0}, {1, 0, 0}}, Case{{0, 0, 1}, {0, -1, 0}},
                          Case{{2, -3, 5}, {-3, -5, 2}}}) {
        const C3dVector v = scannerToInternal(c.scanner);
        EXPECT_EQ(v.x, c.internal[0]);
        EXPECT_EQ(v.y, c.internal[1]);
        EXPECT_EQ(v.z, c.internal[2]);
    }
}

TEST(SlabAlignment, IdenticalSlabsGiveTheIdentity) {
    const SlicePositionInfo s = slab({-12, 30, -40}, {-12, 30, 50}, {0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0});
    C3dMatrix m;
    // A wrong entry set beforehand shows that the call replaces the matrix instead of keeping or
    // multiplying what was in it. The expected result is a default C3dMatrix, which is the
    // identity.
    m.m[3] = 99;
    ASSERT_TRUE(fmrToVmrMatrix(s, s, m));
    const C3dMatrix identity;
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m.m[i], identity.m[i], 1e-6) << "entry " << i;
}

TEST(SlabAlignment, ShiftedAndTurnedFunctionalSlab) {
    // Anatomy: rows along scanner x, columns along scanner y; the functional slab lies 10 mm further
    // along x and is turned by 30 degrees in the slice plane.
    const SlicePositionInfo anatomy = slab({0, 0, -20}, {0, 0, 20}, {1, 0, 0}, {0, 1, 0});
    // The turned row direction is about (0.866, 0.5, 0) and the column direction about (-0.5,
    // 0.866, 0), so both stay perpendicular unit vectors.
    const float c = std::cos(30.0f * 3.14159265f / 180.0f), s = std::sin(30.0f * 3.14159265f / 180.0f);
    const SlicePositionInfo functional = slab({10, 0, -20}, {10, 0, 20}, {c, s, 0}, {-s, c, 0});
    C3dMatrix m;
    ASSERT_TRUE(fmrToVmrMatrix(anatomy, functional, m));
    // The matrix takes functional slab coordinates to anatomical ones, with the origin halfway
    // between the first and last slice centre. The origin lands on (10, 0, 0), a row step on about
    // (10.866, 0.5, 0) and a column step on about (9.5, 0.866, 0).
    expectPoint(m, C3dVector(0, 0, 0), C3dVector(10, 0, 0), "functional centre");
    expectPoint(m, C3dVector(1, 0, 0), C3dVector(10 + c, s, 0), "one step along the functional rows");
    expectPoint(m, C3dVector(0, 1, 0), C3dVector(10 - s, c, 0), "one step along the functional columns");
    expectPoint(m, C3dVector(0, 0, 1), C3dVector(10, 0, 1), "one step along the slice normal");

    // A zero row direction and coinciding centres give no usable axes. The call must fail and
    // leave the output matrix alone, which the 42 shows.
    const SlicePositionInfo flat = slab({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0});
    C3dMatrix untouched;
    untouched.m[3] = 42;
    EXPECT_FALSE(fmrToVmrMatrix(anatomy, flat, untouched));
    EXPECT_EQ(untouched.m[3], 42.0f);
}

TEST(SlabAlignment, AnatomyTransformAndVoxelScaling) {
    C3dMatrix slabs;
    slabs.translate(6, -9, 12);
    C3dMatrix identity;
    // With an identity anatomy transform the first step hands on the slab matrix, and the voxel
    // step inverts it and divides each row by the voxel size of its axis. Translations sit in
    // entries 3, 7 and 11.
    const C3dMatrix voxels = anatomyToFunctionalVoxels(anatomyToFunctionalMatrix(identity, slabs), 3, 3, 4);
    // Rows scaled by 1/3, 1/3 and 1/4: the inverse translation (-6, 9, -12) becomes (-2, 3, -3).
    const float expected[16] = {1.0f / 3, 0, 0, -2, 0, 1.0f / 3, 0, 3, 0, 0, 0.25f, -3, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(voxels.m[i], expected[i], 1e-6) << "entry " << i;

    C3dMatrix vmrTransform;
    vmrTransform.rotate(0, 0, 90);
    vmrTransform.translate(1, 2, 3);
    const C3dMatrix seen = anatomyToFunctionalMatrix(vmrTransform, slabs);
    // Multiplying back by the anatomy transform must return the slab matrix, which holds if seen
    // is inverse(vmrTransform) * slabs. This checks the order of the factors without computing an
    // inverse in the test.
    const C3dMatrix back = vmrTransform * seen;
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(back.m[i], slabs.m[i], 1e-5) << "entry " << i;
}

} // namespace
