// The document's volume buffers, intensity statistics and slice images.
#include "app/document/QtMendrelDoc.h"

#include "core/MessageBoxes.h"
#include "scanner/VolumeBuffers.h"

#include <cstdlib>
#include <new>

namespace {

// Both callers rely on this not returning: neither has a path that goes on without its memory.
[[noreturn]] void outOfMemory() {
    criticalMessageBox(QStringLiteral("FATAL ERROR: Can not get enough memory to continue !"), QString());
    fatalExit();
}

// The old block is freed before the new one is requested, so the two never take up memory
// together. Any copy of the old pointer is dangling afterwards, and the old samples are gone even
// if the sizes are unchanged.
void replaceBuffer(unsigned short*& buffer, int slices, int rows, int columns) {
    std::free(buffer);
    buffer = allocateZeroedVolume(slices, rows, columns);
    if (!buffer)
        outOfMemory();
}

// The low and high bounds go both to the document's fields and to the caller's variables, so the
// two agree after every calculation.
void storeStatistics(QtMendrelDoc& doc, const IntensityStatistics& stats, int& low, int& high) {
    doc.volumeMin = stats.minimum;
    doc.volumeMax = stats.maximum;
    doc.volumeMean = stats.mean;
    doc.intensitySD = stats.sd;
    doc.intensityMin = low = stats.low;
    doc.intensityMax = high = stats.high;
}

} // namespace

void QtMendrelDoc::allocFirstVolumeBuffer(int slices, int rows, int columns) {
    replaceBuffer(firstVolume, slices, rows, columns);
}

void QtMendrelDoc::allocSecondVolumeBuffer() {
    replaceBuffer(secondVolume, NrOfSlices, ResolutionY, ResolutionX);
}

void QtMendrelDoc::allocMotionCorrectionTargetVolume(int slices, int rows, int columns) {
    replaceBuffer(motionCorrectionTarget, slices, rows, columns);
}

void QtMendrelDoc::calcIntensityRange(int slices, int rows, int columns, int& low, int& high) {
    // Without a buffer the count is 0 and the statistics of an empty set are still stored,
    // replacing those of an earlier volume.
    const std::size_t count = firstVolume ? volumeSampleCount(slices, rows, columns) : 0;
    storeStatistics(*this, computeIntensityStatistics(firstVolume, count), low, high);
}

void QtMendrelDoc::calcIntensityRangeOfRunVolume(int volume, int slices, int rows, int columns, int& low, int& high) {
    // The index is checked against NrOfVolumes before the table is read; a volume not held counts
    // as empty.
    const bool held = volumeData && volume >= 0 && volume < NrOfVolumes && volumeData[volume];
    const unsigned short* samples = held ? volumeData[volume] : nullptr;
    const std::size_t count = held ? volumeSampleCount(slices, rows, columns) : 0;
    storeStatistics(*this, computeIntensityStatistics(samples, count), low, high);
}

void QtMendrelDoc::calcCentralBlockIntensityStats(const unsigned short* volume, int columns, int rows, int slices) {
    // Returning here leaves the central block values of the previous call in place.
    if (!volume || volumeSampleCount(slices, rows, columns) == 0)
        return;
    CentralBlockStatistics stats;
    try {
        stats = computeCentralBlockStatistics(volume, columns, rows, slices);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    centralBlockMin = stats.minimum;
    centralBlockMax = stats.maximum;
    centralBlockMedian = stats.median;
}

void QtMendrelDoc::sliceToPixmap(const unsigned short* slice, QImage& image, int low, int high, int height, int width) {
    image = slice ? sliceToImage(slice, low, high, height, width, greyLUT) : QImage();
}
