/*
 * Checks the text validator that judges a model before LIBSVM reads it, the loader that reports
 * the validator's faults, and two helpers that work from file names alone. The fault cases damage
 * one small valid model by text replacement and compare the complete message, so its wording, line
 * numbers and quoted words are all pinned. The loading test writes a whole and a damaged model to
 * disk and gives both to one SVMProblemSet, to show that a refused load leaves no earlier model
 * behind. The last two tests use paths that need not exist.
 */
#include "classify/SvmModelFile.h"
#include "classify/SVMProblemSet.h"

#include "support/FileTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A whole two-class model of three features, one line per entry; the cases below damage it.
QByteArray model(const QByteArrayList& replaced = {}, const QByteArrayList& with = {}) {
    QByteArray text = "svm_type c_svc\n"
                      "kernel_type linear\n"
                      "nr_class 2\n"
                      "total_sv 2\n"
                      "rho 0.5\n"
                      "label 1 -1\n"
                      "nr_sv 1 1\n"
                      "SV\n"
                      "1 1:0.5 2:1 3:-1 \n"
                      "-1 1:-0.5 2:0 3:1 \n";
    for (qsizetype i = 0; i < replaced.size(); i++)
        text.replace(replaced[i], with[i]);
    return text;
}

} // namespace

TEST(SvmModelFile, RefusesWhatLibsvmWouldTrust) {
    struct Case {
        const char* name;
        QByteArray text;
        QString fault; // empty: LIBSVM may read it
    };
    // Three classes form three pairs, so rho needs 3 values and each vector 2 coefficients. The
    // number of rho values follows from nr_class, which is why rho may not come first. The
    // negative count is paired with a total_sv of 0 because 1 + -1 = 0: the sum agrees, and only a
    // check of the single counts can refuse it. Indices must exceed the one before, starting from
    // 0, so index 0 fails at once; 3000000000 is above the int maximum of 2147483647.
    const std::vector<Case> cases = {
        {"whole", model(), ""},
        {"Windows line ends", model({"\n"}, {"\r\n"}), ""},
        {"sparse vectors of a nu-SVC", model({"c_svc", "2:1 3:-1", "2:0 3:1"}, {"nu_svc", "7:1", "3:1 12:2"}), ""},
        {"three classes",
         "svm_type c_svc\nkernel_type rbf\ngamma 0.25\nnr_class 3\ntotal_sv 3\nrho 1 2 3\nlabel 2 1 3\n"
         "nr_sv 1 1 1\nSV\n1 0.5 1:1\n-1 1 1:2\n-0.5 -1 2:1\n",
         ""},
        {"no nr_sv line", model({"nr_sv 1 1\n"}, {""}), "it has no \"nr_sv\" line"},
        {"no label line", model({"label 1 -1\n"}, {""}), "it has no \"label\" line"},
        {"no SV line", model({"SV\n"}, {""}), "line 8: \"1\" is not a key of a model file"},
        {"header only", model({"SV\n1 1:0.5 2:1 3:-1 \n-1 1:-0.5 2:0 3:1 \n"}, {""}),
         "it has no \"SV\" line before its support vectors"},
        {"per-class counts above total_sv", model({"nr_sv 1 1"}, {"nr_sv 2 1"}),
         "the per-class counts \"nr_sv\" sum to 3 but \"total_sv\" is 2"},
        {"total_sv beyond the vector lines", model({"total_sv 2", "nr_sv 1 1"}, {"total_sv 3", "nr_sv 2 1"}),
         "\"total_sv\" announces 3 support vectors, the file holds 2 vector lines"},
        {"an empty vector line", model({"SV\n"}, {"SV\n\n"}),
         "\"total_sv\" announces 2 support vectors, line 9 is empty"},
        {"more vector lines than total_sv", model() + "1 1:1\n",
         "line 11: more vector lines than the 2 support vectors \"total_sv\" announces"},
        {"a regression model", model({"c_svc"}, {"epsilon_svr"}), "line 1: \"epsilon_svr\" models are not classifiers"},
        {"a nu regression model", model({"c_svc"}, {"nu_svr"}), "line 1: \"nu_svr\" models are not classifiers"},
        {"a one-class model", model({"c_svc"}, {"one_class"}), "line 1: \"one_class\" models are not classifiers"},
        {"an unknown type", model({"c_svc"}, {"c_svm"}), "line 1: \"c_svm\" is not an SVM type"},
        {"a precomputed kernel", model({"linear"}, {"precomputed"}),
         "line 2: a model of a precomputed kernel can not classify voxel patterns"},
        {"an RBF kernel without gamma", model({"linear"}, {"rbf"}), "the rbf kernel needs a \"gamma\" line"},
        {"a polynomial kernel without coef0", model({"linear"}, {"polynomial\ndegree 3\ngamma 0.5"}),
         "the polynomial kernel needs a \"coef0\" line"},
        {"one class", model({"nr_class 2"}, {"nr_class 1"}),
         "line 3: a classifier needs at least 2 classes, \"nr_class\" is 1"},
        {"a class count that is no number", model({"nr_class 2"}, {"nr_class two"}),
         "line 3: \"two\" of \"nr_class\" is not a whole number"},
        {"rho before nr_class", model({"nr_class 2\n", "rho 0.5\n"}, {"", "rho 0.5\nnr_class 2\n"}),
         "line 4: \"rho\" comes before \"nr_class\""},
        {"rho not a number", model({"rho 0.5"}, {"rho nan"}), "line 5: \"nan\" of \"rho\" is not a finite number"},
        {"rho infinite", model({"rho 0.5"}, {"rho inf"}), "line 5: \"inf\" of \"rho\" is not a finite number"},
        {"two rho values for one pair", model({"rho 0.5"}, {"rho 0.5 1"}),
         "line 5: \"rho\" needs 1 values, the line holds 2"},
        {"one label for two classes", model({"label 1 -1"}, {"label 1"}),
         "line 6: \"label\" needs 2 values, the line holds 1"},
        {"the same label twice", model({"label 1 -1"}, {"label 1 1"}), "line 6: two classes have the same label"},
        {"a negative class count", model({"total_sv 2", "nr_sv 1 1"}, {"total_sv 0", "nr_sv 1 -1"}),
         "line 7: a class has a negative number of support vectors"},
        {"a key twice", model({"total_sv 2\n"}, {"total_sv 2\ntotal_sv 2\n"}),
         "line 5: \"total_sv\" appears a second time"},
        {"a misspelt key", model({"kernel_type"}, {"kernal_type"}),
         "line 2: \"kernal_type\" is not a key of a model file"},
        {"a coefficient that is not a number", model({"\n1 1:0.5"}, {"\nnan 1:0.5"}),
         "line 9: support vector 1 has the coefficient \"nan\", which is not a finite number"},
        {"a value that is not a number", model({"2:0 3:1"}, {"2:inf 3:1"}),
         "line 10: support vector 2 has the value \"inf\" of feature 2, which is not a finite number"},
        {"a pair without its colon", model({"2:0 3:1"}, {"2 0 3:1"}),
         "line 10: support vector 2 has \"2\" where a feature index:value pair stands"},
        {"indices out of order", model({"2:1 3:-1"}, {"3:1 2:-1"}),
         "line 9: support vector 1 has the feature index 2 after 3 (indices rise from 1)"},
        {"index 0", model({"1:0.5 2:1"}, {"0:0.5 2:1"}),
         "line 9: support vector 1 has the feature index 0 after 0 (indices rise from 1)"},
        {"an index beyond int", model({"3:-1 \n-1"}, {"3000000000:-1 \n-1"}),
         "line 9: support vector 1 has \"3000000000:-1\" where a feature index:value pair stands"},
        {"too few coefficients for three classes",
         "svm_type c_svc\nkernel_type linear\nnr_class 3\ntotal_sv 3\nrho 1 2 3\nlabel 1 2 3\nnr_sv 1 1 1\nSV\n"
         "1\n-1 1 1:2\n-0.5 -1 2:1\n",
         "line 9: support vector 1 needs 2 coefficients, the line holds 1 words"},
    };
    // A mismatch does not end the loop, and the trace names the case it came from. Both sides
    // become std::string so that a failure prints readable text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(svmModelFault(c.text).toStdString(), c.fault.toStdString());
    }
}

