// The document's standard GLM of a whole run and the t maps of its contrasts.

#include "app/document/QtMendrelDoc.h"

#include "realtime/stored/ContrastMaps.h"
#include "core/DialogHandler.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/NumericArrays.h"
#include "realtime/stored/StandardGlm.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

namespace {

// Without a main window nothing is refreshed, so the computations below can run before or without
// one.
void refreshViews() {
    if (Kestrion* window = getMainWindow())
        window->updateViews();
}

// A float matrix from matrix(0, rows-1, 0, cols-1) holding a copy of a dense row-major block.
float** copyToMatrix(const std::vector<float>& dense, int rows, int cols) {
    float** m = matrix(0, rows - 1, 0, cols - 1);
    // The block is written in one run from m[0], so the rows must lie next to each other in memory
    // and the dense block may hold at most rows * cols values.
    std::copy(dense.begin(), dense.end(), m[0]);
    return m;
}

} // namespace

// The new fit goes into a fresh glmValues, and the design matrices and their counts are replaced
// once the fit is complete. After an abort or a failed allocation glmValues is null, which
// computeContrastMaps() takes as no GLM.
void QtMendrelDoc::computeGLM() {
    const int p = fullNrOfPredictors;
    const int n = NrOfVolumes;
    bool inputsPresent = p >= 1 && p <= maxPredictors && n >= 1 && volumeData && allocatedVolumeCount >= n;
    // The bound on p is tested before this loop, so the index stays below maxPredictors; one
    // missing time course ends it.
    for (int i = 0; inputsPresent && i < p; i++)
        inputsPresent = predictorTimeCourse[i] != nullptr;
    if (!inputsPresent) {
        warningMessageBox(QStringLiteral("ERROR: The standard GLM needs the run's volumes and 1 to 50 predictors!"));
        return;
    }

    const std::unique_ptr<Progress> progress =
        dialogHandler().openProgress({QStringLiteral(" Computing Standard GLM... "),
                                      QStringLiteral(" Abort GLM computation "), 100, QSize(250, 80), nullptr});

    const GlmDesign design = buildGlmDesign(predictorTimeCourse, p, n);
    const VolumeGrid grid{ResolutionX, ResolutionY, NrOfSlices};
    const std::size_t values = static_cast<std::size_t>(glmLayerCount(p, serialCorrelationCorrected)) *
                               static_cast<std::size_t>(grid.voxels());
    // The earlier result is released before the new block is requested, so the two need not fit in
    // memory together. From here on there is no way back to it.
    std::free(glmValues);
    // At least one element is requested because calloc may return null for zero elements, which
    // would read as a lack of memory.
    glmValues = static_cast<float*>(std::calloc(std::max<std::size_t>(values, 1), sizeof(float)));
    if (!glmValues) {
        restoreCursor();
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating GLM data structure!"));
        return;
    }

    // Handling events lets a click on the abort button arrive while the fit runs; a false result
    // then stops it. The bar stays at or below 99 until the end: slice 10 of 20 gives 49.5, cut to
    // 49.
    const auto beforeSlice = [&progress, this](int slice) {
        progress->setValue(static_cast<int>(static_cast<float>(slice) / static_cast<float>(NrOfSlices) * 99.0f));
        QCoreApplication::processEvents();
        return !progress->wasCanceled();
    };
    // The serial correlation flag also set the number of layers in glmValues above, so both uses
    // must agree or the fit would not match its buffer.
    const bool complete =
        fitStandardGlm(design, volumeData, grid, intensityMask, !serialCorrelationCorrected, glmValues, beforeSlice);
    progress->setValue(100);
    if (!complete) {
        std::free(glmValues);
        glmValues = nullptr;
        return;
    }

    if (designMatrix)
        free_matrix(designMatrix, 0, 0, 0, 0);
    designMatrix = copyToMatrix(design.matrix, n, p);
    if (inverseDesign)
        free_matrix(inverseDesign, 0, 0, 0, 0);
    inverseDesign = copyToMatrix(design.inverse, p, p);
    glmNrOfPredictors = p;
    glmNrOfTimePoints = n;
}

void QtMendrelDoc::computeContrastMaps() {
    const std::vector<int> selected = selectedContrasts(contrastSelected, NrOfContrasts);
    nrOfUsableContrasts = static_cast<int>(selected.size());
    selectContrastMaps();
    if (selected.empty()) {
        refreshViews();
        return;
    }

    // A classifier's weight maps are shown instead of t maps, for every contrast.
    if (!hasClassifierContrast(ContrastNames, NrOfContrasts) && glmValues && inverseDesign) {
        const int p = glmNrOfPredictors;
        // The stored fit may be older than the present predictors: fitted with 4 and now 5, its
        // layers no longer match the contrast weights until computeGLM() has run again.
        if (p != fullNrOfPredictors || contrastWeights.size() < static_cast<qsizetype>(NrOfContrasts) * p) {
            warningMessageBox(QStringLiteral("ERROR: The GLM has %1 predictors but the contrasts are defined for %2!")
                                  .arg(p)
                                  .arg(fullNrOfPredictors));
            return;
        }
        std::vector<float> weights;
        weights.reserve(selected.size() * static_cast<std::size_t>(p));
        // The selected contrasts' weights are packed without gaps. With p = 3 and contrasts 0 and
        // 2 selected, weights 0-2 and 6-8 become rows 0 and 1.
        for (int c : selected)
            for (int i = 0; i < p; i++)
                weights.push_back(static_cast<float>(contrastWeights[c * p + i]));

        // One map per contrast at least: the buffer may have been made for fewer contrasts.
        const qint64 voxels = static_cast<qint64>(ResolutionX) * ResolutionY * NrOfSlices;
        if (!zeroedContrastMaps(std::max(NrOfContrasts, nrOfUsableContrasts))) {
            restoreCursor();
            warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating contrast maps!"));
            return;
        }
        const GlmFitView fit{glmValues, voxels, p, glmNrOfTimePoints, inverseDesign[0]};
        computeContrastTMaps(fit, weights.data(), nrOfUsableContrasts, intensityMask, conjunctionAnalysis, mapValues);
        // t maps over the residual degrees of freedom of the fit: the threshold line gives their p.
        mapType = 1;
        // A run of 200 volumes fitted with 5 predictors has 200 - 5 = 195 degrees of freedom. The
        // count comes from the fit, not from the document's present volume number.
        mapDF1 = glmNrOfTimePoints - p;
        mapDF2 = 0;
    }
    updateMapOverlays();
    refreshViews();
}
