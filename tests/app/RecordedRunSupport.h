#pragma once
// What the tests of Record share: the simulated run's size, its stimulation protocol, and a plug-in
// that calls back before each volume.

#include "FileTestSupport.h"
#include "RunSettingsWriter.h"
#include "ScannerSimulator.h"
#include "TestPlugin.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>

namespace recordedrun {

constexpr int columns = 8, rows = 8, slices = 5, runVolumes = 16;

// Rest, a task block over volumes 7-11 (1-based), rest again.
inline const QByteArray taskProtocol = "FileVersion:        2\n\n"
                                       "ResolutionOfTime:   Volumes\n\n"
                                       "Experiment:         Task run\n\n"
                                       "BackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
                                       "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
                                       "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
                                       "NrOfConditions:  2\n\n"
                                       "Rest\n2\n   1    6\n  12   16\nColor: 160 160 160\n\n"
                                       "Task\n1\n   7   11\nColor: 255 80 40\n";

// The whole run written into the watch folder (task from volume 7); false with the simulator's
// output in *output when it fails.
inline bool writeSimulatedRun(const QString& watchFolder, QString* output) {
    return runScannerSimulator(QStringList{"run", "--kind", "slices", "--phantom", "task", "--seed", "3",
                                           "--task-onsets", "6", "--columns", QString::number(columns), "--rows",
                                           QString::number(rows), "--slices", QString::number(slices), "--volumes",
                                           QString::number(runVolumes), "--out", watchFolder},
                               output);
}

// The settings file of the run, written as the program writes it.
inline void writeRunSettingsFile(const RunSettings& settings, const QString& path) {
    QString text;
    SettingsMessage refusal;
    ASSERT_TRUE(formatRunSettingsFile(settings, path, text, refusal)) << refusal.text.toStdString();
    ASSERT_TRUE(writeBytes(path, text.toUtf8()));
}

// The info pane's text with its line breaks as '\n'.
inline QString paneLines(const QTextEdit* pane) {
    return pane->toPlainText().replace(QRegularExpression(QStringLiteral("[\\x{2028}]")), "\n");
}

// Calls back before each volume of the run.
class VolumeHook : public TestPlugin {
public:
    explicit VolumeHook(std::function<void()> hook) : hook(std::move(hook)) {}
    void before() override { hook(); }

private:
    std::function<void()> hook;
};

} // namespace recordedrun
