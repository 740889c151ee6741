#pragma once
// Which files of the plug-in folder may be loaded into the program: regular files with the library
// extension, directly in the folder, owned by the user and writable by nobody else, in a folder of
// the same kind. Everything else is skipped with a reason.

#include <QString>
#include <QStringList>

struct PluginFolderListing {
    QStringList libraries; // absolute file paths, by name ignoring case
    QStringList skipped;   // one line per skipped file or folder, naming the reason
};

PluginFolderListing listPluginLibraries(const QString& folder);

// The text of a plug-in's information export: at most maxCharacters characters of UTF-8 text,
// cut at a character boundary; a null pointer gives the empty text.
QString pluginInfoText(const char* text, int maxCharacters);

// Copies text as UTF-8 with its terminating zero into a buffer of the given size, cut at a
// character boundary; nothing for a null buffer.
void copyToPluginBuffer(const QString& text, char* buffer, int bufferSize);
