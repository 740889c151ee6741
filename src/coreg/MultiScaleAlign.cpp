/*
 * Finds the transformation that carries a test volume onto a reference volume. multiScaleAlign
 * rejects inconsistent options, sets up the FitVariables that the later steps change in place,
 * prepares the masks and hands over to gravityAlign or marquardtAlign. The Marquardt path needs
 * its pyramids and their sizes before it can scale the fit down to the coarsest level; from there
 * it refines the fit and scales it up again level by level. Failures come back as a nonzero result
 * through registrationFailure, while an abort ends with 0.
 */
#include "coreg/MultiScaleAlign.h"

#include "coreg/FitFile.h"
#include "coreg/FitVariables.h"
#include "coreg/IntensityMask.h"
#include "coreg/Marquardt.h"
#include "coreg/Pyramid.h"
#include "coreg/RegistrationMessages.h"
#include "coreg/Resampling.h"
#include "coreg/VoxelRoutines.h"

#include "core/DialogHandler.h"

#include <QCoreApplication>

#include <cstring>
#include <vector>

namespace {

// The four pyramids; every level built is freed when the object goes.
struct Pyramids {
    // Level pointers start as null, so release also works after a build that stopped halfway.
    // levels must be at least 1, because marquardtAlign reads the sizes of level 0.
    explicit Pyramids(int levels)
        : testMask(levels, nullptr), referenceMask(levels, nullptr), test(levels, nullptr), reference(levels, nullptr),
          nx(levels), ny(levels), nz(levels) {}
    ~Pyramids() { release(); }
    Pyramids(const Pyramids&) = delete;
    Pyramids& operator=(const Pyramids&) = delete;
    void release() {
        for (std::vector<uint8_t*>* pyramid : {&testMask, &referenceMask, &test, &reference})
            for (uint8_t*& level : *pyramid) {
                delete[] level;
                // Nulling lets release run early on a failure and again from the destructor.
                level = nullptr;
            }
    }
    std::vector<uint8_t*> testMask, referenceMask, test, reference;
    // One set of sizes serves the four pyramids: each build writes the same values again, since
    // volume size, level count and zSqueeze do not change in between.
    std::vector<int> nx, ny, nz;
};

// Sets the value, processes events and tells whether the user pressed Abort.
bool abortedAt(Progress* progress, int value) {
    if (!progress)
        return false;
    progress->setValue(value);
    // Without this a click on Abort would wait in the event queue during the computation and
    // wasCanceled would not see it.
    QCoreApplication::processEvents();
    return progress->wasCanceled();
}

void setLabel(Progress* progress, const RegistrationParameters* p, const char* stage) {
    if (progress)
        progress->setLabelText(
            QStringLiteral(" Multi-Scale %1 Alignment (%2)...")
                .arg(QLatin1String(p->fmrToVmr ? "FMR -> VMR" : "VMR -> VMR"), QLatin1String(stage)));
}

int checkOptions(const RegistrationParameters* p) {
    const bool anyRotation = p->xRot || p->yRot || p->zRot;
    const bool anySkew = p->xSkew || p->ySkew || p->zSkew;
    if (p->convergence == 0) {
        if (p->isoScaling || anyRotation || anySkew || p->greyScaling)
            return registrationFailure("ERROR - Gravity center can only be translated");
        // A warning is enough here, because multiScaleAlign reads the import file for convergence
        // 1 and skips it for the gravity method.
        if (p->importFit && (p->xTrans || p->yTrans || p->zTrans))
            warningMessageBox(QStringLiteral("WARNING - Ignoring 'importFit' parameter"), QString());
    } else if (p->convergence != 1) {
        return registrationFailure("ERROR - Unknown convergence specification");
    }
    if (p->interpolation == 0 && p->convergence == 1)
        return registrationFailure("ERROR - Nearest neighbor interpolation valid only for gravity");
    if (p->interpolation < 0 || p->interpolation > 2)
        return registrationFailure("ERROR - Unknown interpolation specification");
    if (p->zSqueeze && p->nz == 1)
        return registrationFailure("ERROR - Inconsistent parameters: unable to shrink Z-axis in 2-D");
    // One scale factor for three axes needs a pyramid that shrinks z too: nz = 20 without zSqueeze
    // is refused, nz = 1 passes.
    if (!p->zSqueeze && p->nz != 1 && p->isoScaling)
        return registrationFailure("ERROR - Inconsistent parameters: zSqueeze needed for isoScaling in 3-D");
    if ((p->zSqueeze || p->nz == 1) && p->isoScaling && anySkew)
        return registrationFailure("ERROR - Inconsistent parameters: (x,y,z)Skew and isoScaling");
    // levelFlags has separate layouts for rotation and skew that share the slots from 3 on, so the
    // two cannot be fitted together.
    if (anyRotation && anySkew)
        return registrationFailure("ERROR - Inconsistent parameters: (x,y,z)Rot and (x,y,z)Skew");
    if (p->xRot && !p->zSqueeze)
        return registrationFailure("ERROR - Inconsistent parameters: xRot needs zSqueeze");
    if (p->yRot && !p->zSqueeze)
        return registrationFailure("ERROR - Inconsistent parameters: yRot needs zSqueeze");
    return 0;
}

// Specification 0 selects the whole volume, 1 keeps the mask the caller supplied and 2 derives one
// from data. The message arguments let the test and the reference mask report their own errors.
int prepareMask(uint8_t* mask, const uint8_t* data, int specification, const RegistrationParameters* p,
                const char* extractionFailed, const char* unknown) {
    const size_t total = static_cast<size_t>(p->nx) * p->ny * p->nz;
    switch (specification) {
    case 0:
        std::memset(mask, 1, total);
        return 0;
    case 1:
        return 0;
    case 2:
        if (computeIntensityMask(data, mask, p->nx, p->ny, p->nz, p->maskLowPassX, p->maskLowPassY, p->maskLowPassZ, 2,
                                 nullptr) != 0)
            return registrationFailure(extractionFailed);
        return 0;
    default:
        return registrationFailure(unknown);
    }
}

// Chooses the parameters that optimizeLevel may change. Rotation or isoScaling selects the layout
// with grey scaling in slot 7; otherwise the skew layout has it in slot 12. The choice is made per
// level because an axis can shrink to one sample, which leaves nothing to fit along it: with nz =
// 1 the rotation layout loses flags 2 and 4.
void levelFlags(const RegistrationParameters* p, int ny, int nz, int flags[fitParameterCount]) {
    const bool hasY = ny != 1, hasZ = nz != 1;
    for (int i = 0; i < fitParameterCount; i++)
        flags[i] = 0;
    flags[0] = p->xTrans != 0;
    flags[1] = p->yTrans && hasY;
    flags[2] = p->zTrans && hasZ;
    if (p->xRot || p->yRot || p->zRot || p->isoScaling) {
        flags[3] = p->xRot && hasY;
        flags[4] = p->yRot && hasZ;
        flags[5] = p->zRot && hasY;
        flags[6] = p->isoScaling != 0;
        flags[7] = p->greyScaling != 0;
    } else {
        flags[3] = p->xSkew != 0;
        flags[4] = p->ySkew && hasY;
        flags[5] = p->zSkew && hasZ;
        flags[6] = p->xSkew && hasY;
        flags[7] = p->ySkew && hasY;
        flags[8] = p->zSkew && hasZ;
        flags[9] = p->xSkew && hasZ;
        flags[10] = p->ySkew && hasZ;
        flags[11] = p->zSkew && hasZ;
        flags[12] = p->greyScaling != 0;
    }
}

// Aligns in one step, without iteration: the difference between the centres of gravity becomes the
// translation. A test centre at x = 60 and a reference centre at x = 64 give dx1 = 4. Unlike
// marquardtAlign, it resamples and reports the result itself.
int gravityAlign(RegistrationParameters* p, FitVariables* fit) {
    const int nx = p->nx, ny = p->ny, nz = p->nz;
    binarizeMask(p->testMaskData, nx, ny, nz);
    binarizeMask(p->referenceMaskData, nx, ny, nz);
    double test[3], reference[3];
    if (centerOfGravity(p->testData, p->testMaskData, nx, ny, nz, &test[0], &test[1], &test[2]) != 0)
        return registrationFailure("ERROR - Unable to compute 1st center of gravity");
    if (centerOfGravity(p->referenceData, p->referenceMaskData, nx, ny, nz, &reference[0], &reference[1],
                        &reference[2]) != 0)
        return registrationFailure("ERROR - Unable to compute 2nd center of gravity");
    fit->dx1 = reference[0] - test[0];
    fit->dx2 = reference[1] - test[1];
    fit->dx3 = reference[2] - test[2];
    if (resampleVolume(fit, p->testData, p->outputVolume, p->testMaskData, p->outputMaskVolume, nx, ny, nz,
                       p->applyGreyScaling, p->interpolation, nullptr) != 0)
        return registrationFailure("ERROR - Final transformation of test image failed");
    fillOutsideMask(p->outputVolume, p->outputMaskVolume, nx, ny, nz, nx, ny, nz, p->fillBackground,
                    p->backgroundValue);
    double error = 0.0, snr = 0.0;
    errorAndSnr(&error, &snr, p->referenceData, p->outputVolume, p->referenceMaskData, p->outputMaskVolume,
                p->maskCombination, nx, ny, nz);
    if (showFitVariables(fit) != 0)
        return registrationFailure("ERROR - Assignment of transformation variables failed");
    if (showSummaryVariables(fit, error, snr) != 0)
        return registrationFailure("ERROR - Assignment of summary variables failed");
    if (p->exportFit && exportFitFile(fit, p->exportFileName) != 0)
        return registrationFailure("ERROR - Exportation of transformation variables failed");
    return 0;
}

int marquardtAlign(RegistrationParameters* p, FitVariables* fit, Progress* progress) {
    const int levels = p->levels;
    Pyramids pyramids(levels);
    auto build = [&](const uint8_t* volume, std::vector<uint8_t*>& pyramid) {
        return buildPyramid(volume, levels, pyramid.data(), pyramids.nx.data(), pyramids.ny.data(), pyramids.nz.data(),
                            p->nx, p->ny, p->nz, p->zSqueeze, p->interpolation);
    };
    setLabel(progress, p, "creating mask pyramids");
    if (abortedAt(progress, 3))
        return 0;
    if (build(p->testMaskData, pyramids.testMask) != 0)
        return registrationFailure("ERROR - Not enough memory for 1st mask pyramid computation");
    if (abortedAt(progress, 6))
        return 0;
    if (build(p->referenceMaskData, pyramids.referenceMask) != 0)
        return registrationFailure("ERROR - Not enough memory for 2nd mask pyramid computation");
    setLabel(progress, p, "creating data pyramids");
    if (abortedAt(progress, 9))
        return 0;
    binarizeMask(p->testMaskData, p->nx, p->ny, p->nz);
    binarizeMask(p->referenceMaskData, p->nx, p->ny, p->nz);
    // The reduce filter blends values across the mask border, so reduced levels can hold
    // intermediate values and are binarized again before they serve as masks.
    for (int level = 0; level < levels; level++) {
        binarizeMask(pyramids.testMask[level], pyramids.nx[level], pyramids.ny[level], pyramids.nz[level]);
        binarizeMask(pyramids.referenceMask[level], pyramids.nx[level], pyramids.ny[level], pyramids.nz[level]);
    }
    if (build(p->testData, pyramids.test) != 0)
        return registrationFailure("ERROR - Not enough memory for 1st pyramid computation");
    if (abortedAt(progress, 12))
        return 0;
    if (build(p->referenceData, pyramids.reference) != 0)
        return registrationFailure("ERROR - Not enough memory for 2nd pyramid computation");
    if (abortedAt(progress, 15))
        return 0;

    // Level 0 may be cropped, which moves the centre: nx = 181 with 3 levels leaves 180 samples
    // and an origin of 89.5, where the uncropped volume has 90.
    double keptOrigin[3] = {(pyramids.nx[0] - 1) / 2.0, (pyramids.ny[0] - 1) / 2.0, (pyramids.nz[0] - 1) / 2.0};
    changeFitOrigin(fit, keptOrigin);
    for (int level = 0; level <= levels - 2; level++)
        reduceFitToCoarserLevel(fit, pyramids.nx.data(), pyramids.ny.data(), pyramids.nz.data(), level, p->zSqueeze);

    for (int level = levels - 1; level >= 0; level--) {
        const int nx = pyramids.nx[level], ny = pyramids.ny[level], nz = pyramids.nz[level];
        // The coarsest level is optimised whatever lastLevel says. With levels = 4 and lastLevel =
        // 2 the fit runs on levels 3, 2 and 1, and level 0 merely receives the scaled result.
        if (level == levels - 1 || level >= p->lastLevel - 1) {
            int flags[fitParameterCount];
            levelFlags(p, ny, nz, flags);
            // The damping starts afresh at each optimised level instead of continuing with the
            // value a coarser grid ended on.
            double lambda = p->firstLambda;
            if (optimizeLevel(fit, p, flags, pyramids.test[level], pyramids.reference[level], pyramids.testMask[level],
                              pyramids.referenceMask[level], p->outputVolume, p->outputMaskVolume, &lambda,
                              p->firstLambda, p->lambdaFactor, p->epsilon, p->minGain, nx, ny, nz, progress, level,
                              levels, p->lastLevel) != 0) {
                pyramids.release();
                return registrationFailure("ERROR - Optimization failed (Marquardt)");
            }
            // A cancel can also come with a zero result, so it is asked for separately. Leaving
            // here skips storing the interrupted level.
            if (progress && progress->wasCanceled())
                return 0;
        }
        // Also runs for levels that were not optimised, with the fit carried up from the coarser
        // one.
        storeAlignmentResult(fit, level);
        if (level > 0) {
            // An axis of length 1 stays 1, and z keeps its length without zSqueeze. Such an axis
            // was not halved, so its shift and origin must not be doubled.
            const bool reducedX = pyramids.nx[level - 1] > 1;
            const bool reducedY = pyramids.ny[level - 1] > 1;
            const bool reducedZ = p->zSqueeze && pyramids.nz[level - 1] > 1;
            if (reducedX) {
                fit->dx1 *= 2.0;
                fit->Ox1 *= 2.0;
            } else {
                // x keeps its scale while a reduced axis doubles, so the terms mixing the two
                // change: in y = a21 * x the factor doubles with y, and in x = a12 * y it halves.
                // If y was not reduced either, the next block cancels the change to a12 and a21,
                // as it should when both scales stay.
                fit->a21 *= 2.0, fit->a31 *= 2.0, fit->a12 /= 2.0, fit->a13 /= 2.0;
            }
            if (reducedY) {
                fit->dx2 *= 2.0;
                fit->Ox2 *= 2.0;
            } else {
                fit->a12 *= 2.0, fit->a32 *= 2.0, fit->a21 /= 2.0, fit->a23 /= 2.0;
            }
            if (reducedZ) {
                fit->dx3 *= 2.0;
                fit->Ox3 *= 2.0;
            } else {
                fit->a13 *= 2.0, fit->a23 *= 2.0, fit->a31 /= 2.0, fit->a32 /= 2.0;
            }
        }
    }
    // Doubling moved the origin along with the grid, so the finished fit is expressed about the
    // centre of level 0 again.
    changeFitOrigin(fit, keptOrigin);
    return 0;
}

} // namespace

