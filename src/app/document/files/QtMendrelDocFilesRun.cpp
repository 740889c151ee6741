// The document's run files: the functional project (.fmr), the slice time courses (.stc), the maps
// file and the first-volume image.

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"
#include "core/formats/FmrFile.h"
#include "core/formats/MapsFile.h"
#include "core/formats/StcFile.h"
#include "protocol/PrtFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The volumes acquired so far: all of them without a main window.
int storedVolumeCount(const QtMendrelDoc& doc) {
    // saveFMRFile and saveSTCFile both take their volume count from here, so the project file and
    // its time courses state the same number for a run that is still incomplete.
    const Kestrion* window = getMainWindow();
    return window ? volumesAcquired(doc.NrOfVolumes, window->currentTimePoint) : doc.NrOfVolumes;
}

// Callers rely on this never returning: they go on to use data or pointers that would be invalid
// after the failure.
[[noreturn]] void fatalReadError(const QString& text) {
    criticalMessageBox(text);
    fatalExit();
}

// Turns a read status into the text for the user. Only the open failure is worded by the caller,
// because each caller looks for a different file; Ok yields an empty string.
QString stcReadFailureText(StcStatus status, const QString& openFailedText, const QString& path) {
    switch (status) {
    case StcStatus::Ok:
        break;
    case StcStatus::OpenFailed:
        return openFailedText;
    case StcStatus::WrongDimensions:
        return QStringLiteral("ERROR: Unexpected .stc file dimensions, quitting Mendrel...");
    case StcStatus::SizeMismatch:
    case StcStatus::WriteFailed:
        return QStringLiteral("ERROR: The .stc file %1 does not hold the volumes its project states !").arg(path);
    }
    return QString();
}

// Returns only when the status is Ok. The code after each call can therefore assume the read has
// succeeded.
void reportStcReadFailure(StcStatus status, const QString& openFailedText, const QString& path) {
    if (status != StcStatus::Ok)
        fatalReadError(stcReadFailureText(status, openFailedText, path));
}

QString openFailedText(const QString& path) {
    return QStringLiteral("ERROR: Can not open .stc file: ") + path + QStringLiteral(" !");
}

} // namespace

// The return value is true only if the whole file was written. Failures have already been reported
// to the user by then.
bool QtMendrelDoc::saveFMRFile() {
    // The document keeps the stored forms of the prefix and the slice gap.
    Prefix = fmrStoredPrefix(Prefix);
    SliceGap = fmrStoredSliceGap(SliceGap);
    FmrProjectFields f{*this, slicePositions, segmentSize, segmentOffset};
    f.NrOfVolumes = storedVolumeCount(*this);

    // The two parts are joined without a separator, so TargetFolder has to end with one.
    const QString path = TargetFolder + fmrFileName;
    return writeFileOrWarn(
               path, formatFmrFile(f), QStringLiteral("ERROR: Can not open FMR file \"%1\" for writing!").arg(path),
               QStringLiteral("ERROR: Can not write FMR file \"%1\" !").arg(path)) == FileWriteStatus::Written;
}

// The result tells whether the project names a protocol, not whether reading worked. It is false
// for a failed read as well as for a good project without a protocol, so callers cannot tell these
// apart by it.
bool QtMendrelDoc::readFMRHeader(const QString& path) {
    QString text;
    if (!readLatin1TextFile(path, text)) {
        warningMessageBox(QStringLiteral("ERROR - Can not open FMR file: \"%1\" !").arg(path));
        return false;
    }
    referenceFMRInfo.path = path;
    // The version is reset before parsing so that a value from a previously read project cannot
    // pass for this one's.
    referenceFMRInfo.FileVersion = -1;
    const FmrHeaderResult result = parseFmrHeader(text, referenceFMRInfo);
    if (result.status == FmrHeaderStatus::UnsupportedVersion) {
        warningMessageBox(QString::fromLatin1(fmrUnsupportedVersionMessage));
        return false;
    }
    if (result.status == FmrHeaderStatus::UnexpectedTokens) {
        warningMessageBox(QString::fromLatin1(fmrUnexpectedTokensMessage));
        return false;
    }
    return result.namesProtocol;
}

