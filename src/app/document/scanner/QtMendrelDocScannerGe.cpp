// The document's readers of GE's big-endian raw files: I-files (one slice per file in numbered
// series folders, the run's paths listed before its first volume), MR in-plane files and the
// Stanford volume files that grow slice by slice.
#include "QtMendrelDoc.h"

#include "ScannerRunVolume.h"
#include "ScannerSampleReads.h"

#include "AtomicFile.h"
#include "ByteOrder.h"
#include "GeFiles.h"
#include "MessageBoxes.h"
#include "TextHelpers.h"

#include <QFileInfo>

#include <vector>

namespace {

constexpr int gePollMs = 100;
constexpr int geSettleMs = 10;

// GE samples are big-endian whatever the run's byte-order setting.
bool geSwapsSamples() {
    return byteorder::nativeCode() != byteorder::bigEndian;
}

// Slice s from the I-file paths[first + s], which must be exactly header and one slice long.
bool readIFileSlices(const QtMendrelDoc& doc, const QStringList& paths, qint64 first, qint64 sliceSamples, int settleMs,
                     const SampleDestination& destination) {
    if (sliceSamples <= 0 || first < 0 || first + doc.NrOfSlices > paths.size())
        return false;
    HeaderlessFileRequest request;
    request.readyBytes = geIFileHeaderBytes + 2 * sliceSamples;
    request.headerBytes = geIFileHeaderBytes;
    request.exactSize = true;
    request.pollMs = gePollMs;
    request.settleMs = settleMs;
    request.timeOutMs = doc.timeOutMs;
    SliceRead read;
    read.headerBytes = geIFileHeaderBytes;
    read.sliceSamples = sliceSamples;
    read.swap = geSwapsSamples();
    std::vector<char> bytes;
    for (int s = 0; s < doc.NrOfSlices; s++) {
        request.path = paths[first + s];
        if (!waitForSamples(request))
            return false;
        read.path = request.path;
        read.target = s;
        if (!readSlice(read, bytes, destination))
            return false;
    }
    return true;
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
    return readIFileSlices(*this, expectedGEIFiles, listIndex, qint64(ResolutionX) * ResolutionY, geSettleMs,
                           [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextGEIVolume(int volume, int listIndex) {
    if (!scannerRunVolume(*this, volume))
        return false;
    return readIFileSlices(*this, expectedGEIFiles, listIndex, qint64(ResolutionX) * ResolutionY, geSettleMs,
                           [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readGEIInplanes() {
    QStringList paths;
    for (int s = 0; s < NrOfSlices; s++)
        paths.append(OverlayInplaneFolder + geInplaneIFileName(s));
    return readIFileSlices(*this, paths, 0, qint64(OverlayInplaneMatrixSizeX) * OverlayInplaneMatrixSizeY, 0,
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
    HeaderlessFileRequest request;
    request.readyBytes = fileBytes;
    request.headerBytes = fileBytes - sliceBytes;
    request.exactSize = true;
    request.pollMs = gePollMs;
    request.settleMs = 0;
    request.timeOutMs = timeOutMs;
    SliceRead read;
    read.headerBytes = request.headerBytes;
    read.sliceSamples = sliceBytes / 2;
    read.swap = geSwapsSamples();
    std::vector<char> bytes;
    for (int s = 0; s < NrOfSlices; s++) {
        request.path = OverlayInplaneFolder + geMRFileName(inplaneGEMRPrefix, inplaneGEMRFirstNumber, s);
        if (!waitForSamples(request))
            return false;
        read.path = request.path;
        read.target = s;
        if (!readSlice(read, bytes, [this] { return firstVolume; }))
            return false;
    }
    return true;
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
