/*
 * Writes and reads whole files for tests and locates the golden ones; a failed write is a fatal
 * test failure, a failed read is not.
 */
#pragma once
// Small file helpers of the settings tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A missing file and an empty one both give an empty array.
inline QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline QString goldenFile(const QString& name) {
    return QStringLiteral(KESTRION_SOURCE_DIR "/tests/settings/golden/") + name;
}
