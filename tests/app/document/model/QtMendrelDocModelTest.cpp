// The document's design-model operations in the order of a run start and of the real-time loop.
#include "realtime/stored/DesignMatrixFile.h"
#include "support/FileTestSupport.h"
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Intervals = std::vector<std::pair<int, int>>;

// Appends a condition and keeps NrOfConditions equal to the list's size, which the model code
// reads separately. Intervals include both ends and count volumes from 1, or milliseconds when the
// document is set to them. An empty list makes a condition that never occurs.
void addCondition(QtMendrelDoc& d, const QString& name, int r, int g, int b, const Intervals& intervals) {
    ProtocolCondition condition;
    condition.name = name;
    condition.r = r;
    condition.g = g;
    condition.b = b;
    for (const auto& [from, to] : intervals)
        EXPECT_TRUE(condition.addInterval(from, to));
    d.conditions.push_back(condition);
    d.NrOfConditions = static_cast<int>(d.conditions.size());
}

// The run-start sequence of the main window for a document whose protocol is set.
void prepareDesign(QtMendrelDoc& d, int drifts, int contrastLevel) {
    // The order matters: the condition names settle the number of task predictors, the confounds
    // are placed behind those, and each contrast then gets a row of weights as long as the full
    // design.
    d.setContrastConditionNames();
    d.setupConfoundPredictors(drifts);
    d.createAutomaticContrasts(contrastLevel);
}

// Gives each test a document of 40 volumes at 2 s and a temporary working folder. The dialog
// recorder is the first member, so it exists before the window and the document are made and
// outlives both.
class DocumentModel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        // createConfoundPredictors writes its design dump under a relative name, so the working
        // folder decides where it lands.
        QDir::setCurrent(folder.path());
        doc.projectType = ".fmr";
        doc.TR = 2000.0f;
        doc.NrOfVolumes = 40;
    }
    // Leaves the temporary folder before the members are destroyed and the folder is removed with
    // them.
    void TearDown() override { QDir::setCurrent(previousFolder); }

    // A 3 x 2 x 3 run whose middle slice is analysed: voxel 6 is constant at 40000, voxel 7
    // follows predictor 0 with a small alternating pattern, voxel 8 lies below the mask threshold.
    void fillRun() {
        doc.ResolutionX = 3;
        doc.ResolutionY = 2;
        doc.NrOfSlices = 3;
        doc.allocateVolumes();
        for (int t = 0; t < doc.NrOfVolumes; t++) {
            unsigned short* volume = doc.volumeData[t];
            // 3 * 2 * 3 = 18 voxels a volume, 6 a slice, so the middle slice begins at voxel 6.
            std::fill(volume, volume + 18, static_cast<unsigned short>(600));
            volume[6] = 40000;
            // The task predictor must have been built by now. Without task predictors voxel 7 only
            // carries its small pattern.
            const float task = doc.NrOfPredictors > 0 ? doc.predictorTimeCourse[0][t] : 0.0f;
            // For a task value of 1 at volume 4 this is 500 + 40 + 1 = 541. The pattern leaves
            // some residual variance, without which no t value could be formed.
            volume[7] = static_cast<unsigned short>(std::lround(500.0f + 40.0f * task + static_cast<float>(t % 3)));
            volume[8] = 50;
        }
        // Comes last because the mask is derived from the samples just written.
        doc.createIntensityMask();
    }

    // Predictors come first, since the samples of voxel 7 and the entry volumes are both derived
    // from them; the fit and the map buffers are allocated once the design is known. A test that
    // wants a known refit volume has to set ProtocolFile before this call.
    void startRun() {
        doc.createPredictorsFromProtocol();
        doc.createConfoundPredictors();
        fillRun();
        doc.setupInclusionVolumes();
        ASSERT_TRUE(doc.allocateIncrementalGLM());
        ASSERT_TRUE(doc.allocateContrastMaps());
    }

    long long voxels() const { return 18; }
    // Beta maps lie one behind the other, 18 voxels each, in the order of the predictors in the
    // fit: slot 1, voxel 6 is element 24.
    double beta(int slot, int voxel) const { return doc.betaMaps[slot * voxels() + voxel]; }
    float map(int map, int voxel) const { return doc.mapValues[map * voxels() + voxel]; }

    RecordingDialogHandler dialogs;
    Kestrion window;
    QTemporaryDir folder;
    QString previousFolder;
    QtMendrelDoc doc;
};

