/*
 * Ranks the voxels of a region by how strongly a linear SVM relies on them and drops the weakest
 * level by level. runRfe checks labels and settings, splits the trials into first-level folds,
 * optionally pre-selects voxels on each training part and hands the rows to
 * runRecursiveElimination. mergeRfeFolds has to follow a successful run, because the folds name
 * voxels only by index and the final list is still empty until then. One FoldRandom is shared by
 * the first-level split and every later level, so changing the number or order of draws changes
 * all folds that come after. The remaining functions turn the selected voxels into files, a volume
 * map and the estimate shown before a run.
 */
#include "classify/RecursiveFeatureElimination.h"

#include "core/TextHelpers.h"
#include "realtime/outputs/RoiFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

// The state advances by a fixed step and the result is a mix of the new state, so a draw depends
// only on the seed and the number of draws before it. The arithmetic relies on unsigned overflow
// wrapping around.
uint64_t FoldRandom::next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Uses n - 1 draws; n of 1, 0 or below draws nothing, and a negative n gives an empty order.
std::vector<int> FoldRandom::permutation(int n) {
    std::vector<int> order(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; i++)
        order[static_cast<size_t>(i)] = i;
    // Position i swaps with any position from 0 to i, itself included. Leaving i out would make it
    // impossible for an entry to keep its place, and the orders would no longer be equally likely.
    for (int i = n - 1; i > 0; i--) {
        // The modulo's bias is below 2^-40 for any int count.
        const int j = static_cast<int>(next() % static_cast<uint64_t>(i + 1));
        std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
    }
    return order;
}

// Example: 13 trials of class 1 with k = 5 give a fold size of 2. Ten trials fill the five folds
// in random order, and the 3 left over go to folds 0, 1 and 2, which then hold three. A k below 1
// gives no folds at all.
ClassFolds formClassFolds(const std::vector<double>& labels, int k, FoldRandom& random) {
    ClassFolds folds;
    if (k < 1)
        return folds;
    const int n = static_cast<int>(labels.size());
    int n1 = 0;
    for (double label : labels)
        n1 += isClassOne(label) ? 1 : 0;
    const int size1 = n1 / k, size2 = (n - n1) / k;
    std::vector<int> collecting1, collecting2;
    auto collect = [k](std::vector<int>& collecting, std::vector<std::vector<int>>& classFolds, int size,
                       int position) {
        collecting.push_back(position);
        // With fewer than k trials in a class the size is 0, which the count never equals after a
        // push. Nothing is closed here then, and the trials stay collected for the dealing loops
        // below.
        if (static_cast<int>(collecting.size()) == size && static_cast<int>(classFolds.size()) < k) {
            classFolds.push_back(collecting);
            collecting.clear();
        }
    };
    for (int position : random.permutation(n)) {
        if (isClassOne(labels[static_cast<size_t>(position)]))
            collect(collecting1, folds.class1, size1, position);
        else
            collect(collecting2, folds.class2, size2, position);
    }
    // Both classes need exactly k entries before the dealing, since callers index folds up to k -
    // 1. A class with fewer than k trials arrives here with none, and some of its folds stay
    // empty.
    folds.class1.resize(static_cast<size_t>(k));
    folds.class2.resize(static_cast<size_t>(k));
    for (size_t i = 0; i < collecting1.size(); i++)
        folds.class1[i % static_cast<size_t>(k)].push_back(collecting1[i]);
    for (size_t i = 0; i < collecting2.size(); i++)
        folds.class2[i % static_cast<size_t>(k)].push_back(collecting2[i]);
    return folds;
}

