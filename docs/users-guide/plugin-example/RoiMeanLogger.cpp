// A small Kestrion plug-in: after every volume it writes the volume's number and the mean signal of
// each ROI into its log window, and at the end of the run the number of volumes it saw.
//
// Build (KestrionPluginApi.h is in src/pluginapi of the Kestrion sources):
//   g++ -std=c++17 -shared -fPIC -O2 -I<kestrion>/src/pluginapi RoiMeanLogger.cpp -o RoiMeanLogger.so
// and copy RoiMeanLogger.so into ~/Documents/KSRExtensions/Plugins_64.
#include "KestrionPluginApi.h"

#include <cstdio>
#include <string>

namespace {

class RoiMeanLogger : public RealTimePlugin {
public:
    bool initialize() override { return true; }
    bool activate() override {
        tLogText("ROI Mean Logger ready");
        return true;
    }
    bool beforeVolumeProcessing() override { return true; }
    bool afterVolumeProcessing() override {
        const int volume = tGetCurrentTimePoint(); // counted from 1 during a run
        std::string line = "volume " + std::to_string(volume) + ":";
        const int rois = tGetNrOfROIs();
        if (rois < 1)
            line += " no ROI";
        for (int roi = 0; roi < rois; roi++) {
            char mean[32];
            std::snprintf(mean, sizeof mean, " ROI %d %.2f", roi + 1, tGetMeanOfROI(roi));
            line += mean;
        }
        tLogText(line.c_str());
        volumes++;
        return true;
    }
    bool afterRun() override {
        tLogText(("run ended after " + std::to_string(volumes) + " volumes").c_str());
        return true;
    }

private:
    int volumes = 0;
};

} // namespace

extern "C" {
KESTRION_EXPORT RealTimePlugin* createPlugin() {
    return new RoiMeanLogger;
}
KESTRION_EXPORT const char* getPluginName() {
    return "ROI Mean Logger";
}
KESTRION_EXPORT const char* getPluginDescription() {
    return "<p>Logs the mean signal of every ROI after each volume.</p>";
}
KESTRION_EXPORT const char* getAuthor() {
    return "The Kestrion user's guide";
}
KESTRION_EXPORT const char* getHelpFile() {
    return "";
}
}
