/*
 * Turns short calls into message requests for the installed dialog handler and manages the
 * application's override cursor around them. The three boxes with an icon level share one helper
 * that takes a cursor off first, and the yes/no box does the same itself. Cursor work is skipped
 * when no GUI application exists. Writing a file reports its failures through the same warning
 * box.
 */
#include "core/MessageBoxes.h"

#include "core/DialogHandler.h"
#include "core/MainWindowAccess.h"

#include <QCursor>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

void fatalExit() {
    // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered output is
    // written out first.
    std::fflush(nullptr);
    std::_Exit(1);
}

namespace {

bool haveGuiApplication() {
    // The instance is null before an application is created, and a plain QCoreApplication fails
    // the cast.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The boxes show the normal cursor while they are open.
void popOverrideCursorOnce() {
    // Override cursors form a stack and just the top one is taken off. It is not put back after
    // the box closes.
    if (haveGuiApplication() && QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

int showBox(MessageKind kind, const QString& text, const QString& informativeText, QWidget* parent) {
    popOverrideCursorOnce();
    return dialogHandler().showMessage({kind, QString(), text, informativeText, parent});
}

} // namespace

void setWaitCursor() {
    // Pushes one cursor, so each call needs its own restoreCursor or a box that pops it.
    if (haveGuiApplication())
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void restoreCursor() {
    if (haveGuiApplication())
        QGuiApplication::restoreOverrideCursor();
}

void infoMessage(const QString& text, QWidget* parent) {
    dialogHandler().showMessage({MessageKind::Information, QStringLiteral(" Kestrion"), text, QString(), parent});
}

int informationMessageBox(const QString& text, const QString& informativeText, QWidget* parent) {
    return showBox(MessageKind::Information, text, informativeText, parent);
}

int warningMessageBox(const QString& text, const QString& informativeText, QWidget* parent) {
    return showBox(MessageKind::Warning, text, informativeText, parent);
}

int criticalMessageBox(const QString& text, const QString& informativeText, QWidget* parent) {
    return showBox(MessageKind::Critical, text, informativeText, parent);
}

bool yesNoMessageBox(const QString& text, const QString& informativeText, QWidget* parent) {
    popOverrideCursorOnce();
    return dialogHandler().askYesNo({MessageKind::Question, QString(), text, informativeText, parent});
}

int goMessageBox(const QString& text) {
    MainWindowServices* services = getMainWindowServices();
    QWidget* parent = services ? services->mainWidget() : nullptr;
    return dialogHandler().showMessage({MessageKind::Go, QStringLiteral(" Kestrion"), text, QString(), parent});
}

FileWriteStatus writeFileOrWarn(const QString& path, const QByteArray& bytes, const QString& openFailedText,
                                const QString& writeFailedText) {
    QString reason;
    const FileWriteStatus status = writeFileAtomicallyStatus(path, bytes, &reason);
    if (status == FileWriteStatus::OpenFailed)
        warningMessageBox(openFailedText);
    else if (status == FileWriteStatus::WriteFailed)
        warningMessageBox(writeFailedText, reason);
    // The status is returned after a warning too, so the caller still has to act on a failure.
    return status;
}
