/*
 * Exercises classification during a running measurement: finding the current trial, turning
 * decision values into a class and a log line, and the predictor that estimates patterns volume by
 * volume or once per trial. The predictor tests follow one path: set training voxels and options,
 * switch on with a model file, feed volumes by 0-based index, then switch off, which saves the
 * patterns. After a predict call, newOutputAvailable tells whether that volume gave a prediction.
 * SimulatedRun yields the same volumes for the same arguments, which lets the tests state the
 * expected volumes and compare patterns exactly.
 */
#include "classify/RealTimePrediction.h"

#include "core/ByteOrder.h"

#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"
#include "support/TwoClassModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

ProtocolCondition condition(const char* name, const std::vector<std::pair<int, int>>& intervals) {
    ProtocolCondition c;
    c.name = QString::fromLatin1(name);
    for (const auto& [from, to] : intervals)
        c.addInterval(from, to);
    return c;
}

// A small run: volumes of 4 x 3 x 2 voxels, each voxel a level of its own with noise, and a
// response in the task volumes for the voxels of even index.
struct SimulatedRun {
    static constexpr int columns = 4, rows = 3, slices = 2, voxels = columns * rows * slices;

    explicit SimulatedRun(int volumes, const std::vector<std::pair<int, int>>& taskIntervals = {{10, 14}}) {
        // The fixed seed makes runs of equal length and intervals identical. One noise value is
        // drawn per voxel and volume whether or not the task is on, so other intervals leave the
        // noise as it was.
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 6.0);
        storage.assign(static_cast<size_t>(volumes), std::vector<unsigned short>(voxels));
        for (int t = 0; t < volumes; t++) {
            bool task = false;
            // Intervals include both ends and count volumes from 1, hence t + 1: the interval 10
            // to 14 covers the indices 9 to 13.
            for (const auto& [from, to] : taskIntervals)
                task = task || (t + 1 >= from && t + 1 <= to);
            for (int v = 0; v < voxels; v++) {
                // Voxel 5 sits at 60, far below the 400 to 860 of the others and below the
                // intensity limit of 100 that the dark-voxel check relies on; its odd index also
                // keeps it free of the task response.
                const double level = v == 5 ? 60.0 : 400.0 + 20.0 * v;
                const double response = task && v % 2 == 0 ? 30.0 : 0.0;
                storage[static_cast<size_t>(t)][static_cast<size_t>(v)] =
                    static_cast<unsigned short>(std::lround(level + response + noise(random)));
            }
        }
        for (auto& volume : storage)
            pointers.push_back(volume.data());
        // The address is taken after the last push_back, which could still move the array. run
        // refers to these vectors, so a copied SimulatedRun would go on using the original's data,
        // while a sample changed in storage is seen through run.
        run.volumes = pointers.data();
        run.nrOfVolumes = volumes;
        run.columns = columns;
        run.rows = rows;
        run.slices = slices;
        protocol = {condition("Rest", {{1, 9}}), condition("Task", taskIntervals)};
    }

    std::vector<std::vector<unsigned short>> storage;
    std::vector<const unsigned short*> pointers;
    RunVolumes run;
    std::vector<ProtocolCondition> protocol;
};

TrainingVoxels voxelsOf(const std::vector<std::array<int, 3>>& coordinates) {
    TrainingVoxels voxels;
    for (const auto& c : coordinates) {
        voxels.x.append(c[0]);
        voxels.y.append(c[1]);
        voxels.z.append(c[2]);
    }
    return voxels;
}

// The six training voxels of the tests: (1, 1, 0) has index 5, the dark voxel.
TrainingVoxels sixVoxels() {
    // The index is x + 4 y + 12 z, so the list selects voxels 0, 1, 5, 6, 23 and 20, and feature 2
    // of a pattern is the dark voxel. Of these, 0, 6 and 20 respond to the task.
    return voxelsOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 2, 1}, {0, 2, 1}});
}

