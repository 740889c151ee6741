// The document's readers of Siemens IMA files: one slice per file, or square mosaics of slices,
// each file a 6144-byte header (skipped here; its calibration is read once per run) followed by
// the samples.
#include "app/document/QtMendrelDoc.h"

#include "app/document/scanner/ScannerRunVolume.h"
#include "app/document/scanner/ScannerSampleReads.h"

#include "core/ByteOrder.h"
#include "core/MessageBoxes.h"
#include "scanner/SiemensImaFiles.h"
#include "core/TextHelpers.h"

#include <new>
#include <vector>

namespace {

constexpr int imaPollMs = 100;
constexpr int imaSliceSettleMs = 10;
constexpr int imaMosaicSettleMs = 30;

// Slice s of the volume from the file (patient, study, image + s).
bool readImaSlices(const QtMendrelDoc& doc, int patientId, int studyNr, int imageNr,
                   const SampleDestination& destination) {
    // All names are built before the first wait: image number 41 with 3 slices gives files 41, 42
    // and 43, in slice order. The sum is taken in 64 bits so that it can not overflow an int.
    SliceFiles files;
    for (int s = 0; s < doc.NrOfSlices; s++)
        files.paths.append(joinPath(doc.WatchFolder, siemensImaFileName(patientId, studyNr, qint64(imageNr) + s)));
    files.headerBytes = siemensImaHeaderBytes;
    files.sliceSamples = qint64(doc.ResolutionX) * doc.ResolutionY;
    files.swap = dataSwapsSamples();
    files.pollMs = imaPollMs;
    files.settleMs = imaSliceSettleMs;
    files.timeOutMs = doc.timeOutMs;
    return readSliceFiles(files, destination);
}

// Waits for one mosaic file and reads its samples, swapped as the run asks, into mosaic.
bool readImaMosaicFile(const HeaderlessFileRequest& request, QString& readyPath, std::vector<char>& bytes,
                       std::vector<uint16_t>& mosaic) {
    if (!waitForSamples(request, &readyPath))
        return false;
    // The request alone sets the amount read, so the caller must size both buffers to match it.
    // For a 384 x 384 mosaic that is 301056 - 6144 = 294912 bytes, or 147456 samples.
    const qint64 sampleBytes = request.readyBytes - request.headerBytes;
    if (!readFileBytes(readyPath, request.headerBytes, sampleBytes, bytes.data())) {
        warningMessageBox(QStringLiteral("ERROR: Can not open file !"), QString());
        return false;
    }
    byteorder::copySamples16(mosaic.data(), bytes.data(), mosaic.size(), dataSwapsSamples());
    return true;
}

// A volume from its mosaic file (patient, study, image) and, when one mosaic does not hold all
// slices, from the second file (patient, study, image + the run's acquired volumes).
bool readImaMosaicVolume(QtMendrelDoc& doc, int patientId, int studyNr, int imageNr, int resolution,
                         const SampleDestination& destination) {
    // The layout is checked before anything is allocated or waited for, so a refused one fails at
    // once with its message.
    SiemensMosaicPlan plan;
    const QString problem = siemensMosaicPlan(resolution, doc.ResolutionX, doc.ResolutionY, doc.NrOfSlices,
                                              doc.mosaicImagesPerFile, doc.mosaicFilesPerVolume, plan);
    if (!problem.isEmpty()) {
        warningMessageBox(problem, QString());
        return false;
    }
    const std::size_t mosaicSamples = std::size_t(resolution) * std::size_t(resolution);
    std::vector<uint16_t> mosaic;
    std::vector<char> bytes;
    try {
        mosaic.assign(mosaicSamples, 0);
        bytes.resize(mosaicSamples * 2);
    } catch (const std::bad_alloc&) {
        fatalExit();
    }
    // One clock runs across both waits of a volume, so time spent on the first file counts towards
    // the time-out of the second.
    QElapsedTimer stopwatch;
    stopwatch.start();
    HeaderlessFileRequest request;
    request.readyBytes = siemensImaHeaderBytes + 2 * qint64(mosaicSamples);
    request.headerBytes = siemensImaHeaderBytes;
    request.exactSize = true;
    request.pollMs = imaPollMs;
    request.settleMs = imaMosaicSettleMs;
    request.timeOutMs = doc.timeOutMs;
    request.stopwatch = &stopwatch;
    const QString name = siemensImaFileName(patientId, studyNr, imageNr);
    const bool searchList = doc.WatchFolder.isEmpty() && !doc.watchFolders.isEmpty();
    if (searchList) {
        for (const QString& folder : doc.watchFolders)
            request.candidates.append(folder + name);
    } else {
        request.path = joinPath(doc.WatchFolder, name);
    }
    QString readyPath;
    if (!readImaMosaicFile(request, readyPath, bytes, mosaic))
        return false;
    // The candidates were added in the order of watchFolders, so the index of the ready file is
    // that of its folder. Keeping that folder sends the second file and later volumes straight to
    // it. WatchFolder is tested again because the wait runs the event loop: a folder set meanwhile
    // is kept.
    if (searchList && doc.WatchFolder.isEmpty())
        doc.WatchFolder = doc.watchFolders.value(static_cast<int>(request.candidates.indexOf(readyPath)));
    const std::size_t sliceSamples = std::size_t(doc.ResolutionX) * doc.ResolutionY;
    // Asked for only after the wait, since the document may have changed its volumes while the
    // event loop ran.
    unsigned short* volume = destination();
    if (!volume)
        return false;
    cutSiemensMosaic(mosaic.data(), resolution, plan.tilesPerRow, doc.ResolutionX, doc.ResolutionY, plan.firstFileTiles,
                     volume);
    if (doc.mosaicFilesPerVolume < 2)
        return true;
    // The second file: only in the folder where the first was, on the first file's stopwatch.
    request.candidates.clear();
    // The second files are numbered after the first files of the whole run: with 10 acquired
    // volumes, image 3 has its second file at 13.
    request.path =
        joinPath(doc.WatchFolder, siemensImaFileName(patientId, studyNr, qint64(imageNr) + doc.scannerNrOfVolumes));
    if (!readImaMosaicFile(request, readyPath, bytes, mosaic))
        return false;
    // The second wait ran the event loop too, so the earlier pointer may no longer be valid.
    volume = destination();
    if (!volume)
        return false;
    // These slices follow those of a full first mosaic: with 36 tiles per mosaic and 64 x 64
    // slices they start at sample 36 x 4096 = 147456. A second file without tiles is still waited
    // for and read, but nothing is cut from it.
    if (plan.secondFileTiles > 0)
        cutSiemensMosaic(mosaic.data(), resolution, plan.tilesPerRow, doc.ResolutionX, doc.ResolutionY,
                         plan.secondFileTiles, volume + std::size_t(plan.tilesPerMosaic) * sliceSamples);
    return true;
}

} // namespace

bool QtMendrelDoc::readFirstSiemensIMAVolume(int patientId, int studyNr, int imageNr) {
    return readImaSlices(*this, patientId, studyNr, imageNr, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextSiemensIMAVolume(int volume, int patientId, int studyNr, int imageNr) {
    // The volume is tested before the wait, so a number outside the run fails at once and without
    // a warning; the function passed on looks it up again for each slice.
    if (!scannerRunVolume(*this, volume))
        return false;
    return readImaSlices(*this, patientId, studyNr, imageNr,
                         [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readFirstSiemensMosaicVolume(int patientId, int studyNr, int imageNr, int mosaicResolution) {
    return readImaMosaicVolume(*this, patientId, studyNr, imageNr, mosaicResolution, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextSiemensMosaicVolume(int volume, int patientId, int studyNr, int imageNr,
                                               int mosaicResolution) {
    if (!scannerRunVolume(*this, volume))
        return false;
    return readImaMosaicVolume(*this, patientId, studyNr, imageNr, mosaicResolution,
                               [this, volume] { return scannerRunVolume(*this, volume); });
}
