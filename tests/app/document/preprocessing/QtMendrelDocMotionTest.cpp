// The document's motion correction, smoothing and motion parameter file operations, driven as the
// real-time loop drives them.
#include "app/document/QtMendrelDoc.h"

#include "scanner/preprocessing/GaussianSmoothing.h"
#include "scanner/preprocessing/MotionFiles.h"
#include "support/PreprocessingTestVolumes.h"
#include "support/RecordingDialogHandler.h"
#include "scanner/preprocessing/RigidMotion.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace preprocessing_test;

namespace {

// Turns a parameter index into the address of the document's own array pointer, so callers can
// read, free or null it. The local table dies on return, but its entries point into doc. The
// order, translations X, Y, Z and then rotations X, Y, Z, must match the six-value arrays passed
// to the fit and the resampling. p is not checked and must lie in 0 to MotionParameterCount - 1.
float** motionArrays(QtMendrelDoc& doc, int p) {
    float** arrays[MotionParameterCount] = {&doc.motionTranslationX, &doc.motionTranslationY, &doc.motionTranslationZ,
                                            &doc.motionRotationX,    &doc.motionRotationY,    &doc.motionRotationZ};
    return arrays[p];
}

// The run's volumes live in the fixture; the document only points at them.
class DocumentRun {
public:
    explicit DocumentRun(QtMendrelDoc& doc) : doc(doc) {}
    // Detaches the document from the vectors that die with this object, then frees the motion
    // arrays. They are released with std::free, so they have to come from the malloc family. A
    // document that never allocated them passes a null pointer, which free accepts. Nulling the
    // pointers keeps the document, which outlives this object, from holding freed memory.
    ~DocumentRun() {
        doc.volumeData = nullptr;
        doc.motionCorrectionTarget = nullptr;
        for (int p = 0; p < MotionParameterCount; p++) {
            std::free(*motionArrays(doc, p));
            *motionArrays(doc, p) = nullptr;
        }
    }
    // A copy would free the same six arrays a second time.
    DocumentRun(const DocumentRun&) = delete;
    DocumentRun& operator=(const DocumentRun&) = delete;

    // grid.sliceDistance is split into thickness and a gap of 0.5 mm.
    void setUp(const VolumeGrid& grid, const std::vector<std::vector<uint16_t>>& volumes) {
        doc.ResolutionX = grid.columns;
        doc.ResolutionY = grid.rows;
        doc.NrOfSlices = grid.slices;
        doc.InplaneResolutionX = grid.pixelWidth;
        doc.InplaneResolutionY = grid.pixelHeight;
        // For the fixture's grid the slice distance 4.0 becomes a thickness of 3.5 and a gap of
        // 0.5, so code that forgets the gap gets a different voxel size.
        doc.SliceThickness = grid.sliceDistance - 0.5f;
        doc.SliceGap = 0.5f;
        doc.sliceDistance = grid.sliceDistance;
        doc.NrOfVolumes = static_cast<int>(volumes.size());
        // The copy comes before the pointers are taken, because assigning to store may move the
        // volumes' buffers. The document overwrites these copies in place, so the caller's volumes
        // stay as they were.
        store = volumes;
        pointers.clear();
        for (std::vector<uint16_t>& volume : store)
            pointers.push_back(volume.data());
        doc.volumeData = pointers.data();
        // The target is a second copy of the first volume, so later in-place changes to store[0]
        // can't alter the reference. At least one volume is required here.
        target = store[0];
        doc.motionCorrectionTarget = target.data();
    }

    // Starts at 1 because volume 0 is the reference and keeps zero parameters. The order must be
    // ascending, since the fit of volume v starts from the parameters of volume v - 1.
    void correctAll() {
        for (int v = 1; v < doc.NrOfVolumes; v++)
            doc.motionCorrectVolume(v);
    }

    // Dereferences the array without a null check, so the document must have allocated its
    // parameters first, by correcting a volume, by loading a file or by an explicit allocation.
    float parameter(int p, int v) const { return (*motionArrays(doc, p))[v]; }

