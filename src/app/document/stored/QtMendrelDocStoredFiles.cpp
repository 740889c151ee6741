// The document's GLM file and design-matrix files.

#include "app/document/QtMendrelDoc.h"

#include "realtime/stored/DesignMatrixFile.h"
#include "realtime/stored/GlmFile.h"
#include "core/MessageBoxes.h"
#include "core/NumericArrays.h"
#include "realtime/stored/StandardGlm.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Gives the text for a failed read, or an empty string for Ok and UnknownFormat, which loadGLM
// leaves without a message. nrOfPredictors matters only for TooManyPredictors; other callers can
// pass 0.
QString glmReadMessage(GlmReadStatus status, int nrOfPredictors) {
    switch (status) {
    case GlmReadStatus::CannotOpen:
        return QStringLiteral("ERROR: Unable to open GLM file for reading!");
    case GlmReadStatus::UnsupportedVersion:
        return QStringLiteral("ERROR: Unsupported GLM file version - only versions 1 to 3 can be read!");
    case GlmReadStatus::NotFunctionalDocument:
        return QStringLiteral("ERROR: You try to read a FMR GLM into a VMR or SRF project !");
    case GlmReadStatus::AnatomicalGlm:
        return QStringLiteral("ERROR: You try to read a .VMR GLM into a .FMR project !");
    case GlmReadStatus::DimensionsDiffer:
        return QStringLiteral("ERROR: Dimensions of FMR GLM do not fit to loaded .FMR project !");
    case GlmReadStatus::TooManyPredictors:
        return QStringLiteral("ERROR: The GLM file has %1 predictors, more than the %2 supported!")
            .arg(nrOfPredictors)
            .arg(glmMaxPredictors);
    case GlmReadStatus::TimePointsDiffer:
        return QStringLiteral("ERROR: Number of time points of FMR GLM does not fit to loaded .FMR project !");
    case GlmReadStatus::PredictorsDiffer:
        return QStringLiteral("ERROR: Number of predictors of FMR GLM does not fit to loaded .FMR project !");
    case GlmReadStatus::Damaged:
        return QStringLiteral("ERROR: The GLM file is incomplete or damaged!");
    case GlmReadStatus::Ok:
    case GlmReadStatus::UnknownFormat:
        break;
    }
    return QString();
}

} // namespace

// Stores a single-run fit: fills the header fields as for a list of one study, then writes the GLM
// file and the design file that its header names.
void QtMendrelDoc::saveGLMAndDesignMatrix() {
    // After an aborted or failed fit there is nothing to store.
    if (!glmValues || !designMatrix || !inverseDesign)
        return;
    const QString designName = removeFileExtension(fmrFileName) + QStringLiteral("_WithConfounds_run-1.rtc");
    glmNrOfStudies = 1;
    // The multi-run analysis uses the same fields, so its entries are replaced here; leftovers
    // would end up in this run's header.
    glmStudyNrOfTimePoints = {glmNrOfTimePoints};
    mdmDataFiles = QStringList{fmrFilePath};
    mdmDesignFiles = QStringList{designName};
    glmHeaderFlag1 = false;
    glmHeaderFlag2 = false;
    glmResolution = 3;
    glmExtraFlag = false;
    glmExtraNumber = -1;
    glmExtraText.clear();
    // saveGLM takes all header values from the members, so it has to come after the assignments
    // above.
    saveGLM(removeFileExtension(fmrFilePath) + QStringLiteral(".glm"));
    saveDesignMatrixFile(designName);
}

