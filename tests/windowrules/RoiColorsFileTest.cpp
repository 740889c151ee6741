// The ROI colours file: count cap, clamping of the components and where reading stops.
#include "windowrules/RoiColorsFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds a file's text and the colours expected from it; an empty list means that nothing was read.
struct ColoursRow {
    std::string name;
    QString text;
    std::vector<RoiColorTriple> colours;
};

// Twenty-five distinct triples: colour i is (i, 2i, 3i + 1).
QString twentyFiveColours() {
    // Components stay at 73 or below, so clamping cannot change them and the cap is tested alone.
    QString text = QStringLiteral("Colors 25\n");
    for (int i = 0; i < 25; i++)
        text += QStringLiteral("%1 %2 %3\n").arg(i).arg(2 * i).arg(3 * i + 1);
    return text;
}

std::vector<RoiColorTriple> firstOfTwentyFive(int n) {
    std::vector<RoiColorTriple> colours;
    for (int i = 0; i < n; i++)
        colours.push_back({i, 2 * i, 3 * i + 1});
    return colours;
}

TEST(RoiColorsFile, TriplesAreClampedAndTheCountCapped) {
    // The text is read as words separated by white space: a label, the count, then triples. A
    // triple counts once its three integers are there, so "4 5" at the end is dropped, and after
    // "4 x 6" the valid "7 8 9" is not reached. In the count 20 row, section('\n', 1) removes the
    // original header, leaving 25 triples behind the new one.
    const std::vector<ColoursRow> rows = {
        {"two colours", "ROIColors 2\n10 20 30\n40 50 60\n", {{10, 20, 30}, {40, 50, 60}}},
        {"components clamped to 0..255",
         "c 3\n-5 256 128\n300 -1 0\n255 0 999999\n",
         {{0, 255, 128}, {255, 0, 0}, {255, 0, 255}}},
        {"count 25 sets the first 20 only", twentyFiveColours(), firstOfTwentyFive(20)},
        {"count 20 sets 20", QStringLiteral("c 20\n") + twentyFiveColours().section('\n', 1), firstOfTwentyFive(20)},
        {"Windows line ends and tabs", "label\r\n2\r\n1\t2\t3\r\n4 5 6\r\n", {{1, 2, 3}, {4, 5, 6}}},
        {"fewer triples than the count keep what was read", "c 3\n1 2 3\n4 5\n", {{1, 2, 3}}},
        {"a word that is not an integer ends the reading", "c 3\n1 2 3\n4 x 6\n7 8 9\n", {{1, 2, 3}}},
        {"a fractional component ends the reading", "c 2\n1 2 3.5\n4 5 6\n", {}},
        {"count 0", "c 0\n1 2 3\n", {}},
        {"negative count", "c -2\n1 2 3\n", {}},
        {"count not a number", "c two\n1 2 3\n", {}},
        {"label only", "colours", {}},
        {"empty file", "", {}},
    };
    for (const ColoursRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares whole lists, so a surplus colour fails as much as a wrong component.
        EXPECT_EQ(parseRoiColorsFile(row.text), row.colours);
    }
}

} // namespace
