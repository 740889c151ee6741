// The letter decoder's numbers: window positions, percent-signal windows, the ranking of equal
// scores, and the decoding of a synthetic run in which every letter window carries the ideal
// response of its column on the VOIs of its row; the scores against numpy.
#include "feedback/LetterDecoding.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <random>

namespace {

// Nine smoothed boxcars in a 40-point window: onset 5 + 5 o, duration 5 (d + 1), response 3 o + d.
VOIData syntheticIdealResponses(int size = 40) {
    // One row per response and one column per time point, all starting at zero.
    VOIData responses(letterResponses, std::vector<float>(static_cast<size_t>(size), 0.0f));
    for (int o = 0; o < 3; o++) {
        for (int d = 0; d < 3; d++) {
            // Example: o = 1 and d = 2 give response 5, with onset 10 and end 25. The latest end
            // is 30 (o = 2, d = 2), so every box ends inside the default 40 points.
            const int begin = 5 + 5 * o;
            const int end = begin + 5 * (d + 1);
            for (int i = 0; i < size; i++) {
                // A box convolved with an exponential rise and fall of 2 points.
                const float rise = i < begin ? 0.0f : 1.0f - std::exp(-(std::min(i, end) - begin) / 2.0f);
                // After the end of the box the rise stays at the level it had reached, because it
                // uses the smaller of i and end, and this factor lets that level decay. A 5-point
                // box reaches 2 (1 - exp(-2.5)), about 1.84, and not the full 2.
                const float fall = i <= end ? 1.0f : std::exp(-(i - end) / 2.0f);
                responses[static_cast<size_t>(3 * o + d)][static_cast<size_t>(i)] = 2.0f * rise * fall;
            }
        }
    }
    return responses;
}

// Pearson's correlation of two equally long rows, in double.
float pearsonOf(const std::vector<float>& a, const std::vector<float>& b) {
    // Both rows must have the same length, and neither may be constant: a constant row has no
    // variance and would make the divisor zero. The sums are kept in double because the
    // subtractions below take the difference of nearly equal numbers when a row has a large mean.
    const double n = static_cast<double>(a.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sa += a[i];
        sb += b[i];
        saa += double(a[i]) * a[i];
        sbb += double(b[i]) * b[i];
        sab += double(a[i]) * b[i];
    }
    return static_cast<float>((sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n)));
}

// Task t takes VOI t and VOI t + 3 in equal parts and nothing from the others. Scaling to unit
// length turns each pair of ones into about 0.7071.
TaskVOIWeights defaultWeights() {
    TaskVOIWeights w{};
    for (int t = 0; t < 3; t++) {
        w[static_cast<size_t>(t)][static_cast<size_t>(t)] = 1;
        w[static_cast<size_t>(t)][static_cast<size_t>(t + 3)] = 1;
    }
    return scaleTaskVOIWeights(w);
}

// 27 letters with the default windows: letter k = 9 t + r shows response r on task t's two VOIs.
VOIData syntheticRun(const VOIData& ideal, const LetterWindowSettings& s, float noise, unsigned seed) {
    const int letters = 27;
    // The two extra points are needed because the compared window starts some points into the
    // letter's window. With the defaults letter 26 starts at 26 * 42 + 3 = 1095 and its 40 points
    // end at index 1134, while 27 * 42 points alone would end at 1133.
    const int points = s.skipTimePointsAtBegin + letters * s.fullWindowSize + 2;
    // The seed fixes the noise, so a test sees the same run each time it is executed with the same
    // standard library.
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, noise);
    VOIData run(decoderVOIs, std::vector<float>(static_cast<size_t>(points)));
    for (int v = 0; v < decoderVOIs; v++)
        for (float& value : run[static_cast<size_t>(v)])
            value = 100.0f + gauss(random);
    for (int k = 0; k < letters; k++) {
        // Letter 14, for example, belongs to task 1 and response 5, so its signal goes to VOIs 1
        // and 4.
        const int t = k / 9;
        const int r = k % 9;
        // The start comes from the function the decoder's own windows are checked against, so
        // signal and window line up for other settings too.
        const int start = letterWindowStart(k, s);
        for (int i = 0; i < s.idealResponseWindowSize; i++) {
            const float signal = ideal[static_cast<size_t>(r)][static_cast<size_t>(i)];
            run[static_cast<size_t>(t)][static_cast<size_t>(start + i)] += signal;
            // The second VOI of the task carries the same shape at 80 percent of the height, so
            // the two agree in correlation but not in amplitude.
            run[static_cast<size_t>(t + 3)][static_cast<size_t>(start + i)] += 0.8f * signal;
        }
    }
    return run;
}

