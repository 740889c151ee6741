/*
 * Checks the path from a protocol to a model predictor: a haemodynamic response kernel is sampled,
 * events become a boxcar or a millisecond event list, and the two are convolved to one value per
 * volume. Volume protocols use writeVolumeBoxcar followed by convolveVolumeTimeCourse, millisecond
 * protocols use addMsecEvents followed by convolveMsecEvents, and each needs a kernel computed on
 * its own grid. Most tests pin shape, length and clipping with small cases. The last one writes
 * kernels and predictors to a text file and lets a reference script judge the numbers.
 */
#include "realtime/model/TaskPredictors.h"

#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Starts from an empty kernel on each call, so results never depend on an earlier computation.
HrfKernel kernelFor(int trMs, bool milliseconds) {
    HrfKernel kernel;
    computeHrfKernel(trMs, milliseconds, HrfParameters(), kernel);
    return kernel;
}

// The predictor of one boxcar over the given 1-based volume intervals, convolved.
std::vector<float> volumePredictor(int trMs, int nrOfVolumes, const std::vector<std::pair<int, int>>& intervals,
                                   float height = 1.0f) {
    std::vector<int> from, to;
    for (const auto& [first, last] : intervals) {
        from.push_back(first);
        to.push_back(last);
    }
    // The boxcar is written onto zeros and then convolved in place; scratch is working space of
    // the same length.
    std::vector<float> predictor(static_cast<size_t>(nrOfVolumes), 0.0f), scratch(predictor.size());
    writeVolumeBoxcar(from.data(), to.data(), static_cast<int>(from.size()), height, predictor.data(), nrOfVolumes);
    convolveVolumeTimeCourse(predictor.data(), nrOfVolumes, kernelFor(trMs, false), scratch.data());
    return predictor;
}

struct MsecEvents {
    int count = 0;
    QStringList names;
    QVector<int> starts, ends;
    QVector<float> values;
    // Calls that change lists must show up in the fields above, as the tests read events.count and
    // events.values afterwards. For that reason lists is bound to the fields of this very object,
    // and a copied MsecEvents would still refer to the original's.
    MsecEventLists lists{count, names, starts, ends, values};
};

// Nine significant digits are enough to restore a float exactly, so the script compares the values
// the code really produced. Each number brings its own leading space, which lets calls be appended
// to one another.
QString numbers(const float* values, size_t n) {
    QString text;
    for (size_t i = 0; i < n; i++)
        text += QString::asprintf(" %.9g", static_cast<double>(values[i]));
    return text;
}

ReferenceResult checkPredictors(const QStringList& lines) {
    QTemporaryDir dir;
    const QString path = dir.filePath("predictors.txt");
    QFile file(path);
    // Exit code -1 makes the caller's check for 0 fail with this text, so an unwritable file can
    // not pass as agreement.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return {-1, "cannot write " + path};
    file.write(lines.join('\n').toLatin1() + '\n');
    // The file has to be closed before the script reads it, or buffered lines could be absent. The
    // directory is removed when this function returns, after the script's result is in.
    file.close();
    return runReferenceScript("tests/realtime/model/reference/check_task_predictors.py", {path});
}

TEST(HrfKernel, VolumeKernelOfTr2000HasTheResponseShape) {
    const HrfKernel kernel = kernelFor(2000, false);
    // Samples 0 to 16 at 2 s steps cover 0 to 32 s. They are scaled to a sum of 1, with the
    // positive response up to 12 s and the undershoot from 14 s on.
    ASSERT_EQ(kernel.length, 17);
    ASSERT_EQ(kernel.samples.size(), 17u);
    EXPECT_EQ(kernel.samples[0], 0.0f);
    EXPECT_NEAR(std::accumulate(kernel.samples.begin(), kernel.samples.end(), 0.0), 1.0, 1e-6);
    const auto peak = std::max_element(kernel.samples.begin(), kernel.samples.end());
    EXPECT_EQ(peak - kernel.samples.begin(), 3); // 6 s
    EXPECT_NEAR(*peak, 0.385f, 0.005f);
    for (int i = 1; i <= 6; i++)
        EXPECT_GT(kernel.samples[static_cast<size_t>(i)], 0.0f) << "sample " << i;
    for (int i = 7; i <= 16; i++)
        EXPECT_LT(kernel.samples[static_cast<size_t>(i)], 0.0f) << "sample " << i;
}

