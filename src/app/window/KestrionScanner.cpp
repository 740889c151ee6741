/*
 * Hands out reset DICOM header records and passes the byte order met while parsing on to the main
 * window.
 */
#include "app/window/KestrionScanner.h"

#include "app/window/Kestrion.h"

std::shared_ptr<DicomHeaderInfo> Kestrion::newDicomHeaderInfo() {
    auto info = std::make_shared<DicomHeaderInfo>();
    resetDicomHeaderInfo(*info);
    return info;
}

bool readDicomHeader(const QString& fileName, DicomHeaderInfo& info) {
    int detectedByteOrder = 0;
    const bool parsed = readDicomHeaderFile(fileName, info, &detectedByteOrder);
    // This does not depend on parsed: a failed parse can still change the window's byte order, and
    // 0 leaves it as it was.
    if (detectedByteOrder != 0)
        if (Kestrion* window = getMainWindow())
            window->dataByteOrder = detectedByteOrder;
    return parsed;
}