// Shared by the single-run and multi-run paths. It gathers the header from the members, so callers
// set the study, predictor and flag fields first. Without a complete fit it writes nothing and
// gives no message.
void QtMendrelDoc::saveGLM(const QString& fileName) {
    if (!glmValues || !designMatrix || !inverseDesign)
        return;
    glmFileVersion = 3;
    GlmFileHeader h;
    h.nrOfTimePoints = glmNrOfTimePoints;
    h.nrOfPredictors = glmNrOfPredictors;
    h.nrOfStudies = glmNrOfStudies;
    h.separatePredictors = glmHeaderFlag1;
    h.zTransformation = glmHeaderFlag2;
    h.resolution = glmResolution;
    h.serialCorrelationCorrected = serialCorrelationCorrected;
    h.meanAR1Before = meanAR1Before;
    h.meanAR1After = meanAR1After;
    h.columns = ResolutionX;
    h.rows = ResolutionY;
    h.slices = NrOfSlices;
    h.extraFlag = glmExtraFlag;
    h.extraNumber = glmExtraNumber;
    h.extraText = glmExtraText;
    // value(i) gives 0 or an empty text where a list is shorter than the count, so the header
    // still gets one entry for each study and, below, for each predictor.
    for (int i = 0; i < glmNrOfStudies; i++)
        h.studies.push_back({glmStudyNrOfTimePoints.value(i), mdmDataFiles.value(i), mdmDesignFiles.value(i)});
    for (int i = 0; i < glmNrOfPredictors; i++)
        h.predictors.push_back({predictorGenericNames.value(i), predictorNames.value(i), predictorColorR.value(i),
                                predictorColorG.value(i), predictorColorB.value(i)});

    const qint64 voxels = static_cast<qint64>(ResolutionX) * ResolutionY * NrOfSlices;
    // The first row's address stands for the whole matrix, since its values lie in one block.
    switch (writeGlmFile(fileName, h, designMatrix[0], inverseDesign[0], glmValues, voxels)) {
    case GlmWriteStatus::Ok:
        // Set only after a complete write, so a failed save leaves the name of the earlier file.
        loadedGLMFile = fileName;
        break;
    case GlmWriteStatus::CannotOpen:
        warningMessageBox(QStringLiteral("ERROR: Unable to open GLM VTC map file for writing!"));
        break;
    case GlmWriteStatus::WriteFailed:
        warningMessageBox(QStringLiteral("ERROR: Unable to write GLM file \"%1\" completely!").arg(fileName));
        break;
    }
}

// Replaces the GLM in memory with the one from the file, in the file's order: header, design,
// values. A file that can't be opened leaves the present GLM alone; any later failure comes after
// the reset, so the former GLM is gone by then.
bool QtMendrelDoc::loadGLM(const QString& fileName) {
    GlmFileReader reader(fileName);
    if (reader.open() != GlmReadStatus::Ok) {
        warningMessageBox(glmReadMessage(GlmReadStatus::CannotOpen, 0));
        return false;
    }
    resetGLM(true);

    // The loaded project's shape, which readHeader compares with the file. This has to be settled
    // before anything is allocated, because the value array below is sized by the project's grid.
    const GlmProjectShape project{
        projectType == QLatin1String(".fmr"), ResolutionX, ResolutionY, NrOfSlices, NrOfVolumes, fullNrOfPredictors};
    GlmFileHeader h;
    const GlmReadStatus status = reader.readHeader(project, h);
    if (status != GlmReadStatus::Ok) {
        // A file of unknown format is refused without a message; the caller learns of it only
        // through the return value.
        if (status != GlmReadStatus::UnknownFormat)
            warningMessageBox(glmReadMessage(status, h.nrOfPredictors));
        return false;
    }

    const int n = h.nrOfTimePoints;
    const int p = h.nrOfPredictors;
    glmFileVersion = h.fileVersion;
    glmNrOfTimePoints = n;
    glmNrOfPredictors = p;
    glmNrOfStudies = h.nrOfStudies;
    glmHeaderFlag1 = h.separatePredictors;
    glmHeaderFlag2 = h.zTransformation;
    glmResolution = static_cast<short>(h.resolution);
    serialCorrelationCorrected = h.serialCorrelationCorrected;
    meanAR1Before = h.meanAR1Before;
    meanAR1After = h.meanAR1After;
    glmExtraFlag = h.extraFlag;
    glmExtraNumber = h.extraNumber;
    glmExtraText = h.extraText;
    for (const GlmStudyEntry& study : h.studies) {
        glmStudyNrOfTimePoints.append(study.nrOfTimePoints);
        mdmDataFiles.append(study.dataFile);
        mdmDesignFiles.append(study.designFile);
    }
    // Sized before the loop because the colours are assigned by index, while the names are
    // appended.
    predictorColorR.resize(p);
    predictorColorG.resize(p);
    predictorColorB.resize(p);
    for (int i = 0; i < p; i++) {
        predictorGenericNames.append(h.predictors[i].genericName);
        predictorNames.append(h.predictors[i].name);
        predictorColorR[i] = h.predictors[i].red;
        predictorColorG[i] = h.predictors[i].green;
        predictorColorB[i] = h.predictors[i].blue;
    }

    // Bounds are inclusive: n rows by p columns for the design, p by p for the inverse. Both must
    // exist before readDesign, which fills them through their first rows.
    designMatrix = matrix(0, n - 1, 0, p - 1);
    inverseDesign = matrix(0, p - 1, 0, p - 1);
    if (!reader.readDesign(designMatrix[0], inverseDesign[0])) {
        // Drops what has been read so far, so that a half-loaded GLM can't be used; the same
        // happens below when the values are cut short.
        resetGLM(true);
        warningMessageBox(glmReadMessage(GlmReadStatus::Damaged, p));
        return false;
    }
    // Version 1 stores no inverse: the contrast maps need it, so it is recomputed from the design.
    if (!reader.hasInverse())
        designPseudoInverse(designMatrix[0], n, p, inverseDesign[0]);

    // Every layer of the fit exists, also those an old file lacks (they stay 0).
    const qint64 voxels = static_cast<qint64>(ResolutionX) * ResolutionY * NrOfSlices;
    // The larger of what the file holds and what this kind of fit needs. If the file stores 9
    // layers and 11 are needed, 11 are allocated and the last two keep the zeros from calloc.
    const int layers = std::max(reader.storedLayers(), glmLayerCount(p, serialCorrelationCorrected));
    glmValues = static_cast<float*>(std::calloc(static_cast<std::size_t>(layers * voxels), sizeof(float)));
    if (!glmValues) {
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating GLM-VTC map file!"));
        return false;
    }
    if (!reader.readValues(glmValues)) {
        resetGLM(true);
        warningMessageBox(glmReadMessage(GlmReadStatus::Damaged, p));
        return false;
    }
    // Set last, so the name refers only to a file that was read completely.
    loadedGLMFile = fileName;
    return true;
}

