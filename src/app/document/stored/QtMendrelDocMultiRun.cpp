// The document's multi-run analysis: the common design of several stored runs, the multi-study
// list and its file, the GLM over all runs and the t maps computed from it.

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "core/AtomicFile.h"
#include "core/DialogHandler.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "core/NumericArrays.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"
#include "core/formats/FmrFile.h"
#include "core/formats/StcFile.h"
#include "realtime/stored/MultiRunDesign.h"
#include "realtime/stored/MultiRunGlm.h"
#include "realtime/stored/StandardGlm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Counts a multi-run analysis can hold: its GLM file takes at most 50 columns.
constexpr int multiRunMaxVolumes = 100000;

// The suffix is whatever follows the last dot of the file name: "run1" becomes "run1.fmr", while
// "run1.fmr" and also "sub.01" stay as they are.
QString withFmrSuffix(const QString& path) {
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".fmr") : path;
}

// One slice image of 16-bit samples for each of count time points, one after the other in one block
// at the distance the multi-run fit reads fastest.
struct SliceImages {
    // The pointers below point into this block, so it must not be resized once they are set. A
    // copy of the struct would still point into the block it was copied from.
    std::vector<uint16_t> samples;
    // Entry t is the image of time point t, counted through all runs in order. The slice reader
    // and the fit both work through this table and need not know the stride.
    std::vector<uint16_t*> pointers;
    SliceImages(int count, qint64 sliceSamples) {
        // The stride is counted in samples, not bytes; it sets how far the image of one time point
        // lies from the next.
        const std::size_t stride = static_cast<std::size_t>(multiRunSliceImageStride(sliceSamples));
        samples.resize(static_cast<std::size_t>(count) * stride);
        for (int t = 0; t < count; t++)
            pointers.push_back(samples.data() + static_cast<std::size_t>(t) * stride);
    }
};

} // namespace

// Writes the two option flags and the parallel lists of data and design files. The lists must be
// complete by then, so createMultiRunDesign calls this after its last run was added.
void QtMendrelDoc::saveMDMFile(const QString& fileName) {
    const QByteArray content = formatMdmFile(zTransformation, SeparatePredictors, mdmDataFiles, mdmDesignFiles);
    if (writeFileAtomicallyStatus(fileName, content) != FileWriteStatus::Written)
        warningMessageBox(QStringLiteral("ERROR: Can not open .mdm file !"));
}

// Adds one run to the multi-study list. Entry i of the data files, design files and predictor
// names belongs to the same run, so all three lists grow together. One unreadable file empties the
// whole list and not just this entry, because a list with a run left out would describe another
// analysis.
bool QtMendrelDoc::addStudyAndDesignMatrix(const QString& dataFile, const QString& designFile) {
    const QString folder = getDirectoryWithSlash(QDir::currentPath());
    QString data = dataFile;
    QString design = designFile;
    // A bare file name gets the current folder, so that the stored entry still finds the file when
    // the current folder changes later. A name that already has a folder part is kept.
    for (QString* name : {&data, &design})
        if (getDirectoryWithSlash(*name).isEmpty())
            *name = folder + *name;
    // The table refers to the completed names and must therefore stand after the loop above. Both
    // files are checked before anything is appended.
    const struct {
        const QString& name;
        const char* text;
    } checks[] = {{data, "ERROR in \"addStudyAndDesignMatrix\": Study file name  \"%1\" not found! "},
                  {design, "ERROR in \"addStudyAndDesignMatrix\": Design matrix file name  \"%1\" not found! "}};
    for (const auto& check : checks) {
        if (!isFileReadable(check.name)) {
            warningMessageBox(QString::fromLatin1(check.text).arg(check.name));
            NrOfStudies = 0;
            mdmDataFiles.clear();
            mdmDesignFiles.clear();
            mdmPredictorNames.clear();
            return false;
        }
    }
    DesignMatrixData read;
    mdmDataFiles.append(data);
    mdmDesignFiles.append(design);
    // The names are kept as one line of text. A design file that can't be read still adds a blank
    // entry, which keeps this list as long as the other two; readMultiStudyDesign reports such a
    // file later.
    mdmPredictorNames.append(readDesignMatrixFile(design, read) == DesignReadStatus::Ok && !read.names.isEmpty()
                                 ? read.names.join(QStringLiteral(", "))
                                 : QStringLiteral(" "));
    NrOfStudies++;
    return true;
}

