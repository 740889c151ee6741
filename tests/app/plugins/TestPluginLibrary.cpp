// A plug-in library for the plug-in tests, built against the plug-in author header only. Its
// variants (no name, no factory, failing start) come from compile definitions.
#include "KestrionPluginApi.h"
#include "TestPluginControl.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One block per loaded library, shared by the test and the plug-in objects created from it. It
// outlives those objects: switches, log and value lists carry over from one launch to the next
// unless the test resets them.
TestPluginControl control;

// Asks for the time point at the moment of the call, so a line such as "afterVolumeProcessing 3"
// shows what the program reported during that callback.
std::string timePointLine(const char* call) {
    return std::string(call) + " " + std::to_string(tGetCurrentTimePoint());
}

void answer(const std::string& name, double number) {
    control.answers.push_back({name, number, std::string()});
}

// The buffer starts full of 'x' instead of zeros, so an export that leaves it untouched cannot
// pass for one that answers with an empty text. The text is read up to the first NUL, which the
// export has to write within KESTRION_PLUGIN_STRING_MAX characters.
void answerText(const std::string& name, void (*get)(char*)) {
    std::vector<char> text(KESTRION_PLUGIN_STRING_MAX, 'x');
    get(text.data());
    control.answers.push_back({name, 0.0, std::string(text.data())});
}