// Example: 100 features, 25 % and 2 steps give a factor of 0.5 and the sizes 100, 50, 25. Rounding
// at each level can stop the shrinking early: 10 features, 20 % and 10 steps run 10, 9, 8, 7, 6,
// 5, 4, 3 and then stay at 3, not 2.
std::vector<int> rfeLevelSizes(int features, const RfeOptions& options) {
    std::vector<int> sizes{features};
    // Without steps only the starting size is returned, which also keeps the division by steps
    // below from seeing 0.
    if (options.steps < 1)
        return sizes;
    // A percentage of 0 or below keeps nothing.
    const double q = options.finalPercent > 0 ? std::pow(options.finalPercent / 100.0, 1.0 / options.steps) : 0.0;
    // The minimum keeps a percentage above 100 from growing the set; the elimination depends on
    // sizes that never rise.
    for (int s = 0; s < options.steps; s++)
        sizes.push_back(std::min(sizes.back(), static_cast<int>(std::floor(sizes.back() * q + 0.5))));
    return sizes;
}

int univariateKeepCount(int features, const RfeOptions& options) {
    if (!options.univariate)
        return features;
    // The count is cut, not rounded: 50 voxels at 33 % give 16.5 and keep 16. With 6 voxels the
    // result is 1, too few to pre-select, so all 6 go on to the elimination.
    const int keep = static_cast<int>(static_cast<double>(features) * options.univariatePercent / 100.0);
    return keep > 2 && keep < features ? keep : features;
}

RfeRefusal rfeSettingsRefusal(int features, const RfeOptions& options) {
    const QString text = QStringLiteral("Can not continue!");
    // This test has to come before the size test, because rfeLevelSizes answers fewer than one
    // step with the starting size, which would pass.
    if (options.steps < 1)
        return {text, QStringLiteral("RFE needs at least one elimination step.")};
    if (options.secondLevelFolds < 2)
        return {text, QStringLiteral("RFE needs at least two second-level folds.")};
    // The levels start from the count left by the pre-selection, as in the run itself, so the
    // message names that count and not the full number of features.
    const std::vector<int> sizes = rfeLevelSizes(univariateKeepCount(features, options), options);
    if (sizes.back() < 1)
        return {text, QStringLiteral("With %1 % of %2 voxels in %3 steps no voxel would be left - increase the final "
                                     "percentage.")
                          .arg(options.finalPercent)
                          .arg(sizes.front())
                          .arg(options.steps)};
    return {};
}

// The class count goes by the whole part of a label, but membership in class 1 by the exact value
// 1.0. Labels 0 and 2 therefore pass as two classes and are then refused for unequal sizes, since
// none of them is class 1.
RfeRefusal rfeDataRefusal(const DoubleVector& labels, const RfeOptions& options) {
    std::set<long long> classes;
    int n1 = 0;
    for (int i = 0; i < labels.size(); i++) {
        classes.insert(static_cast<long long>(std::trunc(labels[i])));
        n1 += isClassOne(labels[i]) ? 1 : 0;
    }
    const QString twoClasses = QStringLiteral("At present RFE only works for learning tasks with 2 classes.");
    if (classes.size() < 2)
        return {QStringLiteral("Not enough classes for RFE"), twoClasses};
    if (classes.size() > 2)
        return {QStringLiteral("Too many classes for RFE"), twoClasses};
    const int n2 = labels.size() - n1;
    if (n1 != n2)
        return {QStringLiteral("Unequal number of trials (%1/%2) per class!").arg(n1).arg(n2),
                QStringLiteral("At present, RFE requires an equal number of trials per classs")};
    // Each first-level fold needs at least one trial of each class; with more folds than trials
    // some would be left empty.
    if (options.firstLevelFolds > n1)
        return {QStringLiteral("Can not continue!"),
                QStringLiteral("Not enough trials (%1 / %2) for learning when using \"%3\" first-level folds")
                    .arg(n1)
                    .arg(n2)
                    .arg(options.firstLevelFolds)};
    return {};
}

