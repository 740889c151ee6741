#pragma once
// The plug-in folder of the tests: copies of the test plug-in libraries in a private folder, and
// access to each copy's control block.

#include "app/plugins/TestPluginControl.h"

#include <QFile>
#include <QLibrary>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

class PluginFolder {
public:
    PluginFolder() { ::chmod(QFile::encodeName(dir.path()).constData(), 0700); }
    QString path() const { return dir.path(); }
    // Copies a built test plug-in under the given name; returns its library path (no extension).
    QString add(const QString& builtName, const QString& name) const {
        const QString target = dir.filePath(name + ".so");
        QFile::copy(QStringLiteral(KESTRION_TEST_PLUGIN_DIR "/") + builtName + ".so", target);
        ::chmod(QFile::encodeName(target).constData(), 0700);
        return dir.filePath(name);
    }

private:
    QTemporaryDir dir;
};

inline TestPluginControl* controlOf(const QString& libraryPath) {
    QLibrary library(libraryPath);
    const auto get = reinterpret_cast<TestPluginControlFunction>(library.resolve("testPluginControl"));
    return get ? get() : nullptr;
}
