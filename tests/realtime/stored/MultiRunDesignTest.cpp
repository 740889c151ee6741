/*
 * Checks how the protocols of several runs become design matrices, from the single steps up to the
 * combined matrix. Conditions are turned into boxcars or millisecond events, convolved with a
 * response kernel at the run's own TR and gathered per run by buildMultiRunDesign() or
 * buildRunOwnDesign(). The first condition serves as baseline: it keeps its record but gets no
 * column. The larger tests build their expected columns with the same step functions, so they
 * prove selection, order and TR, while the kernel, boxcar and convolution have tests of their own.
 * Stored designs are stacked by combineStudyDesigns().
 */
#include "realtime/stored/MultiRunDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Two predictors, row after row, the second the negative of the first. At time t a row is offset +
// t and -(offset + t), so each value tells its study and its time point. Without names the design
// counts as file version 1, which the name comparison treats differently.
DesignMatrixData studyDesign(int points, const QStringList& names, float offset) {
    DesignMatrixData d;
    d.fileVersion = names.isEmpty() ? 1 : 2;
    d.nrOfPredictors = 2;
    d.nrOfDataPoints = points;
    d.names = names;
    for (int t = 0; t < points; t++) {
        d.values.push_back(offset + static_cast<float>(t));
        d.values.push_back(-offset - static_cast<float>(t));
    }
    return d;
}

// Intervals are pairs of first and last, both included: volumes counted from 1, or milliseconds in
// a run of that resolution.
ProtocolCondition condition(const QString& name, std::vector<std::pair<int, int>> intervals, int r, int g, int b) {
    ProtocolCondition c;
    c.name = name;
    for (const auto& [from, to] : intervals)
        c.addInterval(from, to);
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
}

// A volume-resolution column as the design makes it: the boxcar convolved at the run's TR.
std::vector<float> expectedColumn(int volumes, int trMs, std::vector<std::pair<int, int>> intervals) {
    // Each interval is set by a call of its own with a count of 1, all into one column, and the
    // convolution follows once at the end.
    std::vector<float> column(static_cast<std::size_t>(volumes), 0.0f);
    for (const auto& [from, to] : intervals)
        setVolumeBoxcar(column.data(), volumes, &from, &to, 1, 1.0f);
    convolveVolumeColumn(column.data(), volumes, multiRunResponseKernel(trMs, false));
    return column;
}

} // namespace

