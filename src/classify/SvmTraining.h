#pragma once
// Offline training and testing of a classifier on a pattern file: the model file's name, the
// linear weights of a two-class model and the class preferences of a K-class one, the weight maps
// the document shows, and the predictions with their accuracy. A K-class prediction names its
// class through the model's own label list (LIBSVM orders classes by first appearance in the
// training data, not by label value).

#include "classify/ClassificationFiles.h"
#include "classify/SVMProblemSet.h"

#include <QString>
#include <QStringList>

#include <vector>

enum class SvmKernel { Linear, Rbf, Polynomial };
int libsvmKernelType(SvmKernel kernel);
QString kernelLogName(SvmKernel kernel);

// "Model_" + the pattern file's name without a leading "Train..._" / "Learn..._" part and without
// its extension + ".svm", in the pattern file's folder.
QString svmModelFilePath(const QString& mvpPath);

// Two classes: w[f] = sum over support vectors of coefficient x feature f, negated when the model's
// first label is -1 so that positive weights favour class +1.
std::vector<double> twoClassWeights(const svm_model& model, int features);
// K classes: one row of preferences per class in the model's class order (K x features).
std::vector<std::vector<double>> classPreferences(const svm_model& model, int features);
// The bias log line of a trained model.
QString svmBiasLogLine(const svm_model& model);

// Maps of columns x rows x slices floats, one per weight row, zero outside the ROI; the ROI voxel j
// gets weight[j] / s x 10, s the largest |weight| of all rows (1 when all are 0). Empty maps (all
// zero) when the ROI's size differs from the weights'; ROI voxels outside the volume are skipped.
std::vector<std::vector<float>> svmWeightMaps(const std::vector<std::vector<double>>& weights,
                                              const TrainingVoxels& roi, int columns, int rows, int slices);

struct ExemplarPredictions {
    std::vector<double> predictions; // two classes: signed decision value; K: the predicted label
    int correct = 0;

    double accuracy() const {
        return predictions.empty() ? 0.0 : correct * 100.0 / static_cast<double>(predictions.size());
    }
};
// Every row through the model. Two classes: correct when prediction and label have the same sign
// (0 only for 0); K classes: correct when the winning class's label equals the label.
ExemplarPredictions predictExemplars(const svm_model& model, const DoubleMatrix& patterns, const DoubleVector& labels);

// Title, then one line per exemplar of (prediction, label), each value and its blank right-aligned
// in 12 characters; the first line is one blank.
QStringList predictionMatrixLog(const ExemplarPredictions& result, const DoubleVector& labels, const QString& title);

// The refusal texts of testing a model on patterns of another width; empty when they fit.
struct ModelFitRefusal {
    QString text;
    QString informativeText;
};
ModelFitRefusal modelFitRefusal(int patternFeatures, int modelFeatures);
