/*
 * Reads the words of the text in order into a list of colours, giving up at the first one that
 * does not fit.
 */
#include "windowrules/RoiColorsFile.h"

#include "core/TextWords.h"

#include <algorithm>

std::vector<RoiColorTriple> parseRoiColorsFile(const QString& text) {
    TextWords words(text);
    int count = 0;
    if (!words.skip() || !words.intValue(count))
        return {};
    // A negative count passes this limit and makes the loop run zero times, which gives no
    // colours.
    count = std::min(count, maxRoiColorsFromFile);
    std::vector<RoiColorTriple> colours;
    for (int i = 0; i < count; i++) {
        int component[3];
        if (!words.intValue(component[0]) || !words.intValue(component[1]) || !words.intValue(component[2]))
            break;
        for (int& value : component)
            value = std::clamp(value, 0, 255);
        colours.push_back({component[0], component[1], component[2]});
    }
    return colours;
}