// The name has fewer parts than one given by the training, so switchOn takes no class names from
// it and log lines end with the bare class number.
QString trainTwoClassModel(const QString& folder, int features) {
    return writeTwoClassModel(folder + QStringLiteral("/Model_Task-Rest.svm"), features);
}

HrfKernel runHrf() {
    HrfKernel kernel;
    computeHrfKernel(2000, false, HrfParameters(), kernel);
    return kernel;
}

// Volumes follow one another, with the voxel index running fastest within each.
QByteArray volumesBytes(const SimulatedRun& simulated) {
    QByteArray bytes;
    for (const auto& volume : simulated.storage)
        for (unsigned short sample : volume)
            appendInt16(bytes, sample);
    return bytes;
}

} // namespace

TEST(CurrentTrial, IsTheLatestBegunIntervalOutsideTheFirstCondition) {
    struct Case {
        const char* name;
        std::vector<ProtocolCondition> protocol;
        int t;
        CurrentTrial expected;
    };
    // The onset is compared with t + 1: at t = 8 volume 9 is running and A has not begun, at t = 9
    // it has. The duration is last minus first volume, 14 - 10 = 4, and the condition is a 0-based
    // position. In the last case both trials are over at t = 15, yet the latest begun stays
    // current.
    const std::vector<Case> cases = {
        {"no trial yet", {condition("Rest", {{1, 9}}), condition("A", {{10, 14}})}, 8, {0, 0, -1, ""}},
        {"begins one volume early", {condition("Rest", {{1, 9}}), condition("A", {{10, 14}})}, 9, {10, 4, 1, "A"}},
        {"first condition never", {condition("Rest", {{1, 30}}), condition("A", {{40, 44}})}, 20, {0, 0, -1, ""}},
        {"latest of several",
         {condition("Rest", {{1, 9}}), condition("A", {{10, 14}, {30, 31}}), condition("B", {{20, 25}})},
         25,
         {20, 5, 2, "B"}},
        {"equal onsets: later condition",
         {condition("Rest", {{1, 9}}), condition("A", {{10, 12}}), condition("B", {{10, 13}})},
         15,
         {10, 3, 2, "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurrentTrial trial = findCurrentTrial(c.protocol, c.t);
        EXPECT_EQ(trial.onset, c.expected.onset);
        EXPECT_EQ(trial.duration, c.expected.duration);
        EXPECT_EQ(trial.condition, c.expected.condition);
        EXPECT_EQ(trial.conditionName, c.expected.conditionName);
    }
}

TEST(ClassifyPattern, TurnsDecisionValuesIntoClasses) {
    // Support vectors of zeros make every decision value -rho, in LIBSVM's pair order.
    const auto model = [](const char* labels, const char* rho, int classes) {
        QByteArray text = "svm_type c_svc\nkernel_type linear\nnr_class " + QByteArray::number(classes) +
                          "\ntotal_sv " + QByteArray::number(classes) + "\nrho " + rho + "\nlabel " + labels +
                          "\nnr_sv" + QByteArray(" 1").repeated(classes) + "\nSV\n";
        for (int i = 0; i < classes; i++)
            text += QByteArray("0 ").repeated(classes - 1) + "1:0\n";
        return text;
    };
    struct Case {
        const char* name;
        QByteArray model;
        int classes;
        int predictedClass;
        std::vector<float> values;
        const char* logLine;
    };
    // With rho -0.8 the decision value is +0.8 in favour of the label listed first. If that label
    // is -1 the sign is turned, so that positive output means label +1, class 1. With three
    // classes the pairs vote: 0.3, -0.2 and 0.1 give one vote to each, and the tie goes to the
    // label listed first, 1 or 2 depending on the order. In the last case label 3 wins against 2
    // and against 1.
    const std::vector<Case> cases = {
        {"first label -1",
         model("-1 1", "-0.8", 2),
         2,
         2,
         {-0.8f},
         "Time point:   20  last trial onset:   10 duration:   5  condition id:  2  predicted value:      -0.8  "
         "predicted class:  2"},
        {"first label +1",
         model("1 -1", "-0.8", 2),
         2,
         1,
         {0.8f},
         "Time point:   20  last trial onset:   10 duration:   5  condition id:  2  predicted value:       0.8  "
         "predicted class:  1"},
        {"three-way tie",
         model("1 2 3", "-0.3 0.2 -0.1", 3),
         3,
         1,
         {0.3f, -0.2f, 0.1f},
         "Time point:   21  last trial onset:   10 duration:   5  condition id:  2  predicted class:  1"},
        {"labels in order of appearance",
         model("2 1 3", "-0.3 0.2 -0.1", 3),
         3,
         2,
         {0.3f, -0.2f, 0.1f},
         "Time point:   21  last trial onset:   10 duration:   5  condition id:  2  predicted class:  2"},
        {"clear winner",
         model("2 3 1", "0.5 0.5 -1", 3),
         3,
         3,
         {-0.5f, -0.5f, 1.0f},
         "Time point:   21  last trial onset:   10 duration:   5  condition id:  2  predicted class:  3"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("m.svm"));
        ASSERT_TRUE(writeBytes(path, c.model));
        SVMProblemSet set;
        ASSERT_TRUE(set.loadModel(path));
        const ClassifierOutput output = classifyPattern(*set.model, {1.0f});
        EXPECT_EQ(output.nrOfClasses, c.classes);
        EXPECT_EQ(output.predictedClass, c.predictedClass);
        ASSERT_EQ(output.values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); i++)
            EXPECT_FLOAT_EQ(output.values[i], c.values[i]);
        // The line adds one to the stored duration and condition, so 4 and 1 print as 5 and 2. The
        // two-class line prints the time point as passed, 20; the line for three classes prints
        // 21.
        EXPECT_EQ(predictionLogLine(output, 20, CurrentTrial{10, 4, 1, QString()}), QString::fromLatin1(c.logLine));
    }
}

TEST(ClassifyPattern, TheLogNamesTheConditionAndThePredictedClass) {
    // Condition 2 of the protocol is the first class: the numbers differ, the names agree.
    ClassifierOutput two;
    two.nrOfClasses = 2;
    two.predictedClass = 2;
    two.values = {-0.8f};
    const CurrentTrial trial{10, 4, 1, QStringLiteral("TaskA")};
    const QStringList classes{QStringLiteral("TaskA"), QStringLiteral("TaskB")};
    // The condition name comes with the trial, while the class name is entry predictedClass - 1 of
    // the list: class 2 is TaskB.
    EXPECT_EQ(predictionLogLine(two, 20, trial, classes),
              "Time point:   20  last trial onset:   10 duration:   5  condition id:  2 (TaskA)  predicted value:      "
              "-0.8  predicted class:  2 (TaskB)");
    ClassifierOutput three;
    three.nrOfClasses = 3;
    three.predictedClass = 3;
    three.values = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(predictionLogLine(three, 20, trial, classes + QStringList{QStringLiteral("TaskC")}),
              "Time point:   21  last trial onset:   10 duration:   5  condition id:  2 (TaskA)  predicted class:  3 "
              "(TaskC)");
    // Without class names (a model file named otherwise) the class keeps its number alone.
    EXPECT_EQ(predictionLogLine(three, 20, trial, classes),
              "Time point:   21  last trial onset:   10 duration:   5  condition id:  2 (TaskA)  predicted class:  3");
}

TEST(ClassifyPattern, NamesTheClassesOfAModelTrainedOnLabelsInAnyOrder) {
    // Labels first appear 2, 1, 3: LIBSVM's class list is (2, 1, 3).
    const std::vector<std::array<double, 2>> centres = {{5, 0}, {0, 5}, {-5, -5}}; // classes 1, 2, 3
    // LIBSVM lists classes by first appearance, so the first three labels fix its order. Code that
    // took the list position for the class would swap 1 and 2.
    const int order[3] = {2, 1, 3};
    DoubleMatrix patterns(30, 2);
    DoubleVector labels(30);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (int i = 0; i < 30; i++) {
        const int label = order[i % 3];
        labels[i] = label;
        for (int k = 0; k < 2; k++)
            patterns[i][k] = centres[static_cast<size_t>(label - 1)][static_cast<size_t>(k)] + noise(random);
    }
    SVMProblemSet set;
    ASSERT_TRUE(set.setProblem(patterns, labels));
    ASSERT_TRUE(set.train());
    // Guards the point of the test: had the list come out in numerical order, the checks below
    // would prove nothing about the mapping.
    ASSERT_EQ(set.model->label[0], 2);
    for (int label = 1; label <= 3; label++) {
        const auto& centre = centres[static_cast<size_t>(label - 1)];
        const ClassifierOutput output =
            classifyPattern(*set.model, {static_cast<float>(centre[0]), static_cast<float>(centre[1])});
        EXPECT_EQ(output.predictedClass, label);
        EXPECT_EQ(output.values.size(), 3u);
    }
}

TEST(RealTimePrediction, TrByTrPredictsEachVolumeOfTheConditionAndSavesThePatterns) {
    QTemporaryDir dir;
    SimulatedRun simulated(30);
    RealTimePredictor predictor;
    predictor.trainingVoxels = sixVoxels();
    QStringList log;
    const QString model = trainTwoClassModel(dir.path(), 6);
    ASSERT_TRUE(predictor.switchOn(model, PredictionMode::WithinCondition, log).on);
    EXPECT_EQ(log, QStringList({QStringLiteral("Output printed if full trial data available"), QStringLiteral(" "),
                                QStringLiteral("Starting incremental prediction...")}));
    log.clear();
    std::vector<int> predictedAt;
    for (int t = 0; t < 30; t++) {
        predictor.predictPointInCondition(simulated.run, simulated.protocol, t, log);
        if (predictor.newOutputAvailable)
            predictedAt.push_back(t);
    }
    // The task covers the indices 9 to 13 and predictions come two volumes later, at 11 to 15, one
    // for each task volume. The flag speaks for the latest call alone and is false again outside
    // that span.
    EXPECT_EQ(predictedAt, std::vector<int>({11, 12, 13, 14, 15}));
    ASSERT_EQ(log.size(), 5);
    QString classes;
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(log[i].startsWith(QString::asprintf("Time point: %4d  last trial onset:   10 duration:   5  "
                                                        "condition id:  2 (Task)  predicted value: ",
                                                        11 + i)))
            << log[i].toStdString();
        // Without class names the line ends in a space and the class digit, so its last two
        // characters give the class. The classes are strung together with spaces and go to the
        // script as one argument.
        classes += log[i].right(2).trimmed() + QLatin1Char(' ');
    }
    EXPECT_EQ(predictor.estimatedPatterns.size(), 5u);
    EXPECT_EQ(predictor.lastTrialOnset, 10);
    // The dark voxel (first-volume value below 100) gives 0 in every pattern.
    for (const auto& pattern : predictor.estimatedPatterns)
        EXPECT_EQ(pattern[2], 0.0f);

    log.clear();
    const QString online = dir.filePath(QStringLiteral("OnlineClassifiedPatterns.mvp"));
    ASSERT_TRUE(predictor.switchOff(online, log).ok());
    EXPECT_FALSE(predictor.predictionRunning());
    EXPECT_EQ(log,
              QStringList({QStringLiteral("Incremental prediction completed."), QStringLiteral(" "),
                           QStringLiteral("Saved estimated patterns to disk as \"OnlineClassifiedPatterns.mvp\"")}));
    EXPECT_TRUE(readBytes(online).contains("NrOfExemplars: 5\n"));

    const QString volumes = dir.filePath(QStringLiteral("volumes.raw"));
    ASSERT_TRUE(writeBytes(volumes, volumesBytes(simulated)));
    const QString voxels = dir.filePath(trainingVoxelsFileName);
    ASSERT_TRUE(writeTrainingVoxels(voxels, predictor.trainingVoxels).ok());
    // The script receives the raw volumes, their dimensions, the voxel list, the saved patterns,
    // the model and the predicted classes, so the online result can be checked without the
    // predictor.
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/classify/reference/check_online_patterns.py"),
                           {volumes, QStringLiteral("4,3,2,30"), voxels, online, model, classes.trimmed(), dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(RealTimePrediction, EndOfTrialPredictsOnceWhenTheWindowIsComplete) {
    QTemporaryDir dir;
    SimulatedRun simulated(30);
    RealTimePredictor predictor;
    predictor.trainingVoxels = sixVoxels();
    QStringList log;
    ASSERT_TRUE(predictor.switchOn(trainTwoClassModel(dir.path(), 6), PredictionMode::EndOfTrial, log).on);
    const HrfKernel hrf = runHrf();
    std::vector<int> predictedAt;
    for (int t = 0; t < 30; t++) {
        predictor.predictTrial(simulated.run, simulated.protocol, t, hrf, log);
        if (predictor.newOutputAvailable)
            predictedAt.push_back(t);
    }
    // The trial stays the current one up to the last volume, yet the calls after index 17 give no
    // further output.
    EXPECT_EQ(predictedAt, std::vector<int>({17}));
    ASSERT_EQ(predictor.estimatedPatterns.size(), 1u);

    // The window is the 0-based volumes 9 to 18, its last position repeating volume 17: volume 18
    // does not count, volume 9 does.
    const auto patternWith = [&](int volume, int voxel, unsigned short value) {
        SimulatedRun changed(30);
        changed.storage[static_cast<size_t>(volume)][static_cast<size_t>(voxel)] = value;
        RealTimePredictor again;
        again.trainingVoxels = sixVoxels();
        QStringList ignored;
        again.switchOn(trainTwoClassModel(dir.path(), 6), PredictionMode::EndOfTrial, ignored);
        again.predictTrial(changed.run, changed.protocol, 17, hrf, ignored);
        return again.estimatedPatterns.at(0);
    };
    const std::vector<float> base = predictor.estimatedPatterns[0];
    // 900 lies far from the 400 to 430 of voxel 0, which is feature 0 of the pattern. Volumes 18
    // and 19 come after the prediction, 9 and 17 are the first and last that count, and 8 is just
    // before them.
    EXPECT_EQ(patternWith(18, 0, 900), base);
    EXPECT_EQ(patternWith(19, 0, 900), base);
    EXPECT_NE(patternWith(9, 0, 900)[0], base[0]);
    EXPECT_NE(patternWith(17, 0, 900)[0], base[0]);
    EXPECT_EQ(patternWith(8, 0, 900), base);
}

TEST(RealTimePrediction, RefusesAModelOfAnotherFeatureCountOrVoxelsOutsideTheVolume) {
    QTemporaryDir dir;
    SimulatedRun simulated(30);
    struct Case {
        const char* name;
        TrainingVoxels voxels;
        int modelFeatures;
        QString line;
    };
    // x = 4 is one past the last of 4 columns, yet its running index 4 would still fall inside the
    // 24 voxels, so the check has to be made per axis. That case has 2 voxels and 2 model
    // features, so the comparison of counts lets it through.
    const std::vector<Case> cases = {
        {"feature count", sixVoxels(), 5,
         QStringLiteral("Classifier does not fit to test data! Expected 6 ROI voxels, but 5 SVM features found")},
        {"no voxel list", TrainingVoxels(), 5,
         QStringLiteral("Classifier does not fit to test data! Expected 0 ROI voxels, but 5 SVM features found")},
        {"outside the volume", voxelsOf({{0, 0, 0}, {4, 0, 0}}), 2,
         QStringLiteral("Training voxels lie outside the run's volumes of 4 x 3 x 2 voxels - no prediction.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealTimePredictor predictor;
        predictor.trainingVoxels = c.voxels;
        QStringList log;
        // Switching on succeeds in all three cases: model, voxels and volume are compared when a
        // prediction is due.
        ASSERT_TRUE(
            predictor.switchOn(trainTwoClassModel(dir.path(), c.modelFeatures), PredictionMode::WithinCondition, log)
                .on);
        log.clear();
        for (int t = 0; t < 30; t++) {
            predictor.predictPointInCondition(simulated.run, simulated.protocol, t, log);
            EXPECT_FALSE(predictor.newOutputAvailable);
        }
        // Every volume of the prediction period logs the refusal again.
        EXPECT_EQ(log, QStringList(5, c.line));
        EXPECT_TRUE(predictor.estimatedPatterns.empty());
    }
}

TEST(RealTimePrediction, PercentValuesSwitchZNormalisationOffAndUseTheConstant) {
    QTemporaryDir dir;
    SimulatedRun simulated(30);
    RealTimePredictor predictor;
    predictor.trainingVoxels = voxelsOf({{0, 0, 0}});
    predictor.estimation.estimateTValues = false;
    predictor.estimation.estimatePercentValues = true;
    predictor.estimation.intensityExclusionCriterion = 0;
    QStringList log;
    ASSERT_TRUE(predictor.switchOn(trainTwoClassModel(dir.path(), 1), PredictionMode::WithinCondition, log).on);
    predictor.predictPointInCondition(simulated.run, simulated.protocol, 12, log);
    ASSERT_TRUE(predictor.newOutputAvailable);
    EXPECT_FALSE(predictor.estimation.zNormalizeTimeCourses);
    // Window: 0-based volumes 8, 9, 10 and the newest, 12; b0 is the newest minus the mean of the others.
    const auto& v = simulated.storage;
    // Before noise, voxel 0 is 400 at volume 8 and 430 at 9, 10 and 12. The baseline is then 420
    // and the result (430 - 420) / 420 x 100, about 2.4 percent. Volume 11 takes no part.
    const double baseline = (v[8][0] + v[9][0] + v[10][0]) / 3.0;
    const double expected = (v[12][0] - baseline) / baseline * 100.0;
    EXPECT_NEAR(predictor.estimatedPatterns[0][0], expected, 1e-3 * std::abs(expected));
}

TEST(RealTimePrediction, SwitchingOnTakesTheClassNamesOfTheModelsName) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString file;
        QStringList classes;
    };
    // In the first name the classes are the part between the second and third underscore, split at
    // the hyphen. The second name has too few parts and gives an empty list.
    const std::vector<Case> cases = {
        {"named by the training", QStringLiteral("Model_ROI 1_Task-Rest_15-15.svm"), {"Task", "Rest"}},
        {"named otherwise", QStringLiteral("Model_Task-Rest.svm"), {}},
    };
    // One predictor serves both cases, so the names of an earlier model have to be replaced, and
    // in the second case cleared.
    RealTimePredictor predictor;
    predictor.classNames = QStringList{QStringLiteral("from an earlier model")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString model = writeTwoClassModel(dir.filePath(c.file), 2);
        QStringList log;
        ASSERT_TRUE(predictor.switchOn(model, PredictionMode::WithinCondition, log).on);
        EXPECT_EQ(predictor.classNames, c.classes);
        predictor.switchOff(dir.filePath(QStringLiteral("online.mvp")), log);
    }
}

TEST(RealTimePrediction, SwitchingOnNeedsAReadableModelAndAWindowLongerThanTheDesign) {
    QTemporaryDir dir;
    const QString notAModel = dir.filePath(QStringLiteral("broken.svm"));
    ASSERT_TRUE(writeBytes(notAModel, "svm_type c_svc\nkernel_type wobbly\n"));
    const QString model = trainTwoClassModel(dir.path(), 2);
    struct Case {
        const char* name;
        QString path;
        bool linearTrend;
        int hrDelay;
        QString text;
        QString informative;
    };
    // The linear trend gives a design of 3 columns and the delay of 1 a window of 3 volumes. The
    // window has to hold one volume more than there are columns, so 4 is the least. The other
    // cases fail at the model itself: no path, no file, or an unknown kernel name.
    const std::vector<Case> cases = {
        {"no model", QString(), false, 2, QStringLiteral("No model file available!"),
         QStringLiteral("First train or load a SVM classifier.")},
        {"missing file", dir.filePath(QStringLiteral("gone.svm")), false, 2,
         QStringLiteral("Can not find specified model file"), QString()},
        {"unreadable model", notAModel, false, 2,
         QStringLiteral("The model file \"%1\" can not be used: line 2: \"wobbly\" is not a kernel.").arg(notAModel),
         QStringLiteral("The prediction stays off; the run goes on without it.")},
        {"window too short", model, true, 1,
         QStringLiteral(
             "The data window of 3 volumes is too short for a model of 3 columns - it needs at least 4 volumes."),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealTimePredictor predictor;
        predictor.estimation.addLinearPredictor = c.linearTrend;
        predictor.windows.hrDelay = c.hrDelay;
        QStringList log;
        const PredictionSwitchResult result = predictor.switchOn(c.path, PredictionMode::WithinCondition, log);
        EXPECT_FALSE(result.on);
        EXPECT_FALSE(predictor.predictionRunning());
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.informativeText, c.informative);
        // A refusal goes back to the caller as text and leaves the log untouched.
        EXPECT_TRUE(log.isEmpty());
    }
}

TEST(RealTimePrediction, SwitchingOffBeforeAnyPredictionSavesAnEmptyPatternFile) {
    QTemporaryDir dir;
    RealTimePredictor predictor;
    predictor.trainingVoxels = sixVoxels();
    QStringList log;
    ASSERT_TRUE(predictor.switchOn(trainTwoClassModel(dir.path(), 6), PredictionMode::EndOfTrial, log).on);
    const QString online = dir.filePath(QStringLiteral("OnlineClassifiedPatterns.mvp"));
    ASSERT_TRUE(predictor.switchOff(online, log).ok());
    // No pattern has been estimated, yet the file has a complete header that still states 6
    // features.
    EXPECT_EQ(readBytes(online), QByteArray("FileVersion:   1\n\nNrOfExemplars: 0\nNrOfFeatures:  6\n\n"));
    // A second switchOff still tries to write, and its error reaches the caller.
    const ClassificationFileResult failed = predictor.switchOff(dir.filePath(QStringLiteral("no/x.mvp")), log);
    EXPECT_EQ(failed.message, QStringLiteral("Unable to open multi-voxel pattern file for writing!"));
}

TEST(RealTimePrediction, PluginInterfaceNumbersFollowThePredictionState) {
    QTemporaryDir dir;
    SimulatedRun simulated(30);
    float values[3] = {9, 9, 9};
    // The codes tell the stages apart: -3 without a predictor, -2 while prediction is off, then 0
    // classes and output -1 until the first prediction. After it, the number of classes and the
    // predicted class are returned.
    EXPECT_EQ(classifierNumberOfClasses(nullptr), -3);
    EXPECT_EQ(classifierCurrentOutput(nullptr, values), -3);
    RealTimePredictor predictor;
    predictor.trainingVoxels = sixVoxels();
    EXPECT_EQ(classifierNumberOfClasses(&predictor), -2);
    EXPECT_EQ(classifierCurrentOutput(&predictor, values), -2);
    QStringList log;
    ASSERT_TRUE(predictor.switchOn(trainTwoClassModel(dir.path(), 6), PredictionMode::WithinCondition, log).on);
    EXPECT_EQ(classifierNumberOfClasses(&predictor), 0);
    EXPECT_EQ(classifierCurrentOutput(&predictor, values), -1);
    predictor.predictPointInCondition(simulated.run, simulated.protocol, 12, log);
    EXPECT_EQ(classifierNumberOfClasses(&predictor), 2);
    EXPECT_EQ(classifierCurrentOutput(&predictor, values), predictor.predictedClass);
    EXPECT_EQ(values[0], predictor.outputValues[0]);
    // Two classes have one decision value, so the second entry keeps its 9.
    EXPECT_EQ(values[1], 9.0f);
    // Index 20 lies after the prediction span of 11 to 15, so this volume has no new output, which
    // is reported as 0 and not as the -1 of a predictor that has not predicted yet.
    predictor.predictPointInCondition(simulated.run, simulated.protocol, 20, log);
    EXPECT_EQ(classifierCurrentOutput(&predictor, values), 0);
}