// Every export once, with arguments taken from what the program reports, at the 1-based time point t.
void askEveryExport(int t) {
    // The list holds the answers of one volume; a test that wants those of an earlier volume has
    // to copy them before the next.
    control.answers.clear();
    const int v = t - 1; // the volume just processed
    int major = 0, minor = 0, sub = 0;
    tGetVersionOfKSR(&major, &minor, &sub);
    control.answers.push_back(
        {"tGetVersionOfKSR", 0.0, std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(sub)});
    answerText("tGetKSRPath", tGetKSRPath);
    answerText("tGetPluginsPath", tGetPluginsPath);
    answerText("tGetProjectName", tGetProjectName);
    answerText("tGetWatchFolder", tGetWatchFolder);
    answerText("tGetTargetFolder", tGetTargetFolder);
    answerText("tGetFeedbackFolder", tGetFeedbackFolder);

    answer("tGetExpectedNrOfTimePoints", tGetExpectedNrOfTimePoints());
    // Start values of -1 make a dimension that was not written visible in the answers.
    int x = -1, y = -1, z = -1;
    tGetDimsOfFunctionalData(&x, &y, &z);
    answer("tGetDimsOfFunctionalData x", x);
    answer("tGetDimsOfFunctionalData y", y);
    answer("tGetDimsOfFunctionalData z", z);
    answer("tGetCurrentTimePoint", t);
    answer("tGetValueOfVoxelAtTime(4, 4, 2, t - 1)", tGetValueOfVoxelAtTime(4, 4, 2, v));
    // Index of voxel (4, 4, 2) with x running fastest, then y, then z. For 10 x 8 voxels per slice
    // it is (2 * 8 + 4) * 10 + 4 = 204. The volume has to be larger than these coordinates.
    const long probe = (2L * y + 4) * x + 4;
    short** volumes = tGetTimeCourseData();
    // -99999 stands for a null pointer here and in the map answers below, so that a missing array
    // is recorded instead of read.
    answer("tGetTimeCourseData()[t - 1] at (4, 4, 2)", volumes ? volumes[v][probe] : -99999.0);

    const int full = tGetFullNrOfPredictors();
    answer("tGetFullNrOfPredictors", full);
    answer("tGetCurrentNrOfPredictors", tGetCurrentNrOfPredictors());
    answer("tGetNrOfConfoundPredictors", tGetNrOfConfoundPredictors());
    answer("tGetValueOfDesignMatrix(0, t - 1)", tGetValueOfDesignMatrix(0, v));
    answer("tGetValueOfDesignMatrix(last, t - 1)", tGetValueOfDesignMatrix(full - 1, v));
    answer("tGetBetaOfVoxel(0, 4, 4, 2)", tGetBetaOfVoxel(0, 4, 4, 2));
    const double* betas = tGetBetaMaps();
    // The beta maps lie one after the other, each x * y * z values long. With 10 x 8 x 5 voxels
    // map 1 starts at 400, and the probe is at 604.
    answer("tGetBetaMaps()[1] at (4, 4, 2)", betas ? betas[static_cast<long>(x) * y * z + probe] : -99999.0);

    answer("tGetNrOfContrasts", tGetNrOfContrasts());
    const float* maps = tGetContrastMaps();
    answer("tGetContrastMaps() at (4, 4, 2)", maps ? maps[probe] : -99999.0);
    answer("tGetMapValueOfVoxel(0, 4, 4, 2)", tGetMapValueOfVoxel(0, 4, 4, 2));

    answer("tGetNrOfROIs", tGetNrOfROIs());
    answer("tGetMeanOfROI(0)", tGetMeanOfROI(0));
    answer("tGetNrOfVoxelsOfROI(0)", tGetNrOfVoxelsOfROI(0));
    x = y = z = -1;
    // Packs three coordinates into one number, two decimal digits for y and for z: (4, 5, 2) gives
    // 40502. This stays unambiguous while y and z are below 100; -1 records a refusal.
    answer("tGetCoordsOfVoxelOfROI(0, 1)", tGetCoordsOfVoxelOfROI(0, 1, &x, &y, &z) ? (x * 100 + y) * 100 + z : -1);
    answer("tGetBetaOfROI(0, 0)", tGetBetaOfROI(0, 0));
    // The confound predictors come last, so this index is the first of them: with 5 predictors and
    // 1 confound it is 4.
    answer("tGetBetaOfROI(0, constant)", tGetBetaOfROI(0, full - tGetNrOfConfoundPredictors()));

    answer("tGetCurrentProtocolCondition", tGetCurrentProtocolCondition());
    const int classes = tGetNumberOfClasses();
    answer("tGetNumberOfClasses", classes);
    // One output per pair of classes: 4 classes need 4 * 3 / 2 = 6. With fewer than two classes
    // one element remains, so outputs[0] below can be read.
    std::vector<float> outputs(classes > 1 ? static_cast<size_t>(classes * (classes - 1) / 2) : 1, -99999.0f);
    answer("tGetCurrentClassifierOutput", tGetCurrentClassifierOutput(outputs.data()));
    answer("tGetCurrentClassifierOutput outputs[0]", outputs[0]);

    // The plug-in maps: registered in activate(); named, shown and thresholded here.
    const std::string mapName = "map at " + std::to_string(t);
    tSetPluginMapName(0, mapName.c_str());
    control.answers.push_back({"tSetPluginMapName(0)", 0.0, mapName});
    // The status runs through 0 to 3 with the volumes, for example 1 at volume 5. This answer and
    // the threshold's record what was set, since neither call returns anything that is kept.
    tSetDisplayStatusOfMap(0, t % 4);
    answer("tSetDisplayStatusOfMap(0)", t % 4);
    tSetPluginMapsThreshold(0.5f * t);
    answer("tSetPluginMapsThreshold", 0.5 * t);
    tShowPluginMaps(false);
    answer("tShowPluginMaps", 0.0);
    tUpdateMapList();
    float* pluginMaps = tGetPluginMaps();
    answer("tGetPluginMaps() is the document's", pluginMaps ? 1.0 : 0.0);
    const std::string logLine = "volume " + std::to_string(t);
    tLogText(logLine.c_str());
    control.answers.push_back({"tLogText", 0.0, logLine});

    // The numerical kit on the probed voxel's time course so far: each sums it.
    const int n = t;
    std::vector<float> course(static_cast<size_t>(n));
    for (int k = 0; k < n; k++)
        course[static_cast<size_t>(k)] = tGetValueOfVoxelAtTime(4, 4, 2, k);
    auto* in = static_cast<float*>(t_fftwf_malloc(sizeof(float) * static_cast<size_t>(n)));
    // A real transform of n samples yields n / 2 + 1 complex values, so 5 samples need 3.
    auto* out = static_cast<KestrionFftwComplex*>(t_fftwf_malloc(sizeof(KestrionFftwComplex) * (n / 2 + 1)));
    KestrionFftwPlanHandle forward = t_fftwf_plan_dft_r2c_3d(1, 1, n, in, out, 64 /* estimate */);
    // The samples are copied in after planning, because FFTW planning may overwrite its arrays
    // depending on the flags.
    std::copy(course.begin(), course.end(), in);
    t_fftwf_execute(forward);
    // The first coefficient is the plain sum of the samples, which the four matrix products below
    // compute as well.
    answer("t_fftwf r2c DC term of the probe's course", out[0][0]);
    KestrionFftwPlanHandle backward = t_fftwf_plan_dft_c2r_3d(1, 1, n, out, in, 64);
    t_fftwf_execute(backward);
    // FFTW does not scale its inverse, so the round trip returns n times the input; dividing by n
    // gives back the first sample.
    answer("t_fftwf c2r of it, first sample / n", in[0] / n);
    t_fftwf_destroy_plan(forward);
    t_fftwf_destroy_plan(backward);
    t_fftwf_free(in);
    t_fftwf_free(out);
    const std::vector<float> ones(static_cast<size_t>(n), 1.0f);
    float sumF = 0.0f;
    // A 1 x n row of ones times the course is its sum: 2, 3, 4 gives 9.
    t_intel_matrix_vector_mult_f(ones.data(), course.data(), &sumF, 1, n, false);
    answer("t_intel_matrix_vector_mult_f ones x course", sumF);
    t_intel_matrix_matrix_mult_f(ones.data(), course.data(), &sumF, 1, 1, n, false, false);
    answer("t_intel_matrix_matrix_mult_f ones x course", sumF);
    const std::vector<double> onesD(static_cast<size_t>(n), 1.0), courseD(course.begin(), course.end());
    double sumD = 0.0;
    // The same sum with the ones stored as an n x 1 matrix and transposed by the call, which
    // covers the transpose flag.
    t_intel_matrix_vector_mult_d(onesD.data(), courseD.data(), &sumD, n, 1, true);
    answer("t_intel_matrix_vector_mult_d ones' x course", sumD);
    t_intel_matrix_matrix_mult_d(courseD.data(), onesD.data(), &sumD, 1, 1, n, true, true);
    answer("t_intel_matrix_matrix_mult_d course' x ones'", sumD);

    // The dialogs once, at the first volume: the test's recorder cancels and says No.
    if (t == 1) {
        tMessageBox("first volume");
        answer("tYesNoMessageBox", tYesNoMessageBox("Go on?") ? 1 : 0);
        answer("tGetIntegerInput", tGetIntegerInput("Runs", 5, 0, 10));
        answer("tGetFloatInput", tGetFloatInput("Gain", 1.0f, 0.5f, 2.0f));
        // One buffer serves the three calls below; their return values are recorded, its content
        // is not.
        std::vector<char> text(KESTRION_PLUGIN_STRING_MAX, 'x');
        answer("tGetTextInput", tGetTextInput("Name", "default", text.data()) ? 1 : 0);
        answer("tGetOpenFileName", tGetOpenFileName("Open", "", "*.txt", text.data()) ? 1 : 0);
        answer("tGetSaveFileName", tGetSaveFileName("Save", "", "*.txt", text.data()) ? 1 : 0);
    }
}

