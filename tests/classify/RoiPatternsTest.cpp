/*
 * Checks how trial maps and the voxels of a region become labelled patterns for a classifier, and
 * how those patterns are counted, given file names and laid out for a plot. Synthetic maps carry
 * their trial and voxel in the value itself, so a wrong row, column or file order shows up as a
 * wrong number. The patterns gather in one RoiExemplars object over several buildROIExemplars
 * calls. Its class list, set before the first call or grown by name, decides the labels, and the
 * counting and file name steps work from that same list.
 */
#include "classify/RoiPatterns.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Trial maps of 10 x 10 x 2 voxels; map m holds 1000 x (m + 1) + voxel index, so every value
// tells its trial and voxel.
TrialMaps mapsOf(const QStringList& names, int offset = 0) {
    TrialMaps maps;
    maps.columns = 10;
    maps.rows = 10;
    maps.slices = 2;
    maps.names = names;
    // offset shifts the trial part of the values: with offset 100 the first map starts at 101000
    // instead of 1000. The largest value used here, 138199, is a whole number a float holds
    // exactly, so the tests can compare without a tolerance.
    for (qsizetype m = 0; m < names.size(); m++) {
        std::vector<float> map(200);
        for (int v = 0; v < 200; v++)
            map[static_cast<size_t>(v)] = static_cast<float>(1000 * (m + 1 + offset) + v);
        maps.maps.push_back(map);
    }
    return maps;
}

// Trial numbers start at 1: Face with count 2 gives Face_Trial-1 and Face_Trial-2.
QStringList trialNames(const QString& condition, int count) {
    QStringList names;
    for (int i = 1; i <= count; i++)
        names << condition + QStringLiteral("_Trial-%1").arg(i);
    return names;
}

// Walks the voxels in map order, x fastest, so ROI voxel v is also map voxel v: 149 becomes x 9, y
// 4, z 1. More than 200 voxels would leave the two slices of mapsOf.
TrainingVoxels roiOf(int voxels) {
    TrainingVoxels roi;
    for (int v = 0; v < voxels; v++) {
        roi.x << v % 10;
        roi.y << (v / 10) % 10;
        roi.z << v / 100;
    }
    return roi;
}

} // namespace

