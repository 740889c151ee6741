/*
 * Turns a trained LIBSVM model into weights, maps, log lines and scores. Linear weights are summed
 * from the support vectors, as one signed vector by twoClassWeights or as one row per class by
 * classPreferences; svmWeightMaps then scales such rows and places them in a volume, pairing
 * weight j with ROI voxel j. Scoring takes its own path: predictExemplars asks LIBSVM for decision
 * values, and predictionMatrixLog prints the result beside the same labels. Class positions follow
 * the model's order, so label values are looked up through model.label. No state is kept between
 * calls.
 */
#include "classify/SvmTraining.h"

#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>

int libsvmKernelType(SvmKernel kernel) {
    switch (kernel) {
    case SvmKernel::Rbf:
        return RBF;
    case SvmKernel::Polynomial:
        return POLY;
    case SvmKernel::Linear:
        break;
    }
    // Linear leaves the switch by break, so a value outside the enum also ends up here as linear.
    return LINEAR;
}

QString kernelLogName(SvmKernel kernel) {
    switch (kernel) {
    case SvmKernel::Rbf:
        return QStringLiteral("RBF (radial basis function)");
    case SvmKernel::Polynomial:
        return QStringLiteral("polynomial");
    case SvmKernel::Linear:
        break;
    }
    return QStringLiteral("linear");
}

// "/d/TrainA_roi_x.mvp" gives "/d/Model_roi_x.svm": the prefix is cut at the first underscore, the
// extension at the last dot. Without an underscore the name stays whole, so "Train.mvp" gives
// "Model_Train.svm".
QString svmModelFilePath(const QString& mvpPath) {
    const QFileInfo info(mvpPath);
    QString name = info.fileName();
    if (name.startsWith(QStringLiteral("Train")) || name.startsWith(QStringLiteral("Learn"))) {
        const int cut = static_cast<int>(name.indexOf(QLatin1Char('_')));
        if (cut >= 0)
            name = name.mid(cut + 1);
    }
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    if (dot >= 0)
        name = name.left(dot);
    return info.path() + QStringLiteral("/Model_") + name + QStringLiteral(".svm");
}

namespace {

// Adds coefficient x support vector into sum (dense features 1..features).
void addSupportVector(const svm_node* sv, double coefficient, std::vector<double>& sum) {
    const int features = static_cast<int>(sum.size());
    // LIBSVM's node lists are sparse and end at index -1. Features missing from the list count as
    // zero, and an index outside 1..features is skipped so that nothing is written beyond sum.
    for (; sv->index != -1; ++sv)
        if (sv->index >= 1 && sv->index <= features)
            sum[static_cast<size_t>(sv->index - 1)] += coefficient * sv->value;
}

} // namespace

// The sum is the model's weight vector only under a linear kernel, where the kernel value is a
// plain dot product.
std::vector<double> twoClassWeights(const svm_model& model, int features) {
    std::vector<double> w(static_cast<size_t>(std::max(features, 0)), 0.0);
    for (int i = 0; i < model.l; i++)
        addSupportVector(model.SV[i], model.sv_coef[0][i], w);
    // LIBSVM's positive decision side belongs to label[0], the class that came first in training,
    // so the sign depends on the data order until it is flipped here.
    if (model.label && model.label[0] == -1)
        for (double& value : w)
            value = -value;
    return w;
}

// Rebuilds the weight vector of each one-against-one classifier and credits it to both classes of
// the pair, plus for the first and minus for the second. Each row thus sums K - 1 classifiers, and
// a feature's preferences cancel to about zero over all classes.
std::vector<std::vector<double>> classPreferences(const svm_model& model, int features) {
    const int K = model.nr_class;
    const size_t F = static_cast<size_t>(std::max(features, 0));
    // C[c][m]: the coefficient row m summed over the support vectors of class c.
    std::vector<std::vector<std::vector<double>>> C(
        static_cast<size_t>(K),
        std::vector<std::vector<double>>(static_cast<size_t>(std::max(K - 1, 0)), std::vector<double>(F, 0.0)));
    // LIBSVM stores support vectors grouped by class; start is the first one of class c, and
    // nSV[c] tells how many follow.
    int start = 0;
    for (int c = 0; c < K; c++) {
        for (int sv = start; sv < start + model.nSV[c]; sv++)
            for (int m = 0; m < K - 1; m++)
                addSupportVector(model.SV[sv], model.sv_coef[m][sv], C[static_cast<size_t>(c)][static_cast<size_t>(m)]);
        start += model.nSV[c];
    }
    std::vector<std::vector<double>> P(static_cast<size_t>(K), std::vector<double>(F, 0.0));
    // A support vector has K - 1 coefficients, one per rival class, with its own class left out of
    // the numbering. With K = 3, pair (0, 2) therefore takes row 1 of class 0 and row 0 of class
    // 2.
    for (int r = 0; r < K; r++)
        for (int j = r + 1; j < K; j++)
            for (size_t f = 0; f < F; f++) {
                // The pair (r, j) separates r (positive) from j.
                const double w = C[static_cast<size_t>(r)][static_cast<size_t>(j - 1)][f] +
                                 C[static_cast<size_t>(j)][static_cast<size_t>(r)][f];
                P[static_cast<size_t>(r)][f] += w;
                P[static_cast<size_t>(j)][f] -= w;
            }
    return P;
}

