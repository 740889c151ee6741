#include "core/formats/Coregistration.h"
#include "core/formats/VmrFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Cube = std::vector<unsigned char>;

size_t cubeIndex(int x, int y, int z) {
    return (static_cast<size_t>(z) * 256 + y) * 256 + x;
}

// The registration's model: reference point p corresponds to moving point x = A (p - O) + O - d,
// and it stores [A^T | d].
struct RigidPair {
    C3dMatrix a;
    float d[3];
    C3dMatrix stored() const {
        C3dMatrix m = a;
        m.transpose();
        m.m[3] = d[0];
        m.m[7] = d[1];
        m.m[11] = d[2];
        return m;
    }
    C3dVector movingPoint(const C3dVector& p) const {
        const C3dVector r = a * C3dVector(p.x - 127.5f, p.y - 127.5f, p.z - 127.5f);
        return C3dVector(r.x + 127.5f - d[0], r.y + 127.5f - d[1], r.z + 127.5f - d[2]);
    }
};

RigidPair turnedAndShifted() {
    RigidPair pair;
    pair.a.rotate(12, -7, 25);
    pair.d[0] = 14.5f;
    pair.d[1] = -9.25f;
    pair.d[2] = 6;
    return pair;
}

float ramp(const C3dVector& p) {
    return 20.0f + 0.5f * p.x + 0.3f * p.y + 0.1f * p.z;
}

TEST(Coregistration, ViewTransformTransposesAndNegates) {
    C3dMatrix registration;
    registration.rotate(10, -20, 30);
    registration.m[3] = 5;
    registration.m[7] = -3;
    registration.m[11] = 2;
    const C3dMatrix view = viewTransformFromRegistration(registration);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_FLOAT_EQ(view.m[4 * r + c], registration.m[4 * c + r]) << r << ", " << c;
    EXPECT_EQ(view.m[3], -5.0f);
    EXPECT_EQ(view.m[7], 3.0f);
    EXPECT_EQ(view.m[11], -2.0f);
    EXPECT_EQ(view.m[15], 1.0f);
}

TEST(Coregistration, ViewTransformMapsReferencePointsOntoTheMovingVolume) {
    const RigidPair pair = turnedAndShifted();
    const C3dMatrix view = viewTransformFromRegistration(pair.stored());
    for (const C3dVector& p :
         {C3dVector(127.5f, 127.5f, 127.5f), C3dVector(0, 0, 0), C3dVector(200, 40, 90), C3dVector(255, 255, 255)}) {
        const C3dVector viaView = view * C3dVector(p.x - 127.5f, p.y - 127.5f, p.z - 127.5f);
        const C3dVector expected = pair.movingPoint(p);
        EXPECT_NEAR(viaView.x + 127.5f, expected.x, 1e-3);
        EXPECT_NEAR(viaView.y + 127.5f, expected.y, 1e-3);
        EXPECT_NEAR(viaView.z + 127.5f, expected.z, 1e-3);
    }
}

TEST(Coregistration, ResamplingBringsTheMovingVolumeOntoTheReference) {
    // The reference is a linear ramp; the moving volume is the same ramp seen through the pair.
    const RigidPair pair = turnedAndShifted();
    C3dMatrix inverseA = pair.a;
    inverseA.transpose();
    const float* r = inverseA.m;
    Cube moving(static_cast<size_t>(anatomyCubeBytes));
    for (int z = 0; z < 256; z++)
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                const float u = x - 127.5f + pair.d[0], v = y - 127.5f + pair.d[1], w = z - 127.5f + pair.d[2];
                const C3dVector q(r[0] * u + r[1] * v + r[2] * w + 127.5f, r[4] * u + r[5] * v + r[6] * w + 127.5f,
                                  r[8] * u + r[9] * v + r[10] * w + 127.5f);
                const long value = std::lround(ramp(q));
                moving[cubeIndex(x, y, z)] = static_cast<unsigned char>(std::clamp(value, 0L, 255L));
            }
    Cube resampled(static_cast<size_t>(anatomyCubeBytes));
    resampleAnatomyCube(moving.data(), 256, 256, 256, viewTransformFromRegistration(pair.stored()), resampled.data());
    int worst = 0;
    for (int z = 40; z < 216; z += 3)
        for (int y = 40; y < 216; y += 3)
            for (int x = 40; x < 216; x += 3) {
                // Within 100 voxels of the centre the moving point lies inside the cube for this pair.
                const float dx = x - 127.5f, dy = y - 127.5f, dz = z - 127.5f;
                if (dx * dx + dy * dy + dz * dz > 100.0f * 100.0f)
                    continue;
                // Rounded samples (0.5) and the truncation of the result (1) bound the error.
                const float expected = ramp(C3dVector(x, y, z));
                const float error = std::fabs(static_cast<float>(resampled[cubeIndex(x, y, z)]) - expected);
                worst = std::max(worst, static_cast<int>(std::ceil(error * 100)));
            }
    EXPECT_LE(worst, 150) << "largest error in hundredths";
}

TEST(Coregistration, IdentityKeepsTheCubeExceptItsLastPlanes) {
    Cube source(static_cast<size_t>(anatomyCubeBytes));
    std::mt19937 generator(7);
    for (auto& v : source)
        v = static_cast<unsigned char>(generator() & 0xff);
    Cube target(static_cast<size_t>(anatomyCubeBytes), 0x5a);
    resampleAnatomyCube(source.data(), 256, 256, 256, C3dMatrix(), target.data());
    size_t wrong = 0;
    for (int z = 0; z < 256; z++)
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                const size_t i = cubeIndex(x, y, z);
                const unsigned char expected = (x == 255 || y == 255 || z == 255) ? 0 : source[i];
                wrong += target[i] != expected;
            }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
