// The scanner file readers over any bytes: the DICOM header parser with the numbers the run takes
// from its texts, the walk to the pixel data that decides whether a slice or a mosaic is complete
// (and the cut of a complete mosaic), the Siemens protocol text of a mosaic and the ANALYZE header.
// The run's own geometry (8 x 8 slices, four of them in a 16 x 16 mosaic) is that of the seeds.

#include "scanner/AnalyzeFiles.h"
#include "scanner/DicomFileWait.h"
#include "scanner/DicomHeader.h"
#include "FuzzSupport.h"
#include "scanner/SiemensProtocol.h"

#include <QSysInfo>

#include <vector>

namespace {

constexpr MosaicGeometry runMosaic{16, 16, 8, 8, 4};

void readHeader(const uint8_t* data, size_t size) {
    DicomHeaderInfo info;
    resetDicomHeaderInfo(info);
    const DicomHeaderResult result = parseDicomHeader(reinterpret_cast<const char*>(data), int64_t(size), info);
    if (result.status != DicomHeaderStatus::Parsed) {
        dicomHeaderMessage(result.status, QStringLiteral("fuzz.dcm"));
        return;
    }
    float corner[3];
    float directions[6];
    splitDicomNumbers(QString::fromLatin1(info.imagePositionPatient), corner, 3);
    splitDicomNumbers(QString::fromLatin1(info.imageOrientationPatient), directions, 6);
    float firstCentre[3];
    float lastCentre[3];
    mosaicSliceCenters(corner, directions, directions + 3, info.columns, info.rows, info.pixelSpacingX,
                       info.pixelSpacingY, runMosaic.slices, info.sliceThickness + info.spacingBetweenSlices,
                       firstCentre, lastCentre);
}

void readImage(const QByteArray& bytes) {
    const qint64 sliceBytes = 2 * qint64(runMosaic.columns) * runMosaic.rows;
    const qint64 mosaicBytes = 2 * qint64(runMosaic.mosaicColumns) * runMosaic.mosaicRows;
    for (const qint64 pixelBytes : {sliceBytes, mosaicBytes}) {
        DicomFile file;
        file.path = QStringLiteral("fuzz.dcm");
        file.bytes = bytes;
        classifyDicomFile(file, pixelBytes);
        if (file.state != DicomFileState::Complete || pixelBytes != mosaicBytes)
            continue;
        std::vector<uint16_t> volume(size_t(runMosaic.columns) * runMosaic.rows * runMosaic.slices);
        const int machineByteOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 2;
        cutMosaic(file.bytes.constData() + file.pixels.offset, file.pixels.byteOrder != machineByteOrder, runMosaic,
                  volume.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readHeader(data, size);
    const QByteArray bytes = inputBytes(data, size);
    readImage(bytes);

    SiemensProtocolValues protocol;
    parseSiemensProtocol(bytes, runMosaic.slices, protocol);

    QString byteOrderName;
    AnalyzeHeader analyze;
    parseAnalyzeHeader(bytes, QStringLiteral("fuzz.hdr"), byteOrderName, analyze);
    return 0;
}
