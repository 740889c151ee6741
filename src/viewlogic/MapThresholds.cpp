/*
 * Corrects the values entered for the map thresholds, words the threshold line and decides how
 * clicks change a map's display state. The functions keep no state; the threshold should be
 * accepted before the colour maximum, which is raised relative to it.
 */
#include "viewlogic/MapThresholds.h"

#include "core/Statistics.h"

#include <algorithm>

float acceptedMapThreshold(float threshold) {
    // A NaN fails the comparison and so also becomes 0.0001.
    return threshold > 0.0001f ? threshold : 0.0001f;
}

float acceptedColourMaximum(float threshold, float colourMaximum) {
    // With 8.0 for both, the maximum becomes 9.0, which leaves significanceEntry a ramp to divide
    // by.
    return threshold >= colourMaximum ? threshold + 1.0f : colourMaximum;
}

int acceptedClusterSize(int clusterSize) {
    return std::max(clusterSize, 1);
}

int acceptedMultiSliceCount(int slices) {
    return std::clamp(slices, 1, 100);
}

QString thresholdLineText(int statisticType, int df1, int df2, float threshold, bool classifierWeights) {
    const double thr = threshold;
    if (classifierWeights)
        return QString::asprintf(" Threshold: <b>SVM weight</b> = %5.2f (scaled: strongest voxel = 10).", thr);
    if (statisticType == 2 || statisticType == 3)
        return QString::asprintf("<b>R</b> > <b>%5.2f</b>", thr);
    if (statisticType == 4) {
        // Both must be positive before the casts to unsigned; otherwise the line goes without a p
        // value.
        if (df1 > 0 && df2 > 0)
            return QString::asprintf(
                " Threshold: <b>F</b>(%i,%i) = %5.2f, <b>p</b> = %8.6f.", df1, df2, thr,
                static_cast<double>(fTestPValue(threshold, static_cast<unsigned>(df1), static_cast<unsigned>(df2))));
        return QString::asprintf(" Threshold: <b>F</b> = <b>%5.2f</b>", thr);
    }
    if (df1 > 0)
        return QString::asprintf(" Threshold: <b>t</b>(%i) = %5.2f, <b>p</b> = %8.6f.", df1, thr,
                                 static_cast<double>(tTestPValue(threshold, static_cast<unsigned>(df1))));
    return QString::asprintf(" Threshold: <b>t</b> = <b>%5.2f</b>", thr);
}

int toggledDisplayState(int state, int column) {
    if (column == 1)
        return state ^ 1;
    // The exclusive or flips one bit and keeps the other: state 1 becomes 3, then 1 again.
    if (column == 2)
        return state ^ 2;
    return state;
}

bool displayStateClickAccepted(const int* states, int count, int i) {
    if (i < 0 || i >= count)
        return false;
    const int shown = static_cast<int>(std::count_if(states, states + count, [](int s) { return s > 0; }));
    return !(shown >= 4 && states[i] == 0);
}
