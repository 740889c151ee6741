// The demo's set-up, kestrion-demo-setup, as a person runs it: its usage on --help, and nothing of
// the user's written over unless --force is given.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// The tests tell three exit codes apart: 0 for help or a finished set-up, 1 for a refusal to
// overwrite and 2 for an unknown option.
struct SetupResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets a temporary folder with a home folder inside it, so the master file, which the
// program puts below the home folder, lands there and not in the real home of whoever runs the
// tests.
class DemoSetup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home));
        masterPath = home + "/.local/share/Kestrion/KSR/MasterKSR";
    }

    // Runs the real program and collects its exit code and both output streams. The working folder
    // is the temporary one, so a relative FOLDER, or an option mistaken for one, would show up
    // there.
    SetupResult run(const QStringList& arguments) {
        QProcess setup;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        // These variables take precedence over HOME where they are set, and would lead the program
        // out of the temporary home.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
            environment.remove(name);
        setup.setProcessEnvironment(environment);
        setup.setWorkingDirectory(dir.path());
        setup.start(KESTRION_DEMO_SETUP, arguments);
        EXPECT_TRUE(setup.waitForFinished(60000));
        return {setup.exitCode(), QString::fromUtf8(setup.readAllStandardOutput()),
                QString::fromUtf8(setup.readAllStandardError())};
    }

    // A missing or unreadable file gives an empty array, so a contains() check on it fails instead
    // of passing unnoticed.
    static QByteArray bytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir dir;
    QString home;
    QString masterPath;
};

TEST_F(DemoSetup, HelpPrintsTheUsageAndWritesNothing) {
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const SetupResult result = run({help});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.startsWith("usage: kestrion-demo-setup [--force] FOLDER [VOLUMES]"))
            << result.out.toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        // Would exist if the option had been taken for the FOLDER argument.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(help)));
        EXPECT_FALSE(QFileInfo::exists(masterPath));
    }
    const SetupResult unknown = run({"--overwrite", "run"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.startsWith("kestrion-demo-setup: unknown option --overwrite\nusage:"))
        << unknown.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("run")));
}

// A new folder is set up, and set up again; a folder or master file of the user's is left alone
// unless --force is given.
TEST_F(DemoSetup, WritesOnlyIntoItsOwnFolderAndMasterFile) {
    const QString demo = dir.filePath("run");
    const SetupResult first = run({demo, "24"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, demo + "/settings/demo-1.ksr\n" + masterPath + "\n");
    EXPECT_TRUE(bytes(demo + "/settings/demo-1.ksr").contains("NrOfVolumes:                      24\n"));
    // Its own folder and master file: set up again with other values.
    const SetupResult again = run({demo, "32"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // The new volume count shows that the second run rewrote its own file without needing --force.
    EXPECT_TRUE(bytes(demo + "/settings/demo-1.ksr").contains("NrOfVolumes:                      32\n"));

    const struct {
        const char* name;
        const char* folder;   // the FOLDER argument
        const char* userFile; // a file of the user's, relative to the temporary folder
        const char* refusal;  // the start of the message
    } cases[] = {
        {"a folder of the user's", "mine", "mine/settings/demo-1.ksr",
         "holds files that kestrion-demo-setup did not make"},
        {"a folder with other files", "notes", "notes/todo.txt", "holds files that kestrion-demo-setup did not make"},
        {"a master file of the user's", "fresh", "home/.local/share/Kestrion/KSR/MasterKSR",
         "is a master file that kestrion-demo-setup did not make for"},
    };
    // The cases share one home. In the first two, the master file is one the program wrote itself,
    // so the folder causes the refusal. In the third, the folder does not exist yet and the master
    // file has just been replaced by the user's, so that file causes it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString userFile = dir.filePath(c.userFile);
        const QByteArray userBytes = "the user's own\n";
        write(userFile, userBytes);
        const QString folder = dir.filePath(c.folder);
        const SetupResult refused = run({folder});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(c.refusal)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("--force")) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
        EXPECT_EQ(bytes(userFile), userBytes);
        // The refusal must come before anything is written, not halfway through the set-up.
        EXPECT_FALSE(QFileInfo::exists(folder + "/task.prt"));

        const SetupResult forced = run({"--force", folder});
        EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + "/task.prt"));
        // With --force the master file is rewritten as well, and now names the settings of this
        // case's folder.
        EXPECT_TRUE(bytes(masterPath).contains(folder.toUtf8() + "/settings/"));
    }
}

} // namespace
