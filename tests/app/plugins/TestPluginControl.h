#pragma once
// What the plug-in tests set and read in the test plug-in library, through its exported
// testPluginControl().

#include <string>
#include <vector>

// One answer of an export as the plug-in got it in afterVolumeProcessing: a number, or a text for
// the exports that write one.
struct ExportAnswer {
    std::string name; // the export and what it was asked
    double number = 0.0;
    std::string text;
};

struct TestPluginControl {
    // Set by the test.
    bool initializeResult = true;
    bool activateResult = true;
    int throwAfterVolume = -1;           // afterVolumeProcessing throws at this 1-based time point
    int registerMaps = 0;                // maps registered in activate()
    void (*afterVolumeHook)() = nullptr; // called at the end of each afterVolumeProcessing
    // afterVolumeProcessing asks every export (answers), and at the first volume also the dialogs.
    bool askEveryExport = false;
    // With registered maps, afterVolumeProcessing writes this value into plug-in map 0 at every
    // voxel of this column (and 0 elsewhere); a negative column writes nothing.
    int pluginMapColumn = -1;
    float pluginMapValue = 0.0f;
    // Read by the test: one line per call, with what the exports answered during it.
    std::vector<std::string> log;
    std::vector<float> voxelValues;    // tGetValueOfVoxelAtTime(4, 4, 2, t) at each afterVolumeProcessing
    std::vector<double> betaValues;    // tGetBetaMaps()[0] voxel (4, 4, 2) at each afterVolumeProcessing
    std::vector<float> roiMeans;       // tGetMeanOfROI(0) at each afterVolumeProcessing
    std::vector<ExportAnswer> answers; // this volume's, when askEveryExport is set
    int objectsAlive = 0;
};

using TestPluginControlFunction = TestPluginControl* (*)();
