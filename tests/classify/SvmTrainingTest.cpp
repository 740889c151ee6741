/*
 * Trains small SVMs on generated patterns and checks what is derived from the models: weights,
 * weight maps, bias lines, predictions and log texts. A model keeps its classes in an order of its
 * own, listed in its label array, so several tests vary the label order to show that signs and
 * class names do not depend on it. One test has a Python script check the weights independently,
 * and another fills an svm_model by hand so that the expected numbers can be worked out on paper.
 * Training goes through the local train(), which sets gamma before it hands over the problem.
 */
#include "classify/SvmTraining.h"

#include "support/ReferenceScript.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Exemplars whose class shows in a few features; labels[i] cycles through classLabels.
void classPatterns(const std::vector<double>& classLabels, int perClass, int features, double separation,
                   DoubleMatrix& patterns, DoubleVector& labels, unsigned seed = 5) {
    // The seed is fixed, so repeated runs train on the same patterns.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const int K = static_cast<int>(classLabels.size());
    patterns.resize(K * perClass, features);
    labels.resize(K * perClass);
    // The classes alternate, so the first K exemplars show the labels in the order of classLabels.
    // This settles the order in which LIBSVM meets them.
    for (int i = 0; i < K * perClass; i++) {
        const int c = i % K;
        labels[i] = classLabels[static_cast<size_t>(c)];
        // Feature f is raised for the class f % (K + 1). With K = 3, features 0 and 4 mark class
        // 0, 1 and 5 class 1, 2 and 6 class 2, while 3 and 7 hold noise alone.
        for (int f = 0; f < features; f++)
            patterns[i][f] = noise(random) + (f % (K + 1) == c ? separation : 0.0);
    }
}

// Training runs only if the problem was accepted. Gamma is one over the number of features, so the
// patterns need at least one column.
bool train(SVMProblemSet& set, const DoubleMatrix& patterns, const DoubleVector& labels) {
    set.param.gamma = 1.0 / patterns.columns();
    return set.setProblem(patterns, labels) && set.train();
}

} // namespace