// Rest is the baseline and gets no predictor, so four conditions give three, followed by the
// constant and one trend. Level 2 adds the comparisons between conditions to those against the
// baseline.
TEST_F(DocumentModel, RunStartNamesPredictorsAndMakesContrasts) {
    addCondition(doc, "Rest", 90, 90, 90, {});
    addCondition(doc, "A", 200, 40, 10, {});
    addCondition(doc, "B", 10, 200, 40, {});
    addCondition(doc, "C", 100, 100, 250, {});
    prepareDesign(doc, 1, 2);
    EXPECT_EQ(doc.NrOfPredictors, 3);
    EXPECT_EQ(doc.NrOfConfoundPredictors, 2);
    EXPECT_EQ(doc.fullNrOfPredictors, 5);
    EXPECT_EQ(doc.predictorNames, (QStringList{"A", "B", "C", "Constant", "Linear Trend"}));
    EXPECT_EQ(doc.predictorGenericNames.last(), "Predictor: 5");
    // The blue parts of A, B and C, followed by the fixed ones of the two confounds.
    EXPECT_EQ(doc.predictorColorB, (QVector<int>{10, 40, 250, 255, 128}));
    EXPECT_EQ(doc.ContrastNames,
              (QStringList{"A vs. Rest", "B vs. Rest", "C vs. Rest", "B vs. A", "C vs. A", "C vs. B"}));
    // Only the contrasts against the baseline start out selected.
    EXPECT_EQ(doc.contrastSelected, (QVector<int>{1, 1, 1, 0, 0, 0}));
    // Rows have 5 weights, so row 4 starts at element 20. It is "C vs. A": -1 for A, +1 for C and
    // 0 for the confounds.
    EXPECT_EQ(doc.contrastWeights.mid(4 * 5, 5), (QVector<int>{-1, 0, 1, 0, 0}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentModel, WithoutBaselineConditionValueZeroIsBaselinePlus) {
    // 0 means that no condition is the baseline, so the first condition gets a predictor too.
    window.baselinePosInProtocol = 0;
    addCondition(doc, "A", 1, 2, 3, {{5, 8}});
    addCondition(doc, "B", 4, 5, 6, {{12, 15}});
    prepareDesign(doc, 0, 1);
    EXPECT_EQ(doc.NrOfPredictors, 2);
    EXPECT_EQ(doc.contrastValueNames, (QStringList{"Baseline+", "A", "B"}));
    EXPECT_EQ(doc.ContrastNames, (QStringList{"A vs. Baseline+", "B vs. Baseline+"}));
    doc.createPredictorsFromProtocol();
    // Condition 0 has a predictor of its own, condition 1 the next one.
    const float* a = doc.predictorTimeCourse[0];
    const float* b = doc.predictorTimeCourse[1];
    // Interval 5 to 8 starts at index 4. The modelled response lags the onset, so that volume is
    // still 0 and index 6 is above it. B starts at index 11 and behaves alike.
    EXPECT_EQ(a[4], 0.0f);
    EXPECT_GT(a[6], 0.0f);
    EXPECT_EQ(b[11], 0.0f);
    EXPECT_GT(b[13], 0.0f);
}

TEST_F(DocumentModel, AutomaticContrastsAfterAFailedLoadRebuildTheValues) {
    addCondition(doc, "Rest", 90, 90, 90, {});
    addCondition(doc, "A", 200, 40, 10, {});
    addCondition(doc, "B", 10, 200, 40, {});
    doc.setContrastConditionNames();
    doc.setupConfoundPredictors(1);
    doc.clearContrasts(); // what a contrast load does before it fails
    doc.createAutomaticContrasts(1);
    EXPECT_EQ(doc.ContrastNames, (QStringList{"A vs. Rest", "B vs. Rest"}));
    EXPECT_EQ(doc.contrastColorR, (QVector<int>{200, 10}));
    // Two rows of four weights: two task predictors, the constant and the trend.
    EXPECT_EQ(doc.contrastWeights, (QVector<int>{1, 0, 0, 0, 0, 1, 0, 0}));
}

// Predictor 0 belongs to A, 1 to the condition without intervals, 2 is the constant and 3 the
// trend. The dump has one line a volume with the same columns.
TEST_F(DocumentModel, PredictorsFromTheProtocolAndTheDesignDump) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{10, 10}});
    addCondition(doc, "Never", 0, 0, 0, {});
    prepareDesign(doc, 1, 1);
    doc.createPredictorsFromProtocol();
    doc.createConfoundPredictors();
    const float* a = doc.predictorTimeCourse[0];
    EXPECT_EQ(a[9], 0.0f);
    EXPECT_GT(a[10], 0.0f);
    // Adding 1 turns the index into a volume number. The peak in volume 13 is three volumes, or 6
    // s, after the onset in volume 10.
    EXPECT_EQ(std::max_element(a, a + 40) - a + 1, 13);
    EXPECT_TRUE(
        std::all_of(doc.predictorTimeCourse[1], doc.predictorTimeCourse[1] + 40, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(doc.predictorTimeCourse[3][0], -1.0f);
    // The trend rises by 1/20 a volume from -1, which makes it 0 at index 20 of 40.
    EXPECT_EQ(doc.predictorTimeCourse[3][20], 0.0f);

    QFile dump(QDir(folder.path()).filePath("Realtime_DesignMatrix.txt"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = dump.readAll().split('\n');
    ASSERT_EQ(lines.size(), 41); // 40 lines and the end of the last
    EXPECT_EQ(lines[0], "0.000000  0.000000  1.000000  -1.000000  ");
    EXPECT_TRUE(lines[40].isEmpty());

    // The slots are reused by the next rebuild.
    const std::vector<float> before(a, a + 40);
    float* const slot = doc.predictorTimeCourse[0];
    // Lengthens the event from volume 10 to 11. The added volume can only affect later values, so
    // index 10 stays equal while index 12 grows.
    doc.conditions[1].to[0] = 11;
    doc.createPredictorsFromProtocol();
    EXPECT_EQ(doc.predictorTimeCourse[0], slot);
    EXPECT_EQ(slot[10], before[10]);
    EXPECT_GT(slot[12], before[12]);
}

TEST_F(DocumentModel, RealTimeProtocolHeightsScaleTheBoxcar) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{4, 9}});
    addCondition(doc, "B", 0, 0, 0, {{4, 9}});
    prepareDesign(doc, 1, 1);
    doc.RealTimeProtocol = "run.rtp";
    // One height for each task predictor, none for Rest. Both conditions have the same interval,
    // so the predictors may differ only by 2.5 / 0.5 = 5.
    doc.rtpPredictorAmplitudes = {2.5f, 0.5f};
    doc.createPredictorsFromProtocol();
    for (int t = 0; t < 40; t++) {
        EXPECT_FLOAT_EQ(doc.predictorTimeCourse[0][t], 5.0f * doc.predictorTimeCourse[1][t]) << t;
    }
    // Without this check two predictors of zeros would satisfy the ratio as well.
    EXPECT_GT(doc.predictorTimeCourse[1][8], 0.0f);
}

