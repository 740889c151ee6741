// Weight maps put into the document: they replace its maps and contrasts, are written beside the
// run, and become the overlays the slice views draw; maps of the wrong size change nothing.
#include "app/classify/SvmWeightMapsInDocument.h"

#include "app/document/QtMendrelDoc.h"
#include "core/formats/MapsFile.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

#include <string>
#include <vector>

namespace {
namespace weightmaps {

// The three dimensions differ, so a mix-up of columns, rows and slices would show in the results.
// One map has 4 * 3 * 2 = 24 voxels.
constexpr int columns = 4, rows = 3, slices = 2, voxels = columns * rows * slices;

// The fixture gives each test a fresh document that already holds an analysis, so replacing it and
// leaving it alone can both be observed. No maps are set here, which is why the refusal test can
// expect mapValues to stay null.
class WeightMapsInDocument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        document.ResolutionX = columns;
        document.ResolutionY = rows;
        document.NrOfSlices = slices;
        // The name of the maps file is derived from this path: run.fmr leads to
        // run_svm-weights.mps in the same folder.
        document.fmrFilePath = dir.filePath(QStringLiteral("run.fmr"));
        // An earlier analysis: three contrasts over four values, with their colours and maps.
        document.NrOfValues = 4;
        // Each pass adds one contrast to all the parallel lists: four values in the flat
        // contrastValues list and one entry in each of the others. After three passes there are 12
        // values, in step with NrOfValues = 4 and NrOfContrasts = 3.
        for (const char* name : {"A > B", "B > A", "A > 0"}) {
            document.ContrastNames << QString::fromLatin1(name);
            document.contrastValues << 0 << 1 << -1 << 0;
            document.contrastSelected << 1;
            document.contrastColorR << 10;
            document.contrastColorG << 20;
            document.contrastColorB << 30;
        }
        document.NrOfContrasts = 3;
        // Threshold and cluster size differ from the 0.01 and 1 that showing weight maps leaves
        // behind, so a change cannot go unnoticed.
        document.Threshold = 3.4f;
        document.ClusterSizePixels = 6;
    }

    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    QtMendrelDoc document;
};

// The values cycle through -3 to 3 times scale: voxel 0 gives -3, voxel 3 gives 0, voxel 6 gives 3
// and voxel 7 starts again at -3. Both signs occur, and a different scale makes a different map.
std::vector<float> ramp(float scale) {
    std::vector<float> map(voxels);
    for (int v = 0; v < voxels; v++)
        map[static_cast<size_t>(v)] = scale * static_cast<float>(v % 7 - 3);
    return map;
}

