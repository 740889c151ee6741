#pragma once
// The spatial calibration that a scanner file's header gives: slice thickness and gap, field of
// view and pixel sizes, each in mm. A header reader fills what its format holds; the run takes
// those values over and keeps its settings for the others.

#include <QString>

#include <optional>

struct ScannerHeaderGeometry {
    std::optional<float> sliceThickness;
    std::optional<float> sliceGap;
    std::optional<float> fovRows; // height of the field of view
    std::optional<float> fovCols; // width
    std::optional<float> pixelHeight;
    std::optional<float> pixelWidth;
};

// The lengths a header may give: no scanner images a field of view, a slice or a gap of a metre
// or more, nor a pixel or a slice thinner than a micrometre (what a number read in the wrong
// byte order often gives).
constexpr double largestHeaderLengthMm = 1000.0;
constexpr double smallestHeaderLengthMm = 0.001;

// Empty when the value can be used as the length named by what (finite, below the largest length,
// and at least the smallest, or for a gap at least 0: a negative gap would place a slice on or
// behind the one before); else why not, for a message about the file at path.
QString headerLengthProblem(double value, const QString& what, bool mayBeGapOrZero, const QString& path);
