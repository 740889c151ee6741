/*
 * Tests a two-class voxel selection that trains linear SVMs in nested folds and drops the voxels
 * of smallest weight level by level. The helpers build noise patterns with a known signal in a few
 * voxels, plus a matching voxel grid. The larger tests pass these to runRfe and check the weights,
 * voxel lists and log it leaves in an RfeRun; mergeRfeFolds then works on that same run and adds
 * the final voxels and one more log line. The other tests feed small functions hand-computed
 * numbers: level sizes, fold forming, univariate scores, ROI and VOM output, and the voxel
 * estimate, which must agree with the level sizes.
 */
#include "classify/RecursiveFeatureElimination.h"

#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

// perClass trials of each class (+1 first, then alternating); the planted voxels carry the class.
void plantedPatterns(int perClass, int features, const std::vector<int>& planted, DoubleMatrix& patterns,
                     DoubleVector& labels, unsigned seed = 3) {
    // The fixed seed repeats the data from run to run, but std::normal_distribution may give other
    // values with another standard library. Expectations on this data should therefore rest on the
    // planted signal or on counts, not on exact noise values.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    patterns.resize(2 * perClass, features);
    labels.resize(2 * perClass);
    for (int i = 0; i < 2 * perClass; i++) {
        labels[i] = i % 2 == 0 ? 1.0 : -1.0;
        for (int f = 0; f < features; f++)
            patterns[i][f] = noise(random);
        // The label is already set for this trial, so the shift is +1.5 for class +1 and -1.5 for
        // class -1: the class means of a planted voxel lie three noise deviations apart. A voxel
        // listed twice would be shifted twice.
        for (int f : planted)
            patterns[i][f] += 1.5 * labels[i];
    }
}

// Lets a test write its labels as a braced list; the casts bridge the size_t of the vector and the
// int indices of DoubleVector.
DoubleVector labelVector(const std::vector<double>& values) {
    DoubleVector labels(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); i++)
        labels[static_cast<int>(i)] = values[i];
    return labels;
}

// Places voxel v at x = v % 10, y = v / 10 in slice 2, so voxel 23 sits at (3, 2, 2). Tests get
// the index back as x + 10 * y, which holds only while the row length here stays 10.
TrainingVoxels gridRoi(int voxels) {
    TrainingVoxels roi;
    for (int v = 0; v < voxels; v++) {
        roi.x << v % 10;
        roi.y << v / 10;
        roi.z << 2;
    }
    return roi;
}

} // namespace

// Each level is rounded from the rounded level before it, not from the start size. 20 % in 10
// steps gives a factor of 0.2^(1/10) = 0.8513 per step: 100 -> 85.1 -> 85, then 85 -> 72.4 -> 72.
// The rounding adds up, so 100 voxels end at 19, while 1000 end at exactly 200.
TEST(RecursiveFeatureElimination, LevelSizesShrinkGeometrically) {
    RfeOptions options;
    options.finalPercent = 20;
    options.steps = 10;
    EXPECT_EQ(rfeLevelSizes(100, options), (std::vector<int>{100, 85, 72, 61, 52, 44, 37, 31, 26, 22, 19}));
    const std::vector<int> thousand = rfeLevelSizes(1000, options);
    EXPECT_EQ(std::vector<int>(thousand.end() - 3, thousand.end()), (std::vector<int>{276, 235, 200}));
    struct Case {
        const char* name;
        bool univariate;
        double percent;
        int keep;
    };
    // The kept count is cut down, not rounded: 2.5 % of 100 gives 2. That is too few to pre-select
    // from, so the function answers with the full 100, the same as when the pre-selection is off.
    for (const Case& c : std::vector<Case>{{"off", false, 33, 100},
                                           {"2.5 % keeps 2: no pre-selection", true, 2.5, 100},
                                           {"33 %", true, 33, 33},
                                           {"100 % keeps all", true, 100, 100}}) {
        options.univariate = c.univariate;
        options.univariatePercent = c.percent;
        EXPECT_EQ(univariateKeepCount(100, options), c.keep) << c.name;
    }
}