TEST_F(DocumentModel, MillisecondProtocolLeavesNoEventsBehind) {
    // Switches the protocol to milliseconds. At 2000 ms a volume the first event covers volume 0
    // and the second starts with index 10.
    doc.ResolutionOfTime = 2;
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{0, 2000}, {20000, 26000}});
    prepareDesign(doc, 0, 1);
    doc.createPredictorsFromProtocol();
    const float* a = doc.predictorTimeCourse[0];
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_GT(a[1], 0.0f);
    // Index 14 lies in the response to the second, longer event; index 9 holds only what is left
    // of the first.
    EXPECT_GT(a[14], a[9]);
    // The event list is a working store for the conversion; entries left in it would add to the
    // next predictor that is built.
    EXPECT_EQ(doc.nrOfMsecEvents, 0);
    EXPECT_TRUE(doc.msecEventStarts.isEmpty() && doc.msecEventValues.isEmpty());
}

TEST_F(DocumentModel, DriftPredictorsAreLimitedToTheFiftySlots) {
    // The first of the 47 is the baseline, which leaves 46 task predictors and 4 free slots: the
    // constant and 3 drifts instead of the 5 asked for.
    for (int c = 0; c < 47; c++)
        addCondition(doc, QString("C%1").arg(c), 0, 0, 0, {});
    doc.setContrastConditionNames();
    doc.setupConfoundPredictors(5);
    EXPECT_EQ(doc.NrOfPredictors, 46);
    EXPECT_EQ(doc.NrOfConfoundPredictors, 4);
    EXPECT_EQ(doc.fullNrOfPredictors, 50);
    EXPECT_EQ(dialogs.texts(), (QStringList{"WARNING: A design holds at most 50 predictors - 3 drift confound "
                                            "predictors are used instead of 5."}));
    EXPECT_EQ(doc.predictorNames.last(), "DCT-3");
}