int multiScaleAlign(RegistrationParameters* p, Progress* progress) {
    if (checkOptions(p) != 0)
        return 1;
    FitVariables fit;
    fit.Ox1 = (p->nx - 1) / 2.0;
    fit.Ox2 = (p->ny - 1) / 2.0;
    fit.Ox3 = (p->nz - 1) / 2.0;
    resetFit(&fit);
    // An importFit of 1 uses the file's transformation as the start, -1 uses its inverse, and
    // other nonzero values fail.
    if (p->importFit != 0 && p->convergence == 1) {
        if (importFitFile(&fit, p->importFileName) != 0)
            return registrationFailure("ERROR - Importation of fit variables failed");
        if (p->importFit == -1) {
            FitVariables inverse;
            if (invertFit(&fit, &inverse) != 0)
                return registrationFailure("ERROR - Unable to compute the backward transformation");
            fit = inverse;
        } else if (p->importFit != 1) {
            return registrationFailure("ERROR - Unknown importFit specification");
        }
    }
    if (prepareMask(p->testMaskData, p->testData, p->testMask, p, "ERROR - Unable to extract mask from test data",
                    "ERROR - Unknown test mask specification") != 0)
        return 1;
    if (prepareMask(p->referenceMaskData, p->referenceData, p->referenceMask, p,
                    "ERROR - Unable to extract mask from reference data",
                    "ERROR - Unknown reference mask specification") != 0)
        return 1;
    // Must follow prepareMask, which may derive a mask from the grey values shifted here. The
    // caller's volumes are changed in place, each by its own mean.
    if (p->removeMean) {
        subtractValue(p->testData, maskedMean(p->testData, p->testMaskData, p->nx, p->ny, p->nz), p->nx, p->ny, p->nz);
        subtractValue(p->referenceData, maskedMean(p->referenceData, p->referenceMaskData, p->nx, p->ny, p->nz), p->nx,
                      p->ny, p->nz);
    }
    // With no parameter to fit the call succeeds without writing outputVolume, but the mask
    // preparation and mean removal above have already taken effect.
    if (!(p->isoScaling || p->xTrans || p->yTrans || p->zTrans || p->xRot || p->yRot || p->zRot || p->xSkew ||
          p->ySkew || p->zSkew || p->greyScaling))
        return 0;
    // prepareMask takes over a supplied mask unchanged, so it has to be binarized here before
    // either method uses it.
    binarizeMask(p->testMaskData, p->nx, p->ny, p->nz);
    binarizeMask(p->referenceMaskData, p->nx, p->ny, p->nz);
    if (p->convergence == 0)
        return gravityAlign(p, &fit);
    return marquardtAlign(p, &fit, progress);
}