// The 27 symbols fill 3 rows of 9, so the index is 9 * row + column: "Q" is 9 + 8 = 17. Lower
// case, the empty text and unknown symbols are not found.
TEST(LetterTable, SymbolsAndTheirPositions) {
    struct Case {
        const char* symbol;
        int row, column;
    };
    for (const Case& c : std::vector<Case>{{"_", 0, 0},
                                           {"A", 0, 1},
                                           {"H", 0, 8},
                                           {"I", 1, 0},
                                           {"Q", 1, 8},
                                           {"R", 2, 0},
                                           {"Z", 2, 8},
                                           {"-", -1, -1},
                                           {"", -1, -1},
                                           {"a", -1, -1}}) {
        // Both start at 7, a value that no case expects, so the test notices when a failed search
        // leaves them untouched instead of setting them to -1.
        int row = 7;
        int column = 7;
        EXPECT_EQ(findLetterPosition(QString::fromLatin1(c.symbol), row, column), c.row >= 0) << c.symbol;
        EXPECT_EQ(row, c.row) << c.symbol;
        EXPECT_EQ(column, c.column) << c.symbol;
        // Going back from the position to the symbol makes sense only for symbols that were found.
        if (c.row >= 0) {
            EXPECT_EQ(letterSymbol(9 * c.row + c.column), QString::fromLatin1(c.symbol));
        }
    }
}

TEST(LetterWindows, PositionsCountsAndStarts) {
    LetterWindowSettings defaults;
    struct Case {
        const char* name;
        int timePoint;
        int position;
    };
    // With skip at end -1 the window is shifted by one: time point 42 is letter 0's last point.
    for (const Case& c : std::vector<Case>{{"first point", 0, -1},
                                           {"second point", 1, 0},
                                           {"last point of letter 0", 42, 41},
                                           {"first point of letter 1", 43, 0},
                                           {"last point of letter 1", 84, 41}})
        EXPECT_EQ(positionInLetterWindow(c.timePoint, defaults), c.position) << c.name;

    // Four points are dropped before the first letter, so time point 4 is position 0 and time
    // point 45, 41 points later, is the last position of letter 0.
    LetterWindowSettings skipped = defaults;
    skipped.skipTimePointsAtBegin = 4;
    skipped.skipAtEndOfWindow = 2; // not negative: no shift
    EXPECT_EQ(positionInLetterWindow(4, skipped), 0);
    EXPECT_EQ(positionInLetterWindow(45, skipped), 41);

    // Only complete windows count: 300 / 42 is cut to 7, and (293 - 4) / 42 to 6.
    EXPECT_EQ(letterCount(300, defaults), 7);
    EXPECT_EQ(letterCount(293, skipped), 6);
    LetterWindowSettings zero = defaults;
    // A window size of zero must not be used as a divisor; the count is then 0 and the position
    // -1.
    zero.fullWindowSize = 0;
    EXPECT_EQ(letterCount(300, zero), 0);
    EXPECT_EQ(positionInLetterWindow(10, zero), -1);

    EXPECT_EQ(letterWindowStart(0, defaults), 3);
    // Two full windows of 42 points plus the 3 points skipped at the begin of each window: 2 * 42
    // + 3 = 87.
    EXPECT_EQ(letterWindowStart(2, defaults), 87);
    EXPECT_EQ(comparedPointCount(defaults), 40); // 42 + 1 - 3
    LetterWindowSettings shortWindow = defaults;
    shortWindow.skipAtEndOfWindow = 4;
    // Positive values at both ends shorten the window: 42 - 4 - 3 = 35.
    EXPECT_EQ(comparedPointCount(shortWindow), 35);
}