// Two runs whose protocols have (Rest, Task A) and (Rest, Task B, Task A): the names are Rest,
// Task A, Task B; each run's columns are its own conditions at its own TR, and a condition the run
// lacks is a column of zeros. Every record holds the intervals of all runs, tagged by run, with the
// colour of the last run naming it.
TEST(MultiRunDesign, EachRunsColumnsComeFromItsOwnProtocol) {
    // The fields are the number of volumes, the TR, the time resolution (1 for volumes, 2 for
    // milliseconds) and the conditions. Lengths, TRs, condition order and colours differ between
    // the two runs, so a value taken from the wrong run shows.
    MultiRunProtocol first{
        30, 2000.0f, 1, {condition("Rest", {{1, 10}}, 100, 100, 100), condition("Task A", {{11, 20}}, 255, 0, 0)}};
    MultiRunProtocol second{40,
                            1000.0f,
                            1,
                            {condition("Rest", {{1, 5}}, 90, 90, 90), condition("Task B", {{6, 15}}, 0, 0, 255),
                             condition("Task A", {{21, 30}, {35, 38}}, 250, 10, 10)}};
    const MultiRunDesignSet set = buildMultiRunDesign({first, second});
    EXPECT_EQ(set.conditionNames, (QStringList{"Rest", "Task A", "Task B"}));
    ASSERT_EQ(set.runDesigns.size(), 2u);

    struct Column {
        const char* name;
        int run;
        int predictor;
        std::vector<float> expected;
    };
    // Predictor 0 is Task A and predictor 1 Task B, in the order of the joint names without Rest.
    // The second run lists Task A third but must still deliver it as predictor 0.
    const std::vector<Column> columns = {
        {"run 1 Task A", 0, 0, expectedColumn(30, 2000, {{11, 20}})},
        {"run 1 Task B (absent)", 0, 1, std::vector<float>(30, 0.0f)},
        {"run 2 Task A (its third condition)", 1, 0, expectedColumn(40, 1000, {{21, 30}, {35, 38}})},
        {"run 2 Task B", 1, 1, expectedColumn(40, 1000, {{6, 15}})},
    };
    for (const Column& c : columns) {
        const std::vector<float>& design = set.runDesigns[static_cast<std::size_t>(c.run)];
        const std::size_t volumes = c.expected.size();
        ASSERT_EQ(design.size(), 2 * volumes) << c.name;
        // A run's design is stored column after column: predictor p occupies the values from p x
        // volumes up to (p + 1) x volumes. For run 2, Task B is the range from 40 to 79.
        const std::vector<float> column(design.begin() + static_cast<std::ptrdiff_t>(c.predictor * volumes),
                                        design.begin() + static_cast<std::ptrdiff_t>((c.predictor + 1) * volumes));
        EXPECT_EQ(column, c.expected) << c.name;
    }

    struct Record {
        const char* name;
        std::vector<int> from, to, run;
        int r, g, b;
    };
    // Rest has a record here although it has no column. Task A joins 11 to 20 of run 0 with 21 to
    // 30 and 35 to 38 of run 1, and its colour 250, 10, 10 is that of the second run.
    const std::vector<Record> records = {
        {"Rest", {1, 1}, {10, 5}, {0, 1}, 90, 90, 90},
        {"Task A", {11, 21, 35}, {20, 30, 38}, {0, 1, 1}, 250, 10, 10},
        {"Task B", {6}, {15}, {1}, 0, 0, 255},
    };
    ASSERT_EQ(set.conditions.size(), records.size());
    for (std::size_t k = 0; k < records.size(); k++) {
        const Record& e = records[k];
        const MultiRunCondition& c = set.conditions[k];
        EXPECT_EQ(c.name, e.name);
        // Stops before the loop if the count is wrong, since the loop indexes the expected lists
        // by the actual count.
        ASSERT_EQ(c.nrOfIntervals, static_cast<int>(e.from.size())) << e.name;
        for (int i = 0; i < c.nrOfIntervals; i++) {
            EXPECT_EQ(c.from[static_cast<std::size_t>(i)], e.from[static_cast<std::size_t>(i)]) << e.name << i;
            EXPECT_EQ(c.to[static_cast<std::size_t>(i)], e.to[static_cast<std::size_t>(i)]) << e.name << i;
            EXPECT_EQ(c.run[static_cast<std::size_t>(i)], e.run[static_cast<std::size_t>(i)]) << e.name << i;
        }
        EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{e.r, e.g, e.b})) << e.name;
    }
}

