/*
 * These tests drive a document object through its public fields: each sets dimensions, buffers or
 * flags by hand, calls a method and reads the fields back. Constructing a document makes it the
 * current one and resets the main window's multi-run data, so tests that need a window create it
 * before the document. Volume tests set the counts and resolutions first, because allocation takes
 * its sizes from them. Tests of running out of memory run in a child process, since there the
 * process ends by itself or the block exits explicitly. Buffers that tests hang on a document are
 * handed over to it and not freed here.
 */
#include "app/document/QtMendrelDoc.h"
#include "support/ClusterTestSupport.h"
#include "app/window/Kestrion.h"
#include "core/NumericArrays.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QDoubleSpinBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The main window registers itself for getMainWindow(); unregistered again when the test ends.
// Allocation failures must reach the program's own handling, also under the address sanitizer.
void letAllocationsFail() {
    // The last argument replaces a value that is already set, and the variable stays changed for
    // the rest of this process.
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
}

TEST(QtMendrelDoc, NewDocumentHasItsInitialValues) {
    QtMendrelDoc d;
    // The constructor itself registers the document; no call here does it.
    EXPECT_EQ(currentDocument, &d);
    EXPECT_EQ(d.parent(), nullptr);
    EXPECT_EQ(d.NrOfVolumes, 1);
    EXPECT_EQ(d.NrOfSlices, 16);
    EXPECT_EQ(d.TR, 3000.0f);
    EXPECT_EQ(d.Threshold, 3.4f);
    EXPECT_EQ(d.upperThreshold, 8.0f);
    EXPECT_EQ(d.ClusterSizePixels, 6);
    EXPECT_EQ(d.intensityThreshold, 100);
    EXPECT_EQ(d.fmrFilePath, "realtime.fmr");
    EXPECT_EQ(d.Prefix, "realtime_slice-");
    EXPECT_EQ(d.glmFileName, "ksr.glm");
    EXPECT_EQ(d.LoadAMRFile, "<none>");
    EXPECT_EQ(d.Experiment, "<untitled>");
    EXPECT_EQ(d.volumeData, nullptr);
    EXPECT_EQ(d.intensityMask, nullptr);
    // The display tables are filled by the constructor.
    const struct {
        // The expected greys agree with level * 255 / 215 without the fraction: 6 gives 7.1 and so
        // 7, 104 gives 123.3 and so 123, and 215 reaches the full 255.
        int level;
        int grey;
    } levels[] = {{0, 0}, {1, 1}, {6, 7}, {104, 123}, {215, 255}};
    for (const auto& l : levels)
        EXPECT_EQ(d.greyLUT[1][l.level], l.grey) << l.level;
    EXPECT_EQ(d.mapColorRamp[1][9], 255);
    EXPECT_EQ(d.mapColorRamp[2][10], 255);

    // The newest document takes over as the current one, even while the earlier one still exists.
    QtMendrelDoc newer;
    EXPECT_EQ(currentDocument, &newer);
}

TEST(QtMendrelDoc, ConstructingResetsTheMainWindowsMultiRunProject) {
    // The window has to exist and hold stale values before the document is constructed, because it
    // is the constructor that clears them.
    ScopedMainWindow main;
    main.window.multiRunProjectName = "joint";
    main.window.multiRunGLMBase = "/t/joint";
    main.window.nrOfMergeFiles = 3;
    QtMendrelDoc d;
    EXPECT_EQ(main.window.multiRunProjectName, "");
    EXPECT_EQ(main.window.multiRunGLMBase, "");
    EXPECT_EQ(main.window.nrOfMergeFiles, 0);
}

