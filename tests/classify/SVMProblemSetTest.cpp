/*
 * Exercises the LIBSVM wrapper from raw patterns to a saved model and back. setProblem lays the
 * patterns out as LIBSVM nodes, train makes a model from them and the parameters, and saveModel
 * writes it, while loadModel fills the model from a file and needs no problem. Failures are judged
 * by what they leave behind: no model after a refused training or load, and the old file after a
 * failed save. A reference script checks the trained model from outside.
 */
#include "classify/SVMProblemSet.h"
#include "classify/ClassificationFiles.h"

#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

namespace {

// Two clouds of exemplars that a linear classifier separates up to a few overlaps.
void twoClassPatterns(int perClass, int features, DoubleMatrix& patterns, DoubleVector& labels, unsigned seed = 7,
                      double separation = 0.8) {
    // The fixed seed makes the data repeat from run to run, so a failure can be reproduced.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    patterns.resize(2 * perClass, features);
    labels.resize(2 * perClass);
    for (int i = 0; i < 2 * perClass; i++) {
        // The classes alternate, 1 on even rows and -1 on odd ones, which gives perClass rows of
        // each.
        labels[i] = i % 2 == 0 ? 1 : -1;
        // Features 0, 3, 6 and so on carry the class, with a mean of plus or minus separation; the
        // others are pure noise.
        for (int k = 0; k < features; k++)
            patterns[i][k] = noise(random) + (k % 3 == 0 ? separation * labels[i] : 0.0);
    }
}

} // namespace

// LIBSVM's parameter struct is plain data without defaults of its own, so a new set has to fill in
// each field before it can train.
TEST(SVMProblemSet, StartsWithTheDocumentedParameters) {
    const SVMProblemSet set;
    EXPECT_EQ(set.param.svm_type, C_SVC);
    EXPECT_EQ(set.param.kernel_type, LINEAR);
    EXPECT_EQ(set.param.degree, 3);
    EXPECT_EQ(set.param.gamma, 0);
    EXPECT_EQ(set.param.cache_size, 100);
    EXPECT_EQ(set.param.eps, 0.001);
    EXPECT_EQ(set.param.C, 1);
    EXPECT_EQ(set.param.nr_weight, 0);
    EXPECT_EQ(set.param.nu, 0.5);
    EXPECT_EQ(set.param.p, 0.1);
    EXPECT_EQ(set.param.shrinking, 1);
    EXPECT_EQ(set.param.probability, 0);
    EXPECT_EQ(set.prob.l, 0);
    EXPECT_EQ(set.model, nullptr);
    // -1 means that no feature count is known, the same value a failed load leaves.
    EXPECT_EQ(set.nr_model_features, -1);
}

TEST(SVMProblemSet, StoresEveryFeatureOfARowIncludingZeros) {
    DoubleMatrix patterns(2, 3);
    const double values[2][3] = {{0.5, 0.0, -2.0}, {0.0, 0.0, 4.0}};
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++)
            patterns[i][k] = values[i][k];
    DoubleVector labels(3); // one extra label is ignored
    labels[0] = 1;
    labels[1] = -1;
    labels[2] = 99;
    SVMProblemSet set;
    ASSERT_TRUE(set.setProblem(patterns, labels));
    ASSERT_EQ(set.prob.l, 2);
    // 2 rows of 3 features plus an end node each make 2 x 4 = 8 nodes. Row i starts at node 4 x i
    // of this one array and prob.x points into it, so resizing x_space would leave those pointers
    // dangling.
    ASSERT_EQ(set.x_space.size(), 8u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(set.prob.y[i], labels[i]);
        EXPECT_EQ(set.prob.x[i], set.x_space.data() + 4 * i);
        for (int k = 0; k < 3; k++) {
            // LIBSVM counts features from 1, so column k is stored under index k + 1. Its format
            // would allow zeros to be left out; here they keep their node.
            EXPECT_EQ(set.prob.x[i][k].index, k + 1);
            EXPECT_EQ(set.prob.x[i][k].value, values[i][k]);
        }
        // LIBSVM reads a row until it meets index -1; without this node it would run on into the
        // next row.
        EXPECT_EQ(set.prob.x[i][3].index, -1);
    }
    SVMProblemSet shortLabels;
    // One label for two rows is refused, and the problem stays empty.
    EXPECT_FALSE(shortLabels.setProblem(patterns, DoubleVector(1)));
    EXPECT_EQ(shortLabels.prob.l, 0);
}