    QtMendrelDoc& doc;
    std::vector<std::vector<uint16_t>> store;
    // This is the table that doc.volumeData points to. Growing it or store after setUp would leave
    // the document with dangling pointers.
    std::vector<unsigned short*> pointers;
    std::vector<uint16_t> target;
};

class DocumentMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is global and outlives the document, so it is cleared before and after a test.
        // Otherwise the failure provoked in one test would show up in the next.
        motionFitFailed = false;
        ASSERT_TRUE(folder.isValid());
        // The trailing slash is needed because file names are appended directly to this folder.
        doc.TargetFolder = folder.path() + QLatin1Char('/');
        doc.fmrFileName = QStringLiteral("run1.fmr");
        doc.fmrFilePath = doc.TargetFolder + doc.fmrFileName;
        doc.MotionCorrection = true;
    }
    void TearDown() override { motionFitFailed = false; }

    QString logPath() const { return folder.filePath(QStringLiteral("run1_3DMC.log")); }

    // Members are destroyed in reverse order: run goes before doc, whose arrays it still has to
    // free, and the dialog handler outlives both.
    RecordingDialogHandler dialogs;
    QTemporaryDir folder;
    QtMendrelDoc doc;
    DocumentRun run{doc};
    // Non-square pixels and a slice gap: the document's voxel sizes must reach the right axes.
    const VolumeGrid grid{24, 24, 20, 3.5f, 3.0f, 4.0f};
};

// Applies a known motion to make test input. params must hold six values in the order used by
// motionArrays: {1.0f, 0, 0, 0, 0, 1.0f} shifts by 1 along x and rotates by 1 about z. It is taken
// by value so that a braced list can be passed.
std::vector<uint16_t> moved(const std::vector<uint16_t>& volume, const VolumeGrid& grid, std::vector<float> params) {
    std::vector<uint16_t> result(volume.size());
    resampleVolumeRigidBody(volume.data(), result.data(), grid, params.data());
    return result;
}

// Repeats the document's work step by step with the free functions and compares volumes,
// parameters and log for exact equality. That works because both sides run the same arithmetic in
// the same order; changing the start factor or the resampling input on one side breaks it.
TEST_F(DocumentMotionTest, EachVolumeIsFittedFromItsPredecessorsParametersResampledStoredAndLogged) {
    const std::vector<uint16_t> blob = texturedBlob(grid);
    const std::vector<uint16_t> second = moved(blob, grid, {1.2f, -0.8f, 0.6f, 1.5f, -1.0f, 2.0f});
    run.setUp(grid, {blob, moved(blob, grid, {0.5f, 0.3f, -0.4f, -1.0f, 0.8f, 0.5f}), second, second});
    // Saved before the first correction, because the document replaces the volumes in run.store.
    const std::vector<std::vector<uint16_t>> asRead = run.store;

    // The same steps with the logic functions: each fit starts from 0.9 x the previous volume's parameters.
    const MotionSampling sampling = motionSamplingFor(grid);
    QByteArray expectedLog = motionLogHeader(sampling, motionMaxIterations);
    // Row 0 stays zero, so the fit of volume 1 starts from 0.9 x 0 = 0 in each parameter.
    std::vector<std::vector<float>> expectedParams(4, std::vector<float>(MotionParameterCount, 0.0f));
    std::vector<std::vector<uint16_t>> expectedVolumes = asRead;
    MotionFitResult last;
    MotionFitWorkspace workspace;
    workspace.prepare(grid);
    for (int v = 1; v < 4; v++) {
        float params[MotionParameterCount];
        for (int p = 0; p < MotionParameterCount; p++)
            params[p] = 0.9f * expectedParams[v - 1][p];
        // params carries the start values in and the fitted values out. The fit uses the volume as
        // it was read, against the fixed first volume, and not against the corrected predecessor.
        last = estimateRigidMotion(blob.data(), asRead[v].data(), grid, sampling, params, workspace);
        expectedParams[v].assign(params, params + MotionParameterCount);
        resampleVolumeRigidBody(asRead[v].data(), expectedVolumes[v].data(), grid, params);
        // The log counts volumes from 1, so index 1 is written as volume 2.
        expectedLog += motionLogLine(v + 1, last.iterations, params);
    }
    ASSERT_FALSE(last.failed);

    doc.motionCorrectVolume(1);
    // The log on disk is complete after every volume.
    EXPECT_EQ(readFileBytes(logPath()), expectedLog.left(expectedLog.indexOf("-> volume:    3")));
    doc.motionCorrectVolume(2);
    doc.motionCorrectVolume(3);

    EXPECT_EQ(readFileBytes(logPath()), expectedLog);
    EXPECT_TRUE(expectedLog.contains("FullDataSet: Yes\n"));
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(run.store[v], expectedVolumes[v]) << "volume " << v;
        for (int p = 0; p < MotionParameterCount; p++)
            EXPECT_EQ(run.parameter(p, v), expectedParams[v][p]) << "volume " << v << " parameter " << p;
    }
    // Guards against a hollow match in which both sides hold nothing but zeros.
    EXPECT_NE(run.parameter(TranslationX, 1), 0.0f);
    EXPECT_EQ(doc.mcMaxIterations, 10);
    EXPECT_EQ(doc.motionSamplingStep[0], 1);
    EXPECT_EQ(doc.motionSamplingStep[2], 1);
    EXPECT_EQ(doc.motionUsedVoxels, last.usedVoxels);
    EXPECT_FALSE(motionFitFailed);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The empty volume fails the fit after one iteration. The two volumes after it are logged with
