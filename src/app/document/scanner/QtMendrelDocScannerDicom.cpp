// The document's DICOM readers (one file per slice, Siemens mosaics, in-plane images) and the
// slice geometry taken from DICOM headers and the Siemens protocol text.
#include "app/document/QtMendrelDoc.h"

#include "app/document/scanner/ScannerRunVolume.h"

#include "core/ByteOrder.h"
#include "scanner/DicomFileWait.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionScanner.h"
#include "core/MessageBoxes.h"
#include "scanner/SiemensProtocol.h"
#include "core/TextHelpers.h"

#include <functional>

namespace {

constexpr int pollMs = 100;
constexpr int sliceSettleMs = 10;
constexpr int mosaicSettleMs = 30;

// What the readers take from the main window.
struct ScannerContext {
    QString namePrefix;
    int numberWidth = -1;
    int dataByteOrder = byteorder::littleEndian;
    int machineByteOrder = byteorder::nativeCode();
};

// Without a main window the defaults stay: an empty prefix, a number width of -1, little-endian
// data and the machine's own byte order.
ScannerContext scannerContext() {
    ScannerContext context;
    if (const Kestrion* window = getMainWindow()) {
        context.namePrefix = window->dicomNamePrefix;
        context.numberWidth = window->dicomNumberWidth;
        context.dataByteOrder = window->dataByteOrder;
        context.machineByteOrder = window->machineByteOrder;
    }
    return context;
}

// The volume a slice goes to, looked up only once its file is complete: the waits run the event
// loop, and the document may have been changed meanwhile.
using Destination = std::function<unsigned short*()>;

// The result is false in every case, so that a reader can return it directly; an empty message
// means that it fails without a warning box.
bool reportIncomplete(const DicomFile& file, qint64 pixelBytes, bool mosaic) {
    const QString message = dicomFileMessage(file, pixelBytes, mosaic);
    if (!message.isEmpty())
        warningMessageBox(message, QString());
    return false;
}

// The byte order of a file's samples: its transfer syntax's; for a file without one, the order its
// data set shows (byTag) or the run's setting.
int sampleByteOrder(const DicomFile& file, bool byTag, const ScannerContext& context) {
    // The condition groups as (byteOrderFromSyntax or byTag). Of the slice readers only the first
    // volume passes byTag as true; for later volumes and in-plane images a file without a syntax
    // follows the run's setting.
    return file.byteOrderFromSyntax || byTag ? file.pixels.byteOrder : context.dataByteOrder;
}

// The request of the single-slice readers: one candidate, whose path is rewritten in place for
// every file, so that reading a run's slice files allocates nothing per file.
DicomFileRequest& sliceRequest(int timeOutMs, qint64 readyBytes, qint64 sliceSamples) {
    // The reference returned is to one request per thread, so each call refills the fields that an
    // earlier caller on that thread still refers to.
    thread_local DicomFileRequest request;
    // The readers write their path straight into candidates[0], so that entry has to exist before
    // the request is handed out.
    if (request.candidates.size() != 1)
        request.candidates = QStringList(QString());
    request.readyBytes = readyBytes;
    request.pollMs = pollMs;
    request.settleMs = sliceSettleMs;
    request.timeOutMs = timeOutMs;
    // Samples take two bytes: a 64 x 64 slice has 4096 samples and needs 8192 bytes.
    request.pixelBytes = sliceSamples * 2;
    return request;
}

// Waits for the single-slice file of the request (read into buffer) and copies its slice into
// slice index of the destination; the samples are swapped when their byte order differs from the
// machine's.
bool readDicomSlice(QByteArray& buffer, const DicomFileRequest& request, qint64 sliceSamples, int index, bool byTag,
                    const ScannerContext& context, const Destination& destination) {
    if (sliceSamples < 0)
        return false; // a negative matrix size from the settings
    const DicomFile file = waitForDicomFile(request, buffer);
    if (file.state != DicomFileState::Complete)
        return reportIncomplete(file, request.pixelBytes, false);
    unsigned short* volume = destination();
    if (!volume)
        return false;
    // Slices lie one after another in the volume: with 4096 samples per slice, index 3 starts at
    // sample 12288.
    byteorder::copySamples16(volume + index * sliceSamples, file.bytes.constData() + file.pixels.offset,
                             static_cast<std::size_t>(sliceSamples),
                             sampleByteOrder(file, byTag, context) != context.machineByteOrder);
    return true;
}

} // namespace

bool QtMendrelDoc::readFirstDicomVolume() {
    const ScannerContext context = scannerContext();
    // Widening the first factor makes the whole product 64-bit, so a large matrix does not
    // overflow int.
    const qint64 sliceSamples = qint64(ResolutionX) * ResolutionY;
    DicomFileRequest& request = sliceRequest(timeOutMs, 0, sliceSamples);
    for (int s = 0; s < NrOfSlices; s++) {
        // The volume number stays fixed while the image number counts the slices: with a first
        // image number of 1 and 20 slices, the files 1 to 20 are read in turn.
        writeDicomScannerFilePath(request.candidates[0], WatchFolder, context.namePrefix, DicomNameDelimiter,
                                  DicomFirstVolumeNr, DicomFirstImageNr + s, context.numberWidth, DicomNameExtension);
        // The first slice that fails ends the reading; slices copied before it remain in
        // firstVolume.
        if (!readDicomSlice(dicomFileBuffer, request, sliceSamples, s, true, context, [this] { return firstVolume; }))
            return false;
    }
    return true;
}

