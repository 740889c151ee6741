#pragma once
// The run list of a multi-run settings file (.mksr) as it stands in the file, with the line of
// every name, and the texts that refuse a file naming the run and the line. The settings reader
// takes the names alone; these lines are for the messages that tell the user what to correct.

#include <QString>

#include <vector>

struct MultiRunListedRun {
    QString name; // as written between the double quotes
    int line = 0; // 1-based
};

struct MultiRunListing {
    bool keyFound = false; // the file has a MergeFiles key
    std::vector<MultiRunListedRun> runs;
    // The first thing after the key that is no name in double quotes (a stray word, a name without
    // its closing quote); line 0 when the list is sound.
    int damagedLine = 0;
    QString damagedText;
};

// Reads the words after the first MergeFiles key (any letter case, colon optional); ';' starts a
// comment that runs to the end of its line, as in every settings file.
MultiRunListing listMultiRunFiles(const QString& text);

// Why a listed run cannot be analysed.
enum class MultiRunRunProblem {
    SettingsFileMissing, // its settings file cannot be read (detail: the completed name)
    NoProject,           // its settings file names no project (detail: the completed name)
    ProjectMissing,      // its stored project is not there (detail: the project's path)
    ProjectUnreadable,   // its stored project cannot be read (detail: the project's path)
    OtherSize,           // its volumes differ in size from the first run's (detail: its size, and run 1's)
};

QString multiRunRunProblemText(const QString& settingsFile, const MultiRunListedRun& run, int runNumber,
                               MultiRunRunProblem problem, const QString& detail,
                               const QString& firstRunDetail = QString());
QString multiRunDamagedLineText(const QString& settingsFile, const MultiRunListing& listing);
QString multiRunEmptyListText(const QString& settingsFile);
// "<columns> x <rows> x <slices>", for the size problem's detail.
QString multiRunVolumeSizeText(int columns, int rows, int slices);
