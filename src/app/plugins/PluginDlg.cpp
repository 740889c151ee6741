/*
 * Builds the window that tLogText appends to and, when it is closed, has the main window unload
 * the plug-in before the window deletes itself.
 */
#include "app/plugins/PluginDlg.h"

#include "app/window/Kestrion.h"

#include <QCloseEvent>
#include <QTextEdit>
#include <QVBoxLayout>

PluginDlg::PluginDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::Tool) {
    setObjectName(QStringLiteral("PluginDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    textView = new QTextEdit(this);
    textView->setReadOnly(true);
    textView->setLineWrapMode(QTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textView);
}

void PluginDlg::closeEvent(QCloseEvent* event) {
    // Without a main window there is nothing to unload, and the window simply closes.
    if (Kestrion* window = getMainWindow())
        window->unloadPlugin();
    event->accept();
}