TEST(RecursiveFeatureElimination, FoldsAreStratifiedAndCoverEveryTrial) {
    struct Case {
        const char* name;
        int perClass;
        int k;
        std::vector<size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"10 per class in 3 folds", 10, 3, {4, 3, 3}},
        {"20 per class in 5 folds", 20, 5, {4, 4, 4, 4, 4}},
        {"7 per class in 7 folds", 7, 7, {1, 1, 1, 1, 1, 1, 1}},
        {"11 per class in 4 folds", 11, 4, {3, 3, 3, 2}},
    };
    // One generator serves all cases, so each case draws from where the one before stopped;
    // reordering the cases changes the folds but must not change the outcome.
    FoldRandom random;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> labels;
        // Trials with an index divisible by 3 and a block at the end get -1, so the classes are
        // neither alternating nor equal in size. With 10 per class, 9 of the 20 trials get -1 and
        // 11 get 1.0, which makes fold sizes of 4, 4 and 3 for k = 3.
        for (int i = 0; i < 2 * c.perClass; i++)
            labels.push_back(i % 3 == 0 || i >= 2 * c.perClass - c.perClass / 3 ? -1.0 : 1.0);
        const int n1 = static_cast<int>(std::count(labels.begin(), labels.end(), 1.0));
        const ClassFolds folds = formClassFolds(labels, c.k, random);
        ASSERT_EQ(folds.class1.size(), static_cast<size_t>(c.k));
        ASSERT_EQ(folds.class2.size(), static_cast<size_t>(c.k));
        // A multiset keeps repeats. If it holds as many entries as there are trials, and so does
        // the plain set made from it, each trial was placed exactly once over the folds of both
        // classes.
        std::multiset<int> seen;
        for (int f = 0; f < c.k; f++) {
            // Sizes differ by at most one, the larger folds first.
            EXPECT_EQ(folds.class1[static_cast<size_t>(f)].size(),
                      static_cast<size_t>(n1 / c.k + (f < n1 % c.k ? 1 : 0)));
            for (int p : folds.class1[static_cast<size_t>(f)]) {
                EXPECT_EQ(labels[static_cast<size_t>(p)], 1.0);
                seen.insert(p);
            }
            // Class 2 is whatever is not 1.0, so the check is for inequality rather than for -1.
            for (int p : folds.class2[static_cast<size_t>(f)]) {
                EXPECT_NE(labels[static_cast<size_t>(p)], 1.0);
                seen.insert(p);
            }
        }
        EXPECT_EQ(seen.size(), labels.size());
        EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), labels.size());
        if (n1 == c.perClass) {
            std::vector<size_t> sizes;
            for (const auto& fold : folds.class1)
                sizes.push_back(fold.size());
            EXPECT_EQ(sizes, c.sizes);
        }
    }
    // A fresh generator repeats the sequence (fixed seed); the next draw differs.
    FoldRandom first, second;
    const std::vector<int> a = first.permutation(30);
    EXPECT_EQ(a, second.permutation(30));
    EXPECT_NE(a, first.permutation(30));
}