// zero iterations and zero parameters, even the good one, so a failure carries through the rest of
// the run. No dialog may interrupt the run; the global flag is what remains for a later report.
TEST_F(DocumentMotionTest, DegenerateVolumesFailQuietlyAndLeaveTheFlagForTheReportAfterTheRun) {
    const std::vector<uint16_t> blob = texturedBlob(grid);
    std::vector<uint16_t> brightVoxel(grid.voxelCount(), 0);
    // A single bright voxel at the middle of the 24 x 24 x 20 grid, with zeros everywhere else.
    brightVoxel[voxelIndex(grid, 12, 12, 10)] = 3000;
    const std::vector<uint16_t> good = moved(blob, grid, {1.0f, 0, 0, 0, 0, 1.0f});
    run.setUp(grid, {blob, std::vector<uint16_t>(grid.voxelCount(), 0), brightVoxel, good});
    const std::vector<std::vector<uint16_t>> asRead = run.store;

    run.correctAll();

    EXPECT_TRUE(motionFitFailed);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    for (int v = 0; v < 4; v++) {
        // Holds even though the volume passes through the resampling, since zero motion must
        // reproduce the voxels exactly.
        EXPECT_EQ(run.store[v], asRead[v]) << "volume " << v << " is resampled with zero motion";
        for (int p = 0; p < MotionParameterCount; p++)
            EXPECT_EQ(run.parameter(p, v), 0.0f) << "volume " << v << " parameter " << p;
    }
    const QByteArray log = readFileBytes(logPath());
    EXPECT_TRUE(log.contains("-> volume:    2   n_its:    1   dx: 0.0000 mm")) << log.toStdString();
    EXPECT_TRUE(log.contains("-> volume:    3   n_its:    0   dx: 0.0000 mm")) << log.toStdString();
    EXPECT_TRUE(log.contains("-> volume:    4   n_its:    0   dx: 0.0000 mm")) << log.toStdString();
}

TEST_F(DocumentMotionTest, ALogThatCannotBeCreatedLeavesTheVolumeAsRead) {
    // The folder is never created, so opening the log fails while the rest of the document stays
    // valid.
    doc.TargetFolder = folder.filePath(QStringLiteral("missing")) + QLatin1Char('/');
    const std::vector<uint16_t> blob = texturedBlob(grid);
    run.setUp(grid, {blob, moved(blob, grid, {1.0f, 0, 0, 0, 0, 0})});
    const std::vector<uint16_t> asRead = run.store[1];

    doc.motionCorrectVolume(1);

    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Can not open motion correction log file."));
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    // The volume was shifted by 1 before the call, so a correction that ran regardless of the
    // missing log would change it.
    EXPECT_EQ(run.store[1], asRead);
    for (int p = 0; p < MotionParameterCount; p++)
        EXPECT_EQ(run.parameter(p, 1), 0.0f);
}

