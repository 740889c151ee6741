// The document's readers of GE's big-endian raw files: I-files (one slice per file in numbered
// series folders, the run's paths listed before its first volume), MR in-plane files and the
// Stanford volume files that grow slice by slice.
#include "app/document/QtMendrelDoc.h"

#include "app/document/scanner/ScannerRunVolume.h"
#include "app/document/scanner/ScannerSampleReads.h"

#include "core/AtomicFile.h"
#include "core/ByteOrder.h"
#include "scanner/GeFiles.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"

#include <QFileInfo>

#include <vector>

namespace {

constexpr int gePollMs = 100;
constexpr int geSettleMs = 10;

// GE samples are big-endian whatever the run's byte-order setting.
bool geSwapsSamples() {
    return byteorder::nativeCode() != byteorder::bigEndian;
}

// Slice s from the I-file paths[s], which must be exactly header and one slice long.
bool readIFileSlices(const QtMendrelDoc& doc, const QStringList& paths, qint64 sliceSamples, int settleMs,
                     const SampleDestination& destination) {
    SliceFiles files;
    files.paths = paths;
    files.headerBytes = geIFileHeaderBytes;
    files.sliceSamples = sliceSamples;
    files.exactSize = true;
    files.swap = geSwapsSamples();
    files.pollMs = gePollMs;
    files.settleMs = settleMs;
    files.timeOutMs = doc.timeOutMs;
    return readSliceFiles(files, destination);
}

// The run's I-files of the volume whose first slice is list entry first.
QStringList volumeIFiles(const QtMendrelDoc& doc, qint64 first) {
    if (first < 0 || first + doc.NrOfSlices > doc.expectedGEIFiles.size())
        return QStringList();
    return doc.expectedGEIFiles.mid(first, doc.NrOfSlices);
}

// A Stanford volume file: slice s once the file holds s + 1 slices, into the slice counted from
// the end.
bool readStanfordVolume(const QtMendrelDoc& doc, const QString& path, const SampleDestination& destination) {
    const qint64 sliceSamples = qint64(doc.ResolutionX) * doc.ResolutionY;
    if (sliceSamples <= 0)
        return false;
    HeaderlessFileRequest request;
    request.path = path;
    request.pollMs = gePollMs;
    request.settleMs = geSettleMs;
    request.timeOutMs = doc.timeOutMs;
    SliceRead read;
    read.path = path;
    read.sliceSamples = sliceSamples;
    read.swap = geSwapsSamples();
    std::vector<char> bytes;
    for (int s = 0; s < doc.NrOfSlices; s++) {
        request.readyBytes = (s + 1) * sliceSamples * 2;
        if (!waitForSamples(request))
            return false;
        read.fileSlice = s;
        read.target = doc.NrOfSlices - 1 - s;
        if (!readSlice(read, bytes, destination))
            return false;
    }
    return true;
}

} // namespace

void QtMendrelDoc::writeExpectedGEIFileList(int count) {
    expectedGEIFiles = geIFilePaths(WatchFolder, GESeriesNr, GEFirstImageNr, count);
    QByteArray text;
    for (const QString& path : expectedGEIFiles)
        text += path.toLocal8Bit() + '\n';
    // The list is a courtesy for the scanner operator: a target folder that takes no file only
    // leaves it out.
    writeFileAtomically(TargetFolder + QStringLiteral("expected_GE_I_file_list.txt"), text);
}

bool QtMendrelDoc::readFirstGEIVolume(int listIndex) {
    const QStringList paths = volumeIFiles(*this, listIndex);
    return !paths.isEmpty() &&
           readIFileSlices(*this, paths, qint64(ResolutionX) * ResolutionY, geSettleMs, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextGEIVolume(int volume, int listIndex) {
    const QStringList paths = volumeIFiles(*this, listIndex);
    if (!scannerRunVolume(*this, volume) || paths.isEmpty())
        return false;
    return readIFileSlices(*this, paths, qint64(ResolutionX) * ResolutionY, geSettleMs,
                           [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readGEIInplanes() {
    QStringList paths;
    for (int s = 0; s < NrOfSlices; s++)
        paths.append(OverlayInplaneFolder + geInplaneIFileName(s));
    return readIFileSlices(*this, paths, qint64(OverlayInplaneMatrixSizeX) * OverlayInplaneMatrixSizeY, 0,
                           [this] { return firstVolume; });
}

bool QtMendrelDoc::readGEMRInplanes() {
    const qint64 sliceBytes = 2 * qint64(OverlayInplaneMatrixSizeX) * OverlayInplaneMatrixSizeY;
    if (sliceBytes <= 0)
        return false;
    // Every file of the series has the size of the first, its samples at its end.
    const QFileInfo first(OverlayInplaneFolder + geMRFileName(inplaneGEMRPrefix, inplaneGEMRFirstNumber, 0));
    const qint64 fileBytes = first.exists() ? first.size() : 0;
    if (fileBytes < sliceBytes) {
        if (first.exists())
            warningMessageBox(QStringLiteral("ERROR: The file \"%1\" holds %2 bytes, fewer than the %3 bytes of one "
                                             "in-plane slice !")
                                  .arg(first.filePath())
                                  .arg(fileBytes)
                                  .arg(sliceBytes),
                              QString());
        return false;
    }
    SliceFiles files;
    for (int s = 0; s < NrOfSlices; s++)
        files.paths.append(OverlayInplaneFolder + geMRFileName(inplaneGEMRPrefix, inplaneGEMRFirstNumber, s));
    files.headerBytes = fileBytes - sliceBytes;
    files.sliceSamples = sliceBytes / 2;
    files.exactSize = true;
    files.swap = geSwapsSamples();
    files.pollMs = gePollMs;
    files.settleMs = 0;
    files.timeOutMs = timeOutMs;
    return readSliceFiles(files, [this] { return firstVolume; });
}

bool QtMendrelDoc::readFirstGEStanfordVolume() {
    return readStanfordVolume(*this, geStanfordVolumeFileName(pFilePath, 0), [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextGEStanfordVolume(int volume, int fileNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    return readStanfordVolume(*this, geStanfordVolumeFileName(pFilePath, fileNr),
                              [this, volume] { return scannerRunVolume(*this, volume); });
}