// Writes the acquired volumes as one time course file and moves progress from firstValue towards
// lastValue as the slices are written. Without volume data nothing is written or reported.
void QtMendrelDoc::saveSTCFile(Progress* progress, int firstValue, int lastValue) {
    if (!volumeData)
        return;
    const QString path = TargetFolder + fmrStoredPrefix(Prefix) + QStringLiteral(".stc");
    const int slices = NrOfSlices;
    auto beforeSlice = [&](int s) {
        if (!progress)
            return;
        // The share is scaled to the caller's range. With firstValue 20, lastValue 80 and slice 5
        // of 20, the share is 0.25 and the bar is set to 15 + 20 = 35.
        const float share = static_cast<float>(s) / static_cast<float>(slices);
        progress->setValue(static_cast<int>(share * static_cast<float>(lastValue - firstValue)) + firstValue);
        // Pending events are handled between slices so that the window can repaint during a long
        // save. Other handlers may also run at this point, so they must not release volumeData.
        QCoreApplication::processEvents();
    };
    QString error;
    const StcStatus status =
        writeStcFile(path, volumeData, slices, storedVolumeCount(*this), ResolutionY, ResolutionX, beforeSlice, &error);
    if (status == StcStatus::OpenFailed)
        warningMessageBox(QStringLiteral("ERROR: Can not write FMR time course (STC) files !"));
    else if (status != StcStatus::Ok)
        warningMessageBox(QStringLiteral("ERROR: Can not write FMR time course (STC) files !"), error);
}

// Reads the complete run into volumeData, using the document's own dimensions. With no buffer
// there is nothing to fill and the call counts as successful, but the stored form of the prefix is
// kept either way.
bool QtMendrelDoc::readSTCFile() {
    Prefix = fmrStoredPrefix(Prefix);
    const QString path = TargetFolder + Prefix + QStringLiteral(".stc");
    if (!volumeData)
        return true;
    const StcStatus status = readStcFile(path, volumeData, NrOfSlices, NrOfVolumes, ResolutionY, ResolutionX);
    // A stored run that is being reloaded only fails the reload; the program goes on.
    if (reloadingStoredRun && status != StcStatus::Ok) {
        criticalMessageBox(stcReadFailureText(status, openFailedText(path), path));
        return false;
    }
    // Outside a reload a failure ends the program here, so the return below is reached only with
    // data in the buffer.
    reportStcReadFailure(status, openFailedText(path), path);
    return true;
}

// Takes the prefix and all dimensions from referenceFMRInfo, not from the document. readFMRHeader
// must therefore have been run for the same project first, and motionCorrectionTarget needs room
// for one volume of that size.
void QtMendrelDoc::readVolumeFromSTCFile(int volumeIndex, const QString& fmrPath) {
    const ReferenceFMRInfo& run = referenceFMRInfo;
    const QString path = getDirectoryWithSlash(fmrPath) + fmrStoredPrefix(run.Prefix) + QStringLiteral(".stc");
    if (!motionCorrectionTarget)
        return;
    const StcStatus status = readStcVolume(path, volumeIndex, run.NrOfSlices, run.NrOfVolumes, run.ResolutionY,
                                           run.ResolutionX, motionCorrectionTarget);
    reportStcReadFailure(status, QStringLiteral("ERROR: Can not find / open stc file: %1 !").arg(path), path);
}

void QtMendrelDoc::readSliceSTCFile(int sliceNumber, const QString& fmrPath) {
    if (!sliceCache)
        return;
    const ReferenceFMRInfo& run = referenceFMRInfo;
    const QString folder = getDirectory(fmrPath);
    // Only the pointers are copied; the samples go straight into the cache's existing images. The
    // cache must have an image for each volume of the run, and a negative count is treated as an
    // empty list.
    const std::vector<uint16_t*> images(sliceCache, sliceCache + std::max(run.NrOfVolumes, 0));
    // The slice number is appended directly to the prefix: "run_" and slice 3 give "run_3.stc".
    // The other form keeps all slices in one file without a number.
    const QString perSlice = joinPath(folder, run.Prefix + QString::number(sliceNumber) + QStringLiteral(".stc"));
    const QString oneFile = joinPath(folder, fmrStoredPrefix(run.Prefix) + QStringLiteral(".stc"));
    // The size comparison applies only when the one-file form would be used, which is when no file
    // for the single slice exists. A 128 x 128 run is then refused for a 64 x 64 cache.
    StcStatus status;
    // The one-file form holds the run's own slice size; the cache has the document's.
    if (!QFile::exists(perSlice) && QFile::exists(oneFile) &&
        (run.ResolutionY != ResolutionY || run.ResolutionX != ResolutionX))
        status = StcStatus::WrongDimensions;
    else
        status = readStoredRunSlice(folder, run.Prefix, sliceNumber, run.NrOfVolumes, ResolutionY, ResolutionX,
                                    images.data());
    reportStcReadFailure(status, openFailedText(perSlice), perSlice);
    // Set only after a successful read, since a failure does not come back, so the number always
    // names the slice the cache now holds.
    sliceCacheSlice = sliceNumber;
}

