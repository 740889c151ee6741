#pragma once
// The online help of the plot and slice views: "KestrionOnlineHelp.html" of the application folder
// in a new information window (HTMLInfosDlg), zoomed in by two points, read-only, 730 x 600,
// titled "Kestrion Help" and shown without blocking. A missing file gives an empty window.

class QWidget;

void showOnlineHelp(QWidget* parent);
