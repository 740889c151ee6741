/*
 * Test double for the program's dialogs: each request is logged, then answered at once from a
 * queue the test filled beforehand. Construction makes the object the current handler and
 * destruction restores the one before it. Progress dialogs are separate objects that write back
 * into the handler's list of records, so a test can read them after the dialog is gone.
 */
#include "support/RecordingDialogHandler.h"

namespace {
// The innermost living handler, or null; each new handler saves it as its predecessor.
DialogHandler* currentInstalled = nullptr;

// Finds its record by list and index on each call, because a pointer to the record could dangle
// once a later append moves the list's storage. The handler must outlive the dialog, which holds a
// reference to its list.
class RecordedProgressDialog final : public Progress {
public:
    RecordedProgressDialog(QList<RecordedProgress>& progresses, qsizetype index, int abortAtStep)
        : progresses(progresses), index(index), abortAtStep(abortAtStep) {
        // Covers abortAtStep 0: no value is recorded yet and 0 >= 0, so the dialog is cancelled
        // before its first value.
        press();
    }
    void setValue(int value) override {
        if (RecordedProgress* record = recorded()) {
            record->values.append(value);
            press();
        }
    }
    void setLabelText(const QString& text) override {
        if (RecordedProgress* record = recorded())
            record->labels.append(text);
    }
    bool wasCanceled() const override {
        const RecordedProgress* record = index < progresses.size() ? &progresses[index] : nullptr;
        return record && record->aborted;
    }

private:
    // Null once the record is gone, as after clear(); updates are then dropped and wasCanceled()
    // gives false.
    RecordedProgress* recorded() { return index < progresses.size() ? &progresses[index] : nullptr; }
    void press() {
        RecordedProgress* record = recorded();
        // With abortAtStep 2 the second setValue() sets the flag, which then stays set. A negative
        // step never does.
        if (record && abortAtStep >= 0 && record->values.size() >= abortAtStep)
            record->aborted = true;
    }

    QList<RecordedProgress>& progresses;
    qsizetype index;
    int abortAtStep;
};

} // namespace

RecordingDialogHandler::RecordingDialogHandler() : previous(currentInstalled) {
    currentInstalled = this;
    setDialogHandler(this);
}

// Nested handlers must be destroyed in reverse order of construction, otherwise a handler that no
// longer exists would be reinstalled.
RecordingDialogHandler::~RecordingDialogHandler() {
    currentInstalled = previous;
    setDialogHandler(previous);
}

int RecordingDialogHandler::showMessage(const MessageRequest& request) {
    messages.append({request.kind, request.title, request.text, request.informative});
    return 0x00000400; // QMessageBox::Ok
}

// Questions land in the same list as plain messages, so texts() returns both in the order they
// were shown.
bool RecordingDialogHandler::askYesNo(const MessageRequest& request) {
    messages.append({request.kind, request.title, request.text, request.informative});
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

QString RecordingDialogHandler::chooseOpenFile(QWidget*, const QString& caption, const QString&,
                                               const QString& filter) {
    chooserCaptions.append(caption);
    chooserFilters.append(filter);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QStringList RecordingDialogHandler::chooseOpenFiles(QWidget*, const QString& caption, const QString&,
                                                    const QString& filter) {
    chooserCaptions.append(caption);
    chooserFilters.append(filter);
    // One queued answer "a.dcm\nb.dcm" gives two files; the next call takes the next answer.
    return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst().split('\n', Qt::SkipEmptyParts);
}

QString RecordingDialogHandler::chooseSaveFile(QWidget*, const QString& caption, const QString&,
                                               const QString& filter) {
    chooserCaptions.append(caption);
    chooserFilters.append(filter);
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
    // Decided before takeFirst() shortens the queue, so a queued empty string still counts as an
    // answer and differs from a cancel through ok.
    const bool answered = !textAnswers.isEmpty();
    if (ok)
        *ok = answered;
    return answered ? textAnswers.takeFirst() : QString();
}

std::unique_ptr<Progress> RecordingDialogHandler::openProgress(const ProgressRequest& request) {
    progresses.append({request.title, request.buttonText, request.maximum, request.fixedSize, {}, false, {}});
    // The abort step is copied here, so changing abortProgressAtStep affects only dialogs opened
    // later.
    return std::make_unique<RecordedProgressDialog>(progresses, progresses.size() - 1, abortProgressAtStep);
}

QColor RecordingDialogHandler::chooseColor(QWidget*, const QColor& initial) {
    colorsOffered.append(initial);
    return colorAnswers.isEmpty() ? QColor() : colorAnswers.takeFirst();
}

int RecordingDialogHandler::askInteger(QWidget* parent, const QString& caption, const QString& label, int value,
                                       int min, int max, bool* ok) {
    // Shares the queue and the log of askDouble(); the cast drops a fraction, so a queued 2.7 is
    // returned as 2.
    return static_cast<int>(askDouble(parent, caption, label, value, min, max, 0, ok));
}

double RecordingDialogHandler::askDouble(QWidget*, const QString& caption, const QString& label, double value,
                                         double min, double max, int, bool* ok) {
    chooserCaptions.append(caption);
    numberPrompts.append(QStringLiteral("%1|%2|%3|%4").arg(label).arg(value).arg(min).arg(max));
    const bool answered = !numberAnswers.isEmpty();
    if (ok)
        *ok = answered;
    // A cancelled prompt hands back the initial value, and queued answers are not checked against
    // min and max.
    return answered ? numberAnswers.takeFirst() : value;
}

QStringList RecordingDialogHandler::texts() const {
    QStringList result;
    for (const RecordedMessage& message : messages)
        result.append(message.text);
    return result;
}

// Empties only what was recorded: queued answers and abortProgressAtStep stay in force.
void RecordingDialogHandler::clear() {
    messages.clear();
    chooserCaptions.clear();
    chooserFilters.clear();
    progresses.clear();
    promptLabels.clear();
    promptValues.clear();
    colorsOffered.clear();
    numberPrompts.clear();
}
