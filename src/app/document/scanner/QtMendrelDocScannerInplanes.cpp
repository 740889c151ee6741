// The run's high-resolution in-plane images, read by the file format of the in-plane data.
#include "app/document/QtMendrelDoc.h"

#include "core/MessageBoxes.h"

bool QtMendrelDoc::readHighResInplanes() {
    // The in-plane data type is compared as written in the settings.
    const QString& type = OverlayInplaneDataType;
    bool read = false;
    if (type == QLatin1String("DICOM") || type == QLatin1String("SIEMENS_DICOM_MOSAIC")) {
        read = readDicomInplanes();
    } else if (type == QLatin1String("PHILIPS_ANALYZE_DRIN") || type == QLatin1String("ANALYZE_NW")) {
        read = readAnalyzeInplanes();
    } else if (type == QLatin1String("GE_EXCITE_DICOM")) {
        read = readGEExciteInplanes();
    } else if (type == QLatin1String("GE_I")) {
        read = readGEIInplanes();
    } else if (type == QLatin1String("GE_MR")) {
        read = readGEMRInplanes();
    } else {
        warningMessageBox(QStringLiteral("ERROR: Can not read high res inplanes - unknown file format \"%1\"!")
                              .arg(OverlayInplaneDataType),
                          QString());
        return false;
    }
    // The slices that were read before a time-out are shown; the others stay black.
    createInplaneSlicePixmaps();
    return read;
}
