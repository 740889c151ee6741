#pragma once
// The rules of the main window's map threshold controls and of the contrast list: accepted values
// of threshold, colour maximum, cluster size and multi-slice count, the one-line description of
// the threshold, and how a click in the ">" or "<" column changes a map's display state.

#include <QString>

// A threshold not above 0.0001 becomes 0.0001.
float acceptedMapThreshold(float threshold);
// The colour maximum, raised to threshold + 1 when the threshold reaches it.
float acceptedColourMaximum(float threshold, float colourMaximum);
// At least 1.
int acceptedClusterSize(int clusterSize);
// Within 1..100.
int acceptedMultiSliceCount(int slices);

// The HTML line of the threshold: statistic type 2 or 3 correlation, 4 F, any other t; with
// degrees of freedom the p value of the threshold. Classifier weight maps have no distribution:
// their line names the map and gives the threshold in its scaled weights (strongest voxel 10).
QString thresholdLineText(int statisticType, int df1, int df2, float threshold, bool classifierWeights = false);

// Display state 0..3 after a click in column 1 (">", bit value 1) or 2 ("<", bit value 2); other
// columns leave it.
int toggledDisplayState(int state, int column);
// Whether a click on entry i may change it: not when four or more entries are shown and i is not.
bool displayStateClickAccepted(const int* states, int count, int i);