// Both cases run on the same document. The first replaces the three contrasts of SetUp by one, the
// second replaces that one by seven, so the lists are seen to shrink and to grow.
TEST_F(WeightMapsInDocument, MapsAndContrastsReplaceTheDocumentsOwn) {
    struct Case {
        std::string name;
        int maps;
        QStringList names;
        std::vector<QColor> colours;
    };
    // The seventh class repeats the yellow of the sixth, so the colours of the contrasts are
    // distinct only up to six.
    const std::vector<Case> cases = {
        {"two classes", 1, {"SVM Weights"}, {QColor(255, 0, 0)}},
        {"seven classes",
         7,
         {"SVM Pref Weights, Class 1", "SVM Pref Weights, Class 2", "SVM Pref Weights, Class 3",
          "SVM Pref Weights, Class 4", "SVM Pref Weights, Class 5", "SVM Pref Weights, Class 6",
          "SVM Pref Weights, Class 7"},
         {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 255), QColor(0, 255, 255),
          QColor(255, 255, 0), QColor(255, 255, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> maps;
        for (int k = 0; k < c.maps; k++)
            maps.push_back(ramp(static_cast<float>(k + 1)));
        QString mapsFile;
        ASSERT_TRUE(showWeightMapsInDocument(document, maps, svmWeightMapContrasts(c.maps), &mapsFile));

        EXPECT_EQ(document.NrOfContrasts, c.maps);
        EXPECT_EQ(document.ContrastNames, c.names);
        EXPECT_EQ(document.NrOfValues, 4); // the number of contrast values stays
        ASSERT_EQ(document.contrastColorR.size(), c.maps);
        // The contrast values form one flat list with four per contrast; contrast k owns entries
        // 4k to 4k + 3. The size is asserted first because the loop below indexes by it.
        ASSERT_EQ(document.contrastValues.size(), 4 * c.maps);
        for (int k = 0; k < c.maps; k++) {
            EXPECT_EQ(QColor(document.contrastColorR[k], document.contrastColorG[k], document.contrastColorB[k]),
                      c.colours[static_cast<size_t>(k)]);
            EXPECT_EQ(document.contrastSelected.value(k), 3);
            EXPECT_EQ(document.contrastValues.mid(4 * k, 4), (QVector<int>{1, 0, 0, 0}));
        }
        // The maps lie one after another in a single array, so map k starts at k * 24. The pointer
        // must be known to be set before the ranges below are read.
        ASSERT_NE(document.mapValues, nullptr);
        for (int k = 0; k < c.maps; k++)
            EXPECT_EQ(std::vector<float>(document.mapValues + k * voxels, document.mapValues + (k + 1) * voxels),
                      maps[static_cast<size_t>(k)]);
        EXPECT_EQ(document.mapType, 1);
        EXPECT_FLOAT_EQ(document.Threshold, 0.01f);
        EXPECT_FLOAT_EQ(document.upperThreshold, 8.0f);
        EXPECT_EQ(document.ClusterSizePixels, 1);
        // The first four maps are shown, both signs.
        EXPECT_EQ(document.NrOfMaps, std::min(c.maps, 4));
        EXPECT_EQ(document.mapDisplayMode[0], 3);

        // The maps file beside the run holds every map after its header.
        ASSERT_EQ(mapsFile, dir.filePath(QStringLiteral("run_svm-weights.mps")));
        const QByteArray bytes = readBytes(mapsFile);
        // A slice takes 2 bytes followed by 12 little-endian floats, that is 50 bytes, so the two
        // slices of a map take 100.
        const qsizetype sliceBytes = 2 + columns * rows * 4;
        ASSERT_GE(bytes.size(), c.maps * slices * sliceBytes);
        // Counting back from the end of the file finds the last map without knowing the length of
        // the header. The two leading bytes of each slice are skipped when its floats are read.
        const char* last = bytes.constData() + bytes.size() - slices * sliceBytes;
        std::vector<float> lastMap;
        for (int s = 0; s < slices; s++)
            for (int i = 0; i < columns * rows; i++)
                lastMap.push_back(qFromLittleEndian<float>(last + s * sliceBytes + 2 + i * 4));
        EXPECT_EQ(lastMap, maps.back());
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(WeightMapsInDocument, MapsOfAnotherSizeChangeNothing) {
    // Refused are an empty list, a single map of 23 values, and a correct map followed by one of
    // 25. The last shows that checking the first map is not enough.
    const std::vector<std::vector<std::vector<float>>> refused = {
        {}, {std::vector<float>(voxels - 1)}, {ramp(1), std::vector<float>(voxels + 1)}};
    for (const auto& maps : refused) {
        // The contrasts match the number of maps, so the size alone is to blame for the refusal.
        // An empty list still gets the contrasts of one map.
        const int count = std::max<int>(static_cast<int>(maps.size()), 1);
        EXPECT_FALSE(showWeightMapsInDocument(document, maps, svmWeightMapContrasts(count)));
        EXPECT_EQ(document.NrOfContrasts, 3);
        EXPECT_EQ(document.ContrastNames.value(0), "A > B");
        EXPECT_EQ(document.mapValues, nullptr);
        EXPECT_FLOAT_EQ(document.Threshold, 3.4f);
    }
    // Two maps with one contrast entry do not fit either.
    EXPECT_FALSE(showWeightMapsInDocument(document, {ramp(1), ramp(2)}, svmWeightMapContrasts(1)));
    // The folder is shared by all the calls above, so one check at the end covers every refused
    // call.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("run_svm-weights.mps"))));
}

} // namespace weightmaps
} // namespace
