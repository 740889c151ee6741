#pragma once
// Map colour entries of the slice views: which of the view's 20 map colours a voxel gets from the
// values of the shown maps there. Significance coding grades the strongest passing map over the
// ramp between the lower and the upper threshold (entries 0-9 positive, 10-19 negative); multi-map
// coding names the set of passing maps (entries 0-14).

inline constexpr int viewMapColourCount = 20;
inline constexpr int viewGreyLevelCount = 216;
inline constexpr int viewOverlapColourCount = 15;
inline constexpr int viewMaxShownMaps = 4;

// The program-wide byte tables every 2-D grey level and map colour goes through.
struct ViewColorTables {
    unsigned char greyRed[viewGreyLevelCount] = {}, greyGreen[viewGreyLevelCount] = {},
                  greyBlue[viewGreyLevelCount] = {};
    unsigned char mapRed[viewMapColourCount] = {}, mapGreen[viewMapColourCount] = {}, mapBlue[viewMapColourCount] = {};
    unsigned char combinationRed[viewOverlapColourCount] = {}, combinationGreen[viewOverlapColourCount] = {},
                  combinationBlue[viewOverlapColourCount] = {};
};

// The thresholds and the coding every overlay uses.
struct MapColouring {
    float lower = 3.4f;
    float upper = 8.0f;
    bool significance = true; // false: multi-map coding
};

// v as display mode 1 (v), 2 (-v) or 3 (|v|) shows it; other modes leave it.
float valueInDisplayMode(float v, int mode);

// The overlap entry of a set of passing maps, bit k for shown map k (k < 4); -1 for the empty set.
int overlapEntry(unsigned passingMaps);

// e = int((value - lower) / (upper - lower) x 9), the quotient in single and the product in double
// precision, limited to 0..9; +10 when the map's raw value was not above 0.
int significanceEntry(float value, float lower, float upper, bool positive);

// The colour entry of one voxel from the raw values of its K shown maps (K <= 4) and their display
// modes, or -1 when no map passes. Among equal strongest values the higher-numbered map wins.
int mapColourEntry(const float* rawValues, const int* modes, int count, const MapColouring& colouring);
