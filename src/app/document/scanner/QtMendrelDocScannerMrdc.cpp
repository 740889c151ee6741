// The document's readers of GE MRDC files: GE_X_DICOM runs, GE_EXCITE_DICOM in-plane images and
// GE Signa HDxt runs. Each slice file is a DICOM file; it is taken once its pixel data are all
// there, and the slice is the last slice bytes of its pixel data, whatever its header holds.
#include "app/document/QtMendrelDoc.h"

#include "app/document/scanner/ScannerRunVolume.h"

#include "core/ByteOrder.h"
#include "scanner/DicomFileWait.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "scanner/MrdcFiles.h"
#include "core/TextHelpers.h"

#include <functional>

namespace {

constexpr int mrdcPollMs = 100;
constexpr int mrdcSettleMs = 10;

bool mrdcSwapsSamples() {
    const Kestrion* window = getMainWindow();
    return window && window->dataByteOrder != window->machineByteOrder;
}

// The slice a file's samples go to, from the index of the candidate that was taken; null when the
// document no longer holds the destination (the waits run the event loop).
using MrdcSliceTarget = std::function<unsigned short*(int candidate)>;

// Waits until one of the candidates (tested in order on every pass) holds a complete image of at
// least one slice and copies the last slice of its pixel data. The index of the candidate taken
// goes to *taken. False at the time-out, or after the warning for a file that can not be read.
bool readMrdcSlice(QByteArray& buffer, const QStringList& candidates, qint64 sliceSamples, int timeOutMs,
                   const MrdcSliceTarget& target, int* taken = nullptr) {
    if (sliceSamples <= 0)
        return false;
    DicomFileRequest request;
    request.candidates = candidates;
    request.readyBytes = sliceSamples * 2;
    request.pollMs = mrdcPollMs;
    request.settleMs = mrdcSettleMs;
    request.timeOutMs = timeOutMs;
    request.pixelBytes = sliceSamples * 2;
    const DicomFile file = waitForDicomFile(request, buffer);
    if (file.state != DicomFileState::Complete) {
        const QString message = dicomFileMessage(file, request.pixelBytes, false);
        if (!message.isEmpty())
            warningMessageBox(message, QString());
        return false;
    }
    const char* samples = mrdcSliceBytes(file, request.pixelBytes);
    const int candidate = static_cast<int>(candidates.indexOf(file.path));
    unsigned short* slice = samples ? target(candidate) : nullptr;
    if (!slice)
        return false;
    byteorder::copySamples16(slice, samples, static_cast<std::size_t>(sliceSamples), mrdcSwapsSamples());
    if (taken)
        *taken = candidate;
    return true;
}

qint64 functionalSliceSamples(const QtMendrelDoc& doc) {
    return qint64(doc.ResolutionX) * doc.ResolutionY;
}

// Slice s of the volume from i(seriesNr + firstImageNr + s).MRDC.(firstImageNr + s).
bool readGEXDicomSlices(QtMendrelDoc& doc, qint64 seriesNr, qint64 firstImageNr,
                        const std::function<unsigned short*()>& destination) {
    const qint64 sliceSamples = functionalSliceSamples(doc);
    for (int s = 0; s < doc.NrOfSlices; s++) {
        const QString path = joinPath(doc.WatchFolder, mrdcFileName(seriesNr + firstImageNr + s, firstImageNr + s));
        const auto target = [&destination, sliceSamples, s](int) -> unsigned short* {
            unsigned short* volume = destination();
            return volume ? volume + s * sliceSamples : nullptr;
        };
        if (!readMrdcSlice(doc.dicomFileBuffer, {path}, sliceSamples, doc.timeOutMs, target))
            return false;
    }
    return true;
}

// The k-th file of the volume has the running number firstRunningNr + k and one of the image
// numbers firstImageNr ... firstImageNr + slices - 1, which places it. The paths placed in the
// first and the last slice go to firstSlice and lastSlice.
bool readHDxtSlices(QtMendrelDoc& doc, qint64 firstRunningNr, qint64 firstImageNr,
                    const std::function<unsigned short*()>& destination, QString* firstSlice = nullptr,
                    QString* lastSlice = nullptr) {
    const qint64 sliceSamples = functionalSliceSamples(doc);
    for (int k = 0; k < doc.NrOfSlices; k++) {
        QStringList candidates;
        for (const QString& name : hdxtCandidateNames(firstRunningNr + k, firstImageNr, doc.NrOfSlices))
            candidates.append(joinPath(doc.WatchFolder, name));
        const auto target = [&destination, sliceSamples](int slice) -> unsigned short* {
            unsigned short* volume = destination();
            return volume && slice >= 0 ? volume + slice * sliceSamples : nullptr;
        };
        int slice = -1;
        if (!readMrdcSlice(doc.dicomFileBuffer, candidates, sliceSamples, doc.timeOutMs, target, &slice))
            return false;
        if (firstSlice && slice == 0)
            *firstSlice = candidates[slice];
        if (lastSlice && slice == doc.NrOfSlices - 1)
            *lastSlice = candidates[slice];
    }
    return true;
}

} // namespace

bool QtMendrelDoc::readFirstGEXDicomVolume(int seriesNr, int firstImageNr) {
    return readGEXDicomSlices(*this, seriesNr, firstImageNr, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextGEXDicomVolume(int volume, int fileNr, int seriesNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    // The image numbers of acquired volume f are N x f + 1 to N x f + N.
    const qint64 imageBase = qint64(NrOfSlices) * fileNr + 1;
    return readGEXDicomSlices(*this, seriesNr, imageBase, [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readGEExciteInplanes() {
    const MrdcNumbers first = splitMrdcFileName(OverlayInplaneFirstFileName);
    if (!first.valid) {
        warningMessageBox(QStringLiteral("ERROR: Could not take the file numbers from the in-plane file name "
                                         "\"%1\"!")
                              .arg(OverlayInplaneFirstFileName),
                          QString());
        return false;
    }
    const qint64 sliceSamples = qint64(OverlayInplaneMatrixSizeX) * OverlayInplaneMatrixSizeY;
    for (int s = 0; s < NrOfSlices; s++) {
        const QString path = joinPath(OverlayInplaneFolder, mrdcFileName(first.runningNr + s, first.imageNr + s));
        const auto target = [this, sliceSamples, s](int) -> unsigned short* {
            return firstVolume ? firstVolume + s * sliceSamples : nullptr;
        };
        if (!readMrdcSlice(dicomFileBuffer, {path}, sliceSamples, timeOutMs, target))
            return false;
    }
    return true;
}

bool QtMendrelDoc::readFirstGEHDxtVolume() {
    hdxtFirstSliceFile.clear();
    hdxtLastSliceFile.clear();
    return readHDxtSlices(
        *this, qint64(hdxtSeriesNr) + 1, 1, [this] { return firstVolume; }, &hdxtFirstSliceFile, &hdxtLastSliceFile);
}

bool QtMendrelDoc::readNextGEHDxtVolume(int volume, int fileNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    const qint64 imageBase = qint64(NrOfSlices) * fileNr + 1;
    return readHDxtSlices(*this, hdxtSeriesNr + imageBase, imageBase,
                          [this, volume] { return scannerRunVolume(*this, volume); });
}
