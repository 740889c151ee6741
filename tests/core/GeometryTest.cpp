/*
 * Checks vectors, matrices, quaternions and rounding against hand-worked numbers, algebraic
 * identities and an external reference script. The matrix tests build transforms through the two
 * rotation helpers, which differ in the order of their factors, and read entries row by row, so
 * entry (row, col) is m[4 * row + col]. Inputs that floats hold exactly are compared with
 * EXPECT_EQ, while results with rounding get a tolerance. For the script comparison, cases and
 * computed results become text lines in a temporary file, and the script's exit code decides the
 * test.
 */
#include "core/Geometry.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using MatrixEntries = std::array<float, 16>;

// The raw array member has no value comparison of its own; a std::array lets EXPECT_EQ compare
// sixteen entries at once, without tolerance.
MatrixEntries entriesOf(const C3dMatrix& matrix) {
    MatrixEntries e;
    for (int i = 0; i < 16; ++i)
        e[i] = matrix.m[i];
    return e;
}

// One call takes all three angles in degrees. The factors stand in the order x, y, z from the
// left: with 90 about x and y, the point (1, 0, 0) first turns about y to (0, 0, -1) and then
// about x to (0, 1, 0), the first column of the "x 90 y 90" case.
C3dMatrix rotationXYZ(float a, float b, float c) {
    C3dMatrix m;
    m.rotate(a, b, c);
    return m;
}

// Three calls each multiply on the right, giving Rz * Ry * Rx, so the x rotation acts on a point
// first. The arguments keep the axis order a = x, b = y, c = z although the calls run from z to x;
// reordering the calls changes the matrix.
C3dMatrix rotationZYX(float a, float b, float c) {
    C3dMatrix m;
    m.rotate(0, 0, c);
    m.rotate(0, b, 0);
    m.rotate(a, 0, 0);
    return m;
}

// The tolerance is absolute and applies to translation entries as well as to the rotation part, so
// large shifts need more room than a pure rotation.
void expectNearIdentity(const C3dMatrix& m, float tolerance, const std::string& name) {
    const C3dMatrix identity;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], identity.m[i], tolerance) << name << ", entry " << i;
}

// Returns false if the file cannot be opened or fewer bytes are accepted than were asked for. The
// QFile closes when the function returns, so buffered text is written out before the script opens
// the path.
bool writeGeometryLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toLatin1() + '\n';
    return file.write(bytes) == bytes.size();
}

// A space precedes each number, so several calls can be joined straight after a keyword. Nine
// significant digits are enough to restore a float exactly, which keeps text conversion from
// adding an error to the comparison.
QString floatFields(const float* values, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::asprintf(" %.9g", static_cast<double>(values[i]));
    return text;
}

// The two vector types start differently: C3dVector at (1, 1, 1), vector3 at (0, 0, 0). Replacing
// one type by the other therefore changes any code that relies on an unset vector.
TEST(GeometryDefaults, VectorsAndMatrix) {
    const C3dVector c3;
    EXPECT_EQ(c3.x, 1.0f);
    EXPECT_EQ(c3.y, 1.0f);
    EXPECT_EQ(c3.z, 1.0f);
    const vector3 v3;
    EXPECT_EQ(v3.x, 0.0f);
    EXPECT_EQ(v3.y, 0.0f);
    EXPECT_EQ(v3.z, 0.0f);
    const MatrixEntries identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(entriesOf(C3dMatrix()), identity);
    // No default content is expected of matrix4 here: setIdentity runs before its entries are
    // read.
    matrix4 m4;
    m4.setIdentity();
    EXPECT_EQ(std::vector<float>(m4.e, m4.e + 16), std::vector<float>(identity.begin(), identity.end()));
}

