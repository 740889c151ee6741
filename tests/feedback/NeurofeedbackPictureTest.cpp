/*
 * Draws the thermometer and the placeholder into memory images and compares single pixels with
 * exact colours. The geometry is tested first as plain numbers, and the pixel cases rest on them:
 * boxes 45 wide and 34 high, from x = 178, stacked upwards from y = 351. A change to the geometry
 * therefore moves the coordinates in the case table too.
 */
#include "feedback/NeurofeedbackPicture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

QImage thermometerPicture(int level, int b, int target, bool fills = true) {
    QImage picture(400, 400, QImage::Format_RGB32);
    QPainter painter(&picture);
    // The new image's pixels are undefined until the background is drawn, so this comes before the
    // thermometer.
    drawThermometerBackground(painter, 400, 400);
    const ThermometerGeometry g = thermometerGeometry(400, 400, b);
    Thermometer t;
    t.x = 400 / 2 - g.boxWidth / 2;
    t.level = level;
    t.target = target;
    t.showFills = fills;
    drawThermometer(painter, g, t);
    return picture;
}

TEST(NeurofeedbackPicture, ThermometerGeometryOfA400Canvas) {
    const ThermometerGeometry g = thermometerGeometry(400, 400, 0);
    EXPECT_EQ(g.boxHeight, 34);
    EXPECT_EQ(g.boxWidth, 45);
    EXPECT_EQ(400 / 2 - g.boxWidth / 2, 178);
    EXPECT_EQ(g.baselineY, 351);
    // Ten boxes above 351 give 351 - 10 * 34 = 11; a baseline of 14 is cut to display level 10.
    EXPECT_EQ(thermometerGeometry(400, 400, 10).baselineY, 11);
    EXPECT_EQ(thermometerGeometry(400, 400, 14).baselineDisplayLevel, 10);
}

TEST(NeurofeedbackPicture, BoxesBaselineAndTargetLandOnTheirPixels) {
    const QColor grey(200, 200, 200), yellow(200, 200, 0), black(0, 0, 0), red(255, 0, 0), white(255, 255, 255);
    struct Case {
        const char* name;
        int level, b, target;
        bool fills;
        int x, y;
        QColor colour;
    };
    // Baseline 3 lies at 351 - 3 * 34 = 249. Three boxes fit below it, so a fall of 7 stops at
    // 351. Target 5 spans y = 181 to 215, which holds the probe at 200.
    const std::vector<Case> cases = {
        {"first box above the baseline", 1, 0, 0, true, 199, 334, grey},
        {"second box stays empty at level 1", 1, 0, 0, true, 199, 300, black},
        {"baseline line at level 3", 1, 3, 0, true, 199, 249, yellow},
        {"baseline line reaches 5 px left of the boxes", 0, 3, 0, true, 173, 249, yellow},
        {"no baseline line at level 0", 0, 0, 0, true, 175, 351, black},
        {"fall below the line fills downwards", -1, 3, 0, true, 199, 265, grey},
        {"fall beyond the boxes below fills all three", -7, 3, 0, true, 199, 335, grey},
        {"a fall fills nothing above the line", -7, 3, 0, true, 199, 232, black},
        {"no output to the subject: no fill", 1, 0, 0, false, 199, 334, black},
        {"frame", 0, 0, 0, true, 0, 200, white},
        {"target box outline in red", 0, 0, 5, true, 178, 200, red},
    };
    for (const Case& c : cases) {
        const QImage picture = thermometerPicture(c.level, c.b, c.target, c.fills);
        EXPECT_EQ(pixel(picture, c.x, c.y), c.colour) << c.name;
    }
}

TEST(NeurofeedbackPicture, PlaceholderIsDarkBlue) {
    QImage picture(100, 80, QImage::Format_RGB32);
    drawPlaceholder(picture);
    EXPECT_EQ(pixel(picture, 0, 0), QColor(0, 0, 50));
    // The last column and row, so the fill has to reach both edges.
    EXPECT_EQ(pixel(picture, 99, 79), QColor(0, 0, 50));
}

} // namespace
