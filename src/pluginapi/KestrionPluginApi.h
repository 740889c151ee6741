#ifndef KESTRION_PLUGIN_API_H
#define KESTRION_PLUGIN_API_H
// The interface between Kestrion and a real-time plug-in: the only header a plug-in includes.
//
// A plug-in is a shared library (".so") in the per-user plug-in folder
// (<Documents>/KSRExtensions/Plugins_64). It exports, with C linkage:
//   RealTimePlugin* createPlugin();       required: a new plug-in object, owned and deleted by Kestrion
//   const char* getPluginName();          the menu entry; a library without a name is not listed
//   const char* getPluginDescription();   HTML text
//   const char* getAuthor();
//   const char* getHelpFile();
// Kestrion calls the object's operations on its one GUI thread: initialize() once after creating
// it, activate() once its log window is shown, beforeVolumeProcessing() and afterVolumeProcessing()
// for every volume of a run, and afterRun() once at the end of a run. An exception that leaves one
// of them ends the plug-in (it is unloaded), never the run.
//
// The functions below are exported by the Kestrion program. Strings are UTF-8 (the local 8-bit
// encoding on Linux), zero-terminated. A string output goes into a buffer of the caller that must
// hold KESTRION_PLUGIN_STRING_MAX bytes; longer texts are cut at a character boundary. Decision values
// of tGetCurrentClassifierOutput need room for KESTRION_PLUGIN_MAX_CLASSES * (KESTRION_PLUGIN_MAX_CLASSES
// - 1) / 2 floats. Coordinates are 0-based voxel indices of the functional data; voxel (x, y, z) of a
// volume lies at (z * dimY + y) * dimX + x.

#ifdef __cplusplus
#include <cstddef>
#else
#include <stdbool.h>
#include <stddef.h>
#endif

#define KESTRION_PLUGIN_STRING_MAX 1024
#define KESTRION_PLUGIN_MAX_CLASSES 32

#ifdef __cplusplus
// The order of the virtual operations is part of the binary interface.
class RealTimePlugin {
public:
    virtual ~RealTimePlugin() = default;
    // False: the object is deleted again.
    virtual bool initialize() = 0;
    // False: the plug-in is unloaded again.
    virtual bool activate() = 0;
    // Results of these three are ignored.
    virtual bool beforeVolumeProcessing() = 0;
    virtual bool afterVolumeProcessing() = 0;
    virtual bool afterRun() = 0;
};

typedef RealTimePlugin* (*CreatePluginFunction)();
#endif

typedef const char* (*PluginInfoFunction)(void);

#if defined(__GNUC__)
#define KESTRION_EXPORT __attribute__((visibility("default")))
#else
#define KESTRION_EXPORT
#endif

typedef float KestrionFftwComplex[2]; // FFTW's single-precision complex: real part first
typedef struct KestrionFftwPlan* KestrionFftwPlanHandle;

