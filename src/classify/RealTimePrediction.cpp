/*
 * Turns the volumes of a running scan into one response value per training voxel and classifies
 * that pattern with an SVM. switchOn has to succeed first, since it loads the model and sets
 * running. After that, predictTrial or predictPointInCondition is called with each new volume;
 * both find the current trial, choose a window and a predictor, and hand them to
 * estimateAndClassify. The result is stored in the predictor, where the functions at the end read
 * it, and it counts as new only until the next predict call. switchOff writes the collected
 * patterns to an MVP file.
 */
#include "classify/RealTimePrediction.h"

#include "classify/SingleTrialEstimation.h"
#include "classify/SvmModelFile.h"

#include "core/MatrixKernels.h"
#include "core/SvdLeastSquares.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

// Picks the latest interval that has begun by volume t. t is 0-based and the protocol 1-based, so
// an interval from 21 counts from t = 20 on. An interval that is already over still counts,
// because the response is read after its end.
CurrentTrial findCurrentTrial(const std::vector<ProtocolCondition>& conditions, int t) {
    CurrentTrial trial;
    // The first condition is the baseline, never a trial. Later conditions and intervals win ties.
    for (size_t c = 1; c < conditions.size(); c++) {
        const ProtocolCondition& condition = conditions[c];
        const int intervals = std::clamp(condition.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int i = 0; i < intervals; i++) {
            const int from = condition.from[static_cast<size_t>(i)];
            if (from - 1 <= t && from >= trial.onset && from > 0) {
                trial.onset = from;
                // One less than the number of volumes: an interval from 21 to 24 gives 3. Users of
                // duration add the missing volume themselves.
                trial.duration = condition.to[static_cast<size_t>(i)] - from;
                trial.condition = static_cast<int>(c);
                trial.conditionName = condition.name;
            }
        }
    }
    return trial;
}

namespace {

// Zero-based row pointers over a dense rows x columns block.
struct SmallMatrix {
    // The row pointers address this object's own block. A copy would still point into the source's
    // values, so keep instances local and uncopied.
    SmallMatrix(int rows, int columns)
        : values(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0f),
          rowPointers(static_cast<size_t>(rows)) {
        for (int r = 0; r < rows; r++)
            rowPointers[static_cast<size_t>(r)] = values.data() + static_cast<size_t>(r) * static_cast<size_t>(columns);
    }
    float** rows() { return rowPointers.data(); }
    float* operator[](int r) { return rowPointers[static_cast<size_t>(r)]; }

    std::vector<float> values;
    std::vector<float*> rowPointers;
};

} // namespace

namespace {

// A window of n volumes leaves no degree of freedom for the t value of a design of p columns.
QString windowTooShort(int n, int p) {
    // The t value divides by n - p, so n equal to p is refused too: 2 columns need 3 volumes. An
    // empty string means the window is long enough.
    if (n > p)
        return QString();
    return QStringLiteral("The data window of %1 volumes is too short for a model of %2 columns - it needs at least %3 "
                          "volumes.")
        .arg(n)
        .arg(p)
        .arg(p + 1);
}

} // namespace

// Checks the window from the settings alone, before any trial is known. With useTrialDuration the
// end-of-trial window also grows by the trial's duration, so readyToEstimate checks the real
// length again for each estimate.
QString RealTimePredictor::windowRefusal(PredictionMode mode) const {
    const int n = mode == PredictionMode::EndOfTrial ? windows.preOnset + windows.postOnset + 1
                                                     : windows.preOnsetPoint + windows.hrDelay + 1;
    return windowTooShort(n, designColumns());
}

PredictionSwitchResult RealTimePredictor::switchOn(const QString& modelPath, PredictionMode mode, QStringList& log) {
    PredictionSwitchResult result;
    if (modelPath.isEmpty()) {
        result.text = QStringLiteral("No model file available!");
        result.informativeText = QStringLiteral("First train or load a SVM classifier.");
        return result;
    }
    if (!QFileInfo::exists(modelPath)) {
        result.text = QStringLiteral("Can not find specified model file");
        return result;
    }
    if (const QString refusal = windowRefusal(mode); !refusal.isEmpty()) {
        result.text = refusal;
        return result;
    }
    // loadModel puts its own failure text into result.text. running is set only further down, so a
    // failed load does not start the prediction.
    if (!svm.loadModel(modelPath, &result.text)) {
        result.informativeText = QStringLiteral("The prediction stays off; the run goes on without it.");
        return result;
    }
    classNames = classNamesOfModelFile(modelPath, svm.model->nr_class);
    // Patterns of an earlier session would otherwise end up in the file that switchOff writes.
    estimatedPatterns.clear();
    // Zero stands for no trial handled yet. It also equals the onset findCurrentTrial reports
    // before the first trial, so predictTrial returns early then.
    lastTrialOnset = 0;
    running = true;
    result.on = true;
    log << QStringLiteral("Output printed if full trial data available") << QStringLiteral(" ")
        << QStringLiteral("Starting incremental prediction...");
    return result;
}

