// The motion log's volume line is formatted without the general formatter, so that a steady
// volume makes no heap allocation. Its text must be the general formatter's to the byte: the
// rounding of halves away from zero, the sign of small negative values (and none for -0), widths
// overflowing, and the general formatter's own text for values too large or not finite.
#include "scanner/preprocessing/MotionFiles.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

QByteArray generalFormatterLine(int volume, int iterations, const float p[MotionParameterCount]) {
    return QString::asprintf(
               "-> volume: %4i   n_its: %4i   dx: %6.4f mm  dy: %6.4f mm  dz: %6.4f mm    rx: %6.4f degs   "
               "ry: %6.4f degs  rz: %6.4f degs\n",
               volume, iterations, static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
               static_cast<double>(p[3]), static_cast<double>(p[4]), static_cast<double>(p[5]))
        .toLatin1();
}

TEST(MotionLogLine, EqualsTheGeneralFormatterToTheByte) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int volume, iterations;
        float params[MotionParameterCount];
    };
    const std::vector<Case> cases = {
        {"halves round away from zero", 7, 3, {0.03125f, -0.03125f, 0.15625f, -0.09375f, 0.5f, 2.00005f}},
        {"small negatives keep their sign, -0 does not", 12, 10, {-0.00004f, -0.0f, 0.00004f, -1e-9f, 0.0f, -0.00005f}},
        {"wide values and numbers", 12345, -1, {123456.78f, -98765.4f, 1e10f, -9.99995e9f, 99.99995f, -0.99995f}},
        {"values too large or not finite", 2, 100, {3e38f, -1e12f, nan, infinity, -infinity, 1.0f}},
    };
    for (const Case& c : cases) {
        char line[motionLogLineCapacity];
        const int length = formatMotionLogLine(line, c.volume, c.iterations, c.params);
        const QByteArray expected = generalFormatterLine(c.volume, c.iterations, c.params);
        EXPECT_EQ(QByteArray(line, length), expected) << c.name;
        EXPECT_EQ(line[length], '\0') << c.name;
        EXPECT_EQ(motionLogLine(c.volume, c.iterations, c.params), expected) << c.name;
    }
    // Parameters as a fit leaves them: random values of a few millimetres and degrees.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> motion(-5.0f, 5.0f);
    int wrong = 0;
    for (int v = 1; v <= 20000 && wrong < 5; v++) {
        float params[MotionParameterCount];
        for (float& p : params)
            p = motion(random) * (v % 3 == 0 ? 1e-3f : 1.0f);
        char line[motionLogLineCapacity];
        const int length = formatMotionLogLine(line, v, v % 11, params);
        const QByteArray expected = generalFormatterLine(v, v % 11, params);
        if (QByteArray(line, length) != expected) {
            ADD_FAILURE() << QByteArray(line, length).constData() << " instead of " << expected.constData();
            wrong++;
        }
    }
}

} // namespace
