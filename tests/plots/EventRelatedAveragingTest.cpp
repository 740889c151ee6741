/*
 * Tests the averaging of time courses around event onsets in the order in which it is built: the
 * window of points, the reading of one sample, then the means and errors over the trials. The
 * small cases have values that can be worked out by hand, with missing samples among them. The
 * last test averages a longer generated course and passes inputs and results as raw bytes to a
 * Python script, which must end with exit code 0.
 */
#include "plots/EventRelatedAveraging.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(EventRelatedAveraging, WindowAroundTheOnset) {
    struct Case {
        const char* name;
        float tr;
        int from;
        int to;
        bool volumes;
        int pre;
        int conditionPoints;
        int post;
    };
    // Volume ranges include both ends: 11 to 20 is 10 points. Millisecond ranges are a duration:
    // 10000 to 30000 at TR 2000 is 20000 / 2000 = 10, with nothing added.
    const std::vector<Case> cases = {
        {"TR 2000, volumes 11 to 20", 2000.0f, 11, 20, true, 3, 10, 16},
        {"TR 2500, volumes 5 to 8", 2500.0f, 5, 8, true, 2, 4, 9},
        {"TR 2000, milliseconds 10000 to 30000", 2000.0f, 10000, 30000, false, 3, 10, 16},
    };
    for (const Case& c : cases) {
        const AveragingWindow w = averagingWindow(c.tr, c.from, c.to, c.volumes);
        EXPECT_EQ(w.pre, c.pre) << c.name;
        EXPECT_EQ(w.conditionPoints, c.conditionPoints) << c.name;
        EXPECT_EQ(w.post, c.post) << c.name;
        // The onset itself is the extra 1, between the points before and after it.
        EXPECT_EQ(w.points(), c.pre + c.post + 1) << c.name;
    }
    EXPECT_EQ(averagingWindow(2000.0f, 11, 20, true).points(), 20);
}

TEST(EventRelatedAveraging, SamplesOfATrial) {
    const std::vector<float> tc = {10, 20, 30, 40, 50};
    // The course has five values but the run offers four, so the 50 at the end must never be read.
    // The run points into tc, which has to outlive it.
    const AveragingRun run{tc.data(), 4, 1000.0f};
    struct Case {
        const char* name;
        int onset;
        int offset;
        bool volumes;
        bool present;
        float value;
    };
    // Volume onsets count from 1: onset 2 reads tc[1] = 20, and onset 2 with offset 3 would read
    // tc[4], past the four available. Milliseconds count from 0, and an offset adds one TR: 1000 +
    // 1 * 1000 = 2000 reads tc[2] = 30. Time 1500 lies midway between 20 and 30 and gives 25. At
    // 3000 there is no available volume to the right, and the sample counts as missing.
    const std::vector<Case> cases = {
        {"volume onset", 2, 0, true, true, 20},
        {"before the run", 1, -1, true, false, 0},
        {"past the available volumes", 2, 3, true, false, 0},
        {"milliseconds on a volume", 1000, 1, false, true, 30},
        {"milliseconds between volumes", 1500, 0, false, true, 25},
        {"milliseconds at the last available volume", 3000, 0, false, false, 0},
        {"negative time", 0, -1, false, false, 0},
    };
    for (const Case& c : cases) {
        float value = -1.0f;
        EXPECT_EQ(averagingSample(run, c.onset, c.offset, c.volumes, value), c.present) << c.name;
        // The value has a meaning only when the sample is present.
        if (c.present) {
            EXPECT_FLOAT_EQ(value, c.value) << c.name;
        }
    }
    float value = 0.0f;
    EXPECT_FALSE(averagingSample(AveragingRun{nullptr, 4, 1000.0f}, 2, 0, true, value));
}

