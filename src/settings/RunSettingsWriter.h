#pragma once
// Formatting a run settings file (always FileVersion 4, keys in a 34-character field).

#include "settings/RunSettings.h"
#include "settings/SettingsText.h"

// The value with a leading settingsFolder (with its trailing '/') replaced by "./"; only that
// leading prefix, and only when the folder is not empty.
QString relativeToSettingsFolder(const QString& value, const QString& settingsFolder);

// Checks every value and formats the whole file. False, with the message to show, when the
// settings cannot be written so that they read back: a multi-run file (its run list would be
// lost), an unsupported data type, a quoted value that would not read back, a word value that is
// not one word. Nothing is written by this function.
bool formatRunSettingsFile(const RunSettings& settings, const QString& settingsFilePath, QString& text,
                           SettingsMessage& refusal);
