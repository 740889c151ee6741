/*
 * Tests the statistics routines in three ways: against a Python reference script, against values
 * known beforehand, and against the standard library's sorting and selection on pseudo-random
 * data. The routines under test take one-based arrays, so series pass through oneBasedCopy, whose
 * element 0 is padding. A RecordingDialogHandler declared ahead of the calls collects the message
 * boxes they raise, so a test can demand none, or exactly one with a given text. The generators
 * have fixed seeds, and the order of the draws decides which data each case gets.
 */
#include "core/Statistics.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// Returns false when the file cannot be opened or is written short. The file is closed as the
// function returns, so its buffered bytes are on disk before the script is started.
bool writeStatisticsLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toLatin1() + '\n';
    return file.write(bytes) == bytes.size();
}

// Nine significant digits bring a float back exactly, so the script works on the very inputs and
// results of the routine and the text adds no rounding of its own.
QString statisticText(float value) {
    return QString::asprintf("%.9g", static_cast<double>(value));
}

// One-based copy of a zero-based series.
template <typename T> std::vector<T> oneBasedCopy(const std::vector<T>& values) {
    // One element more than the series; element 0 stays zero. An empty series still gives one
    // element, so data() can be passed on with a count of 0.
    std::vector<T> result(values.size() + 1);
    std::copy(values.begin(), values.end(), result.begin() + 1);
    return result;
}