bool QtMendrelDoc::readNextDicomVolume(int volume, int fileNr) {
    // Looked up here only to fail at once, before any waiting, when the volume has no buffer. The
    // pointer is not kept, because the lambda below asks for it again after each wait.
    if (!scannerRunVolume(*this, volume))
        return false;
    const ScannerContext context = scannerContext();
    const qint64 sliceSamples = qint64(ResolutionX) * ResolutionY;
    DicomFileRequest& request = sliceRequest(timeOutMs, 0, sliceSamples);
    for (int s = 0; s < NrOfSlices; s++) {
        // fileNr selects the file and volume the destination, so the two may differ. With a first
        // volume number of 5, fileNr 2 reads the files of volume 7, whose image numbers start
        // again at DicomFirstImageNr.
        writeDicomScannerFilePath(request.candidates[0], WatchFolder, context.namePrefix, DicomNameDelimiter,
                                  DicomFirstVolumeNr + fileNr, DicomFirstImageNr + s, context.numberWidth,
                                  DicomNameExtension);
        if (!readDicomSlice(dicomFileBuffer, request, sliceSamples, s, false, context,
                            [this, volume] { return scannerRunVolume(*this, volume); }))
            return false;
    }
    return true;
}

namespace {

// Waits for the mosaic file with the given image field (in the watch folder, or in the folders of
// the watch-folder list) and cuts it into the destination volume.
bool readDicomMosaic(QtMendrelDoc& doc, int imageField, const Destination& destination) {
    const MosaicGeometry geometry{doc.MosaicResolutionX, doc.MosaicResolutionY, doc.ResolutionX, doc.ResolutionY,
                                  doc.NrOfSlices};
    // The sizes are checked before the wait, so that unusable settings are reported at once and
    // not after a file has arrived.
    const QString problem = mosaicGeometryProblem(geometry);
    if (!problem.isEmpty()) {
        warningMessageBox(problem, QString());
        return false;
    }
    const ScannerContext context = scannerContext();
    // A mosaic holds a whole volume, so here the volume number in the name is constant and the
    // image field tells the volumes apart.
    const QString name = dicomScannerFileName(context.namePrefix, doc.DicomNameDelimiter, doc.DicomFirstVolumeNr,
                                              imageField, context.numberWidth, doc.DicomNameExtension);
    // The list counts only while WatchFolder is empty; a folder already set is the single place
    // searched.
    const bool searchList = doc.WatchFolder.isEmpty() && !doc.watchFolders.isEmpty();
    const QStringList folders = searchList ? doc.watchFolders : QStringList{doc.WatchFolder};

    DicomFileRequest request;
    for (const QString& folder : folders)
        request.candidates.append(joinPath(folder, name));
    // The size is that of the whole mosaic, not of one slice: 384 x 384 samples make 294912 bytes.
    request.readyBytes = 2 * qint64(geometry.mosaicColumns) * geometry.mosaicRows;
    request.pollMs = pollMs;
    request.settleMs = mosaicSettleMs;
    request.timeOutMs = doc.timeOutMs;
    request.pixelBytes = request.readyBytes;
    const DicomFile file = waitForDicomFile(request, doc.dicomFileBuffer);
    if (file.state != DicomFileState::Complete)
        return reportIncomplete(file, request.pixelBytes, true);
    // The folder where the file turned up becomes the run's WatchFolder, so later mosaics are
    // looked for only there. Candidates were appended in the order of folders, which lets one
    // index serve both lists. WatchFolder is tested again because it may have been set during the
    // wait.
    if (searchList && doc.WatchFolder.isEmpty())
        doc.WatchFolder = folders.value(static_cast<int>(request.candidates.indexOf(file.path)));
    unsigned short* volume = destination();
    if (!volume)
        return false;
    // Unlike the slice readers, this takes the byte order found for the file's pixels in every
    // case and does not consult the run's setting.
    cutMosaic(file.bytes.constData() + file.pixels.offset, file.pixels.byteOrder != context.machineByteOrder, geometry,
              volume);
    return true;
}

} // namespace

bool QtMendrelDoc::readFirstDicomMosaicVolume() {
    return readDicomMosaic(*this, DicomFirstImageNr, [this] { return firstVolume; });
}

bool QtMendrelDoc::readNextDicomMosaicVolume(int volume, int fileNr) {
    if (!scannerRunVolume(*this, volume))
        return false;
    // Each volume is one file, so fileNr advances the image field: a first image number of 1 and
    // fileNr 4 give image field 5.
    return readDicomMosaic(*this, DicomFirstImageNr + fileNr, [this, volume] { return scannerRunVolume(*this, volume); });
}

