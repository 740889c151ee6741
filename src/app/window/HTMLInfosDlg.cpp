/*
 * Shows one HTML document in a browser that fills its dialog, and gives that browser load, save
 * and zoom commands. The constructor ties four actions to slots; the load slot asks for a file and
 * hands its path to loadHTMLFile, which replaces the shown text. A text change then sets the
 * parent's title, so the caption follows the document without the dialog taking part.
 */
#include "app/window/HTMLInfosDlg.h"

#include "core/DialogHandler.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QResizeEvent>
#include <QTextDocument>

InfoBrowser::InfoBrowser(QWidget* parent) : QTextBrowser(parent) {
    // The menu is created without a parent, so the destructor has to delete it; the actions belong
    // to the browser and go with it.
    contentMenu = new QMenu();
    saveAction = new QAction(QStringLiteral("Save..."), this);
    loadAction = new QAction(QStringLiteral("Load..."), this);
    zoomInAction = new QAction(QStringLiteral("Zoom in"), this);
    zoomOutAction = new QAction(QStringLiteral("Zoom out"), this);
    contentMenu->addAction(loadAction);
    contentMenu->addAction(saveAction);
    contentMenu->addAction(zoomInAction);
    contentMenu->addAction(zoomOutAction);
    connect(loadAction, &QAction::triggered, this, &InfoBrowser::slotLoadContent);
    connect(saveAction, &QAction::triggered, this, &InfoBrowser::slotSaveContent);
    connect(zoomInAction, &QAction::triggered, this, &InfoBrowser::slotZoomIn);
    connect(zoomOutAction, &QAction::triggered, this, &InfoBrowser::slotZoomOut);

    // The menu starts from the main window's palette, or from the default one when there is no
    // main window, and only its own two roles are then changed.
    QPalette menuPalette;
    if (const Kestrion* window = getMainWindow())
        menuPalette = window->mainPalette;
    menuPalette.setColor(contentMenu->backgroundRole(), QColor(160, 160, 160));
    menuPalette.setColor(contentMenu->foregroundRole(), QColor(255, 255, 255));
    contentMenu->setPalette(menuPalette);

    // The signal is named through QTextEdit because the slot of the same name in this class hides
    // it.
    connect(this, &QTextEdit::textChanged, this, &InfoBrowser::textChanged);
}

InfoBrowser::~InfoBrowser() {
    delete contentMenu;
}

void InfoBrowser::loadHTMLFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // The bytes are read as UTF-8, the encoding slotSaveContent writes, so a saved document loads
    // back with its characters intact.
    setHtml(QString::fromUtf8(file.readAll()));
}

void InfoBrowser::slotSaveContent() {
    QString name =
        dialogHandler().chooseSaveFile(this, QStringLiteral("Save HTML File"), QString(), QStringLiteral("HTML files (*.html)"));
    if (name.isEmpty())
        return;
    // The test ignores case: "report.HTML" stays as it is, while "report.htm" becomes
    // "report.htm.html".
    if (QFileInfo(name).suffix().toLower() != QLatin1String("html"))
        name += QStringLiteral(".html");
    QFile file(name);
    // The file is flushed here so that a write error held back by buffering, such as a full disk,
    // is reported too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(toHtml().toUtf8()) < 0 || !file.flush()) {
        informationMessageBox(QStringLiteral("ERROR: Could not write to HTML file."), QString());
    }
}

void InfoBrowser::slotLoadContent() {
    const QString name = dialogHandler().chooseOpenFile(this, QStringLiteral("Open HTML File"), QDir::currentPath(),
                                                        QStringLiteral("HTML files (*.htm *.html)"));
    if (!name.isEmpty())
        loadHTMLFile(name);
}

void InfoBrowser::slotZoomIn() {
    zoomIn();
}

void InfoBrowser::slotZoomOut() {
    zoomOut();
}

void InfoBrowser::textChanged() {
    const QString title = document()->metaInformation(QTextDocument::DocumentTitle);
    // A document without a title leaves the present caption alone, and a browser without a parent
    // has no caption to set.
    if (!title.isEmpty() && parentWidget())
        parentWidget()->setWindowTitle(title);
}

HTMLInfosDlg::HTMLInfosDlg(QWidget* parent) : QDialog(parent) {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("HTMLInfosDlg"));
    resize(529, 343);
    setMinimumSize(100, 100);
    setWindowTitle(QStringLiteral("Information Dialog [HTML]"));
    infoBrowser = new InfoBrowser(this);
    infoBrowser->setObjectName(QStringLiteral("InfoBrowser"));
    infoBrowser->setFocusPolicy(Qt::StrongFocus);
    infoBrowser->setFocus();
    infoBrowser->resize(size());
}

void HTMLInfosDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // No layout manages the browser, so it is given the dialog's new size by hand.
    infoBrowser->resize(event->size());
}
