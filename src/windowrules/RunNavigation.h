#pragma once
// The rules of run navigation that need no window: the neighbouring settings file of a numbered run
// "<basename>-<nr>.ksr" with its refusals, and the info-pane texts of the reload of a stored run.

#include <QString>

// The settings file one step away, or why the current name cannot be stepped from.
struct NeighbourRunFile {
    QString path;  // settingsDirectory + base + (number + step) + ".ksr"; empty when refused
    QString error; // the message for a refused name; empty otherwise
};
NeighbourRunFile neighbourRunFile(const QString& settingsDirectory, const QString& settingsFileName, int step);
// The message for a neighbour that does not exist.
QString missingNeighbourRunMessage(const QString& path);

// Info-pane texts of the reload (HTML bodies); the loaded text has its own fixed point size.
QString loadingProjectText(int fontSize, const QString& settingsFileName, const QString& projectName);
QString projectLoadedText(const QString& settingsFileName, const QString& fmrFileName);