// A refused run must come back with ok false, the two message parts and an empty log, so the
// refusal has to be decided before the first log line is written.
TEST(RecursiveFeatureElimination, RefusesWhatCannotGiveAResult) {
    struct Case {
        const char* name;
        std::vector<double> labels;
        int steps, k2, percent, k1;
        QString text;
        QString informative;
    };
    // Six trials per class: enough for two first-level folds, but not for the seven of the fold
    // case, whose message quotes 6 / 6.
    const std::vector<double> balanced = {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1};
    const QString twoClasses = QStringLiteral("At present RFE only works for learning tasks with 2 classes.");
    const std::vector<Case> cases = {
        {"one class", {1, 1, 1, 1}, 10, 2, 20, 2, "Not enough classes for RFE", twoClasses},
        {"three classes", {1, 2, 3, 1, 2, 3}, 10, 2, 20, 2, "Too many classes for RFE", twoClasses},
        {"unequal classes", std::vector<double>(20, 1.0), 10, 2, 20, 2, "Unequal number of trials (20/18) per class!",
         "At present, RFE requires an equal number of trials per classs"},
        {"too many first-level folds", balanced, 10, 2, 20, 7, "Can not continue!",
         "Not enough trials (6 / 6) for learning when using \"7\" first-level folds"},
        {"no elimination step", balanced, 0, 2, 20, 2, "Can not continue!", "RFE needs at least one elimination step."},
        {"one second-level fold", balanced, 10, 1, 20, 2, "Can not continue!",
         "RFE needs at least two second-level folds."},
        {"no voxel left", balanced, 1, 2, 0, 2, "Can not continue!",
         "With 0 % of 40 voxels in 1 steps no voxel would be left - increase the final percentage."},
        {"negative percentage", balanced, 2, 2, -2, 2, "Can not continue!",
         "With -2 % of 40 voxels in 2 steps no voxel would be left - increase the final percentage."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values = c.labels;
        // This case lists only its 20 trials of class 1; the other 18 are added here, found by the
        // case name. Renaming the case without changing this line would leave a single class and
        // bring the "Not enough classes" message instead.
        if (QString::fromLatin1(c.name) == QStringLiteral("unequal classes"))
            values.insert(values.end(), 18, -1.0);
        const DoubleVector labels = labelVector(values);
        // The pattern values are never filled in, since the refusals depend on the labels, the 40
        // columns and the options. The 40 also appears in the two "no voxel would be left"
        // messages.
        DoubleMatrix patterns(labels.size(), 40);
        RfeOptions options;
        options.steps = c.steps;
        options.secondLevelFolds = c.k2;
        options.finalPercent = c.percent;
        options.firstLevelFolds = c.k1;
        FoldRandom random;
        const RfeRun run = runRfe(patterns, labels, options, random);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.refusal.text, c.text);
        EXPECT_EQ(run.refusal.informativeText, c.informative);
        EXPECT_TRUE(run.log.isEmpty());
    }
    // Whole parts 1 and 2 are two classes, but only 1.0 counts as class 1: 1 against 2 trials.
    const RfeRefusal mixed = rfeDataRefusal(labelVector({1, 1.5, 2}), RfeOptions{});
    EXPECT_EQ(mixed.text, QStringLiteral("Unequal number of trials (1/2) per class!"));
}

TEST(RecursiveFeatureElimination, KeepsThePlantedVoxelsAndLogsEveryStep) {
    const std::vector<int> planted = {7, 23, 41, 62, 88};
    DoubleMatrix patterns;
    DoubleVector labels;
    plantedPatterns(20, 100, planted, patterns, labels);
    // With 40 trials in 5 first-level folds, 8 are held out and 32 are left for training, the
    // number the "RFE: no. of trials=32" line must show.
    RfeOptions options; // k1 5, k2 5, S 10, P 20
    FoldRandom random;
    RfeRun run = runRfe(patterns, labels, options, random);
    ASSERT_TRUE(run.ok) << run.refusal.informativeText.toStdString();
    // The run is not const because the merge writes into it: it fills finalVoxels and appends the
    // summary that the check on log.last() below expects. It has to come after runRfe and before
    // both checks.
    ASSERT_TRUE(mergeRfeFolds(run, gridRoi(100)));

    EXPECT_EQ(run.log.count(QStringLiteral("First-level folds:")), 1);
    // QStringList::count matches whole lines only, so lines that go on with varying numbers are
    // counted by their start instead.
    auto count = [&run](const QString& start) {
        return std::count_if(run.log.begin(), run.log.end(),
                             [&start](const QString& line) { return line.startsWith(start); });
    };
    EXPECT_EQ(count(QStringLiteral("Fold ")), 10);
    EXPECT_EQ(count(QStringLiteral("RFE: no. of trials=32  no. of features=100")), 5);
    // Per first-level fold there are ten lines at each of the 11 levels plus one line for each of
    // the 10 reductions, which begin with the same words: 5 * 120 = 600.
    EXPECT_EQ(count(QStringLiteral("   RFE level ")), 5 * (11 * 10 + 10));
    // One SVM for each second-level fold at each level: 5 first-level folds * 11 levels * 5 = 275.
    // The accuracy is averaged once per level, hence 5 * 11 = 55 below.
    EXPECT_EQ(count(QStringLiteral("   Running SVM with C=1 and linear kernel")), 275);
    EXPECT_EQ(count(QStringLiteral("   Average accuracy value for separate test data set: ")), 55);
    const QStringList reductions = {"100 to N=85", "85 to N=72", "72 to N=61", "61 to N=52", "52 to N=44",
                                    "44 to N=37",  "37 to N=31", "31 to N=26", "26 to N=22", "22 to N=19"};
    for (int level = 0; level < 10; level++)
        EXPECT_EQ(
            run.log.count(
                QStringLiteral("   RFE level %1- Voxels reduced from N_prev=%2").arg(level + 1).arg(reductions[level])),
            5);
    EXPECT_TRUE(run.log.last().startsWith(QStringLiteral("No. of RFE voxels per fold: 19  No. of unique voxels merged "
                                                         "over folds: ")));

    // Ten steps give 11 levels, as the level before the first reduction counts too; back() is the
    // accuracy with the 19 voxels left.
    ASSERT_EQ(run.meanAccuracies.size(), 11u);
    EXPECT_GE(run.meanAccuracies.back(), 90.0);
    ASSERT_EQ(run.finalVoxels.size(), 19u);
    std::set<int> kept;
    for (const RfeVoxel& voxel : run.finalVoxels) {
        EXPECT_EQ(voxel.z, 2);
        // Undoes gridRoi, so that the kept coordinates can be compared with the planted indices.
        kept.insert(voxel.x + 10 * voxel.y);
    }
    for (int voxel : planted)
        EXPECT_TRUE(kept.count(voxel)) << voxel;
    // Largest magnitude first; the planted voxels weigh toward class +1.
    for (size_t i = 1; i < run.finalVoxels.size(); i++)
        EXPECT_GE(std::fabs(run.finalVoxels[i - 1].weight), std::fabs(run.finalVoxels[i].weight));
    EXPECT_GT(run.finalVoxels.front().weight, 0.0);
}

