#pragma once
// Small value types for 3-D geometry: slice positions, volume-to-volume transforms, view
// matrices and the virtual trackball. Arithmetic is in float; angles are in degrees.

// Plain three-component vector of the quaternions and the trackball.
struct vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    vector3() = default;
    vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    // Divide by the length; a zero vector gives NaNs (callers guard with replaceIfZero).
    void normalize();
    vector3 normalized() const;
    // Become fallback when every component is below 1e-7 in magnitude (a degenerate axis).
    void replaceIfZero(const vector3& fallback);
};

vector3 operator+(const vector3& a, const vector3& b);
vector3 operator-(const vector3& a, const vector3& b);
vector3 operator-(const vector3& a);
vector3 operator*(const vector3& a, float s);
vector3 operator*(float s, const vector3& a);
vector3 cross(const vector3& a, const vector3& b);
float dot(const vector3& a, const vector3& b);

// Sixteen floats, e[4 * row + column]. Not initialised by the default constructor.
struct matrix4 {
    float e[16];

    void setIdentity();
};

// Scalar part s and vector part v; not normalised on construction.
class quaternion {
public:
    float s;
    vector3 v;

    quaternion(float s, const vector3& v) : s(s), v(v) {}
    virtual ~quaternion() = default;
    quaternion(const quaternion&) = default;
    quaternion& operator=(const quaternion&) = default;

    // The rotation of the normalised quaternion; the zero quaternion gives the identity.
    virtual matrix4 getRotationMatrix() const;

    // Hamilton product this * q.
    quaternion& operator*=(const quaternion& q);
    void normalize();
};

quaternion operator*(const quaternion& a, const quaternion& b);

// A quaternion taken to be of unit length.
class unitquaternion : public quaternion {
public:
    // s and v must already form a unit quaternion (e.g. cos(t/2) and sin(t/2) times a unit axis).
    unitquaternion(float s, const vector3& v) : quaternion(s, v) {}
    // Copies q and normalises it.
    explicit unitquaternion(const quaternion& q);

    matrix4 getRotationMatrix() const override;
};

class C3dVector {
public:
    float x = 1;
    float y = 1;
    float z = 1;

    C3dVector() = default;
    C3dVector(float x, float y, float z) : x(x), y(y), z(z) {}
    virtual ~C3dVector() = default;
    C3dVector(const C3dVector&) = default;
    C3dVector& operator=(const C3dVector&) = default;

    // False, and the vector unchanged, when its length is exactly 0.
    bool normalize();
};

C3dVector cross(const C3dVector& a, const C3dVector& b);
float dot(const C3dVector& a, const C3dVector& b);

// Row-major 4x4 matrix, m[4 * row + column]; points are column vectors multiplied from the
// right and the translation is m[3], m[7], m[11].
class C3dMatrix {
public:
    float m[16];

    C3dMatrix();
    virtual ~C3dMatrix() = default;
    C3dMatrix(const C3dMatrix&) = default;
    C3dMatrix& operator=(const C3dMatrix&) = default;

    C3dMatrix& operator*=(const C3dMatrix& right);
    // this = this * Rx(a) * Ry(b) * Rz(c); 0, 90, -90, 270 and 180 degrees are exact.
    void rotate(float a, float b, float c);
    // this = this * T(tx, ty, tz)
    void translate(float tx, float ty, float tz);
    // this = this * diag(sx, sy, sz, 1)
    void scale(float sx, float sy, float sz);
    void setIdentity();
    void transpose();
    // Inverse of a rotation plus translation.
    void invertRigid();
    // Inverse of a rotation with per-column scales plus translation.
    void invertRigidScaled();
    bool isLeftHanded() const;
    // All 16 entries differ by less than 1e-6.
    static bool isEqual(const C3dMatrix& a, const C3dMatrix& b);

    // Angles in degrees with this = Rx(a) * Ry(b) * Rz(c) for order "XYZ", or
    // this = Rz(c) * Ry(b) * Rx(a) for order "ZYX". Angles of 0, +-90 and 180 degrees are
    // resolved to the combination of smallest total magnitude that reproduces the matrix.
    void getRotationAngles(const char* order, float& a, float& b, float& c) const;
    void getRotationAnglesXYZ(float& a, float& b, float& c) const;
    void getRotationAnglesZYX(float& a, float& b, float& c) const;
};

C3dMatrix operator*(const C3dMatrix& a, const C3dMatrix& b);
// The bottom row is not used: no perspective division.
C3dVector operator*(const C3dMatrix& matrix, const C3dVector& v);

// floor(x + 0.5): halves go upward for both signs (-2.5 gives -2). x must lie within the int range.
int roundToInt(double x);
