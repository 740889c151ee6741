/*
 * Covers what lies around an anatomy registration: checking the three names, turning the
 * registration's matrix into a view transform, resampling the source into a 256-voxel cube with
 * it, and describing the result as motion, grey-value agreement and an HTML report. The functions
 * share no state and pass plain values. Resampling and the motion report both read the same view
 * transform, so a change to its rotation or translation convention has to be made in both.
 */
#include "core/formats/Coregistration.h"

#include "core/FileWaiting.h"
#include "core/TextHelpers.h"
#include "core/formats/AnalyzeVolume.h"
#include "core/formats/VmrFile.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Subtracting 1 before truncating keeps negative coordinates negative: -0.25 becomes -1, where a
// plain cast would give 0 and let the point pass as inside the source. An exact -2.0 becomes -3,
// not -2, which does not matter to the resampling because it rejects every negative index.
int integerPart(float v) {
    return v >= 0.0f ? static_cast<int>(v) : static_cast<int>(v - 1.0f);
}

} // namespace

C3dMatrix viewTransformFromRegistration(const C3dMatrix& registration) {
    C3dMatrix view = registration;
    const float t[3] = {registration.m[3], registration.m[7], registration.m[11]};
    // The inversion works on the pure rotation. Inverting the whole matrix would give the
    // translation -A d, but the view transform needs the plain negated d: a stored (2, 0, -1)
    // becomes (-2, 0, 1).
    view.m[3] = view.m[7] = view.m[11] = 0.0f;
    view.invertRigid();
    view.m[3] = -t[0];
    view.m[7] = -t[1];
    view.m[11] = -t[2];
    return view;
}

void resampleAnatomyCube(const unsigned char* source, int dimX, int dimY, int dimZ, const C3dMatrix& transform,
                         unsigned char* target) {
    // Half of (size - 1) is the midpoint between the first and last voxel centres. A side of 256
    // gives 127.5, the same centre as the target's, so an identity transform between equal cubes
    // maps a voxel onto itself; a side of 192 gives 95.5.
    const float centreX = static_cast<float>(dimX - 1) / 2.0f;
    const float centreY = static_cast<float>(dimY - 1) / 2.0f;
    const float centreZ = static_cast<float>(dimZ - 1) / 2.0f;
    const qint64 strideY = dimX;
    const qint64 strideZ = static_cast<qint64>(dimX) * dimY;
    const float* m = transform.m;
    unsigned char* out = target;
    // The output pointer only steps forward, so the loops must stay nested z, y, x to match the
    // layout with x fastest.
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
                // Interpolation reads the voxel and its next neighbour on each axis, so both must
                // exist. With dimX = 256 a px of 254.9 is accepted, but exactly 255 needs index
                // 256 and gives 0. Without this test the reads below would leave the source array.
                if (x0 < 0 || x0 + 1 >= dimX || y0 < 0 || y0 + 1 >= dimY || z0 < 0 || z0 + 1 >= dimZ) {
                    *out = 0;
                    continue;
                }
                const float fx = px - static_cast<float>(x0);
                const float fy = py - static_cast<float>(y0);
                const float fz = pz - static_cast<float>(z0);
                const unsigned char* s = source + z0 * strideZ + y0 * strideY + x0;
                // near and far are the slices z0 and z0 + 1; the digits 0 and 1 are the rows y0
                // and y0 + 1. Each of the four is interpolated along x first: values 100 and 200
                // with fx = 0.25 give 125.
                const float near0 = (1.0f - fx) * s[0] + fx * s[1];
                const float near1 = (1.0f - fx) * s[strideY] + fx * s[strideY + 1];
                const float far0 = (1.0f - fx) * s[strideZ] + fx * s[strideZ + 1];
                const float far1 = (1.0f - fx) * s[strideZ + strideY] + fx * s[strideZ + strideY + 1];
                // The weights lie between 0 and 1 and add up to 1, so the result stays within the
                // range of the eight neighbours and fits a byte without clamping. The cast drops
                // the fraction: 99.9 is stored as 99.
                const float value =
                    (1.0f - fz) * ((1.0f - fy) * near0 + fy * near1) + fz * ((1.0f - fy) * far0 + fy * far1);
                *out = static_cast<unsigned char>(static_cast<int>(value));
            }
        }
    }
}