// Every SVM of a run trained again by scikit-learn's linear SVC on the folds the log names: the
// averaged weights of each first-level fold and level agree, and each level keeps the voxels of
// largest mean |weight|. With and without the univariate pre-selection (columns then stand for
// the pre-selected voxels).
TEST(RecursiveFeatureElimination, PerFoldWeightsEqualALinearSvcOnTheLoggedFolds) {
    struct Case {
        const char* name;
        bool univariate;
    };
    for (const Case& c : {Case{"all voxels", false}, Case{"pre-selected voxels", true}}) {
        SCOPED_TRACE(c.name);
        DoubleMatrix patterns;
        DoubleVector labels;
        // 12 trials per class and 16 voxels keep the retraining in the reference script small,
        // while 3 folds and 3 steps still give several levels to compare.
        plantedPatterns(12, 16, {2, 9, 13}, patterns, labels, 11);
        RfeOptions options;
        options.firstLevelFolds = 3;
        options.secondLevelFolds = 4;
        options.steps = 3;
        options.finalPercent = 25;
        options.univariate = c.univariate;
        options.univariatePercent = 75.0;
        FoldRandom random;
        const RfeRun run = runRfe(patterns, labels, options, random);
        ASSERT_TRUE(run.ok) << run.refusal.informativeText.toStdString();
        ASSERT_EQ(run.folds.size(), 3u);
        // 75 % of 16 voxels is 12, so with the pre-selection the first level already starts from
        // the reduced set.
        EXPECT_EQ(run.folds[0].levelVoxels[0].size(), c.univariate ? 12u : 16u);

        QTemporaryDir dir;
        QByteArray input =
            "patterns " + QByteArray::number(patterns.rows()) + ' ' + QByteArray::number(patterns.columns()) + '\n';
        // 17 significant digits carry a double through text without loss; with fewer, the script
        // would train on slightly different patterns and its weights could drift from those of the
        // run.
        for (int r = 0; r < patterns.rows(); r++) {
            for (int f = 0; f < patterns.columns(); f++)
                input += QByteArray::number(patterns[r][f], 'g', 17) + ' ';
            input += '\n';
        }
        input += "labels";
        for (int r = 0; r < labels.size(); r++)
            input += ' ' + QByteArray::number(labels[r], 'g', 17);
        input += '\n';
        // Writes one "voxels" and one "weights" line per fold and level under the same "fold
        // level" key. Both lists run in the same order, so the n-th weight belongs to the n-th
        // voxel.
        for (size_t f = 0; f < run.folds.size(); f++)
            for (size_t level = 0; level < run.folds[f].levelWeights.size(); level++) {
                const QByteArray key =
                    QByteArray::number(static_cast<int>(f)) + ' ' + QByteArray::number(static_cast<int>(level));
                input += "voxels " + key;
                for (int voxel : run.folds[f].levelVoxels[level])
                    input += ' ' + QByteArray::number(voxel);
                input += "\nweights " + key;
                for (double weight : run.folds[f].levelWeights[level])
                    input += ' ' + QByteArray::number(weight, 'g', 17);
                input += '\n';
            }
        // The log goes last because it is free text of many lines; the script reads the fold
        // members from it.
        input += "log\n" + run.log.join('\n').toLatin1() + '\n';
        const ReferenceResult reference =
            runReferenceScriptOnBytes(QStringLiteral("tests/classify/reference/check_rfe_fold_weights.py"), input);
        EXPECT_EQ(reference.exitCode, 0) << reference.output.toStdString();
        // The exit code alone could not tell a full comparison from one that found little to
        // compare. 3 folds * (3 steps + 1) levels must give 12.
        EXPECT_TRUE(reference.output.contains(QStringLiteral("compared 12 fold levels")))
            << reference.output.toStdString();
    }
}

