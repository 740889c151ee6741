/*
 * Feeds small runs of known content to the temporal high-pass filter and compares what comes back.
 * One test reads the text dump of the design matrix; the others run the filter, which overwrites
 * the samples in place through one pointer per volume. Drifts with a known answer are compared
 * directly, while the noisy run is written to a text file, before and after filtering, and judged
 * by a reference script whose exit code 0 means agreement.
 */
#include "realtime/postprocessing/FourierHighPass.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <vector>

namespace {

struct Volumes {
    std::vector<std::vector<unsigned short>> samples;
    // These addresses lead into the buffers of samples. A copy of the struct gets its own samples
    // but keeps the addresses of the source, so only the object that built them may be handed to
    // the filter.
    std::vector<unsigned short*> pointers;

    Volumes(int count, int voxels) : samples(count, std::vector<unsigned short>(voxels)) {
        for (auto& volume : samples)
            pointers.push_back(volume.data());
    }
    std::vector<int> timeCourse(int voxel) const {
        std::vector<int> values;
        for (const auto& volume : samples)
            values.push_back(volume[voxel]);
        return values;
    }
};

TEST(FourierHighPass, DesignDumpHasOneLinePerVolume) {
    const std::vector<float> design = fourierDesign(100, 2);
    const QList<QByteArray> lines = fourierDesignText(design, 100, 2).split('\n');
    ASSERT_EQ(lines.size(), 101); // the last line break ends the text
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(lines[0], QByteArray("0.000000 1.000000 0.000000 1.000000 -1.000000 1.000000 "));
    // Row 25 is a quarter of the run: sin 1, cos 0 of one cycle; sin 0, cos -1 of two.
    const std::vector<double> quarter = {1, 0, 0, -1, -0.494949, 1};
    const QList<QByteArray> values = lines[25].split(' ');
    // Six numbers, each followed by a blank, split into seven parts with an empty one at the end.
    ASSERT_EQ(values.size(), 7);
    for (int column = 0; column < 6; ++column) {
        // A value that rounds to zero from below may print as -0.000000, so the expected width
        // depends on the sign found, not on the expected number.
        EXPECT_EQ(values[column].size(), values[column].startsWith('-') ? 9 : 8) << column;
        EXPECT_NEAR(values[column].toDouble(), quarter[column], 1e-6) << column;
    }
    // The trend column is 2t / 99 - 1: it starts at -1, gives -0.494949 at t = 25 and reaches 1 at
    // the last volume.
    EXPECT_EQ(lines[99].split(' ').at(4), QByteArray("1.000000"));
}

struct PassCase {
    const char* name;
    int cycles;
    int volumes;
    std::vector<int> (*course)(int volumes);
    int level;
};

std::vector<int> ramp100To200(int volumes) {
    std::vector<int> values;
    for (int t = 0; t < volumes; ++t)
        values.push_back(100 + t);
    return values;
}
std::vector<int> constant500(int volumes) {
    return std::vector<int>(volumes, 500);
}
std::vector<int> background(int volumes) {
    return std::vector<int>(volumes, 0);
}
TEST(FourierHighPass, DriftsGoAndTheMeanStays) {
    const std::vector<PassCase> cases = {
        {"linear ramp, two cycles", 2, 101, ramp100To200, 150},
        {"linear ramp, trend only", 0, 101, ramp100To200, 150},
        {"constant voxel becomes 0", 2, 40, constant500, 0},
        {"background stays 0", 2, 40, background, 0},
    };
    for (const PassCase& c : cases) {
        Volumes run(c.volumes, 1);
        const std::vector<int> input = c.course(c.volumes);
        for (int t = 0; t < c.volumes; ++t)
            run.samples[t][0] = static_cast<unsigned short>(input[t]);
        fourierHighPassFilter(run.pointers.data(), c.volumes, 1, c.cycles);
        EXPECT_EQ(run.timeCourse(0), std::vector<int>(c.volumes, c.level)) << c.name;
    }
}

// Noise plus drifts and a task wave on several voxels, one stored above 32767 (read as negative):
// the result equals numpy's lstsq residuals plus the mean, limited to 0..32767 and rounded.
TEST(FourierHighPass, FilteredDataEqualLeastSquaresResidualsPlusMean) {
    const int N = 60;
    const int voxels = 5;
    Volumes run(N, voxels);
    unsigned state = 12345;
    const auto noise = [&state] {
        // Unsigned arithmetic wraps, so the sequence repeats in each run; the remainder by 41 less
        // 20 gives -20 to 20.
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % 41) - 20;
    };
    for (int t = 0; t < N; ++t)
        for (int v = 0; v < voxels; ++v) {
            // The cosine makes two cycles over the run and so lies within the three removed; the
            // 25-unit blocks of six volumes play the task.
            double value = 900.0 + 200.0 * v + 3.0 * t * (v % 3) + 60.0 * std::cos(6.28318530718 * t / N * 2) +
                           25.0 * (t / 6 % 2) + noise();
            if (v == 4)
                value = 65500 + (t % 5); // -36 .. -32 as signed samples
            run.samples[t][v] = static_cast<unsigned short>(std::lround(value));
        }
    // Taken before the filter overwrites run; only the copied samples are read afterwards.
    const Volumes original = run;
    fourierHighPassFilter(run.pointers.data(), N, voxels, 3);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("highpass.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    out << N << ' ' << voxels << ' ' << 3 << '\n';
    const Volumes* written[] = {&original, &run};
    for (const Volumes* volumes : written)
        for (const auto& volume : volumes->samples) {
            for (unsigned short sample : volume)
                out << sample << ' ';
            out << '\n';
        }
    file.close();
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/realtime/postprocessing/reference/check_high_pass.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

} // namespace