TEST(EventRelatedAveraging, MissingSamplesAndTrialBaselines) {
    // Volumes 1 .. 10; a window of one point before and two after the onset.
    std::vector<float> tc(10, 100.0f);
    tc[3] = 110.0f; // volume 4
    tc[5] = 103.0f; // volume 6
    tc[8] = 90.0f;  // volume 9
    const AveragingWindow window{1, 1, 2};
    AveragingOptions perTrial;
    perTrial.baselinePerTrial = true;
    // Onset 5: the sample one after it is volume 6 (103), 3 % above the onset's 100.
    const std::vector<AveragingRun> runs = {{tc.data(), 10, 2000.0f}, {nullptr, 10, 2000.0f}};
    const auto curves = averageEventRelatedCurves({{{5, 0}}}, runs, window, perTrial);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].means, (std::vector<float>{10.0f, 0.0f, 3.0f, 0.0f}));
    EXPECT_EQ(curves[0].errors, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));

    // Three trials: one at the end of the run (its last points are missing), one in a run without
    // a time course. Missing samples lower the count: the first point averages +10 % and -10 % over
    // two trials; the third has one valid sample (3 %) and shows it with error 0; the last none.
    const auto sparse = averageEventRelatedCurves({{{5, 0}, {10, 0}, {3, 1}}}, runs, window, AveragingOptions{});
    ASSERT_EQ(sparse.size(), 1u);
    EXPECT_FLOAT_EQ(sparse[0].means[0], 0.0f);
    // The deviation of +10 and -10 divides by n, not n - 1: sqrt(200 / 2) = 10, then divided by
    // the root of the two trials, about 7.07.
    EXPECT_NEAR(sparse[0].errors[0], 10.0 / std::sqrt(2.0), 1e-5);
    EXPECT_FLOAT_EQ(sparse[0].means[2], 3.0f);
    EXPECT_FLOAT_EQ(sparse[0].errors[2], 0.0f);
    EXPECT_FLOAT_EQ(sparse[0].means[3], 0.0f);
    // With no valid sample at all the curve is still returned, filled with zeros instead of the
    // result of 0 / 0.
    const auto none = averageEventRelatedCurves({{{3, 1}}}, runs, window, AveragingOptions{});
    EXPECT_EQ(none[0].means, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(EventRelatedAveraging, StoredSampleValueWrapsLikeA16BitSample) {
    struct Case {
        float mean;
        float stored;
    };
    // The fraction is cut off towards zero before the wrap at 65536: -0.5 becomes 0 and not 65535,
    // while -1 does become 65535, and 65536.5 becomes 65536 and then 0.
    for (const Case& c : std::vector<Case>{{1234.9f, 1234.0f}, {-1.0f, 65535.0f}, {65536.5f, 0.0f}, {-0.5f, 0.0f}})
        EXPECT_EQ(storedSampleValue(c.mean), c.stored) << c.mean;
}

TEST(EventRelatedAveraging, MeansAndErrorsEqualNumpy) {
    const int volumes = 160;
    std::vector<float> tc(volumes);
    unsigned state = 99u;
    for (int t = 0; t < volumes; t++) {
        // Unsigned arithmetic wraps by definition, so the same noise, 0 to 49 on top of 1000,
        // comes out in each run. The first 8 of every 20 volumes are raised by 30.
        state = state * 1664525u + 1013904223u;
        tc[static_cast<std::size_t>(t)] =
            1000.0f + static_cast<float>((state >> 20) % 50) + (t % 20 < 8 ? 30.0f : 0.0f);
    }
    const AveragingWindow window = averagingWindow(2000.0f, 11, 18, true);
    // Volume 21 is t = 20, where a raised block starts, whereas volume 11 is t = 10, just after
    // one; the two curves thus differ in shape.
    const std::vector<std::vector<int>> onsets = {{11, 31, 51, 71, 91}, {21, 41, 61, 81, 101}};
    std::vector<std::vector<AveragingTrial>> curves;
    for (const auto& list : onsets) {
        curves.emplace_back();
        for (int onset : list)
            curves.back().push_back({onset, 0});
    }
    const auto result = averageEventRelatedCurves(curves, {{tc.data(), volumes, 2000.0f}}, window, AveragingOptions{});
    ASSERT_EQ(result.size(), 2u);

    QByteArray bytes;
    auto add = [&bytes](const void* data, qint64 size) {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    };
    // The script gets one block without separators, so order and sizes are the contract: five
    // 32-bit integers (volumes, points before the onset, window length, curves, trials per curve),
    // the time course, the onsets by curve, then the means of both curves and after them the
    // errors.
    const qint32 head[5] = {volumes, window.pre, window.points(), 2, 5};
    add(head, sizeof head);
    add(tc.data(), volumes * 4);
    for (const auto& list : onsets)
        add(list.data(), static_cast<qint64>(list.size()) * 4);
    for (const auto& curve : result)
        add(curve.means.data(), static_cast<qint64>(curve.means.size()) * 4);
    for (const auto& curve : result)
        add(curve.errors.data(), static_cast<qint64>(curve.errors.size()) * 4);
    const ReferenceResult check =
        runReferenceScriptOnBytes(QStringLiteral("tests/plots/reference/check_event_related_averages.py"), bytes);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}