TEST(RecursiveFeatureElimination, UnivariatePreSelectionScoresBySignedMeanOverDeviation) {
    // Column 0: class 1 high; column 1: class 2 high; column 2: class 2 constant (s2 = 0).
    const std::vector<std::vector<double>> rows = {{5, 0, 1}, {6, 1, 3}, {0, 4, 7}, {1, 6, 7}};
    const std::vector<double> labels = {1, 1, -1, -1};
    // With the deviation taken over n, column 0 scores 5.5 / 0.5 = 11 from class 1 and column 1
    // scores 5 / 1 = 5 from class 2. Column 2 scores 0 because class 2 does not vary, although
    // class 1 alone would give 2 / 1.
    const UnivariateSelection selection = univariateSelection(rows, labels, 3);
    ASSERT_EQ(selection.voxels, (std::vector<int>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(selection.scores[0], 11.0);
    EXPECT_DOUBLE_EQ(selection.scores[1], 5.0);
    EXPECT_DOUBLE_EQ(selection.scores[2], 0.0);

    const std::vector<int> planted = {3, 50};
    DoubleMatrix patterns;
    DoubleVector labelValues;
    plantedPatterns(10, 60, planted, patterns, labelValues);
    // Far above the noise for class 1, so that no noise voxel's mean over deviation comes near.
    for (int i = 0; i < patterns.rows(); i++)
        for (int f : planted)
            patterns[i][f] += labelValues[i] > 0 ? 6.0 : 0.0;
    RfeOptions options;
    options.univariate = true;
    options.univariatePercent = 50;
    options.firstLevelFolds = 2;
    options.secondLevelFolds = 2;
    options.steps = 2;
    options.finalPercent = 30;
    FoldRandom random;
    RfeRun run = runRfe(patterns, labelValues, options, random);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.preSelections.size(), 2u);
    for (const UnivariateSelection& fold : run.preSelections) {
        EXPECT_EQ(fold.voxels.size(), 30u);
        // Reading the scores backwards must give a rising order, which means they are stored from
        // highest to lowest. The next check relies on this when it takes the first two voxels.
        EXPECT_TRUE(std::is_sorted(fold.scores.rbegin(), fold.scores.rend()));
        // The planted voxels are high for class 1: they score highest.
        EXPECT_EQ(std::set<int>(fold.voxels.begin(), fold.voxels.begin() + 2), (std::set<int>{3, 50}));
    }
    // 20 trials in 2 folds leave 10 for training, and 50 % of 60 voxels is 30. From there the
    // factor is the root of 0.3, about 0.548: 30 -> 16.4 -> 16 -> 8.8 -> 9.
    EXPECT_EQ(run.log.count(QStringLiteral("RFE: no. of trials=10  no. of features=30")), 2);
    // Level sizes 30 -> 16 -> 9, and every final voxel is a pre-selected one.
    EXPECT_EQ(run.folds[0].levelVoxels.back().size(), 9u);
    for (size_t f = 0; f < 2; f++)
        for (int voxel : run.folds[f].levelVoxels.back())
            EXPECT_NE(std::find(run.preSelections[f].voxels.begin(), run.preSelections[f].voxels.end(), voxel),
                      run.preSelections[f].voxels.end());
}

// Voxels 0 and 1 occur in both folds. Voxel 0 ties at 0.5 and keeps -0.5 from the first fold,
// voxel 1 takes -0.3 over 0.2, and voxels 2 and 3 bring 0.9 and 0.1. Of these four, the top three
// are kept, as many as each fold holds, and the weights keep their sign.
TEST(RecursiveFeatureElimination, MergeKeepsTheStrongestWeightPerVoxel) {
    RfeRun run;
    RfeFoldResult a, b;
    a.levelWeights = {{-0.5, 0.2, 0.9}};
    a.levelVoxels = {{0, 1, 2}};
    b.levelWeights = {{0.5, -0.3, 0.1}};
    b.levelVoxels = {{0, 1, 3}};
    run.folds = {a, b};
    TrainingVoxels roi;
    roi.x = {4, 1, 2, 3};
    roi.y = {0, 0, 1, 0};
    roi.z = {0, 1, 0, 0};
    ASSERT_TRUE(mergeRfeFolds(run, roi));
    ASSERT_EQ(run.finalVoxels.size(), 3u);
    EXPECT_EQ(run.finalVoxels[0].weight, 0.9);
    EXPECT_EQ(run.finalVoxels[1].weight, -0.5); // equal magnitude: the earlier fold's
    EXPECT_EQ(run.finalVoxels[1].x, 4);
    EXPECT_EQ(run.finalVoxels[2].weight, -0.3);
    EXPECT_EQ(run.log.last(), QStringLiteral("No. of RFE voxels per fold: 3  No. of unique voxels merged over folds: 4 "
                                             "from which top 3 voxels have been finally selected."));
    // Voxel 3, with weight 0.1, would not reach the top three anyway, yet the merge still refuses:
    // a voxel index without coordinates is an error wherever it ranks.
    roi.x.resize(3);
    roi.y.resize(3);
    roi.z.resize(3);
    EXPECT_FALSE(mergeRfeFolds(run, roi)); // voxel 3 has no coordinates
}

TEST(RecursiveFeatureElimination, RoiFilesWrittenAndRead) {
    TrainingVoxels voxels;
    voxels.x = {40, 3};
    voxels.y = {33, 7};
    voxels.z = {11, 0};
    // The expected text is compared byte for byte, including blank lines and the padding of the
    // coordinates. FromSlice 13 is not taken from a voxel: by the version 3 case below, z 11 would
    // belong to slice 12.
    const QByteArray text = rfeRoiFileText(voxels, 64, 64, 25);
    EXPECT_EQ(text, QByteArray("FileVersion:           5\n\nSaveVoxelsInROIs:      1\n\nSaveSortedVoxelList:   0\n\n"
                               "SaveROIMaxPSC:         0\n\nNrOfTCPlots:           1\n\nNrOfTCs:               1\n"
                               "FromSlice:             13\nLeft:                  2\nRight:                 63\n"
                               "Top:                   2\nBottom:                63\nNrOfVoxels:            2\n"
                               " 40  33  11\n  3   7   0\n\n"));
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        bool ok;
        QString message;
        std::vector<int> xyz;
    };
    // In version 3 a voxel line has only x and y, and FromSlice counts from 1, so slice 12 gives z
    // 11. In the version 5 file the second time course replaces the voxel of the first, and its
    // voxel lines end in CR LF. One refused file announces a billion voxels but holds one, so the
    // header count cannot be taken as the real size.
    const std::vector<Case> cases = {
        {"written file", text, true, {}, {40, 33, 11, 3, 7, 0}},
        {"version 3 takes z from the slice",
         "FileVersion: 3\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 12\nLeft: 1\n"
         "Right: 5\nTop: 1\nBottom: 5\nNrOfVoxels: 1\n40 33\n",
         true,
         {},
         {40, 33, 11}},
        {"version 5 sorted list skipped, last time course kept",
         "FileVersion: 5\nSaveVoxelsInROIs: 1\nSaveSortedVoxelList: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 2\n"
         "FromSlice: 1\nLeft: 1\nRight: 5\nTop: 1\nBottom: 5\nNrOfVoxels: 1\n1 2 3\nTopVoxelRatio: 0.5\n"
         "TopVoxelSelectionMode: 1\nSortedVoxelList: 0\n"
         "FromSlice: 1\nLeft: 1\nRight: 5\nTop: 1\nBottom: 5\nNrOfVoxels: 2\r\n4 5 6\r\n7 8 9\r\nTopVoxelRatio: 1\n"
         "TopVoxelSelectionMode: 0\nSortedVoxelList: 1 0\n",
         true,
         {},
         {4, 5, 6, 7, 8, 9}},
        {"version 2",
         "FileVersion: 2\n",
         false,
         "ERROR - Incompatible file version \"2\". Can only read file version \"3\" - \"5\" files.",
         {}},
        {"version 6",
         "FileVersion: 6\n",
         false,
         "ERROR - Incompatible file version \"6\". Can only read file version \"3\" - \"5\" files.",
         {}},
        {"fewer voxels than announced",
         "FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 1\nLeft: 1\n"
         "Right: 5\nTop: 1\nBottom: 5\nNrOfVoxels: 1000000000\n1 2 3\n",
         false,
         "The ROI file \"%1\" is damaged or incomplete.",
         {}},
        {"negative coordinate",
         "FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 1\nLeft: 1\n"
         "Right: 5\nTop: 1\nBottom: 5\nNrOfVoxels: 1\n1 -2 3\n",
         false,
         "The ROI file \"%1\" is damaged or incomplete.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case.roi"));
        ASSERT_TRUE(writeBytes(path, c.text));
        TrainingVoxels read;
        // The 99s show two things: a successful read replaces what was there rather than adding to
        // it, and a refused read leaves it alone.
        read.x = {99};
        read.y = {99};
        read.z = {99};
        const ClassificationFileResult result = readRoiFileVoxels(path, read);
        EXPECT_EQ(result.ok(), c.ok);
        // Only the damaged-file message names the path. Calling arg on a text without a place
        // marker would make Qt print a warning.
        EXPECT_EQ(result.message, c.message.contains(QStringLiteral("%1")) ? c.message.arg(path) : c.message);
        std::vector<int> xyz;
        for (int i = 0; i < read.size(); i++)
            xyz.insert(xyz.end(), {read.x[i], read.y[i], read.z[i]});
        EXPECT_EQ(xyz, (c.ok ? c.xyz : std::vector<int>{99, 99, 99})); // refused: nothing held changes
    }
    TrainingVoxels untouched;
    EXPECT_EQ(readRoiFileVoxels(dir.filePath(QStringLiteral("missing.roi")), untouched).message,
              QStringLiteral("ERROR: Can not open .ROI file for loading previously defined regions-of-interest !"));
}

