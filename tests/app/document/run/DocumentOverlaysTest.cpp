/*
 * Checks how a functional document turns its contrast selection, thresholds and sample volumes
 * into what the views draw. Tests write the document's public fields directly, call one of its
 * methods and read the results back from the document and from the global viewColorTables.
 * selectContrastMaps settles which maps are shown and in which colours; updateMapOverlays then
 * settles thresholds, counts and modes and labels clusters from mapValues, so the selection has to
 * come first. A derived fixture fills volumes with known samples and compares each slice image
 * pixel by pixel. Out-of-memory paths end the process or need a capped allocator, so they run in
 * death-test children.
 */
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "support/RecordingDialogHandler.h"
#include "scanner/VolumeBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A main window (for runActive) and a functional document of 5 x 4 pixels and 4 slices whose
// contrasts have distinct colours.
class DocumentOverlays : public ::testing::Test {
protected:
    // Each contrast's colour differs in all three channels, red being 10 * (k + 1) for contrast k,
    // so a single red value is enough to tell which contrast a table entry came from. The contrast
    // lists all have NrOfContrasts entries.
    void SetUp() override {
        doc.projectType = QStringLiteral(".fmr");
        doc.ResolutionX = columns;
        doc.ResolutionY = rows;
        doc.NrOfSlices = slices;
        doc.NrOfContrasts = 5;
        doc.contrastSelected = {0, 0, 0, 0, 0};
        doc.contrastUsable = {0, 0, 0, 0, 0};
        doc.contrastColorR = {10, 20, 30, 40, 50};
        doc.contrastColorG = {110, 120, 130, 140, 150};
        doc.contrastColorB = {210, 220, 230, 240, 250};
    }
    // nrOfMaps maps of zeros in mapValues, all of them usable.
    void makeMaps(int nrOfMaps) {
        // The buffer is exchanged with free and calloc, so mapValues has to stay malloc-family
        // memory. The size uses the fixture's 80 voxels per map, not the document's current
        // resolution.
        std::free(doc.mapValues);
        doc.mapValues = static_cast<float*>(std::calloc(static_cast<size_t>(nrOfMaps) * voxels, sizeof(float)));
        doc.nrOfUsableContrasts = nrOfMaps;
    }
    // Maps lie one after the other, each ordered by slice, row, column: mapValue(1, 2, 2, 2) is
    // element 80 + (2 * 4 + 2) * 5 + 2 = 132. The strides are the fixture's constants, so this and
    // clusterSize fit only a 5 x 4 document.
    float& mapValue(int map, int x, int y, int z) {
        return doc.mapValues[static_cast<size_t>(map) * voxels + (z * rows + y) * columns + x];
    }
    int clusterSize(int x, int y, int z) const { return doc.clusterSizeImages[z][y * columns + x]; }

    static constexpr int columns = 5, rows = 4, slices = 4, voxels = columns * rows * slices;
    // Members are destroyed in reverse order, so the window outlives the document.
    Kestrion window;
    QtMendrelDoc doc;
};

TEST_F(DocumentOverlays, ShownMapsAndCombinationColoursFollowTheSelectionSource) {
    struct Case {
        const char* name;
        QVector<int> selected;
        QVector<int> usable;
        bool runActive;
        bool conjunction;
        int nrOfMaps;
        int firstContrast; // whose colour is combination entry 0
    };
    // The first two cases share one selection and differ in the source: outside a run the non-zero
    // entries of contrastSelected count (contrasts 1 and 3, first red 20), during a run those of
    // contrastUsable (0 and 2, first red 10). An empty usable list keeps the previous case's,
    // which does not matter outside a run.
    const std::vector<Case> cases = {
        {"selection outside a run", {0, 1, 0, 3, 0}, {1, 0, 0, 0, 0}, false, false, 2, 1},
        {"usable contrasts during a run", {0, 1, 0, 3, 0}, {1, 0, 2, 0, 0}, true, false, 2, 0},
        {"five selected show four", {1, 1, 2, 3, 1}, {}, false, false, 4, 0},
        {"conjunction shows contrast 0", {0, 1, 0, 1, 0}, {}, false, true, 1, 0},
        {"nothing selected", {0, 0, 0, 0, 0}, {}, false, false, 0, -1},
    };
    QtMendrelView view(&doc);
    doc.view = &view;
    doc.significanceColorCoding = false; // multi-map colour coding: the view takes the combination colours
    for (const Case& c : cases) {
        window.runActive = c.runActive;
        doc.contrastSelected = c.selected;
        if (!c.usable.isEmpty())
            doc.contrastUsable = c.usable;
        doc.conjunctionAnalysis = c.conjunction;
        // A name from an earlier selection must not survive, so every slot is filled before the
        // call and has to come back as untitled, shown or not.
        for (QString& name : doc.shownMapNames)
            name = QStringLiteral("t map");
        // No contrast has red 1, so this value still being there afterwards proves that an empty
        // selection leaves the entry alone.
        viewColorTables.combinationRed[0] = 1;
        doc.selectContrastMaps();

        EXPECT_EQ(doc.NrOfMaps, c.nrOfMaps) << c.name;
        // Shown maps fill the slots from the front without gaps, whatever contrast numbers they
        // stand for.
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(doc.mapShown[k], k < c.nrOfMaps) << c.name << ", map " << k;
        for (const QString& name : doc.shownMapNames)
            EXPECT_EQ(name, "<untitled>") << c.name;
        const int expectedRed = c.firstContrast >= 0 ? doc.contrastColorR[c.firstContrast] : 1;
        EXPECT_EQ(viewColorTables.combinationRed[0], expectedRed) << c.name;
        if (c.nrOfMaps >= 1) {
            EXPECT_EQ(viewColorTables.mapRed[0], expectedRed) << c.name << ": the view's colours were not updated";
        }
    }
    EXPECT_EQ(viewColorTables.combinationGreen[2], 255); // two maps: their overlap is yellow
    // The view is local to this test while the document lives on in the fixture, so the pointer
    // has to be dropped before the view is destroyed.
    doc.view = nullptr;
}

