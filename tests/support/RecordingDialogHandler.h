#pragma once
// A dialog handler for tests: answers every box, chooser and prompt from queued answers and
// records each request with its exact texts. Installed for the lifetime of the object.

#include "core/DialogHandler.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

struct RecordedMessage {
    MessageKind kind;
    QString title;
    QString text;
    QString informative;
};

struct RecordedProgress {
    QString title;
    QString buttonText;
    int maximum = 0;
    QSize fixedSize;
    QList<int> values; // every value shown, in order
    bool aborted = false;
    QStringList labels; // every label text set after opening, in order
};

class RecordingDialogHandler final : public DialogHandler {
public:
    RecordingDialogHandler();
    ~RecordingDialogHandler() override;
    RecordingDialogHandler(const RecordingDialogHandler&) = delete;
    RecordingDialogHandler& operator=(const RecordingDialogHandler&) = delete;

    int showMessage(const MessageRequest& request) override;
    bool askYesNo(const MessageRequest& request) override;
    QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override;
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder) override;
    // Takes one answer of fileAnswers and returns its lines (several files are one answer).
    QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) override;
    QString askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                    bool* ok) override;
    std::unique_ptr<Progress> openProgress(const ProgressRequest& request) override;
    QColor chooseColor(QWidget* parent, const QColor& initial) override;
    int askInteger(QWidget* parent, const QString& caption, const QString& label, int value, int min, int max,
                   bool* ok) override;
    double askDouble(QWidget* parent, const QString& caption, const QString& label, double value, double min,
                     double max, int decimals, bool* ok) override;

    // Answers, consumed in order; when a queue is empty: yes/no answers No, choosers and prompts cancel.
    QList<bool> yesNoAnswers;
    QStringList fileAnswers;
    QStringList textAnswers;
    QList<QColor> colorAnswers; // an empty queue cancels
    QList<double> numberAnswers;
    // Each number prompt as "label|initial value|min|max".
    QStringList numberPrompts;

    // The user presses a progress dialog's button once it has shown this many values (0: at once,
    // before the first; -1: never).
    int abortProgressAtStep = -1;

    QList<RecordedMessage> messages;
    QStringList chooserCaptions;
    QStringList chooserFilters;         // the filter of each file chooser, in order
    QList<RecordedProgress> progresses; // every progress dialog opened, in order
    QStringList promptLabels;           // label of each text prompt
    QStringList promptValues;           // the text each prompt started with
    QList<QColor> colorsOffered;        // the colour each colour chooser started with

    QStringList texts() const;
    void clear();

private:
    DialogHandler* previous;
};