// Works in stages: collect the runs' paths, read every header and protocol, build one design
// across all runs, then write one .rtc file per run and the .mdm file. The design can only be
// built once all protocols are known, since the runs share one list of conditions. Each failure in
// a run ends the whole function with false.
bool QtMendrelDoc::createMultiRunDesign() {
    Kestrion* window = getMainWindow();
    if (!window)
        return false;
    // The list starts empty because addStudyAndDesignMatrix only appends; a second call would
    // otherwise add the same runs again.
    NrOfStudies = 0;
    mdmDataFiles.clear();
    mdmDesignFiles.clear();
    mdmPredictorNames.clear();
    SeparatePredictors = false;
    zTransformation = false;
    serialCorrelationCorrected = false;
    meanAR1BeforeValid = false;
    meanAR1AfterValid = false;
    // Taken by value before the loop below sets ProtocolFile to each run's protocol in turn.
    const QString ownProtocol = ProtocolFile;
    // The document's own protocol is read back on every path out.
    const auto restoreProtocol = qScopeGuard([this, ownProtocol] {
        // Reading the protocol again also brings back what readPRTFile fills in the document, such
        // as conditions and ResolutionOfTime. With an empty name there is no protocol to read
        // back.
        ProtocolFile = ownProtocol;
        if (!ProtocolFile.isEmpty())
            readPRTFile();
    });

    window->mergeFMRFiles.clear();
    for (int i = 0; i < window->nrOfMergeFiles; i++) {
        const QString path = window->readProjectPathFromKSRFile(window->mergeFiles.value(i));
        // A run that cannot be found would shift every later run against its design: stop.
        if (path.isEmpty())
            return false;
        window->mergeFMRFiles.append(withFmrSuffix(path));
    }
    const int runs = static_cast<int>(window->mergeFMRFiles.size());
    if (runs == 0) {
        warningMessageBox(QStringLiteral("ERROR: The multi-run settings file lists no run!"));
        return false;
    }

    // Each run's header and protocol; the design is made from them alone.
    std::vector<MultiRunProtocol> protocols;
    for (const QString& run : std::as_const(window->mergeFMRFiles)) {
        // The header arrives in the member referenceFMRInfo, which the next run overwrites, so
        // everything needed from it is taken within this pass.
        if (!readFMRHeader(run)) {
            criticalMessageBox(QStringLiteral("ERROR: No protocol file associated with FMR file."));
            return false;
        }
        const ReferenceFMRInfo& header = referenceFMRInfo;
        // Written as !(TR > 0) so that a TR that is not a number is refused too; TR <= 0 would let
        // it through.
        if (header.NrOfVolumes < 1 || header.NrOfVolumes > multiRunMaxVolumes || !(header.TR > 0.0f)) {
            warningMessageBox(
                QStringLiteral("ERROR: The FMR file \"%1\" states no usable number of volumes or TR!").arg(run));
            return false;
        }
        // The time resolution of 1 is only a placeholder until the protocol has been read a few
        // lines below.
        MultiRunProtocol p{header.NrOfVolumes, header.TR, 1, {}};
        // The run's header names its protocol; the path is resolved with the help of the run's own
        // path, not the document's.
        ProtocolFile = fmrLinkedFilePath(header.ProtocolFile, run);
        if (!readPRTFile())
            return false;
        p.resolutionOfTime = ResolutionOfTime;
        // A copy, because the next readPRTFile replaces the document's conditions.
        p.conditions = conditions;
        protocols.push_back(std::move(p));
    }
    MultiRunDesignSet set = buildMultiRunDesign(protocols);
    const QStringList& distinct = set.conditionNames;
    // The first condition gets no predictor, so N conditions give N - 1 predictors. One condition
    // alone would leave none, and N - 1 may not exceed maxPredictors.
    if (distinct.size() < 2 || distinct.size() - 1 > maxPredictors) {
        warningMessageBox(QStringLiteral("ERROR: The runs' protocols name %1 conditions; a multi-run design needs 2 to "
                                         "%2!")
                              .arg(distinct.size())
                              .arg(maxPredictors + 1));
        return false;
    }
    multiRunNrOfConditions = static_cast<int>(distinct.size());
    // Only the conditions are moved out of the set. The names must stay in place, as distinct
    // still refers to them in the next lines.
    multiRunConditions = std::move(set.conditions);
    multiRunNrOfPredictors = multiRunNrOfConditions - 1;
    // Drops the first condition's name, matching the count above: four conditions leave the names
    // of the second to the fourth.
    multiRunPredictorNames = distinct.mid(1);

    const QString mergeProjectPath = window->multiRunGLMBase;
    for (int r = 0; r < runs; r++) {
        // saveMultiRunDesignMatrixFile takes no design as argument but reads these members, so
        // they must hold run r before it is called. After the loop they hold the last run.
        multiRunNrOfDataPoints = protocols[static_cast<std::size_t>(r)].volumes;
        multiRunDesign = std::move(set.runDesigns[static_cast<std::size_t>(r)]);
        multiRunMsecEvents = std::move(set.runMsecEvents[static_cast<std::size_t>(r)]);
        // File names count runs from 1: a base of "study" gives "study_run-1.rtc" for r = 0.
        const QString designFile = mergeProjectPath + QString::asprintf("_run-%i.rtc", r + 1);
        saveMultiRunDesignMatrixFile(designFile);
        // The design file must exist before this call, which checks that both files can be read.
        // When it can't be read, the list is emptied and no .mdm file is written.
        if (!addStudyAndDesignMatrix(window->mergeFMRFiles[r], designFile))
            return false;
    }
    saveMDMFile(mergeProjectPath + QStringLiteral(".mdm"));
    return true;
}