TEST_F(DocumentMotionTest, AFailedLogWriteIsReportedOnceAndTheRunGoesOnWithoutItsLog) {
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // The link makes the log open normally while writing to it fails for lack of space, which
    // separates a write error from an open error.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), logPath()));
    const std::vector<uint16_t> blob = texturedBlob(grid);
    run.setUp(grid, {blob, moved(blob, grid, {1.0f, 0, 0, 0, 0, 0}), moved(blob, grid, {0, 1.0f, 0, 0, 0, 0})});

    run.correctAll();

    // Two volumes are corrected but one warning is expected, so the log must be given up after its
    // first failure.
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Can not write motion correction log file."));
    // Non-zero shifts in both volumes show that fitting went on after the log was lost.
    EXPECT_NE(run.parameter(TranslationX, 1), 0.0f);
    EXPECT_NE(run.parameter(TranslationY, 2), 0.0f);
}

TEST_F(DocumentMotionTest, SmoothingUsesTheDocumentsPixelSizesAndSliceThicknessPlusGap) {
    const VolumeGrid smoothingGrid{15, 11, 7, 2.0f, 3.0f, 3.5f};
    const std::vector<uint16_t> volume = randomVolume(smoothingGrid, 0, 65535, 8);
    run.setUp(smoothingGrid, {volume, volume});
    // The expected result uses 3.0 + 0.5 = 3.5 as the slice distance, so picking up 99 would give
    // different voxels.
    doc.sliceDistance = 99.0f; // not the smoothing's slice distance
    doc.SpatialSmoothingFWHM = 8.0f;
    std::vector<uint16_t> expected = volume;
    SmoothingScratch scratch;
    scratch.prepare(smoothingGrid);
    ASSERT_TRUE(smoothVolumeGaussian(expected.data(), smoothingGrid, 8.0f, scratch));

    EXPECT_TRUE(doc.spatialGaussianSmoothing(1));
    EXPECT_EQ(run.store[1], expected);
    // Smoothing volume 1 must not spill into its neighbour, which held the same data.
    EXPECT_EQ(run.store[0], volume);

    doc.SpatialSmoothingFWHM = 250.0f; // 125 voxels wide in x: beyond the kernel limit
    EXPECT_FALSE(doc.spatialGaussianSmoothing(0));
    EXPECT_EQ(run.store[0], volume);
    EXPECT_FALSE(doc.spatialGaussianSmoothing(2));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

class DocumentMotionFileTest : public DocumentMotionTest {
protected:
    // Gives each parameter and volume its own value, so swapped arrays or rows are noticed. With
    // offset 7, volume 4 and parameter 0 it yields 7 + 0.25 x 4 - 0 = 8. Volume 0 is left as
    // allocated, and the save test expects it to be zero. The ASSERT leaves this helper only, not
    // the calling test.
    void fillParameters(QtMendrelDoc& target, int volumes, float offset) {
        target.NrOfVolumes = volumes;
        target.allocMotionCorrectionParameters();
        ASSERT_NE(target.motionTranslationX, nullptr);
        for (int p = 0; p < MotionParameterCount; p++)
            for (int v = 1; v < volumes; v++)
                (*motionArrays(target, p))[v] = offset + 0.25f * static_cast<float>(v) - 0.5f * static_cast<float>(p);
    }
    QString rtcPath() const { return folder.filePath(QStringLiteral("run1_3DMC.rtc")); }
};

TEST_F(DocumentMotionFileTest, SavedParametersReadBackIntoARunOfTheSameLengthOnly) {
    fillParameters(doc, 3, 0.0f);
    doc.saveMotionCorrectionParameters();
    const QByteArray saved = readFileBytes(rtcPath());
    EXPECT_TRUE(saved.startsWith("FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  6\n"
                                 "NrOfDataPoints:  3\n\n"))
        << saved.toStdString();
    // This row belongs to volume 0, which fillParameters skips.
    EXPECT_TRUE(saved.contains("\n0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"));

    QtMendrelDoc reloaded;
    // Present to free the arrays that loading allocates; this document has no volumes.
    DocumentRun reloadedOwner(reloaded);
    reloaded.fmrFilePath = doc.fmrFilePath;
    reloaded.NrOfVolumes = 3;
    reloaded.MotionCorrection = true;
    ASSERT_TRUE(reloaded.loadMotionCorrectionParameters());
    EXPECT_TRUE(reloaded.MotionCorrection);
    for (int p = 0; p < MotionParameterCount; p++)
        for (int v = 0; v < 3; v++)
            EXPECT_FLOAT_EQ(reloadedOwner.parameter(p, v), run.parameter(p, v)) << p << ' ' << v;

    QtMendrelDoc longer;
    DocumentRun longerOwner(longer);
    longer.fmrFilePath = doc.fmrFilePath;
    // The file holds 3 data points and this run has 5 volumes, so loading has to refuse, switch
    // correction off and keep the values already held.
    fillParameters(longer, 5, 7.0f);
    longer.MotionCorrection = true;
    EXPECT_FALSE(longer.loadMotionCorrectionParameters());
    EXPECT_FALSE(longer.MotionCorrection);
    EXPECT_EQ(longerOwner.parameter(TranslationX, 4), 8.0f) << "the held parameters were touched";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(DocumentMotionFileTest, ReaderFailuresWarnAndSwitchMotionCorrectionOff) {
    // Starts with the line break that makes the blank line after the header, then gives six
    // predictor names and one row of values.
    const QByteArray names = "\n\"a\" \"b\" \"c\" \"d\" \"e\" \"f\"\n0 0 0 0 0 0\n";
    struct Case {
        const char* name;
        QByteArray content; // empty: no file
        QString message;
    };
    const std::vector<Case> cases = {
        {"no file", "", "ERROR: Can not open .rtc file for loading motion correction parameters !"},
        {"version 1", "FileVersion: 1\nType: DesignMatrix\nNrOfPredictors: 6\nNrOfDataPoints: 1\n" + names,
         "ERROR: RTC file version not supported !"},
        {"not a design matrix", "FileVersion: 2\nType: Protocol\nNrOfPredictors: 6\nNrOfDataPoints: 1\n" + names,
         "ERROR: RTC does not contain a design matrix definition !"},
        {"seven predictors", "FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: 7\nNrOfDataPoints: 1\n" + names,
         "ERROR: RTC must contain 6 predictors (3 translations and 3 rotations)."},
        {"values missing", "FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: 6\nNrOfDataPoints: 1\n\n\"a\"",
         "ERROR: RTC file does not contain six valid numbers for every volume !"},
    };
    for (const Case& c : cases) {
        // The case without a file relies on this, and the others start from a clean path.
        QFile::remove(rtcPath());
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeFileBytes(rtcPath(), c.content));
        }
        dialogs.clear();
        doc.NrOfVolumes = 1;
        // Switched on again in each round, because a failed load turns it off.
        doc.MotionCorrection = true;
        EXPECT_FALSE(doc.loadMotionCorrectionParameters()) << c.name;
        EXPECT_FALSE(doc.MotionCorrection) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, c.message) << c.name;
        EXPECT_TRUE(dialogs.messages[0].informative.isEmpty()) << c.name;
        // A failed load must not leave arrays behind in a document that had none.
        EXPECT_EQ(doc.motionTranslationX, nullptr) << c.name;
    }
}

TEST_F(DocumentMotionFileTest, SavingWithoutParametersWritesNothingAndAFailedSaveWarns) {
    // Nothing was allocated yet, which counts as nothing to save and not as an error.
    doc.saveMotionCorrectionParameters();
    EXPECT_FALSE(QFile::exists(rtcPath()));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    fillParameters(doc, 2, 0.0f);
    // The .rtc path is derived from fmrFilePath, unlike the log, which goes to TargetFolder.
    // Pointing this path at a missing folder is therefore enough to make the save fail.
    doc.fmrFilePath = folder.filePath(QStringLiteral("missing/run1.fmr"));
    doc.saveMotionCorrectionParameters();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not open .rtc file for saving motion correction parameters !"));
}

} // namespace
