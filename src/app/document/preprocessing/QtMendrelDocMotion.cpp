// The document's real-time motion correction and spatial smoothing: thin wrappers over
// RigidMotion and GaussianSmoothing with the document's members as arguments.
#include "app/document/QtMendrelDoc.h"

#include "core/MessageBoxes.h"
#include "scanner/preprocessing/GaussianSmoothing.h"
#include "scanner/preprocessing/MotionFiles.h"
#include "scanner/preprocessing/RigidMotion.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Corrects volumes for rigid motion against a target volume and smooths them, both in place, with
// buffers that are reused from volume to volume. The workspace is created at first use and also
// holds the motion log. Correction expects rising volume numbers from 1: volume 1 starts the log
// and the parameter series afresh, and each fit starts from the parameters of the volume before.
// The volume is copied, fitted, logged and resampled from the copy, and then its parameters are
// stored. Smoothing shares only the workspace and can run without any of this.
struct QtMendrelDoc::PreprocessingWorkspace {
    std::vector<uint16_t> motionSource; // copy of the volume being corrected
    MotionFitWorkspace motionFit;
    SmoothingScratch smoothing;
    QFile motionLog;
    bool motionLogFailed = false; // a write failed: the run goes on without its log
};

// The delete stands here because the struct is defined in this file; code that sees only its
// declaration could not run the destructors of its members.
void QtMendrelDoc::PreprocessingWorkspaceRelease::cleanup(PreprocessingWorkspace* workspace) {
    delete workspace;
}

namespace {

// Creates the workspace on the first call, so a document that neither corrects nor smooths has
// none.
QtMendrelDoc::PreprocessingWorkspace& workspaceOf(QtMendrelDoc& doc) {
    if (!doc.preprocessingWorkspace)
        doc.preprocessingWorkspace.reset(new QtMendrelDoc::PreprocessingWorkspace);
    return *doc.preprocessingWorkspace;
}

void writeMotionLog(QtMendrelDoc::PreprocessingWorkspace& workspace, const char* text, qint64 length) {
    if (!workspace.motionLog.isOpen())
        return;
    // One write per volume straight to the file (opened unbuffered): the log on disk is complete
    // after every volume, and the line costs no heap allocation.
    if (workspace.motionLog.write(text, length) != length || !workspace.motionLog.flush()) {
        // Closing the log makes later calls return at the top, and the flag keeps openMotionLog
        // from opening it again, so the message appears once per run.
        workspace.motionLog.close();
        workspace.motionLogFailed = true;
        warningMessageBox(QStringLiteral("ERROR: Can not write motion correction log file."), QString());
    }
}

// Volume 1 creates the log and writes its header; later volumes append to the log that stays
// open for the run (opened again only when it could not be created).
bool openMotionLog(QtMendrelDoc::PreprocessingWorkspace& workspace, const QString& targetFolder,
                   const QString& fmrFileName, bool firstCorrectedVolume, const MotionSampling& sampling) {
    QFile& log = workspace.motionLog;
    // The log of an earlier run may still be open if that run stopped early. Clearing the flag
    // gives the new run a fresh try.
    if (firstCorrectedVolume) {
        log.close();
        workspace.motionLogFailed = false;
    } else if (log.isOpen() || workspace.motionLogFailed) {
        return true;
    }
    log.setFileName(motionLogFilePath(targetFolder, fmrFileName));
    // Volume 1 replaces an existing log of the same name; a later opening appends, so lines
    // already written are kept.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered |
                                     (firstCorrectedVolume ? QIODevice::Truncate : QIODevice::Append);
    if (!log.open(mode)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open motion correction log file."), QString());
        // No flag is set here, so the next volume tries to open the log again. The caller leaves
        // the present volume uncorrected.
        return false;
    }
    if (firstCorrectedVolume) {
        const QByteArray header = motionLogHeader(sampling, motionMaxIterations);
        writeMotionLog(workspace, header.constData(), header.size());
    }
    return true;
}

} // namespace

// Afterwards either all six series exist, filled with zeros, or all are null. That is why
// motionCorrectVolume needs to test only motionTranslationX. Values of an earlier run are lost.
void QtMendrelDoc::allocMotionCorrectionParameters() {
    float** arrays[MotionParameterCount] = {&motionTranslationX, &motionTranslationY, &motionTranslationZ,
                                            &motionRotationX,    &motionRotationY,    &motionRotationZ};
    bool complete = true;
    for (float** array : arrays) {
        std::free(*array);
        *array = static_cast<float*>(
            std::calloc(static_cast<std::size_t>(NrOfVolumes > 0 ? NrOfVolumes : 1), sizeof(float)));
        complete = complete && *array != nullptr;
    }
    if (!complete) {
        for (float** array : arrays) {
            std::free(*array);
            *array = nullptr;
        }
    }
}

// The work is done by the global function of the same name. The leading :: in the call is needed,
// because the plain name would find this member first.
void QtMendrelDoc::resampleVolumeRigidBody(const unsigned short* source, unsigned short* destination, float tx,
                                           float ty, float tz, float rx, float ry, float rz) {
    const VolumeGrid grid{ResolutionX, ResolutionY, NrOfSlices, InplaneResolutionX, InplaneResolutionY, sliceDistance};
    const float params[MotionParameterCount] = {tx, ty, tz, rx, ry, rz};
    ::resampleVolumeRigidBody(source, destination, grid, params);
}

