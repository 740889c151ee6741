// The run's high-resolution in-plane images, read by the file format of the in-plane data.
#include "QtMendrelDoc.h"

#include "MessageBoxes.h"

bool QtMendrelDoc::readHighResInplanes() {
    if (OverlayInplaneDataType.toUpper() != QLatin1String("DICOM")) {
        warningMessageBox(QStringLiteral("ERROR: Can not read high res inplanes - unknown file format \"%1\"!")
                              .arg(OverlayInplaneDataType),
                          QString());
        return false;
    }
    if (!readDicomInplanes())
        return false;
    createInplaneSlicePixmaps();
    return true;
}
