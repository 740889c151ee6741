/*
 * Splits grey volumes into a few classes and checks the thresholds, class means and written
 * values, then builds an intensity mask from such a split. A histogram gives the thresholds, the
 * thresholds give the means, and quantizeVolume goes from one request block to an output volume of
 * labels or grey values, depending on the mode. The mask adds a low-pass filter, which runs ahead
 * of the split when no anatomical document is open.
 */
#include "coreg/Quantization.h"
#include "coreg/IntensityMask.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The values 0 to 99 occur three times each, so bins 0 to 49 hold 150 of the 300 voxels. The first
// threshold lies halfway to the next bin, and the last one closes the range. The means are (0 +
// 49) / 2 = 24.5 and (50 + 99) / 2 = 74.5.
TEST(Quantization, EqualMassSplitOfAUniformHistogram) {
    std::vector<int16_t> volume(100 * 3);
    for (size_t i = 0; i < volume.size(); i++)
        volume[i] = static_cast<int16_t>(i % 100);
    double* histogram = nullptr;
    int nbins = 0, minimum = 0;
    // getHistogram allocates the array and hands it over through the pointer; the caller frees it
    // with delete[].
    ASSERT_EQ(getHistogram(&histogram, &nbins, &minimum, volume.data(), 100, 3, 1), 0);
    double thresholds[2], kernels[2];
    ASSERT_EQ(equalizationThresholds(histogram, thresholds, nbins, 2), 0);
    EXPECT_DOUBLE_EQ(thresholds[0], 49.5);
    EXPECT_DOUBLE_EQ(thresholds[1], 99.5);
    histogramCentroids(histogram, thresholds, 2, kernels);
    EXPECT_DOUBLE_EQ(kernels[0], 24.5);
    EXPECT_DOUBLE_EQ(kernels[1], 74.5);
    delete[] histogram;

    std::vector<int16_t> labels(volume.size());
    QuantizationRequest request;
    request.inputData = volume.data();
    request.outputData = labels.data();
    request.mode = 1;
    request.labelTag = 4;
    request.nx = 100, request.ny = 3, request.nz = 1;
    request.levelCount = 2;
    ASSERT_EQ(quantizeVolume(&request), 0);
    for (size_t i = 0; i < volume.size(); i++)
        ASSERT_EQ(labels[i], volume[i] <= 49 ? 0 : 1) << i;
}

TEST(Quantization, PosterisationThresholdEqualsScikitImageIsodata) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two unequal peaks: the Lloyd-Max split of two classes is the isodata threshold.
    std::vector<int16_t> volume;
    // The fixed seed makes the volume repeatable. bounded() excludes its limit, so the peaks cover
    // 40 to 69 and 150 to 199 and leave a gap between them.
    QRandomGenerator random(3);
    for (int i = 0; i < 3000; i++)
        volume.push_back(static_cast<int16_t>(40 + random.bounded(30)));
    for (int i = 0; i < 1000; i++)
        volume.push_back(static_cast<int16_t>(150 + random.bounded(50)));
    std::vector<int16_t> grey(volume.size());
    QuantizationRequest request;
    request.inputData = volume.data();
    request.outputData = grey.data();
    request.mode = 2;
    request.labelTag = 3;
    request.tolerance = 1.192092896e-07;
    request.nx = static_cast<int32_t>(volume.size()), request.ny = 1, request.nz = 1;
    request.levelCount = 2;
    ASSERT_EQ(quantizeVolume(&request), 0);
    // The threshold in grey levels: the midpoint of the two class values written.
    int16_t low = 32767, high = -32768;
    for (int16_t g : grey)
        low = std::min(low, g), high = std::max(high, g);
    // The largest input value that landed in the lower class. It must reach the top of the first
    // peak, 69, and stay below the start of the second, 150.
    int16_t lastLow = -32768;
    for (size_t i = 0; i < volume.size(); i++)
        if (grey[i] == low)
            lastLow = std::max(lastLow, volume[i]);
    EXPECT_GT(request.snrDb, 0.0);
    ASSERT_TRUE(writeRaw(dir.filePath("values.i16"), volume));
    const ReferenceResult r = runReferenceScript("tests/coreg/reference/check_quantization.py",
                                                 {dir.filePath("values.i16"), QString::number((low + high) / 2.0)});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_LT(lastLow, 150);
    EXPECT_GE(lastLow, 69);
}

