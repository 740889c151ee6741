/*
 * Writes one volume's feedback files and keeps track of what went wrong. startRun sets the folder
 * and the base path and must come first in each run; every write then makes sure of the folder,
 * builds the name from the base path and the volume, and writes through a temporary file. Failures
 * do not stop the caller: the first one is stored until takeFailureToReport hands it out, and
 * later ones of the same run are dropped.
 */
#include "feedback/FeedbackFiles.h"

#include "feedback/FeedbackDisplays.h"
#include "core/FileWaiting.h"
#include "core/TextHelpers.h"

#include <QSaveFile>

#include <utility>

namespace {

QString volumeNumber(int volume) {
    return QString::number(volume + 1);
}

} // namespace

QString feedbackImagePath(const QString& basePath, int volume) {
    return basePath + QLatin1Char('-') + volumeNumber(volume) + QStringLiteral(".png");
}

QString pongFilePath(const QString& basePath, PongPlayer player, int volume) {
    const QString tag = player == PongPlayer::S1 ? QStringLiteral("-s1-") : QStringLiteral("-s2-");
    return basePath + tag + volumeNumber(volume) + QStringLiteral(".bpg");
}

QString letterDisplayImagePath(const QString& basePath, int volume) {
    return basePath + QStringLiteral("LetterDisplay-") + volumeNumber(volume) + QStringLiteral(".png");
}

// A value of 1.5 and level 3 give "1.5 3" and a line feed. %g drops trailing zeros.
QByteArray pongFileLine(float value, int targetLevel) {
    return QString::asprintf("%g %d\n", static_cast<double>(value), targetLevel).toLatin1();
}

bool writePngAtomically(const QString& path, const QImage& image, QString* error) {
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("no image");
        return false;
    }
    // The image goes into a temporary file that replaces path only in commit(). Every return
    // before that leaves the previous image in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("PNG encoding failed") : file.errorString();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void FeedbackFileWriter::startRun(const QString& folder, const QString& baseName) {
    folderPath = folder;
    base = joinPath(folder, baseName);
    pendingFailure.clear();
    failureReported = false;
}

bool FeedbackFileWriter::prepareFolder() {
    // An empty folder path counts as ready, so nothing is created for it.
    if (folderPath.isEmpty() || createDirectoryIfMissing(folderPath))
        return true;
    noteFailure(QStringLiteral("ERROR: Can not create feedback folder \"%1\"!").arg(folderPath));
    return false;
}

void FeedbackFileWriter::noteFailure(const QString& message) {
    // Keeps the first failure only: a waiting message is not replaced, and after one has been
    // handed out the run stays silent until startRun.
    if (!failureReported && pendingFailure.isEmpty())
        pendingFailure = message;
}

void FeedbackFileWriter::noteWriteFailure(const QString& path, const QString& reason) {
    noteFailure(QStringLiteral("ERROR: Can not write feedback file \"%1\" (%2)!").arg(path, reason));
}

void FeedbackFileWriter::writeNeurofeedbackOutputs(NeurofeedbackDisplay& display, int volume) {
    // The delayed-feedback step writes nothing here and must run even when the folder can not be made.
    if (!prepareFolder() && display.feedbackType() != FeedbackType::DelayedFeedback)
        return;
    QString path;
    QString reason;
    // Stays true for delayed feedback, which writes no file here and so can not cause a write
    // failure.
    bool written = true;
    switch (display.feedbackType()) {
    case FeedbackType::Thermometer:
    case FeedbackType::TimeCoursePlot:
        path = feedbackImagePath(base, volume);
        written = writePngAtomically(path, display.displayImage(), &reason);
        break;
    case FeedbackType::PongS1:
    case FeedbackType::PongS2: {
        const PongPlayer player = display.feedbackType() == FeedbackType::PongS1 ? PongPlayer::S1 : PongPlayer::S2;
        path = pongFilePath(base, player, volume);
        written = writeFileAtomically(path, pongFileLine(display.pongValue(), display.targetLevel()), &reason);
        break;
    }
    case FeedbackType::DelayedFeedback:
        display.checkDelayedFeedback();
        break;
    }
    if (!written)
        noteWriteFailure(path, reason);
}

void FeedbackFileWriter::writeLetterDisplay(const LetterDecoderDisplay& decoder, int volume) {
    if (!prepareFolder())
        return;
    const QString path = letterDisplayImagePath(base, volume);
    QString reason;
    if (!writePngAtomically(path, decoder.displayImage(), &reason))
        noteWriteFailure(path, reason);
}

QString FeedbackFileWriter::takeFailureToReport() {
    if (pendingFailure.isEmpty())
        return QString();
    // Setting the flag together with emptying the message is what limits the run to one report.
    failureReported = true;
    return std::exchange(pendingFailure, QString());
}
