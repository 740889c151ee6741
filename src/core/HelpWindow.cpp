#include "HelpWindow.h"

#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

void showOnlineHelp(QWidget* parent, const QString& applicationFolder) {
    auto* help = new QDialog(parent);
    help->setAttribute(Qt::WA_DeleteOnClose);
    auto* browser = new QTextBrowser(help);
    auto* layout = new QVBoxLayout(help);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    QFile page(applicationFolder + QStringLiteral("/KestrionOnlineHelp.html"));
    if (page.open(QIODevice::ReadOnly))
        browser->setHtml(QString::fromUtf8(page.readAll()));
    browser->zoomIn(2);
    browser->setReadOnly(true);
    help->resize(730, 600);
    help->show();
    help->setWindowTitle(QStringLiteral("Kestrion Help"));
}
