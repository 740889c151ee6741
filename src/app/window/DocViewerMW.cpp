/*
 * Shows a Qt help collection in a window, with a contents tree beside a text browser and a
 * full-text search dock made on first request. loadCollection must succeed before the navigation
 * slots are used, since it creates the help engine and the browser; the engine's contentsCreated
 * signal then leads to the first page and the home address. HelpBrowser draws page content from
 * the engine in loadResource, and its setSource also marks search words and aligns the tree. The
 * flag syncTocAfterLoad, read by the browser and switched by the window, holds that alignment back
 * while a page chosen in the tree is loading.
 */
#include "app/window/DocViewerMW.h"

#include "core/DialogHandler.h"
#include "windowrules/HelpPages.h"

#include <QAction>
#include <QDockWidget>
#include <QHash>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QKeySequence>
#include <QQueue>
#include <QSplitter>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

HelpBrowser::HelpBrowser(QHelpEngine* engine, DocViewerMW* viewerWindow, QWidget* parent)
    : QTextBrowser(parent), helpEngine(engine), viewer(viewerWindow) {
    setAcceptDrops(false);
    // Links are followed inside the view; nothing is handed to an outside browser.
    setOpenLinks(true);
    setOpenExternalLinks(false);
    // Remembers the unscaled size as the base for each later zoom step.
    basePointSize = font().pointSizeF();
}

void HelpBrowser::setTextSizeFactor(double factor) {
    sizeFactor = factor;
    QFont scaled = font();
    // Scales from the base size and not from the current font, so repeated steps do not multiply:
    // with a base of 10 points, a factor of 1.2 gives 12.
    scaled.setPointSizeF(basePointSize * factor);
    setFont(scaled);
}

void HelpBrowser::setSource(const QUrl& url) {
    // The page is loaded first because onSyncTOC compares the tree with the browser's new source,
    // and the marks must be made in the new document.
    QTextBrowser::setSource(url);
    if (viewer && viewer->syncTocAfterLoad)
        viewer->onSyncTOC();
    highlightSearchWords();
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    if (!helpEngine)
        return QVariant();
    // The engine answers a valid address also for a page its namespace lacks; a page is held when
    // it has content. Each address is read once.
    QHash<QString, QByteArray> read;
    // The returned reference points into the hash, so it has to be used or copied before another
    // address is read, as both lambdas below do.
    const auto contentOf = [this, &read](const QString& url) -> const QByteArray& {
        auto found = read.find(url);
        if (found == read.end()) {
            const QUrl file = helpEngine->findFile(QUrl(url));
            // A failed lookup is stored too, as an empty array, so a missing address is not looked
            // up again during this call.
            found = read.insert(url, file.isValid() ? helpEngine->fileData(file) : QByteArray());
        }
        return *found;
    };
    const HelpReply reply = helpReplyFor(
        name.toString(), [&contentOf](const QString& url) { return !contentOf(url).isEmpty(); },
        [&contentOf](const QString& url) { return contentOf(url); });
    // Pages (asked for as HTML or as a source of unknown kind) get the not-found page; a missing image
    // or style sheet is simply left out.
    if (!reply.found && type != QTextDocument::HtmlResource && type != QTextDocument::UnknownResource)
        return QVariant();
    return reply.content;
}

void HelpBrowser::highlightSearchWords() {
    // The marks are extra selections laid over the text, so the document itself is not changed.
    // While the query widget is missing or hidden the list stays empty, and setting it removes
    // earlier marks.
    QList<QTextEdit::ExtraSelection> marks;
    if (viewer && viewer->queryWidget && viewer->queryWidget->isVisible()) {
        for (const QString& word : std::as_const(searchWords)) {
            if (word.isEmpty())
                continue;
            QTextCursor cursor(document());
            // A search from a cursor with a selection starts behind that selection, so each round
            // moves on until a null cursor ends the loop. Without flags the search ignores case
            // and also finds parts of words.
            while (!(cursor = document()->find(word, cursor)).isNull()) {
                QTextEdit::ExtraSelection mark;
                mark.cursor = cursor;
                mark.format.setBackground(QColor(255, 240, 120));
                marks.append(mark);
            }
        }
    }
    setExtraSelections(marks);
}

