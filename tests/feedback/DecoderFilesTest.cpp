// The letter decoder's files: ideal responses, the empirical builder, the decoder's protocol
// reader, the six-ROI time courses, the settings (.bds) and the VOI weights (.wgt).
#include "feedback/DecoderFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Each test gets its own fixture object and so its own temporary folder, which is removed with it.
// Files of one test can not be seen by another.
class DecoderFiles : public ::testing::Test {
protected:
    // Writing the same name again replaces the old content. The file closes when the function
    // returns, so the reader called with the returned path finds all bytes on disk.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        // ASSERT_TRUE would not compile here, since it returns without a value and this function
        // returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

// Rest, then task k's durations d at condition 1 + 3k + d, each with the given onsets.
std::vector<DecoderCondition> tenConditions(const std::vector<std::vector<int>>& onsets) {
    std::vector<DecoderCondition> conditions(10);
    conditions[0].name = QStringLiteral("Rest");
    // Condition c takes entry c - 1, so the caller has to pass nine lists. Rest keeps no
    // intervals.
    for (size_t c = 1; c < 10; c++) {
        conditions[c].name = QStringLiteral("Task%1").arg(c);
        conditions[c].from = onsets[c - 1];
        // Intervals end four points after their onset for all three durations; the window lengths
        // tested below come from the settings, not from these ends.
        for (int onset : onsets[c - 1])
            conditions[c].to.push_back(onset + 4);
    }
    return conditions;
}

TEST_F(DecoderFiles, IdealResponsesRoundTripAndRefusals) {
    VOIData responses(9, std::vector<float>(4));
    // Multiples of 0.25 are exact both in binary and in six decimals, so the values read back can
    // be compared for equality.
    for (int r = 0; r < 9; r++)
        for (int i = 0; i < 4; i++)
            responses[size_t(r)][size_t(i)] = r * 1.5f - i * 0.25f;
    const QByteArray text = idealResponsesRTCText(responses);
    // The file is turned against the memory layout: a column is one response and a row one time
    // point. The first row therefore starts with point 0 of responses 0, 1 and 2, which is 0, 1.5
    // and 3.
    EXPECT_TRUE(text.startsWith("FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  9\n"
                                "NrOfDataPoints:  4\n\n\"10-10\" \"10-20\" \"10-30\" \"20-10\" \"20-20\" \"20-30\" "
                                "\"30-10\" \"30-20\" \"30-30\"\n    0.000000     1.500000     3.000000"));
    VOIData read;
    ASSERT_TRUE(readIdealResponsesRTC(write("ideal.rtc", text), 4, read));
    EXPECT_EQ(read, responses);

    struct Case {
        const char* name;
        QByteArray from, to;
        int windowSize;
    };
    const QByteArray header = "FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  9\n";
    // Each entry spoils one thing by replacing text. "Other window size" leaves the file as it is
    // and asks for 5 points where it holds 4.
    for (const Case& c : std::vector<Case>{{"version 1", "FileVersion:     2", "FileVersion:     1", 4},
                                           {"other type", "DesignMatrix", "Contrasts", 4},
                                           {"8 predictors", "NrOfPredictors:  9", "NrOfPredictors:  8", 4},
                                           {"10 predictors", "NrOfPredictors:  9", "NrOfPredictors:  10", 4},
                                           {"other window size", "", "", 5},
                                           {"a value that is not a number", "    1.500000", "         nan", 4},
                                           {"an infinite value", "    1.500000", "         inf", 4},
                                           {"cut short", "0.750000", "", 4}}) {
        QByteArray changed = text;
        if (!QByteArray(c.from).isEmpty()) {
            // For this entry, everything from the last "0.750000" on is cut off. That is response
            // 1 in the last row, so the row keeps a single value while the header still promises 4
            // points.
            if (QByteArray(c.name) == "cut short")
                changed = changed.left(changed.lastIndexOf(c.from));
            else
                changed.replace(c.from, c.to);
        }
        // The one-value content marks the output: a reader that filled it before finding the fault
        // would leave something else behind.
        VOIData kept{{1}};
        EXPECT_FALSE(readIdealResponsesRTC(write("bad.rtc", changed), c.windowSize, kept)) << c.name;
        EXPECT_EQ(kept, (VOIData{{1}})) << c.name << ": nothing held changes";
    }
    // This confirms the exact spacing of the header. If it changed, the replacements above would
    // find nothing and their cases would test an intact file.
    EXPECT_TRUE(text.contains(header));
    DesignMatrixHeader h;
    // The good file is still there because the spoiled ones were written under another name.
    ASSERT_TRUE(readDesignMatrixHeader(dir.filePath("ideal.rtc"), h));
    EXPECT_EQ(h.nrOfPredictors, 9);
    EXPECT_EQ(h.nrOfDataPoints, 4);
}

TEST_F(DecoderFiles, EmpiricalResponsesWindowsAndOnsetShifts) {
    // 200 points of a varying signal; every condition has trials at onsets 20 and 120.
    VOIData courses(6, std::vector<float>(200));
    // Each VOI has its own level and phase, so mixing up rows changes the averages. The level near
    // 100 keeps the baseline away from zero.
    for (size_t v = 0; v < 6; v++)
        for (size_t t = 0; t < 200; t++)
            courses[v][t] = 100.0f + float(v) + 3.0f * std::sin(0.3f * t + v);
    // The longest window is 25 points, so both onsets leave room before and after it within the
    // 200 points.
    const std::vector<DecoderCondition> conditions = tenConditions(std::vector<std::vector<int>>(9, {20, 120}));
    EmpiricalWindow window;
    window.windowTimePoints = 40;
    window.shortestTaskDuration = 5;
    window.preTrialPoints = 5;
    window.postTrialPoints = 5;
    VOIData responses;
    QString error;
    ASSERT_TRUE(buildEmpiricalResponses(courses, conditions, EmpiricalROIs::TaskAndHelper, window, responses, error))
        << error.toStdString();
    ASSERT_EQ(responses.size(), 9u);
    // Response 0 holds P + S + Q = 15 values, then zeros; durations 1 and 2 hold 20 and 25.
    for (int d = 0; d < 3; d++) {
        // The length grows by the shortest task duration: 5 + 5 + 5 = 15, then 20 and 25. What
        // remains of the 40 points has to be exactly 0.
        const int length = 15 + 5 * d;
        for (int j = 0; j < 40; j++) {
            // The first five points form the baseline and may come close to 0 themselves, so only
            // the points after them are required to differ from 0.
            if (j < length && j >= 5) {
                EXPECT_NE(responses[size_t(d)][size_t(j)], 0.0f) << d << ' ' << j;
            }
            if (j >= length) {
                EXPECT_EQ(responses[size_t(d)][size_t(j)], 0.0f) << d << ' ' << j;
            }
        }
        // Responses 3 to 5 and 6 to 8 are the first three delayed by 5 and 10 points, with zeros
        // moved in at the front. Point 7 of response 0 is point 12 of response 3 and point 17 of
        // response 6. Even the longest, 25 + 10, still fits into 40, so no end is cut off.
        for (int j = 0; j < 40; j++) {
            EXPECT_EQ(responses[size_t(3 + d)][size_t(j)], j < 5 ? 0.0f : responses[size_t(d)][size_t(j - 5)]);
            EXPECT_EQ(responses[size_t(6 + d)][size_t(j)], j < 10 ? 0.0f : responses[size_t(d)][size_t(j - 10)]);
        }
    }
    // Response 0 point 7 by hand: task VOIs start at onset - P - 1, helper VOIs at onset - 6 (the
    // same for P = 5); six trials per task VOI set, baseline the mean of the first five points.
    auto average = [&](int j) {
        // VOI k belongs to task k and VOI 3 + k is its helper. Three tasks, two onsets and two
        // VOIs give the 12 terms. For onset 20 and j = 7 the index is 21.
        double sum = 0;
        for (int k = 0; k < 3; k++)
            for (int onset : {20, 120})
                sum += courses[size_t(k)][size_t(onset - 6 + j)] + courses[size_t(3 + k)][size_t(onset - 6 + j)];
        return sum / 12;
    };
    double baseline = 0;
    for (int j = 0; j < 5; j++)
        baseline += average(j) / 5;
    // The result is a percent change from the baseline. The builder stores floats while this sum
    // uses doubles, hence the tolerance.
    EXPECT_NEAR(responses[0][7], (average(7) - baseline) / baseline * 100, 1e-4);
}

TEST_F(DecoderFiles, EmpiricalResponsesRefuseWhatWouldBeNaN) {
    VOIData six(6, std::vector<float>(200, 100.0f));
    EmpiricalWindow window;
    window.windowTimePoints = 40;
    struct Case {
        const char* name;
        VOIData courses;
        std::vector<DecoderCondition> conditions;
        int preTrial;
        EmpiricalROIs rois;
        const char* message;
    };
    // Entries 2, 5 and 8 are the third duration of the three tasks. Clearing all three leaves that
    // duration without a trial; clearing one would still leave trials to average.
    std::vector<std::vector<int>> noLongTrials(9, {30});
    for (int k = 0; k < 3; k++)
        noLongTrials[size_t(3 * k + 2)].clear();
    std::vector<DecoderCondition> nine = tenConditions(std::vector<std::vector<int>>(9, {30}));
    nine.pop_back();
    // The first three rows would each divide by zero: an average over no trials, a baseline over
    // no points, and a percent change from a baseline of 0. The other two fail on the number of
    // conditions or ROIs. The helper VOIs are the second three, so three courses are not enough
    // for HelperOnly.
    const std::vector<Case> cases{
        {"no trials of the long duration", six, tenConditions(noLongTrials), 5, EmpiricalROIs::TaskAndHelper,
         "WARNING - Can not create reference file: the protocol has no trials of duration 3."},
        {"no pre-trial points", six, tenConditions(std::vector<std::vector<int>>(9, {30})), 0, EmpiricalROIs::TaskOnly,
         "WARNING - Can not create reference file: the pre-trial points (the baseline of the percent signal "
         "change) must be at least 1."},
        {"zero baseline", VOIData(6, std::vector<float>(200, 0.0f)),
         tenConditions(std::vector<std::vector<int>>(9, {30})), 5, EmpiricalROIs::HelperOnly,
         "WARNING - Can not create reference file: the baseline of duration 1 is zero."},
        {"nine conditions", six, nine, 5, EmpiricalROIs::TaskOnly,
         "WARNING - Can not create reference file: protocol needs to have 10 conditions (rest + 3 tasks with 3 "
         "durations)."},
        {"three ROIs for the helper VOIs", VOIData(3, std::vector<float>(200, 100.0f)),
         tenConditions(std::vector<std::vector<int>>(9, {30})), 5, EmpiricalROIs::HelperOnly,
         "WARNING - Can not create reference file: not enough ROIs."},
    };
    for (const Case& c : cases) {
        // Only the pre-trial points change between cases; the rest of the window is shared, so a
        // refusal comes from the row's own fault.
        window.preTrialPoints = c.preTrial;
        VOIData responses{{7}};
        QString error;
        EXPECT_FALSE(buildEmpiricalResponses(c.courses, c.conditions, c.rois, window, responses, error)) << c.name;
        EXPECT_EQ(error.toStdString(), c.message) << c.name;
        EXPECT_EQ(responses, (VOIData{{7}})) << c.name;
    }
}

TEST_F(DecoderFiles, ProtocolReaderTakesVolumeProtocolsOnly) {
    const QByteArray body = "Experiment: Letters one\n\nBackgroundColor: 0 0 0\nTextColor: 255 255 255\n"
                            "TimeCourseColor: 255 255 255\nTimeCourseThick: 3\nReferenceFuncColor: 0 0 80\n"
                            "ReferenceFuncThick: 3\n\nNrOfConditions: 3\n\nRest\n2\n 1 10\n 50 60\ncolor: 1 2 3\n\n"
                            "Task one short\n0\ncolor: 4 5 6\n\nTask two\n1\n 11 20\ncolor: 7 8 9\n";
    struct Case {
        const char* name;
        QByteArray text;
        bool read;
        const char* message;
    };
    // The unit of time decides first: anything given in milliseconds is refused, while "Volumes"
    // and "vols" both pass. Then each interval has to start at volume 1 or later and must not end
    // before it starts. Equal ends are a valid interval of one volume.
    const std::vector<Case> cases{
        {"version 2, volumes", "FileVersion: 2\nResolutionOfTime: Volumes\n" + body, true, ""},
        {"lower-case v", "FileVersion: 3\nResolutionOfTime: vols\n" + body, true, ""},
        {"version 1", body, true, ""},
        {"milliseconds", "FileVersion: 2\nResolutionOfTime: msec\n" + body, false,
         "This is a millisecond protocol - only volume-based protocols supported."},
        {"cut in an interval", body.left(body.indexOf(" 60")), false, "ERROR: Can not read protocol file: "},
        {"reversed interval", QByteArray(body).replace(" 50 60", " 60 50"), false,
         "ERROR: The protocol file \"%1\" has the interval 60 - 50 in condition \"Rest\" (line 15): it ends "
         "before it starts."},
        {"interval before volume 1", QByteArray(body).replace(" 11 20", " -3 20"), false,
         "ERROR: The protocol file \"%1\" has the interval -3 - 20 in condition \"Task two\" (line 24): volumes "
         "are counted from 1."},
        {"interval at volume 0", QByteArray(body).replace(" 1 10", " 0 10"), false,
         "ERROR: The protocol file \"%1\" has the interval 0 - 10 in condition \"Rest\" (line 14): volumes are "
         "counted from 1."},
        {"one-volume interval", QByteArray(body).replace(" 11 20", " 11 11"), true, ""},
    };
    for (const Case& c : cases) {
        const QString path = write(QStringLiteral("p.prt"), c.text);
        // One condition is put in beforehand. A refusal has to leave it alone, and a successful
        // read has to replace it, giving three and not four.
        std::vector<DecoderCondition> conditions(1);
        QString error;
        EXPECT_EQ(readDecoderProtocol(path, conditions, error), c.read) << c.name;
        if (!c.read) {
            const QString message = QString::fromLatin1(c.message);
            // Messages with a place for the path are compared in full. The others are checked by
            // their beginning only, so what follows it is left open.
            if (message.contains(QLatin1String("%1")))
                EXPECT_EQ(error, message.arg(path)) << c.name;
            else
                EXPECT_TRUE(error.startsWith(message)) << c.name << ": " << error.toStdString();
            EXPECT_EQ(conditions.size(), 1u) << c.name;
            continue;
        }
        ASSERT_EQ(conditions.size(), 3u) << c.name;
        EXPECT_EQ(conditions[0].name, QStringLiteral("Rest"));
        EXPECT_EQ(conditions[0].from, (std::vector<int>{1, 50}));
        EXPECT_EQ(conditions[0].to, (std::vector<int>{10, 60}));
        EXPECT_EQ(conditions[1].name, QStringLiteral("Task one short"));
        // A count of 0 is followed directly by the colour line. The reader still has to take that
        // line, or the next condition's name would be read from the wrong place.
        EXPECT_TRUE(conditions[1].from.empty());
        EXPECT_EQ(conditions[2].name, QStringLiteral("Task two")) << "a condition without intervals keeps its colour";
        EXPECT_EQ(conditions[2].from, (std::vector<int>{11}));
        EXPECT_EQ(conditions[2].to, (std::vector<int>{QByteArray(c.name) == "one-volume interval" ? 11 : 20}));
    }
    std::vector<DecoderCondition> conditions;
    QString error;
    // A missing file has its own message, separate from a file that opens but can not be read.
    EXPECT_FALSE(readDecoderProtocol(dir.filePath("missing.prt"), conditions, error));
    EXPECT_EQ(error, QStringLiteral("ERROR: Can not open protocol file: \"%1\" !").arg(dir.filePath("missing.prt")));
}

TEST_F(DecoderFiles, SixROITimeCourses) {
    QByteArray text = "NrOfRTCs: 6\nNrOfValues: 3\n";
    for (int v = 0; v < 6; v++)
        text += "\"ROI " + QByteArray::number(v + 1) +
                "\"\nFromSlice: 1\nLeft: 2\nRight: 3\nTop: 4\nBottom: 5\nNrOfVoxels: 6\n" + QByteArray::number(v) +
                " 1.5 -2\n";
    VOIData courses;
    QString error;
    ASSERT_TRUE(readSixROITimeCourses(write("six.rtc", text), courses, error));
    ASSERT_EQ(courses.size(), 6u);
    EXPECT_EQ(courses[4], (std::vector<float>{4, 1.5f, -2}));
    struct Case {
        const char* name;
        QByteArray text;
        const char* fault; // after "ERROR: The time-course file "path" can not be used "
    };
    // The reader names the line and the course of a fault. The words "nan" and "inf" can be parsed
    // as floats, so a conversion check alone would let them through; finiteness has to be checked
    // separately.
    const std::vector<Case> cases = {
        {"five ROIs", QByteArray(text).replace("NrOfRTCs: 6", "NrOfRTCs: 5"),
         "(line 1): it needs \"NrOfRTCs: 6\", the time courses of six ROIs."},
        {"no values", QByteArray(text).replace("NrOfValues: 3", "NrOfValues: 0"),
         "(line 2): it needs \"NrOfValues:\" and a number of at least 1."},
        {"cut short", text.left(text.size() - 6), "(line 49): time course 6 has fewer than 3 values."},
        {"not a number", QByteArray(text).replace("3 1.5 -2", "3 nan -2"),
         "(line 34): \"nan\" in time course 4 is not a finite number."},
        {"infinite", QByteArray(text).replace("0 1.5 -2", "0 1.5 -inf"),
         "(line 10): \"-inf\" in time course 1 is not a finite number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("bad.rtc"), c.text);
        // As with the ideal responses, a refused file must not touch what the caller already
        // holds.
        VOIData kept{{1}};
        EXPECT_FALSE(readSixROITimeCourses(path, kept, error));
        EXPECT_EQ(error, QStringLiteral("ERROR: The time-course file \"%1\" can not be used ").arg(path) +
                             QString::fromLatin1(c.fault));
        EXPECT_EQ(kept, (VOIData{{1}}));
    }
    EXPECT_FALSE(readSixROITimeCourses(dir.filePath("none.rtc"), courses, error));
    EXPECT_EQ(error, QStringLiteral("ERROR: Can not open the time-course file \"%1\".").arg(dir.filePath("none.rtc")));
}

TEST_F(DecoderFiles, SettingsFileLayoutAndRoundTrip) {
    // Each setting gets a value that differs from most of its neighbours, so a swapped pair of
    // lines shows. The two window skips are negative, which is allowed for them.
    DecoderSettingsFile s;
    s.skipTimePointsAtBegin = 4;
    s.fullWindowSize = 42;
    s.skipAtBeginOfWindow = -3;
    s.skipAtEndOfWindow = -1;
    s.idealResponseWindowSize = 40;
    s.helperCode = 3;
    s.corrBetaTau = 0.35f;
    s.meanForPercSignalFrom = 2;
    s.meanForPercSignalTo = 6;
    s.extraLinePoints = {5, 12.5f, 30};
    const QByteArray text = decoderSettingsText(s);
    // The labels, the padding and the blank lines are all part of the comparison. The count of
    // extra lines stands before the list and tells the reader how many numbers to take.
    EXPECT_EQ(text, "Version: 1\n\n"
                    "SkipTimePointsAtBegin:   4\n\n"
                    "FullWindowSize:          42\n"
                    "SkipAtBeginOfWindow:     -3\n"
                    "SkipAtEndOfWindow:       -1\n"
                    "IdealResponseWindowSize: 40\n"
                    "HelperVOIsMode:          3\n"
                    "CorrBetaTau:             0.35\n\n"
                    "MeanForPercSignalFrom:   2\n"
                    "MeanForPercSignalTo:     6\n\n"
                    "NrOfExtraPlotLines:      3\n"
                    "5 12.5 30\n\n");
    const DecoderSettingsFile read = parseDecoderSettings(QString::fromLatin1(text));
    EXPECT_EQ(read.skipTimePointsAtBegin, 4);
    EXPECT_EQ(read.fullWindowSize, 42);
    EXPECT_EQ(read.skipAtBeginOfWindow, -3);
    EXPECT_EQ(read.skipAtEndOfWindow, -1);
    EXPECT_EQ(read.idealResponseWindowSize, 40);
    EXPECT_EQ(read.helperCode, 3);
    // 0.35 has no exact binary form, so this comparison allows the small difference of a text
    // round trip.
    EXPECT_FLOAT_EQ(read.corrBetaTau, 0.35f);
    EXPECT_EQ(read.meanForPercSignalFrom, 2);
    EXPECT_EQ(read.meanForPercSignalTo, 6);
    EXPECT_EQ(read.extraLinePoints, s.extraLinePoints);

    s.extraLinePoints.clear();
    // With no points the line for the list stays, but empty, so the text ends in three line feeds.
    EXPECT_TRUE(decoderSettingsText(s).endsWith("NrOfExtraPlotLines:      0\n\n\n"));
    // The parser goes by blanks and not by lines: the whole text is on one line and the 7 is still
    // found. A file that stops early gives zeros instead of an error.
    const DecoderSettingsFile truncated = parseDecoderSettings(QStringLiteral("Version: 1 SkipTimePointsAtBegin: 7"));
    EXPECT_EQ(truncated.skipTimePointsAtBegin, 7);
    EXPECT_EQ(truncated.fullWindowSize, 0) << "a missing number reads as 0";

    // Numbers that are not finite read as 0, like unreadable ones.
    const DecoderSettingsFile notFinite = parseDecoderSettings(
        QString::fromLatin1(QByteArray(text).replace("0.35", "nan").replace("5 12.5 30", "5 inf 30")));
    EXPECT_EQ(notFinite.corrBetaTau, 0.0f);
    // The infinite point becomes 0 and keeps its slot. Dropping it would move 30 forward and leave
    // the list one short of its count.
    EXPECT_EQ(notFinite.extraLinePoints, (std::vector<float>{5, 0, 30}));
    EXPECT_EQ(notFinite.meanForPercSignalFrom, 2) << "the values after a non-finite one are read in their places";
}

TEST_F(DecoderFiles, SettingsFileValuesNoSettingCanTake) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing; each changes one
        // field of a valid record.
        void (*change)(DecoderSettingsFile&);
        QString problem;
    };
    // An empty text means the file is acceptable. Skips at the two ends of the window may be
    // negative, but sizes, the skip at the start of the run and the baseline's end may not. The
    // message names the setting as the file spells it, with the value found.
    const std::vector<Case> cases = {
        {"as written", [](DecoderSettingsFile&) {}, QString()},
        {"skip at begin of window negative", [](DecoderSettingsFile& s) { s.skipAtBeginOfWindow = -3; }, QString()},
        {"skip at end negative", [](DecoderSettingsFile& s) { s.skipAtEndOfWindow = -5; }, QString()},
        {"negative skip at begin of run", [](DecoderSettingsFile& s) { s.skipTimePointsAtBegin = -1; },
         QStringLiteral("\"SkipTimePointsAtBegin\" is -1; it can not be negative")},
        {"negative full window", [](DecoderSettingsFile& s) { s.fullWindowSize = -42; },
         QStringLiteral("\"FullWindowSize\" is -42; it can not be negative")},
        {"negative ideal window", [](DecoderSettingsFile& s) { s.idealResponseWindowSize = -40; },
         QStringLiteral("\"IdealResponseWindowSize\" is -40; it can not be negative")},
        {"negative baseline end", [](DecoderSettingsFile& s) { s.meanForPercSignalTo = -5; },
         QStringLiteral("\"MeanForPercSignalTo\" is -5; it can not be negative")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderSettingsFile s;
        // Starting from usable sizes makes the changed field the sole reason for a report.
        s.fullWindowSize = 42;
        s.idealResponseWindowSize = 40;
        c.change(s);
        // The check sees what the file gives back, not the record it was written from.
        EXPECT_EQ(decoderSettingsFileProblem(parseDecoderSettings(QString::fromLatin1(decoderSettingsText(s)))),
                  c.problem);
    }
}

TEST_F(DecoderFiles, WeightTableKeepsWeightsOfTenAndMore) {
    const WeightTable table{{1, 0, 0, 1, 0, 0}, {12.5f, -3.25f, 0, 0, 100, 0}};
    const QByteArray text = weightTableText(table);
    // A weight is written as a blank and then at least six characters with three decimals. 12.500
    // fills the six, and 100.000 takes seven and pushes the rest of the line along. The blank in
    // front still separates it, so large weights stay readable at the cost of straight columns.
    EXPECT_EQ(text, "FileVersion: 1\nNrOfTasks:   2\nNrOfVOIs:    6\n"
                    "  1.000  0.000  0.000  1.000  0.000  0.000\n"
                    " 12.500 -3.250  0.000  0.000 100.000  0.000\n");
    WeightTable read;
    ASSERT_TRUE(parseWeightTable(QString::fromLatin1(text), read));
    EXPECT_EQ(read, table);

    // Files of the older layout, fields of 6 without a separating blank, still load.
    WeightTable old;
    // Splitting at blanks would give three pieces here, with "0.500-1.000" as one of them. The
    // parser has to find four numbers, the third being -1.
    ASSERT_TRUE(parseWeightTable(QStringLiteral("FileVersion: 1\nNrOfTasks:   1\nNrOfVOIs:    4\n 1.000 0.500-1.000 "
                                                "0.000\n"),
                                 old));
    EXPECT_EQ(old, (WeightTable{{1, 0.5f, -1, 0}}));
    WeightTable kept{{9}};
    // Two tasks by two VOIs need four weights and the text has three. The refusals that follow are
    // for no tasks, nan and inf. All four calls share one table, so the final check covers them
    // together.
    EXPECT_FALSE(parseWeightTable(QStringLiteral("FileVersion: 1\nNrOfTasks: 2\nNrOfVOIs: 2\n1 2 3\n"), kept));
    EXPECT_FALSE(parseWeightTable(QStringLiteral("FileVersion: 1\nNrOfTasks: 0\nNrOfVOIs: 2\n"), kept));
    EXPECT_FALSE(parseWeightTable(QStringLiteral("FileVersion: 1\nNrOfTasks: 1\nNrOfVOIs: 2\n1 nan\n"), kept));
    EXPECT_FALSE(parseWeightTable(QStringLiteral("FileVersion: 1\nNrOfTasks: 1\nNrOfVOIs: 2\ninf 1\n"), kept));
    EXPECT_EQ(kept, (WeightTable{{9}}));
}

} // namespace