ClassificationFileResult RealTimePredictor::switchOff(const QString& path, QStringList& log) {
    running = false;
    log << QStringLiteral("Incremental prediction completed.") << QStringLiteral(" ");
    // Rows estimated before the voxel list was read again have another length; they do not fit
    // the file's columns and are left out.
    const int features = trainingVoxels.size();
    // Pointers into estimatedPatterns, which must not change until the matrix is filled.
    std::vector<const std::vector<float>*> rows;
    for (const std::vector<float>& row : estimatedPatterns)
        if (static_cast<int>(row.size()) == features)
            rows.push_back(&row);
    if (rows.size() != estimatedPatterns.size())
        log << QStringLiteral("%1 patterns of another voxel count are not saved.")
                   .arg(estimatedPatterns.size() - rows.size());
    DoubleMatrix patterns(static_cast<int>(rows.size()), features);
    // The labels are passed on as constructed; predicted classes are not written into the file.
    DoubleVector labels(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++)
        for (int k = 0; k < features; k++)
            patterns[static_cast<int>(i)][k] = (*rows[i])[static_cast<size_t>(k)];
    const ClassificationFileResult written = writeMVPFile(path, patterns, labels);
    if (written.ok())
        log << QStringLiteral("Saved estimated patterns to disk as \"%1\"").arg(QFileInfo(path).fileName());
    return written;
}

// Run before every estimate, because windows and voxels can differ from what switchOn saw. Each
// refusal is logged and leaves the prediction switched on.
bool RealTimePredictor::readyToEstimate(int n, const RunVolumes& run, QStringList& log) const {
    if (const QString refusal = windowTooShort(n, designColumns()); !refusal.isEmpty()) {
        log << refusal;
        return false;
    }
    // Pattern entry v becomes SVM feature v + 1, so the voxel list and the model must agree in
    // length.
    if (trainingVoxels.size() != svm.nr_model_features) {
        log << QStringLiteral("Classifier does not fit to test data! Expected %1 ROI voxels, but %2 SVM features found")
                   .arg(trainingVoxels.size())
                   .arg(svm.nr_model_features);
        return false;
    }
    // estimateAndClassify indexes the volumes without a bounds check and relies on this one.
    if (!trainingVoxels.fitVolume(run.columns, run.rows, run.slices)) {
        log << QStringLiteral("Training voxels lie outside the run's volumes of %1 x %2 x %3 voxels - no prediction.")
                   .arg(run.columns)
                   .arg(run.rows)
                   .arg(run.slices);
        return false;
    }
    return true;
}