// Checks all listed runs against the loaded document and each other, then joins their designs into
// designMatrix. The matrix in use is replaced only after every check has passed. On success
// inverseDesign is null, and the caller has to compute it for the new design.
bool QtMendrelDoc::readMultiStudyDesign() {
    mdmNrOfVolumes.clear();
    mdmStudyPrefixes.clear();
    // Both lists are indexed up to NrOfStudies below, so they must be at least that long.
    if (NrOfStudies < 1 || mdmDataFiles.size() < NrOfStudies || mdmDesignFiles.size() < NrOfStudies) {
        warningMessageBox(QStringLiteral("ERROR: The multi-study design lists no study!"));
        return false;
    }
    std::vector<int> volumes;
    QStringList prefixes;
    for (int i = 0; i < NrOfStudies; i++) {
        const QString& data = mdmDataFiles[i];
        QString text;
        if (!readLatin1TextFile(data, text)) {
            warningMessageBox(
                QStringLiteral("ERROR: Can not open referenced functional project file > %1 <").arg(data));
            return false;
        }
        // A local header, so that referenceFMRInfo in the document is left alone.
        ReferenceFMRInfo header;
        const FmrHeaderResult result = parseFmrHeader(text, header);
        if (result.status == FmrHeaderStatus::UnsupportedVersion) {
            warningMessageBox(QString::fromLatin1(fmrUnsupportedVersionMessage));
            return false;
        }
        if (result.status != FmrHeaderStatus::Read || header.NrOfVolumes < 1 ||
            header.NrOfVolumes > multiRunMaxVolumes) {
            warningMessageBox(QStringLiteral("ERROR: Can not read file - unexpected tokens!"));
            return false;
        }
        // Slices and image size must equal the document's, because the fit sizes its slice buffers
        // and the result volume by the document and not by each run.
        if (header.NrOfSlices != NrOfSlices) {
            warningMessageBox(QStringLiteral("ERROR: Different number of slices of functional data files!"));
            return false;
        }
        if (header.ResolutionX != ResolutionX || header.ResolutionY != ResolutionY) {
            warningMessageBox(QStringLiteral("ERROR: Different image resolution of functional data files!"));
            return false;
        }
        // Volumes and prefixes are gathered locally and reach the members only when the joined
        // design is accepted too.
        volumes.push_back(header.NrOfVolumes);
        prefixes.append(header.Prefix);
    }

    std::vector<DesignMatrixData> designs(static_cast<std::size_t>(NrOfStudies));
    for (int i = 0; i < NrOfStudies; i++) {
        const QString& name = mdmDesignFiles[i];
        // Here continue goes on with the next study of the for loop; every other case leaves the
        // function. Without a default the compiler can point out a status that is not handled.
        switch (readDesignMatrixFile(name, designs[static_cast<std::size_t>(i)])) {
        case DesignReadStatus::Ok:
            continue;
        case DesignReadStatus::CannotOpen:
            warningMessageBox(QStringLiteral("ERROR: Can not open referenced design matrix file: > %1 <").arg(name));
            return false;
        case DesignReadStatus::NotDesignMatrix:
            warningMessageBox(QStringLiteral("ERROR: RTC file is not of type \"DesignMatrix\" !"));
            return false;
        case DesignReadStatus::UnexpectedFirstToken:
        case DesignReadStatus::UnsupportedVersion:
            warningMessageBox(QStringLiteral("Error reading file: Unknown file format!"));
            return false;
        case DesignReadStatus::Incomplete:
            warningMessageBox(QStringLiteral("ERROR: The design matrix file > %1 < is incomplete!").arg(name));
            return false;
        }
    }
    CombinedDesign combined;
    // The volume counts from the headers go in as well, so that a design with more or fewer rows
    // than its run has volumes is refused before any data is read.
    switch (combineStudyDesigns(designs, volumes, combined)) {
    case CombinedDesignStatus::Ok:
        break;
    case CombinedDesignStatus::NoStudies:
        warningMessageBox(QStringLiteral("ERROR: The multi-study design lists no study!"));
        return false;
    case CombinedDesignStatus::PredictorsDiffer:
        warningMessageBox(QStringLiteral("ERROR: Different number of predictors in design matrix files!"));
        return false;
    case CombinedDesignStatus::TimePointsDiffer:
        warningMessageBox(
            QStringLiteral("ERROR: Different number of time points between design matrix and data files!"));
        return false;
    }
    // The limit applies to the joined design, which can have more columns than one run's design.
    if (combined.nrOfColumns > maxPredictors) {
        warningMessageBox(QStringLiteral("ERROR: The multi-run design has %1 columns; at most %2 are possible!")
                              .arg(combined.nrOfColumns)
                              .arg(maxPredictors));
        return false;
    }

    mdmNrOfVolumes = QVector<int>(volumes.begin(), volumes.end());
    mdmStudyPrefixes = prefixes;
    if (designMatrix)
        free_matrix(designMatrix, 0, 0, 0, 0);
    // The bounds are inclusive, hence the - 1: 220 time points and 8 columns give rows 0 to 219
    // and columns 0 to 7.
    designMatrix = matrix(0, combined.nrOfTimePoints - 1, 0, combined.nrOfColumns - 1);
    // The values lie in one block starting at row 0, time point after time point, so a single copy
    // fills all rows.
    std::copy(combined.matrix.begin(), combined.matrix.end(), designMatrix[0]);
    // The old inverse belongs to the old design and may have another size. It goes now, so that it
    // can't be combined with the new matrix.
    if (inverseDesign) {
        free_matrix(inverseDesign, 0, 0, 0, 0);
        inverseDesign = nullptr;
    }
    glmNrOfTimePoints = combined.nrOfTimePoints;
    glmNrOfPredictors = combined.nrOfColumns;
    mdmDesignPredictorNames = combined.names;
    mdmNrOfDesignPredictorNames = static_cast<int>(combined.names.size());
    // Differing names only raise a notice. Columns are matched by position, so the user has to
    // judge whether the order agrees.
    if (combined.namesDiffer)
        informationMessageBox(QStringLiteral("WARNING: Predictor names do not match!\n\nPlease check the order of the "
                                             "defined predictors for each included design matrix RTC file!"));
    return true;
}