#ifdef __cplusplus
extern "C" {
#endif

// Version and folders.
KESTRION_EXPORT void tGetVersionOfKSR(int* major, int* minor, int* sub);
KESTRION_EXPORT void tGetKSRPath(char* path);
KESTRION_EXPORT void tGetPluginsPath(char* path);
KESTRION_EXPORT void tGetProjectName(char* name);
KESTRION_EXPORT void tGetWatchFolder(char* folder);
KESTRION_EXPORT void tGetTargetFolder(char* folder);
KESTRION_EXPORT void tGetFeedbackFolder(char* folder);

// Run geometry and time.
KESTRION_EXPORT int tGetExpectedNrOfTimePoints(void);
KESTRION_EXPORT void tGetDimsOfFunctionalData(int* x, int* y, int* z);
KESTRION_EXPORT int tGetCurrentTimePoint(void);
KESTRION_EXPORT float tGetValueOfVoxelAtTime(int x, int y, int z, int t);
KESTRION_EXPORT short** tGetTimeCourseData(void);

// Design matrix and GLM.
KESTRION_EXPORT int tGetFullNrOfPredictors(void);
KESTRION_EXPORT int tGetCurrentNrOfPredictors(void);
KESTRION_EXPORT int tGetNrOfConfoundPredictors(void);
KESTRION_EXPORT float tGetValueOfDesignMatrix(int predictor, int t);
KESTRION_EXPORT double tGetBetaOfVoxel(int beta, int x, int y, int z);
KESTRION_EXPORT double* tGetBetaMaps(void);

// Contrasts and maps.
KESTRION_EXPORT int tGetNrOfContrasts(void);
KESTRION_EXPORT float* tGetContrastMaps(void);
KESTRION_EXPORT float tGetMapValueOfVoxel(int map, int x, int y, int z);

// ROIs.
KESTRION_EXPORT int tGetNrOfROIs(void);
KESTRION_EXPORT float tGetMeanOfROI(int roi);
KESTRION_EXPORT int tGetNrOfVoxelsOfROI(int roi);
KESTRION_EXPORT bool tGetCoordsOfVoxelOfROI(int roi, int voxel, int* x, int* y, int* z);
KESTRION_EXPORT float tGetBetaOfROI(int roi, int beta);

// Protocol and classification.
KESTRION_EXPORT int tGetCurrentProtocolCondition(void);
KESTRION_EXPORT int tGetNumberOfClasses(void);
KESTRION_EXPORT int tGetCurrentClassifierOutput(float* outputs);

// Plug-in maps.
KESTRION_EXPORT bool tRegisterMaps(int n);
KESTRION_EXPORT void tSetPluginMapName(int map, const char* name);
KESTRION_EXPORT void tSetDisplayStatusOfMap(int map, int status);
KESTRION_EXPORT void tSetPluginMapsThreshold(float threshold);
KESTRION_EXPORT void tShowPluginMaps(bool show);
KESTRION_EXPORT float* tGetPluginMaps(void);
KESTRION_EXPORT void tUpdateMapList(void);

// User interface: modal dialogs titled "Kestrion Plugin"; tLogText writes to the log window.
KESTRION_EXPORT void tLogText(const char* text);
KESTRION_EXPORT void tMessageBox(const char* text);
KESTRION_EXPORT bool tYesNoMessageBox(const char* text);
KESTRION_EXPORT int tGetIntegerInput(const char* text, int value, int min, int max);
KESTRION_EXPORT float tGetFloatInput(const char* text, float value, float min, float max);
KESTRION_EXPORT bool tGetTextInput(const char* prompt, const char* defaultText, char* text);
KESTRION_EXPORT bool tGetOpenFileName(const char* caption, const char* folder, const char* filter, char* fileName);
KESTRION_EXPORT bool tGetSaveFileName(const char* caption, const char* folder, const char* filter, char* fileName);

// Numerics: FFTW3 single precision and BLAS products (row-major).
KESTRION_EXPORT void* t_fftwf_malloc(size_t bytes);
KESTRION_EXPORT void t_fftwf_free(void* memory);
KESTRION_EXPORT KestrionFftwPlanHandle t_fftwf_plan_dft_r2c_3d(int n0, int n1, int n2, float* in,
                                                               KestrionFftwComplex* out, unsigned flags);
KESTRION_EXPORT KestrionFftwPlanHandle t_fftwf_plan_dft_c2r_3d(int n0, int n1, int n2, KestrionFftwComplex* in,
                                                               float* out, unsigned flags);
KESTRION_EXPORT void t_fftwf_execute(KestrionFftwPlanHandle plan);
KESTRION_EXPORT void t_fftwf_destroy_plan(KestrionFftwPlanHandle plan);
KESTRION_EXPORT void t_intel_matrix_matrix_mult_f(const float* A, const float* B, float* C, int m, int n, int k,
                                                  bool transA, bool transB);
KESTRION_EXPORT void t_intel_matrix_vector_mult_f(const float* A, const float* x, float* y, int m, int n, bool trans);
KESTRION_EXPORT void t_intel_matrix_matrix_mult_d(const double* A, const double* B, double* C, int m, int n, int k,
                                                  bool transA, bool transB);
KESTRION_EXPORT void t_intel_matrix_vector_mult_d(const double* A, const double* x, double* y, int m, int n,
                                                  bool trans);

#ifdef __cplusplus
}
#endif

#endif