// 2 task and 2 confound predictors cannot make a full design of 5. With no recorder in place, the
// message reaches the error output with its kind in brackets, where EXPECT_EXIT matches it.
TEST(DocumentModelDeathTest, InconsistentPredictorCountsEndTheProcess) {
    EXPECT_EXIT(
        {
            QtMendrelDoc d;
            d.NrOfPredictors = 2;
            d.NrOfConfoundPredictors = 2;
            d.fullNrOfPredictors = 5;
            d.createConfoundPredictors();
        },
        ::testing::ExitedWithCode(1), "\\[warning\\] INTERNAL ERROR - NrOfPredictors wrong");
}

// 50 task predictors fill the design, so not even the constant has a slot left; reducing the
// drifts cannot help.
TEST(DocumentModelDeathTest, TooManyConditionsForTheDesignEndTheProcess) {
    EXPECT_EXIT(
        {
            QtMendrelDoc d;
            d.NrOfPredictors = 50;
            d.setupConfoundPredictors(1);
        },
        ::testing::ExitedWithCode(1),
        "\\[critical\\] ERROR: Too many conditions - a design holds at most 50 predictors!");
}

// Follows one condition through the whole loop. The fit begins with the constant alone, is redone
// with the full design at the volume where the predictor sets in, and is only updated from then
// on.
TEST_F(DocumentModel, ProtocolRunRefitsAtTheOnsetAndUpdatesAfterwards) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{20, 26}, {32, 38}});
    prepareDesign(doc, 1, 1);
    doc.ProtocolFile = "run.prt";
    startRun();
    ASSERT_EQ(doc.inclusionVolumes.size(), 1);
    const float* a = doc.predictorTimeCourse[0];
    // The onset is the first volume whose predictor exceeds 0.1, not the start of the interval.
    // The interval starts at index 19, and the lag puts the onset behind it.
    const int onset = static_cast<int>(std::find_if(a, a + 40, [](float v) { return v > 0.1f; }) - a);
    const int refit = doc.inclusionVolumes[0];
    EXPECT_EQ(doc.firstOnsetVolume[0], onset);
    EXPECT_EQ(refit, onset);
    EXPECT_GT(refit, 19);

    for (int n = 0; n < doc.NrOfVolumes; n++) {
        const QtMendrelDoc::IncrementalGLMStep step = doc.updateIncrementalGLM(n);
        // Contrasts are set up once, at the refit; maps follow at that volume and at each later
        // one.
        EXPECT_EQ(step.contrastsSetUp, n == refit) << n;
        EXPECT_EQ(step.mapsComputed, n >= refit) << n;
        EXPECT_EQ(doc.currentNrOfPredictors, n < refit ? 1 : 3) << n;
        EXPECT_EQ(doc.mapType, n < refit ? 0 : 1) << n;
    }
    EXPECT_EQ(doc.nrOfUsableContrasts, 1);
    EXPECT_EQ(doc.contrastUsable, (QVector<int>{1}));
    // Samples above 32767 count as they are.
    EXPECT_NEAR(beta(1, 6), 40000.0, 1e-6);
    EXPECT_NEAR(beta(0, 6), 0.0, 1e-6);
    EXPECT_EQ(map(0, 6), 0.0f); // no residual variance, no t
    // Recovers the factor 40 that fillRun applied to the predictor; the tolerance covers rounding
    // and the added pattern.
    EXPECT_NEAR(beta(0, 7), 40.0, 0.5);
    EXPECT_GT(map(0, 7), 20.0f);
    // Voxel 8 lies outside the intensity mask, so its betas stay 0.
    for (int slot = 0; slot < 4; slot++)
        EXPECT_EQ(beta(slot, 8), 0.0) << slot;
    EXPECT_EQ(map(0, 8), 0.0f);

    float* const maps = doc.mapValues;
    // Ends the fit but not the display: the beta maps and entry volumes go, while the map buffer
    // stays at the same address and the onset is kept.
    doc.endIncrementalGLM();
    EXPECT_EQ(doc.betaMaps, nullptr);
    EXPECT_TRUE(doc.inclusionVolumes.isEmpty());
    EXPECT_EQ(doc.mapValues, maps);
    EXPECT_EQ(doc.firstOnsetVolume, (QVector<int>{onset}));
}