// Joins the designs, inverts the result, then fits slice by slice with the images of all runs
// stacked in time, and saves the GLM at the end. Memory holds one slice for all time points
// instead of all runs at once. Abort or an unreadable slice discards the fit.
void QtMendrelDoc::computeMultiRunGLM(bool showProgress) {
    Kestrion* window = getMainWindow();
    std::unique_ptr<Progress> progress;
    // Without showProgress the pointer stays null, so each use below tests it first.
    if (showProgress)
        progress =
            dialogHandler().openProgress({QStringLiteral(" Computing Multi-Run GLM... "),
                                          QStringLiteral(" Abort GLM computation "), 100, QSize(250, 80), window});
    if (!readMultiStudyDesign())
        return;
    glmFileVersion = 2;
    const int n = glmNrOfTimePoints;
    const int p = glmNrOfPredictors;

    // The design as text in the current folder (the first run's).
    QByteArray dump;
    // One text line for each time point, one number for each column. If the file can't be written
    // the user is told and the fit goes on.
    for (int t = 0; t < n; t++) {
        for (int j = 0; j < p; j++)
            dump += QString::asprintf("%8.6f ", static_cast<double>(designMatrix[t][j])).toLatin1();
        dump += '\n';
    }
    if (writeFileAtomicallyStatus(QStringLiteral("DesignMatrix.txt"), dump) != FileWriteStatus::Written)
        informationMessageBox(QStringLiteral("INFO: Can not write to file <DesignMatrix.txt> - write protected?"));

    std::vector<float> inverse(static_cast<std::size_t>(p) * p);
    // Computed into a plain p x p buffer first, then copied into the matrix form that the other
    // methods index. readMultiStudyDesign has released the former inverse, so the assignment below
    // loses nothing.
    designPseudoInverse(designMatrix[0], n, p, inverse.data());
    inverseDesign = matrix(0, p - 1, 0, p - 1);
    std::copy(inverse.begin(), inverse.end(), inverseDesign[0]);

    // From here on every way out must restore the cursor; abandon does so for the exits inside the
    // slice loop.
    setWaitCursor();
    const qint64 sliceVoxels = static_cast<qint64>(ResolutionX) * ResolutionY;
    const qint64 voxels = sliceVoxels * NrOfSlices;
    // Released with free because the values come from calloc, here and in loadGLM.
    std::free(glmValues);
    // 2p + 3 layers of one float per voxel, all starting at 0: 8 predictors give 19 layers. The
    // minimum of 1 avoids a request for zero bytes, which may return null and would look like a
    // lack of memory.
    glmValues = static_cast<float*>(
        std::calloc(std::max<std::size_t>(static_cast<std::size_t>(2 * p + 3) * static_cast<std::size_t>(voxels), 1),
                    sizeof(float)));
    if (!glmValues) {
        restoreCursor();
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating GLM-VTC map file!"));
        return;
    }

    MultiRunGlmFit fit(MultiRunGlmDesign{n, p, designMatrix[0], inverseDesign[0],
                                         std::vector<int>(mdmNrOfVolumes.begin(), mdmNrOfVolumes.end())});
    SliceImages slice(n, sliceVoxels);
    // The cursor is restored before the caller shows its warning. The fit object was built on the
    // document's matrices, so nothing may be fitted after this.
    auto abandon = [this] {
        restoreCursor();
        resetGLM(true);
    };
    for (int z = 0; z < NrOfSlices; z++) {
        // Position of the run's first volume in the joined time course. Runs of 100 and 120
        // volumes fill the pointers 0 to 99 and 100 to 219, the same order as the rows of the
        // design.
        int first = 0;
        for (int i = 0; i < NrOfStudies; i++) {
            QString stc;
            // Slices are numbered from 1 in the stored files but from 0 in the loop.
            const StcStatus status =
                readStoredRunSlice(getDirectory(mdmDataFiles[i]), mdmStudyPrefixes[i], z + 1, mdmNrOfVolumes[i],
                                   ResolutionY, ResolutionX, slice.pointers.data() + first, &stc);
            if (status != StcStatus::Ok) {
                abandon();
                warningMessageBox(storedRunSliceFailureText(status, stc));
                return;
            }
            first += mdmNrOfVolumes[i];
        }
        // One row at a time, so that Abort is answered while a slice is fitted.
        for (int y = 0; y < ResolutionY; y++) {
            if (progress) {
                const double done =
                    static_cast<double>(z * sliceVoxels + y * ResolutionX) / static_cast<double>(voxels);
                // Scaled to 99 so that the bar reaches 100 only when all is done: slice 5 of 10 at
                // row 0 gives 0.5 and shows 49.
                progress->setValue(static_cast<int>(done * 99.0));
                // Lets a click on Abort arrive; without it wasCanceled could not change while the
                // loop runs.
                QCoreApplication::processEvents();
                if (progress->wasCanceled()) {
                    abandon();
                    progress->setValue(100);
                    return;
                }
            }
            // The row is addressed twice: within the slice for reading and within the volume for
            // the result. With 64 x 64 images, z = 2 and y = 3 start at sample 192 of the slice
            // and voxel 8192 + 192 = 8384 of the volume.
            fit.fitVoxels(slice.pointers.data(), static_cast<qint64>(y) * ResolutionX, ResolutionX,
                          z * sliceVoxels + y * ResolutionX, voxels, static_cast<float>(intensityThreshold), glmValues);
        }
    }
    if (progress)
        progress->setValue(100);

    meanAR1Before = -2.0f;
    meanAR1After = -2.0f;
    // The fields from here to the colours are what saveGLM writes into the file header, so they
    // must be set before it is called.
    glmNrOfStudies = NrOfStudies;
    glmHeaderFlag1 = SeparatePredictors;
    glmHeaderFlag2 = zTransformation;
    glmStudyNrOfTimePoints = mdmNrOfVolumes;
    predictorGenericNames.clear();
    for (int j = 0; j < p; j++)
        predictorGenericNames.append(QString::asprintf("Predictor: %i", j + 1));
    // The leading :: is needed: the class has a member with the same name, which would otherwise
    // hide the function.
    predictorNames = ::multiRunPredictorNames(mdmDesignPredictorNames, p, NrOfStudies);
    // Gives each predictor a colour entry; entries that are new start at 0.
    for (QVector<int>* colour : {&predictorColorR, &predictorColorG, &predictorColorB})
        colour->resize(p);
    mapShown[0] = true;
    // Also sets glmFileVersion to 3, replacing the 2 set at the start.
    saveGLM(glmFileName);
    restoreCursor();
    shownMapNames[0] = QStringLiteral("<untitled>");
}