// The checks go from cheap to costly and stop at the first problem, so the user sees one reason at
// a time: empty names, then readability, then the contents of the headers.
QString coregistrationInputProblem(const QString& source, const QString& target, const QString& resultName) {
    const QString sourceField = QStringLiteral("Intra-session VMR (Source)");
    const QString targetField = QStringLiteral("AC-PC VMR (Target)");
    if (source.trimmed().isEmpty())
        return QStringLiteral("Please name the %1 file.").arg(sourceField);
    if (target.trimmed().isEmpty())
        return QStringLiteral("Please name the %1 file.").arg(targetField);
    if (resultName.trimmed().isEmpty())
        return QStringLiteral("Please name the Transformation file (Result).");
    for (const auto& [field, path] : {std::pair{sourceField, source}, std::pair{targetField, target}})
        if (!isFileReadable(path))
            return QStringLiteral("The %1 file \"%2\" does not exist or can not be read.").arg(field, path);

    const QString sourceSuffix = getFileSuffixLower(source);
    // The dimensions of an ANALYZE image are in a separate header beside it, so "brain.img" also
    // needs "brain.hdr". Only the header is examined for its geometry here, not the voxels.
    if (sourceSuffix == QLatin1String("img")) {
        const QString header = removeFileExtension(source) + QStringLiteral(".hdr");
        AnalyzeGeometry geometry;
        if (!isFileReadable(header) || readAnalyzeGeometry(header, geometry) != AnalyzeStatus::Ok)
            return QStringLiteral("The %1 file \"%2\" is an ANALYZE image without a readable header \"%3\".")
                .arg(sourceField, source, header);
        if (!fitsAnatomyCube(geometry.dims[0], geometry.dims[1], geometry.dims[2]))
            return QStringLiteral("The %1 file \"%2\" has %3 x %4 x %5 voxels; at most 256 a side can be aligned.")
                .arg(sourceField, source)
                .arg(geometry.dims[0])
                .arg(geometry.dims[1])
                .arg(geometry.dims[2]);
    } else if (sourceSuffix == QLatin1String("vmr")) {
        VmrHeader header;
        if (readVmrHeader(source, header) != VmrStatus::Ok)
            return QStringLiteral("The %1 file \"%2\" is not a complete VMR file.").arg(sourceField, source);
        if (!fitsAnatomyCube(header.dimX, header.dimY, header.dimZ))
            return QStringLiteral("The %1 file \"%2\" has %3 x %4 x %5 voxels; at most 256 a side can be aligned.")
                .arg(sourceField, source)
                .arg(header.dimX)
                .arg(header.dimY)
                .arg(header.dimZ);
    } else {
        return QStringLiteral("The %1 file \"%2\" is not an anatomy: choose a .vmr or an ANALYZE .img file.")
            .arg(sourceField, source);
    }

    // The source may be smaller because resampling places it in a 256-voxel cube; the target is
    // not resampled here and must have that size already.
    VmrHeader header;
    if (getFileSuffixLower(target) != QLatin1String("vmr") || readVmrHeader(target, header) != VmrStatus::Ok)
        return QStringLiteral("The %1 file \"%2\" is not a complete VMR file.").arg(targetField, target);
    if (header.dimX != anatomyCubeSize || header.dimY != anatomyCubeSize || header.dimZ != anatomyCubeSize)
        return QStringLiteral("The %1 file \"%2\" has %3 x %4 x %5 voxels; it must have 256 x 256 x 256.")
            .arg(targetField, target)
            .arg(header.dimX)
            .arg(header.dimY)
            .arg(header.dimZ);
    return QString();
}

