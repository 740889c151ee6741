/*
 * Carries out the dialog handler's requests with Qt widgets. Message boxes are built on the stack,
 * filled by a shared helper and run until the user answers, while file, text, number and colour
 * questions go straight to Qt's static functions. Progress dialogs instead outlive the call that
 * opens them and are driven by the caller. The main window's services supply a palette and a
 * fallback parent when they exist.
 */
#include "core/QtDialogHandler.h"

#include "core/MainWindowAccess.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPalette>
#include <QProgressDialog>
#include <QPushButton>

namespace {

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information:
    case MessageKind::Question:
    case MessageKind::Go:
        return QMessageBox::Information;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Critical:
        return QMessageBox::Critical;
    case MessageKind::Plain:
        return QMessageBox::NoIcon;
    }
    // Reached just when kind holds a value outside the cases above.
    return QMessageBox::NoIcon;
}

void fillBox(QMessageBox& box, const MessageRequest& request) {
    box.setIcon(iconOf(request.kind));
    // An empty title is not set, which leaves the choice to Qt.
    if (!request.title.isEmpty())
        box.setWindowTitle(request.title);
    box.setText(request.text);
    if (!request.informative.isEmpty())
        box.setInformativeText(request.informative);
}

} // namespace

// Returns the value of the pressed standard button. When no button was added, Qt supplies an OK
// button itself.
int QtDialogHandler::showMessage(const MessageRequest& request) {
    QMessageBox box(request.parent);
    fillBox(box, request);
    if (request.kind == MessageKind::Go) {
        QPushButton* go = box.addButton(QMessageBox::Ok);
        // Only the label changes; the button stays the standard Ok one, so exec still returns
        // QMessageBox::Ok.
        go->setText(QStringLiteral("GO"));
        box.setDefaultButton(go);
        // Replaces the whole set of window flags, and comes before exec because changing the flags
        // of a visible widget hides it.
        box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    }
    return box.exec();
}

bool QtDialogHandler::askYesNo(const MessageRequest& request) {
    QMessageBox box(request.parent);
    fillBox(box, request);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Any answer other than Yes counts as no, including closing the box with Escape.
    return box.exec() == QMessageBox::Yes;
}

// Cancelling yields an empty string here and in the save and folder choosers, and an empty list
// when several files can be chosen.
QString QtDialogHandler::chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QStringList QtDialogHandler::chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                             const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

QString QtDialogHandler::chooseSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString QtDialogHandler::chooseFolder(QWidget* parent, const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

QString QtDialogHandler::askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                                 bool* ok) {
    // The ok flag tells a cancelled dialog from an accepted empty text, since both return an empty
    // string.
    return QInputDialog::getText(parent, caption, label, QLineEdit::Normal, value, ok);
}

namespace {

// May still return null when there are no services; the dialog then has no parent and is not
// centred.
QWidget* progressParent(const ProgressRequest& request) {
    if (request.parent)
        return request.parent;
    MainWindowServices* services = getMainWindowServices();
    return services ? services->mainWidget() : nullptr;
}

// Holds the dialog by value, so destroying the Progress object closes it. The dialog is also a Qt
// child of its parent, which deletes its children, so this object must be destroyed before that
// parent.
class QtProgress final : public Progress {
public:
    explicit QtProgress(const ProgressRequest& request)
        : dialog(QString(), QString(), 0, request.maximum, progressParent(request)) {
        MainWindowServices* services = getMainWindowServices();
        QWidget* parent = dialog.parentWidget();
        dialog.setWindowTitle(request.title);
        // The dialog takes ownership of the button.
        dialog.setCancelButton(new QPushButton(request.buttonText));
        dialog.setRange(0, request.maximum);
        dialog.setModal(true);
        // Qt otherwise waits four seconds by default before it shows a progress dialog.
        dialog.setMinimumDuration(0);
        // A size left at QSize's default is invalid and keeps Qt's own sizing. This comes before
        // the placement below, which uses the dialog's size.
        if (request.fixedSize.isValid())
            dialog.setFixedSize(request.fixedSize);
        if (services)
            dialog.setPalette(services->dialogsPalette());
        if (parent) {
            const QRect frame = parent->frameGeometry();
            const QRect own = dialog.frameGeometry();
            // With a parent frame of 1000 x 900 and a dialog of 400 x 300, the offset is (300,
            // 200).
            dialog.move(frame.topLeft() +
                        QPoint((frame.width() - own.width()) / 2, (frame.height() - own.height()) / 3));
        }
    }
    // On a modal dialog Qt processes events in here, which lets a click on the button reach
    // wasCanceled. Other handlers may therefore run during the call.
    void setValue(int value) override { dialog.setValue(value); }
    void setLabelText(const QString& text) override { dialog.setLabelText(text); }
    bool wasCanceled() const override { return dialog.wasCanceled(); }

private:
    QProgressDialog dialog;
};

} // namespace

std::unique_ptr<Progress> QtDialogHandler::openProgress(const ProgressRequest& request) {
    return std::make_unique<QtProgress>(request);
}

QColor QtDialogHandler::chooseColor(QWidget* parent, const QColor& initial) {
    // Cancelling returns an invalid colour, so callers test isValid.
    return QColorDialog::getColor(initial, parent);
}

int QtDialogHandler::askInteger(QWidget* parent, const QString& caption, const QString& label, int value, int min,
                                int max, bool* ok) {
    // The 1 is the step of the spin box. On cancel the initial value comes back and ok is set to
    // false.
    return QInputDialog::getInt(parent, caption, label, value, min, max, 1, ok);
}

double QtDialogHandler::askDouble(QWidget* parent, const QString& caption, const QString& label, double value,
                                  double min, double max, int decimals, bool* ok) {
    return QInputDialog::getDouble(parent, caption, label, value, min, max, decimals, ok);
}

// Unlike openProgress, this neither makes the dialog modal nor positions it. A non-null parent
// deletes the dialog with itself if it still exists then.
QProgressDialog* createProgressDialog(const QString& labelText, const QString& cancelButtonText, int maximum,
                                      QWidget* parent, const QString& objectName) {
    auto* dialog = new QProgressDialog(labelText, cancelButtonText, 0, maximum, parent);
    dialog->setObjectName(objectName);
    dialog->setMinimumDuration(0);
    dialog->setWindowTitle(QStringLiteral(" Kestrion"));
    if (MainWindowServices* services = getMainWindowServices())
        dialog->setPalette(services->dialogsPalette());
    // Runs pending events before returning, so other handlers can execute during this call.
    QCoreApplication::processEvents();
    return dialog;
}