// Turns the stored fit into one map in the given slot of mapValues. The caller must have allocated
// mapValues with room for that slot; an unsuitable fit or slot leaves the map and its degrees of
// freedom untouched.
void QtMendrelDoc::computeContrastMapVoxelwise(int slot) {
    const int p = glmNrOfPredictors;
    if (glmFileVersion == 1 || !glmValues || !inverseDesign || !mapValues || slot < 0 || p < 1)
        return;
    // Such a GLM needs one inverse per AR(1) level, which nothing here fills.
    if (serialCorrelationCorrected)
        return;
    // One row of p weights for each contrast, starting at 0, so predictors without a given weight
    // don't count. The max keeps a negative count from becoming a huge size.
    std::vector<std::vector<float>> contrasts(static_cast<std::size_t>(std::max(NrOfContrasts, 0)),
                                              std::vector<float>(static_cast<std::size_t>(p), 0.0f));
    // Each contrast takes NrOfValues entries, the first of which is skipped. With NrOfValues = 4,
    // contrast 1 starts at entry 4 and its entries 5, 6 and 7 become the weights of columns 0, 1
    // and 2. Entries beyond p are ignored.
    for (int k = 0; k < NrOfContrasts; k++)
        for (int j = 1; j < NrOfValues && j - 1 < p; j++)
            contrasts[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)] =
                static_cast<float>(contrastValues.value(k * NrOfValues + j));
    const qint64 voxels = static_cast<qint64>(ResolutionX) * ResolutionY * NrOfSlices;
    std::vector<float> map(static_cast<std::size_t>(voxels));
    const GlmFitView fit{glmValues, voxels, p, glmNrOfTimePoints, inverseDesign[0]};
    computeVoxelwiseContrastMap(fit, contrasts, currentContrast, conjunctionAnalysis, map.data());
    // Slots follow each other in one block, each a whole volume long: slot 2 begins at 2 x voxels.
    std::copy(map.begin(), map.end(), mapValues + slot * voxels);
    mapType = 1;
    // Time points less design columns: 220 points and 8 columns leave 212 degrees of freedom.
    mapDF1 = glmNrOfTimePoints - p;
    mapDF2 = 0;
    mapNrOfSlices = NrOfSlices;
}
