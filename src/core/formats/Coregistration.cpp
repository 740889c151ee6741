#include "core/formats/Coregistration.h"

#include "core/formats/VmrFile.h"

#include <QtGlobal>

namespace {

int integerPart(float v) {
    return v >= 0.0f ? static_cast<int>(v) : static_cast<int>(v - 1.0f);
}

} // namespace

C3dMatrix viewTransformFromRegistration(const C3dMatrix& registration) {
    C3dMatrix view = registration;
    const float t[3] = {registration.m[3], registration.m[7], registration.m[11]};
    view.m[3] = view.m[7] = view.m[11] = 0.0f;
    view.invertRigid();
    view.m[3] = -t[0];
    view.m[7] = -t[1];
    view.m[11] = -t[2];
    return view;
}

void resampleAnatomyCube(const unsigned char* source, int dimX, int dimY, int dimZ, const C3dMatrix& transform,
                         unsigned char* target) {
    const float centreX = static_cast<float>(dimX - 1) / 2.0f;
    const float centreY = static_cast<float>(dimY - 1) / 2.0f;
    const float centreZ = static_cast<float>(dimZ - 1) / 2.0f;
    const qint64 strideY = dimX;
    const qint64 strideZ = static_cast<qint64>(dimX) * dimY;
    const float* m = transform.m;
    unsigned char* out = target;
    for (int z = 0; z < anatomyCubeSize; z++) {
        const float dz = static_cast<float>(z) - 127.5f;
        for (int y = 0; y < anatomyCubeSize; y++) {
            const float dy = static_cast<float>(y) - 127.5f;
            // The part of transform x (x - 127.5, y - 127.5, z - 127.5) that is fixed along the row.
            const float rowX = m[1] * dy + m[2] * dz + m[3] + centreX;
            const float rowY = m[5] * dy + m[6] * dz + m[7] + centreY;
            const float rowZ = m[9] * dy + m[10] * dz + m[11] + centreZ;
            for (int x = 0; x < anatomyCubeSize; x++, out++) {
                const float dx = static_cast<float>(x) - 127.5f;
                const float px = m[0] * dx + rowX;
                const float py = m[4] * dx + rowY;
                const float pz = m[8] * dx + rowZ;
                const int x0 = integerPart(px);
                const int y0 = integerPart(py);
                const int z0 = integerPart(pz);
                if (x0 < 0 || x0 + 1 >= dimX || y0 < 0 || y0 + 1 >= dimY || z0 < 0 || z0 + 1 >= dimZ) {
                    *out = 0;
                    continue;
                }
                const float fx = px - static_cast<float>(x0);
                const float fy = py - static_cast<float>(y0);
                const float fz = pz - static_cast<float>(z0);
                const unsigned char* s = source + z0 * strideZ + y0 * strideY + x0;
                const float near0 = (1.0f - fx) * s[0] + fx * s[1];
                const float near1 = (1.0f - fx) * s[strideY] + fx * s[strideY + 1];
                const float far0 = (1.0f - fx) * s[strideZ] + fx * s[strideZ + 1];
                const float far1 = (1.0f - fx) * s[strideZ + strideY] + fx * s[strideZ + strideY + 1];
                const float value =
                    (1.0f - fz) * ((1.0f - fy) * near0 + fy * near1) + fz * ((1.0f - fy) * far0 + fy * far1);
                *out = static_cast<unsigned char>(static_cast<int>(value));
            }
        }
    }
}
