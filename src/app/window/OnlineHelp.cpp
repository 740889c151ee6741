/*
 * Builds a help window on the heap, loads its page from the application folder and leaves its
 * deletion to Qt when the user closes it.
 */
#include "app/window/OnlineHelp.h"

#include "app/window/HTMLInfosDlg.h"
#include "app/window/Kestrion.h"

void showOnlineHelp(QWidget* parent) {
    auto* help = new HTMLInfosDlg(parent);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->infoBrowser->loadHTMLFile(applicationFolder + QStringLiteral("/KestrionOnlineHelp.html"));
    help->infoBrowser->zoomIn(2);
    help->infoBrowser->setReadOnly(true);
    help->resize(730, 600);
    help->show();
    help->setWindowTitle(QStringLiteral("Kestrion Help"));
}