TEST(RecursiveFeatureElimination, OutputFilesAndWeightMap) {
    EXPECT_EQ(rfePreselectionVomPath(QStringLiteral("/d/ROI 2.roi"), 120, 39, 3),
              QStringLiteral("/d/ROI 2_120univsel39_fold-3.vom"));
    EXPECT_EQ(rfeFinalVomPath(QStringLiteral("/d/ffa.roi"), 10, 19), QStringLiteral("/d/ffa_RFE-10_V-19.vom"));

    // The third voxel lies outside the small volume used further down. The record must still hold
    // it, while the weight map leaves it out.
    const std::vector<RfeVoxel> voxels = {{3, 2, 1, -0.8}, {0, 0, 0, 0.4}, {9, 9, 9, 0.2}};
    const VOMRecord record = rfeFinalVom(voxels);
    EXPECT_EQ(record.NrOfVOMs, 1);
    EXPECT_EQ(record.name, QStringLiteral("_RFE"));
    EXPECT_EQ(record.NrOfVoxels, 3);
    EXPECT_EQ(record.FromVMPFile, QStringLiteral("RFE"));
    EXPECT_EQ(record.MapType, QList<int>{23});
    EXPECT_EQ(record.VMPIndex, QList<int>{0});
    EXPECT_EQ(record.mapValues, (QVector<QVector<float>>{{-0.8f, 0.4f, 0.2f}}));
    QByteArray text;
    EXPECT_TRUE(formatVomFile(record, text)); // the counts fit the vectors
    const TrainingVoxels roiVoxels = voxelsOfVom(record);
    EXPECT_EQ(roiVoxels.x, (QVector<int>{3, 0, 9}));
    EXPECT_EQ(roiVoxels.z, (QVector<int>{1, 0, 9}));

    // 4 x 3 x 2 volume: the strongest voxel reads -10, the voxel outside is skipped.
    const std::vector<float> map = rfeWeightMap(voxels, 4, 3, 2);
    ASSERT_EQ(map.size(), 24u);
    // The index is x + y * 4 + z * 12, so (3, 2, 1) is cell 23, the last one. Weights are scaled
    // so that the largest magnitude becomes 10 with its sign kept: 10 / 0.8 = 12.5, which turns
    // -0.8 into -10 and 0.4 into 5. The other 22 cells stay 0.
    EXPECT_EQ(map[3 + 2 * 4 + 12], -10.0f);
    EXPECT_EQ(map[0], 5.0f);
    EXPECT_EQ(std::count(map.begin(), map.end(), 0.0f), 22);
    // Without voxels there is no largest weight to scale by; the map must still have its full
    // size, filled with zeros.
    const std::vector<float> empty = rfeWeightMap({}, 4, 3, 2);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0.0f), 24);

    UnivariateSelection selection;
    selection.voxels = {2, 0};
    selection.scores = {1.5, 0.25};
    VOMRecord pre;
    // The voxel numbers index the ROI: 2 and 0 become x 2 and 0, in the order of the scores and
    // not of the grid. Voxel 5 below has no place in a grid of three, so that call is refused.
    ASSERT_TRUE(rfePreselectionVom(selection, gridRoi(3), pre));
    EXPECT_EQ(pre.x, (QVector<int>{2, 0}));
    EXPECT_EQ(pre.FromVMPFile, QStringLiteral("KSR"));
    EXPECT_EQ(pre.mapValues, (QVector<QVector<float>>{{1.5f, 0.25f}}));
    selection.voxels = {5};
    selection.scores = {1.0};
    EXPECT_FALSE(rfePreselectionVom(selection, gridRoi(3), pre));
    EXPECT_EQ(pre.x, (QVector<int>{2, 0})); // refused: the record stays
}