namespace {

// Column indices by descending score; equal scores keep the lower column first.
std::vector<int> rankDescending(const std::vector<double>& scores) {
    std::vector<int> order(scores.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = static_cast<int>(i);
    // The indices start in ascending order, so the stable sort is what gives equal scores their
    // fixed order and makes a selection repeatable.
    std::stable_sort(order.begin(), order.end(), [&scores](int a, int b) {
        return scores[static_cast<size_t>(a)] > scores[static_cast<size_t>(b)];
    });
    return order;
}

// Reorders as well as drops: column c of the result is the old column columns[c]. The same list
// has to be applied to the training rows, the test rows and the voxel indices, or a column would
// stand for different voxels in each.
void keepColumns(std::vector<std::vector<double>>& rows, const std::vector<int>& columns) {
    for (std::vector<double>& row : rows) {
        std::vector<double> kept(columns.size());
        for (size_t c = 0; c < columns.size(); c++)
            kept[c] = row[static_cast<size_t>(columns[c])];
        row = std::move(kept);
    }
}

QString foldLine(const QString& head, const std::vector<int>& positions) {
    QString line = head;
    for (int position : positions)
        line += QString::asprintf("%3d ", position);
    return line;
}

// The training rows of every fold but 'skip': class-1 rows fold by fold, then class-2 rows.
void gatherFolds(const ClassFolds& folds, int skip, std::vector<int>& positions) {
    // The order of the two loops matters. LIBSVM orders its classes by first appearance, so with
    // labels 1 and 2 a leading class-2 row would flip the sign of the weights and of the decision
    // value.
    positions.clear();
    for (size_t f = 0; f < folds.class1.size(); f++)
        if (static_cast<int>(f) != skip)
            positions.insert(positions.end(), folds.class1[f].begin(), folds.class1[f].end());
    for (size_t f = 0; f < folds.class2.size(); f++)
        if (static_cast<int>(f) != skip)
            positions.insert(positions.end(), folds.class2[f].begin(), folds.class2[f].end());
}

} // namespace

// Scores each column by the mean divided by the standard deviation, taken per class, and keeps the
// larger of the two ratios with its sign. Example: class 1 with 2 and 4 has mean 3 and deviation
// 1, class 2 with 1 and 3 has mean 2 and deviation 1, so the score is 3.
UnivariateSelection univariateSelection(const std::vector<std::vector<double>>& rows, const std::vector<double>& labels,
                                        int keep) {
    UnivariateSelection selection;
    if (rows.empty())
        return selection;
    const size_t F = rows.front().size();
    std::vector<double> scores(F, 0.0);
    for (size_t j = 0; j < F; j++) {
        double sum[2] = {0, 0}, squares[2] = {0, 0};
        int count[2] = {0, 0};
        for (size_t r = 0; r < rows.size(); r++) {
            const int c = isClassOne(labels[r]) ? 0 : 1;
            const double value = rows[r][j];
            sum[c] += value;
            squares[c] += value * value;
            count[c]++;
        }
        // Without trials of both classes the column keeps the score 0, and the divisions below
        // never see a count of 0.
        if (count[0] == 0 || count[1] == 0)
            continue;
        // Rounding can push the variance of a nearly constant column slightly below zero. The
        // clamp makes that a deviation of 0, and the test below then leaves the score at 0.
        const double s1 = std::sqrt(std::max(0.0, (squares[0] - sum[0] * sum[0] / count[0]) / count[0]));
        const double s2 = std::sqrt(std::max(0.0, (squares[1] - sum[1] * sum[1] / count[1]) / count[1]));
        if (s1 > 0 && s2 > 0)
            scores[j] = std::max(sum[0] / count[0] / s1, sum[1] / count[1] / s2);
    }
    const std::vector<int> order = rankDescending(scores);
    for (int c = 0; c < keep && c < static_cast<int>(F); c++) {
        selection.voxels.push_back(order[static_cast<size_t>(c)]);
        selection.scores.push_back(scores[static_cast<size_t>(order[static_cast<size_t>(c)])]);
    }
    return selection;
}

// Each level trains k2 SVMs, each on all second-level folds but one, and averages their weights to
// rank the columns. The fold left out is not scored; it only varies the training rows, while
// accuracy comes from the caller's test rows. Training and test rows are taken by value because
// their columns are cut down from level to level.
bool runRecursiveElimination(const RfeOptions& options, std::vector<std::vector<double>> training,
                             const std::vector<double>& trainingLabels, std::vector<std::vector<double>> test,
                             const std::vector<double>& testLabels, const std::vector<int>& voxelOfColumn,
                             FoldRandom& random, RfeFoldResult& result, QStringList& log, RfeRefusal& refusal) {
    const int k2 = options.secondLevelFolds;
    const int S = options.steps;
    int n = static_cast<int>(voxelOfColumn.size());
    log << QStringLiteral("RFE: no. of trials=%1  no. of features=%2").arg(training.size()).arg(n);
    int m1 = 0;
    for (double label : trainingLabels)
        m1 += isClassOne(label) ? 1 : 0;
    const int m2 = static_cast<int>(trainingLabels.size()) - m1;
    // At least k2 trials per class put one of each class into every fold, and k2 of at least 2
    // leaves both classes in each training set. The earlier checks looked at the whole set only:
    // 10 trials per class in 5 first-level folds leave 8 for training, so k2 = 9 is refused here.
    if (m1 < k2 || m2 < k2 || k2 < 2) {
        refusal = {QStringLiteral("Can not continue!"),
                   QStringLiteral("Not enough trials (%1 / %2) for learning when using \"%3\" second-level folds")
                       .arg(m1)
                       .arg(m2)
                       .arg(k2)};
        return false;
    }
    const std::vector<int> sizes = rfeLevelSizes(n, options);
    std::vector<int> voxels = voxelOfColumn;
    result.accuracies.assign(static_cast<size_t>(S + 1), 0.0);
    std::vector<int> positions;
    for (int level = 0; level <= S; level++) {
        // The folds are drawn anew at each level, so the levels differ in their trial splits as
        // well as in their voxels. Positions here, and in the log lines, count within this
        // training set and not within the whole run.
        const ClassFolds folds = formClassFolds(trainingLabels, k2, random);
        for (int i = 0; i < k2; i++) {
            log << foldLine(QStringLiteral("   RFE level %1: Fold %2 patterns for class 1: ").arg(level + 1).arg(i + 1),
                            folds.class1[static_cast<size_t>(i)]);
            log << foldLine(QStringLiteral("   RFE level %1: Fold %2 patterns for class 2: ").arg(level + 1).arg(i + 1),
                            folds.class2[static_cast<size_t>(i)]);
        }
        std::vector<double> weightSum(static_cast<size_t>(n), 0.0);
        double accuracySum = 0.0;
        for (int i = 0; i < k2; i++) {
            gatherFolds(folds, i, positions);
            DoubleMatrix rows(static_cast<int>(positions.size()), n);
            DoubleVector labels(static_cast<int>(positions.size()));
            for (size_t r = 0; r < positions.size(); r++) {
                const size_t from = static_cast<size_t>(positions[r]);
                labels[static_cast<int>(r)] = trainingLabels[from];
                std::copy(training[from].begin(), training[from].end(), rows[static_cast<int>(r)]);
            }
            SVMProblemSet set;
            set.param.C = options.C;
            set.setProblem(rows, labels);
            log << QStringLiteral("   Running SVM with C=%1 and linear kernel").arg(options.C);
            if (!set.train())
                continue;
            const svm_model& model = *set.model;
            // Rebuilds the weight vector of the linear kernel by summing coefficient times value
            // over the support vectors. LIBSVM's sparse nodes count from 1 and end with index -1,
            // hence the shift by one. Example: coefficients 0.5 and -0.5 on values 2 and 4 give 1
            // - 2 = -1 for that column.
            std::vector<double> w(static_cast<size_t>(n), 0.0);
            for (int v = 0; v < model.l; v++)
                for (const svm_node* node = model.SV[v]; node->index != -1; ++node)
                    if (node->index >= 1 && node->index <= n)
                        w[static_cast<size_t>(node->index - 1)] += model.sv_coef[0][v] * node->value;
            // The rows begin with class 1, so LIBSVM's first class is class 1 and f > 0 means class 1.
            const double b = -model.rho[0];
            // Signed weights are added, so SVMs that disagree about a voxel cancel out: 0.4 and
            // -0.4 average to 0, and the voxel ranks low.
            for (int j = 0; j < n; j++)
                weightSum[static_cast<size_t>(j)] += w[static_cast<size_t>(j)];
            int correct = 0;
            for (size_t t = 0; t < test.size(); t++) {
                // The decision value is computed directly from the weights and the offset. A value
                // of exactly 0 decides for neither class and counts as an error.
                double f = b;
                for (int j = 0; j < n; j++)
                    f += w[static_cast<size_t>(j)] * test[t][static_cast<size_t>(j)];
                // Judged by class, not by the label's sign, so labels 1 and 2 are judged right too.
                if ((f > 0 && isClassOne(testLabels[t])) || (f < 0 && !isClassOne(testLabels[t])))
                    correct++;
            }
            if (!test.empty())
                accuracySum += correct * 100.0 / static_cast<double>(test.size());
        }
        for (double& value : weightSum)
            value /= k2;
        const double accuracy = accuracySum / k2;
        // Weights and voxels are stored before the reduction below, while both still follow the
        // same column order. That order comes from the previous level's ranking, so a level's own
        // weights are not sorted.
        result.levelWeights.push_back(weightSum);
        result.levelVoxels.push_back(voxels);
        result.accuracies[static_cast<size_t>(level)] = accuracy;
        log << QStringLiteral("   Average accuracy value for separate test data set: %1%")
                   .arg(QString::number(accuracy, 'g', 6));
        // The last level is measured but not reduced; sizes has no entry after it.
        if (level == S)
            break;
        const int kept = sizes[static_cast<size_t>(level + 1)];
        // Ranking goes by magnitude because a strongly negative weight speaks for class 2 as much
        // as a positive one speaks for class 1.
        std::vector<double> magnitudes(weightSum.size());
        for (size_t j = 0; j < weightSum.size(); j++)
            magnitudes[j] = std::fabs(weightSum[j]);
        std::vector<int> columns = rankDescending(magnitudes);
        // The sizes never rise from level to level, so this only cuts the ranking and never pads
        // it with column 0.
        columns.resize(static_cast<size_t>(kept));
        keepColumns(training, columns);
        keepColumns(test, columns);
        std::vector<int> keptVoxels(columns.size());
        for (size_t c = 0; c < columns.size(); c++)
            keptVoxels[c] = voxels[static_cast<size_t>(columns[c])];
        voxels = std::move(keptVoxels);
        log << QStringLiteral("   RFE level %1- Voxels reduced from N_prev=%2 to N=%3").arg(level + 1).arg(n).arg(kept);
        // n has to follow the new column count, since the next level sizes its matrix, weights and
        // loops by it.
        n = kept;
    }
    return true;
}

// ok turns true only after every first-level fold has finished. On an early return the accuracies
// may still be plain sums, so callers need to look at ok before using them.
RfeRun runRfe(const DoubleMatrix& patterns, const DoubleVector& labels, const RfeOptions& options, FoldRandom& random) {
    RfeRun run;
    const int T = patterns.rows(), F = patterns.columns();
    run.refusal = rfeDataRefusal(labels, options);
    if (!run.refusal.refused())
        run.refusal = rfeSettingsRefusal(F, options);
    // A label count that differs from the number of rows ends the run with ok false and no refusal
    // text, so an empty refusal alone does not mean success.
    if (run.refusal.refused() || labels.size() != T)
        return run;
    std::vector<double> allLabels(static_cast<size_t>(T));
    for (int t = 0; t < T; t++)
        allLabels[static_cast<size_t>(t)] = labels[t];
    const int k1 = options.firstLevelFolds;
    // This draw comes before those of the elimination levels; the positions it yields are rows of
    // patterns.
    const ClassFolds folds = formClassFolds(allLabels, k1, random);
    run.log << QStringLiteral("First-level folds:");
    for (int f = 0; f < k1; f++) {
        run.log << foldLine(QStringLiteral("Fold %1 patterns for class 1: ").arg(f + 1),
                            folds.class1[static_cast<size_t>(f)]);
        run.log << foldLine(QStringLiteral("Fold %1 patterns for class 2: ").arg(f + 1),
                            folds.class2[static_cast<size_t>(f)]);
    }
    const int keep = univariateKeepCount(F, options);
    run.meanAccuracies.assign(static_cast<size_t>(options.steps + 1), 0.0);
    std::vector<int> positions;
    for (int f = 0; f < k1; f++) {
        gatherFolds(folds, f, positions);
        std::vector<std::vector<double>> training, test;
        std::vector<double> trainingLabels, testLabels;
        for (int position : positions) {
            training.emplace_back(patterns[position], patterns[position] + F);
            trainingLabels.push_back(labels[position]);
        }
        for (const std::vector<int>* part :
             {&folds.class1[static_cast<size_t>(f)], &folds.class2[static_cast<size_t>(f)]})
            for (int position : *part) {
                test.emplace_back(patterns[position], patterns[position] + F);
                testLabels.push_back(labels[position]);
            }
        // Column j stands for ROI voxel j until a pre-selection reorders the columns.
        std::vector<int> voxelOfColumn(static_cast<size_t>(F));
        for (int j = 0; j < F; j++)
            voxelOfColumn[static_cast<size_t>(j)] = j;
        UnivariateSelection selection;
        if (keep < F) {
            // Scores come from the training rows alone, so the test trials have no influence on
            // which voxels are kept. The test rows then get the same columns.
            selection = univariateSelection(training, trainingLabels, keep);
            keepColumns(training, selection.voxels);
            keepColumns(test, selection.voxels);
            voxelOfColumn = selection.voxels;
        }
        // Added even when it is empty, so that preSelections and folds share their index.
        run.preSelections.push_back(selection);
        RfeFoldResult result;
        if (!runRecursiveElimination(options, std::move(training), trainingLabels, std::move(test), testLabels,
                                     voxelOfColumn, random, result, run.log, run.refusal))
            return run;
        for (size_t level = 0; level < result.accuracies.size(); level++)
            run.meanAccuracies[level] += result.accuracies[level];
        run.folds.push_back(std::move(result));
    }
    for (double& accuracy : run.meanAccuracies)
        accuracy /= k1;
    run.ok = true;
    return run;
}

bool mergeRfeFolds(RfeRun& run, const TrainingVoxels& roi) {
    if (run.folds.empty())
        return false;
    std::map<std::tuple<int, int, int>, double> strongest; // (z, y, x): z outermost, x innermost
    for (const RfeFoldResult& fold : run.folds) {
        // The last level always exists here, as runRfe stores only folds whose elimination ran
        // through all levels.
        const std::vector<double>& weights = fold.levelWeights.back();
        const std::vector<int>& voxels = fold.levelVoxels.back();
        for (size_t i = 0; i < weights.size(); i++) {
            const int voxel = voxels[i];
            // Returning here leaves the final voxels and the log as they were.
            if (voxel < 0 || voxel >= roi.size())
                return false;
            // A position seen for the first time starts at 0, so any nonzero weight replaces it.
            // The strict comparison lets the earlier fold win a tie, and the weight keeps its
            // sign.
            double& cell = strongest[{roi.z[voxel], roi.y[voxel], roi.x[voxel]}];
            if (std::fabs(weights[i]) > std::fabs(cell))
                cell = weights[i];
        }
    }
    std::vector<RfeVoxel> merged;
    // Positions with weight 0 in every fold are left out, so the final set can be smaller than one
    // fold's.
    for (const auto& [position, weight] : strongest)
        if (weight != 0.0)
            merged.push_back({std::get<2>(position), std::get<1>(position), std::get<0>(position), weight});
    // Every fold ends with the same count, since all start from the same number of columns and
    // options. Example: five folds of 20 voxels that cover 45 distinct positions leave the 20
    // strongest.
    const int finalCount = static_cast<int>(run.folds.front().levelWeights.back().size());
    const int selected = std::min(finalCount, static_cast<int>(merged.size()));
    run.log << QStringLiteral("No. of RFE voxels per fold: %1  No. of unique voxels merged over folds: %2 from which "
                              "top %3 voxels have been finally selected.")
                   .arg(finalCount)
                   .arg(merged.size())
                   .arg(selected);
    // rfeWeightMap scales by the first entry, so the strongest voxel has to lead. Equal magnitudes
    // stay in the map's order: by z, then y, then x.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const RfeVoxel& a, const RfeVoxel& b) { return std::fabs(a.weight) > std::fabs(b.weight); });
    if (static_cast<int>(merged.size()) > finalCount)
        merged.resize(static_cast<size_t>(finalCount));
    run.finalVoxels = std::move(merged);
    return true;
}

QByteArray rfeRoiFileText(const TrainingVoxels& voxels, int columns, int rows, int slices) {
    return formatRoiFile(singleRoiFileContent(VolumeGrid{columns, rows, slices}, voxels.x, voxels.y, voxels.z));
}

ClassificationFileResult readRoiFileVoxels(const QString& path, TrainingVoxels& voxels) {
    QString text;
    if (!readLatin1TextFile(path, text))
        return {ClassificationFileStatus::OpenFailed,
                QStringLiteral("ERROR: Can not open .ROI file for loading previously defined regions-of-interest !")};
    // The voxels are checked against the document's volume where they address it (the weight map);
    // here any non-negative coordinate is taken.
    constexpr int anyExtent = std::numeric_limits<int>::max();
    RoiFileContent content;
    const RoiFileParse parse = parseRoiFile(text, VolumeGrid{anyExtent, anyExtent, anyExtent}, content);
    if (parse.status == RoiFileStatus::IncompatibleVersion)
        return {
            ClassificationFileStatus::Invalid,
            QStringLiteral("ERROR - Incompatible file version \"%1\". Can only read file version \"3\" - \"5\" files.")
                .arg(parse.version)};
    if (parse.status != RoiFileStatus::Read)
        return {ClassificationFileStatus::Invalid,
                QStringLiteral("The ROI file \"%1\" is damaged or incomplete.").arg(path)};
    // The voxels of the file's last time-course block, as a file of one ROI holds them.
    TrainingVoxels read;
    // Each time course replaces the one before it. When the content holds none, the caller's
    // voxels become an empty set.
    for (const RoiFilePlot& plot : content.plots)
        for (const RoiFileTimeCourse& tc : plot.timeCourses) {
            read.x = tc.columns;
            read.y = tc.rows;
            read.z = tc.slices;
        }
    voxels = read;
    return {};
}

QString rfePreselectionVomPath(const QString& roiPath, int features, int kept, int fold) {
    return removeFileExtension(roiPath) + QStringLiteral("_%1univsel%2_fold-%3.vom").arg(features).arg(kept).arg(fold);
}

QString rfeFinalVomPath(const QString& roiPath, int steps, int finalCount) {
    return removeFileExtension(roiPath) + QStringLiteral("_RFE-%1_V-%2.vom").arg(steps).arg(finalCount);
}

namespace {

// The coordinates have to be in the record already, because the voxel count is taken from x, and
// values has to follow their order.
void setSingleMap(VOMRecord& record, const QString& source, const QVector<float>& values) {
    record.NrOfVOMs = 1;
    record.NrOfVoxels = static_cast<int>(record.x.size());
    record.NrOfIncludedMaps = 1;
    record.VMPIndex = {0};
    record.MapType = {23};
    record.FromVMPFile = source;
    record.mapValues = {values};
}

} // namespace

bool rfePreselectionVom(const UnivariateSelection& selection, const TrainingVoxels& roi, VOMRecord& record) {
    // Built in a local record, so a voxel index outside the ROI leaves the caller's record
    // untouched.
    VOMRecord made;
    QVector<float> values;
    for (size_t c = 0; c < selection.voxels.size(); c++) {
        const int voxel = selection.voxels[c];
        if (voxel < 0 || voxel >= roi.size())
            return false;
        made.x << roi.x[voxel];
        made.y << roi.y[voxel];
        made.z << roi.z[voxel];
        values << static_cast<float>(selection.scores[c]);
    }
    setSingleMap(made, QStringLiteral("KSR"), values);
    record = made;
    return true;
}

VOMRecord rfeFinalVom(const std::vector<RfeVoxel>& voxels) {
    VOMRecord record;
    record.name = QStringLiteral("_RFE");
    QVector<float> values;
    for (const RfeVoxel& voxel : voxels) {
        record.x << voxel.x;
        record.y << voxel.y;
        record.z << voxel.z;
        values << static_cast<float>(voxel.weight);
    }
    setSingleMap(record, QStringLiteral("RFE"), values);
    return record;
}

TrainingVoxels voxelsOfVom(const VOMRecord& record) {
    TrainingVoxels voxels;
    voxels.x = record.x;
    voxels.y = record.y;
    voxels.z = record.z;
    return voxels;
}

std::vector<float> rfeWeightMap(const std::vector<RfeVoxel>& voxels, int columns, int rows, int slices) {
    std::vector<float> map(static_cast<size_t>(std::max(columns, 0)) * static_cast<size_t>(std::max(rows, 0)) *
                               static_cast<size_t>(std::max(slices, 0)),
                           0.0f);
    if (voxels.empty() || voxels.front().weight == 0.0)
        return map;
    const double scale = std::fabs(voxels.front().weight);
    for (const RfeVoxel& voxel : voxels) {
        if (voxel.x < 0 || voxel.y < 0 || voxel.z < 0 || voxel.x >= columns || voxel.y >= rows || voxel.z >= slices)
            continue;
        // x runs fastest, then y, then z: in a volume of 4 columns, 3 rows and 2 slices, voxel (1,
        // 2, 1) lands at 1 + 8 + 12 = 21.
        const size_t index = static_cast<size_t>(voxel.x) +
                             static_cast<size_t>(voxel.y) * static_cast<size_t>(columns) +
                             static_cast<size_t>(voxel.z) * static_cast<size_t>(rows) * static_cast<size_t>(columns);
        map[index] = static_cast<float>(10.0 * voxel.weight / scale);
    }
    return map;
}

RfeVoxelEstimate rfeVoxelEstimate(int roiVoxels, const RfeOptions& options) {
    RfeVoxelEstimate estimate;
    // The plain count, without the fallback of univariateKeepCount. For 6 voxels at 33 % that
    // function reports all 6, which would hide that the percentage itself yields only 1.
    const auto preselected = [roiVoxels](double percent) {
        return static_cast<int>(static_cast<double>(roiVoxels) * percent / 100.0);
    };
    estimate.afterUnivariate = univariateKeepCount(roiVoxels, options);
    if (options.univariate) {
        estimate.univariateTooFew = preselected(options.univariatePercent) < RfeVoxelEstimate::fewestAfterUnivariate;
        // Counts in whole tenths so that no rounding error builds up, and stops at the first
        // percentage that is enough. Example: 100 voxels give 9 at 9.9 % and 10 at 10.0 %, so the
        // limit is 10.0. An ROI of fewer than 10 voxels never gets there and keeps -1.
        for (int tenths = 1; tenths <= 1000 && estimate.univariateLimit < 0; tenths++)
            if (preselected(tenths / 10.0) >= RfeVoxelEstimate::fewestAfterUnivariate)
                estimate.univariateLimit = tenths / 10.0;
    }
    estimate.afterElimination = rfeLevelSizes(estimate.afterUnivariate, options).back();
    estimate.eliminationTooFew = estimate.afterElimination < RfeVoxelEstimate::fewestAfterElimination;
    RfeOptions trial = options;
    // Tries the whole percentages on the count left by the pre-selection, with the same rounding
    // as the run. Example: 100 voxels in 2 steps end at 1 voxel for 1 % (100, 10, 1) and at 2 for
    // 2 % (100, 14, 2), so the limit is 2.
    for (trial.finalPercent = 1; trial.finalPercent <= 100 && estimate.finalLimit < 0; trial.finalPercent++)
        if (rfeLevelSizes(estimate.afterUnivariate, trial).back() >= RfeVoxelEstimate::fewestAfterElimination)
            estimate.finalLimit = trial.finalPercent;
    return estimate;
}