TEST(HrfKernel, LengthFollowsTheGridOfTheProtocol) {
    struct Case {
        const char* name;
        float tr;
        bool milliseconds;
        int length;
        size_t stored;
    };
    // The length and the number of stored samples are separate figures: on the millisecond grid
    // 32000 is reported but 18002 samples exist, so a loop over the samples has to be bounded by
    // samples.size().
    const std::vector<Case> cases = {
        {"TR 2000 volumes", 2000.0f, false, 17, 17},
        {"TR 3000 volumes", 3000.0f, false, 11, 11},
        {"TR 1999.6 is sampled as 2000", 1999.6f, false, 17, 17},
        {"milliseconds, stored samples cut", 2000.0f, true, 32000, 18002},
    };
    for (const Case& c : cases) {
        const HrfKernel kernel = kernelFor(roundedTrMs(c.tr), c.milliseconds);
        EXPECT_EQ(kernel.length, c.length) << c.name;
        EXPECT_EQ(kernel.samples.size(), c.stored) << c.name;
    }
    // Equal lengths do not prove equal grids, so the samples are compared too.
    EXPECT_EQ(kernelFor(roundedTrMs(1999.6f), false).samples, kernelFor(2000, false).samples);
}

TEST(HrfKernel, IsRecomputedWhenItsParametersChange) {
    HrfKernel kernel = kernelFor(2000, false);
    HrfParameters later;
    later.responsePeak = 8.0f;
    // The kernel passed in is already filled. Changing only a parameter must move the peak from
    // sample 3 to 4, which is 8 s, and changing only the TR must then give the 11 samples of TR
    // 3000.
    computeHrfKernel(2000, false, later, kernel);
    EXPECT_EQ(std::max_element(kernel.samples.begin(), kernel.samples.end()) - kernel.samples.begin(), 4);
    computeHrfKernel(3000, false, later, kernel);
    EXPECT_EQ(kernel.length, 11);
}

TEST(VolumePredictor, OneVolumeBoxcarAtVolume10PeaksAtVolume13) {
    const std::vector<float> predictor = volumePredictor(2000, 30, {{10, 10}});
    // Volume 10 is still 0 because kernel sample 0 is 0. The response begins one volume later, and
    // the kernel's peak at sample 3 puts the maximum at 10 + 3 = 13.
    for (int volume = 1; volume <= 10; volume++)
        EXPECT_EQ(predictor[static_cast<size_t>(volume - 1)], 0.0f) << "volume " << volume;
    EXPECT_GT(predictor[10], 0.0f);
    EXPECT_EQ(std::max_element(predictor.begin(), predictor.end()) - predictor.begin() + 1, 13);
}

