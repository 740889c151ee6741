#pragma once
// A plain window that shows one HTML document (the online help page, ROI GLM reports). Its
// browser saves the shown content, loads another HTML file and zooms; the window takes its title
// from the document's title.

#include <QDialog>
#include <QTextBrowser>

class QAction;
class QMenu;

class InfoBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit InfoBrowser(QWidget* parent = nullptr);
    ~InfoBrowser() override;

    // Shows the whole file as HTML; a file that does not open changes nothing, silently.
    void loadHTMLFile(const QString& path);

    QMenu* contentMenu = nullptr;
    QAction* saveAction = nullptr;
    QAction* loadAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;

public Q_SLOTS:
    void slotSaveContent();
    void slotLoadContent();
    void slotZoomIn();
    void slotZoomOut();
    // The parent window's title follows the document's title, when it has one.
    void textChanged();
};

class HTMLInfosDlg : public QDialog {
    Q_OBJECT

public:
    explicit HTMLInfosDlg(QWidget* parent = nullptr);

    InfoBrowser* infoBrowser = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
