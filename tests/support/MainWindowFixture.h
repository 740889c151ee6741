#pragma once
// The program's main window as main() starts it (run machinery set up, the state timer stopped so
// that the tests tick it themselves), over a settings folder in a temporary directory, with the
// settings of a simulated run of RecordedRunSupport.h: by default its 16 volumes at a TR of 1 s into
// "target", with its task protocol; useSimulatedRun chooses another.

#include "support/FileTestSupport.h"
#include "app/window/Kestrion.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "settings/RunSettingsWriter.h"
#include "support/SimulatedRunSettings.h"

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
        ASSERT_TRUE(QDir(dir.path()).mkpath("watch"));
        savedFolder = QDir::currentPath();
        stopRequest = false;
        window = new Kestrion;
        window->settingsDirectory = dir.path() + '/';
        window->initVars();
        window->stateTimer->stop();
        ASSERT_NO_FATAL_FAILURE(useSimulatedRun("target", recordedrun::runVolumes, 1000, recordedrun::taskProtocol));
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

    // The settings of a run of single-slice DICOM files of the simulated run's size: volumes at trMs
    // into targetFolder (made below the temporary folder), 5 s time-out, no motion correction, and
    // protocol as the stimulation protocol "task.prt" beside the settings files.
    void useSimulatedRun(const QString& targetFolder, int volumes, float trMs, const QByteArray& protocol) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(targetFolder));
        settings = simulatedDicomRun(dir.filePath("watch/"), dir.filePath(targetFolder + '/'), recordedrun::columns,
                                     recordedrun::rows, recordedrun::slices, volumes, trMs);
        settings.timeOutMs = 5000;
        settings.MotionCorrection = false;
        settings.StimulationProtocol = dir.filePath("task.prt");
        ASSERT_TRUE(writeBytes(settings.StimulationProtocol, protocol));
    }

    void writeSettingsFile(const QString& name) { recordedrun::writeRunSettingsFile(settings, dir.filePath(name)); }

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

    // The simulated run, all of it by default, in the watch folder.
    void writeRun(const recordedrun::SimulatedTaskRun& run = {}) {
        QString output;
        ASSERT_TRUE(recordedrun::writeSimulatedRun(dir.filePath("watch"), &output, run)) << output.toStdString();
    }

    QTemporaryDir dir;
    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    QString savedFolder;
    RecordingDialogHandler dialogs;
    Kestrion* window = nullptr;
    RunSettings settings;
};
