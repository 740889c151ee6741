#pragma once
// Between the main window's run-settings members, the plain RunSettings record of the settings
// library and the run's document.

#include "settings/RunSettings.h"
#include "settings/RunSettingsReader.h"

class Kestrion;
class QtMendrelDoc;

RunSettings runSettingsOf(const Kestrion& window);
void storeRunSettings(Kestrion& window, const RunSettings& settings);
// The document's copies of the settings after a complete read in preparation mode.
void applyRunSettingsToDocument(QtMendrelDoc& document, const RunSettings& settings, const PreparedRun& prepared);