TEST(RecursiveFeatureElimination, VoxelCountEstimateIsTheRunsOwnCount) {
    // The counts the dialog shows are those the run ends with (level by level, rounded half up),
    // with the smallest percentages that keep 10 voxels after the pre-selection and 2 after RFE.
    struct Case {
        const char* name;
        int roi;
        bool univariate;
        double univariatePercent;
        int finalPercent, steps;
        int afterUnivariate, afterElimination;
        bool univariateTooFew, eliminationTooFew;
        double univariateLimit;
        int finalLimit;
    };
    // Rounding level by level can stall: from 9 voxels at 20 %, the count falls to 3 and stays
    // there, since 3 * 0.851 = 2.55 rounds back to 3. The limit 8.4 is 10 / 120 = 8.33 % raised to
    // the next tenth, because 8.3 % keeps only 9. A limit of -1 stands for a pre-selection that is
    // off.
    const std::vector<Case> cases = {
        {"100 voxels at 20 % in 10 steps end with 19", 100, false, 33, 20, 10, 100, 19, false, false, -1, 2},
        {"24 voxels at 20 % end with 5, not 4", 24, false, 33, 20, 10, 24, 5, false, false, -1, 6},
        {"univariate 33 % of 120", 120, true, 33, 20, 10, 39, 8, false, false, 8.4, 5},
        {"univariate 8 % of 120 keeps 9", 120, true, 8, 20, 10, 9, 3, true, false, 8.4, 6},
        {"univariate 1 % keeps too few to pre-select", 120, true, 1, 20, 10, 120, 24, true, false, 8.4, 2},
        {"1 % of 100 ends with one voxel", 100, false, 33, 1, 10, 100, 1, false, true, -1, 2},
        {"no steps keep every voxel", 40, false, 33, 20, 0, 40, 40, false, false, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RfeOptions options;
        options.univariate = c.univariate;
        options.univariatePercent = c.univariatePercent;
        options.finalPercent = c.finalPercent;
        options.steps = c.steps;
        const RfeVoxelEstimate e = rfeVoxelEstimate(c.roi, options);
        EXPECT_EQ(e.afterUnivariate, c.afterUnivariate);
        EXPECT_EQ(e.afterElimination, c.afterElimination);
        // Ties the estimate to the functions tested at the top, so that a change of the rounding
        // in one place alone shows up here.
        EXPECT_EQ(e.afterElimination, rfeLevelSizes(univariateKeepCount(c.roi, options), options).back());
        // The flag is a warning and does not change the count: 9 voxels are flagged as too few but
        // still used, while at 1 % the estimate goes back to all 120 and is flagged as well.
        EXPECT_EQ(e.univariateTooFew, c.univariateTooFew);
        EXPECT_EQ(e.eliminationTooFew, c.eliminationTooFew);
        EXPECT_DOUBLE_EQ(e.univariateLimit, c.univariateLimit);
        EXPECT_EQ(e.finalLimit, c.finalLimit);
    }
}