// From and To are indices into the ideal response window, both inclusive, so with 40 points the
// usable range is 0 to 39 and From must not lie above To. An empty text means that the settings
// are accepted.
TEST(LetterWindows, SettingsTheDecoderRefuses) {
    struct Case {
        const char* name;
        int full, ideal, from, to;
        bool usable;
    };
    for (const Case& c : std::vector<Case>{{"defaults", 42, 40, 1, 5, true},
                                           {"full window 0", 0, 40, 1, 5, false},
                                           {"To below From", 42, 40, 5, 1, false},
                                           {"To at the window size", 42, 40, 1, 40, false},
                                           {"To the last index", 42, 40, 0, 39, true},
                                           {"From negative", 42, 40, -1, 5, false},
                                           {"no ideal responses", 42, 0, 1, 5, false}}) {
        LetterWindowSettings s;
        s.fullWindowSize = c.full;
        s.idealResponseWindowSize = c.ideal;
        s.meanForPercSignalFrom = c.from;
        s.meanForPercSignalTo = c.to;
        EXPECT_EQ(letterWindowSettingsProblem(s).isEmpty(), c.usable) << c.name;
    }
}

// The points left are full - skip at end - skip at begin. A correlation over a single point has no
// variance to work with, so 10 - 4 - 4 = 2 is the smallest window accepted and 10 - 4 - 5 = 1 is
// refused. A negative skip at end adds points: 5 - 4 + 3 = 4 reaches past the window's own 5
// points and is still accepted.
TEST(LetterWindows, TheComparedWindowNeedsTwoPoints) {
    struct Case {
        const char* name;
        int full, skipAtBegin, skipAtEnd;
        QString problem;
    };
    const QString tooShort = QStringLiteral("ERROR: The compared window (full window size - skip at end - skip at "
                                            "begin = %1 points) must hold at least 2 points.");
    for (const Case& c : std::vector<Case>{{"defaults", 42, 3, -1, QString()},
                                           {"two points", 10, 4, 4, QString()},
                                           {"one point", 10, 4, 5, tooShort.arg(1)},
                                           {"negative", 10, 9, 5, tooShort.arg(-4)},
                                           {"skip at end reaching into the next window", 5, 4, -3, QString()}}) {
        SCOPED_TRACE(c.name);
        // The remaining settings keep their defaults, so the length of the compared window alone
        // decides the outcome.
        LetterWindowSettings s;
        s.fullWindowSize = c.full;
        s.skipAtBeginOfWindow = c.skipAtBegin;
        s.skipAtEndOfWindow = c.skipAtEnd;
        EXPECT_EQ(letterWindowSettingsProblem(s), c.problem);
    }
}

