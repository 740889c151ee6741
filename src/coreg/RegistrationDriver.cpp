/*
 * Turns a few options into a full parameter block and runs the alignment with it under a progress
 * dialog. driverParameters sets every option and both input volumes but leaves the mask and output
 * pointers null; runMultiScaleAlignment then points them at zeroed buffers of its own. Those
 * buffers die when the call returns, so the caller gets no resampled volume from here, only the
 * success flag.
 */
#include "coreg/RegistrationDriver.h"

#include "coreg/MultiScaleAlign.h"
#include "coreg/RegistrationHost.h"
#include "coreg/RegistrationParameters.h"

#include "core/DialogHandler.h"
#include "core/MainWindowAccess.h"

#include <QCoreApplication>

#include <vector>

RegistrationParameters driverParameters(uint8_t* testVolume, uint8_t* referenceVolume, int nx, int ny, int nz,
                                        bool useRotations, int levels, int lastLevel, int maskCombinationMode,
                                        int maskSpecification, bool fmrToVmr) {
    RegistrationParameters p;
    // Mode 1 selects AND (2), modes 2 and 3 select OR (0); any other mode keeps the block's
    // default, which is OR as well.
    switch (maskCombinationMode) {
    case 1:
        p.maskCombination = 2;
        break;
    case 2:
    case 3:
        p.maskCombination = 0;
        break;
    default:
        break;
    }
    // This flag is the only difference between modes 2 and 3.
    p.finalMaskAnd = maskCombinationMode == 3 ? 1 : 0;
    // The option's numbering differs from the block's: 0 stays 0 (whole volume), 1 becomes 2
    // (extracted), anything else becomes 1 (supplied).
    const int mask = maskSpecification == 0 ? 0 : (maskSpecification == 1 ? 2 : 1);
    p.referenceMask = p.testMask = mask;
    p.interpolation = 2;
    p.convergence = 1;
    p.fillBackground = 0;
    p.importFit = 0;
    p.exportFit = 0;
    p.xTrans = p.yTrans = p.zTrans = 1;
    p.xRot = p.yRot = p.zRot = useRotations ? 1 : 0;
    p.isoScaling = 0;
    // Skews are the complement of the rotations, so exactly one of the two groups is free in a
    // run.
    p.xSkew = p.ySkew = p.zSkew = useRotations ? 0 : 1;
    p.greyScaling = 0;
    p.applyGreyScaling = 0;
    p.removeMean = 0;
    p.zSqueeze = 1;
    p.fmrToVmr = fmrToVmr;
    p.testData = testVolume;
    p.referenceData = referenceVolume;
    p.importFileName = "import.txt";
    p.exportFileName = "export.txt";
    p.maskLowPassX = p.maskLowPassY = p.maskLowPassZ = 2.0;
    p.firstLambda = 1.0;
    p.lambdaFactor = 4.0;
    p.minGain = 0.0;
    p.epsilon = 1.192092896e-07;
    p.backgroundValue = 0.0f;
    p.nx = nx;
    p.ny = ny;
    p.nz = nz;
    p.levels = levels;
    p.lastLevel = lastLevel;
    return p;
}

bool runMultiScaleAlignment(uint8_t* testVolume, uint8_t* referenceVolume, int nx, int ny, int nz, bool useRotations,
                            int levels, int lastLevel, int maskCombinationMode, int maskSpecification, bool fmrToVmr) {
    RegistrationParameters p = driverParameters(testVolume, referenceVolume, nx, ny, nz, useRotations, levels,
                                                lastLevel, maskCombinationMode, maskSpecification, fmrToVmr);
    // The cast comes first so that the whole product is computed in size_t and a large volume does
    // not overflow int.
    const size_t total = static_cast<size_t>(nx) * ny * nz;
    // Supplied masks have nothing to supply here: they start empty.
    std::vector<uint8_t> testMask(total, 0), referenceMask(total, 0), output(total, 0), outputMask(total, 0);
    // The block only borrows these pointers; the vectors must outlive the multiScaleAlign call.
    p.testMaskData = testMask.data();
    p.referenceMaskData = referenceMask.data();
    p.outputVolume = output.data();
    p.outputMaskVolume = outputMask.data();

    ProgressRequest request;
    request.title = fmrToVmr ? QStringLiteral(" Multi-Scale FMR -> VMR Alignment (preparing data structures)...")
                             : QStringLiteral(" Multi-Scale VMR -> VMR Alignment (preparing data structures)...");
    request.buttonText = QStringLiteral(" Abort alignment ");
    request.maximum = 100;
    MainWindowServices* services = getMainWindowServices();
    request.parent = services ? services->mainWidget() : nullptr;
    std::unique_ptr<Progress> progress = dialogHandler().openProgress(request);
    progress->setLabelText(request.title);
    progress->setValue(3);
    // Lets the dialog appear before the long call starts.
    QCoreApplication::processEvents();
    const int result = multiScaleAlign(&p, progress.get());
    // Reached after a failed alignment too, so the host hears of every end.
    if (RegistrationHost* host = registrationHost())
        host->alignmentEnded(progress->wasCanceled());
    progress->setValue(100);
    return result == 0;
}
