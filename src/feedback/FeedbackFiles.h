#pragma once
// The per-volume files that the presentation program polls in the feedback folder: the
// neurofeedback display image, the Pong value of subject 1 or 2 and the letter decoder's image.
// All names start with the feedback base path (the feedback folder joined with the project's base
// name) and end with the 1-based volume number. Every file is written under a temporary name in
// the same folder and renamed when complete, so that the poller never reads half a file.

#include "core/AtomicFile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class NeurofeedbackDisplay;
class LetterDecoderDisplay;

enum class PongPlayer { S1, S2 };

// The names of volume index volume (0-based): base + "-" + n + ".png", base + "-s1-" (or "-s2-")
// + n + ".bpg" and base + "LetterDisplay-" + n + ".png", with n = volume + 1.
QString feedbackImagePath(const QString& basePath, int volume);
QString pongFilePath(const QString& basePath, PongPlayer player, int volume);
QString letterDisplayImagePath(const QString& basePath, int volume);

// The one line of a Pong file: the value with 6 significant digits ("%g"), a blank, the target
// level and a line feed.
QByteArray pongFileLine(float value, int targetLevel);

// Write through a temporary file and a rename; false, with the system's reason in error and an
// existing file left as it was, when anything fails.
bool writePngAtomically(const QString& path, const QImage& image, QString* error = nullptr);

// The feedback files of one run. The folder is created when missing before each write. A failed
// write is remembered; its message is handed out once per run, so that a full disk or a missing
// folder does not bring up a box at every volume.
class FeedbackFileWriter {
public:
    // Starts a run: the files go to joinPath(folder, baseName) + suffix; no failure reported yet.
    void startRun(const QString& folder, const QString& baseName);
    QString basePath() const { return base; }

    // The display's output of the volume by its feedback type: its image for the thermometer and
    // the time-course plot, the Pong file of the chosen subject, or the delayed-feedback step (which
    // runs also when the folder can not be made).
    void writeNeurofeedbackOutputs(NeurofeedbackDisplay& display, int volume);
    void writeLetterDisplay(const LetterDecoderDisplay& decoder, int volume);

    // The message of the run's first failed write, the first time it is asked for; empty when
    // nothing failed or the failure was already handed out.
    QString takeFailureToReport();

private:
    bool prepareFolder();
    void noteFailure(const QString& message);
    void noteWriteFailure(const QString& path, const QString& reason);

    QString folderPath;
    QString base;
    QString pendingFailure;
    bool failureReported = false;
};
