// The corner texts of the neurofeedback picture are drawn whole in any size of the program's font:
// the placeholder's name and the operator's diagnostic lines.

#include "feedback/NeurofeedbackPicture.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <vector>

namespace picturetext {

// The first and last rows holding a pixel other than the background, or -1.
std::pair<int, int> inkRows(const QImage& picture, QRgb background) {
    // Both stay -1 on a picture without ink, which the caller's lower limit of 2 rejects.
    int first = -1, last = -1;
    for (int y = 0; y < picture.height(); y++)
        for (int x = 0; x < picture.width(); x++)
            if (picture.pixel(x, y) != background) {
                if (first < 0)
                    first = y;
                last = y;
                // One differing pixel settles the row; the scan goes on with the next, so last
                // ends on the lowest inked row.
                break;
            }
    return {first, last};
}

TEST(NeurofeedbackPictureText, CornerTextsStartBelowTheTopEdgeInEveryFontSize) {
    struct Case {
        std::string name;
        std::function<void(QImage&)> draw;
        QRgb background;
    };
    // A new QImage has undefined pixels, so a drawing must paint its whole background, or inkRows
    // would count leftovers as text. The diagnostics case does this with fill() before it opens
    // the painter.
    const std::vector<Case> cases = {
        {"placeholder", [](QImage& picture) { drawPlaceholder(picture); }, qRgb(0, 0, 50)},
        {"two diagnostic lines",
         [](QImage& picture) {
             picture.fill(Qt::black);
             QPainter painter(&picture);
             painter.setPen(Qt::white);
             drawDiagnostics(painter, {QStringLiteral("Baseline: 100"), QStringLiteral("CurValue: 102")});
         },
         qRgb(0, 0, 0)},
    };
    // The application font is shared by the whole process: it is put back after the loop so that
    // later tests draw with the usual one.
    const QFont saved = QGuiApplication::font();
    for (int points : {8, 12, 20, 28}) {
        QFont font = saved;
        font.setPointSize(points);
        // Set before the picture is drawn, because the texts take the application's font at that
        // time.
        QGuiApplication::setFont(font);
        for (const Case& c : cases) {
            QImage picture(400, 200, QImage::Format_RGB32);
            c.draw(picture);
            const auto [first, last] = inkRows(picture, c.background);
            EXPECT_GE(first, 2) << c.name << " at " << points << " pt: the top of the text is drawn";
            EXPECT_GT(last, first) << c.name << " at " << points << " pt";
            // Ink on row 199 would mean that the text may run on past the picture.
            EXPECT_LT(last, picture.height() - 1) << c.name << " at " << points << " pt";
        }
    }
    QGuiApplication::setFont(saved);
}

} // namespace picturetext