TEST(SVMProblemSet, TrainsTheModelLibsvmsOwnToolTrains) {
    QTemporaryDir dir;
    DoubleMatrix patterns;
    DoubleVector labels;
    twoClassPatterns(40, 12, patterns, labels, 7, 0.3); // overlapping: C bounds some coefficients
    const QString mvp = dir.filePath(QStringLiteral("Train_R_A-B_40-40.mvp"));
    ASSERT_TRUE(writeMVPFile(mvp, patterns, labels).ok());
    // Trained on what the file holds, as the offline training reads it.
    DoubleMatrix read;
    DoubleVector readLabels;
    ASSERT_TRUE(readMVPFile(mvp, read, readLabels).ok());
    SVMProblemSet set;
    ASSERT_TRUE(set.setProblem(read, readLabels));
    ASSERT_TRUE(set.train());
    const QString model = dir.filePath(QStringLiteral("Model_A-B.svm"));
    ASSERT_TRUE(set.saveModel(model));
    // The script receives the training file, the saved model and a folder to work in. Its exit
    // code is the verdict, and its output is printed when the check fails.
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/classify/reference/check_svm_train.py"), {mvp, model, dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// LIBSVM's messages reach the log sink on the application's thread, also from a training on a
// worker thread (they arrive once the application's thread handles its events).
TEST(SVMProblemSet, SendsLibsvmsMessagesToTheLogSink) {
    QStringList messages;
    std::set<std::thread::id> threads;
    // The sink changes both locals without a lock, which relies on the messages arriving on one
    // thread; the recorded thread ids check that.
    setSvmLogSink([&](const QString& text) {
        messages << text;
        threads.insert(std::this_thread::get_id());
    });
    DoubleMatrix patterns;
    DoubleVector labels;
    twoClassPatterns(10, 4, patterns, labels);
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker thread" : "application thread");
        messages.clear();
        threads.clear();
        SVMProblemSet set;
        ASSERT_TRUE(set.setProblem(patterns, labels));
        bool trained = false;
        if (worker) {
            std::thread training([&] { trained = set.train(); });
            training.join();
            // join has ended the training but no events have run yet, so the messages must still
            // be waiting. processEvents then delivers them on this thread.
            EXPECT_TRUE(messages.isEmpty());
            QCoreApplication::processEvents();
        } else {
            trained = set.train();
        }
        ASSERT_TRUE(trained);
        EXPECT_TRUE(messages.join(QString()).contains(QStringLiteral("optimization finished")))
            << messages.join(QString()).toStdString();
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    // The sink refers to messages and threads, so it has to be gone before these locals are
    // destroyed.
    setSvmLogSink({});
}

TEST(SVMProblemSet, RefusesParametersLibsvmRefuses) {
    DoubleMatrix patterns;
    DoubleVector labels;
    twoClassPatterns(5, 2, patterns, labels);
    SVMProblemSet set;
    ASSERT_TRUE(set.setProblem(patterns, labels));
    // Changed after setProblem, so the refusal has to come from train. The text is that of
    // LIBSVM's own parameter check, handed on through error.
    set.param.C = -1;
    QString error;
    EXPECT_FALSE(set.train(&error));
    EXPECT_EQ(error, QStringLiteral("C <= 0"));
    EXPECT_EQ(set.model, nullptr);
}

TEST(SVMProblemSet, LoadedModelKnowsItsFeatureCount) {
    QTemporaryDir dir;
    DoubleMatrix patterns;
    DoubleVector labels;
    twoClassPatterns(15, 250, patterns, labels);
    const QString path = dir.filePath(QStringLiteral("m.svm"));
    {
        SVMProblemSet trained;
        ASSERT_TRUE(trained.setProblem(patterns, labels));
        ASSERT_TRUE(trained.train());
        ASSERT_TRUE(trained.saveModel(path));
    }
    struct Case {
        const char* name;
        QByteArray text; // empty: the trained model
        bool loads;
        int features;
    };
    // A model without support vectors is valid and loads, but it has no node that could tell the
    // feature count, hence -1.
    const QByteArray noSupportVectors = "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 0\nrho 0.5\n"
                                        "label 1 -1\nnr_sv 0 0\nSV\n";
    // The sparse case expects 17, the highest index in its two vectors. In the last case the two
    // nr_sv values add up to total_sv, so the header agrees with itself; the single support vector
    // line is what contradicts it.
    const std::vector<Case> cases = {
        {"trained on 250 features", QByteArray(), true, 250},
        {"no support vectors", noSupportVectors, true, -1},
        {"sparse support vectors",
         "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 2\nrho 0\nlabel 1 -1\n"
         "nr_sv 1 1\nSV\n1 3:1 17:2\n-1 5:1\n",
         true, 17},
        {"not a model", "hello\n", false, -1},
        {"regression model", "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n1 1:1\n",
         false, -1},
        {"class count beyond the file",
         "svm_type c_svc\nkernel_type linear\nnr_class 2000000000\ntotal_sv 1\nrho 0\nSV\n1 1:1\n", false, -1},
        {"more support vectors than lines",
         "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 900000000\nrho 0\n"
         "label 1 -1\nnr_sv 450000000 450000000\nSV\n1 1:1\n",
         false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file = path;
        if (!c.text.isEmpty()) {
            file = dir.filePath(QStringLiteral("case.svm"));
            ASSERT_TRUE(writeBytes(file, c.text));
        }
        SVMProblemSet set;
        // Starting from a loaded model gives the failing cases something to lose: afterwards the
        // model must be gone and the feature count back at -1.
        ASSERT_TRUE(set.loadModel(path)); // a model held before is replaced
        EXPECT_EQ(set.loadModel(file), c.loads);
        EXPECT_EQ(set.model != nullptr, c.loads);
        EXPECT_EQ(set.nr_model_features, c.features);
    }
}

TEST(SVMProblemSet, KeepsAnExistingModelWhenSavingFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.svm"));
    ASSERT_TRUE(writeBytes(path, "old model"));
    DoubleMatrix patterns;
    DoubleVector labels;
    // With 60 features per support vector the model text outgrows the 2048 bytes allowed below,
    // which is what makes the save fail midway.
    twoClassPatterns(40, 60, patterns, labels);
    SVMProblemSet set;
    ASSERT_TRUE(set.setProblem(patterns, labels));
    ASSERT_TRUE(set.train());
    bool saved = true;
    {
        // The limit is confined to this block so that the checks after it run without it.
        FileSizeLimit limit(2048);
        saved = set.saveModel(path);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(path), QByteArray("old model"));
    // The old model is the sole file left: a failed save must not leave a partial or temporary
    // file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("m.svm")}));
    // A set that was neither trained nor loaded has no model to write.
    EXPECT_FALSE(SVMProblemSet().saveModel(dir.filePath(QStringLiteral("none.svm"))));
}