// The good model is loaded first on purpose: only then does the refused load have a model to drop.
TEST(SvmModelFile, LoadingRefusesADamagedModelNamingTheFileAndKeepsNoModel) {
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.svm"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.svm"));
    ASSERT_TRUE(writeBytes(whole, model()));
    ASSERT_TRUE(writeBytes(damaged, model({"nr_sv 1 1\n"}, {""})));
    SVMProblemSet set;
    QString error;
    ASSERT_TRUE(set.loadModel(whole, &error));
    EXPECT_EQ(error, QString());
    // The vectors of model() use the indices 1 to 3.
    EXPECT_EQ(set.nr_model_features, 3);
    EXPECT_FALSE(set.loadModel(damaged, &error));
    EXPECT_EQ(error, QStringLiteral("The model file \"%1\" can not be used: it has no \"nr_sv\" line.").arg(damaged));
    // The set must not go on classifying with the model loaded before, so the pointer is null and
    // the feature count is -1, which no real model can have.
    EXPECT_EQ(set.model, nullptr);
    EXPECT_EQ(set.nr_model_features, -1);
    // This path is never written. A file that can not be opened is reported in the same sentence
    // frame as a damaged one, again with its path.
    const QString gone = dir.filePath(QStringLiteral("gone.svm"));
    EXPECT_FALSE(set.loadModel(gone, &error));
    EXPECT_EQ(error,
              QStringLiteral("The model file \"%1\" can not be used: it can not be opened for reading.").arg(gone));
}

