#pragma once
// Reading run settings files and multi-run settings files, key by key in their fixed order.
//
// Check mode (the state timer and the settings editor) reads into the settings only: a wrong key
// stops the state timer and fails, a value error is shown and reading goes on, and nothing ends
// the program. A value word that is no number of its key's kind, or a float that is not finite or
// outside what its key can mean (times above 0 and below a day, thicknesses above 0, gap and
// smoothing width from 0), is refused like a wrong key: "ERROR: Problem reading "<key>" value
// (<word>). Check respective entry in settings file!", and the key's member keeps its value. Preparation mode (run
// preparation) also resolves the watch folder and creates the target folder for the run's document; every error there
// ends the program.

#include "settings/RunSettings.h"
#include "settings/SettingsText.h"

#include <QList>

enum class SettingsReadMode { Check, Preparation };

enum class SettingsReadStatus {
    Complete, // read to its end
    Failed,   // the reader returns false
    Fatal     // preparation mode: show the messages, then end the process
};

// What preparation mode hands to the document besides plain copies of the settings.
struct PreparedRun {
    bool watchFolderList = false; // the watch folders come from a list file
    int nrOfWatchFolders = 0;
    QStringList watchFolders;
    QString watchFolder; // single folder: resolved, series patterns applied, no trailing '/'
    QString targetFolder;
    QString firstFileName; // FirstFileName, joined to the watch folder when it has no folder part
    QString fmrFileName;
    QString fmrFilePath;
    bool mergeAverageTimeCourse = true;
    bool mergeSeparatePredictors = true;
};

struct RunSettingsReadResult {
    SettingsReadStatus status = SettingsReadStatus::Complete;
    bool stopStateTimer = false;
    QList<SettingsMessage> messages; // in the order in which they are to be shown
    QString words;                   // the comment-free text that was read
    PreparedRun prepared;            // preparation mode, after a complete read
    // Why the surface overlay was switched off (a named surface file that cannot be read); empty
    // when it was not. Run preparation tells it; the state timer's reads stay quiet.
    QString surfaceOverlayOff;
};

// Reads the file into the settings; keys that the file lacks leave their fields as they are, and
// a failed read leaves the fields read so far changed.
RunSettingsReadResult readRunSettingsFile(const QString& settingsFilePath, SettingsReadMode mode,
                                          bool reloadingStoredRun, RunSettings& settings);
// The same over the comment-free text of a file.
RunSettingsReadResult readRunSettingsWords(const QString& words, const QString& settingsFilePath, SettingsReadMode mode,
                                           bool reloadingStoredRun, RunSettings& settings);

// A folder ending in "Ser<N>" (or "Ser<n>", with or without '/') becomes its parent joined with the
// highest existing "Ser0001" to "Ser0099", or "Ser0000" when none exists; then a folder ending in
// "<N>" or "<n>" likewise with "0001" to "0099". Other folders are returned unchanged.
QString applyWatchFolderPatterns(const QString& folder);

// The volume number of a DICOM file name "<name><d><volume><d><image>.<ext>"; found is false when
// the name lacks either delimiter. A field that is not a number gives 0.
int volumeNumberFromFileName(const QString& fileName, const QString& delimiter, bool& found);

// The settings file of a listed run: ".ksr" added when the name has no extension, the folder of
// the current settings file put in front of a relative name.
QString completeRunSettingsFileName(const QString& name, const QString& currentSettingsFilePath);
// The run's stored project from the words of its settings file: TargetFolder followed by
// ProjectName (a ProjectName with its own folder alone); empty when there is no ProjectName.
QString projectPathFromSettingsWords(const QString& words);
// The same for the words of the settings file runSettingsFile, with a folder written relative to
// that file ("./", as the program writes them) resolved there.
QString runProjectPath(const QString& words, const QString& runSettingsFile);