// A run's own design for a ROI of that run: its conditions in its own order (a name used twice
// once, its first condition), at its own TR, then the confounds at its length; the drifts give way
// to the task columns when both do not fit.
TEST(MultiRunDesign, RunOwnDesignTakesTheRunsConditionsInItsOrderThenTheConfounds) {
    // The second Task B has an interval and a colour of its own; neither may turn up in the
    // result.
    const MultiRunProtocol swapped{12,
                                   1000.0f,
                                   1,
                                   {condition("Rest", {{1, 2}}, 90, 90, 90), condition("Task B", {{3, 5}}, 0, 0, 255),
                                    condition("Task A", {{7, 9}}, 250, 10, 10),
                                    condition("Task B", {{10, 12}}, 1, 2, 3)}};
    const std::vector<float> constant(12, 1.0f);
    std::vector<float> trend(12);
    // Divides by the run length, not by the length less one, so the trend runs from -1 to 11 / 12
    // x 2 - 1 = 0.833 and does not reach 1. The comparison is exact, so the order of the float
    // operations matters.
    for (int t = 0; t < 12; t++)
        trend[static_cast<std::size_t>(t)] = static_cast<float>(t) / 12.0f * 2.0f - 1.0f;

    // 50 conditions give 49 task columns, because the first is the baseline; one more condition
    // gives 50. The intervals are single volumes that cycle through 1 to 12.
    std::vector<ProtocolCondition> many;
    for (int c = 0; c < 50; c++)
        many.push_back(condition(QString("C%1").arg(c), {{c % 12 + 1, c % 12 + 1}}, c, c, c));
    std::vector<ProtocolCondition> tooMany = many;
    tooMany.push_back(condition("C50", {{1, 1}}, 1, 1, 1));

    struct Case {
        const char* name;
        MultiRunProtocol run;
        int confounds;
        int tasks, expectedConfounds;
        QStringList names;                       // of the columns
        std::vector<std::array<int, 3>> colours; // of the columns
        std::vector<std::vector<float>> columns; // the first ones
    };
    // A design has room for 50 columns. With 49 tasks and two confounds the trend is dropped and
    // 49 + 1 = 50 fits; with 50 tasks not even the constant fits, and the whole design comes back
    // empty. Asking for no confound also gives an empty design, even though there are tasks.
    const std::vector<Case> cases = {
        {"task order of the run, constant and trend",
         swapped,
         2,
         2,
         2,
         {"Task B", "Task A"},
         {{{0, 0, 255}, {250, 10, 10}}},
         {expectedColumn(12, 1000, {{3, 5}}), expectedColumn(12, 1000, {{7, 9}}), constant, trend}},
        {"its own TR",
         {12, 2000.0f, 1, swapped.conditions},
         1,
         2,
         1,
         {"Task B", "Task A"},
         {{{0, 0, 255}, {250, 10, 10}}},
         {expectedColumn(12, 2000, {{3, 5}}), expectedColumn(12, 2000, {{7, 9}}), constant}},
        {"49 task columns leave room for the constant only", {12, 1000.0f, 1, many}, 2, 49, 1, {}, {}, {}},
        {"50 task columns do not fit", {12, 1000.0f, 1, tooMany}, 2, 0, 0, {}, {}, {}},
        {"no confound, no design", swapped, 0, 0, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const RunOwnDesign design = buildRunOwnDesign(c.run, c.confounds);
        EXPECT_EQ(design.nrOfTaskPredictors, c.tasks) << c.name;
        EXPECT_EQ(design.nrOfConfoundPredictors, c.expectedConfounds) << c.name;
        ASSERT_EQ(design.predictors.size(), static_cast<std::size_t>(c.tasks + c.expectedConfounds)) << c.name;
        // An empty design reports 0 volumes, not the length of the run.
        EXPECT_EQ(design.nrOfVolumes, design.predictors.empty() ? 0 : 12) << c.name;
        for (const std::vector<float>& column : design.predictors)
            EXPECT_EQ(column.size(), 12u) << c.name;
        for (std::size_t p = 0; p < c.columns.size(); p++)
            EXPECT_EQ(design.predictors[p], c.columns[p]) << c.name << " column " << p;
        // Record 0 is the baseline, so the column p belongs to record p + 1.
        for (std::size_t p = 0; p < c.colours.size(); p++) {
            ASSERT_GT(design.conditions.size(), p + 1) << c.name;
            const MultiRunCondition& record = design.conditions[p + 1];
            EXPECT_EQ(record.name, c.names.value(static_cast<qsizetype>(p))) << c.name << " column " << p;
            EXPECT_EQ((std::array<int, 3>{record.r, record.g, record.b}), c.colours[p]) << c.name << " column " << p;
        }
    }
}

// A millisecond protocol's columns are its events sampled at the start of every volume of its run.
TEST(MultiRunDesign, MillisecondRunsAreSampledAtTheirOwnTr) {
    // The intervals are in milliseconds from 0. At a TR of 1500 the task starts with the third
    // volume (2 x 1500) and ends where the seventh begins (6 x 1500).
    MultiRunProtocol run{
        12, 1500.0f, 2, {condition("Rest", {{0, 3000}}, 1, 1, 1), condition("Task", {{3000, 9000}}, 2, 2, 2)}};
    const MultiRunDesignSet set = buildMultiRunDesign({run});
    ASSERT_EQ(set.runDesigns.size(), 1u);
    // Only the task is listed; the baseline makes no event.
    ASSERT_EQ(set.runMsecEvents[0].size(), 1u);
    EXPECT_EQ(set.runMsecEvents[0][0].start, 3000);
    EXPECT_EQ(set.runMsecEvents[0][0].end, 9000);
    std::vector<float> expected(12, 0.0f);
    convolveMsecEvents(set.runMsecEvents[0], 0, 1500, 12, multiRunResponseKernel(1500, true), expected.data());
    EXPECT_EQ(set.runDesigns[0], expected);
    // Two columns of zeros would also be equal, so this makes sure that the response is really
    // there.
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.1f);
}

