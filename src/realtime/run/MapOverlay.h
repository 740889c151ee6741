#pragma once
// The statistical overlay on plain arrays: which contrast maps are shown and with which sign, the
// colours of every overlap of shown maps, the combined value of the shown maps per pixel, and the
// contrast/brightness window of the display volume.

#include <cstddef>
#include <cstdint>

inline constexpr int maxShownMaps = 4;
inline constexpr int combinationColourCount = 15;

// Selection states of a contrast: 0 not shown, 1 positive values, 2 negative values, 3 both signs.
struct ShownMaps {
    int count = 0;                   // 0 .. maxShownMaps
    int contrast[maxShownMaps] = {}; // contrast index of shown map k
};

// The contrasts with a state above 0, in contrast order, at most four; in conjunction mode two or
// more of them are the one conjunction map, drawn in the colour of contrast 0.
ShownMaps chooseShownMaps(const int* states, int nrOfContrasts, bool conjunction);

// The sign mode of each map of the map buffer: the state of the next contrast with a state above 0
// (at most four); in conjunction mode only map 0, with both signs. Returns the number of modes set.
int mapDisplayModes(const int* states, int nrOfContrasts, bool conjunction, int modes[maxShownMaps]);

// Entry i of the combination colours stands for one set of shown maps; entries whose set includes a
// map beyond shownCount keep their values. colours[k] is the (r, g, b) of shown map k.
void fillCombinationColours(const int (*colours)[3], int shownCount, unsigned char red[combinationColourCount],
                            unsigned char green[combinationColourCount], unsigned char blue[combinationColourCount]);

// A map threshold that is not above 0 (or not a number) becomes 0.
float normalisedThreshold(float threshold);

// combined[p] = the largest of 0 and, over the maps, v (mode 1 and others), -v (mode 2) or |v|
// (mode 3), where v is maps[m][p]; values that are not numbers are passed over.
void combineShownMaps(const float* const* maps, const int* modes, int nrOfMaps, std::size_t pixels, float* combined);

// The display copy of a volume: a window of width (1 - contrast / 100) x (volumeMax - volumeMin),
// at least 1, starting at volumeMean + width x (0.5 - brightness / 50), mapped linearly onto
// 0 .. max(volumeMax - volumeMin, 1) and truncated. contrast and brightness are limited to 0 .. 100.
void windowContrastBrightness(const uint16_t* source, uint16_t* target, std::size_t count, int contrast, int brightness,
                              uint16_t volumeMin, uint16_t volumeMax, float volumeMean);