void RealTimePredictor::predictTrial(const RunVolumes& run, const std::vector<ProtocolCondition>& conditions, int t,
                                     const HrfKernel& hrf, QStringList& log) {
    // Cleared before any early return, so readers see new output only for the volume that produced
    // it.
    newOutputAvailable = false;
    if (!running || !run.volumes || t < 0 || t >= run.nrOfVolumes)
        return;
    const CurrentTrial trial = findCurrentTrial(conditions, t);
    // One prediction per trial: later volumes of the same trial stop here.
    if (trial.onset == lastTrialOnset)
        return;
    const int pre = windows.preOnset;
    const int d = trial.duration;
    const int post = windows.postOnset + (windows.useTrialDuration ? d : 0);
    const int n = pre + post + 1;
    // Waits for the end of the response window. With onset 21 and post 8 the estimate runs at t =
    // 28; a trial duration of 3 added to post moves it to t = 31.
    if (n >= run.nrOfVolumes || trial.onset == 0 || t < trial.onset + post - 1)
        return;
    // Set before the check, so a refused trial logs its reason once and not again with each
    // following volume.
    lastTrialOnset = trial.onset;
    if (!readyToEstimate(n, run, log))
        return;

    std::vector<float> predictor(static_cast<size_t>(n), 0.0f);
    // A boxcar over the d + 1 volumes of the trial, clipped to the window. With pre = 1, d = 3 and
    // n = 10, entries 1 to 4 become 1.
    const int first = std::max(1, std::min(n, pre + 1)) - 1;
    const int last = std::max(1, std::min(n, pre + d + 1)) - 1;
    for (int k = first; k <= last; k++)
        predictor[static_cast<size_t>(k)] = 1.0f;
    std::vector<float> scratch(static_cast<size_t>(n));
    convolveVolumeTimeCourse(predictor.data(), n, hrf, scratch.data());

    // The protocol's 1-based onset is used as a 0-based index, as the offline estimation does.
    const int start = trial.onset - pre;
    // At the earliest t the last index lies one volume ahead, so the preceding sample is repeated.
    // With onset 21, pre 1 and post 8 the window covers 20 to 29 while t is 28, and entry 9 copies
    // entry 8. This needs the window filled in ascending k. Indices before the run's start take
    // volume 0.
    auto sample = [start, t](const unsigned short* const* volumes, size_t voxel, int k, const float* window) {
        const int index = start + k;
        if (index > t)
            return window[k - 1];
        return static_cast<float>(volumes[std::max(index, 0)][voxel]);
    };
    estimateAndClassify(predictor, run, sample, t, trial, log);
}

// Unlike predictTrial, this predicts at each volume of the condition, shifted by the delay. With
// onset 21, duration 3, delay 3 and postCond 0 it runs for t = 23 to 26, one estimate per
// condition volume.
void RealTimePredictor::predictPointInCondition(const RunVolumes& run, const std::vector<ProtocolCondition>& conditions,
                                                int t, QStringList& log) {
    newOutputAvailable = false;
    if (!running || !run.volumes || t < 0 || t >= run.nrOfVolumes)
        return;
    const CurrentTrial trial = findCurrentTrial(conditions, t);
    const int pre = windows.preOnsetPoint;
    const int delay = windows.hrDelay;
    const int d = trial.duration;
    const int n = pre + delay + 1;
    const int span = pre + delay + windows.postCond + 1 + (windows.useTrialDuration ? d : 0);
    if (span >= run.nrOfVolumes || trial.onset == 0 || t < trial.onset + delay - 1 ||
        t > trial.onset + d + windows.postCond + delay - 1)
        return;
    // Not compared here, so the trial goes on being predicted, but predictTrial would now treat it
    // as done.
    lastTrialOnset = trial.onset;
    if (!readyToEstimate(n, run, log))
        return;

    // Only the newest volume is marked. With the constant as the sole other column, b[0] is that
    // volume minus the mean of the others: 103 against 100 gives 3.
    std::vector<float> predictor(static_cast<size_t>(n), 0.0f);
    predictor[static_cast<size_t>(n - 1)] = 1.0f;
    // The volumes around the onset, then the newest one.
    const int start = trial.onset - pre - 1;
    // With onset 21, pre 2 and delay 3 the window is volumes 18 to 22 followed by t, which is 23
    // or later. The first five stay the same through the condition.
    auto sample = [start, n, t](const unsigned short* const* volumes, size_t voxel, int k, const float*) {
        const int index = k == n - 1 ? t : std::clamp(start + k, 0, t);
        return static_cast<float>(volumes[index][voxel]);
    };
    estimateAndClassify(predictor, run, sample, t, trial, log);
}

