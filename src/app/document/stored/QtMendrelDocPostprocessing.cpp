// Post-processing of the run held in memory: slice scan-time correction and the GLM-Fourier
// high-pass filter, each rewriting the volumes in place.
#include "app/document/QtMendrelDoc.h"

#include "core/AtomicFile.h"
#include "realtime/postprocessing/FourierHighPass.h"
#include "realtime/postprocessing/SliceTimeCorrection.h"

#include <QDir>

bool QtMendrelDoc::sliceScanTimeCorrection() {
    if (!volumeData || NrOfVolumes < 1 || allocatedVolumeCount < NrOfVolumes)
        return false;
    SliceTimingOptions options;
    options.descending = descendingSliceSampling && !ascendingSliceSampling;
    options.interleaving = interleavedFromSecondSlice ? SliceInterleaving::FromSecondSlice
                           : interleavedSliceSampling ? SliceInterleaving::FromFirstSlice
                                                      : SliceInterleaving::None;
    options.interpolation = sincInterpolation          ? SliceTimeInterpolation::Sinc
                            : cubicSplineInterpolation ? SliceTimeInterpolation::CubicSpline
                                                       : SliceTimeInterpolation::Linear;
    options.TR = TR;
    options.interSliceTime = InterSliceTime;
    const VolumeGrid grid{ResolutionX, ResolutionY, NrOfSlices};
    correctSliceScanTimes(volumeData, NrOfVolumes, grid, options);
    return true;
}

bool QtMendrelDoc::fourierHighPassFilter() {
    // The trend column needs two volumes; fewer cycles than none make no basis.
    if (!volumeData || NrOfVolumes < 2 || allocatedVolumeCount < NrOfVolumes || highPassCycles < 0)
        return false;
    const std::vector<float> design = fourierDesign(NrOfVolumes, highPassCycles);
    // The dump is for the user's eyes only; filtering goes on without it.
    writeFileAtomically(QDir::current().filePath(QStringLiteral("DM-Fourier.txt")),
                        fourierDesignText(design, NrOfVolumes, highPassCycles));
    const qint64 voxels = static_cast<qint64>(ResolutionX) * ResolutionY * NrOfSlices;
    ::fourierHighPassFilter(volumeData, NrOfVolumes, voxels, highPassCycles);
    return true;
}
