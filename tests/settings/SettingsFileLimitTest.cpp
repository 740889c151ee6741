// Files named by a settings file are read only when they are regular files of settings size: a
// device that never ends (/dev/zero) or a huge file is refused at once instead of hanging the
// check that runs every second.

#include "settings/RunSettingsReader.h"
#include "settings/SettingsText.h"
#include "support/SettingsTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace settingsfilelimit {

TEST(SettingsFileLimit, OnlyRegularFilesOfSettingsSizeAreRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath("small.txt");
    writeFileBytes(small, "2 /a /b\n");
    const QString largest = dir.filePath("largest.txt");
    // The limit is inclusive: a file of exactly this size is read, and the next one, a single byte
    // longer, is refused.
    writeFileBytes(largest, QByteArray(maxSettingsFileBytes, ' '));
    const QString tooLarge = dir.filePath("too-large.txt");
    writeFileBytes(tooLarge, QByteArray(maxSettingsFileBytes + 1, ' '));
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder"));
    struct Case {
        std::string name;
        QString path;
        bool read;
        // Compared for files that are read. The small file's 8 bytes are its five visible
        // characters, two blanks and the line break.
        qint64 size;
    };
    const std::vector<Case> cases = {
        {"a small file", small, true, 8},
        {"a file of the largest size", largest, true, maxSettingsFileBytes},
        {"one byte more", tooLarge, false, 0},
        {"a folder", dir.filePath("folder"), false, 0},
        {"a device that never ends", QStringLiteral("/dev/zero"), false, 0},
        {"no name", QString(), false, 0},
        {"a missing file", dir.filePath("missing.txt"), false, 0},
    };
    for (const Case& c : cases) {
        // Four bytes that must still be there after a refusal, so a caller can keep what it had.
        QByteArray bytes = "kept";
        EXPECT_EQ(readSettingsFileBytes(c.path, bytes), c.read) << c.name;
        EXPECT_EQ(bytes.size(), c.read ? c.size : 4) << c.name << ": a refusal leaves the bytes";
    }
}

TEST(SettingsFileLimit, AWatchFolderListThatNeverEndsFailsTheCheckAtOnce) {
    // The device is missing on some platforms, and there the file would fail for being absent,
    // which is not what this test is about.
    if (!QFileInfo::exists(QStringLiteral("/dev/zero")))
        GTEST_SKIP() << "no /dev/zero";
    QTemporaryDir dir;
    QString text = QString::fromUtf8(readFileBytes(goldenFile("default-ge-i.ksr")));
    const QString from = QStringLiteral("WatchFolder:                      \"\"");
    // replace() does nothing when the text is not found. Without this check, a change in the
    // golden file's spacing would leave the watch folder line in place and the device would never
    // be named.
    ASSERT_TRUE(text.contains(from));
    text.replace(from, QStringLiteral("WatchFolderList: \"/dev/zero\""));
    const QString path = dir.filePath("run-1.ksr");
    writeFileBytes(path, text.toUtf8());
    RunSettings settings;
    QElapsedTimer clock;
    clock.start();
    const RunSettingsReadResult result = readRunSettingsFile(path, SettingsReadMode::Check, false, settings);
    // A read that never ended would not get this far; the bound of five seconds catches a refusal
    // that comes too late.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(result.status, SettingsReadStatus::Failed);
    EXPECT_TRUE(result.stopStateTimer);
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages.first().text, QStringLiteral("ERROR: Can not open watch folder list file.\nCheck KSR file."));
}

} // namespace settingsfilelimit