TEST(MultiRunDesign, ConditionNamesOfAllRunsEachOnceInFirstOrder) {
    // The names keep the order in which they first appear, so Task A stays before Task B although
    // the second run has them the other way round.
    EXPECT_EQ(distinctConditionNames({{"Rest", "Task A"}, {"Rest", "Task B", "Task A"}}),
              (QStringList{"Rest", "Task A", "Task B"}));
    // Names that differ only in case are different conditions.
    EXPECT_EQ(distinctConditionNames({{"Rest", "task a"}, {"Rest", "Task A"}}),
              (QStringList{"Rest", "task a", "Task A"}));
}

TEST(MultiRunDesign, ResponseKernelHasItsLengthDelayAndUnitSum) {
    struct Case {
        const char* name;
        int step;
        bool msec;
        std::size_t length;
        int firstNonZero;
    };
    // Volume resolution at TR 2000: delay 1.25 and time constant 0.625 samples.
    const std::vector<Case> cases = {{"volumes, TR 2000", 2000, false, 23, 2},
                                     {"volumes, TR 1000", 1000, false, 23, 3},
                                     {"milliseconds", 2000, true, 18001, 2501}};
    for (const Case& c : cases) {
        const std::vector<float> kernel = multiRunResponseKernel(c.step, c.msec);
        ASSERT_EQ(kernel.size(), c.length) << c.name;
        for (int i = 0; i < c.firstNonZero; i++)
            EXPECT_EQ(kernel[static_cast<std::size_t>(i)], 0.0f) << c.name << " sample " << i;
        EXPECT_GT(kernel[static_cast<std::size_t>(c.firstNonZero) + 1], 0.0f) << c.name;
        // The sum starts from a double, so adding up 18001 floats does not lose the precision that
        // is being tested.
        EXPECT_NEAR(std::accumulate(kernel.begin(), kernel.end(), 0.0), 1.0, 1e-5) << c.name;
    }
    // ((2 - 1.25) / 0.625)^2 e^-(1.2) over the sum: the first sample after the delay.
    const std::vector<float> k = multiRunResponseKernel(2000, false);
    // The samples 0 and 1 lie before the delay and are zero, so the sum runs from 2 to 22, the
    // last of the 23 samples. For sample 2, x = 0.75 / 0.625 = 1.2 and x squared is 1.44.
    double sum = 0;
    for (int i = 2; i < 23; i++) {
        const double x = (i - 1.25) / 0.625;
        sum += x * x * std::exp(-x);
    }
    EXPECT_NEAR(k[2], 1.44 * std::exp(-1.2) / sum, 1e-6);
}

TEST(MultiRunDesign, BoxcarIsCutAtBothEndsOfTheRun) {
    struct Case {
        const char* name;
        int from;
        int to;
        int first;
        int last;
    };
    // Intervals count volumes from 1 and include both ends, while the column is indexed from 0: 3
    // to 6 sets the indices 2 to 5. A start at 0 is cut to the first volume, and an end at 40 to
    // the last of the 10.
    const std::vector<Case> cases = {
        {"from volume 0", 0, 5, 0, 4}, {"inside", 3, 6, 2, 5}, {"past the end", 8, 40, 7, 9}};
    for (const Case& c : cases) {
        std::vector<float> column(10, 0.0f);
        setVolumeBoxcar(column.data(), 10, &c.from, &c.to, 1, 2.0f);
        for (int t = 0; t < 10; t++)
            EXPECT_EQ(column[static_cast<std::size_t>(t)], t >= c.first && t <= c.last ? 2.0f : 0.0f)
                << c.name << " volume " << t;
    }
}

