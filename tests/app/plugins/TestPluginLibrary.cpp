// A plug-in library for the plug-in tests, built against the plug-in author header only. Its
// variants (no name, no factory, failing start) come from compile definitions.
#include "KestrionPluginApi.h"
#include "TestPluginControl.h"

#include <stdexcept>
#include <string>

namespace {

TestPluginControl control;

std::string timePointLine(const char* call) {
    return std::string(call) + " " + std::to_string(tGetCurrentTimePoint());
}

class LoggingPlugin : public RealTimePlugin {
public:
    LoggingPlugin() { control.objectsAlive++; }
    ~LoggingPlugin() override { control.objectsAlive--; }
    bool initialize() override {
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
        control.log.push_back(timePointLine("afterVolumeProcessing"));
        if (t == control.throwAfterVolume)
            throw std::runtime_error("test plug-in failure");
        control.voxelValues.push_back(tGetValueOfVoxelAtTime(4, 4, 2, t - 1));
        int x = 0, y = 0, z = 0;
        tGetDimsOfFunctionalData(&x, &y, &z);
        const double* betas = tGetBetaMaps();
        control.betaValues.push_back(betas ? betas[(2 * y + 4) * x + 4] : -1.0);
        control.roiMeans.push_back(tGetMeanOfROI(0));
        if (float* maps = tGetPluginMaps(); maps && control.pluginMapColumn >= 0)
            for (int v = 0; v < x * y * z; v++)
                maps[v] = v % x == control.pluginMapColumn ? control.pluginMapValue : 0.0f;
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
KESTRION_EXPORT RealTimePlugin* createPlugin() {
    return new LoggingPlugin();
}
#endif

#ifdef TEST_PLUGIN_NAME
KESTRION_EXPORT const char* getPluginName() {
    static const std::string name = TEST_PLUGIN_NAME;
    return name.c_str();
}
#endif

KESTRION_EXPORT const char* getPluginDescription() {
    return "A plug-in of the tests; <a href=\"help.html\">help</a> and <a href=\"more.html\">more</a>";
}

KESTRION_EXPORT const char* getAuthor() {
    return "Kestrion tests";
}

} // extern "C"