// "Train" or "Learn1" gives way to "Model" together with the underscore that follows it. The other
// names are kept whole behind "Model_": "training_A" differs in case, and "TrainNoUnderscore" has
// no underscore to end the prefix.
TEST(SvmTraining, ModelFileNames) {
    struct Case {
        const char* mvp;
        const char* model;
    };
    const std::vector<Case> cases = {
        {"/d/Train_ROI 2_Face-House_40-36.mvp", "/d/Model_ROI 2_Face-House_40-36.svm"},
        {"/d/Learn1_A-B.mvp", "/d/Model_A-B.svm"},
        {"/d/Test_ROI 1_A-B_3-3.mvp", "/d/Model_Test_ROI 1_A-B_3-3.svm"},
        {"/d/training_A.mvp", "/d/Model_training_A.svm"},
        {"/d/TrainNoUnderscore.mvp", "/d/Model_TrainNoUnderscore.svm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(svmModelFilePath(QString::fromLatin1(c.mvp)), QString::fromLatin1(c.model)) << c.mvp;
}

// Runs once with each label first, since the sign of the weights must not depend on which class
// the data shows first.
TEST(SvmTraining, WeightsMatchLibsvmsOwnModelAndScaleTheMap) {
    struct Case {
        const char* name;
        double firstLabel; // the label of the first exemplar
    };
    for (const Case& c : std::vector<Case>{{"class +1 first", 1.0}, {"class -1 first", -1.0}}) {
        SCOPED_TRACE(c.name);
        DoubleMatrix patterns;
        DoubleVector labels;
        classPatterns({c.firstLabel, -c.firstLabel}, 20, 12, 2.5, patterns, labels);
        // Trained from the pattern file as the program does, so both sides see the same numbers.
        QTemporaryDir dir;
        const QString mvp = dir.filePath(QStringLiteral("Train_A-B.mvp"));
        ASSERT_TRUE(writeMVPFile(mvp, patterns, labels).ok());
        ASSERT_TRUE(readMVPFile(mvp, patterns, labels).ok());
        SVMProblemSet set;
        ASSERT_TRUE(train(set, patterns, labels));
        const std::vector<double> w = twoClassWeights(*set.model, 12);

        const QString weights = dir.filePath(QStringLiteral("w.txt"));
        QFile file(weights);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        // 17 significant digits bring a double through text unchanged, so the script judges the
        // weights themselves and not their rounding.
        out.setRealNumberPrecision(17);
        for (double value : w)
            out << value << '\n';
        // Closing has to come before the script starts, as it writes out the text still buffered
        // in the stream.
        file.close();
        const ReferenceResult reference = runReferenceScript(
            QStringLiteral("tests/classify/reference/check_svm_weights.py"), {mvp, weights, dir.path()});
        EXPECT_EQ(reference.exitCode, 0) << reference.output.toStdString();

        // Positive weights favour class +1: the +1 class's features weigh positive.
        const int plusFeature = c.firstLabel > 0 ? 0 : 1;
        EXPECT_GT(w[static_cast<size_t>(plusFeature)], 0.0);
        EXPECT_LT(w[static_cast<size_t>(1 - plusFeature)], 0.0);

        // The map: exactly +-10 at the voxel of largest |w|, zero outside the ROI.
        TrainingVoxels roi;
        // Voxel j belongs to feature j, so the order of the coordinates matters. The twelve voxels
        // fill x 0 to 3 and y 1 to 3 of slice 1; voxel 6 lies at x 2, y 2.
        for (int j = 0; j < 12; j++) {
            roi.x << j % 4;
            roi.y << 1 + j / 4;
            roi.z << 1;
        }
        const std::vector<std::vector<float>> maps = svmWeightMaps({w}, roi, 5, 5, 3);
        ASSERT_EQ(maps.size(), 1u);
        // The strongest weight and the map's peak are searched separately, by magnitude, so a
        // negative peak counts as well.
        size_t strongest = 0;
        for (size_t j = 1; j < w.size(); j++)
            if (std::fabs(w[j]) > std::fabs(w[strongest]))
                strongest = j;
        float largest = 0.0f;
        size_t at = 0;
        for (size_t v = 0; v < maps[0].size(); v++)
            if (std::fabs(maps[0][v]) > largest) {
                largest = std::fabs(maps[0][v]);
                at = v;
            }
        EXPECT_EQ(largest, 10.0f);
        // A map runs through x first, then y, then z. Slice 0 takes 25 values and each row 5, so
        // voxel 6 is expected at 25 + 5 * 2 + 2 = 37.
        EXPECT_EQ(
            at, static_cast<size_t>(25 + 5 * roi.y[static_cast<int>(strongest)] + roi.x[static_cast<int>(strongest)]));
        for (size_t v = 0; v < 25; v++)
            EXPECT_EQ(maps[0][v], 0.0f);
        EXPECT_EQ(maps[0][25 + 4], 0.0f); // column 4 is outside the ROI

        const ExemplarPredictions predictions = predictExemplars(*set.model, patterns, labels);
        EXPECT_EQ(predictions.accuracy(), 100.0);
    }
}

TEST(SvmTraining, MultiClassPredictionsNameClassesByTheModelsLabels) {
    // Labels appear as 3, 1, 2: LIBSVM's class order is 3, 1, 2, so a prediction taken as the
    // winning class's 1-based position would be wrong for every exemplar.
    DoubleMatrix patterns;
    DoubleVector labels;
    classPatterns({3, 1, 2}, 15, 8, 4.0, patterns, labels);
    SVMProblemSet set;
    ASSERT_TRUE(train(set, patterns, labels));
    // Confirms the premise of the test: label 3 really holds position 0 in the model.
    ASSERT_EQ(set.model->label[0], 3);
    const ExemplarPredictions result = predictExemplars(*set.model, patterns, labels);
    EXPECT_EQ(result.accuracy(), 100.0);
    for (int i = 0; i < labels.size(); i++)
        EXPECT_EQ(result.predictions[static_cast<size_t>(i)], labels[i]);

    const std::vector<std::vector<double>> P = classPreferences(*set.model, 8);
    ASSERT_EQ(P.size(), 3u);
    // Class (model position) c is marked by feature c's offset (class index in {3, 1, 2} order).
    for (size_t c = 0; c < 3; c++) {
        // Features c and c + 4 both mark class c, and noise decides which one weighs more, so the
        // remainder is compared: 5 % 4 = 1 is right for class 1. A noise feature, 3 or 7, leaves 3
        // and matches no class.
        size_t best = 0;
        for (size_t f = 1; f < 8; f++)
            if (P[c][f] > P[c][best])
                best = f;
        EXPECT_TRUE(best % 4 == c) << c << " " << best;
    }
    // Three classes form 3 * 2 / 2 = 3 pairs, and the line lists one b for each.
    const QStringList bias = svmBiasLogLine(*set.model).split(QStringLiteral(": "));
    ASSERT_EQ(bias.size(), 2);
    EXPECT_EQ(bias[0], QStringLiteral("SVM training result - values of b's"));
    EXPECT_EQ(bias[1].split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 3);
    const std::vector<std::vector<float>> maps = svmWeightMaps(
        P, TrainingVoxels{{0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}, 8, 1, 1);
    // The peak is taken over all three maps together, so this checks the scale of the set and does
    // not ask each map to reach 10.
    float largest = 0.0f;
    for (const auto& map : maps)
        for (float value : map)
            largest = std::max(largest, std::fabs(value));
    EXPECT_EQ(largest, 10.0f);
}

// The weights are the coefficient-weighted sum of the vectors: 0.5 * (1, 2) - 0.5 * (3, -1) = (-1,
// 1.5), and b is -rho = -0.25. LIBSVM's positive side is the class at position 0, so with -1
// there, both the weights and b change sign.
TEST(SvmTraining, WeightsFavourClassPlusOneWhateverTheModelsClassOrder) {
    // Two support vectors (1, 2) and (3, -1) with coefficients 0.5 and -0.5, rho 0.25.
    svm_node first[] = {{1, 1.0}, {2, 2.0}, {-1, 0.0}};
    // Index -1 ends a LIBSVM vector; without it a reader would run past the array.
    svm_node second[] = {{1, 3.0}, {2, -1.0}, {-1, 0.0}};
    svm_node* vectors[] = {first, second};
    double coefficients[] = {0.5, -0.5};
    double* coefficientRows[] = {coefficients};
    double rho[] = {0.25};
    struct Case {
        const char* name;
        int labels[2];
        std::vector<double> weights;
        QString bias;
    };
    const std::vector<Case> cases = {
        {"+1 first", {1, -1}, {-1.0, 1.5}, "SVM training result - value of b: -0.25"},
        {"-1 first", {-1, 1}, {1.0, -1.5}, "SVM training result - value of b: 0.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int labels[2] = {c.labels[0], c.labels[1]};
        int counts[2] = {1, 1};
        // The braces zero every field not set below, which makes this a C-SVC with a linear
        // kernel. The pointers refer to local arrays, so the model must never go to LIBSVM's
        // freeing functions.
        svm_model model{};
        model.nr_class = 2;
        model.l = 2;
        model.SV = vectors;
        model.sv_coef = coefficientRows;
        model.rho = rho;
        model.label = labels;
        model.nSV = counts;
        // Exact comparison works because all the values are sums of binary fractions.
        EXPECT_EQ(twoClassWeights(model, 2), c.weights);
        EXPECT_EQ(svmBiasLogLine(model), c.bias);
    }
}

// The training points 1 and -1 put the boundary at 0, so the patterns 2, -1 and 0 give a positive,
// a negative and a zero decision. Zero belongs to neither class: it counts as correct for label 0
// and as wrong for 1 or -1.
TEST(SvmTraining, TwoClassCorrectnessBySign) {
    // A hand-made linear model: w = (1), b = 0, class +1 first.
    DoubleMatrix patterns(3, 1);
    patterns[0][0] = 2.0;
    patterns[1][0] = -1.0;
    patterns[2][0] = 0.0;
    struct Case {
        const char* name;
        std::vector<double> labels;
        int correct;
    };
    SVMProblemSet set;
    DoubleMatrix training(2, 1);
    training[0][0] = 1.0;
    training[1][0] = -1.0;
    DoubleVector trainingLabels(2);
    trainingLabels[0] = 1;
    trainingLabels[1] = -1;
    ASSERT_TRUE(train(set, training, trainingLabels));
    for (const Case& c : std::vector<Case>{
             {"all right", {1, -1, 0}, 3}, {"zero decision, label -1", {1, -1, -1}, 2}, {"all wrong", {-1, 1, 1}, 0}}) {
        SCOPED_TRACE(c.name);
        DoubleVector labels(3);
        for (int i = 0; i < 3; i++)
            labels[i] = c.labels[static_cast<size_t>(i)];
        EXPECT_EQ(predictExemplars(*set.model, patterns, labels).correct, c.correct);
    }
}

// The fit check takes the ROI's voxel count first and the model's feature count second; equal
// counts give an empty text, which means no refusal.
TEST(SvmTraining, LogTextsAndModelFit) {
    EXPECT_EQ(modelFitRefusal(49, 50).text, QStringLiteral("Classifier does not fit to test data!"));
    EXPECT_EQ(modelFitRefusal(49, 50).informativeText,
              QStringLiteral("Expected 49 ROI voxels, but 50 SVM features found"));
    EXPECT_TRUE(modelFitRefusal(50, 50).text.isEmpty());
    ExemplarPredictions predictions;
    predictions.predictions = {0.5, -2};
    DoubleVector labels(2);
    labels[0] = 1;
    labels[1] = -1;
    const QStringList lines = predictionMatrixLog(predictions, labels, QStringLiteral("Title:"));
    // One blank line, the title and one line for each of the two exemplars.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral(" "));
    EXPECT_EQ(lines[1], QStringLiteral("Title:"));
    // Every value and every blank after it right-aligned in 12 characters.
    const QString pad(11, QLatin1Char(' '));
    // "0.5" takes 3 characters after 9 blanks, which makes 12; the separating blank fills another
    // 12.
    EXPECT_EQ(lines[2],
              QString(9, QLatin1Char(' ')) + "0.5" + pad + " " + QString(11, QLatin1Char(' ')) + "1" + pad + " ");
    EXPECT_EQ(lines[3],
              QString(10, QLatin1Char(' ')) + "-2" + pad + " " + QString(10, QLatin1Char(' ')) + "-1" + pad + " ");
    EXPECT_EQ(kernelLogName(SvmKernel::Rbf), QStringLiteral("RBF (radial basis function)"));
    EXPECT_EQ(libsvmKernelType(SvmKernel::Polynomial), POLY);
}