// The components are small multiples of a half, so sums and products are exact in float and need
// no tolerance.
TEST(Vector3, ArithmeticCrossAndDot) {
    const vector3 a(1, 2, 3);
    const vector3 b(-4, 0.5f, 2);
    const vector3 c = cross(a, b);
    EXPECT_EQ(c.x, 2.5f);   // 2*2 - 3*0.5
    EXPECT_EQ(c.y, -14.0f); // 3*(-4) - 1*2
    EXPECT_EQ(c.z, 8.5f);   // 1*0.5 - 2*(-4)
    // -4 + 1 + 6 = 3. The cross product is perpendicular to both factors, hence the zeros: with a
    // it gives 2.5 - 28 + 25.5, with b it gives -10 - 7 + 17.
    EXPECT_EQ(dot(a, b), 3.0f);
    EXPECT_EQ(dot(c, a), 0.0f);
    EXPECT_EQ(dot(c, b), 0.0f);
    // For x this is 2 + 2 - 1 = 3, for y 4 - 0.25 - 2 = 1.75 and for z 6 - 1 - 3 = 2. It covers a
    // scalar on either side and the unary minus.
    const vector3 combined = 2.0f * a - b * 0.5f + (-a);
    EXPECT_EQ(combined.x, 3.0f);
    EXPECT_EQ(combined.y, 1.75f);
    EXPECT_EQ(combined.z, 2.0f);

    // The length is 5, so the unit vector is (0, 0.6, 0.8). The copy is compared exactly with the
    // vector normalised in place, so both ways must round alike.
    vector3 n(0, 3, 4);
    const vector3 copy = n.normalized();
    EXPECT_EQ(n.y, 3.0f) << "normalized must not change the vector";
    n.normalize();
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_EQ(copy.y, n.y);
    EXPECT_EQ(copy.z, n.z);
}

// A vector counts as zero when all three magnitudes are below 1e-7. The limit itself no longer
// counts, and a single component reaching it, with either sign, keeps the whole vector.
TEST(Vector3, ReplaceIfZero) {
    struct Case {
        const char* name;
        vector3 input;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"all zero", {0, 0, 0}, true},
        {"all just below the limit", {0.9e-7f, -0.9e-7f, 0.9e-7f}, true},
        {"one component at the limit", {0, 1e-7f, 0}, false},
        {"one negative component at the limit", {0, 0, -1e-7f}, false},
        {"ordinary axis", {0, 0, 1}, false},
    };
    const vector3 fallback(1, 0, 0);
    for (const Case& c : cases) {
        // The call changes its object, so it works on a copy and the input stays available as the
        // expected value.
        vector3 v = c.input;
        v.replaceIfZero(fallback);
        const vector3 expected = c.replaced ? fallback : c.input;
        EXPECT_EQ(v.x, expected.x) << c.name;
        EXPECT_EQ(v.y, expected.y) << c.name;
        EXPECT_EQ(v.z, expected.z) << c.name;
    }
}

// A zero vector has no direction: normalize reports false and leaves the components at 0 instead
// of dividing by the length. Callers can branch on the result.
TEST(C3dVectorTest, NormalizeRefusesZeroLength) {
    C3dVector zero(0, 0, 0);
    EXPECT_FALSE(zero.normalize());
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    // Length 5 again, now with a negative component whose sign must survive: -4 / 5 = -0.8.
    C3dVector v(3, 0, -4);
    EXPECT_TRUE(v.normalize());
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, -0.8f);

    // x cross y gives +z, the right-handed convention. The dot product below is 4 - 10 + 18 = 12.
    const C3dVector c = cross(C3dVector(1, 0, 0), C3dVector(0, 1, 0));
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(dot(C3dVector(1, 2, 3), C3dVector(4, -5, 6)), 12.0f);
}

