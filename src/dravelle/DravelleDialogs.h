#pragma once
// Dravelle's two choosers behind one replaceable handler, so that tests answer them headless.
// main() installs the Qt file dialogs; until then every chooser answers as cancelled.

#include <QString>

class QWidget;

class DravelleDialogs {
public:
    virtual ~DravelleDialogs() = default;
    // Both return the empty string when the user cancels.
    virtual QString chooseFolder(QWidget* parent, const QString& caption) = 0;
    virtual QString chooseOpenFile(QWidget* parent, const QString& filter) = 0;
};

// Installs the handler (not owned); nullptr restores the cancelling fallback.
void setDravelleDialogs(DravelleDialogs* handler);
DravelleDialogs& dravelleDialogs();

class QtDravelleDialogs : public DravelleDialogs {
public:
    QString chooseFolder(QWidget* parent, const QString& caption) override;
    QString chooseOpenFile(QWidget* parent, const QString& filter) override;
};