DocViewerMW::DocViewerMW(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("DocViewerMW"));
    setUnifiedTitleAndToolBarOnMac(true);
    navigationBar = addToolBar(QStringLiteral("Navigation"));
    navigationBar->setObjectName(QStringLiteral("Navigation"));
    navigationBar->setMovable(false);
    navigationBar->setIconSize(QSize(20, 20));
    // Makes an action, connects it and appends it to the toolbar, so the order of the calls below
    // is the order of the buttons.
    const auto action = [this](const char* text, const char* icon, void (DocViewerMW::*slot)()) {
        auto* entry = new QAction(QIcon(QString::fromLatin1(icon)), QString::fromLatin1(text), this);
        connect(entry, &QAction::triggered, this, slot);
        navigationBar->addAction(entry);
        return entry;
    };
    backAction = action("Back", ":/images_docviewer/ArrowLeftBlue.png", &DocViewerMW::onGoBack);
    backAction->setShortcuts(QKeySequence::Back);
    backAction->setIconVisibleInMenu(false);
    forwardAction = action("Forward", ":/images_docviewer/ArrowRightBlue.png", &DocViewerMW::onGoForward);
    forwardAction->setShortcuts(QKeySequence::Forward);
    forwardAction->setIconVisibleInMenu(false);
    homeAction = action("Home", ":/images_docviewer/Home.png", &DocViewerMW::onGoHome);
    homeAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+H")));
    syncTocAction = action("Synch TOC", ":/images_docviewer/Synch.png", &DocViewerMW::onSyncTOC);
    navigationBar->addSeparator();
    zoomOutAction = action("Zoom Out", ":/images_docviewer/MagnifierMinus_48.png", &DocViewerMW::onZoomOut);
    zoomInAction = action("Zoom In", ":/images_docviewer/MagnifierPlus_48.png", &DocViewerMW::onZoomIn);
    navigationBar->addSeparator();
    searchAction =
        action("Full Text Search", ":/images_docviewer/MagnifierSearch_48.png", &DocViewerMW::onShowSearchEngine);
}