bool QtMendrelDoc::readDicomInplanes() {
    const InplaneNaming naming = splitInplaneFileName(OverlayInplaneFirstFileName, DicomNameDelimiter);
    if (!naming.valid) {
        warningMessageBox(
            QStringLiteral("ERROR: Could not split file name, delimiter %1 not found!").arg(DicomNameDelimiter),
            QString());
        return false;
    }
    const ScannerContext context = scannerContext();
    // Slices are spaced by the in-plane matrix, not the run's, so firstVolume must have been
    // allocated with the in-plane sizes before this call.
    const qint64 sliceSamples = qint64(OverlayInplaneMatrixSizeX) * OverlayInplaneMatrixSizeY;
    // In contrast to the volume readers, which pass 0, the ready size here is that of a full
    // slice.
    DicomFileRequest& request = sliceRequest(timeOutMs, sliceSamples * 2, sliceSamples);
    for (int s = 0; s < NrOfSlices; s++) {
        request.candidates[0] =
            joinPath(OverlayInplaneFolder, inplaneFileName(naming, DicomNameDelimiter, s, DicomNameExtension));
        if (!readDicomSlice(dicomFileBuffer, request, sliceSamples, s, false, context, [this] { return firstVolume; }))
            return false;
    }
    return true;
}

bool QtMendrelDoc::setSliceCenterFromDicomPosition(const QString& position, int which) {
    // Text without three numbers is refused before anything is written, so the former centre
    // stays.
    if (!dicomTextHoldsNumbers(position, 3))
        return false;
    float values[3];
    splitDicomNumbers(position, values, 3);
    // 1 selects the first slice and 2 the last; for another value the text is still checked and
    // true returned, but nothing is stored.
    float* target = which == 1 ? slice1Center : which == 2 ? sliceNCenter : nullptr;
    if (target)
        for (int i = 0; i < 3; i++)
            target[i] = values[i];
    return true;
}

bool QtMendrelDoc::setSliceDirectionsFromDicomOrientation(const QString& orientation) {
    if (!dicomTextHoldsNumbers(orientation, 6))
        return false;
    float values[6];
    splitDicomNumbers(orientation, values, 6);
    // The first three numbers are the row direction, the last three the column direction:
    // 1\0\0\0\1\0 gives (1, 0, 0) and (0, 1, 0).
    for (int i = 0; i < 3; i++) {
        rowDirection[i] = values[i];
        columnDirection[i] = values[3 + i];
    }
    return true;
}

bool QtMendrelDoc::calcSiemensMosaicSliceCenters(const QString& fileName) {
    Kestrion* window = getMainWindow();
    DicomHeaderInfo withoutWindow;
    // With a main window its shared header record is overwritten, even when the file then turns
    // out to be from another manufacturer; the local record only stands in when there is no
    // window.
    DicomHeaderInfo& info = window ? *window->dicomHeaderInfo : withoutWindow;
    if (!readDicomHeader(fileName, info))
        return false;
    float corner[3];
    splitDicomNumbers(QString::fromLatin1(info.imagePositionPatient), corner, 3);
    if (!QString::fromLatin1(info.manufacturer).contains(QLatin1String("siemens"), Qt::CaseInsensitive))
        return false;
    // The row and column directions, pixel sizes, thickness and gap come from the document, not
    // from this header, so they must be set before the call. Slices are spaced by thickness plus
    // gap: 3 mm and 0.75 mm give 3.75 mm.
    mosaicSliceCenters(corner, rowDirection, columnDirection, info.columns, info.rows, InplaneResolutionX,
                       InplaneResolutionY, NrOfSlices, SliceThickness + SliceGap, slice1Center, sliceNCenter);
    return true;
}

bool QtMendrelDoc::readSiemensAsciiProtocol(const QString& fileName) {
    // The record starts with the document's current values, so that whatever the protocol reader
    // does not set is written back unchanged.
    SiemensProtocolValues values;
    values.tr = TR;
    values.interSliceTime = InterSliceTime;
    values.te = TE;
    for (int i = 0; i < 3; i++) {
        values.slice1Center[i] = slice1Center[i];
        values.sliceNCenter[i] = sliceNCenter[i];
    }
    values.sliceAcquisitionOrder = SliceAcquisitionOrder;
    values.sliceAcquisitionOrderVerified = SliceAcquisitionOrderVerified;
    const bool found = readSiemensProtocolFile(fileName, NrOfSlices, values);
    // The values are copied back whether or not the reader reported success; the caller learns the
    // outcome only from the result.
    TR = values.tr;
    InterSliceTime = values.interSliceTime;
    TE = values.te;
    for (int i = 0; i < 3; i++) {
        slice1Center[i] = values.slice1Center[i];
        sliceNCenter[i] = values.sliceNCenter[i];
    }
    SliceAcquisitionOrder = values.sliceAcquisitionOrder;
    SliceAcquisitionOrderVerified = values.sliceAcquisitionOrderVerified;
    return found;
}