template <typename Sample>
void RealTimePredictor::estimateAndClassify(const std::vector<float>& predictor, const RunVolumes& run, Sample sample,
                                            int t, const CurrentTrial& trial, QStringList& log) {
    const int n = static_cast<int>(predictor.size());
    const int p = designColumns();
    // Least squares through the normal equations: b = G Xt y, with G the pseudoinverse of XtX. The
    // design is the same for all voxels, so G is computed once before the voxel loop.
    SmallMatrix X(n, p), Xt(p, n), XtX(p, p), G(p, p);
    for (int k = 0; k < n; k++) {
        X[k][0] = predictor[static_cast<size_t>(k)];
        X[k][1] = 1.0f;
        // Linear trend from 0 to 1. The window check guarantees n > p, so n - 1 is not zero.
        if (p == 3)
            X[k][2] = static_cast<float>(k) / static_cast<float>(n - 1);
    }
    transposeMatrix(X.rows(), Xt.rows(), n, p);
    matMul(Xt.rows(), X.rows(), XtX.rows(), p, n, p);
    pseudoInverse(XtX.rows(), G.rows(), p);
    // Percent values divide by the constant term, which z-normalizing would bring to about zero.
    // The setting stays off for later estimates as well.
    if (estimation.estimatePercentValues)
        estimation.zNormalizeTimeCourses = false;

    const int voxels = trainingVoxels.size();
    std::vector<float> pattern(static_cast<size_t>(voxels), 0.0f);
    std::vector<float> y(static_cast<size_t>(n)), Xty(static_cast<size_t>(p)), b(static_cast<size_t>(p));
    const size_t sliceSize = static_cast<size_t>(run.columns) * static_cast<size_t>(run.rows);
    for (int v = 0; v < voxels; v++) {
        // Column runs fastest, then row, then slice: in a 64 x 64 slice, voxel (10, 2, 1) has
        // index 4096 + 128 + 10 = 4234.
        const size_t voxel = static_cast<size_t>(trainingVoxels.z[v]) * sliceSize +
                             static_cast<size_t>(trainingVoxels.y[v]) * static_cast<size_t>(run.columns) +
                             static_cast<size_t>(trainingVoxels.x[v]);
        // Judged by the run's first volume. An excluded voxel keeps 0 and its place, so the
        // features behind it stay aligned with the model.
        if (static_cast<float>(estimation.intensityExclusionCriterion) > static_cast<float>(run.volumes[0][voxel]))
            continue;
        for (int k = 0; k < n; k++)
            y[static_cast<size_t>(k)] = sample(run.volumes, voxel, k, y.data());
        if (estimation.zNormalizeTimeCourses && n > 2)
            zNormalizeWindow(y);
        matVecMul(Xt.rows(), y.data(), Xty.data(), p, n);
        matVecMul(G.rows(), Xty.data(), b.data(), p, p);
        float estimate = b[0];
        // The design holds a constant, so the residual sum of squares is ssY - ssF. With ssY 24,
        // ssF 16, n 10 and p 2 the variance r is 1; G[0][0] = 0.25 gives se 0.5, and b[0] = 2
        // gives t = 4. t values take precedence when percent values are on too.
        if (estimation.estimateTValues) {
            float sumY = 0.0f, sumY2 = 0.0f, sumF = 0.0f, sumF2 = 0.0f;
            for (int k = 0; k < n; k++) {
                float fitted = 0.0f;
                for (int j = 0; j < p; j++)
                    fitted += X[k][j] * b[static_cast<size_t>(j)];
                const float value = y[static_cast<size_t>(k)];
                sumY += value;
                sumY2 += value * value;
                sumF += fitted;
                sumF2 += fitted * fitted;
            }
            // Rounding in float can push the difference slightly below zero.
            const float ssY = std::max(0.0f, sumY2 - sumY * sumY / static_cast<float>(n));
            const float ssF = std::max(0.0f, sumF2 - sumF * sumF / static_cast<float>(n));
            const float r = (ssY - ssF) / static_cast<float>(n - p);
            const float se = std::sqrt(std::max(0.0f, r * G[0][0]));
            // A flat time course or a perfect fit leaves no error to divide by and yields 0.
            estimate = se < 0.000001f ? 0.0f : b[0] / se;
        } else if (estimation.estimatePercentValues && b[0] > 0.0f && b[1] != 0.0f) {
            estimate = b[0] / b[1] * 100.0f;
        }
        pattern[static_cast<size_t>(v)] = estimate;
    }
    const ClassifierOutput output = classifyPattern(*svm.model, pattern);
    nrOfClasses = output.nrOfClasses;
    predictedClass = output.predictedClass;
    outputValues = output.values;
    newOutputAvailable = true;
    log << predictionLogLine(output, t, trial, classNames);
    estimatedPatterns.push_back(pattern);
}

