#pragma once
// The Qt implementation of the dialog seam, installed by the programs at start-up.

#include "core/DialogHandler.h"

class QProgressDialog;

class QtDialogHandler final : public DialogHandler {
public:
    int showMessage(const MessageRequest& request) override;
    bool askYesNo(const MessageRequest& request) override;
    QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override;
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder) override;
    QStringList chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) override;
    int askInteger(QWidget* parent, const QString& caption, const QString& label, int value, int min, int max,
                   bool* ok) override;
    double askDouble(QWidget* parent, const QString& caption, const QString& label, double value, double min,
                     double max, int decimals, bool* ok) override;
    QString askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                    bool* ok) override;
    // A QProgressDialog with the main window's dialog palette, centred across its parent (the main
    // window when none is given) and a third of the way down.
    std::unique_ptr<Progress> openProgress(const ProgressRequest& request) override;
    QColor chooseColor(QWidget* parent, const QColor& initial) override;
};

// A progress dialog with range 0..maximum, shown at once, titled " Kestrion", with the palette of
// the main window's dialogs; the caller owns it.
QProgressDialog* createProgressDialog(const QString& labelText, const QString& cancelButtonText, int maximum,
                                      QWidget* parent, const QString& objectName);
