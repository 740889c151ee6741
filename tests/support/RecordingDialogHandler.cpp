#include "RecordingDialogHandler.h"

namespace {
DialogHandler* currentInstalled = nullptr;
}

RecordingDialogHandler::RecordingDialogHandler() : previous(currentInstalled) {
    currentInstalled = this;
    setDialogHandler(this);
}

RecordingDialogHandler::~RecordingDialogHandler() {
    currentInstalled = previous;
    setDialogHandler(previous);
}

int RecordingDialogHandler::showMessage(const MessageRequest& request) {
    messages.append({request.kind, request.title, request.text, request.informative});
    return 0x00000400; // QMessageBox::Ok
}

bool RecordingDialogHandler::askYesNo(const MessageRequest& request) {
    messages.append({request.kind, request.title, request.text, request.informative});
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

QString RecordingDialogHandler::chooseOpenFile(QWidget*, const QString& caption, const QString&, const QString&) {
    chooserCaptions.append(caption);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString RecordingDialogHandler::chooseSaveFile(QWidget*, const QString& caption, const QString&, const QString&) {
    chooserCaptions.append(caption);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString RecordingDialogHandler::chooseFolder(QWidget*, const QString& caption, const QString&) {
    chooserCaptions.append(caption);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString RecordingDialogHandler::askText(QWidget*, const QString& caption, const QString& label, const QString& value,
                                        bool* ok) {
    chooserCaptions.append(caption);
    promptLabels.append(label);
    promptValues.append(value);
    const bool answered = !textAnswers.isEmpty();
    if (ok)
        *ok = answered;
    return answered ? textAnswers.takeFirst() : QString();
}

QColor RecordingDialogHandler::chooseColor(QWidget*, const QColor& initial) {
    colorsOffered.append(initial);
    return colorAnswers.isEmpty() ? QColor() : colorAnswers.takeFirst();
}

QStringList RecordingDialogHandler::texts() const {
    QStringList result;
    for (const RecordedMessage& message : messages)
        result.append(message.text);
    return result;
}

void RecordingDialogHandler::clear() {
    messages.clear();
    chooserCaptions.clear();
    promptLabels.clear();
    promptValues.clear();
    colorsOffered.clear();
}