TEST(C3dMatrixTest, ProductsApplyRightmostFirst) {
    // this * M: the matrix added last acts on the point first.
    C3dMatrix translateThenRotate;
    // The product is T * R: the point (1, 0, 0) turns to (0, 1, 0) and is then moved by 1 along x
    // to (1, 1, 0).
    translateThenRotate.translate(1, 0, 0);
    translateThenRotate.rotate(0, 0, 90);
    const C3dVector p = translateThenRotate * C3dVector(1, 0, 0);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.z, 0.0f);

    // With the calls swapped the shift comes first: (1, 0, 0) moves to (2, 0, 0), and the turn
    // takes it to (0, 2, 0).
    C3dMatrix rotateThenTranslate;
    rotateThenTranslate.rotate(0, 0, 90);
    rotateThenTranslate.translate(1, 0, 0);
    const C3dVector q = rotateThenTranslate * C3dVector(1, 0, 0);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 2.0f);
    EXPECT_EQ(q.z, 0.0f);

    // Scaling precedes the shift: 1 * 2 + 10 = 12, 1 * 3 + 20 = 23 and 1 * 4 + 30 = 34. The other
    // order would also scale the shift.
    C3dMatrix scaled;
    scaled.translate(10, 20, 30);
    scaled.scale(2, 3, 4);
    const C3dVector s = scaled * C3dVector(1, 1, 1);
    EXPECT_EQ(s.x, 12.0f);
    EXPECT_EQ(s.y, 23.0f);
    EXPECT_EQ(s.z, 34.0f);

    // The bottom row is ignored: no perspective division.
    C3dMatrix projective;
    // These entries would give the point a fourth coordinate of 5 * 1 + 2 = 7; dividing by it
    // would turn x into 1/7.
    projective.m[12] = 5;
    projective.m[15] = 2;
    const C3dVector r = projective * C3dVector(1, 2, 3);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.y, 2.0f);
    EXPECT_EQ(r.z, 3.0f);

    // The factors hold small whole numbers, a from 1 to 16 and b from -2 to 2, so their products
    // and sums are exact. Entry 0 is 1*(-2) + 2*1 + 3*(-1) + 4*2 = 5.
    C3dMatrix a, b;
    for (int i = 0; i < 16; ++i) {
        a.m[i] = static_cast<float>(i + 1);
        b.m[i] = static_cast<float>((i * 7) % 5 - 2);
    }
    const C3dMatrix ab = a * b;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double expected = 0;
            for (int k = 0; k < 4; ++k)
                expected += static_cast<double>(a.m[4 * row + k]) * b.m[4 * k + col];
            EXPECT_EQ(ab.m[4 * row + col], static_cast<float>(expected)) << row << "," << col;
        }
    }
    // The in-place product overwrites the matrix it also reads as left factor. Comparing it with a
    // * b catches entries replaced before their last use.
    C3dMatrix inPlace = a;
    inPlace *= b;
    EXPECT_EQ(entriesOf(inPlace), entriesOf(ab));

    // The entries of a all differ, so a pair left unswapped or swapped twice shows up.
    C3dMatrix transposed = a;
    transposed.transpose();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(transposed.m[4 * row + col], a.m[4 * col + row]);
    transposed.setIdentity();
    EXPECT_EQ(entriesOf(transposed), entriesOf(C3dMatrix()));
}