TEST(VolumePredictor, IntervalsAreClippedToTheRun) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> intervals;
        std::vector<float> boxcar; // 5 volumes
    };
    // Both ends of an interval count, so {3, 4} fills two volumes. The height of 2 shows that the
    // given height is written rather than a fixed 1.
    const std::vector<Case> cases = {
        {"no intervals", {}, {0, 0, 0, 0, 0}},
        {"from 0 starts at volume 1", {{0, 3}}, {2, 2, 2, 0, 0}},
        {"end after the run", {{4, 9}}, {0, 0, 0, 2, 2}},
        {"first after last writes nothing", {{4, 2}}, {0, 0, 0, 0, 0}},
        {"two intervals", {{1, 1}, {3, 4}}, {2, 0, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> from, to;
        for (const auto& [first, last] : c.intervals) {
            from.push_back(first);
            to.push_back(last);
        }
        std::vector<float> boxcar(5, 0.0f);
        writeVolumeBoxcar(from.data(), to.data(), static_cast<int>(from.size()), 2.0f, boxcar.data(), 5);
        EXPECT_EQ(boxcar, c.boxcar) << c.name;
    }
}

TEST(MsecEvents, AnIntervalListedAgainOnlyGetsTheNewHeight) {
    MsecEvents events;
    const int from[] = {0, 4000};
    const int to[] = {2000, 6000};
    addMsecEvents(from, to, 2, "A", 1.0f, events.lists);
    // The first interval matches a stored one in start and end, so only its height changes. The
    // second shares the start but ends at 7000 and becomes a third event. Heights are kept in
    // thousandths: 2.5 is stored as 2500.
    const int againFrom[] = {4000, 4000};
    const int againTo[] = {6000, 7000};
    addMsecEvents(againFrom, againTo, 2, "A", 2.5f, events.lists);
    EXPECT_EQ(events.count, 3);
    EXPECT_EQ(events.values, (QVector<float>{1000, 2500, 2500}));
    EXPECT_EQ(events.ends, (QVector<int>{2000, 6000, 7000}));
    clearMsecEvents(events.lists);
    EXPECT_EQ(events.count, 0);
    EXPECT_TRUE(events.starts.isEmpty() && events.names.isEmpty() && events.values.isEmpty());
}

TEST(MsecPredictor, StartsAtTheSecondVolumeAndCutsEventsAtTheRunEnd) {
    const HrfKernel kernel = kernelFor(2000, true);
    std::vector<float> upsampled;
    MsecEvents events;
    const int from[] = {0};
    const int to[] = {2000};
    addMsecEvents(from, to, 1, "A", 1.0f, events.lists);
    // Filled with -1 so that the 0 expected at the first volume proves it was written.
    std::vector<float> early(10, -1.0f);
    ASSERT_TRUE(convolveMsecEvents(events.lists, 10, kernel, early.data(), upsampled));
    EXPECT_EQ(early[0], 0.0f);
    EXPECT_GT(early[1], 0.0f);
    EXPECT_GT(early[3], early[1]);

    MsecEvents longEvents;
    const int longFrom[] = {10000};
    // Ten volumes of 2000 ms end at 20000 ms. An event running to 1000000 must therefore give
    // exactly the predictor of one that ends at 20000.
    const int longTo[] = {1000000};
    const int cutTo[] = {20000};
    addMsecEvents(longFrom, longTo, 1, "A", 1.0f, longEvents.lists);
    std::vector<float> longRun(10), cutRun(10);
    ASSERT_TRUE(convolveMsecEvents(longEvents.lists, 10, kernel, longRun.data(), upsampled));
    // Only the end changes, in place, so both runs share start, height and kernel.
    longEvents.ends[0] = cutTo[0];
    ASSERT_TRUE(convolveMsecEvents(longEvents.lists, 10, kernel, cutRun.data(), upsampled));
    EXPECT_EQ(longRun, cutRun);
}

TEST(TaskPredictors, AgreeWithScipyGammaConvolution) {
    QStringList lines;
    struct KernelCase {
        int trMs;
        bool milliseconds;
        HrfParameters parameters;
    };
    // Departs from the defaults in onset, peak and dispersion, so that a parameter the kernel
    // ignored would show up against the reference.
    HrfParameters shifted;
    shifted.onset = 1.5f;
    shifted.responsePeak = 5.0f;
    shifted.responseDispersion = 0.9f;
    HrfParameters noUndershoot;
    noUndershoot.responseUndershootRatio = 1e6f;
    const std::vector<KernelCase> kernels = {{2000, false, HrfParameters()},
                                             {3000, false, HrfParameters()},
                                             {1000, false, shifted},
                                             {2500, false, noUndershoot},
                                             {2000, true, HrfParameters()}};
    for (const KernelCase& k : kernels) {
        HrfKernel kernel;
        computeHrfKernel(k.trMs, k.milliseconds, k.parameters, kernel);
        const HrfParameters& p = k.parameters;
        // The line holds the TR, the grid flag, seven parameters, the length and the stored count,
        // then the samples. The count tells the reader how many numbers follow.
        lines << QString::asprintf("kernel %d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %zu", k.trMs,
                                   k.milliseconds ? 1 : 0, double(p.responsePeak), double(p.undershootPeak),
                                   double(p.responseDispersion), double(p.undershootDispersion),
                                   double(p.responseUndershootRatio), double(p.onset), double(p.timeWindow),
                                   kernel.length, kernel.samples.size()) +
                     numbers(kernel.samples.data(), kernel.samples.size());
    }

    const std::vector<std::pair<int, int>> blocks = {{5, 12}, {25, 32}, {38, 38}};
    // Filled here rather than by writeVolumeBoxcar, so the script's input does not depend on the
    // code under test. Block 5 to 12 covers indices 4 to 11.
    std::vector<float> boxcar(40, 0.0f);
    for (const auto& [first, last] : blocks)
        std::fill(boxcar.begin() + first - 1, boxcar.begin() + last, 1.0f);
    for (int tr : {2000, 3000}) {
        const std::vector<float> predictor = volumePredictor(tr, 40, blocks);
        lines << QString("volume %1 40 %2").arg(tr).arg(kernelFor(tr, false).samples.size()) +
                     numbers(boxcar.data(), boxcar.size()) + numbers(predictor.data(), predictor.size());
    }

    MsecEvents events;
    // The run lasts 30 * 2000 = 60000 ms. The events include one starting between two volumes at
    // 9000, one of only 100 ms, and one that outlasts the run.
    const int from[] = {0, 9000, 31000, 50000};
    const int to[] = {2000, 15500, 31100, 90000};
    addMsecEvents(from, to, 4, "A", 2.5f, events.lists);
    std::vector<float> upsampled, predictor(30);
    ASSERT_TRUE(convolveMsecEvents(events.lists, 30, kernelFor(2000, true), predictor.data(), upsampled));
    // Heights go to the script as the plain 2.5, not in the thousandths of the event list.
    QString msec = "msec 2000 30 4";
    for (int k = 0; k < 4; k++)
        msec += QString(" %1 %2 %3").arg(from[k]).arg(to[k]).arg(2.5);
    lines << msec + numbers(predictor.data(), predictor.size());

    // All cases share one script run; its output is shown if any of them disagrees.
    const ReferenceResult result = checkPredictors(lines);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

} // namespace
