// The offline analysis end to end on a synthetic run: trial maps estimated from volumes with
// planted responses, written and read back as a multi-map file, ROI exemplars, a pattern file, a
// trained model and its accuracy.

#include "classify/RoiPatterns.h"
#include "classify/SingleTrialEstimation.h"
#include "classify/SvmTraining.h"
#include "support/PlantedTrialRun.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

TEST(OfflinePipeline, PlantedFaceAndHouseResponsesAreClassified) {
    // 6 x 6 x 2 voxels, 260 volumes; Face trials raise voxels 0..5, House trials voxels 6..11.
    const int columns = 6, rows = 6, slices = 2, volumes = 260;
    ProtocolCondition rest, face, house;
    rest.name = QStringLiteral("Rest");
    face.name = QStringLiteral("Face");
    house.name = QStringLiteral("House");
    rest.addInterval(1, 3);
    // Onsets run 4, 16 and so on to 244, since 244 + 12 is still below 260. That makes 21 trials
    // of one volume, alternating, so 11 Face and 10 House. The spacing of 12 exceeds the
    // post-onset window of 8.
    for (int onset = 4, k = 0; onset + 12 < volumes; onset += 12, k++)
        (k % 2 == 0 ? face : house).addInterval(onset, onset);
    const std::vector<std::vector<uint16_t>> store =
        plantedTrialVolumes(face, house, volumes, columns * rows * slices, PlantedResponse{});
    // These point into store, which has to stay alive and unchanged in size until the estimation
    // is done.
    std::vector<const uint16_t*> pointers;
    for (const auto& volume : store)
        pointers.push_back(volume.data());
    HrfKernel kernel;
    computeHrfKernel(2000, false, HrfParameters{}, kernel);
    SingleTrialOptions options;
    options.postOnset = 8;
    // {1, 2} are positions in the condition list, so Face and House are estimated and Rest is left
    // out.
    const SingleTrialResult estimated = estimateSingleTrials(
        TrialDataSet{pointers.data(), volumes, columns, rows, slices}, {rest, face, house}, {1, 2}, options, kernel);
    ASSERT_TRUE(estimated.ok);

    QTemporaryDir dir;
    const QString fmp = trialMapsFilePath(dir.filePath(QStringLiteral("run1.fmr")));
    ASSERT_TRUE(writeFMPFile(fmp, estimated.maps).ok());
    TrialMaps maps;
    ASSERT_TRUE(readFMPFile(fmp, maps).ok());

    TrainingVoxels roi; // the 12 planted voxels and 8 others
    for (int v = 0; v < 20; v++) {
        // Voxel v keeps its running index, for example v = 19 gives (1, 3, 0). Feature v of a
        // pattern is therefore voxel v, which the weight sums at the end rely on.
        roi.x << v % columns;
        roi.y << v / columns;
        roi.z << 0;
    }
    RoiExemplars exemplars;
    exemplars.classes = QStringList{QStringLiteral("Face"), QStringLiteral("House")};
    // An empty string means success here.
    ASSERT_EQ(buildROIExemplars(maps, fmp, roi, exemplars), QString());
    QVector<int> counts;
    ASSERT_EQ(countExemplarsPerClass(exemplars, counts), QString());
    EXPECT_EQ(counts, (QVector<int>{face.nrOfIntervals, house.nrOfIntervals}));
    DoubleMatrix patterns;
    DoubleVector labels;
    exemplars.toMatrix(patterns, labels, roi.size());
    const QString mvp = roiPatternFilePath(dir.path(), true, 0, exemplars.classes, counts);
    ASSERT_TRUE(writeMVPFile(mvp, patterns, labels).ok());
    // Reading back into the same matrices makes the training use the values as rounded in the
    // file.
    ASSERT_TRUE(readMVPFile(mvp, patterns, labels).ok());

    SVMProblemSet set;
    set.param.gamma = 1.0 / patterns.columns();
    ASSERT_TRUE(set.setProblem(patterns, labels) && set.train());
    ASSERT_TRUE(set.saveModel(svmModelFilePath(mvp)));
    // A second set is loaded from the saved model, so the checks below cover the model file as
    // well as the training.
    SVMProblemSet loaded;
    ASSERT_TRUE(loaded.loadModel(svmModelFilePath(mvp)));
    EXPECT_TRUE(modelFitRefusal(patterns.columns(), loaded.nr_model_features).text.isEmpty());
    // These are the patterns the model was trained on, so 100 percent shows that the classes stay
    // separable through the files, not how well new trials would do.
    EXPECT_EQ(predictExemplars(*loaded.model, patterns, labels).accuracy(), 100.0);
    // Face voxels weigh toward Face (+1), House voxels toward House.
    const std::vector<double> w = twoClassWeights(*loaded.model, patterns.columns());
    double faceSum = 0.0, houseSum = 0.0;
    for (int v = 0; v < 6; v++) {
        faceSum += w[static_cast<size_t>(v)];
        houseSum += w[static_cast<size_t>(v + 6)];
    }
    EXPECT_GT(faceSum, 0.0);
    EXPECT_LT(houseSum, 0.0);
}
