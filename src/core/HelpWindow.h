#pragma once
// The help of the plot and slice views: the menu they build ("Help topics", a separator, "Save as
// BMP...") and the help window it opens, "KestrionOnlineHelp.html" of the application folder in a
// read-only browser, zoomed in by two points, 730 x 600, titled "Kestrion Help" and shown without
// blocking. A missing file gives an empty window.

#include <QPalette>
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;

struct HelpAndBitmapMenu {
    QMenu* menu = nullptr; // owned by the caller
    QAction* help = nullptr;
    QAction* saveAsBMP = nullptr;
};
// The menu on a copy of base with a grey (160, 160, 160) background and white text in all colour
// groups; the actions belong to owner, which connects them.
HelpAndBitmapMenu createHelpAndBitmapMenu(QObject* owner, QPalette base);

void showOnlineHelp(QWidget* parent, const QString& applicationFolder);
