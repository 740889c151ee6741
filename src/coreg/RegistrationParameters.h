#pragma once
// The one parameter block that every routine of the registration reads: options, volumes and
// constants. The driver fills it once per registration; the optimiser rewrites maskCombination at
// every level. The block owns nothing.

#include <cstdint>

struct RegistrationParameters {
    int32_t maskCombination = 0; // 0 OR, 1 NOR, 2 AND, 3 NAND, 4 XOR, 5 XNOR
    int32_t referenceMask = 0;   // 0 whole volume, 1 supplied, 2 extracted from the volume
    int32_t testMask = 0;
    int32_t interpolation = 2; // 0 nearest (gravity only), 1 linear, 2 cubic
    int32_t convergence = 1;   // 0 centres of gravity, 1 Marquardt-Levenberg
    int32_t fillBackground = 0;
    int32_t importFit = 0; // 0 identity, 1 the fit file, -1 its inverse
    int32_t exportFit = 0;
    int32_t xTrans = 0, yTrans = 0, zTrans = 0;
    int32_t xRot = 0, yRot = 0, zRot = 0;
    int32_t isoScaling = 0;
    int32_t xSkew = 0, ySkew = 0, zSkew = 0;
    int32_t greyScaling = 0;
    int32_t applyGreyScaling = 0;
    int32_t removeMean = 0;
    int32_t zSqueeze = 0; // the pyramid halves z as well
    int32_t finalMaskAnd = 0;
    bool fmrToVmr = false;
    uint8_t* testData = nullptr; // the volume that moves
    uint8_t* referenceData = nullptr;
    uint8_t* testMaskData = nullptr;
    uint8_t* referenceMaskData = nullptr;
    uint8_t* outputVolume = nullptr;
    uint8_t* outputMaskVolume = nullptr;
    const char* importFileName = nullptr;
    const char* exportFileName = nullptr;
    double maskLowPassX = 0.0, maskLowPassY = 0.0, maskLowPassZ = 0.0;
    double firstLambda = 0.0;
    double lambdaFactor = 0.0;
    double minGain = 0.0;
    double epsilon = 0.0;
    float backgroundValue = 0.0f;
    int32_t nx = 0, ny = 0, nz = 0;
    int32_t levels = 0;
    int32_t lastLevel = 0; // counted from 1: levels >= lastLevel - 1 are optimised
};