RigidMotion rigidMotionOfViewTransform(const C3dMatrix& view) {
    RigidMotion motion;
    motion.shiftMm[0] = view.m[3];
    motion.shiftMm[1] = view.m[7];
    motion.shiftMm[2] = view.m[11];
    // A = Rx(a) Ry(b) Rz(c): a13 = sin b, a23 = -sin a cos b, a33 = cos a cos b, a12 = -cos b sin c,
    // a11 = cos b cos c.
    const double a11 = view.m[0], a12 = view.m[1], a13 = view.m[2], a23 = view.m[6], a33 = view.m[10];
    constexpr double degrees = 180.0 / 3.141592653589793;
    // Rounding in the float matrix can push the sine slightly past 1, where asin would return NaN,
    // hence the clamp.
    motion.rotationDegrees[1] = std::asin(std::clamp(a13, -1.0, 1.0)) * degrees;
    // Both arguments carry the factor cos b, which is not negative because asin yields b between
    // -90 and 90 degrees, so it cancels in the quotient. With b = 0, a23 = -0.5 and a33 = 0.866
    // the angle about x is 30 degrees.
    motion.rotationDegrees[0] = std::atan2(-a23, a33) * degrees;
    motion.rotationDegrees[2] = std::atan2(-a12, a11) * degrees;
    return motion;
}

// One pass gathers the sums from which both measures follow. For a = {10, 20, 0} and b = {12, 22,
// 50} the third pair is skipped; va, vb and the covariance term are each 50, so the correlation is
// 1, while the constant offset shows as a root mean square difference of 2.
OverlapFit overlapFit(const unsigned char* a, const unsigned char* b, qint64 count) {
    OverlapFit fit;
    double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0, sdd = 0.0;
    for (qint64 i = 0; i < count; i++) {
        if (a[i] == 0 || b[i] == 0)
            continue;
        const double x = a[i], y = b[i];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
        sdd += (x - y) * (x - y);
        fit.voxels++;
    }
    // Without overlap the zero defaults are returned before the divisions by n; the report tells
    // this case by the voxel count.
    if (fit.voxels == 0)
        return fit;
    const double n = static_cast<double>(fit.voxels);
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    // A volume that is constant over the overlap has no variance, and its correlation is set to 0
    // instead of dividing by zero. The factor 1/n is left out of all three terms because it
    // cancels.
    fit.correlation = va > 0.0 && vb > 0.0 ? (sab - sa * sb / n) / std::sqrt(va * vb) : 0.0;
    fit.rmsDifference = std::sqrt(sdd / n);
    return fit;
}

// File names are escaped because they are placed into HTML, where a "<" or "&" would otherwise be
// read as markup.
QString coregistrationReportHtml(const CoregistrationOutcome& o, int fontSize) {
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped(); };
    QString body = QStringLiteral("VMR-VMR coregistration of \"%1\" (source) to \"%2\" (target) ")
                       .arg(escaped(o.source), escaped(o.target));
    // A failed outcome uses only the two file names, so its motion and fit need not be filled. An
    // aborted one still reports them in full.
    if (!o.finished) {
        body += QStringLiteral("failed; nothing was written.");
    } else {
        body += o.aborted ? QStringLiteral("was aborted; the transformation found until then was used.")
                          : QStringLiteral("finished.");
        const RigidMotion& m = o.motion;
        body += QString::asprintf("<br><br>Shift of the source against the target (x, y, z): %.3f, %.3f, %.3f mm"
                                  "<br>Rotation about x, y, z: %.3f, %.3f, %.3f degrees",
                                  m.shiftMm[0], m.shiftMm[1], m.shiftMm[2], m.rotationDegrees[0], m.rotationDegrees[1],
                                  m.rotationDegrees[2]);
        if (o.fit.voxels > 0)
            body += QString::asprintf("<br>Fit where both hold tissue (%lld voxels): correlation %.4f, "
                                      "root mean square difference %.2f grey levels",
                                      static_cast<long long>(o.fit.voxels), o.fit.correlation, o.fit.rmsDifference);
        else
            body += QStringLiteral("<br>The aligned volumes do not overlap: the fit can not be judged.");
        body += o.transformationFile.isEmpty()
                    ? QStringLiteral("<br><br>The transformation file could not be written.")
                    : QStringLiteral("<br><br>Transformation written to \"%1\"").arg(escaped(o.transformationFile));
        if (!o.settingsFile.isEmpty())
            body += QStringLiteral("<br>Its name was stored in the run settings \"%1\"").arg(escaped(o.settingsFile));
    }
    // The body is inserted last, so that a "%1" inside a file name is not replaced by the font
    // size.
    return QStringLiteral("<body style=\"font-size:%1pt\">%2<br><br></body>").arg(fontSize).arg(body);
}
