#pragma once
// A dialog handler for tests: answers every box, chooser and prompt from queued answers and
// records each request with its exact texts. Installed for the lifetime of the object.

#include "DialogHandler.h"

#include <QList>
#include <QString>
#include <QStringList>

struct RecordedMessage {
    MessageKind kind;
    QString title;
    QString text;
    QString informative;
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
    QString askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                    bool* ok) override;
    QColor chooseColor(QWidget* parent, const QColor& initial) override;

    // Answers, consumed in order; when a queue is empty: yes/no answers No, choosers and prompts cancel.
    QList<bool> yesNoAnswers;
    QStringList fileAnswers;
    QStringList textAnswers;
    QList<QColor> colorAnswers; // an empty queue cancels

    QList<RecordedMessage> messages;
    QStringList chooserCaptions;
    QStringList promptLabels;    // label of each text prompt
    QStringList promptValues;    // the text each prompt started with
    QList<QColor> colorsOffered; // the colour each colour chooser started with

    QStringList texts() const;
    void clear();

private:
    DialogHandler* previous;
};
