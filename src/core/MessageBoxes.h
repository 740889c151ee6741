#pragma once
// The standard message boxes of the program, ending the process, and the wait cursor.
// Every box goes through the installed DialogHandler.

#include "core/AtomicFile.h"

#include <QString>

class QWidget;

[[noreturn]] void fatalExit();

void setWaitCursor();
void restoreCursor();

// One text, title " Kestrion"; leaves the cursor alone.
void infoMessage(const QString& text, QWidget* parent = nullptr);
// Text plus informative text (shown only when not empty); pop one override cursor first.
int informationMessageBox(const QString& text, const QString& informativeText = QString(), QWidget* parent = nullptr);
int warningMessageBox(const QString& text, const QString& informativeText = QString(), QWidget* parent = nullptr);
int criticalMessageBox(const QString& text, const QString& informativeText = QString(), QWidget* parent = nullptr);
bool yesNoMessageBox(const QString& text, const QString& informativeText = QString(), QWidget* parent = nullptr);
// One button labelled "GO"; parent is the main window.
int goMessageBox(const QString& text);

// Writes the file with writeFileAtomically. When the file cannot be made, a warning box shows
// openFailedText; when it cannot be written, writeFailedText with the system's reason below it.
FileWriteStatus writeFileOrWarn(const QString& path, const QByteArray& bytes, const QString& openFailedText,
                                const QString& writeFailedText);
