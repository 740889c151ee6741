#pragma once
// The program's main window as main() starts it (run machinery set up, the state timer stopped so
// that the tests tick it themselves), over a settings folder in a temporary directory, with the
// settings of the simulated run of RecordedRunSupport.h and its task protocol.

#include "FileTestSupport.h"
#include "Kestrion.h"
#include "RecordedRunSupport.h"
#include "RecordingDialogHandler.h"
#include "RunSettingsWriter.h"
#include "SimulatedRunSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(dataHome.isValid());
        // The master file goes below XDG_DATA_HOME: never the user's own.
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        for (const char* folder : {"watch", "target"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        savedFolder = QDir::currentPath();
        stopRequest = false;
        window = new Kestrion;
        window->settingsDirectory = dir.path() + '/';
        window->initVars();
        window->stateTimer->stop();
        settings = simulatedDicomRun(dir.filePath("watch/"), dir.filePath("target/"), recordedrun::columns,
                                     recordedrun::rows, recordedrun::slices, recordedrun::runVolumes, 1000);
        settings.timeOutMs = 5000;
        settings.MotionCorrection = false;
        settings.StimulationProtocol = dir.filePath("task.prt");
        ASSERT_TRUE(writeBytes(settings.StimulationProtocol, recordedrun::taskProtocol));
    }

    void TearDown() override {
        window->plugins.clear();
        window->currentPluginPath.clear();
        window->closeAnalysis();
        delete window;
        QDir::setCurrent(savedFolder);
        stopRequest = false;
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    void writeSettingsFile(const QString& name) {
        QString text;
        SettingsMessage refusal;
        const QString path = dir.filePath(name);
        ASSERT_TRUE(formatRunSettingsFile(settings, path, text, refusal)) << refusal.text.toStdString();
        ASSERT_TRUE(writeBytes(path, text.toUtf8()));
    }

    void makeCurrent(const QString& name) {
        window->settingsFileName = name;
        window->settingsFilePath = window->settingsDirectory + name;
    }

    // The settings folder emptied, then holding the settings files others and current, current
    // being the current one.
    void settingsFolderHolding(const QStringList& others, const QString& current) {
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        for (const QString& name : others + QStringList{current})
            writeSettingsFile(name);
        makeCurrent(current);
    }

    QString paneText() const { return recordedrun::paneLines(window->infoPane); }

    // The run's first volumes, all of them by default, in the watch folder.
    void writeRun(int volumes = recordedrun::runVolumes) {
        QString output;
        ASSERT_TRUE(recordedrun::writeSimulatedRun(dir.filePath("watch"), &output, volumes)) << output.toStdString();
    }

    QTemporaryDir dir;
    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    QString savedFolder;
    RecordingDialogHandler dialogs;
    Kestrion* window = nullptr;
    RunSettings settings;
};
