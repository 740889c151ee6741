// The document's readers of scanner files that hold nothing but samples: ANALYZE volumes (one
// numbered .img file per volume) and the Philips REC and 2dseq files that grow volume by volume.
#include "app/document/QtMendrelDoc.h"
#include "scanner/ScannerDataTypes.h"

#include "app/document/scanner/ScannerRunVolume.h"
#include "app/document/scanner/ScannerSampleReads.h"

#include "core/TextHelpers.h"
#include "scanner/AnalyzeFiles.h"

#include <vector>

namespace {

using Destination = SampleDestination;

bool isAnalyzeType(const QString& dataType) {
    const ScannerDataTypeRow* row = scannerDataTypeNamed(dataType, false);
    return row && row->read == ScannerVolumeRead::Analyze;
}

// An ANALYZE volume file: every slice in file order, after a wait for the whole volume (once, or
// before every slice for the first volume).
bool readAnalyzeVolume(QtMendrelDoc& doc, int imageNr, bool firstVolume, const Destination& destination) {
    if (!isAnalyzeType(doc.DataType))
        return false;
    const qint64 sliceSamples = qint64(doc.ResolutionX) * doc.ResolutionY;
    const bool transformed = scannerDataTypeNamed(doc.DataType, false)->imageTransformation;
    HeaderlessFileRequest request;
    request.path = joinPath(doc.WatchFolder, analyzeVolumeFileName(doc.analyzeFilePrefix, imageNr));
    request.readyBytes = sliceSamples * 2 * doc.NrOfSlices;
    request.pollMs = firstVolume ? 100 : 50;
    request.settleMs = firstVolume ? 10 : 5;
    request.timeOutMs = doc.timeOutMs;
    SliceRead read;
    read.path = request.path;
    read.sliceSamples = sliceSamples;
    read.swap = dataSwapsSamples();
    read.transformation = transformed ? doc.ImageTransformation : 0;
    read.columns = doc.ResolutionX;
    read.rows = doc.ResolutionY;
    std::vector<char> bytes;
    for (int s = 0; s < doc.NrOfSlices; s++) {
        if ((firstVolume || s == 0) && !waitForSamples(request))
            return false;
        read.fileSlice = s;
        read.target = s;
        if (!readSlice(read, bytes, destination))
            return false;
    }
    return true;
}

// Acquired volume f of a growing run file; the file's slices go to the destination last first.
bool readGrowingFileVolume(const QtMendrelDoc& doc, const QString& path, int acquiredVolume, bool firstVolume,
                           const Destination& destination) {
    const qint64 sliceSamples = qint64(doc.ResolutionX) * doc.ResolutionY;
    const qint64 firstSlice = qint64(doc.NrOfSlices) * acquiredVolume;
    HeaderlessFileRequest request;
    request.path = path;
    request.pollMs = firstVolume ? 100 : 50;
    request.settleMs = firstVolume ? 10 : 5;
    request.timeOutMs = doc.timeOutMs;
    SliceRead read;
    read.path = path;
    read.sliceSamples = sliceSamples;
    std::vector<char> bytes;
    for (int s = 0; s < doc.NrOfSlices; s++) {
        // Every slice of the volume must be there before it is read, not only its first one: a
        // volume read from a file the scanner is still writing would mix old and new samples.
        request.readyBytes = (firstVolume ? firstSlice + s + 1 : firstSlice + doc.NrOfSlices) * sliceSamples * 2;
        if ((firstVolume || s == 0) && !waitForSamples(request))
            return false;
        read.fileSlice = firstSlice + s;
        read.target = doc.NrOfSlices - 1 - s;
        if (!readSlice(read, bytes, destination))
            return false;
    }
    return true;
}

} // namespace

bool QtMendrelDoc::readFirstAnalyzeVolume() {
    return readAnalyzeVolume(*this, GEFirstImageNr, true, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextAnalyzeVolume(int volume, int fileNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    return readAnalyzeVolume(*this, GEFirstImageNr + fileNr, false,
                             [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readAnalyzeInplanes() {
    const qint64 sliceSamples = qint64(OverlayInplaneMatrixSizeX) * OverlayInplaneMatrixSizeY;
    HeaderlessFileRequest request;
    request.path = joinPath(OverlayInplaneFolder, OverlayInplaneFirstFileName);
    request.readyBytes = sliceSamples * 2 * NrOfSlices;
    request.pollMs = 100;
    request.settleMs = 0;
    request.timeOutMs = timeOutMs;
    SliceRead read;
    read.path = request.path;
    read.sliceSamples = sliceSamples;
    read.swap = dataSwapsSamples();
    read.openFailure = QStringLiteral("ERROR: Can not open file: \"%1\" !").arg(request.path);
    std::vector<char> bytes;
    for (int s = 0; s < NrOfSlices; s++) {
        if (!waitForSamples(request))
            return false;
        read.fileSlice = s;
        read.target = s;
        if (!readSlice(read, bytes, [this] { return firstVolume; }))
            return false;
    }
    return true;
}

bool QtMendrelDoc::readFirstPhilipsRECVolume() {
    return readGrowingFileVolume(*this, runFirstFileName(*this), 0, true, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextPhilipsRECVolume(int volume, int fileNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    return readGrowingFileVolume(*this, runFirstFileName(*this), fileNr, false,
                                 [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readFirst2dseqVolume() {
    return readGrowingFileVolume(*this, runFirstFileName(*this), 0, true, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNext2dseqVolume(int volume, int fileNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    return readGrowingFileVolume(*this, runFirstFileName(*this), fileNr, false,
                                 [this, volume] { return scannerRunVolume(*this, volume); });
}
