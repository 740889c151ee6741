#pragma once
// The running plug-in's log window: a read-only text view. Closing it unloads the plug-in.

#include <QDialog>

class QTextEdit;

class PluginDlg : public QDialog {
    Q_OBJECT

public:
    explicit PluginDlg(QWidget* parent);

    QTextEdit* textView = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};