TEST(QtMendrelDoc, VolumeStoreIsZeroedAndReplaced) {
    QtMendrelDoc d;
    d.projectType = ".fmr";
    d.NrOfVolumes = 3;
    d.NrOfSlices = 2;
    d.ResolutionY = 3;
    d.ResolutionX = 4;
    // A volume holds slices * rows * columns samples, here 2 * 3 * 4 = 24, which is the bound of
    // the loops below.
    d.allocateVolumes();
    ASSERT_NE(d.volumeData, nullptr);
    EXPECT_EQ(d.allocatedVolumeCount, 3);
    for (int v = 0; v < 3; v++) {
        for (int i = 0; i < 24; i++)
            EXPECT_EQ(d.volumeData[v][i], 0) << v << " " << i;
    }
    // Each volume holds its own samples: none overlaps another.
    for (int v = 0; v < 3; v++)
        std::fill(d.volumeData[v], d.volumeData[v] + 24, static_cast<unsigned short>(1000 + v));
    // Checking starts only after every volume is written. If volume 1 began inside volume 0, for
    // example, volume 0 would now contain some 1001 instead of 1000 throughout.
    for (int v = 0; v < 3; v++)
        EXPECT_TRUE(std::all_of(d.volumeData[v], d.volumeData[v] + 24, [v](unsigned short s) { return s == 1000 + v; }))
            << v;
    // A second store (fewer volumes) replaces the first.
    d.NrOfVolumes = 2;
    // The caller frees nothing before allocating again; replacing the earlier store is up to the
    // document.
    d.allocateVolumes();
    EXPECT_EQ(d.allocatedVolumeCount, 2);
    // The last sample of volume 1 was 1001 in the first store, so a zero here shows that the
    // second store is cleared too.
    EXPECT_EQ(d.volumeData[1][23], 0);
}