TEST(Quantization, SingleBinAndRangeAndLabelFailures) {
    RecordingDialogHandler dialogs;
    std::vector<int16_t> constant(10, 5), out(10);
    QuantizationRequest request;
    request.inputData = constant.data();
    request.outputData = out.data();
    request.mode = 2;
    request.labelTag = 4;
    request.nx = 10, request.ny = 1, request.nz = 1;
    request.tolerance = 1e-7;
    ASSERT_EQ(quantizeVolume(&request), 0);
    // A constant volume has nothing to split, yet the call succeeds and writes 1 throughout.
    EXPECT_EQ(out, std::vector<int16_t>(10, 1));

    std::vector<int16_t> full = {-32768, 0, 32767};
    request.inputData = full.data();
    request.nx = 3;
    // A range from -32768 to 32767 would need 65536 bins, and the histogram step refuses it.
    EXPECT_EQ(quantizeVolume(&request), 1);
    std::vector<int16_t> small = {0, 1, 2};
    request.inputData = small.data();
    request.mode = 0;
    request.labelStep = 20000;
    request.levelCount = 3;
    // Three labels spaced 20000 apart would reach 40000, beyond the 32767 that an int16_t can
    // hold.
    EXPECT_EQ(quantizeVolume(&request), 1);
    EXPECT_EQ(dialogs.texts(), (QStringList{"ERROR - Too many levels", "ERROR - Unable to get histogram",
                                            "ERROR - Too large label step or too many levels"}));
}

TEST(IntensityMask, LowPassPoleAndGainAndTwoHalves) {
    double pole = 0.0, gain = 0.0;
    lowPassPole(2.0, &pole, &gain);
    // The two numbers fit gain = (1 - pole)^6, as 0.6861407^6 is about 0.1043468. Two one-pole
    // passes along each of three axes need that factor to keep a constant volume unchanged.
    EXPECT_NEAR(pole, 0.3138593, 1e-7);
    EXPECT_NEAR(gain, 0.1043468, 1e-7);

    const int nx = 8, ny = 4, nz = 4;
    std::vector<uint8_t> constant(static_cast<size_t>(nx) * ny * nz, 225), smoothed(constant.size());
    ASSERT_EQ(lowPassFilterVolume(constant.data(), smoothed.data(), nx, ny, nz, 2.0, 2.0, 2.0, nullptr), 0);
    EXPECT_EQ(smoothed, constant);

    std::vector<uint8_t> halves(constant.size()), mask(constant.size());
    for (size_t i = 0; i < halves.size(); i++)
        halves[i] = (i % nx) < nx / 2 ? 10 : 200;
    {
        // With an anatomical document open the volume is quantised unsmoothed.
        RecordingRegistrationHost host(true);
        // The host lives just for this block, so the later call runs with no document open.
        ASSERT_EQ(computeIntensityMask(halves.data(), mask.data(), nx, ny, nz, 2.0, 2.0, 2.0, 2, nullptr), 0);
        for (size_t i = 0; i < halves.size(); i++)
            ASSERT_EQ(mask[i], (i % nx) < nx / 2 ? 0 : 1) << i;
    }
    // Without one the edge is smoothed first; the far ends keep their classes.
    ASSERT_EQ(computeIntensityMask(halves.data(), mask.data(), nx, ny, nz, 2.0, 2.0, 2.0, 2, nullptr), 0);
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[nx - 1], 1);
}
