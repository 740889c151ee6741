#pragma once
// What Dravelle knows of the feedback folder: the names Kestrion gives its per-volume files, the
// order in which they are looked for, and the two numbers of a Pong data file.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace dravelle {

QString backslashesToSlashes(const QString& path);
// The name alone for an empty folder, folder + name when it ends in '/', else folder + "/" + name.
QString joinPath(const QString& folder, const QString& name);
// True when the file exists and opens for reading; no size test, since Kestrion renames complete
// files into place.
bool isFileReady(const QString& name);

enum class Subject { S1, S2 };

// basePath + "-" + n + ".png" and basePath + "-s1-" (or "-s2-") + n + ".bpg".
QString feedbackImageName(const QString& basePath, int timePoint);
QString pongDataName(const QString& basePath, Subject subject, int timePoint);

// One stream of numbered files. Before its first file is found the lowest ready number among 1 to
// 99 is taken; afterwards only the next consecutive number, so that no time point is skipped.
struct PollStream {
    int index = 1;       // last time point read
    bool synced = false; // the first file has been found
};

constexpr int firstSearchLimit = 99;

// The time point to read now, or none when its file is not ready yet.
std::optional<int> nextTimePoint(const PollStream& stream, const std::function<bool(int)>& isReady);
// Marks time point n as read.
void markRead(PollStream& stream, int timePoint);

// The value and the go flag of a Pong data file, as C-locale text; leading white space is
// skipped and a missing or unreadable number reads as 0.
struct PongValues {
    float value = 0.0f;
    int go = 0;
};
PongValues parsePongData(const QByteArray& text);

// What a live game waits for, shown under its field; empty once a go lets the ball be served.
// Kestrion's go is the current condition's level, the number after the last '_' of its name
// ("Task_2"), so a protocol whose names carry no level never gives one.
QString pongWaitingText(const PollStream& stream1, const PollStream& stream2, int go1, int go2, bool manualPausing,
                        const QString& prefix);

} // namespace dravelle
