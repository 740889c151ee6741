#pragma once
// Histogram quantisation of a 16-bit volume into K grey-level classes: uniform levels, histogram
// equalisation, or posterisation (the Lloyd-Max iteration started from the equalisation). Bin j of
// the histogram counts the value minimum + j and covers bin coordinates j - 0.5 .. j + 0.5.

#include <cstdint>

struct QuantizationRequest {
    const int16_t* inputData = nullptr;
    void* outputData = nullptr; // int16_t or float by outputType; may be the input itself
    int32_t mode = 0;           // 0 uniform, 1 equalisation, 2 posterisation
    int32_t labelTag = 3;       // 3 grey levels, 4 labels firstLabel + i * labelStep
    double meanSquaredError = 0.0;
    double snrDb = 0.0;
    double tolerance = 0.0;
    int32_t inputType = 0;  // must be 0 (16-bit)
    int32_t outputType = 0; // 0 16-bit, else float
    int32_t nx = 0, ny = 0, nz = 0;
    int16_t firstLabel = 0;
    int16_t labelStep = 1;
    uint32_t levelCount = 2;
};

// Allocates the histogram with new[]; the caller deletes it.
int getHistogram(double** histogram, int* nbins, int* minimum, const int16_t* volume, int nx, int ny, int nz);
int equalizationThresholds(const double* histogram, double* thresholds, int nbins, int K);
void histogramCentroids(const double* histogram, const double* thresholds, int K, double* kernels);
void midpointThresholds(const double* kernels, double* thresholds, int K);
int lloydMaxIterate(const double* histogram, double* thresholds, int K, double* kernels, double tolerance);
int equalizeHistogram(const double* histogram, int nbins, int K, double* kernels);
int posterizeHistogram(const double* histogram, int nbins, int K, double* kernels, double tolerance);
void uniformLevels(double* table, int nbins, int K, double low, double high);
int quantizationSnr(const int16_t* volume, const double* table, double* meanSquaredError, double* snrDb, int nx, int ny,
                    int nz);
int applyLevelsFloat(const int16_t* volume, double* meanSquaredError, double* snrDb, int nx, int ny, int nz,
                     float* output, const double* table, int minimum);
int applyLevelsShort(const int16_t* volume, double* meanSquaredError, double* snrDb, int nx, int ny, int nz,
                     int16_t* output, double* table, int minimum, int nbins);
int quantizeVolume(QuantizationRequest* request);
