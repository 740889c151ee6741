#pragma once
// What the subject sees: the thermometer of ten boxes (one, or two side by side), the placeholder,
// the instruction text and the operator's diagnostic lines, painted into the display's picture.

#include <QImage>
#include <QString>
#include <QStringList>

class QPainter;

// Box height and width, and the baseline line's y, of a canvas of the given size with the baseline
// display level b (0..10): h = (H - 60) / 10, w = (H - 40) / 8, y = (10 - b) h + 11.
struct ThermometerGeometry {
    int boxHeight = 0;
    int boxWidth = 0;
    int baselineDisplayLevel = 0;
    int baselineY = 0;
};
ThermometerGeometry thermometerGeometry(int width, int height, int baselineDisplayLevel);

struct Thermometer {
    int x = 0;
    int level = 0;           // filled boxes: above the baseline when positive, below when negative
    int target = 0;          // the red target box, when above 0
    bool showFills = true;   // false: no output to the subject, or feedback withheld
    bool showTarget = true;  // the classifier display has no target box
};

// The corner texts start this far from the picture's left and top edges.
constexpr int textMargin = 5;
// "Neurofeedback display" on dark blue, at the top left in the painter's font.
void drawPlaceholder(QImage& picture);
// Black background and the white frame of the picture.
void drawThermometerBackground(QPainter& painter, int width, int height);
void drawThermometer(QPainter& painter, const ThermometerGeometry& geometry, const Thermometer& thermometer);
// The instruction, centred near the bottom in a bold 14-point font of the given family.
void drawInstruction(QPainter& painter, int width, int height, const QString& text, const QString& fontFamily);
// Lines at the top left, one line spacing of the painter's font apart (five at most).
void drawDiagnostics(QPainter& painter, const QStringList& lines);