TEST_F(DocumentOverlays, ThresholdsCountsAndModes) {
    struct Case {
        const char* name;
        QString projectType;
        float threshold, upperThreshold;
        bool conjunction;
        int usableContrasts;
        float expectedThreshold, expectedUpper;
        int nrOfMapsAvailable, nrOfMaps;
        std::vector<int> modes;
    };
    // The modes are the non-zero selection entries moved to the front: {0, 2, 0, 3, 0} gives {2,
    // 3, 0, 0}, with unused slots set to 0. A conjunction replaces them with a single map of mode
    // 3.
    const std::vector<Case> cases = {
        {"positive thresholds stay", ".fmr", 3.4f, 8.0f, false, 2, 3.4f, 8.0f, 2, 2, {2, 3, 0, 0}},
        {"non-positive thresholds become 0", ".fmr", -1.0f, 0.0f, false, 2, 0.0f, 0.0f, 2, 2, {2, 3, 0, 0}},
        {"conjunction: one map, both signs", ".fmr", 2.0f, 6.0f, true, 2, 2.0f, 6.0f, 1, 1, {3, 0, 0, 0}},
        {"the anatomical document is left alone", ".vmr", -1.0f, -2.0f, false, 2, -1.0f, -2.0f, 7, 7, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        doc.projectType = c.projectType;
        doc.Threshold = c.threshold;
        doc.upperThreshold = c.upperThreshold;
        // The selection is made with conjunction off in every case, so that two maps are selected
        // each time and the reduction to one map has to come from updateMapOverlays itself.
        doc.conjunctionAnalysis = false;
        doc.contrastSelected = {0, 2, 0, 3, 0};
        doc.selectContrastMaps();
        doc.conjunctionAnalysis = c.conjunction;
        doc.nrOfUsableContrasts = c.usableContrasts;
        // 7 and 9 are results no functional case expects. They show a field that was not written,
        // which is a failure for .fmr and the required outcome for .vmr.
        doc.nrOfMapsAvailable = doc.NrOfMaps = 7;
        std::fill(doc.mapDisplayMode, doc.mapDisplayMode + 4, 9);
        doc.ClusterSizePixels = 0; // the images are not the subject here
        doc.updateMapOverlays();
        EXPECT_EQ(doc.Threshold, c.expectedThreshold) << c.name;
        EXPECT_EQ(doc.upperThreshold, c.expectedUpper) << c.name;
        EXPECT_EQ(doc.nrOfMapsAvailable, c.nrOfMapsAvailable) << c.name;
        EXPECT_EQ(doc.NrOfMaps, c.nrOfMaps) << c.name;
        EXPECT_EQ(std::vector<int>(doc.mapDisplayMode, doc.mapDisplayMode + 4), c.modes) << c.name;
    }
}

TEST_F(DocumentOverlays, ClusterSizeImagesOfTheShownMaps) {
    doc.contrastSelected = {1, 0, 2, 0, 0};
    doc.selectContrastMaps();
    makeMaps(2);
    // Map 0: a positive 3-pixel cluster; map 1: a negative pair diagonally next to it in slice 2 only.
    for (int z = 0; z < slices; z++) {
        // Pixels (0, 0), (1, 0) and (1, 1) form an L of size 3 in every slice. The pixel at (4, 3)
        // has no neighbour and stays a cluster of 1.
        mapValue(0, 0, 0, z) = mapValue(0, 1, 0, z) = mapValue(0, 1, 1, z) = 4.0f;
        mapValue(1, 4, 3, z) = -4.0f;
    }
    // A magnitude equal to the threshold counts as active. The pixel touches (1, 1) only at a
    // corner and has the other sign in the other map, yet both join: 3 + 1 = 4 in slice 2, while
    // slice 1 keeps 3.
    mapValue(1, 2, 2, 2) = -3.4f; // exactly at the threshold
    doc.Threshold = 3.4f;
    doc.updateMapOverlays();

    for (int z = 0; z < slices; z++)
        ASSERT_NE(doc.clusterSizeImages[z], nullptr) << z;
    // The table has room beyond the document's slices, and the entry after the last one in use
    // stays null.
    EXPECT_EQ(doc.clusterSizeImages[slices], nullptr);
    EXPECT_EQ(doc.clusterSizeImagePixels, columns * rows);
    struct Expect {
        int x, y, z, size;
    };
    const std::vector<Expect> expected = {
        {0, 0, 0, 0}, {0, 0, 3, 0},               // the first and the last slice are not labelled
        {0, 0, 1, 3}, {4, 3, 1, 1}, {2, 2, 1, 0}, //
        {0, 0, 2, 4}, {2, 2, 2, 4}, {4, 3, 2, 1}, // (2, 2) joins the cluster diagonally
        {3, 0, 2, 0},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(clusterSize(e.x, e.y, e.z), e.size) << e.x << ", " << e.y << ", " << e.z;

    // The next update reuses the images and recomputes them.
    int* const image2 = doc.clusterSizeImages[2];
    // (1, 1) was the bridge between the two parts. Without it (0, 0) and (1, 0) remain as a pair,
    // and (2, 2) is alone because (1, 0) is two rows away.
    mapValue(0, 1, 1, 2) = 0.0f;
    doc.updateMapOverlays();
    EXPECT_EQ(doc.clusterSizeImages[2], image2);
    EXPECT_EQ(clusterSize(0, 0, 2), 2);
    EXPECT_EQ(clusterSize(2, 2, 2), 1);

    // A cluster size of 0 leaves the images as they are.
    doc.ClusterSizePixels = 0;
    // This pixel touches the L in slice 1, so a recomputed image would read 4; the old 3 shows
    // that labelling was skipped.
    mapValue(0, 2, 0, 1) = 9.0f;
    doc.updateMapOverlays();
    EXPECT_EQ(clusterSize(0, 0, 1), 3);

    // Another slice size gets new images of that size.
    doc.ClusterSizePixels = 6;
    // A slice now has 3 * 2 = 6 pixels instead of 20, which forces new images. The maps from
    // makeMaps are larger than this size needs.
    doc.ResolutionX = 3;
    doc.ResolutionY = 2;
    makeMaps(2);
    // Indexed by hand because mapValue assumes five columns. Slice 1 starts at element 6, and
    // offset 4 is row 1, column 1, a diagonal neighbour of offset 0, hence one cluster of 2.
    doc.mapValues[1 * 3 * 2 + 0] = 5.0f; // slice 1, pixel 0
    doc.mapValues[1 * 3 * 2 + 4] = 5.0f; // slice 1, pixel (1, 1)
    doc.updateMapOverlays();
    EXPECT_EQ(doc.clusterSizeImagePixels, 6);
    EXPECT_EQ(doc.clusterSizeImages[1][0], 2);
    EXPECT_EQ(doc.clusterSizeImages[1][4], 2);
    EXPECT_EQ(doc.clusterSizeImages[1][5], 0);
}

TEST_F(DocumentOverlays, OnlyTheMapsThatAreHeldAreRead) {
    doc.contrastSelected = {1, 1, 1, 0, 0};
    doc.selectContrastMaps();
    ASSERT_EQ(doc.NrOfMaps, 3);
    // makeMaps also sets nrOfUsableContrasts to 1, which has to limit the reading: map 1 would
    // start at element 80, just past the end of the buffer.
    makeMaps(1); // the buffer holds one map although three are shown
    mapValue(0, 0, 0, 1) = mapValue(0, 1, 0, 1) = 5.0f;
    doc.updateMapOverlays();
    EXPECT_EQ(clusterSize(0, 0, 1), 2);

    // Without map values the images must be cleared, not left with the 2 of the previous update.
    std::free(doc.mapValues);
    doc.mapValues = nullptr;
    doc.updateMapOverlays();
    EXPECT_EQ(clusterSize(0, 0, 1), 0);
}

TEST(DocumentOverlaysDeathTest, ClusterSizeImagesWithoutMemoryEndTheProcess) {
    // By default AddressSanitizer ends the process itself on an oversized request. Returning null
    // lets the document's own check run, whose message and exit code 1 are expected here. One
    // image would need 2^40 ints, or 4 TiB.
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
    EXPECT_EXIT(
        {
            QtMendrelDoc d;
            d.projectType = QStringLiteral(".fmr");
            d.NrOfSlices = 3;
            d.ResolutionX = 1 << 20;
            d.ResolutionY = 1 << 20;
            d.nrOfUsableContrasts = 1;
            d.updateMapOverlays();
        },
        ::testing::ExitedWithCode(1), "\\[critical\\] ERROR: Insufficient memory for creating cluster-size images!");
}

#if defined(__SANITIZE_ADDRESS__)
// The images fit under the allocation limit, the labelling tables do not.
TEST(DocumentOverlaysDeathTest, LabellingTablesWithoutMemoryWarnOnceAndLeaveEmptyImages) {
    const QByteArray previous = qgetenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=8", 1);
    // Each image takes 1024 * 1024 * 4 bytes = 4 MiB, below the 8 MB cap. The parent sees only the
    // exit code, so the child judges the recorded messages and the images itself: 0 if two updates
    // gave one warning and zeroed images, otherwise 3. _Exit skips destructors and exit handlers,
    // hence the explicit flush.
    EXPECT_EXIT(
        {
            RecordingDialogHandler dialogs;
            QtMendrelDoc d;
            d.projectType = QStringLiteral(".fmr");
            d.NrOfSlices = 3;
            d.ResolutionX = 1024;
            d.ResolutionY = 1024;
            d.nrOfUsableContrasts = 1;
            d.updateMapOverlays();
            d.updateMapOverlays();
            bool empty = true;
            for (int z = 0; z < 3; z++)
                empty = empty && d.clusterSizeImages[z] &&
                        std::all_of(d.clusterSizeImages[z], d.clusterSizeImages[z] + 1024 * 1024,
                                    [](int v) { return v == 0; });
            const bool reported = dialogs.messages.size() == 1 && dialogs.messages[0].kind == MessageKind::Warning &&
                                  dialogs.messages[0].text == "ERROR: Insufficient memory for the cluster-size filter!";
            std::fflush(nullptr);
            std::_Exit(reported && empty ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    qputenv("ASAN_OPTIONS", previous);
}
#endif

// Slices of distinct intensities, so that an image taken from the wrong slice or with the wrong
// window shows.
class DocumentSliceImages : public DocumentOverlays {
protected:
    // Neighbouring slices differ by 300 at the same pixel and neighbouring pixels by 7, so a wrong
    // slice or a swapped row and column changes the sample.
    static void fill(unsigned short* volume, int slicesIn, int pixels, int offset) {
        for (int s = 0; s < slicesIn; s++)
            for (int p = 0; p < pixels; p++)
                volume[s * pixels + p] = static_cast<unsigned short>(offset + 300 * s + 7 * p);
    }
    // Every pixel of image s is the grey colour of its sample in the window [low, high].
    void expectImage(const QImage& image, const unsigned short* slice, int width, int height, int low, int high,
                     const char* what) {
        // The size is checked first because the loops read pixels by these dimensions. A failed
        // ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(image.size(), QSize(width, height)) << what;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const int level = greyLevel(slice[y * width + x], low, high);
                ASSERT_EQ(image.pixel(x, y), qRgb(doc.greyLUT[0][level], doc.greyLUT[1][level], doc.greyLUT[2][level]))
                    << what << " at " << x << ", " << y;
            }
    }
};

TEST_F(DocumentSliceImages, FirstVolumeImages) {
    const int pixels = columns * rows;
    // The arguments are slices, rows, columns, with the height before the width.
    doc.allocFirstVolumeBuffer(slices, rows, columns);
    fill(doc.firstVolume, slices, pixels, 100);
    // The caller sizes the list; the document fills the entries it finds and does not add any.
    doc.slicePixmaps.resize(slices);
    doc.createSlicePixmaps();
    EXPECT_TRUE(doc.ShowAMRFile);
    EXPECT_LT(doc.intensityMin, 100); // the window came from this volume
    ASSERT_EQ(doc.slicePixmaps.size(), slices);
    for (int s = 0; s < slices; s++)
        expectImage(doc.slicePixmaps[s], doc.firstVolume + s * pixels, columns, rows, doc.intensityMin,
                    doc.intensityMax, "first volume");

    // A list shorter than the volume keeps its length.
    doc.slicePixmaps.resize(2);
    doc.createSlicePixmaps();
    EXPECT_EQ(doc.slicePixmaps.size(), 2);
}

TEST_F(DocumentSliceImages, RunVolumeImagesOnlyIntoAListOfOneImagePerSlice) {
    const int pixels = columns * rows;
    doc.NrOfVolumes = 3;
    doc.allocateVolumes();
    fill(doc.volumeData[2], slices, pixels, 2000);

    // Unlike the first-volume images, these are not made at all for a list one entry short: no
    // image is written and ShowAMRFile stays false.
    doc.slicePixmaps.resize(slices - 1);
    doc.createVolumeSlicePixmaps(2);
    EXPECT_FALSE(doc.ShowAMRFile);
    EXPECT_TRUE(doc.slicePixmaps[0].isNull());

    doc.slicePixmaps.resize(slices);
    // Three volumes have the indices 0 to 2. The list now has the right length, so the index alone
    // must stop the call.
    doc.createVolumeSlicePixmaps(3); // no such volume
    EXPECT_TRUE(doc.slicePixmaps[0].isNull());
    doc.createVolumeSlicePixmaps(2);
    EXPECT_TRUE(doc.ShowAMRFile);
    EXPECT_GT(doc.intensityMax, 2000);
    for (int s = 0; s < slices; s++)
        expectImage(doc.slicePixmaps[s], doc.volumeData[2] + s * pixels, columns, rows, doc.intensityMin,
                    doc.intensityMax, "volume 2");
}

TEST_F(DocumentSliceImages, InplaneImagesHaveTheInplaneSize) {
    // 8 x 6 differs from the 5 x 4 functional matrix in both directions, so images made with the
    // wrong resolution fail the size check.
    doc.OverlayInplaneMatrixSizeX = 8;
    doc.OverlayInplaneMatrixSizeY = 6;
    const int pixels = 8 * 6;
    doc.allocFirstVolumeBuffer(slices, 6, 8);
    fill(doc.firstVolume, slices, pixels, 50);
    doc.inplanePixmaps.resize(slices);
    doc.createInplaneSlicePixmaps();
    EXPECT_TRUE(doc.ShowAMRFile);
    EXPECT_TRUE(doc.slicePixmaps.isEmpty());
    for (int s = 0; s < slices; s++)
        expectImage(doc.inplanePixmaps[s], doc.firstVolume + s * pixels, 8, 6, doc.intensityMin, doc.intensityMax,
                    "in-plane");
}

TEST_F(DocumentSliceImages, ContrastAndBrightnessWindowTheFirstVolume) {
    const int pixels = columns * rows;
    doc.allocFirstVolumeBuffer(slices, rows, columns);
    fill(doc.firstVolume, slices, pixels, 100);
    doc.allocSecondVolumeBuffer();
    doc.slicePixmaps.resize(slices);
    doc.volumeMin = 100;
    doc.volumeMax = 1100;
    doc.volumeMean = 600.0f;
    // No contrast, brightness 50: the range centred on the mean maps linearly onto 0 .. 1000.
    doc.applyContrastBrightness(-5, 50, doc.secondVolume);
    EXPECT_TRUE(doc.ShowAMRFile);
    // Sample 100 becomes 0 and the last sample, 100 + 900 + 133 = 1133, would become 1033 but is
    // held at 1000. The tolerance of 1 allows for rounding.
    for (int i = 0; i < slices * pixels; i++)
        ASSERT_NEAR(doc.secondVolume[i], std::min(doc.firstVolume[i] - 100, 1000), 1) << i;
    for (int s = 0; s < slices; s++)
        expectImage(doc.slicePixmaps[s], doc.secondVolume + s * pixels, columns, rows, 100, 1100, "windowed");
    // Full contrast: everything above the mean is at the top of the range.
    doc.applyContrastBrightness(100, 50, doc.secondVolume);
    // The last sample, 1133, lies above the mean of 600 and the first, 100, below it, so they land
    // at opposite ends.
    EXPECT_EQ(doc.secondVolume[slices * pixels - 1], 1000);
    EXPECT_EQ(doc.secondVolume[0], 0);
}

} // namespace