void QtMendrelDoc::motionCorrectVolume(int volumeIndex) {
    // Volume 0 is left out because the start values are read from the volume before.
    if (volumeIndex < 1 || volumeIndex >= NrOfVolumes || volumeData == nullptr || volumeData[volumeIndex] == nullptr ||
        motionCorrectionTarget == nullptr)
        return;
    const VolumeGrid grid{ResolutionX, ResolutionY, NrOfSlices, InplaneResolutionX, InplaneResolutionY, sliceDistance};
    const MotionSampling sampling = motionSamplingFor(grid);
    mcMaxIterations = motionMaxIterations;
    for (int axis = 0; axis < 3; axis++)
        motionSamplingStep[axis] = sampling.step[axis];
    motionIntensityThreshold = sampling.intensityThreshold;

    PreprocessingWorkspace& workspace = workspaceOf(*this);
    const std::size_t voxels = grid.voxelCount();
    // Allocated again only when the volume size changes; otherwise the buffer is kept for the
    // whole run.
    if (workspace.motionSource.size() != voxels) {
        try {
            workspace.motionSource.assign(voxels, 0);
        } catch (const std::bad_alloc&) {
            warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating VTC volume!"), QString());
            return;
        }
    }
    try {
        workspace.motionFit.prepare(grid);
    } catch (const std::bad_alloc&) {
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating volume for motion correction!"),
                          QString());
        return;
    }
    // If correction starts at a later volume, the series do not exist yet; they are created as
    // zeros, and the fit then starts from no motion.
    if (volumeIndex == 1 || motionTranslationX == nullptr) {
        allocMotionCorrectionParameters();
        if (motionTranslationX == nullptr) {
            warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating volume for motion correction!"),
                              QString());
            return;
        }
    }
    if (!openMotionLog(workspace, TargetFolder, fmrFileName, volumeIndex == 1, sampling))
        return;

    unsigned short* volume = volumeData[volumeIndex];
    // Resampling reads many places of the source while it writes the destination, so it needs a
    // copy that the writing does not change.
    std::memcpy(workspace.motionSource.data(), volume, voxels * sizeof(unsigned short));
    float* const series[MotionParameterCount] = {motionTranslationX, motionTranslationY, motionTranslationZ,
                                                 motionRotationX,    motionRotationY,    motionRotationZ};
    float params[MotionParameterCount];
    // The fit starts at nine tenths of the previous motion: a shift of 1.0 becomes a start value
    // of 0.9. Volume 1 reads entry 0, which is zero. The same array then brings back the fitted
    // values.
    for (int p = 0; p < MotionParameterCount; p++)
        params[p] = 0.9f * series[p][volumeIndex - 1];

    const MotionFitResult fit = estimateRigidMotion(motionCorrectionTarget, workspace.motionSource.data(), grid,
                                                    sampling, params, workspace.motionFit);
    motionUsedVoxels = fit.usedVoxels;
    char line[motionLogLineCapacity];
    // The log counts volumes from 1, so index 1 is written as volume 2.
    const int length = formatMotionLogLine(line, volumeIndex + 1, fit.iterations, params);
    writeMotionLog(workspace, line, length);

    // Voxel sizes that are not positive give no geometry to move the volume in: it stays as read.
    if (grid.isUsable())
        resampleVolumeRigidBody(workspace.motionSource.data(), volume, params[TranslationX], params[TranslationY],
                                params[TranslationZ], params[RotationX], params[RotationY], params[RotationZ]);
    // Stored even if the volume was not moved, since the next volume takes its start values from
    // here.
    for (int p = 0; p < MotionParameterCount; p++)
        series[p][volumeIndex] = params[p];
    // A run that stops earlier leaves the log open until the next volume 1 or until the workspace
    // is deleted.
    if (volumeIndex == NrOfVolumes - 1)
        workspace.motionLog.close();
}

bool QtMendrelDoc::spatialGaussianSmoothing(int volumeIndex) {
    if (volumeIndex < 0 || volumeIndex >= NrOfVolumes || volumeData == nullptr || volumeData[volumeIndex] == nullptr)
        return false;
    // The slice spacing is thickness plus gap, so 3 and 1 give 4; motion correction takes
    // sliceDistance instead.
    const VolumeGrid grid{ResolutionX,        ResolutionY,        NrOfSlices,
                          InplaneResolutionX, InplaneResolutionY, SliceThickness + SliceGap};
    if (!grid.isUsable())
        return false;
    PreprocessingWorkspace& workspace = workspaceOf(*this);
    try {
        workspace.smoothing.prepare(grid);
    } catch (const std::bad_alloc&) {
        // Unlike motion correction, which warns and leaves the volume as it is, a lack of memory
        // ends the program here.
        criticalMessageBox(QStringLiteral("ERROR: Insufficient memory for creating STC volume!"), QString());
        fatalExit();
    }
    return smoothVolumeGaussian(volumeData[volumeIndex], grid, SpatialSmoothingFWHM, workspace.smoothing);
}
