#pragma once
// A classifier's weight maps shown as the functional document's maps: they replace the document's
// maps and contrasts (one contrast per map, named "SVM..." so that no t map is computed over them),
// are written to the run's "_svm-weights.mps" file and become the overlays of the slice views.

#include <QColor>
#include <QString>
#include <QVector>

#include <vector>

class QtMendrelDoc;

struct WeightMapContrast {
    QString name;
    QColor colour;
};

// "SVM Weights" in red for one map; "SVM Pref Weights, Class k" for the class preference maps of a
// K-class model, in red, green, blue, magenta, cyan and yellow for the sixth and later classes.
QVector<WeightMapContrast> svmWeightMapContrasts(int nrOfMaps);

// Each map holds ResolutionX x ResolutionY x NrOfSlices values of the document. The contrasts and
// maps of the document are replaced (the number of contrast values stays), every map is selected
// for both signs, the thresholds become 0.01 and 8 with a cluster size of 1, the maps file is
// written and the overlays are rebuilt. False, with nothing changed, when the sizes do not fit;
// no memory for the maps ends the program after a critical box. Returns the maps file's path in
// mapsFile when it was written.
bool showWeightMapsInDocument(QtMendrelDoc& document, const std::vector<std::vector<float>>& maps,
                              const QVector<WeightMapContrast>& contrasts, QString* mapsFile = nullptr);