TEST(MultiRunDesign, VolumeConvolutionSpreadsOneImpulseOverTheKernel) {
    const std::vector<float> kernel = multiRunResponseKernel(2000, false);
    std::vector<float> zeros(40, 0.0f);
    // A column without any event must stay zero.
    convolveVolumeColumn(zeros.data(), 40, kernel);
    EXPECT_EQ(zeros, std::vector<float>(40, 0.0f));

    std::vector<float> impulse(40, 0.0f);
    impulse[5] = 1.0f;
    // The convolution works in place. The impulse at 5 must come back as the kernel itself,
    // shifted by 5: its 23 samples fill the volumes 5 to 27, and nothing may appear before the
    // impulse.
    convolveVolumeColumn(impulse.data(), 40, kernel);
    for (int t = 0; t < 40; t++)
        EXPECT_FLOAT_EQ(impulse[static_cast<std::size_t>(t)],
                        t >= 5 && t < 28 ? kernel[static_cast<std::size_t>(t - 5)] : 0.0f)
            << t;
    // Cut at the end of the run: only the weights inside it remain.
    std::vector<float> late(20, 0.0f);
    // The impulse at 10 in a run of 20 volumes leaves room for the kernel samples 0 to 9. The
    // remaining weights are not scaled up to a sum of 1 again.
    late[10] = 1.0f;
    convolveVolumeColumn(late.data(), 20, kernel);
    EXPECT_NEAR(std::accumulate(late.begin(), late.end(), 0.0),
                std::accumulate(kernel.begin(), kernel.begin() + 10, 0.0), 1e-6);
}

TEST(MultiRunDesign, MillisecondEventsAreSampledAtVolumeStarts) {
    std::vector<MultiRunMsecEvent> events;
    // The interval from 0 comes second on purpose, so that index 0 of the events is the one whose
    // height can be replaced.
    const int from[] = {4000, 0};
    const int to[] = {6000, 2000};
    addMsecEvents(events, 0, QStringLiteral("Task"), from, to, 2, 1.0f);
    ASSERT_EQ(events.size(), 2u);
    // Heights are kept as whole thousandths: 1.0 becomes 1000, and 0.5 becomes 500 below.
    EXPECT_EQ(events[0].height, 1000);
    // The same end again replaces the height; an interval from 0 never does.
    const int againFrom[] = {4000, 0};
    addMsecEvents(events, 0, QStringLiteral("Task"), againFrom, to, 2, 0.5f);
    // The interval ending at 6000 is found again and gets the new height, while the one from 0 is
    // added a second time, which makes 2 + 1 = 3 events.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].height, 500);

    // One event of 1 ms at 0 against the direct sum over the kernel at the volume starts.
    std::vector<MultiRunMsecEvent> one = {{0, 1, "E", 1000, 0}};
    const std::vector<float> kernel = multiRunResponseKernel(1000, true);
    // Filled with -1 so that the test notices if the function adds to the buffer or skips volumes
    // instead of writing each of them.
    std::vector<float> column(12, -1.0f);
    convolveMsecEvents(one, 0, 1000, 12, kernel, column.data());
    EXPECT_EQ(column[0], 0.0f);
    // Volume v starts at v x 1000 ms, so it must show the kernel sample of that index. Volumes 1
    // and 2 still lie within the delay of 2500 ms and are zero; volume 3, at sample 3000, is the
    // first with a response.
    for (int v = 1; v < 12; v++)
        EXPECT_FLOAT_EQ(column[static_cast<std::size_t>(v)],
                        v * 1000 < 18001 ? kernel[static_cast<std::size_t>(v) * 1000] : 0.0f)
            << v;
    // Another predictor's events do not count.
    std::vector<float> other(12, -1.0f);
    // The event belongs to predictor 0. Asking for predictor 1 must still overwrite the -1 values
    // with zeros.
    convolveMsecEvents(one, 1, 1000, 12, kernel, other.data());
    EXPECT_EQ(other, std::vector<float>(12, 0.0f));
}

TEST(MultiRunDesign, MdmFileListsTheStudiesInKeyColumnsOf21) {
    // Each key is padded with blanks so that its value starts after 21 characters: FileVersion:
    // has 12 and gets 9 blanks. The two lists are paired by index, one line per study with both
    // paths in quotes.
    EXPECT_EQ(formatMdmFile(false, false, {"/d/run-1.fmr", "/d/run-2.fmr"}, {"/d/m_run-1.rtc", "/d/m_run-2.rtc"}),
              QByteArray("FileVersion:         1\n"
                         "zTransformation:     0\n"
                         "SeparatePredictors:  0\n"
                         "\n"
                         "NrOfStudies:         2\n"
                         "\"/d/run-1.fmr\" \"/d/m_run-1.rtc\"\n"
                         "\"/d/run-2.fmr\" \"/d/m_run-2.rtc\"\n"));
    // Without studies the header is still complete, with a count of 0 and no lines after it.
    EXPECT_EQ(formatMdmFile(true, true, {}, {}), QByteArray("FileVersion:         1\n"
                                                            "zTransformation:     1\n"
                                                            "SeparatePredictors:  1\n"
                                                            "\n"
                                                            "NrOfStudies:         0\n"));
}

