/*
 * Converts quaternions to rotation matrices, and composes, inverts and decomposes 4x4 transforms.
 * Both matrix types store their entries row by row, but the quaternion types and the C3d types do
 * not convert into each other here. The C3dMatrix editing methods multiply on the right, so the
 * operation added last acts first on a point. Angle extraction rebuilds trial matrices with rotate
 * and compares them through isEqual, so a change to the rotation order or to the exact right
 * angles also affects the angles it returns.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void vector3::normalize() {
    const float length = std::sqrt(x * x + y * y + z * z);
    x /= length;
    y /= length;
    z /= length;
}

vector3 vector3::normalized() const {
    vector3 result = *this;
    result.normalize();
    return result;
}

// This has to run before normalize: NaN fails every comparison, so a vector already turned into
// NaNs would be kept. One larger component is enough to keep the vector, as in (0, 0, 0.5).
void vector3::replaceIfZero(const vector3& fallback) {
    const float tiny = 1e-7f;
    if (std::fabs(x) < tiny && std::fabs(y) < tiny && std::fabs(z) < tiny)
        *this = fallback;
}

vector3 operator+(const vector3& a, const vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

vector3 operator-(const vector3& a, const vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vector3 operator-(const vector3& a) {
    return {-a.x, -a.y, -a.z};
}

vector3 operator*(const vector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

vector3 operator*(float s, const vector3& a) {
    return a * s;
}

vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const vector3& a, const vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void matrix4::setIdentity() {
    // Indices 0, 5, 10 and 15 are the diagonal of a row-major 4x4 matrix.
    for (int i = 0; i < 16; ++i)
        e[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

namespace {

// The rotation matrix of (s, v) with the factor k; k = 2 for a unit quaternion.
matrix4 quaternionRotation(float s, const vector3& v, float k) {
    const float x = v.x, y = v.y, z = v.z;
    matrix4 r;
    r.e[0] = 1 - k * (y * y + z * z);
    r.e[1] = k * (x * y - s * z);
    r.e[2] = k * (x * z + s * y);
    r.e[3] = 0;
    r.e[4] = k * (x * y + s * z);
    r.e[5] = 1 - k * (x * x + z * z);
    r.e[6] = k * (y * z - s * x);
    r.e[7] = 0;
    r.e[8] = k * (x * z - s * y);
    r.e[9] = k * (y * z + s * x);
    r.e[10] = 1 - k * (x * x + y * y);
    r.e[11] = 0;
    r.e[12] = r.e[13] = r.e[14] = 0;
    r.e[15] = 1;
    return r;
}

} // namespace

matrix4 quaternion::getRotationMatrix() const {
    const float norm2 = s * s + v.x * v.x + v.y * v.y + v.z * v.z;
    // Dividing by the squared length normalises without a square root. For s = 0 and v = (0, 0,
    // 2), norm2 is 4 and k is 0.5, so e[0] and e[5] become -1 and e[10] stays 1, a half turn about
    // z.
    const float k = norm2 > 0 ? 2.0f / norm2 : 0.0f;
    return quaternionRotation(s, v, k);
}

quaternion& quaternion::operator*=(const quaternion& q) {
    // The new scalar part is held back because the next line still needs the old s.
    const float newS = s * q.s - dot(v, q.v);
    v = s * q.v + q.s * v + cross(v, q.v);
    s = newS;
    return *this;
}

// Needs a nonzero quaternion, since every part is divided by the length.
void quaternion::normalize() {
    const float length = std::sqrt(s * s + v.x * v.x + v.y * v.y + v.z * v.z);
    s /= length;
    v.x /= length;
    v.y /= length;
    v.z /= length;
}

// As a rotation, the product applies b first and then a.
quaternion operator*(const quaternion& a, const quaternion& b) {
    quaternion product = a;
    product *= b;
    return product;
}

unitquaternion::unitquaternion(const quaternion& q) : quaternion(q.s, q.v) {
    normalize();
}

// Uses the fixed factor 2 where the base class divides by the squared length. If s and v have
// drifted from unit length, the result is no longer a pure rotation, so long chains of products
// need a normalize in between.
matrix4 unitquaternion::getRotationMatrix() const {
    // Each product 2 * p * q in double, rounded to float.
    const auto twice = [](float p, float q) { return static_cast<float>(2.0 * p * q); };
    const float x = v.x, y = v.y, z = v.z;
    matrix4 r;
    r.e[0] = 1 - (twice(y, y) + twice(z, z));
    r.e[1] = twice(x, y) - twice(s, z);
    r.e[2] = twice(x, z) + twice(s, y);
    r.e[3] = 0;
    r.e[4] = twice(x, y) + twice(s, z);
    r.e[5] = 1 - (twice(x, x) + twice(z, z));
    r.e[6] = twice(y, z) - twice(s, x);
    r.e[7] = 0;
    r.e[8] = twice(x, z) - twice(s, y);
    r.e[9] = twice(y, z) + twice(s, x);
    r.e[10] = 1 - (twice(x, x) + twice(y, y));
    r.e[11] = 0;
    r.e[12] = r.e[13] = r.e[14] = 0;
    r.e[15] = 1;
    return r;
}

bool C3dVector::normalize() {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0)
        return false;
    x /= length;
    y /= length;
    z /= length;
    return true;
}

C3dVector cross(const C3dVector& a, const C3dVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const C3dVector& a, const C3dVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

C3dMatrix::C3dMatrix() {
    setIdentity();
}

void C3dMatrix::setIdentity() {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

C3dMatrix operator*(const C3dMatrix& a, const C3dMatrix& b) {
    // The sum goes into a separate matrix, so operator*= may assign the result over its own left
    // operand, and a matrix may be multiplied by itself.
    C3dMatrix product;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * row + k] * b.m[4 * k + col];
            product.m[4 * row + col] = sum;
        }
    }
    return product;
}

// Treats v as a point: the translation is always added, so a direction passed here would be
// shifted too.
C3dVector operator*(const C3dMatrix& matrix, const C3dVector& v) {
    const float* m = matrix.m;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

C3dMatrix& C3dMatrix::operator*=(const C3dMatrix& right) {
    *this = *this * right;
    return *this;
}

namespace {

struct SineCosine {
    float sine;
    float cosine;
};

// Right angles are exact so that axis permutations of slice orientations stay exact.
SineCosine degreeSineCosine(float degrees) {
    // Sine and cosine of a rounded radian value would leave tiny nonzero entries where a right
    // angle needs 0. Angles not listed, -180 among them, take the general path below.
    if (degrees == 0)
        return {0, 1};
    if (degrees == 90)
        return {1, 0};
    if (degrees == -90 || degrees == 270)
        return {-1, 0};
    if (degrees == 180)
        return {0, -1};
    const double radians = static_cast<double>(degrees) * 0.01745329251994;
    return {static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians))};
}

C3dMatrix matrixFromRows(const float (&entries)[16]) {
    C3dMatrix result;
    // The parameter is a reference to an array of 16 floats, so sizeof gives the full array size;
    // with a pointer parameter it would give the size of the pointer. Only m is copied, because
    // the class also has a virtual destructor and must not be overwritten as raw bytes.
    std::memcpy(result.m, entries, sizeof entries);
    return result;
}

} // namespace

// Within one call the z rotation reaches a point first and the x rotation last. On an identity
// matrix, rotate(0, 0, 90) takes (1, 0, 0) to (0, 1, 0).
void C3dMatrix::rotate(float a, float b, float c) {
    const SineCosine x = degreeSineCosine(a);
    const SineCosine y = degreeSineCosine(b);
    const SineCosine z = degreeSineCosine(c);
    const C3dMatrix rx = matrixFromRows({1, 0, 0, 0, 0, x.cosine, -x.sine, 0, 0, x.sine, x.cosine, 0, 0, 0, 0, 1});
    const C3dMatrix ry = matrixFromRows({y.cosine, 0, y.sine, 0, 0, 1, 0, 0, -y.sine, 0, y.cosine, 0, 0, 0, 0, 1});
    const C3dMatrix rz = matrixFromRows({z.cosine, -z.sine, 0, 0, z.sine, z.cosine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    *this *= (rx * ry) * rz;
}

// The offset is measured along the axes the matrix already has, including their scale: after
// scale(2, 2, 2) on an identity matrix, translate(1, 0, 0) puts 2 into m[3].
void C3dMatrix::translate(float tx, float ty, float tz) {
    C3dMatrix t;
    t.m[3] = tx;
    t.m[7] = ty;
    t.m[11] = tz;
    *this *= t;
}

// Multiplies the first three columns by the factors and leaves the translation column as it is.
void C3dMatrix::scale(float sx, float sy, float sz) {
    C3dMatrix s;
    s.m[0] = sx;
    s.m[5] = sy;
    s.m[10] = sz;
    *this *= s;
}

// Starting col at row + 1 swaps each pair once; visiting both halves would swap every pair back.
void C3dMatrix::transpose() {
    for (int row = 0; row < 4; ++row)
        for (int col = row + 1; col < 4; ++col)
            std::swap(m[4 * row + col], m[4 * col + row]);
}

namespace {

// [R^T, 0; 0 0 0 1] of the 3x3 block of a matrix.
C3dMatrix transposedRotationBlock(const C3dMatrix& source) {
    // The constructor's identity supplies the last row and column, so the source's translation is
    // dropped.
    C3dMatrix result;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            result.m[4 * row + col] = source.m[4 * col + row];
    return result;
}

C3dMatrix negativeTranslation(const C3dMatrix& source) {
    C3dMatrix result;
    result.m[3] = -source.m[3];
    result.m[7] = -source.m[7];
    result.m[11] = -source.m[11];
    return result;
}

} // namespace

// The matrix maps p to R * p + t, so the inverse subtracts t first and then applies the transpose
// of R. The transpose equals the inverse only for orthonormal columns; a scaled matrix needs
// invertRigidScaled. Both factors are built from the old value before the assignment.
void C3dMatrix::invertRigid() {
    *this = transposedRotationBlock(*this) * negativeTranslation(*this);
}

// Splits the matrix into translation, rotation and column scales, and multiplies their inverses in
// reverse order. A column (0, 2, 0) has length 2, is normalised to (0, 1, 0) and contributes the
// factor 0.5. Mirrored matrices work as well, because the sign stays in the normalised columns.
// The three columns must be perpendicular and of nonzero length.
void C3dMatrix::invertRigidScaled() {
    float length[3];
    C3dMatrix normalized = *this;
    for (int col = 0; col < 3; ++col) {
        length[col] = std::sqrt(m[col] * m[col] + m[4 + col] * m[4 + col] + m[8 + col] * m[8 + col]);
        if (length[col] != 0)
            for (int row = 0; row < 3; ++row)
                normalized.m[4 * row + col] /= length[col];
    }
    C3dMatrix inverseScale;
    for (int i = 0; i < 3; ++i)
        inverseScale.m[5 * i] = 1.0f / length[i];
    *this = inverseScale * transposedRotationBlock(normalized) * negativeTranslation(*this);
}

// The triple product is the determinant of the 3x3 block, which is negative when the axes are
// mirrored, as after scale(1, 1, -1) on an identity matrix. A determinant of 0 counts as not
// left-handed.
bool C3dMatrix::isLeftHanded() const {
    const C3dVector col0(m[0], m[4], m[8]);
    const C3dVector col1(m[1], m[5], m[9]);
    const C3dVector col2(m[2], m[6], m[10]);
    return dot(col0, cross(col1, col2)) < 0;
}

bool C3dMatrix::isEqual(const C3dMatrix& a, const C3dMatrix& b) {
    // The negated comparison makes a NaN entry count as a difference.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m[i] - b.m[i]) < 1e-6f))
            return false;
    return true;
}

namespace {

// The float asin of 1 rounds to about 1.5707964, slightly above this value, so the strict
// comparisons in getRotationAngles send exactly +-90 degrees to the gimbal lock branches.
const double rotationHalfPi = 1.570796326794895;

float radiansToDegrees(float radians) {
    return static_cast<float>(static_cast<double>(radians) * 57.29577951308232);
}

// asin of a matrix entry that rounding may have pushed just beyond +-1.
float clampedAsin(float value) {
    return std::asin(std::clamp(value, -1.0f, 1.0f));
}

bool isSpecialAngle(float degrees) {
    return degrees == 0 || degrees == 90 || degrees == -90 || degrees == 180;
}

// The computed angle comes first and is the sole candidate unless it is exactly a special angle:
// 37 gives {37}, while 90 gives {90, -90, 0, 90, 180}. The repeated value is harmless, since an
// equal sum never replaces the best one.
int angleCandidates(float degrees, float (&candidates)[5]) {
    candidates[0] = degrees;
    if (!isSpecialAngle(degrees))
        return 1;
    candidates[1] = -90;
    candidates[2] = 0;
    candidates[3] = 90;
    candidates[4] = 180;
    return 5;
}

} // namespace

// Reads one set of angles off the matrix entries, then tries the special-angle alternatives and
// keeps the reproducing set with the smallest sum of magnitudes. Any order string other than "ZYX"
// is handled as "XYZ".
void C3dMatrix::getRotationAngles(const char* order, float& a, float& b, float& c) const {
    const C3dMatrix original = *this;
    const bool zyx = std::strcmp(order, "ZYX") == 0;

    float ra, rb, rc;
    if (zyx) {
        // In Rz * Ry * Rx, m8 is -sin b, while m9 and m10 are sin a and cos a times cos b. As cos
        // b is positive between -90 and 90 degrees, atan2 finds the right quadrant without
        // dividing it out.
        rb = clampedAsin(-m[8]);
        if (-rotationHalfPi < rb && rb < rotationHalfPi) {
            ra = std::atan2(m[9], m[10]);
            rc = std::atan2(m[4], m[0]);
        } else {
            // Gimbal lock: Rz(c) * Ry(+-90) has m1 = -sin c and m2 = +-cos c.
            ra = 0;
            // Here a and c turn about the same axis and only their combination is determined, so c
            // takes the whole turn.
            rc = rb > 0 ? std::atan2(-m[1], m[2]) : std::atan2(-m[1], -m[2]);
        }
    } else {
        // In Rx * Ry * Rz, sin b stands alone in m2, and the negated m6 and m1 carry sin a and sin
        // c times cos b.
        rb = clampedAsin(m[2]);
        if (-rotationHalfPi < rb && rb < rotationHalfPi) {
            ra = std::atan2(-m[6], m[10]);
            rc = std::atan2(-m[1], m[0]);
        } else {
            // Gimbal lock: Ry(+-90) * Rz(c) has m4 = sin c and m5 = cos c.
            ra = 0;
            rc = std::atan2(m[4], m[5]);
        }
    }
    a = radiansToDegrees(ra);
    b = radiansToDegrees(rb);
    c = radiansToDegrees(rc);

    float candidatesA[5], candidatesB[5], candidatesC[5];
    const int countA = angleCandidates(a, candidatesA);
    const int countB = angleCandidates(b, candidatesB);
    const int countC = angleCandidates(c, candidatesC);
    bool found = false;
    float bestSum = 0;
    // These remain the answer when no candidate passes isEqual, for example for a scaled matrix.
    float bestA = a, bestB = b, bestC = c;
    for (int ic = 0; ic < countC; ++ic) {
        for (int ib = 0; ib < countB; ++ib) {
            for (int ia = 0; ia < countA; ++ia) {
                const float ta = candidatesA[ia], tb = candidatesB[ib], tc = candidatesC[ic];
                C3dMatrix test;
                if (zyx) {
                    // A single rotate call always multiplies in the order x, y, z, so the reverse
                    // order takes three calls.
                    test.rotate(0, 0, tc);
                    test.rotate(0, tb, 0);
                    test.rotate(ta, 0, 0);
                } else {
                    test.rotate(ta, tb, tc);
                }
                if (!isEqual(test, original))
                    continue;
                const float sum = std::fabs(ta) + std::fabs(tb) + std::fabs(tc);
                // If the computed angles are 180, 0, 180 with sum 360, the set 0, 180, 0 gives the
                // same matrix with sum 180 and wins. On a tie the set found first stays.
                if (!found || sum < bestSum) {
                    found = true;
                    bestSum = sum;
                    bestA = ta;
                    bestB = tb;
                    bestC = tc;
                }
            }
        }
    }
    a = bestA;
    b = bestB;
    c = bestC;
}

void C3dMatrix::getRotationAnglesXYZ(float& a, float& b, float& c) const {
    getRotationAngles("XYZ", a, b, c);
}

void C3dMatrix::getRotationAnglesZYX(float& a, float& b, float& c) const {
    getRotationAngles("ZYX", a, b, c);
}

int roundToInt(double x) {
    // A plain cast would truncate toward zero: -2.7 becomes -2.2 after the addition, which floor
    // takes to -3 and a cast to -2.
    return static_cast<int>(std::floor(x + 0.5));
}
