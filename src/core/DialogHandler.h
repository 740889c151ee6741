#pragma once
// The one seam behind every message box, yes/no question, chooser and text prompt of the program.
// The program installs the Qt implementation at start-up (QtDialogHandler); tests install a
// recorder that answers and records the exact texts.

#include <QColor>
#include <QString>

class QWidget;

enum class MessageKind { Information, Warning, Critical, Question, Go, Plain };

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    QString title; // empty: the box has no title of its own
    QString text;
    QString informative; // shown only when not empty
    QWidget* parent = nullptr;
};

class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    // Shows a modal message; returns the box's result code (QMessageBox::StandardButton value).
    virtual int showMessage(const MessageRequest& request) = 0;
    // Yes/No question; true only for Yes.
    virtual bool askYesNo(const MessageRequest& request) = 0;
    // Choosers return the empty string when the user cancels.
    virtual QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter) = 0;
    virtual QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter) = 0;
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder) = 0;
    // Text prompt; ok is false when the user cancels.
    virtual QString askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                            bool* ok) = 0;
    // Colour chooser starting with initial; an invalid colour when the user cancels (which is
    // all that handlers without a user interface answer).
    virtual QColor chooseColor(QWidget* parent, const QColor& initial);
};

// Installs the handler (not owned); nullptr restores the fallback, which prints each message to
// the standard error stream and answers No / cancel.
void setDialogHandler(DialogHandler* handler);
DialogHandler& dialogHandler();