// Without task predictors there is no entry to wait for, so the constant and the trend are fitted
// from volume 0. The constant is then slot 0.
TEST_F(DocumentModel, OnlyTheBaselineFitsTheConfoundsFromTheFirstVolume) {
    addCondition(doc, "Rest", 0, 0, 0, {{1, 40}});
    prepareDesign(doc, 1, 2);
    doc.ProtocolFile = "run.prt";
    startRun();
    EXPECT_EQ(doc.NrOfPredictors, 0);
    EXPECT_EQ(doc.nrOfInclusionVolumes, 0);
    EXPECT_EQ(doc.NrOfContrasts, 0);
    for (int n = 0; n < 10; n++)
        EXPECT_TRUE(doc.updateIncrementalGLM(n).mapsComputed) << n;
    EXPECT_EQ(doc.currentNrOfPredictors, 2);
    EXPECT_NEAR(beta(0, 6), 40000.0, 1e-6);
    EXPECT_NEAR(beta(1, 6), 0.0, 1e-6);
}

TEST_F(DocumentModel, StreamRunWaitsForTheConditionsToArrive) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {});
    prepareDesign(doc, 1, 1);
    startRun();
    // No protocol file is named, so the entry volume is unknown and marked by -1.
    EXPECT_EQ(doc.inclusionVolumes, (QVector<int>{-1}));
    for (int n = 0; n < 15; n++) {
        // Runs ahead of the fit step so that an entry found for volume n can still take effect at
        // n.
        doc.updateInclusionVolumesFromStream();
        EXPECT_FALSE(doc.updateIncrementalGLM(n).mapsComputed) << n;
    }
    EXPECT_EQ(doc.currentNrOfPredictors, 1);
    // The stream delivers an interval: the predictor is rebuilt and its entry computed.
    doc.conditions[1].addInterval(14, 20);
    // The order is fixed: the entry volume is searched in the predictor, which has to be rebuilt
    // from the new interval first.
    doc.createPredictorsFromProtocol();
    doc.updateInclusionVolumesFromStream();
    const int refit = doc.inclusionVolumes[0];
    EXPECT_EQ(refit, doc.firstOnsetVolume[0]);
    EXPECT_GE(refit, 15);
    for (int n = 15; n <= refit; n++)
        EXPECT_EQ(doc.updateIncrementalGLM(n).mapsComputed, n == refit) << n;
    EXPECT_EQ(doc.currentNrOfPredictors, 3);
    doc.updateInclusionVolumesFromStream(); // the model is complete: nothing changes any more
    EXPECT_EQ(doc.inclusionVolumes, (QVector<int>{refit}));
}

