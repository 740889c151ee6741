#pragma once
// The documentation viewer: the user's guide from a Qt help collection, with its table of contents,
// a page view, back, forward, home, zoom and a full-text search dock made on first use. Pages come
// from the collection only; nothing is fetched from elsewhere.

#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>

class DocViewerMW;
class QAction;
class QDockWidget;
class QHelpEngine;
class QHelpSearchEngine;
class QHelpSearchQueryWidget;
class QHelpSearchResultWidget;
class QToolBar;

class HelpBrowser : public QTextBrowser {
    Q_OBJECT

public:
    HelpBrowser(QHelpEngine* engine, DocViewerMW* viewer, QWidget* parent = nullptr);

    QString homeUrl;
    QStringList searchWords; // the words of the last full-text search
    // The text size factor: 1.0 at start; the page's fonts follow it.
    double textSizeFactor() const { return sizeFactor; }
    void setTextSizeFactor(double factor);

public Q_SLOTS:
    void setSource(const QUrl& url);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void highlightSearchWords();

    QHelpEngine* helpEngine;
    DocViewerMW* viewer;
    double sizeFactor = 1.0;
    double basePointSize = 0.0;
};

class DocViewerMW : public QMainWindow {
    Q_OBJECT

public:
    explicit DocViewerMW(QWidget* parent = nullptr);

    // Opens the collection; false, after a warning, when its engine or data cannot be set up.
    bool loadCollection(const QString& path);
    void showViewer();

    QHelpEngine* helpEngine = nullptr;
    QHelpSearchEngine* searchEngine = nullptr;
    QHelpSearchQueryWidget* queryWidget = nullptr;
    QHelpSearchResultWidget* resultWidget = nullptr;
    QString collectionFile;
    // The page shown first when it is not the guide's first page (Home still goes there).
    QUrl startPage;
    bool syncTocAfterLoad = false;
    HelpBrowser* browser = nullptr;
    QDockWidget* searchDock = nullptr;
    QToolBar* navigationBar = nullptr;
    QAction* backAction = nullptr;
    QAction* forwardAction = nullptr;
    QAction* homeAction = nullptr;
    QAction* syncTocAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* searchAction = nullptr;

public Q_SLOTS:
    void tocContentsCreated();
    void onTocClicked(const QModelIndex& index);
    void onGoBack();
    void onGoForward();
    void onGoHome();
    void onZoomIn();
    void onZoomOut();
    void backwardAvailable(bool available);
    void forwardAvailable(bool available);
    void onShowSearchEngine();
    void indexingSearchEngineFinished();
    void searchingOfSearchEngineFinished(int hits);
    void searchQueryWidgetLaunched();
    void linkClickedInSearchResultWidget(const QUrl& url);
    void onSyncTOC();
};