// Whether the system holds every page that lies wholly inside the volume.
bool volumePagesPresent(const unsigned short* volume, std::size_t bytes) {
    // The page size is a power of two, which the masks below depend on.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so pages shared with a neighbouring volume are
    // left out. With pages of 4096 bytes, a volume of 327680 bytes at address 5000 is checked from
    // 8192 to 331776, which is 79 pages.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(volume) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(volume) + bytes) & ~(page - 1);
    // mincore writes one byte for each page.
    std::vector<unsigned char> present((end - first) / page);
    // mincore needs a start address on a page boundary, which the rounding provides. If the call
    // fails, the volume counts as not present.
    if (end <= first || mincore(reinterpret_cast<void*>(first), end - first, present.data()) != 0)
        return false;
    // Only the lowest bit of each byte tells whether the page is resident; the other bits are
    // reserved and must be masked off.
    return std::all_of(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// After volume n the pages of the store up to volume n + 4 are present (in order from the first
// volume, which a run has written by then), none later: the memory grows with the run, not at its
// start; a new store starts over.
TEST(QtMendrelDoc, PagesOfTheNextVolumesAreMadePresentAfterEachVolume) {
    QtMendrelDoc d;
    d.projectType = ".fmr";
    d.NrOfVolumes = 12;
    d.NrOfSlices = 40;
    d.ResolutionY = 64;
    d.ResolutionX = 64;
    // This is 327680 bytes, many pages for each volume, so enough whole pages remain after the
    // partly covered ones at both ends are dropped.
    const std::size_t bytes = 64 * 64 * 40 * sizeof(unsigned short);
    struct Case {
        const char* name;
        // When false, the case goes on with the store, and the pages already present, of the case
        // before it.
        bool newStore;
        int after;
        // Both ends are inclusive; volumes outside this range must not be fully present.
        int firstReady, lastReady;
    };
    // The order matters, because pages stay present from case to case. After volume 5 the range
    // reaches 5 + 4 = 9; after volume 9 it would reach 13 but stops at the last volume, 11. The
    // new store then shows that volumes 7 to 11 are absent again.
    const std::vector<Case> cases = {
        {"the run's first volume", true, 0, 0, 4},
        {"a later volume", false, 5, 0, 9},
        {"near the end of the store", false, 9, 0, 11},
        {"a new store", true, 2, 0, 6},
    };
    for (const Case& c : cases) {
        if (c.newStore)
            d.allocateVolumes();
        d.prepareVolumesAfter(c.after);
        // The pages may be looked at only after this wait; otherwise the result would depend on
        // how far the preparation has come.
        d.volumePages.waitUntilPrepared();
        // The check must not read any samples, since touching a page would itself make it present.
        // Asking mincore leaves the pages as they are.
        for (int v = 0; v < 12; v++)
            EXPECT_EQ(volumePagesPresent(d.volumeData[v], bytes), v >= c.firstReady && v <= c.lastReady)
                << c.name << ", volume " << v;
    }
}

TEST(QtMendrelDocDeathTest, VolumeStoreWithoutMemoryEndsTheProcess) {
    letAllocationsFail();
    // Each volume would need 4096 * 65536 * 65536 samples of two bytes, or 32 TiB. The block runs
    // in a child process, which has to exit with code 1 and write the message to stderr; the
    // brackets are escaped because the text is a regular expression.
    EXPECT_EXIT(
        {
            QtMendrelDoc d;
            d.NrOfVolumes = 2;
            d.NrOfSlices = 4096;
            d.ResolutionY = 65536;
            d.ResolutionX = 65536;
            d.allocateVolumes();
        },
        ::testing::ExitedWithCode(1), "\\[critical\\] ERROR: Insufficient memory for creating slice time courses!");
}

TEST(QtMendrelDoc, PredictorsFromTheDesignMatrix) {
    QtMendrelDoc d;
    d.NrOfVolumes = 4;
    d.fullNrOfPredictors = 3;
    // The bounds are inclusive: rows 0 to 3 are the time points and columns 0 to 2 the predictors.
    d.designMatrix = matrix(0, 3, 0, 2);
    for (int t = 0; t < 4; t++) {
        for (int p = 0; p < 3; p++)
            d.designMatrix[t][p] = static_cast<float>(10 * t + p);
    }
    // Each matrix column becomes an array of its own, indexed by predictor first and then time.
    // The cell in row 3, column 2 holds 32 and ends up in predictorTimeCourse[2][3].
    d.setPredictorsFromDesignMatrix();
    d.setPredictorsFromDesignMatrix(); // the earlier arrays are freed, not leaked
    for (int p = 0; p < 3; p++) {
        ASSERT_NE(d.predictorTimeCourse[p], nullptr);
        for (int t = 0; t < 4; t++)
            EXPECT_EQ(d.predictorTimeCourse[p][t], static_cast<float>(10 * t + p)) << p << " " << t;
    }
    // Entries past the number of predictors stay null.
    EXPECT_EQ(d.predictorTimeCourse[3], nullptr);

    // More columns than the predictor table holds: refused, the predictors stay.
    RecordingDialogHandler dialogs;
    // The matrix still has three columns, so the refusal has to come before any column beyond them
    // is read.
    d.fullNrOfPredictors = 51;
    d.setPredictorsFromDesignMatrix();
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: The design has 51 predictors; at most 50 are supported!"});
    EXPECT_EQ(d.predictorTimeCourse[3], nullptr);
    // Predictor 0 at time 3 keeps its value 10 * 3 + 0 from the earlier call.
    EXPECT_EQ(d.predictorTimeCourse[0][3], 30.0f);
    // The count again matches the matrix before the document is destroyed.
    d.fullNrOfPredictors = 3;
}

TEST(QtMendrelDoc, IntensityMaskOfTheFirstVolume) {
    const struct {
        const char* name;
        int slices;
        // The first and last slices never enter the mask, and each inner slice contributes two
        // voxels. Two slices have no inner one and give 0, three give 2, and five give 3 * 2 = 6.
        int masked; // voxels in the mask
    } cases[] = {{"two slices", 2, 0}, {"three slices", 3, 2}, {"five slices", 5, 6}};
    for (const auto& c : cases) {
        QtMendrelDoc d;
        d.projectType = ".fmr";
        d.NrOfVolumes = 2;
        d.NrOfSlices = c.slices;
        d.ResolutionY = 2;
        d.ResolutionX = 2;
        d.allocateVolumes();
        for (int v = 0; v < 2; v++) {
            for (int z = 0; z < c.slices; z++) {
                // 100 is the threshold itself; volume 1 is not looked at.
                const unsigned short samples[4] = {100, 101, 65535, static_cast<unsigned short>(v == 0 ? 0 : 500)};
                for (int i = 0; i < 4; i++)
                    d.volumeData[v][z * 4 + i] = samples[i];
            }
        }
        // The document still has its initial intensityThreshold of 100, and a voxel must lie above
        // it, not on it.
        d.createIntensityMask();
        d.createIntensityMask(); // replaces the mask without a leak
        ASSERT_NE(d.intensityMask, nullptr) << c.name;
        int masked = 0;
        for (int i = 0; i < 4 * c.slices; i++) {
            masked += d.intensityMask[i];
            const int z = i / 4;
            const bool inner = z > 0 && z < c.slices - 1;
            // Position 0 equals the threshold and drops out. Positions 1 and 2 pass; 65535 would
            // fail if it were taken as a signed 16-bit number. Position 3 is 0 in the first volume
            // and 500 in the second, so a 1 there would mean that the wrong volume was read.
            EXPECT_EQ(d.intensityMask[i], inner && (i % 4 == 1 || i % 4 == 2) ? 1 : 0) << c.name << " " << i;
        }
        EXPECT_EQ(masked, c.masked) << c.name;
    }

    // Without any volumes a mask is still created, with 3 * 2 * 2 = 12 voxels that are all zero.
    QtMendrelDoc empty;
    empty.NrOfSlices = 3;
    empty.ResolutionX = 2;
    empty.ResolutionY = 2;
    empty.createIntensityMask();
    ASSERT_NE(empty.intensityMask, nullptr);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(empty.intensityMask[i], 0);
}

TEST(QtMendrelDocDeathTest, IntensityMaskWithoutMemoryWarnsAndLeavesNoMask) {
    letAllocationsFail();
    // The child exits with 0 only if exactly one warning with this text was recorded and the mask
    // is null, otherwise with 3. _Exit skips destructors and exit handlers, which is why the
    // output is flushed first. The empty pattern accepts any stderr output.
    EXPECT_EXIT(
        {
            RecordingDialogHandler dialogs;
            QtMendrelDoc d;
            d.NrOfSlices = 4096;
            d.ResolutionY = 65536;
            d.ResolutionX = 65536;
            d.createIntensityMask();
            const bool reported = dialogs.messages.size() == 1 && dialogs.messages[0].kind == MessageKind::Warning &&
                                  dialogs.messages[0].text == "ERROR: Insufficient memory for creating contrast maps!";
            std::fflush(nullptr);
            std::_Exit(reported && d.intensityMask == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QtMendrelDoc, CountsVoxelsOfALabel) {
    QtMendrelDoc d;
    // A document that has no functional volume yet counts zero voxels.
    EXPECT_EQ(d.countFunctionalVolumeVoxels(-1), 0);
    d.ResolutionX = 2;
    d.ResolutionY = 2;
    d.DimZ = 2;
    d.functionalVolume3D = static_cast<unsigned char*>(std::malloc(8));
    const unsigned char labels[8] = {0, 3, 3, 255, 1, 255, 3, 2};
    std::copy(labels, labels + 8, d.functionalVolume3D);
    // Minus one covers several labels at once and must be recognised before the label is narrowed
    // to a byte. Narrowed, it would become 255 and give 2, as in the last check.
    EXPECT_EQ(d.countFunctionalVolumeVoxels(-1), 6);
    EXPECT_EQ(d.countFunctionalVolumeVoxels(3), 3);
    // The label is reduced to a byte, so 259 - 256 = 3 finds the same three voxels as label 3.
    EXPECT_EQ(d.countFunctionalVolumeVoxels(259), 3);
    EXPECT_EQ(d.countFunctionalVolumeVoxels(255), 2);
}

TEST(QtMendrelDoc, PluginMapsThresholdReachesTheSpinBoxesSilently) {
    const struct {
        const char* name;
        float pluginThreshold;
        // A plugin threshold that reaches or passes the initial upper threshold of 8.0 moves the
        // upper one to one above itself: 8.0 gives 9.0 and 12.5 gives 13.5. With 5.0 the upper
        // threshold stays at 8.0.
        float upper;
        double upperShown;
    } cases[] = {
        {"equal to the upper threshold", 8.0f, 9.0f, 9.0},
        {"above it", 12.5f, 13.5f, 13.5},
        {"below it", 5.0f, 8.0f, 10.0},
    };
    for (const auto& c : cases) {
        ScopedMainWindow main;
        auto* lower = new QDoubleSpinBox(&main.window);
        // No pointer to the spin boxes is passed to the document, so the object names and the
        // parent window are what identify them.
        lower->setObjectName("ThresholdSpBx");
        auto* upper = new QDoubleSpinBox(&main.window);
        upper->setObjectName("ColorMaxThresholdSpBx");
        // This differs from the document's upper threshold of 8.0, so the case below it can show
        // that the box is left untouched and not merely set to the same value.
        upper->setValue(10.0);
        int emitted = 0;
        // The connections are made after the box got its starting value, so only changes made by
        // the document are counted.
        QObject::connect(lower, &QDoubleSpinBox::valueChanged, [&] { emitted++; });
        QObject::connect(upper, &QDoubleSpinBox::valueChanged, [&] { emitted++; });
        main.window.pluginMapsThreshold = c.pluginThreshold;
        QtMendrelDoc d;
        d.applyPluginMapsThreshold();
        EXPECT_EQ(d.Threshold, c.pluginThreshold) << c.name;
        EXPECT_EQ(d.upperThreshold, c.upper) << c.name;
        EXPECT_DOUBLE_EQ(lower->value(), c.pluginThreshold) << c.name;
        EXPECT_DOUBLE_EQ(upper->value(), c.upperShown) << c.name;
        EXPECT_EQ(emitted, 0) << c.name;
    }
}

TEST(QtMendrelDoc, DeletingADocumentReleasesEverythingAndItsRoiWindows) {
    ScopedMainWindow main;
    // The document lives on the heap so that the test can delete it while the main window still
    // exists.
    auto* d = new QtMendrelDoc;
    d->projectType = ".fmr";
    d->NrOfVolumes = 3;
    d->NrOfSlices = 3;
    d->ResolutionX = 2;
    d->ResolutionY = 2;
    d->allocateVolumes();
    d->createIntensityMask();
    // No expectation covers the release of the plain buffers from here on; a missed one shows up
    // only under a leak checker, a wrong one as a crash or a sanitizer report.
    d->mapValues = static_cast<float*>(std::calloc(24, sizeof(float)));
    d->clusterSizeImages[0] = static_cast<int*>(std::calloc(4, sizeof(int)));
    // Only a low and a high entry are filled, with null entries between them, so the release has
    // to go through the table and cope with gaps. The predictor table below is treated the same
    // way.
    d->clusterSizeImages[255] = static_cast<int*>(std::calloc(4, sizeof(int)));
    d->firstVolume = static_cast<unsigned short*>(std::calloc(12, sizeof(unsigned short)));
    d->functionalVolume3D = static_cast<unsigned char*>(std::calloc(8, 1));
    d->conditions.resize(2);
    d->NrOfConditions = 2;
    d->multiRunConditions.resize(2);
    d->sliceCache = static_cast<unsigned short**>(std::calloc(2, sizeof(unsigned short*)));
    for (int t = 0; t < 2; t++)
        d->sliceCache[t] = static_cast<unsigned short*>(std::calloc(4, sizeof(unsigned short)));
    // The count has to match the number of inner arrays allocated above.
    d->sliceCacheCount = 2;
    d->designMatrix = matrix(0, 2, 0, 1);
    d->inverseDesign = matrix(0, 1, 0, 1);
    d->glmValues = static_cast<float*>(std::calloc(7 * 12, sizeof(float)));
    d->motionTranslationX = static_cast<float*>(std::calloc(3, sizeof(float)));
    d->motionRotationZ = static_cast<float*>(std::calloc(3, sizeof(float)));
    d->predictorTimeCourse[0] = static_cast<float*>(std::calloc(3, sizeof(float)));
    d->predictorTimeCourse[49] = static_cast<float*>(std::calloc(3, sizeof(float)));
    d->mcWorkVolume1 = static_cast<short*>(std::calloc(12, sizeof(short)));
    d->mcDerivativeVolumes[5] = static_cast<float*>(std::calloc(12, sizeof(float)));
    d->betaMaps = static_cast<double*>(std::calloc(12, sizeof(double)));
    d->pluginMaps = static_cast<float*>(std::calloc(12, sizeof(float)));
    d->nrOfPluginMaps = 1;
    d->slicePixmaps.append(QImage(2, 2, QImage::Format_RGB32));

    // The plots are children of the main window, and a QPointer turns null as soon as its object
    // is destroyed.
    QPointer<TimeCoursePlotDlg> first = new TimeCoursePlotDlg(&main.window);
    QPointer<TimeCoursePlotDlg> second = new TimeCoursePlotDlg(&main.window);
    for (TimeCoursePlotDlg* plot : {first.data(), second.data()}) {
        // Plot and document refer to each other, so deleting the document must leave no plot
        // behind that still points to it.
        plot->document = d;
        d->roiPlots.append(plot);
    }
    d->NrOfROIs = 2;

    delete d;
    // The main window is still alive here, so the plots can only have gone because of the
    // document.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    // Deleting the current document clears the global pointer instead of leaving it dangling.
    EXPECT_EQ(currentDocument, nullptr);
}

TEST(QtMendrelDoc, ResetGlmEmptiesTheGlmState) {
    QtMendrelDoc d;
    d.designMatrix = matrix(0, 4, 0, 1);
    d.inverseDesign = matrix(0, 1, 0, 1);
    d.glmValues = static_cast<float*>(std::calloc(7, sizeof(float)));
    d.glmNrOfPredictors = 2;
    d.glmNrOfTimePoints = 5;
    d.glmNrOfStudies = 1;
    // The flag, version and resolution start with values other than those expected after the
    // reset, so that each change can be seen.
    d.glmHeaderFlag1 = true;
    d.glmFileVersion = 4;
    d.glmResolution = 1;
    d.predictorNames = QStringList{"A", "Constant"};
    d.mdmDataFiles = QStringList{"a.vtc"};
    d.loadedGLMFile = "run.glm";

    // With false, the two matrices are released but glmValues is kept; with true, glmValues goes
    // as well.
    d.resetGLM(false);
    EXPECT_EQ(d.designMatrix, nullptr);
    EXPECT_EQ(d.inverseDesign, nullptr);
    EXPECT_NE(d.glmValues, nullptr);
    EXPECT_EQ(d.glmNrOfPredictors, 0);
    EXPECT_EQ(d.glmNrOfTimePoints, 0);
    EXPECT_EQ(d.glmNrOfStudies, 0);
    EXPECT_FALSE(d.glmHeaderFlag1);
    // Resolution and file version return to 3 and 2, not to zero like the counts.
    EXPECT_EQ(d.glmResolution, 3);
    EXPECT_EQ(d.glmFileVersion, 2);
    EXPECT_TRUE(d.predictorNames.isEmpty());
    EXPECT_TRUE(d.mdmDataFiles.isEmpty());
    EXPECT_EQ(d.loadedGLMFile, "");
    // This second call finds the matrices already null and must accept that.
    d.resetGLM(true);
    EXPECT_EQ(d.glmValues, nullptr);
}

TEST(QtMendrelDoc, MotionCorrectionBuffersAreFreed) {
    QtMendrelDoc d;
    d.mcWorkVolume1 = static_cast<short*>(std::calloc(4, sizeof(short)));
    d.mcWorkVolume2 = static_cast<short*>(std::calloc(4, sizeof(short)));
    // The reference to the pointer is needed so that each allocation is stored in the document's
    // array and not in a copy.
    for (float*& derivative : d.mcDerivativeVolumes)
        derivative = static_cast<float*>(std::calloc(4, sizeof(float)));
    d.freeMotionCorrectionBuffers();
    // Repeating the call must do no harm: the first one leaves null pointers, so nothing is freed
    // twice.
    d.freeMotionCorrectionBuffers();
    EXPECT_EQ(d.mcWorkVolume1, nullptr);
    EXPECT_EQ(d.mcWorkVolume2, nullptr);
    for (float* derivative : d.mcDerivativeVolumes)
        EXPECT_EQ(derivative, nullptr);
}

} // namespace
