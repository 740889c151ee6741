/*
 * Puts a classifier's weight maps in the place of the document's contrasts and maps. Sizes are
 * checked before anything is touched; then the contrast lists get one entry per map, the map
 * memory is allocated and filled, and the display settings are set. The maps file is saved only
 * after the values are copied, and the overlays are built last.
 */
#include "app/classify/SvmWeightMapsInDocument.h"

#include "app/document/QtMendrelDoc.h"
#include "core/MessageBoxes.h"
#include "core/formats/MapsFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

QVector<WeightMapContrast> svmWeightMapContrasts(int nrOfMaps) {
    if (nrOfMaps == 1)
        return {{QStringLiteral("SVM Weights"), QColor(255, 0, 0)}};
    static const QColor classColours[] = {QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),
                                          QColor(255, 0, 255), QColor(0, 255, 255), QColor(255, 255, 0)};
    QVector<WeightMapContrast> contrasts;
    // The colour index stops at 5, so class 8 (k = 7) is yellow like class 6.
    for (int k = 0; k < nrOfMaps; k++)
        contrasts.append({QStringLiteral("SVM Pref Weights, Class %1").arg(k + 1), classColours[std::min(k, 5)]});
    return contrasts;
}

bool showWeightMapsInDocument(QtMendrelDoc& document, const std::vector<std::vector<float>>& maps,
                              const QVector<WeightMapContrast>& contrasts, QString* mapsFile) {
    // Widened before multiplying, so that a large volume does not overflow int.
    const long long voxels = static_cast<long long>(document.ResolutionX) * document.ResolutionY * document.NrOfSlices;
    if (maps.empty() || static_cast<qsizetype>(maps.size()) != contrasts.size() || voxels < 1)
        return false;
    for (const std::vector<float>& map : maps)
        if (static_cast<long long>(map.size()) != voxels)
            return false;

    const int count = static_cast<int>(maps.size());
    document.clearContrasts();
    document.NrOfContrasts = count;
    // Each contrast gets at least one value, so with 4 values it becomes 1, 0, 0, 0 and without
    // predictors just 1.
    const int values = std::max(document.NrOfValues, 1);
    for (const WeightMapContrast& contrast : contrasts) {
        document.ContrastNames.append(contrast.name);
        document.contrastValues.append(1);
        for (int v = 1; v < values; v++)
            document.contrastValues.append(0);
        document.contrastSelected.append(3);
        document.contrastUsable.append(1);
        document.contrastColorR.append(contrast.colour.red());
        document.contrastColorG.append(contrast.colour.green());
        document.contrastColorB.append(contrast.colour.blue());
    }
    // The colour lists may hold entries of earlier contrasts beyond the new ones.
    for (QVector<int>* colours : {&document.contrastColorR, &document.contrastColorG, &document.contrastColorB})
        colours->remove(0, colours->size() - count);
    document.expandContrastsToPredictors();

    if (!document.allocateContrastMaps()) {
        criticalMessageBox(QStringLiteral("ERROR: Not enough memory for contrast maps - terminating Mendrel..."));
        fatalExit();
    }
    // The maps lie back to back: with 1000 voxels, map 2 starts at value 2000. The size check
    // above keeps each copy inside its own block.
    for (int k = 0; k < count; k++)
        std::memcpy(document.mapValues + k * voxels, maps[static_cast<size_t>(k)].data(),
                    static_cast<size_t>(voxels) * sizeof(float));
    document.mapType = 1;
    document.Threshold = 0.01f;
    document.upperThreshold = 8.0f;
    document.ClusterSizePixels = 1;
    document.NrOfMaps = count;
    const QString path = mapsFilePath(document.fmrFilePath, true);
    document.saveMapsFile(true);
    // The caller's string stays as it was when no file is found after saving.
    if (mapsFile && QFileInfo::exists(path))
        *mapsFile = path;
    // No t map is computed over "SVM" contrasts: this selects the maps and builds their overlays.
    document.computeContrastMaps();
    return true;
}