// Loads count images of one slice into sliceTimeCourse, starting at firstSlot. The images are read
// into new buffers first and then exchanged for the old ones. The array must have at least
// firstSlot + count entries.
void QtMendrelDoc::readSliceSTCFileAt(const QString& pathPrefix, int sliceNumber, int firstSlot, int count) {
    if (!sliceTimeCourse || count <= 0)
        return;
    const QString perSlice = pathPrefix + QString::number(sliceNumber) + QStringLiteral(".stc");
    const qint64 samples = static_cast<qint64>(ResolutionY) * ResolutionX;
    std::vector<uint16_t*> images(static_cast<size_t>(count), nullptr);
    for (auto& image : images) {
        // Two bytes per sample, so a 64 x 64 image takes 8192 bytes. malloc matches the free that
        // later releases these images.
        image = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(samples) * 2));
        if (!image)
            fatalReadError(QStringLiteral("ERROR: Insufficient memory for reading slice time courses!"));
    }
    // The reader wants folder and name separately: "/data/run_" is split into "/data" and "run_".
    const QFileInfo prefix(pathPrefix);
    const StcStatus status = readStoredRunSlice(prefix.path(), prefix.fileName(), sliceNumber, count, ResolutionY,
                                                ResolutionX, images.data());
    reportStcReadFailure(status, openFailedText(perSlice), perSlice);
    for (int i = 0; i < count; i++) {
        // Old images are released only now that the complete read has succeeded. With firstSlot 10
        // and count 5, slots 10 to 14 are exchanged; empty slots are fine because free accepts
        // null.
        std::free(sliceTimeCourse[firstSlot + i]);
        // The slot takes over ownership of the buffer. The vector holds plain pointers and frees
        // none of them when it goes out of scope.
        sliceTimeCourse[firstSlot + i] = reinterpret_cast<short*>(images[static_cast<size_t>(i)]);
    }
}

void QtMendrelDoc::saveMapsFile(bool svmWeights) {
    if (NrOfMaps < 1 || !mapValues) {
        warningMessageBox(QStringLiteral("ERROR: No maps to save available!"));
        return;
    }
    MapsFileContent content;
    content.nrOfSlices = NrOfSlices;
    content.nrOfMaps = NrOfMaps;
    content.rows = ResolutionY;
    content.columns = ResolutionX;
    content.mapType = mapType;
    content.clusterSize = ClusterSizePixels;
    content.lowerThreshold = Threshold;
    content.upperThreshold = upperThreshold;
    // The map parameter is stored in the document as the float vmrHeaderValue, so its fraction is
    // cut off here.
    content.type3Parameter = static_cast<int>(vmrHeaderValue);
    content.name = mapName;
    content.maps = mapValues;
    QString error;
    if (!writeMapsFile(mapsFilePath(fmrFilePath, svmWeights), content, &error)) {
        warningMessageBox(QStringLiteral("ERROR: Can not write maps file !"), error);
        return;
    }
    // The name is shown only after a successful save, and the placeholder for unnamed maps never
    // replaces the display name.
    if (mapName != QLatin1String("<untitled>"))
        displayName = mapName;
}

// Stores the first volume beside the project, where loadFirstVolume looks for it. The file name is
// derived from fmrFilePath in both methods.
void QtMendrelDoc::saveFirstVolume() {
    if (!firstVolume)
        return;
    const qint64 count = static_cast<qint64>(NrOfSlices) * ResolutionY * ResolutionX;
    QString error;
    if (!writeFirstVolumeFile(firstVolumeFilePath(fmrFilePath), firstVolume, count, &error))
        criticalMessageBox(QStringLiteral("Error: Can not open file to save first volume."), error);
}

bool QtMendrelDoc::loadFirstVolume() {
    // The buffers must exist before the read, because readFirstVolumeFile gives up without
    // firstVolume.
    allocFirstVolumeBuffer(NrOfSlices, ResolutionY, ResolutionX);
    allocSecondVolumeBuffer();
    const bool read = readFirstVolumeFile(firstVolumeFilePath(fmrFilePath), NrOfSlices, ResolutionY, ResolutionX);
    int low = 0, high = 0;
    // The range is calculated even after a failed read; the caller learns of the failure from the
    // returned flag.
    calcIntensityRange(NrOfSlices, ResolutionY, ResolutionX, low, high);
    return read;
}

// The file has to match the volume exactly, since a longer file is refused just like a shorter
// one. For 20 slices of 64 x 64 that means 81,920 samples. The dimensions must not exceed those
// firstVolume was allocated with.
bool QtMendrelDoc::readFirstVolumeFile(const QString& path, int slices, int rows, int columns) {
    if (!firstVolume)
        return false;
    const qint64 count = static_cast<qint64>(slices) * rows * columns;
    switch (readFirstVolumeImage(path, firstVolume, count)) {
    case FirstVolumeStatus::Ok:
        return true;
    case FirstVolumeStatus::OpenFailed:
        criticalMessageBox(QStringLiteral("ERROR: Can not find / open file: %1 !").arg(path));
        break;
    case FirstVolumeStatus::TooShort:
        criticalMessageBox(QStringLiteral("ERROR: The file %1 is shorter than one volume of the run !").arg(path));
        break;
    case FirstVolumeStatus::TooLong:
        criticalMessageBox(QStringLiteral("ERROR: The file %1 is longer than one volume of the run !").arg(path));
        break;
    }
    return false;
}
