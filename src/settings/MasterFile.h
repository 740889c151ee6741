#pragma once
// The master file "MasterKSR": the current settings folder and file, the auto-advance and
// auto-start options, the window size and position. Keys in a 27-character field.

#include "settings/SettingsText.h"

#include <QString>

// Fields named as the main-window members that hold them.
struct MasterSettings {
    QString settingsDirectory; // KSRSettingsDirectory, ends in '/' after reading
    QString settingsFileName;  // KSRSettingsFile
    bool autoAdvanceRun = false;
    bool autoStartRun = false;
    int windowSizeMode = 2; // 1: 1024 x 768, 2: 1280 x 1024
    bool centerHorizontally = true;
    bool centerVertically = true;
    int windowPosX = 0;
    int windowPosY = 0;

    bool operator==(const MasterSettings&) const = default;
};

inline constexpr const char* masterFileName = "MasterKSR";

// The per-user application-data folder joined with "KSR".
QString masterFileFolderPath();
// The user's Documents folder joined with "KSRData".
QString dataFolderPath();
// The settings file that a new master file points to: a sample run in the data folder.
QString sampleSettingsFolder();
QString sampleSettingsFileName();

// The whole file; false, with the message to show, when a quoted value would not read back.
bool formatMasterFile(const MasterSettings& master, QString& text, QString& problem);
// Reads the comment-free text into the fields. On a wrong key: false, with the message naming
// masterFilePath; the fields read before it are changed.
bool parseMasterFile(const QString& words, const QString& masterFilePath, MasterSettings& master, QString& problem);

// Start of a window of the given extent centred on the screen span first..last (last inclusive),
// 0 when that is below 1.
int centeredWindowPosition(int screenFirst, int screenLast, int windowExtent);