TEST_F(DocumentModel, OnlyARunThatAProtocolFileDrivesKnowsItsRefitVolumesInAdvance) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{20, 26}});
    prepareDesign(doc, 1, 1);
    // The predictors are built once; the cases differ only in the three file names, which decide
    // whether setupInclusionVolumes looks into them.
    doc.createPredictorsFromProtocol();
    doc.createConfoundPredictors();
    struct Case {
        const char* protocolFile;
        const char* eventFile;
        const char* realTimeProtocol;
        bool knownInAdvance;
    };
    // Run preparation reads an event file or a real-time protocol in preference to a protocol file,
    // which the settings may still name (their default is "untitled.prt").
    const Case cases[] = {{"run.prt", "", "", true},
                          {"run.prt", "run.tdat", "", false},
                          {"untitled.prt", "", "run.rtp", false},
                          {"<none>", "", "", false},
                          {"", "", "", false}};
    for (const Case& c : cases) {
        doc.ProtocolFile = c.protocolFile;
        doc.TDatFile = c.eventFile;
        doc.RealTimeProtocol = c.realTimeProtocol;
        doc.setupInclusionVolumes();
        // The function is called anew for each case and must replace the earlier entry, not add to
        // it.
        ASSERT_EQ(doc.inclusionVolumes.size(), 1) << c.protocolFile << c.eventFile << c.realTimeProtocol;
        EXPECT_EQ(doc.inclusionVolumes[0] >= 20, c.knownInAdvance)
            << c.protocolFile << " " << c.eventFile << " " << c.realTimeProtocol;
        if (!c.knownInAdvance) {
            EXPECT_EQ(doc.inclusionVolumes[0], -1);
        }
    }
}

TEST_F(DocumentModel, MapsGrowWhenContrastsAreAddedDuringTheRun) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{12, 18}, {26, 32}});
    // B shares only A's first interval. A's second one makes the two predictors differ, so that
    // the fit can tell them apart.
    addCondition(doc, "B", 0, 0, 0, {{12, 18}});
    prepareDesign(doc, 1, 1);
    doc.ProtocolFile = "run.prt";
    startRun();
    for (int n = 0; n < 30; n++)
        doc.updateIncrementalGLM(n);
    EXPECT_EQ(doc.nrOfUsableContrasts, 2);
    doc.createAutomaticContrasts(2); // appends A vs. Rest, B vs. Rest and B vs. A
    // Selects the new "B vs. A" too, which would otherwise start unselected. With the two old
    // contrasts that makes five maps instead of two.
    std::fill(doc.contrastSelected.begin(), doc.contrastSelected.end(), 1);
    // Tells the next step to set the contrasts up again although no predictor enters, and the map
    // buffer has to grow with them.
    doc.contrastsChangedDuringRun = true;
    EXPECT_TRUE(doc.updateIncrementalGLM(30).contrastsSetUp);
    EXPECT_EQ(doc.nrOfUsableContrasts, 5);
    // Contrast 4 (B vs. A) is the fifth map; contrasts 2 and 3 repeat 0 and 1.
    EXPECT_FLOAT_EQ(map(2, 7), map(0, 7));
    EXPECT_NE(map(4, 7), 0.0f);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentModel, RoiMeansAndBestVoxels) {
    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{12, 18}, {26, 32}});
    prepareDesign(doc, 1, 1);
    doc.ProtocolFile = "run.prt";
    startRun();
    auto* roi = new TimeCoursePlotDlg(&window);
    doc.roiPlots.append(roi);
    doc.NrOfROIs = 1;
    roi->nrOfTimePoints = doc.NrOfVolumes;
    roi->values.fill(0.0f, doc.NrOfVolumes);
    roi->voxelX = {0, 1, 2, 0};
    roi->voxelY = {0, 0, 0, 1};
    roi->voxelZ = {1, 1, 1, 1}; // voxels 6, 7, 8, 9
    roi->nrOfVoxels[0] = 4;
    // A quarter of the four voxels: once they are ranked, the mean uses a single voxel.
    roi->topVoxelRatio = 0.25f;

    std::vector<float> sums(static_cast<size_t>(doc.NrOfVolumes));
    // The mean comes before the fit and the ranking, so it uses the ranking of the volume before.
    // At the refit volume it still covers all four voxels.
    for (int n = 0; n < doc.NrOfVolumes; n++) {
        doc.setROIMeanTimeCourse(roi, n, sums.data(), true);
        const QtMendrelDoc::IncrementalGLMStep step = doc.updateIncrementalGLM(n);
        doc.rankROIVoxels(doc.betaMaps, doc.currentNrOfPredictors);
        EXPECT_EQ(roi->sortedVoxelList.isEmpty(), !step.mapsComputed) << n;
    }
    // Ranked by |task beta| / constant: voxel 7 (40 / 500) leads.
    ASSERT_EQ(roi->sortedVoxelList.size(), 4);
    // The list holds positions within the ROI, not voxel numbers: position 1 is voxel 7. Voxels 6
    // and 9 are constant and voxel 8 is masked, so none of them has a task beta to speak of.
    EXPECT_EQ(roi->sortedVoxelList.first(), 1);
    // The last mean used the best voxel only; the ones before the ranking used all four.
    const int last = doc.NrOfVolumes - 1;
    EXPECT_FLOAT_EQ(roi->getValue(0, last), static_cast<float>(doc.volumeData[last][7]));
    EXPECT_EQ(doc.sumROITimeCourse(roi, sums.data(), -1, false), 4);
    // Clears what the call before added, so that sums[0] holds this call's result and sums[1]
    // shows whether other volumes were touched.
    std::fill(sums.begin(), sums.end(), 0.0f);
    EXPECT_EQ(doc.sumROITimeCourse(roi, sums.data(), 0, false), 4);
    // The task is still 0 at volume 0, so voxel 7 is 500 and the sum 41150. It is a sum over all
    // four voxels, although a ranking exists by now.
    EXPECT_FLOAT_EQ(sums[0], 40000.0f + doc.volumeData[0][7] + 50.0f + 600.0f);
    EXPECT_EQ(sums[1], 0.0f);
}

