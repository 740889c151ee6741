#pragma once
// The menu of the plot and slice views: "Help topics", a separator and "Save as BMP...".

#include <QPalette>

class QAction;
class QMenu;
class QObject;

struct HelpAndBitmapMenu {
    QMenu* menu = nullptr; // owned by the caller
    QAction* help = nullptr;
    QAction* saveAsBMP = nullptr;
};
// The menu on a copy of base with a grey (160, 160, 160) background and white text in all colour
// groups; the actions belong to owner, which connects them.
HelpAndBitmapMenu createHelpAndBitmapMenu(QObject* owner, QPalette base);