TEST(StatisticsReference, ProbabilitiesLogGammaAndCorrelationAgreeWithScipy) {
    // Declared before the first routine is called, so that a warning raised by one of the calls
    // below is recorded and fails the last check.
    RecordingDialogHandler dialogs;
    QStringList lines;
    // Six shapes for a, six for b and seven values of x make 252 betai lines, with x close to both
    // ends of the unit interval.
    const float shapes[] = {0.5f, 1, 2.5f, 5, 12, 40};
    const float xs[] = {0.001f, 0.05f, 0.3f, 0.5f, 0.72f, 0.95f, 0.999f};
    for (float a : shapes)
        for (float b : shapes)
            for (float x : xs)
                lines << "betai " + statisticText(a) + ' ' + statisticText(b) + ' ' + statisticText(x) + ' ' +
                             statisticText(betai(a, b, x));

    struct TCase {
        float t;
        unsigned int df;
    };
    // t = 2.228 is taken with both signs, and the degrees of freedom run from 1 to 1000.
    const std::vector<TCase> tCases = {{2.228f, 10}, {-2.228f, 10}, {0.5f, 1},  {1.96f, 1000}, {3.5f, 5},
                                       {-1.2f, 30},  {6.0f, 3},     {0.3f, 20}, {12.0f, 200},  {2.0f, 500}};
    for (const TCase& c : tCases)
        lines << "ttest " + statisticText(c.t) + ' ' + QString::number(c.df) + ' ' +
                     statisticText(tTestPValue(c.t, c.df));

    struct FCase {
        float F;
        unsigned int df1, df2;
    };
    const std::vector<FCase> fCases = {{4.96f, 1, 10}, {1.0f, 3, 50}, {0.2f, 5, 5},   {10.0f, 2, 300},
                                       {2.5f, 8, 12},  {0.01f, 1, 1}, {30.0f, 4, 20}, {1.5f, 40, 200}};
    for (const FCase& c : fCases)
        lines << "ftest " + statisticText(c.F) + ' ' + QString::number(c.df1) + ' ' + QString::number(c.df2) + ' ' +
                     statisticText(fTestPValue(c.F, c.df1, c.df2));

    // The true value is 0 at 1 and at 2 and passes one million at 1e5, so both absolute and
    // relative errors come into play.
    for (float a : {0.01f, 0.5f, 1.0f, 1.5f, 2.0f, 3.7f, 10.0f, 57.3f, 1000.0f, 1e5f})
        lines << "lngamma " + statisticText(a) + ' ' + statisticText(logGamma(a));

    std::mt19937 generator(20240611);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int n : {3, 17, 200}) {
        std::vector<float> x(n), y(n);
        for (int i = 0; i < n; ++i) {
            x[i] = 100 + 5 * noise(generator);
            // The signal in y has a spread of 0.3 * 5 = 1.5 against noise of 1, so the correlation
            // to expect is about 1.5 / sqrt(1.5 * 1.5 + 1) = 0.83, well away from the trivial 0
            // and 1.
            y[i] = 0.3f * x[i] + noise(generator);
        }
        float r = 0;
        // The two temporary copies live until the end of this statement, so the pointers hold
        // during the call and no longer.
        pearsonCorrelation(oneBasedCopy(x).data(), oneBasedCopy(y).data(), n, r);
        // The count comes first so that a reader can split the line: n values of x, n values of y,
        // then r.
        QString line = "pearson " + QString::number(n);
        for (float v : x)
            line += ' ' + statisticText(v);
        for (float v : y)
            line += ' ' + statisticText(v);
        lines << line + ' ' + statisticText(r);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("statistics.txt");
    ASSERT_TRUE(writeStatisticsLines(path, lines));
    // Has to run while dir is in scope, because the directory and the file in it are deleted with
    // it.
    const ReferenceResult result = runReferenceScript("tests/core/reference/check_statistics.py", {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST(Probabilities, EdgeValues) {
    struct Case {
        const char* name;
        std::function<float()> call;
        float expected;
        // A tolerance of 0 demands the exact value.
        float tolerance;
    };
    // The row at 0.5 needs no table: with equal shapes the distribution is symmetric about 0.5, so
    // half of it lies below.
    const std::vector<Case> cases = {
        {"t = 0, df 1", [] { return tTestPValue(0, 1); }, 1, 0},
        {"t = 0, df 50", [] { return tTestPValue(0, 50); }, 1, 0},
        {"t = 2.228, df 10 is the 5% point", [] { return tTestPValue(2.228f, 10); }, 0.05f, 1e-4f},
        {"F = 0", [] { return fTestPValue(0, 3, 40); }, 1, 0},
        {"negative F", [] { return fTestPValue(-0.5f, 3, 40); }, 0, 0},
        {"betai at x = 0", [] { return betai(2.5f, 4, 0); }, 0, 0},
        {"betai at x = 1", [] { return betai(2.5f, 4, 1); }, 1, 0},
        {"betai symmetric at 0.5", [] { return betai(7, 7, 0.5f); }, 0.5f, 1e-6f},
    };
    RecordingDialogHandler dialogs;
    for (const Case& c : cases)
        EXPECT_NEAR(c.call(), c.expected, c.tolerance) << c.name;
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A statistic that could not be computed has no p value, and must not end in message boxes.
    EXPECT_TRUE(std::isnan(tTestPValue(NAN, 10)));
    EXPECT_TRUE(std::isnan(fTestPValue(NAN, 2, 10)));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST(Probabilities, ContinuedFractionThatDoesNotConvergeWarnsAndGoesOn) {
    RecordingDialogHandler dialogs;
    // The steps this fraction needs grow roughly with the square root of the larger shape, some
    // 300 here. Running out of them raises one critical message, but the call still returns its
    // estimate.
    const float value = betacf(1e5f, 1e5f, 0.5f);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(dialogs.messages[0].text, "FATAL ERROR: a or b too big, or MAXIT too small in betacf");
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_GT(value, 1.0f);

    // Cleared so that the second call is judged alone: small shapes converge and must raise
    // nothing.
    dialogs.clear();
    betacf(3, 4, 0.2f);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(ProbabilitiesDeathTest, BetaiRefusesXOutsideTheUnitInterval) {
    // One value on each side of the interval. The call runs in a child process, which must exit
    // with code 1 after printing the message to stderr, so the loop goes on to the next value.
    for (float x : {-0.1f, 1.5f})
        EXPECT_EXIT(betai(2, 3, x), ::testing::ExitedWithCode(1), "FATAL ERROR: Bad x in routine betai\\.") << x;
}

TEST(PearsonCorrelation, KnownCases) {
    struct Case {
        const char* name;
        std::vector<float> x, y;
        float expected;
    };
    // The perfect rows follow y = 2x + 1 and y = 4 - x. A constant series has no variance, so the
    // quotient would be 0 / 0, and 0 is expected instead. Constants such as 0.1f have no exact
    // float form, so a computed mean may miss them slightly; such tiny deviations must not pass
    // for a correlation.
    const std::vector<Case> cases = {
        // Deviations (-1.5, -0.5, 0.5, 1.5) and (-3, -1, 0, 4): sxy 11, sxx 5, syy 26.
        {"worked example", {1, 2, 3, 4}, {2, 4, 5, 9}, static_cast<float>(11 / std::sqrt(130.0))},
        {"perfect", {0.5f, 1, 7, -2}, {2, 3, 15, -3}, 1},
        {"perfect negative", {1, 2, 3}, {3, 2, 1}, -1},
        {"constant first", std::vector<float>(10, 0.1f), {1, 5, 2, 8, 3, 9, 4, 7, 6, 0}, 0},
        {"constant second", {1, 5, 2, 8, 3, 9, 4}, std::vector<float>(7, 0.7f), 0},
        {"constant large", std::vector<float>(10, 1234.567f), {1, 5, 2, 8, 3, 9, 4, 7, 6, 0}, 0},
        {"both constant", std::vector<float>(5, 3), std::vector<float>(5, -2), 0},
    };
    for (const Case& c : cases) {
        // No correlation can be -99, so an r that was left unwritten shows.
        float r = -99;
        pearsonCorrelation(oneBasedCopy(c.x).data(), oneBasedCopy(c.y).data(), static_cast<int>(c.x.size()), r);
        EXPECT_NEAR(r, c.expected, 1e-6f) << c.name;
    }
}

TEST(IndexSort, ShortArraysKeepTheOrderOfEqualKeys) {
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<unsigned int> expected; // one-based indices
    };
    // In the ties row the values 3, 1, 3, 2, 1 have their ones at 2 and 5, the two at 4 and their
    // threes at 1 and 3, which gives 2, 5, 4, 1, 3: equal keys keep rising indices.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one", {4}, {1}},
        {"ties", {3, 1, 3, 2, 1}, {2, 5, 4, 1, 3}},
        {"seven with ties", {5, -1, 5, 0, -1, 5, 0}, {2, 5, 4, 7, 1, 3, 6}},
        {"all equal", {2, 2, 2, 2, 2, 2}, {1, 2, 3, 4, 5, 6}},
        {"descending", {6, 5, 4, 3, 2, 1, 0}, {7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        const unsigned int n = static_cast<unsigned int>(c.values.size());
        std::vector<float> arr = oneBasedCopy(c.values);
        const std::vector<float> before = arr;
        std::vector<unsigned int> indx(n + 1, 0);
        indexx(n, arr.data(), indx.data());
        EXPECT_EQ(std::vector<unsigned int>(indx.begin() + 1, indx.end()), c.expected) << c.name;
        // The routine sorts indices only; the values must stay where they are.
        EXPECT_EQ(arr, before) << c.name;
    }
}

TEST(IndexSort, LargeArraysAreSorted) {
    std::mt19937 generator(7);
    struct Case {
        const char* name;
        unsigned int n;
        std::function<float(unsigned int)> value;
    };
    std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
    std::uniform_int_distribution<int> fewKeys(0, 9);
    // The random rows draw from the shared generator when they are called in the loop below, so
    // reordering or adding such rows changes the data of the later ones. The last row gives 5, 2,
    // 7, 4, 1, 6, 3, 0.
    const std::vector<Case> cases = {
        {"random", 5000, [&](unsigned int) { return uniform(generator); }},
        {"many duplicates", 3001, [&](unsigned int) { return static_cast<float>(fewKeys(generator)); }},
        {"ascending", 1000, [](unsigned int i) { return static_cast<float>(i); }},
        {"descending", 1000, [](unsigned int i) { return -static_cast<float>(i); }},
        {"all equal", 999, [](unsigned int) { return 1.5f; }},
        {"eight elements", 8, [](unsigned int i) { return static_cast<float>((i * 5) % 8); }},
    };
    for (const Case& c : cases) {
        std::vector<float> arr(c.n + 1);
        for (unsigned int i = 1; i <= c.n; ++i)
            arr[i] = c.value(i);
        const std::vector<float> before = arr;
        std::vector<unsigned int> indx(c.n + 1, 0);
        indexx(c.n, arr.data(), indx.data());
        EXPECT_EQ(arr, before) << c.name;
        std::vector<unsigned int> permutation(indx.begin() + 1, indx.end());
        // Ordered neighbours are enough for the whole order. Equal keys may come in any order
        // here, unlike in the short arrays above.
        for (unsigned int j = 1; j < c.n; ++j)
            ASSERT_LE(arr[indx[j]], arr[indx[j + 1]]) << c.name << " at " << j;
        // Sorted, the indices must read 1 to n. Without this, an index repeated throughout would
        // pass the order check.
        std::sort(permutation.begin(), permutation.end());
        for (unsigned int j = 0; j < c.n; ++j)
            ASSERT_EQ(permutation[j], j + 1) << c.name << ": not a permutation";
    }
}

TEST(SelectKth, AgreesWithNthElement) {
    std::mt19937 generator(99);
    struct Case {
        const char* name;
        unsigned int n;
        int maxValue; // values drawn from 0..maxValue
    };
    const std::vector<Case> cases = {
        {"one", 1, 65535},          {"two", 2, 65535},           {"three", 3, 65535},    {"seven", 7, 65535},
        {"random 100", 100, 65535}, {"random 1001", 1001, 4095}, {"few values", 500, 3}, {"all equal", 64, 0},
    };
    for (const Case& c : cases) {
        // An upper limit of 0 makes all values equal, and 65535 spans the whole 16-bit range.
        std::uniform_int_distribution<int> values(0, c.maxValue);
        std::vector<uint16_t> data(c.n);
        for (uint16_t& v : data)
            v = static_cast<uint16_t>(values(generator));
        // The smallest, the largest and the middle one, the lower of two for even n: 50 of 100,
        // 501 of 1001. For n = 1 all three are 1, which merely repeats the check.
        std::vector<unsigned int> ks = {1, c.n, (c.n + 1) / 2};
        if (c.n > 3)
            ks.push_back(c.n / 3);
        for (unsigned int k : ks) {
            std::vector<uint16_t> expected = data;
            std::nth_element(expected.begin(), expected.begin() + (k - 1), expected.end());
            // A fresh copy for each k, because the selection rearranges its array.
            std::vector<uint16_t> arr = oneBasedCopy(data);
            const uint16_t got = selectKthU16(k, c.n, arr.data());
            EXPECT_EQ(got, expected[k - 1]) << c.name << ", k = " << k;
            // The array is left partitioned: the result stands at position k, with nothing greater
            // on its left and nothing smaller on its right.
            EXPECT_EQ(arr[k], got) << c.name << ", k = " << k;
            for (unsigned int i = 1; i < k; ++i)
                ASSERT_LE(arr[i], got) << c.name << ", k = " << k << ", left " << i;
            for (unsigned int i = k + 1; i <= c.n; ++i)
                ASSERT_GE(arr[i], got) << c.name << ", k = " << k << ", right " << i;
            // Sorted copies are equal only if both hold the same values equally often.
            std::vector<uint16_t> rearranged(arr.begin() + 1, arr.end());
            std::vector<uint16_t> original = data;
            std::sort(rearranged.begin(), rearranged.end());
            std::sort(original.begin(), original.end());
            EXPECT_EQ(rearranged, original) << c.name << ": values lost or invented";
        }
    }
}

} // namespace
