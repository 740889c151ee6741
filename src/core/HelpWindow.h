#pragma once
// The program's help window: "KestrionOnlineHelp.html" of the application folder in a read-only
// browser, zoomed in by two points, 730 x 600, titled "Kestrion Help" and shown without blocking.
// A missing file gives an empty window.

#include <QString>

class QWidget;

void showOnlineHelp(QWidget* parent, const QString& applicationFolder);
