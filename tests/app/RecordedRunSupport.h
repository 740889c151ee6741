#pragma once
// What the tests of Record share: the simulated run's size, its stimulation protocol, and a plug-in
// that calls back before each volume.

#include "RealTimePlugin.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace recordedrun {

constexpr int columns = 8, rows = 8, slices = 5, runVolumes = 16;

inline bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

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

// Calls back before each volume of the run.
class VolumeHook : public RealTimePlugin {
public:
    explicit VolumeHook(std::function<void()> before) : before(std::move(before)) {}
    void beforeVolumeProcessing() override { before(); }
    void afterVolumeProcessing() override {}
    void afterRun() override {}

private:
    std::function<void()> before;
};

} // namespace recordedrun