// Entries at the listed multiples of 90 degrees must be exactly 0, 1 or -1. The sign of a zero
// does not matter, since -0.0 compares equal to 0.0. The 270 and -90 degree turns about x must
// give the same matrix.
TEST(C3dMatrixTest, RightAnglesAreExact) {
    struct Case {
        const char* name;
        float a, b, c;
        MatrixEntries expected;
    };
    const std::vector<Case> cases = {
        {"x 90", 90, 0, 0, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {"x -90", -90, 0, 0, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {"x 270", 270, 0, 0, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {"y 90", 0, 90, 0, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
        {"y 180", 0, 180, 0, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"z 90", 0, 0, 90, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"z 180", 0, 0, 180, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"x 90 y 90", 90, 90, 0, {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const MatrixEntries got = entriesOf(rotationXYZ(c.a, c.b, c.c));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.name << ", entry " << i;
    }

    // 360 is not among the exact angles: sine and cosine leave a residue of about 1e-12.
    const C3dMatrix full = rotationXYZ(360, 0, 0);
    EXPECT_NE(full.m[6], 0.0f);
    EXPECT_NE(full.m[9], 0.0f);
    EXPECT_LT(std::fabs(full.m[6]), 1e-11f);
    // The cosine of so small a residue misses 1 by about half its square, far below the spacing of
    // floats near 1, so it rounds to exactly 1.
    EXPECT_EQ(full.m[5], 1.0f);
}

// Each Euler case gives the script the input angles, the matrix built from them and the angles
// read back. At y = 90 or -90 degrees different angle triples describe one rotation, so the
// recovered angles need not repeat the inputs.
TEST(C3dMatrixTest, RotationsAndAnglesAgreeWithScipy) {
    struct Case {
        const char* order;
        float a, b, c;
    };
    const std::vector<Case> cases = {
        {"XYZ", 10, 20, 30},     {"XYZ", -45, 60, 135},        {"XYZ", 170, -80, -100}, {"XYZ", 33.3f, 0.5f, -179},
        {"XYZ", 30, 90, 0},      {"XYZ", 10, -90, 20},         {"XYZ", 0, 180, 0},      {"XYZ", 90, 0, 90},
        {"XYZ", 360, 45, 0},     {"XYZ", -180, 10, 270},       {"ZYX", 10, 20, 30},     {"ZYX", -45, 60, 135},
        {"ZYX", 170, -80, -100}, {"ZYX", 20, 90, 40},          {"ZYX", 15, -90, -30},   {"ZYX", 90, 90, 90},
        {"ZYX", 0, 0, 180},      {"ZYX", 1e-3f, 2e-3f, 3e-3f},
    };
    // The folder is removed when this object goes out of scope, so the script has to run before
    // the test returns.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList lines;
    for (const Case& c : cases) {
        // One order string picks the builder here and the extraction below; if the two disagreed,
        // the recovered angles would describe another rotation.
        const bool zyx = std::string(c.order) == "ZYX";
        const C3dMatrix m = zyx ? rotationZYX(c.a, c.b, c.c) : rotationXYZ(c.a, c.b, c.c);
        float angles[3];
        m.getRotationAngles(c.order, angles[0], angles[1], angles[2]);
        const float inputs[3] = {c.a, c.b, c.c};
        // After the keyword and the order come 3 input angles, 16 matrix entries and 3 recovered
        // angles. The script reads the fields by this layout, so a change here needs the same
        // change there.
        lines << QStringLiteral("euler ") + QLatin1String(c.order) + floatFields(inputs, 3) + floatFields(m.m, 16) +
                     floatFields(angles, 3);
    }
    // Lengths other than 1 are intended: the rotation must not depend on them. The last entry has
    // a zero scalar part and is a half turn about z.
    const quaternion quaternions[] = {
        {1, {0, 0, 0}}, {0.5f, {0.5f, 0.5f, 0.5f}}, {2, {1, -3, 0.5f}}, {-0.3f, {0.1f, 0.9f, -0.2f}}, {0, {0, 0, 4}},
    };
    for (const quaternion& q : quaternions) {
        const matrix4 r = q.getRotationMatrix();
        const float parts[4] = {q.s, q.v.x, q.v.y, q.v.z};
        lines << QStringLiteral("quat") + floatFields(parts, 4) + floatFields(r.e, 16);
        // The normalised form goes out as a record of its own, so the matrix code for unit
        // quaternions gets the same check as the general one.
        const unitquaternion u(q);
        const matrix4 ru = u.getRotationMatrix();
        const float unitParts[4] = {u.s, u.v.x, u.v.y, u.v.z};
        lines << QStringLiteral("quat") + floatFields(unitParts, 4) + floatFields(ru.e, 16);
    }
    for (const quaternion& q1 : quaternions) {
        // The right factor stays fixed while q1 runs through the list. The record holds q1, q2 and
        // their product, four numbers each with the scalar part first.
        const quaternion q2(0.8f, {-0.2f, 0.4f, 1.5f});
        const quaternion product = q1 * q2;
        const float parts[12] = {q1.s,   q1.v.x, q1.v.y,    q1.v.z,      q2.s,        q2.v.x,
                                 q2.v.y, q2.v.z, product.s, product.v.x, product.v.y, product.v.z};
        lines << QStringLiteral("qmul") + floatFields(parts, 12);
    }
    const QString path = dir.filePath("rotations.txt");
    ASSERT_TRUE(writeGeometryLines(path, lines));
    const ReferenceResult result = runReferenceScript("tests/core/reference/check_rotations.py", {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// Several angle triples can give one matrix. The expected values pin down which one is returned,
// exactly and not just within a tolerance.
TEST(C3dMatrixTest, SpecialAnglesResolveExactly) {
    struct Case {
        const char* name;
        C3dMatrix matrix;
        bool zyx;
        float a, b, c;
    };
    // The shift is added on the right, so the turn carries (5, 0, 0) into the translation entries
    // as (0, 5, 0).
    C3dMatrix shifted = rotationXYZ(0, 0, 90);
    shifted.translate(5, 0, 0);
    const std::vector<Case> cases = {
        // Every equal combination found later has a sum of at least 90: the first one stays.
        {"z 90", rotationXYZ(0, 0, 90), false, 0, 0, 90},
        {"x 90", rotationXYZ(90, 0, 0), false, 90, 0, 0},
        {"y -90", rotationXYZ(0, -90, 0), false, 0, -90, 0},
        {"identity", C3dMatrix(), false, 0, 0, 0},
        {"zyx z 90", rotationZYX(0, 0, 90), true, 0, 0, 90},
        // First estimate (180, 0, 180); the later (0, 180, 0) has the smaller total and replaces it.
        {"zyx y 180", rotationZYX(0, 180, 0), true, 0, 180, 0},
        // Gimbal lock: (0, 90, 90) is found first; (90, 90, 0) has the same total and does not replace it.
        {"x 90 y 90", rotationXYZ(90, 90, 0), false, 0, 90, 90},
        {"zyx x -90", rotationZYX(-90, 0, 0), true, -90, 0, 0},
        // With a translation no candidate compares equal; the first estimate stands.
        {"translated z 90", shifted, false, 0, 0, 90},
    };
    for (const Case& c : cases) {
        // The starting value -1 is no expected result, so an output left unwritten fails the
        // comparison.
        float a = -1, b = -1, cc = -1;
        if (c.zyx)
            c.matrix.getRotationAnglesZYX(a, b, cc);
        else
            c.matrix.getRotationAnglesXYZ(a, b, cc);
        EXPECT_EQ(a, c.a) << c.name;
        EXPECT_EQ(b, c.b) << c.name;
        EXPECT_EQ(cc, c.c) << c.name;
    }

    // Ordinary angles go through inverse trigonometric functions and come back with rounding,
    // hence the tolerance in place of equality.
    float a, b, c;
    rotationXYZ(10, 20, 30).getRotationAnglesXYZ(a, b, c);
    EXPECT_NEAR(a, 10.0f, 1e-4f);
    EXPECT_NEAR(b, 20.0f, 1e-4f);
    EXPECT_NEAR(c, 30.0f, 1e-4f);
}

TEST(C3dMatrixTest, RoundingBeyondUnitSineStillGivesAngles) {
    // Five float rotations by 18 degrees leave the sine entry about 1.2e-7 outside [-1, 1].
    struct Case {
        const char* name;
        float step;
        bool zyx;
    };
    const std::vector<Case> cases = {
        {"xyz up", 18, false}, {"xyz down", -18, false}, {"zyx up", 18, true}, {"zyx down", -18, true}};
    for (const Case& c : cases) {
        // Five separate float products add up the rounding; a single turn by 90 degrees would take
        // the exact values instead.
        C3dMatrix m;
        for (int i = 0; i < 5; ++i)
            m.rotate(0, c.step, 0);
        // The sine of the y angle stands at row 0, column 2 for XYZ, and negated at row 2, column
        // 0 for ZYX.
        const float sine = c.zyx ? -m.m[8] : m.m[2];
        // An arc sine outside [-1, 1] gives NaN. If rounding ever kept the entry within range, the
        // checks below would pass without testing that case, so the test stops here.
        ASSERT_GT(std::fabs(sine), 1.0f) << c.name << ": the case no longer leaves the range";
        float a, b, cc;
        m.getRotationAngles(c.zyx ? "ZYX" : "XYZ", a, b, cc);
        EXPECT_EQ(a, 0.0f) << c.name;
        EXPECT_EQ(b, c.step * 5) << c.name;
        EXPECT_EQ(cc, 0.0f) << c.name;
    }
}

// Matrices are equal when the entries differ by less than 1e-6; a difference of exactly 1e-6 is
// already unequal.
TEST(C3dMatrixTest, IsEqualIsStrict) {
    struct Case {
        const char* name;
        int entry;
        float difference;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"same", 0, 0, true},
        {"just below 1e-6", 3, 0.99e-6f, true},
        {"exactly 1e-6", 3, 1e-6f, false},
        {"exactly -1e-6 in the last entry", 14, -1e-6f, false},
        {"large", 7, 1, false},
    };
    for (const Case& c : cases) {
        C3dMatrix changed;
        // The non-zero differences go to entries that are 0 in the identity, where the float sum
        // is exact. Added to a 1, a difference of 1e-6 would be rounded and miss the limit.
        changed.m[c.entry] += c.difference;
        EXPECT_EQ(C3dMatrix::isEqual(C3dMatrix(), changed), c.equal) << c.name;
        // With the arguments swapped the difference changes sign, so a comparison without the
        // absolute value would fail one way round.
        EXPECT_EQ(C3dMatrix::isEqual(changed, C3dMatrix()), c.equal) << c.name;
    }
}

// The forward matrix is T * R * S. Multiplying by the inverse from both sides checks the rotation,
// scale and shift parts together.
TEST(C3dMatrixTest, InversesUndoTheTransform) {
    struct Case {
        const char* name;
        float angles[3];
        float shift[3];
        float scales[3];
    };
    const std::vector<Case> cases = {
        {"rotation only", {10, 20, 30}, {0, 0, 0}, {1, 1, 1}},
        {"rotation and shift", {-35, 80, 170}, {12.5f, -3, 100}, {1, 1, 1}},
        {"right angles and shift", {90, 0, 180}, {1, 2, 3}, {1, 1, 1}},
        {"scaled", {5, -15, 25}, {-7, 8, 9}, {2, 0.5f, 3.5f}},
        {"mirrored scale", {30, 0, 0}, {0, 0, 1}, {-1, 1, 1.2f}},
    };
    for (const Case& c : cases) {
        C3dMatrix forward;
        forward.translate(c.shift[0], c.shift[1], c.shift[2]);
        forward.rotate(c.angles[0], c.angles[1], c.angles[2]);
        forward.scale(c.scales[0], c.scales[1], c.scales[2]);
        const bool rigid = c.scales[0] == 1 && c.scales[1] == 1 && c.scales[2] == 1;

        // Inversion works in place, so each method gets its own copy and forward stays intact for
        // the products.
        C3dMatrix inverse = forward;
        inverse.invertRigidScaled();
        expectNearIdentity(inverse * forward, 1e-5f, std::string(c.name) + ", scaled inverse * forward");
        expectNearIdentity(forward * inverse, 1e-4f, std::string(c.name) + ", forward * scaled inverse");

        C3dMatrix rigidInverse = forward;
        rigidInverse.invertRigid();
        if (rigid) {
            expectNearIdentity(rigidInverse * forward, 1e-5f, std::string(c.name) + ", rigid inverse * forward");
            expectNearIdentity(forward * rigidInverse, 1e-4f, std::string(c.name) + ", forward * rigid inverse");
        } else {
            // Transposing undoes a rotation but not a scale: for R * S, the transpose times the
            // matrix is S squared, so a scale of 2 leaves 4. A factor of -1 squares to 1 and would
            // go unnoticed, which is why the mirrored case also scales z by 1.2.
            EXPECT_FALSE(C3dMatrix::isEqual(rigidInverse * forward, C3dMatrix())) << c.name;
        }
    }
}

// Handedness follows the sign of the product of the scales, which a rotation does not change: 1 *
// 1 * -2 is negative and thus left-handed, while -1 * -1 * 1 is positive again.
TEST(C3dMatrixTest, Handedness) {
    struct Case {
        const char* name;
        float scales[3];
        float angles[3];
        bool leftHanded;
    };
    const std::vector<Case> cases = {
        {"identity", {1, 1, 1}, {0, 0, 0}, false},
        {"rotation", {1, 1, 1}, {30, -60, 120}, false},
        {"one axis mirrored", {-1, 1, 1}, {0, 0, 0}, true},
        {"rotated mirror", {1, 1, -2}, {15, 25, 35}, true},
        {"two axes mirrored", {-1, -1, 1}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        C3dMatrix m;
        m.rotate(c.angles[0], c.angles[1], c.angles[2]);
        m.scale(c.scales[0], c.scales[1], c.scales[2]);
        EXPECT_EQ(m.isLeftHanded(), c.leftHanded) << c.name;
    }
}

TEST(Quaternion, ZeroGivesIdentityAndUnitNormalises) {
    // The general factor 2 / |q|^2 has no value for a zero quaternion, so it must yield the
    // identity and not NaN entries.
    const matrix4 zero = quaternion(0, {0, 0, 0}).getRotationMatrix();
    const MatrixEntries identity = entriesOf(C3dMatrix());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zero.e[i], identity[i]) << i;

    // The length is sqrt(1 + 1 + 1 + 1) = 2, so each part is halved and keeps its sign.
    const unitquaternion u(quaternion(1, {1, -1, 1}));
    EXPECT_FLOAT_EQ(u.s, 0.5f);
    EXPECT_FLOAT_EQ(u.v.x, 0.5f);
    EXPECT_FLOAT_EQ(u.v.y, -0.5f);
    EXPECT_FLOAT_EQ(u.v.z, 0.5f);

    // A quaternion built as unit is taken as given: its matrix uses k = 2 even through the base
    // class, where the general formula would use 2 / |q|^2 = 8.
    const unitquaternion half(0, {0, 0, 0.5f});
    EXPECT_EQ(half.s, 0.0f);
    EXPECT_EQ(half.v.z, 0.5f);
    const quaternion& base = half;
    // Entry 0 is 1 - k * (y^2 + z^2) with z^2 = 0.25: k = 2 gives 0.5, while k = 8 for the plain
    // quaternion below gives -1.
    EXPECT_EQ(base.getRotationMatrix().e[0], 0.5f);
    EXPECT_EQ(quaternion(0, {0, 0, 0.5f}).getRotationMatrix().e[0], -1.0f);

    quaternion q(2, {1, -3, 0.5f});
    const float length = std::sqrt(4.0f + 1 + 9 + 0.25f);
    q.normalize();
    EXPECT_FLOAT_EQ(q.s, 2 / length);
    EXPECT_FLOAT_EQ(q.v.y, -3 / length);
}

TEST(Quaternion, ProductComposesRotations) {
    const quaternion q1(0.9f, {0.1f, -0.3f, 0.2f});
    const quaternion q2(0.4f, {0.7f, 0.1f, -0.5f});
    quaternion inPlace = q1;
    inPlace *= q2;
    const quaternion product = q1 * q2;
    EXPECT_EQ(inPlace.s, product.s);
    EXPECT_EQ(inPlace.v.x, product.v.x);
    const matrix4 composed = product.getRotationMatrix();
    const matrix4 r1 = q1.getRotationMatrix();
    const matrix4 r2 = q2.getRotationMatrix();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float expected = 0;
            for (int k = 0; k < 3; ++k)
                expected += r1.e[4 * row + k] * r2.e[4 * k + col];
            EXPECT_NEAR(composed.e[4 * row + col], expected, 1e-6f) << row << "," << col;
        }
    }
}

// Halves go towards plus infinity, as floor(x + 0.5) does: -2.5 gives -2 and 2.5 gives 3.
// std::lround would give -3 for the first, as it rounds halves away from zero.
TEST(RoundToInt, HalvesGoUp) {
    struct Case {
        double x;
        int expected;
    };
    // The last case is the smallest int, written as a difference because 2147483648 itself does
    // not fit in an int.
    const std::vector<Case> cases = {
        {0.5, 1},  {-0.5, 0},   {-1.5, -1}, {2.5, 3},   {-2.5, -2},        {-2.6, -3},
        {0.49, 0}, {-0.51, -1}, {7.0, 7},   {-7.0, -7}, {1e9, 1000000000}, {-2147483648.0, -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
}

} // namespace