// The names stand between the ROI name and the exemplar counts, joined by dashes. They are
// accepted only if their number equals the class count: "Task-A-TaskB" splits into three parts for
// two classes, so the result is an empty list and not a wrong pairing. Underscores inside a class
// name do no harm, as "Face_up" shows.
TEST(SvmModelFile, ClassNamesFromTheNameTheTrainingGaveTheModel) {
    struct Case {
        const char* name;
        QString path;
        int classes;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {"two classes", "/data/Model_ROI 2_TaskA-TaskB_20-18.svm", 2, {"TaskA", "TaskB"}},
        {"three classes", "Model_ROI 1_A-B-C_10-10-10.svm", 3, {"A", "B", "C"}},
        {"class names with underscores", "Model_ROI 1_Face_up-House_20-20.svm", 2, {"Face_up", "House"}},
        {"another class count", "Model_ROI 2_TaskA-TaskB_20-18.svm", 3, {}},
        {"a class name with a dash", "Model_ROI 2_Task-A-TaskB_20-18.svm", 2, {}},
        {"counts that are no numbers", "Model_ROI 2_TaskA-TaskB_x-18.svm", 2, {}},
        {"named by the user", "faces.svm", 2, {}},
        {"another extension", "Model_ROI 2_TaskA-TaskB_20-18.txt", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classNamesOfModelFile(c.path, c.classes), c.names);
    }
}

// The pattern file has the model's path with "Train_" for "Model_" and ".mvp" for ".svm". Folder,
// ROI, class names and counts must all agree: a "Test_" file, the folder /e or a count of 18 for
// 20 each breaks the match.
TEST(SvmModelFile, TheTrainingPatternsOfAModelAreKnownByItsName) {
    EXPECT_TRUE(modelTrainedOnPatternFile("/d/Model_ROI 1_A-B_20-20.svm", "/d/Train_ROI 1_A-B_20-20.mvp"));
    EXPECT_FALSE(modelTrainedOnPatternFile("/d/Model_ROI 1_A-B_20-20.svm", "/d/Test_ROI 1_A-B_20-20.mvp"));
    EXPECT_FALSE(modelTrainedOnPatternFile("/d/Model_ROI 1_A-B_20-20.svm", "/e/Train_ROI 1_A-B_20-20.mvp"));
    EXPECT_FALSE(modelTrainedOnPatternFile("/d/Model_ROI 1_A-B_20-20.svm", "/d/Train_ROI 1_A-B_20-18.mvp"));
}