class LoggingPlugin : public RealTimePlugin {
public:
    // Constructor and destructor keep the count of living objects, which lets a test see that
    // unloading or a failed start deleted the plug-in.
    LoggingPlugin() { control.objectsAlive++; }
    ~LoggingPlugin() override { control.objectsAlive--; }
    bool initialize() override {
        // Logged before the result is returned, so a start that fails still leaves its line.
        control.log.push_back("initialize");
        return control.initializeResult;
    }
    bool activate() override {
        control.log.push_back("activate");
        tLogText("activated");
        if (control.registerMaps > 0)
            tRegisterMaps(control.registerMaps);
        return control.activateResult;
    }
    bool beforeVolumeProcessing() override {
        control.log.push_back(timePointLine("beforeVolumeProcessing"));
        return true;
    }
    bool afterVolumeProcessing() override {
        const int t = tGetCurrentTimePoint();
        // The line is written before the possible exception, so a volume that throws appears in
        // the log but adds nothing to the value lists.
        control.log.push_back(timePointLine("afterVolumeProcessing"));
        if (t == control.throwAfterVolume)
            throw std::runtime_error("test plug-in failure");
        control.voxelValues.push_back(tGetValueOfVoxelAtTime(4, 4, 2, t - 1));
        int x = 0, y = 0, z = 0;
        tGetDimsOfFunctionalData(&x, &y, &z);
        const double* betas = tGetBetaMaps();
        control.betaValues.push_back(betas ? betas[(2 * y + 4) * x + 4] : -1.0);
        control.roiMeans.push_back(tGetMeanOfROI(0));
        // x runs fastest, so v % x is the column: at a width of 10, column 3 takes voxels 3, 13,
        // 23 and so on. The loop covers one volume, which is map 0.
        if (float* maps = tGetPluginMaps(); maps && control.pluginMapColumn >= 0)
            for (int v = 0; v < x * y * z; v++)
                maps[v] = v % x == control.pluginMapColumn ? control.pluginMapValue : 0.0f;
        if (control.askEveryExport)
            askEveryExport(t);
        // The hook comes last, so it finds this volume's log line, values and answers complete.
        if (control.afterVolumeHook)
            control.afterVolumeHook();
        return true;
    }
    bool afterRun() override {
        control.log.push_back(timePointLine("afterRun"));
        return true;
    }
};

} // namespace

extern "C" {

KESTRION_EXPORT TestPluginControl* testPluginControl() {
    return &control;
}

#ifndef TEST_PLUGIN_WITHOUT_FACTORY
// The caller receives a new object and has to delete it. The variant without a factory lacks the
// symbol altogether, so looking it up fails.
KESTRION_EXPORT RealTimePlugin* createPlugin() {
    return new LoggingPlugin();
}
#endif

#ifdef TEST_PLUGIN_NAME
KESTRION_EXPORT const char* getPluginName() {
    // The static string keeps the returned pointer valid after the call, for as long as the
    // library stays loaded.
    static const std::string name = TEST_PLUGIN_NAME;
    return name.c_str();
}
#endif

// Two links, so that a test can tell a change to the first from a change to both.
KESTRION_EXPORT const char* getPluginDescription() {
    return "A plug-in of the tests; <a href=\"help.html\">help</a> and <a href=\"more.html\">more</a>";
}

KESTRION_EXPORT const char* getAuthor() {
    return "Kestrion tests";
}

} // extern "C"