// Sets LC_NUMERIC for the life of the object and puts the previous setting back.
class NumericLocale {
public:
    // A null name only asks for the current setting. It is copied into a string because the next
    // setlocale call may overwrite the returned text.
    explicit NumericLocale(const char* name) : previous(std::setlocale(LC_NUMERIC, nullptr)) {
        // If the locale is not installed, setlocale returns null and changes nothing.
        active = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
    // A copy would put the setting back a second time, possibly after someone else has changed it.
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    bool isActive() const { return active; }

private:
    std::string previous;
    bool active = false;
};

TEST_F(DocumentModel, DesignFilesKeepTheDecimalPointInACommaLocale) {
    const NumericLocale german("de_DE.UTF-8");
    if (!german.isActive())
        GTEST_SKIP() << "The locale de_DE.UTF-8 is not installed on this machine (scripts/install-deps generates it); "
                        "the design files could not be written under a comma-decimal locale.";
    // Confirms that the C library really writes a comma now; otherwise correct files would prove
    // nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the C library does not format with the locale's comma";

    addCondition(doc, "Rest", 0, 0, 0, {});
    addCondition(doc, "A", 0, 0, 0, {{10, 10}});
    prepareDesign(doc, 1, 1);
    doc.createPredictorsFromProtocol();
    doc.createConfoundPredictors();
    const QList<QByteArray> lines = readBytes(QDir(folder.path()).filePath("Realtime_DesignMatrix.txt")).split('\n');
    ASSERT_EQ(lines.size(), 41);
    EXPECT_EQ(lines[0], "0.000000  1.000000  -1.000000  ");
    const QRegularExpression decimal(QStringLiteral("^-?[0-9]+\\.[0-9]{6}$"));
    for (qsizetype t = 0; t < 40; t++) {
        const QList<QByteArray> values = lines[t].split(' ');
        for (const QByteArray& value : values) {
            // Two spaces follow each value, so splitting at one space also yields empty pieces.
            if (!value.isEmpty()) {
                EXPECT_TRUE(decimal.match(QString::fromLatin1(value)).hasMatch()) << t << ": " << value.toStdString();
            }
        }
    }

    const QString rtc = QDir(folder.path()).filePath("run.rtc");
    // Two volumes of two columns: the first is 0.5 * t, the second always -1.25. The wide form
    // puts four spaces before each value.
    const QByteArray text = formatDesignMatrixFile(
        {"A", "Constant"}, 2, [](int t, int p) { return p == 0 ? 0.5f * static_cast<float>(t) : -1.25f; },
        DesignValueForm::Wide);
    ASSERT_EQ(writeDesignMatrixFile(rtc, text), DesignWriteStatus::Ok);
    EXPECT_TRUE(readBytes(rtc).endsWith("\n    0.000000    -1.250000\n    0.500000    -1.250000\n")) << readBytes(rtc).toStdString();
}

// A failed dump must cost only the file: there is one message, the predictors are built, and an
// earlier dump keeps its contents.
TEST_F(DocumentModel, DesignDumpFailuresAreReportedAndThePredictorsKept) {
    struct Case {
        const char* name;
        bool folderInTheWay; // a folder of the dump's name: the file cannot be made
        rlim_t sizeLimit;    // 0: no limit; else a full disk after that many bytes
        QString message;
        bool withReason;
    };
    const std::vector<Case> cases = {
        {"cannot be made", true, 0,
         "ERROR: Can not open design matrix file \"Realtime_DesignMatrix.txt\" for writing!", false},
        {"disk full", false, 100, "ERROR: Can not write design matrix file \"Realtime_DesignMatrix.txt\" !", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir runFolder;
        ASSERT_TRUE(QDir::setCurrent(runFolder.path())) << c.name;
        if (c.folderInTheWay) {
            ASSERT_TRUE(QDir(runFolder.path()).mkdir("Realtime_DesignMatrix.txt")) << c.name;
        } else {
            ASSERT_TRUE(writeBytes(QDir(runFolder.path()).filePath("Realtime_DesignMatrix.txt"), "earlier run")) << c.name;
        }
        QtMendrelDoc design;
        design.projectType = ".fmr";
        design.TR = 2000.0f;
        design.NrOfVolumes = 40;
        addCondition(design, "Rest", 0, 0, 0, {});
        addCondition(design, "A", 0, 0, 0, {{10, 10}});
        prepareDesign(design, 1, 1);
        design.createPredictorsFromProtocol();
        // Hides the fixture's recorder and starts empty, so it counts only the messages of this
        // case.
        RecordingDialogHandler dialogs;
        {
            // Held by pointer because only one case has a limit. The block ends it before the
            // checks. A line of three values takes 32 bytes, so 40 lines go far beyond 100.
            std::unique_ptr<FileSizeLimit> diskFull;
            if (c.sizeLimit > 0)
                diskFull = std::make_unique<FileSizeLimit>(c.sizeLimit);
            design.createConfoundPredictors();
        }
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.message) << c.name;
        EXPECT_EQ(!dialogs.messages[0].informative.isEmpty(), c.withReason) << c.name;
        const int constant = design.NrOfPredictors; // behind the task predictors
        ASSERT_EQ(design.fullNrOfPredictors, constant + 2) << c.name;
        EXPECT_EQ(design.predictorTimeCourse[constant][0], 1.0f) << c.name << ": the confounds are built all the same";
        EXPECT_EQ(design.predictorTimeCourse[constant + 1][0], -1.0f) << c.name;
        if (!c.folderInTheWay) {
            EXPECT_EQ(readBytes(QDir(runFolder.path()).filePath("Realtime_DesignMatrix.txt")), "earlier run") << c.name;
        }
        // The one entry is the obstructing folder or the earlier dump; a failed write may leave no
        // partial file beside it.
        EXPECT_EQ(QDir(runFolder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 1) << c.name;
    }
    // The last case's folder is already removed, so the working folder goes back to the fixture's.
    QDir::setCurrent(folder.path());
}

} // namespace