TEST(MultiRunDesign, CombinedDesignStacksTheRunsWithOneConstantEach) {
    CombinedDesign c;
    // The second list holds the volumes of the runs, against which the length of each design is
    // checked. The offset of 1000 keeps the rows of the second study apart from those of the
    // first.
    ASSERT_EQ(combineStudyDesigns({studyDesign(100, {"A", "B"}, 0), studyDesign(120, {"A", "B"}, 1000)}, {100, 120}, c),
              CombinedDesignStatus::Ok);
    ASSERT_EQ(c.nrOfTimePoints, 220);
    // Two shared predictors plus one constant per run make 4 columns, and 220 rows of 4 make 880
    // values.
    ASSERT_EQ(c.nrOfColumns, 4);
    ASSERT_EQ(c.matrix.size(), 880u);
    EXPECT_FALSE(c.namesDiffer);
    EXPECT_EQ(c.names, (QStringList{"A", "B"}));
    for (int t = 0; t < 220; t++) {
        // The combined matrix is stored row after row. Row 100, the first of the second run, must
        // read 1000, -1000, 0, 1.
        const float* row = &c.matrix[static_cast<std::size_t>(t) * 4];
        const bool first = t < 100;
        EXPECT_EQ(row[0], first ? static_cast<float>(t) : 1000.0f + static_cast<float>(t - 100)) << t;
        EXPECT_EQ(row[1], -row[0]) << t;
        EXPECT_EQ(row[2], first ? 1.0f : 0.0f) << t;
        EXPECT_EQ(row[3], first ? 0.0f : 1.0f) << t;
    }
}

TEST(MultiRunDesign, CombinedDesignRefusesStudiesThatDoNotFit) {
    // The values grow to 3 x 10 along with the count and the names, so the design is consistent in
    // itself and only its number of predictors can be the reason for the refusal.
    DesignMatrixData three = studyDesign(10, {"A", "B"}, 0);
    three.nrOfPredictors = 3;
    three.names.append("C");
    three.values.resize(30);
    struct Case {
        const char* name;
        std::vector<DesignMatrixData> designs;
        std::vector<int> volumes;
        CombinedDesignStatus status;
        bool namesDiffer;
    };
    // Differing counts or lengths are refused, but names in another order are not: the designs are
    // stacked by position and namesDiffer tells the caller. When the first design has no names
    // there is nothing to compare with, and the flag stays false.
    const std::vector<Case> cases = {
        {"no study", {}, {}, CombinedDesignStatus::NoStudies, false},
        {"predictor counts differ",
         {studyDesign(10, {"A", "B"}, 0), three},
         {10, 10},
         CombinedDesignStatus::PredictorsDiffer,
         false},
        {"design shorter than its run",
         {studyDesign(10, {"A", "B"}, 0), studyDesign(9, {"A", "B"}, 0)},
         {10, 10},
         CombinedDesignStatus::TimePointsDiffer,
         false},
        {"names swapped",
         {studyDesign(4, {"A", "B"}, 0), studyDesign(4, {"B", "A"}, 0)},
         {4, 4},
         CombinedDesignStatus::Ok,
         true},
        {"first file of version 1: no names compared",
         {studyDesign(4, {}, 0), studyDesign(4, {"B", "A"}, 0)},
         {4, 4},
         CombinedDesignStatus::Ok,
         false},
    };
    for (const Case& c : cases) {
        CombinedDesign combined;
        // No design can have -7 columns, so the value survives only if a refusal writes nothing to
        // the result.
        combined.nrOfColumns = -7;
        EXPECT_EQ(combineStudyDesigns(c.designs, c.volumes, combined), c.status) << c.name;
        if (c.status == CombinedDesignStatus::Ok) {
            EXPECT_EQ(combined.namesDiffer, c.namesDiffer) << c.name;
        } else {
            EXPECT_EQ(combined.nrOfColumns, -7) << c.name << ": a refused design leaves the result as it was";
        }
    }
}