// LIBSVM expects nodes with ascending indices from 1 and a closing node of index -1. It returns
// one decision value per class pair, K(K - 1)/2 in all.
ClassifierOutput classifyPattern(const svm_model& model, const std::vector<float>& pattern) {
    const int voxels = static_cast<int>(pattern.size());
    std::vector<svm_node> nodes(static_cast<size_t>(voxels) + 1);
    for (int v = 0; v < voxels; v++)
        nodes[static_cast<size_t>(v)] = svm_node{v + 1, pattern[static_cast<size_t>(v)]};
    nodes[static_cast<size_t>(voxels)] = svm_node{-1, 0.0};
    const int K = svm_get_nr_class(&model);
    const int pairs = K * (K - 1) / 2;
    std::vector<double> decisions(static_cast<size_t>(std::max(pairs, 1)), 0.0);
    svm_predict_values(&model, nodes.data(), decisions.data());

    ClassifierOutput output;
    if (K < 3) {
        // LIBSVM's positive side is the label it met first. For labels 1 and -1 the product makes
        // positive mean label 1 in either order: label[0] = -1 with decision 0.8 gives -0.8 and
        // class 2.
        const float value = static_cast<float>(model.label[0] * decisions[0]);
        output.nrOfClasses = 2;
        output.predictedClass = value > 0.0f ? 1 : 2;
        output.values.assign(1, value);
        return output;
    }
    std::vector<int> votes(static_cast<size_t>(K), 0);
    int pair = 0;
    // Walks the pairs in LIBSVM's order: 0-1, 0-2, 1-2 for three classes. Decisions 0.5, -0.2 and
    // 0.9 give each class one vote; max_element returns the first maximum, so position 0 wins the
    // tie.
    for (int i = 0; i < K; i++)
        for (int j = i + 1; j < K; j++)
            votes[static_cast<size_t>(decisions[static_cast<size_t>(pair++)] > 0 ? i : j)]++;
    const int winner = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    // LIBSVM orders the classes by their first appearance in the training data: the winner's
    // position names the class only through the model's label list.
    output.nrOfClasses = K;
    output.predictedClass = model.label[winner];
    output.values.assign(decisions.begin(), decisions.begin() + pairs);
    return output;
}

QString predictionLogLine(const ClassifierOutput& output, int t, const CurrentTrial& trial,
                          const QStringList& classNames) {
    // Conditions and classes are numbered apart (condition 1 is the rest of the protocol): each
    // number shows its name.
    const auto named = [](const QString& name) {
        return name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name);
    };
    const QString trialText = QString::asprintf("last trial onset: %4d duration: %3d  condition id: %2d", trial.onset,
                                                trial.duration + 1, trial.condition + 1) +
                              named(trial.conditionName);
    // Class numbers start at 1 and the name list at 0. A number outside the list is printed
    // without a name.
    const int classIndex = output.predictedClass - 1;
    const QString className =
        named(classIndex >= 0 && classIndex < classNames.size() ? classNames[classIndex] : QString());
    if (output.nrOfClasses < 3)
        return QString::asprintf("Time point: %4d  ", t) + trialText +
               QString::asprintf("  predicted value: %9g  predicted class: %2d", double(output.values.at(0)),
                                 output.predictedClass) +
               className;
    return QString::asprintf("Time point: %4d  ", t + 1) + trialText +
           QString::asprintf("  predicted class: %2d", output.predictedClass) + className;
}

// Negative results are states, not counts: -3 without a predictor, -2 while the prediction is off.
int classifierNumberOfClasses(const RealTimePredictor* predictor) {
    if (!predictor)
        return -3;
    if (!predictor->predictionRunning())
        return -2;
    return predictor->nrOfClasses;
}

// Returns the predicted class, 0 when the last volume brought no new output, or a negative state.
// values is written only with new output and must hold K(K - 1)/2 entries, or one for two classes.
int classifierCurrentOutput(const RealTimePredictor* predictor, float* values) {
    const int classes = classifierNumberOfClasses(predictor);
    if (classes < 0)
        return classes;
    if (classes == 0)
        return -1;
    if (!predictor->newOutputAvailable)
        return 0;
    std::copy(predictor->outputValues.begin(), predictor->outputValues.end(), values);
    return predictor->predictedClass;
}

// Gives 0 whenever there is no new output. Otherwise it is the first decision value: for two
// classes its sign tells the class, for more it concerns only the first pair.
float classifierFeedbackSignal(const RealTimePredictor* predictor) {
    const int classes = classifierNumberOfClasses(predictor);
    if (classes <= 0)
        return 0.0f;
    std::vector<float> values(static_cast<size_t>(std::max(1, classes * (classes - 1) / 2)), 0.0f);
    if (classifierCurrentOutput(predictor, values.data()) == 0)
        return 0.0f;
    return values[0];
}