// Writes the design in memory under the predictors' names. The method returns nothing; a failed
// write is only shown to the user.
void QtMendrelDoc::saveDesignMatrixFile(const QString& fileName) {
    if (!designMatrix)
        return;
    QStringList names;
    // A predictor without a stored name gets an empty one, so the number of names always equals
    // the number of columns.
    for (int i = 0; i < glmNrOfPredictors; i++)
        names.append(predictorNames.value(i));
    float** design = designMatrix;
    // The formatter fetches each value through the function passed in, so it need not know the
    // layout. Here the rows are time points, hence design[t][p]; the multi-run design below is
    // laid out the other way round.
    const QByteArray content = formatDesignMatrixFile(
        names, glmNrOfTimePoints, [design](int t, int p) { return design[t][p]; }, DesignValueForm::Wide);
    switch (writeDesignMatrixFile(fileName, content)) {
    case DesignWriteStatus::Ok:
        break;
    case DesignWriteStatus::CannotOpen:
        warningMessageBox(QStringLiteral("ERROR: Unable to open design matrix file \"%1\"!").arg(fileName));
        break;
    case DesignWriteStatus::WriteFailed:
        warningMessageBox(QStringLiteral("ERROR: Unable to write design matrix file \"%1\" completely!").arg(fileName));
        break;
    }
}

// Writes the design of the run that createMultiRunDesign has just put into the multiRun members.
void QtMendrelDoc::saveMultiRunDesignMatrixFile(const QString& fileName) {
    // The negative counts are tested first, because they would turn into huge sizes in the
    // product. The design must hold at least predictors x points values: 3 predictors and 100
    // points need 300. Otherwise nothing is written.
    if (multiRunNrOfPredictors < 0 || multiRunNrOfDataPoints < 0 ||
        multiRunDesign.size() < static_cast<std::size_t>(multiRunNrOfPredictors) * multiRunNrOfDataPoints)
        return;
    QStringList names;
    for (int i = 0; i < multiRunNrOfPredictors; i++)
        names.append(multiRunPredictorNames.value(i));
    const float* design = multiRunDesign.data();
    const int points = multiRunNrOfDataPoints;
    // The values lie predictor after predictor, each with all its time points: with 100 points,
    // predictor 2 at time 5 is value 205. The cast makes the product 64 bits wide, so that long
    // runs can't overflow it.
    const QByteArray content = formatDesignMatrixFile(
        names, points, [design, points](int t, int p) { return design[static_cast<qint64>(p) * points + t]; },
        DesignValueForm::Short);
    switch (writeDesignMatrixFile(fileName, content)) {
    case DesignWriteStatus::Ok:
        break;
    case DesignWriteStatus::CannotOpen:
        warningMessageBox(QStringLiteral("ERROR: Can not open .rtc file for writing design matrix file !"));
        break;
    case DesignWriteStatus::WriteFailed:
        warningMessageBox(QStringLiteral("ERROR: Unable to write design matrix file \"%1\" completely!").arg(fileName));
        break;
    }
}