QString svmBiasLogLine(const svm_model& model) {
    if (model.nr_class < 3) {
        // LIBSVM subtracts rho from the weighted sum, so the additive bias is -rho. It is flipped
        // under the same condition as in twoClassWeights, which keeps b and w on one side.
        double b = -model.rho[0];
        if (model.label && model.label[0] == -1)
            b = -b;
        return QStringLiteral("SVM training result - value of b: %1").arg(b);
    }
    QString values;
    for (int k = 0; k < model.nr_class; k++)
        values += QStringLiteral(" %1").arg(-model.rho[k]);
    return QStringLiteral("SVM training result - values of b's: %1").arg(values);
}

std::vector<std::vector<float>> svmWeightMaps(const std::vector<std::vector<double>>& weights,
                                              const TrainingVoxels& roi, int columns, int rows, int slices) {
    const size_t voxels = static_cast<size_t>(std::max(columns, 0)) * static_cast<size_t>(std::max(rows, 0)) *
                          static_cast<size_t>(std::max(slices, 0));
    std::vector<std::vector<float>> maps(weights.size(), std::vector<float>(voxels, 0.0f));
    // One scale serves all rows, so the maps stay comparable with each other: with a largest
    // |weight| of 0.5, a weight of -0.25 becomes -5.
    float scale = 0.0f;
    for (const std::vector<double>& row : weights)
        for (double w : row)
            scale = std::max(scale, static_cast<float>(std::fabs(w)));
    // Prevents 0 / 0 when all weights are zero.
    if (scale == 0.0f)
        scale = 1.0f;
    for (size_t m = 0; m < weights.size(); m++) {
        if (weights[m].size() != static_cast<size_t>(roi.size()))
            continue;
        for (int j = 0; j < roi.size(); j++) {
            const int x = roi.x[j], y = roi.y[j], z = roi.z[j];
            if (x < 0 || y < 0 || z < 0 || x >= columns || y >= rows || z >= slices)
                continue;
            // x runs fastest, then y, then z: in a volume of 4 columns and 3 rows, voxel (1, 2, 1)
            // has index (1 * 3 + 2) * 4 + 1 = 21.
            const size_t index = (static_cast<size_t>(z) * static_cast<size_t>(rows) + static_cast<size_t>(y)) *
                                     static_cast<size_t>(columns) +
                                 static_cast<size_t>(x);
            maps[m][index] = static_cast<float>(weights[m][static_cast<size_t>(j)]) / scale * 10.0f;
        }
    }
    return maps;
}

ExemplarPredictions predictExemplars(const svm_model& model, const DoubleMatrix& patterns, const DoubleVector& labels) {
    ExemplarPredictions result;
    const int K = svm_get_nr_class(&model);
    const int F = patterns.columns();
    // One node list is reused for all rows; the extra element holds the -1 terminator LIBSVM stops
    // at.
    std::vector<svm_node> nodes(static_cast<size_t>(F) + 1);
    // One decision value per class pair, and at least one slot when K is below 2.
    std::vector<double> decisions(static_cast<size_t>(std::max(K * (K - 1) / 2, 1)), 0.0);
    for (int i = 0; i < patterns.rows() && i < labels.size(); i++) {
        for (int f = 0; f < F; f++)
            nodes[static_cast<size_t>(f)] = svm_node{f + 1, patterns[i][f]};
        nodes[static_cast<size_t>(F)] = svm_node{-1, 0.0};
        svm_predict_values(&model, nodes.data(), decisions.data());
        double prediction = 0.0;
        bool correct = false;
        if (K < 3) {
            // Multiplying by the first label turns "towards label[0]" into the sign of the label
            // itself: label[0] = -1 with decision 0.8 gives -0.8, correct for a negative label.
            prediction = model.label[0] * decisions[0];
            correct = (prediction > 0 && labels[i] > 0) || (prediction < 0 && labels[i] < 0) ||
                      (prediction == 0 && labels[i] == 0);
        } else {
            std::vector<int> votes(static_cast<size_t>(K), 0);
            int pair = 0;
            // The loops must visit the pairs in LIBSVM's order (0,1), (0,2), ... (1,2), ..., since
            // pair simply counts along decisions.
            for (int r = 0; r < K; r++)
                for (int j = r + 1; j < K; j++)
                    votes[static_cast<size_t>(decisions[static_cast<size_t>(pair++)] > 0 ? r : j)]++;
            // max_element returns the first maximum, so a tie goes to the class that stands
            // earlier in the model's order.
            const int winner = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
            prediction = model.label[winner];
            correct = static_cast<long long>(prediction) == static_cast<long long>(labels[i]);
        }
        result.predictions.push_back(prediction);
        if (correct)
            result.correct++;
    }
    return result;
}

QStringList predictionMatrixLog(const ExemplarPredictions& result, const DoubleVector& labels, const QString& title) {
    QStringList lines{QStringLiteral(" "), title};
    for (size_t i = 0; i < result.predictions.size(); i++) {
        QString line;
        QTextStream out(&line);
        // The width stays set for each later item, so the blanks are padded to 12 characters too.
        out.setFieldWidth(12);
        out << result.predictions[i] << " " << labels[static_cast<int>(i)] << " ";
        // The stream buffers its text; line is complete only after the flush.
        out.flush();
        lines << line;
    }
    return lines;
}

ModelFitRefusal modelFitRefusal(int patternFeatures, int modelFeatures) {
    if (patternFeatures == modelFeatures)
        return {};
    return {
        QStringLiteral("Classifier does not fit to test data!"),
        QStringLiteral("Expected %1 ROI voxels, but %2 SVM features found").arg(patternFeatures).arg(modelFeatures)};
}
