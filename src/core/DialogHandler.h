#pragma once
// The one seam behind every message box, yes/no question, chooser, text prompt and progress dialog
// of the program.
// The program installs the Qt implementation at start-up (QtDialogHandler); tests install a
// recorder that answers and records the exact texts.

#include <QSize>
#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

enum class MessageKind { Information, Warning, Critical, Question, Go, Plain };

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    QString title; // empty: the box has no title of its own
    QString text;
    QString informative; // shown only when not empty
    QWidget* parent = nullptr;
};

// A modal progress dialog with one button (Cancel, Abort), shown at once over the main window.
struct ProgressRequest {
    QString title;
    QString buttonText;
    int maximum = 100; // the range is 0 .. maximum
    QSize fixedSize;   // invalid: the dialog's own size
    QWidget* parent = nullptr;
};

// An open progress dialog; it closes when the object is destroyed. The caller keeps the interface
// alive between values.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setValue(int value) = 0;
    // Replaces the text above the bar (the request's title at the start).
    virtual void setLabelText(const QString& text) { (void)text; }
    // True once the user has pressed the dialog's button.
    virtual bool wasCanceled() const = 0;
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
    // Several files at once; empty when the user cancels. This default asks for one file.
    virtual QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter);
    // Text prompt; ok is false when the user cancels.
    virtual QString askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                            bool* ok) = 0;
    // Never null. This default shows nothing and is never canceled.
    virtual std::unique_ptr<Progress> openProgress(const ProgressRequest& request);
    // Colour chooser starting with initial; an invalid colour when the user cancels (which is
    // all that handlers without a user interface answer).
    virtual QColor chooseColor(QWidget* parent, const QColor& initial);
    // Number prompts with a range (step 1; decimals digits); ok is false when the user cancels.
    virtual int askInteger(QWidget* parent, const QString& caption, const QString& label, int value, int min, int max,
                           bool* ok) = 0;
    virtual double askDouble(QWidget* parent, const QString& caption, const QString& label, double value, double min,
                             double max, int decimals, bool* ok) = 0;
};

// Installs the handler (not owned); nullptr restores the fallback, which prints each message to
// the standard error stream and answers No / cancel.
void setDialogHandler(DialogHandler* handler);
DialogHandler& dialogHandler();

// The save chooser of the bitmap exports (filter "Bitmaps (*.bmp)", no start folder): the chosen
// name with ".bmp" appended unless its suffix is "bmp" in any case; empty on Cancel.
QString chooseBitmapSaveFile(QWidget* parent, const QString& caption);
