#pragma once
// The rules of the main window's run control that need no window: the run number in a settings
// file name and its neighbours, the auto-advance count, the info-pane texts, and the threshold step
// of Control + Up/Down.

#include <QString>

#include <functional>

// "<base><number>.ksr" with base up to and including the last '-'.
struct RunFileName {
    bool numbered = false; // the name has a '.', and a '-' before its last '.'
    QString base;          // up to and including the last '-'
    int number = 0;        // the text between the last '-' and the last '.', 0 when not a number
};

RunFileName splitRunFileName(const QString& settingsFileName);
// base + number + ".ksr", the number without leading zeros.
QString runFileName(const QString& base, int number);

using FileExists = std::function<bool(const QString& path)>;

// The files settingsDirectory + base + k + ".ksr" that exist for every k from 1 on: the largest such
// k (0 for an unnumbered name or when run 1 is missing).
int contiguousRunCount(const QString& settingsDirectory, const RunFileName& name, const FileExists& exists);

// One tick of auto-advance: the high-water mark (-1 = not yet known) and the contiguous count.
struct AutoAdvanceStep {
    int highestRunNumber = -1;
    bool advance = false; // make runFileName(base, highestRunNumber) current and start it
};
AutoAdvanceStep autoAdvanceStep(int highestRunNumber, int count);

// Info-pane texts (HTML bodies with the pane's font size).
QString startText(int fontSize, int wordSize, bool bigEndianMachine);
QString missingSettingsFileText(int fontSize, const QString& settingsFileName);
QString waitingForRecordText(int fontSize, const QString& settingsFileName);
QString startingRunText(int fontSize, const QString& settingsFileName);
QString processedRunText(int fontSize, const QString& settingsFileName, const QString& thresholdLine);
// The question asked when the master file names no existing settings folder.
QString missingSettingsFolderQuestion(const QString& settingsDirectory);

// Control + Up (up) or Control + Down on the functional maps: lower threshold and colour maximum.
struct MapThresholds {
    float lower = 0.0f;
    float upper = 0.0f;
};
// Statistic types 2 and 3 are correlation maps.
MapThresholds steppedMapThresholds(int statisticType, MapThresholds current, bool up);