TEST(DecodedText, LetterSizesFollowTheScores) {
    struct Case {
        const char* name;
        std::array<float, 3> scores;
        std::array<int, 3> sizes;
    };
    for (const Case& c : std::vector<Case>{
             {"0.7 gives the largest letter", {0.7f, 0.7f, 0.7f}, {60, 60, 60}},
             {"above 0.7 stays at 60", {0.95f, 0.9f, 0.85f}, {60, 50, 40}},
             {"0.3 gives the smallest", {0.3f, 0.2f, 0.1f}, {20, 20, 20}},
             {"equal best scores draw equal letters", {0.5f, 0.5f, 0.4375f}, {40, 40, 27}},
             {"cut to whole points", {0.625f, 0.5f, 0.25f}, {52, 27, 20}},
             {"no position reached", {-1.0f, -1.0f, -1.0f}, {20, 20, 20}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedLetterSizes(c.scores), c.sizes);
    }
}

TEST(LetterWindows, PercentSignalOfTheBaselineMean) {
    LetterWindowSettings s;
    s.fullWindowSize = 10;
    s.skipAtBeginOfWindow = 1;
    s.idealResponseWindowSize = 4;
    // Letter 0 covers indices 1 to 4, which hold 50, 50, 100, 200 in the first row and 0, 0, 0, 7
    // in the second. Letter 1 would start at index 11 and need 4 points, but the data end there.
    const VOIData raw{{0, 50, 50, 100, 200, 0, 10, 20, 30, 40, 0, 0}, {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}};
    struct Case {
        const char* name;
        int letter, from, to;
        std::vector<float> row0; // empty: no window
        std::vector<float> row1;
    };
    // Each value becomes 100 * value / baseline mean, so the baseline itself maps to 100 and not
    // to 0. A mean of 50 turns 200 into 400. The second row has a mean of 0 over indices 0 to 1
    // and therefore keeps its raw values, but with index 3 as baseline its 7 becomes 100.
    const std::vector<Case> cases{
        {"baseline of indices 0-1 (50)", 0, 0, 1, {100, 100, 200, 400}, {0, 0, 0, 7}},
        {"one baseline point is not divided", 0, 3, 3, {25, 25, 50, 100}, {0, 0, 0, 100}},
        {"To below From stays raw", 0, 3, 1, {50, 50, 100, 200}, {0, 0, 0, 7}},
        {"window past the data", 1, 0, 1, {}, {}},
    };
    for (const Case& c : cases) {
        s.meanForPercSignalFrom = c.from;
        s.meanForPercSignalTo = c.to;
        const VOIData window = percentSignalWindow(raw, c.letter, s);
        // An empty expected row stands for a letter without a window, and there are then no rows
        // to compare.
        if (c.row0.empty()) {
            EXPECT_TRUE(window.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(window.size(), 2u) << c.name;
        EXPECT_EQ(window[0], c.row0) << c.name;
        EXPECT_EQ(window[1], c.row1) << c.name;
    }
    LetterWindowSettings negative = s;
    // The start of letter 0 would be index -2, which must not be read; the result is empty, as for
    // a window past the end.
    negative.skipAtBeginOfWindow = -2;
    EXPECT_TRUE(percentSignalWindow(raw, 0, negative).empty()) << "a window starting before the run is skipped";
}

TEST(LetterRanking, EqualScoresGoToTheLowerTaskThenTheLowerResponse) {
    struct Case {
        const char* name;
        // The entries name the response first and the expected ranks name the task first; keep the
        // two orders apart when adding a case.
        std::vector<std::tuple<int, int, float>> entries; // response, task, value; the rest -1
        // Decides which index wins among equal scores: the lower task first when true, the lower
        // response first when false. With false, response 2 of tasks 1 and 2 ranks before response
        // 4 of task 0.
        bool taskOuter;
        std::vector<std::pair<int, int>> expected; // task, response of ranks 0-2; -1 none
    };
    const std::vector<Case> cases{
        {"three equal, task outer", {{4, 2, 0.5f}, {7, 0, 0.5f}, {2, 1, 0.5f}}, true, {{0, 7}, {1, 2}, {2, 4}}},
        {"equal in one task", {{6, 1, 0.3f}, {2, 1, 0.3f}, {0, 2, 0.9f}}, true, {{2, 0}, {1, 2}, {1, 6}}},
        {"response outer", {{4, 0, 0.5f}, {2, 2, 0.5f}, {2, 1, 0.5f}}, false, {{1, 2}, {2, 2}, {0, 4}}},
        {"a later larger value moves the others down",
         {{0, 0, 0.1f}, {1, 0, 0.2f}, {2, 0, 0.3f}},
         true,
         {{0, 2}, {0, 1}, {0, 0}}},
        {"only two above -1", {{3, 1, 0.0f}, {5, 2, -0.5f}}, true, {{1, 3}, {2, 5}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        LetterTable table;
        // A rank is taken only by a score above -1, so cells left at this value never rank and a
        // table with two entries leaves the third rank at -1, -1.
        for (auto& row : table)
            row.fill(-1.0f);
        for (const auto& [r, t, value] : c.entries)
            table[static_cast<size_t>(r)][static_cast<size_t>(t)] = value;
        const TopThree top = topThree(table, c.taskOuter);
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(top[i].task, c.expected[i].first) << c.name << " rank " << i;
            EXPECT_EQ(top[i].response, c.expected[i].second) << c.name << " rank " << i;
        }
    }
}

// Reading each of the 27 letters back as the best one shows that window, percent signal and scores
// agree on the same indices. The noise of 0.15 is small against responses that rise by almost 2.
TEST(LetterDecoding, SyntheticRunDecodesEveryLetterInBothModes) {
    const LetterWindowSettings s;
    const VOIData ideal = syntheticIdealResponses();
    const VOIData run = syntheticRun(ideal, s, 0.15f, 7);
    for (bool beta : {true, false}) {
        LetterDecodingOptions options;
        options.useBetaForTask = beta;
        options.taskVOIWeights = defaultWeights();
        QString decoded;
        QString expected;
        for (int k = 0; k < 27; k++) {
            const VOIData window = percentSignalWindow(run, k, s);
            ASSERT_EQ(window.size(), 6u);
            const LetterDecoding d = decodeLetterWindow(window, ideal, s, options);
            decoded += d.bestLetters[0];
            expected += letterSymbol(k);
            // The scores must come in falling order, since the ranks are read from their position.
            EXPECT_GE(d.bestScores[0], d.bestScores[1]);
            EXPECT_GE(d.bestScores[1], d.bestScores[2]);
            EXPECT_EQ(d.log.isEmpty(), !beta) << "only the default mode logs";
        }
        EXPECT_EQ(decoded, expected) << (beta ? "beta for task" : "correlation only");
    }
}

TEST(LetterDecoding, HelperVOIModeChoosesTheVOIsOfTheShapeScore) {
    // Task 1's task VOI carries response 2 and its helper VOI response 7; every other VOI is flat.
    // The shape score of task 1 then peaks at the response of the VOIs the mode takes.
    const LetterWindowSettings defaults;
    const VOIData ideal = syntheticIdealResponses();
    // The constant 100 does not matter for a correlation, which ignores the offset; it only gives
    // the VOIs that get no signal a flat, nonzero course.
    VOIData window(decoderVOIs, std::vector<float>(40, 100.0f));
    for (int i = 0; i < 40; i++) {
        window[1][static_cast<size_t>(i)] += ideal[2][static_cast<size_t>(i)];
        // VOI 4 is the helper of task 1, as the helper VOIs lie three places after the task VOIs.
        window[4][static_cast<size_t>(i)] += ideal[7][static_cast<size_t>(i)];
    }
    struct Case {
        const char* name;
        int mode;
        int bestResponse;   // of task 1's shape score
        float shapeOfTwo;   // task 1's shape score of response 2
        float shapeOfSeven; // and of response 7
    };
    // A VOI that carries response 2 scores exactly this against response 7 and 1 against its own,
    // so all expected values below can be built from it.
    const float crossTwoSeven = pearsonOf(ideal[2], ideal[7]);
    const std::vector<Case> cases = {
        {"helper VOIs only", 1, 7, crossTwoSeven, 1.0f},
        {"task VOIs only", 2, 2, 1.0f, crossTwoSeven},
        {"both", 3, 2, 0.5f * (1.0f + crossTwoSeven), 0.5f * (1.0f + crossTwoSeven)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from the defaults for each case, so that only the helper VOI mode differs.
        LetterWindowSettings s = defaults;
        s.helperVOIsMode = c.mode;
        LetterDecodingOptions options;
        options.taskVOIWeights = defaultWeights();
        const LetterDecoding d = decodeLetterWindow(window, ideal, s, options);
        EXPECT_NEAR(d.shape[2][1], c.shapeOfTwo, 1e-5);
        EXPECT_NEAR(d.shape[7][1], c.shapeOfSeven, 1e-5);
        int best = 0;
        for (int r = 1; r < letterResponses; r++)
            if (d.shape[static_cast<size_t>(r)][1] > d.shape[static_cast<size_t>(best)][1])
                best = r;
        // In mode 3 the score is the mean of both VOIs, so responses 2 and 7 tie and rounding may
        // put either of them first; there is no single best response to check.
        if (c.mode != 3) {
            EXPECT_EQ(best, c.bestResponse);
        }
        // The comparison is exact: a VOI without variance has to give 0, neither NaN nor a small
        // remainder.
        for (int t : {0, 2}) // the flat VOIs of the other tasks correlate with nothing
            for (int r = 0; r < letterResponses; r++)
                EXPECT_EQ(d.shape[static_cast<size_t>(r)][static_cast<size_t>(t)], 0.0f);
    }
}

TEST(LetterDecoding, LogListsTheShapeAndBetaScoresOfEachTask) {
    const LetterWindowSettings s;
    const VOIData ideal = syntheticIdealResponses();
    const VOIData run = syntheticRun(ideal, s, 0.15f, 3);
    LetterDecodingOptions options;
    options.taskVOIWeights = defaultWeights();
    const LetterDecoding d = decodeLetterWindow(percentSignalWindow(run, 10, s), ideal, s, options);
    const QList<QByteArray> lines = d.log.split('\n');
    // Nine newlines split into ten pieces, so the last piece is the empty text after the final
    // newline.
    ASSERT_EQ(lines.size(), 10); // 3 lines, a blank line, 3 lines, two blank lines
    EXPECT_TRUE(lines[0].startsWith("Result of shape matching for task 1 for 9 ref functions: "));
    EXPECT_TRUE(lines[4].startsWith("Result of beta pattern matching for task 1 for 9 ref functions: "));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "");
    // Each score is " " and 10 columns.
    const QByteArray scores = lines[1].mid(lines[1].indexOf(':') + 1);
    EXPECT_EQ(scores.size(), 9 * 11) << lines[1].toStdString();
    // The log holds six significant digits, so the score is rounded through the same text form
    // before the two are compared.
    EXPECT_EQ(scores.mid(1, 10).trimmed().toFloat(), QByteArray::number(d.shape[0][1], 'g', 6).toFloat());
}

TEST(LetterDecoding, ABCDModeDecodesOnlyItsFourLetters) {
    const LetterWindowSettings s;
    const VOIData ideal = syntheticIdealResponses();
    const VOIData run = syntheticRun(ideal, s, 0.15f, 11);
    LetterDecodingOptions options;
    options.taskVOIWeights = defaultWeights();
    options.abcdMode = true;
    struct Case {
        int letter;
        const char* expected;
    };
    // "A" (task 0, response 1), "E" (0, 5) shown as "C", "U" (2, 3) as "B", "Y" (2, 7) as "D".
    for (const Case& c : std::vector<Case>{{1, "A"}, {5, "C"}, {21, "B"}, {25, "D"}}) {
        const LetterDecoding d = decodeLetterWindow(percentSignalWindow(run, c.letter, s), ideal, s, options);
        EXPECT_EQ(d.bestLetters[0], QString::fromLatin1(c.expected)) << c.letter;
        // The lower ranks have to stay within the four letters as well; an empty text is allowed
        // for a rank that no position reached.
        for (const QString& letter : d.bestLetters)
            EXPECT_TRUE(QStringList({"A", "B", "C", "D", ""}).contains(letter)) << letter.toStdString();
    }
    options.useBetaForTask = false;
    // Letter 14 is task 1, response 5, which is none of the four positions, so reading "N" proves
    // that the restriction was not applied.
    const LetterDecoding corrOnly = decodeLetterWindow(percentSignalWindow(run, 14, s), ideal, s, options);
    EXPECT_EQ(corrOnly.bestLetters[0], QStringLiteral("N")) << "correlation-only mode ignores ABCD mode";
}

TEST(LetterDecoding, FlatWindowsScoreZeroWithoutNaN) {
    // A flat window correlates with nothing and has zero slopes: every score is 0, so in ABCD mode
    // only its four positions lie above -1; without it the first three positions rank.
    const LetterWindowSettings s;
    const VOIData ideal = syntheticIdealResponses();
    const VOIData flat(decoderVOIs, std::vector<float>(40, 0.0f));
    LetterDecodingOptions options;
    options.taskVOIWeights = defaultWeights();
    options.abcdMode = true;
    LetterDecoding d = decodeLetterWindow(flat, ideal, s, options);
    // With equal scores the order is by task and then by response: "A" at (0, 1), "C" at (0, 5),
    // then "B" at (2, 3). "D" at (2, 7) comes fourth and drops out.
    EXPECT_EQ(d.bestLetters, (std::array<QString, 3>{"A", "C", "B"}));
    for (float score : d.bestScores)
        EXPECT_EQ(score, 0.0f);
    for (const auto& row : d.beta)
        for (float b : row)
            EXPECT_EQ(b, 0.0f) << "zero betas stay zero, not NaN";

    options.abcdMode = false;
    d = decodeLetterWindow(flat, ideal, s, options);
    // With every position open, the same order gives the first three responses of task 0.
    EXPECT_EQ(d.bestLetters, (std::array<QString, 3>{"_", "A", "B"}));
}

// The scores against numpy's corrcoef and lstsq recomputed from the windows the decoder compared.
TEST(LetterDecoding, ScoresMatchNumpy) {
    const LetterWindowSettings s;
    const VOIData ideal = syntheticIdealResponses();
    const VOIData run = syntheticRun(ideal, s, 0.4f, 5);
    // The rows are uneven, mix VOIs of different tasks and are not of unit length, so a swapped
    // index or a missing scaling would change the weighted scores.
    TaskVOIWeights raw{};
    raw[0] = {1, 0.5f, 0, 2, 0, 0};
    raw[1] = {0, 1, 0, 0, 1, 0.25f};
    raw[2] = {0.3f, 0, 1, 0, 0, 1};
    LetterDecodingOptions options;
    options.taskVOIWeights = scaleTaskVOIWeights(raw);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("letters.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // The script reads plain numbers, so the layout is fixed here: little endian, and 4 bytes per
    // floating point value, where QDataStream would write 8 by default.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    const int n = comparedPointCount(s);
    // These letters cover all three tasks and include the first and the last response: 8 is (0,
    // 8), 13 is (1, 4) and 22 is (2, 4).
    const std::vector<int> letters{0, 8, 13, 22, 26};
    // The file has no field names, so the order of writing is the format: this header, the
    // weights, the ideal responses, and then for each letter its window followed by its score
    // tables. The script has to change together with it.
    out << qint32(letters.size()) << qint32(n) << s.corrBetaTau;
    for (const auto& row : options.taskVOIWeights)
        for (float w : row)
            out << w;
    for (const auto& row : ideal)
        for (int i = 0; i < n; i++)
            out << row[static_cast<size_t>(i)];
    for (int k : letters) {
        const VOIData window = percentSignalWindow(run, k, s);
        const LetterDecoding d = decodeLetterWindow(window, ideal, s, options);
        // Only the n compared points are written, so that the reference is computed from the same
        // data as the decoder's scores.
        for (const auto& row : window)
            for (int i = 0; i < n; i++)
                out << row[static_cast<size_t>(i)];
        for (const auto* table : {&d.corr, &d.beta})
            for (const auto& row : *table)
                for (float value : row)
                    out << value;
        for (const auto* table : {&d.shape, &d.betaScore, &d.weighted})
            for (const auto& row : *table)
                for (float value : row)
                    out << value;
    }
    // Closing flushes the buffered data; the script runs as a separate reader and needs the
    // complete file. The temporary folder lasts until the test ends.
    file.close();
    const ReferenceResult check =
        runReferenceScript(QStringLiteral("tests/feedback/reference/check_letter_scores.py"), {file.fileName()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

TEST(LetterWeights, RowsScaledToUnitLengthAndWrittenInNineColumns) {
    TaskVOIWeights raw{};
    raw[0] = {1, 0, 0, 1, 0, 0};
    // The length of this row is the root of 9 + 16, which is 5, and gives the weights 0.6 and 0.8.
    raw[1] = {3, 4, 0, 0, 0, 0};
    const TaskVOIWeights scaled = scaleTaskVOIWeights(raw);
    EXPECT_FLOAT_EQ(scaled[0][0], 1.0f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(scaled[1][0], 0.6f);
    EXPECT_FLOAT_EQ(scaled[1][1], 0.8f);
    // The length of this row is 0, and dividing by it would give NaN.
    for (float w : scaled[2])
        EXPECT_EQ(w, 0.0f) << "an all-zero row stays zero";
    const QList<QByteArray> lines = scaledTaskVOIWeightsText(scaled).split('\n');
    ASSERT_EQ(lines.size(), 4);
    const QByteArray blank(9, ' ');
    // Each weight is right-aligned in 9 columns and followed by 9 blanks, and the row ends with 8
    // blanks more, 6 * 18 + 8 = 116 characters in all.
    EXPECT_EQ(lines[1], "      0.6" + blank + "      0.8" + blank + "        0" + blank + "        0" + blank +
                            "        0" + blank + "        0" + blank + QByteArray(8, ' '));
    // Six significant digits make "0.707107" 8 characters long, so one leading blank fills the 9
    // columns.
    EXPECT_EQ(lines[0].left(18), " 0.707107" + blank);
}

TEST(LetterMatrixImages, ImageAndFramesByPosition) {
    struct Case {
        int position;
        const char* image;
        bool frames;
    };
    // The cases sit on the edges of the ranges, such as 7 and 8 or 12 and 13, where an off-by-one
    // would pick the wrong image. Position -1 is what positionInLetterWindow() gives before the
    // first letter, and 41 is the last position of a default window, so 42 occurs only with a
    // longer one.
    for (const Case& c : std::vector<Case>{{-1, "50-70", true},
                                           {0, "50-70", true},
                                           {1, "50-70", false},
                                           {7, "50-70", false},
                                           {8, "00-10", false},
                                           {12, "00-10", false},
                                           {13, "10-20", false},
                                           {22, "20-30", false},
                                           {23, "30-40", false},
                                           {32, "40-50", false},
                                           {33, "50-70", false},
                                           {40, "50-70", false},
                                           {41, "cue", true},
                                           {42, "50-70", true}}) {
        EXPECT_EQ(letterMatrixImageName(c.position), QStringLiteral(":/resources/%1.bmp").arg(c.image)) << c.position;
        EXPECT_EQ(letterMatrixShowsFrames(c.position), c.frames) << c.position;
    }
}

} // namespace
