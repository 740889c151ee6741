/*
 * Turns a grey-level volume into class labels. computeIntensityMask either copies the input, when
 * the host has an anatomical document open, or sends it through lowPassFilterVolume, which filters
 * along x, then y, then z with one set of poles per axis. The resulting bytes are widened to 16
 * bits, quantised in place by quantizeVolume and clamped back into the output. The progress object
 * is optional, and a cancel is looked for only between the axis passes.
 */
#include "coreg/IntensityMask.h"

#include "coreg/BSpline.h"
#include "coreg/Quantization.h"
#include "coreg/RegistrationHost.h"
#include "coreg/RegistrationMessages.h"

#include "core/DialogHandler.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <vector>

// z is the smaller root of z^2 - (a + 2) z + 1 = 0. The two roots multiply to 1, so this one lies
// between 0 and 1 and the recursion decays. For s = 2, a is 1.5, z about 0.314 and the gain about
// 0.104. s must not be 0.
void lowPassPole(double s, double* pole, double* gain) {
    const double a = 6.0 / (s * s);
    const double z = (a + 2.0 - std::sqrt((a + 2.0) * (a + 2.0) - 4.0)) / 2.0;
    *pole = z;
    *gain = std::pow(1.0 - z, 6.0);
}

namespace {

bool cancelledAt(Progress* progress, int value) {
    if (!progress)
        return false;
    progress->setValue(value);
    // Events run before the query, since a click on the cancel button is seen only once it has
    // been delivered.
    QCoreApplication::processEvents();
    return progress->wasCanceled();
}

struct AxisFilter {
    double poles[3];
    double gain;
    explicit AxisFilter(double s) {
        lowPassPole(s, &poles[0], &gain);
        poles[1] = poles[2] = poles[0];
    }
};

} // namespace

int lowPassFilterVolume(const uint8_t* input, uint8_t* output, int nx, int ny, int nz, double sx, double sy, double sz,
                        Progress* progress) {
    const AxisFilter fx(sx), fy(sy), fz(sz);
    std::vector<double> line(static_cast<size_t>(nx));
    for (int z = 0; z < nz; z++) {
        if (progress)
            QCoreApplication::processEvents();
        for (int y = 0; y < ny; y++) {
            getRowU8(input, 0, y, z, nx, ny, line.data(), nx);
            filterLineMirror(line.data(), line.data(), nx, fx.gain, fx.poles, 3);
            putRowU8(output, 0, y, z, nx, ny, line.data(), nx);
        }
    }
    if (cancelledAt(progress, 8))
        return 0;
    // An axis of length 1 is skipped here and below. The x pass runs regardless, because it also
    // fills output, on which the later passes work in place.
    if (ny > 1) {
        line.assign(static_cast<size_t>(ny), 0.0);
        for (int z = 0; z < nz; z++) {
            if (progress)
                QCoreApplication::processEvents();
            for (int x = 0; x < nx; x++) {
                getColumnU8(output, x, 0, z, nx, ny, line.data(), ny);
                filterLineMirror(line.data(), line.data(), ny, fy.gain, fy.poles, 3);
                putColumnU8(output, x, 0, z, nx, ny, line.data(), ny);
            }
        }
    }
    if (cancelledAt(progress, 14))
        return 0;
    if (nz > 1) {
        line.assign(static_cast<size_t>(nz), 0.0);
        for (int y = 0; y < ny; y++) {
            if (progress)
                QCoreApplication::processEvents();
            for (int x = 0; x < nx; x++) {
                getTowerU8(output, x, y, 0, nx, ny, line.data(), nz);
                filterLineMirror(line.data(), line.data(), nz, fz.gain, fz.poles, 3);
                putTowerU8(output, x, y, 0, nx, ny, line.data(), nz);
            }
        }
    }
    return 0;
}

int computeIntensityMask(const uint8_t* input, uint8_t* output, int nx, int ny, int nz, double sx, double sy, double sz,
                         int K, Progress* progress) {
    const size_t total = static_cast<size_t>(nx) * ny * nz;
    const RegistrationHost* host = registrationHost();
    if (host && host->hasAnatomicalDocument())
        std::memcpy(output, input, total);
    else if (lowPassFilterVolume(input, output, nx, ny, nz, sx, sy, sz, progress) != 0)
        return registrationFailure("ERROR - Not enough memory for low-pass filtering");
    std::vector<int16_t> classes(output, output + total);
    QuantizationRequest request;
    request.inputData = classes.data();
    request.outputData = classes.data();
    request.mode = 2;
    request.labelTag = 4;
    request.firstLabel = 0;
    request.labelStep = 1;
    request.levelCount = static_cast<uint32_t>(K);
    request.tolerance = 1.192092896e-07;
    request.nx = nx;
    request.ny = ny;
    request.nz = nz;
    if (quantizeVolume(&request) != 0)
        return registrationFailure("ERROR - Unable to execute vector quantization of data");
    // The clamp comes before the narrowing: a label of 300 would wrap to 44 in a byte, but becomes
    // 225 here, and a negative one becomes 0.
    for (size_t i = 0; i < total; i++)
        output[i] = static_cast<uint8_t>(classes[i] < 0 ? 0 : (classes[i] > 225 ? 225 : classes[i]));
    return 0;
}
