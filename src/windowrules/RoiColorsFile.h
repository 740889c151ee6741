#pragma once
// The ROI colours file: a label word, a colour count and that many "r g b" triples. The main
// window overwrites its first ROI colours with them before a run.

#include <QString>

#include <vector>

struct RoiColorTriple {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const RoiColorTriple&) const = default;
};

// Colours the file sets at most; a larger count sets these and ignores the rest.
constexpr int maxRoiColorsFromFile = 20;

// The colours of the file's text for entries 0, 1, ... in order. Each component is clamped to
// 0..255. Reading stops at the first triple that is not three integers: the triples before it are
// kept. A missing or non-numeric count gives no colours.
std::vector<RoiColorTriple> parseRoiColorsFile(const QString& text);
