/*
 * Keeps one process-wide handler pointer and gives callers whichever chooser is in force, so the
 * reference they get is usable even before anything has been installed.
 */
#include "dravelle/DravelleDialogs.h"

#include <QFileDialog>

namespace {

class CancellingDialogs : public DravelleDialogs {
public:
    QString chooseFolder(QWidget*, const QString&) override { return QString(); }
    QString chooseOpenFile(QWidget*, const QString&) override { return QString(); }
};

CancellingDialogs cancellingDialogs;
// Not owned, so a handler must outlive its installation; install nullptr before destroying it.
DravelleDialogs* installedDialogs = nullptr;

} // namespace

void setDravelleDialogs(DravelleDialogs* handler) {
    installedDialogs = handler;
}

DravelleDialogs& dravelleDialogs() {
    return installedDialogs ? *installedDialogs : cancellingDialogs;
}

QString QtDravelleDialogs::chooseFolder(QWidget* parent, const QString& caption) {
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

QString QtDravelleDialogs::chooseOpenFile(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}