// Conditions are listed in the order of their first trial. One name that does not fit the pattern
// voids the whole list instead of being skipped, and a single name gives no conditions either.
TEST(RoiPatterns, ConditionsFromTrialNames) {
    struct Case {
        const char* name;
        QStringList names;
        QStringList conditions;
        QVector<int> counts;
    };
    const std::vector<Case> cases = {
        {"first-trial order", {"Face_Trial-1", "House_Trial-1", "Face_Trial-2"}, {"Face", "House"}, {2, 1}},
        {"underscores inside the name",
         {"Left_Hand_Trial-1", "Right_Hand_Trial-1"},
         {"Left_Hand", "Right_Hand"},
         {1, 1}},
        {"one malformed name", {"Face_Trial-1", "House_Trial-1", "Face_1"}, {}, {}},
        {"fewer than two names", {"Face_Trial-1"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrialConditions conditions = conditionsFromTrialNames(c.names);
        EXPECT_EQ(conditions.names, c.conditions);
        EXPECT_EQ(conditions.counts, c.counts);
    }
}

TEST(RoiPatterns, TwoFilesOfFaceAndHouseTrainingData) {
    const QStringList names = trialNames(QStringLiteral("Face"), 20) + trialNames(QStringLiteral("House"), 18);
    const TrialMaps first = mapsOf(names), second = mapsOf(names, 100);
    const TrainingVoxels roi = roiOf(150);
    RoiExemplars exemplars;
    // The order of this list fixes the two-class labels: the first class gets 1, the second -1.
    exemplars.classes = QStringList{QStringLiteral("Face"), QStringLiteral("House")};
    ASSERT_EQ(buildROIExemplars(first, QStringLiteral("/data/run1_Trials.fmp"), roi, exemplars), QString());
    ASSERT_EQ(buildROIExemplars(second, QStringLiteral("/data/run2_Trials.fmp"), roi, exemplars), QString());
    // 38 trials in each of two files: the second call appends its rows to those of the first.
    ASSERT_EQ(exemplars.rows(), 76);
    DoubleMatrix patterns;
    DoubleVector labels;
    exemplars.toMatrix(patterns, labels, roi.size());
    ASSERT_EQ(patterns.columns(), 150);
    for (int r = 0; r < 76; r++) {
        // Row 38 is the first Face trial of the second file: inFile is 0 and the expected value is
        // 1000 x (1 + 100) = 101000.
        const int inFile = r % 38;
        EXPECT_EQ(labels[r], inFile < 20 ? 1.0 : -1.0) << r;
        // Rows in map order, first file first; column j is ROI voxel j (x + 10 y + 100 z).
        const double trial = 1000.0 * (inFile + 1 + (r >= 38 ? 100 : 0));
        EXPECT_EQ(patterns[r][0], trial) << r;
        EXPECT_EQ(patterns[r][149], trial + 149) << r;
    }
    QVector<int> counts;
    ASSERT_EQ(countExemplarsPerClass(exemplars, counts), QString());
    // Both files add up: 2 x 20 Face and 2 x 18 House trials.
    EXPECT_EQ(counts, (QVector<int>{40, 36}));
    EXPECT_EQ(classCountLogLine(exemplars.classes, counts),
              QStringLiteral("No. of all training data trials per class: Face - 40,  House - 36"));
    // The ROI index counts from 0 but the file name from 1, so index 1 gives ROI 2. The flag
    // chooses between the Train and Test prefix.
    EXPECT_EQ(roiPatternFilePath(QStringLiteral("/data"), true, 1, exemplars.classes, counts),
              QStringLiteral("/data/Train_ROI 2_Face-House_40-36.mvp"));
    EXPECT_EQ(roiPatternFilePath(QStringLiteral("/data"), false, 1, exemplars.classes, counts),
              QStringLiteral("/data/Test_ROI 2_Face-House_40-36.mvp"));
}

TEST(RoiPatterns, MultiClassLabelsFollowOneClassListByName) {
    // The second file lists its trials in another order: its C trials must still get label 3.
    const TrialMaps first = mapsOf(trialNames(QStringLiteral("A"), 2) + trialNames(QStringLiteral("B"), 2) +
                                   trialNames(QStringLiteral("C"), 2));
    const TrialMaps second = mapsOf(trialNames(QStringLiteral("C"), 1) + trialNames(QStringLiteral("A"), 1) +
                                    trialNames(QStringLiteral("D"), 1));
    // The class list starts empty here and grows as new condition names turn up.
    RoiExemplars exemplars;
    exemplars.multiClass = true;
    const TrainingVoxels roi = roiOf(3);
    ASSERT_EQ(buildROIExemplars(first, QStringLiteral("a.fmp"), roi, exemplars), QString());
    ASSERT_EQ(buildROIExemplars(second, QStringLiteral("b.fmp"), roi, exemplars), QString());
    EXPECT_EQ(exemplars.classes, (QStringList{"A", "B", "C", "D"}));
    // In the second file C is found at place 3 and A at place 1, while D is new and takes 4.
    // Labels by the file's own order would be 1, 2, 3 and would mix the classes.
    EXPECT_EQ(exemplars.labels, (std::vector<double>{1, 1, 2, 2, 3, 3, 3, 1, 4}));
    QVector<int> counts;
    ASSERT_EQ(countExemplarsPerClass(exemplars, counts), QString());
    EXPECT_EQ(counts, (QVector<int>{3, 2, 3, 1}));
    EXPECT_EQ(roiPatternFilePath(QStringLiteral("/d"), true, 0, exemplars.classes, counts),
              QStringLiteral("/d/Train_ROI 1_A-B-C-D_3-2-3-1.mvp"));
}

// The cases share one exemplars object, so rows left behind by one refusal would also show in the
// cases after it.
TEST(RoiPatterns, RefusalsLeaveTheExemplarsAsTheyWere) {
    const TrialMaps faces = mapsOf(trialNames(QStringLiteral("Face"), 3) + trialNames(QStringLiteral("House"), 3));
    const TrialMaps noHouse = mapsOf(trialNames(QStringLiteral("Face"), 3) + trialNames(QStringLiteral("Chair"), 3));
    RoiExemplars exemplars;
    exemplars.classes = QStringList{QStringLiteral("Face"), QStringLiteral("House")};
    ASSERT_EQ(buildROIExemplars(faces, QStringLiteral("one.fmp"), roiOf(4), exemplars), QString());
    struct Case {
        const char* name;
        TrialMaps maps;
        TrainingVoxels roi;
        QString message;
    };
    TrainingVoxels outside = roiOf(4);
    // The maps have slices 0 and 1, so z = 2 puts the last voxel just outside them.
    outside.z[3] = 2;
    const std::vector<Case> cases = {
        {"class missing", noHouse, roiOf(4), "FMP file \"/x/two.fmp\" does not contain selected conditions!"},
        {"ROI voxel outside the maps", faces, outside, "The ROI does not fit the maps of FMP file \"/x/two.fmp\"!"},
        {"unnamed trials", mapsOf({"a", "b"}), roiOf(4),
         "FMP file \"/x/two.fmp\" holds no trials of named conditions!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildROIExemplars(c.maps, QStringLiteral("/x/two.fmp"), c.roi, exemplars), c.message);
        // Still the 6 trials of one.fmp with 4 voxels each, which makes 24 values.
        EXPECT_EQ(exemplars.rows(), 6);
        EXPECT_EQ(exemplars.values.size(), 24u);
    }
    // A label outside the classes is reported, not fatal.
    exemplars.labels.push_back(2.0);
    // The 7 is a marker that must survive the failed count. Two-class labels are 1 and -1, so the
    // label 2 belongs to neither class.
    QVector<int> counts{7};
    EXPECT_EQ(countExemplarsPerClass(exemplars, counts), QStringLiteral("Class id out of range!"));
    EXPECT_EQ(counts, QVector<int>{7});
}

// Replacement goes character by character: a dot, slash, back slash or colon becomes one
// underscore, so the two climbs in ../../ turn into six underscores and no longer lead out of the
// folder.
TEST(RoiPatterns, FileNamesStayInTheChosenFolder) {
    struct Case {
        const char* name;
        QString condition;
        QString part;
    };
    const std::vector<Case> cases = {
        {"plain", "Face", "Face"},
        {"folder climb", "../../etc/x", "______etc_x"},
        {"back slash and colon", "C:\\tmp", "C__tmp"},
        {"dots and extension", "a.mvp", "a_mvp"},
        {"blank and dash kept", "Left hand-2", "Left hand-2"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeFileNamePart(c.condition), c.part);
        const QString path = roiPatternFilePath(dir.path(), true, 0, {c.condition, QStringLiteral("B")}, {1, 1});
        // Both sides are made absolute, so a name that still climbed would show up as a different
        // folder.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_TRUE(path.endsWith(QStringLiteral("_1-1.mvp")));
    }
}

// A separator is the index of a row whose label differs from the row before it: 1 1 -1 -1 1
// changes at rows 2 and 4. A class that comes back later is separated again.
TEST(RoiPatterns, PlotRowsSeparateTheClasses) {
    DoubleVector labels(5);
    const double values[] = {1, 1, -1, -1, 1};
    for (int i = 0; i < 5; i++)
        labels[i] = values[i];
    const PatternPlotRows plot = patternPlotRows(labels);
    EXPECT_EQ(plot.separators, (std::vector<int>{2, 4}));
    EXPECT_EQ(plot.classLabels, (std::vector<int>{1, 1, -1, -1, 1}));
}