// Creates the engine, the browser and the split view, then loads the collection. It returns false
// only when the help data cannot be set up.
bool DocViewerMW::loadCollection(const QString& path) {
    collectionFile = path;
    helpEngine = new QHelpEngine(path, this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    browser = new HelpBrowser(helpEngine, this);
    setBackgroundRole(QPalette::Base);
    browser->setAutoFillBackground(true);
    connect(browser, &QTextBrowser::backwardAvailable, this, &DocViewerMW::backwardAvailable);
    connect(browser, &QTextBrowser::forwardAvailable, this, &DocViewerMW::forwardAvailable);
    // A new browser has no history; its two availability signals switch these buttons from here
    // on.
    backAction->setEnabled(false);
    forwardAction->setEnabled(false);

    QHelpContentWidget* contents = helpEngine->contentWidget();
    contents->setFrameShape(QFrame::NoFrame);
    contents->setAttribute(Qt::WA_MacShowFocusRect, false);
    contents->setAutoFillBackground(true);
    contents->setAnimated(true);
    contents->setIndentation(12);
    contents->setContentsMargins(6, 6, 6, 6);
    QPalette contentsPalette = contents->palette();
    contentsPalette.setColor(QPalette::Base, QColor(223, 228, 234));
    contents->setPalette(contentsPalette);
    splitter->insertWidget(0, contents);
    splitter->insertWidget(1, browser);
    // Only the browser has a stretch factor, so it takes the extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    connect(contents, &QHelpContentWidget::clicked, this, &DocViewerMW::onTocClicked);
    // Connected before setupData, so that a contentsCreated signal it brings about is not missed.
    connect(helpEngine->contentModel(), &QHelpContentModel::contentsCreated, this, &DocViewerMW::tocContentsCreated);

    if (!helpEngine->setupData()) {
        dialogHandler().showMessage({MessageKind::Warning,
                                     QStringLiteral("Warning"),
                                     QStringLiteral("Setting up help data failed!"),
                                     {},
                                     this});
        // The splitter owns the browser and the contents widget, so deleting it removes both. The
        // cleared pointers then make showViewer, onTocClicked, onShowSearchEngine and onSyncTOC
        // return early.
        delete splitter;
        browser = nullptr;
        delete helpEngine;
        helpEngine = nullptr;
        return false;
    }
    // Registers the file only when the collection lists no documentation yet. A failure is
    // reported, but the method still returns true.
    if (helpEngine->registeredDocumentations().isEmpty() && !helpEngine->registerDocumentation(path)) {
        dialogHandler().showMessage({MessageKind::Warning, QStringLiteral("Documentation Viewer"),
                                     QStringLiteral("Can not register documentation\nFile: %1").arg(path),
                                     QStringLiteral("Error: %1").arg(helpEngine->error()), nullptr});
    }
    return true;
}

void DocViewerMW::showViewer() {
    if (!helpEngine)
        return;
    // The size is set at each call, so a size chosen by the user is not kept.
    resize(1000, 750);
    show();
}

void DocViewerMW::tocContentsCreated() {
    // Cleared first, so that contents without a usable first entry leave no outdated home address
    // behind.
    browser->homeUrl.clear();
    QHelpContentModel* model = helpEngine->contentModel();
    QHelpContentWidget* contents = helpEngine->contentWidget();
    if (model->rowCount() < 1) {
        contents->expandAll();
        return;
    }
    const QModelIndex first = model->index(0, 0);
    contents->expand(first);
    QHelpContentItem* item = model->contentItemAt(first);
    if (!item)
        return;
    if (!item->title().isEmpty())
        setWindowTitle(item->title());
    if (!item->url().toString().isEmpty()) {
        // A startPage replaces only the page shown first; Home still leads to the first contents
        // entry.
        browser->setSource(startPage.isEmpty() ? item->url() : startPage);
        browser->homeUrl = item->url().toString();
    }
}

void DocViewerMW::onTocClicked(const QModelIndex& index) {
    QHelpContentItem* item = helpEngine ? helpEngine->contentModel()->contentItemAt(index) : nullptr;
    if (!item)
        return;
    // The clicked entry is already current. If two entries lead to the same page, a sync would
    // pick the first one found and could move the selection away from the one clicked.
    syncTocAfterLoad = false;
    browser->setSource(item->url());
    syncTocAfterLoad = true;
}

void DocViewerMW::onGoBack() {
    browser->backward();
    // Runs after backward because the sync looks up the browser's source, which by then is the
    // earlier page. onGoForward follows the same order.
    onSyncTOC();
}

void DocViewerMW::onGoForward() {
    browser->forward();
    onSyncTOC();
}

void DocViewerMW::onGoHome() {
    // Without a home address the page stays and only the tree is aligned.
    if (!browser->homeUrl.isEmpty())
        browser->setSource(QUrl(browser->homeUrl));
    onSyncTOC();
}

void DocViewerMW::onZoomIn() {
    // Each step adds a tenth of the base size, with no upper limit.
    browser->setTextSizeFactor(browser->textSizeFactor() + 0.1);
}

void DocViewerMW::onZoomOut() {
    // Zooming out stops at half the base size, five steps below a factor of 1.0.
    browser->setTextSizeFactor(std::max(0.5, browser->textSizeFactor() - 0.1));
}

void DocViewerMW::backwardAvailable(bool available) {
    backAction->setEnabled(available);
}

void DocViewerMW::forwardAvailable(bool available) {
    forwardAction->setEnabled(available);
}

void DocViewerMW::onShowSearchEngine() {
    if (!helpEngine)
        return;
    // A set searchEngine pointer marks the dock as already built, so later calls only show it
    // again and neither reindex nor connect twice.
    if (searchEngine) {
        searchDock->show();
        return;
    }
    searchEngine = helpEngine->searchEngine();
    // Both connections are made before indexing is started, so that its end is not missed.
    connect(searchEngine, &QHelpSearchEngine::indexingFinished, this, &DocViewerMW::indexingSearchEngineFinished);
    connect(searchEngine, &QHelpSearchEngine::searchingFinished, this, &DocViewerMW::searchingOfSearchEngineFinished);
    searchEngine->reindexDocumentation();
    queryWidget = searchEngine->queryWidget();
    connect(queryWidget, &QHelpSearchQueryWidget::search, this, &DocViewerMW::searchQueryWidgetLaunched);
    resultWidget = searchEngine->resultWidget();
    connect(resultWidget, &QHelpSearchResultWidget::requestShowLink, this,
            &DocViewerMW::linkClickedInSearchResultWidget);
    searchDock = new QDockWidget(QStringLiteral("Full Text Search"), this);
    searchDock->setObjectName(QStringLiteral("FullTextSearchDkWdg"));
    searchDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* container = new QWidget(searchDock);
    container->setObjectName(QStringLiteral("SearchContainerWdg"));
    auto* layout = new QVBoxLayout(container);
    layout->setObjectName(QStringLiteral("vBoxLy"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Adding the two engine widgets to the layout makes them children of the container, which the
    // dock then holds.
    layout->addWidget(queryWidget);
    layout->addWidget(resultWidget);
    searchDock->setWidget(container);
    addDockWidget(Qt::BottomDockWidgetArea, searchDock);
}

void DocViewerMW::indexingSearchEngineFinished() {}

void DocViewerMW::searchingOfSearchEngineFinished(int) {}

void DocViewerMW::searchQueryWidgetLaunched() {
    const QString input = queryWidget->searchInput();
    // Splits the input at blanks and drops empty parts, so two blanks in a row add no word. Blank
    // input keeps the former words, and the browser marks the new ones when setSource next runs.
    if (!input.trimmed().isEmpty())
        browser->searchWords = input.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    searchEngine->search(input);
}

void DocViewerMW::linkClickedInSearchResultWidget(const QUrl& url) {
    browser->setSource(url);
    // Aligns the tree whatever syncTocAfterLoad says, unlike the sync inside setSource.
    onSyncTOC();
}

void DocViewerMW::onSyncTOC() {
    if (!helpEngine || !browser)
        return;
    const QUrl source = browser->source();
    QHelpContentModel* model = helpEngine->contentModel();
    // Walks the tree level by level: all top-level rows are queued first and children join at the
    // end, so among several entries with the same address the one nearest the root wins.
    QQueue<QModelIndex> queue;
    for (int row = 0; row < model->rowCount(); ++row)
        queue.enqueue(model->index(row, 0));
    while (!queue.isEmpty()) {
        const QModelIndex index = queue.dequeue();
        QHelpContentItem* item = model->contentItemAt(index);
        // The whole address is compared, including a fragment, so a page opened at an anchor does
        // not match an entry without it. With no match the selection stays as it was.
        if (item && item->url() == source) {
            // Setting the current index does not emit clicked, so onTocClicked is not run and the
            // page is not loaded again.
            helpEngine->contentWidget()->setCurrentIndex(index);
            return;
        }
        for (int row = 0; row < model->rowCount(index); ++row)
            queue.enqueue(model->index(row, 0, index));
    }
}
