// The spatial calibration of Siemens IMA and GE runs, from their image headers and the P-file
// header text.
#include "app/document/scanner/ScannerHeaderReaders.h"
#include "scanner/ScannerDataTypes.h"

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "core/ByteOrder.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "scanner/GeFiles.h"
#include "scanner/SiemensImaFiles.h"

#include <QFile>

namespace {

// A P-file header text is a page of key words; anything far larger is not one.
constexpr qint64 largestPHeaderBytes = 1 << 20;

// Each field of g is optional: one the header did not give leaves the document's present value as
// it was, so earlier values and header values can end up mixed.
void takeHeaderGeometry(QtMendrelDoc& d, const ScannerHeaderGeometry& g) {
    if (g.sliceThickness)
        d.SliceThickness = *g.sliceThickness;
    if (g.sliceGap)
        d.SliceGap = *g.sliceGap;
    if (g.fovRows)
        d.defaultFoVRows = *g.fovRows;
    if (g.fovCols)
        d.defaultFoVCols = *g.fovCols;
    if (g.pixelHeight)
        d.InplaneResolutionY = *g.pixelHeight;
    if (g.pixelWidth)
        d.InplaneResolutionX = *g.pixelWidth;
    // Worked out after both parts, whether or not the header gave them: a thickness of 3 from the
    // header with a gap of 0.5 already in the document gives a distance of 3.5.
    d.sliceDistance = d.SliceThickness + d.SliceGap;
}

// The file's first bytes (at most count), or a warning with openFailure.
bool readHeaderBytes(const QString& fileName, qint64 count, const QString& openFailure, QByteArray& bytes) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(openFailure, QString());
        return false;
    }
    // A file shorter than count gives a shorter array and still returns true, so the size of bytes
    // has to be judged after this call.
    bytes = file.read(count);
    return true;
}

// The last step of all three header readers: a parser's problem text is shown and its geometry
// dropped whole, so a half-filled result does not reach the document.
void takeParsed(QtMendrelDoc& d, const QString& problem, const ScannerHeaderGeometry& geometry) {
    if (!problem.isEmpty()) {
        warningMessageBox(problem, QString());
        return;
    }
    takeHeaderGeometry(d, geometry);
}

void readSiemensImaHeaderInto(QtMendrelDoc& d, const QString& fileName) {
    QByteArray bytes;
    if (!readHeaderBytes(fileName, siemensImaHeaderBytes, QStringLiteral("ERROR: Can not open .ima file !"), bytes))
        return;
    const Kestrion* window = getMainWindow();
    const bool big = window && window->dataByteOrder == byteorder::bigEndian;
    ScannerHeaderGeometry geometry;
    // The document's matrix size goes into the parse, so ResolutionX and ResolutionY must hold the
    // run's values before the header is read.
    const QString problem = parseSiemensImaHeader(bytes, fileName, big, d.ResolutionX, d.ResolutionY, geometry);
    takeParsed(d, problem, geometry);
}

void readGEIFileHeaderInto(QtMendrelDoc& d, const QString& fileName) {
    QByteArray bytes;
    if (!readHeaderBytes(fileName, geIFileHeaderBytes, QStringLiteral("ERROR: Can not open GE_I file !"), bytes))
        return;
    ScannerHeaderGeometry geometry;
    const QString problem = parseGEIFileHeader(bytes, fileName, geometry);
    takeParsed(d, problem, geometry);
}

void readGEPFileHeaderInto(QtMendrelDoc& d, const QString& fileName) {
    QByteArray bytes;
    // One byte over the limit is asked for, so that a file that is too large shows itself without
    // being read whole: 1048576 bytes pass, while a longer file gives 1048577 and is refused
    // below.
    if (!readHeaderBytes(fileName, largestPHeaderBytes + 1, QStringLiteral("ERROR: Can not open P header file !"),
                         bytes))
        return;
    if (bytes.size() > largestPHeaderBytes) {
        warningMessageBox(QStringLiteral("ERROR: The P header file \"%1\" is larger than %2 bytes: it is not a header "
                                         "text !")
                              .arg(fileName)
                              .arg(largestPHeaderBytes),
                          QString());
        return;
    }
    ScannerHeaderGeometry geometry;
    const QString problem = parseGEPFileHeaderText(QString::fromLatin1(bytes), fileName, geometry);
    takeParsed(d, problem, geometry);
}

// Null without a main window or without a functional document in it; the three public readers
// below then return with no warning.
QtMendrelDoc* functionalDocument() {
    const Kestrion* window = getMainWindow();
    return window ? window->functionalDoc : nullptr;
}

} // namespace

void readSiemensIMAHeader(const QString& fileName) {
    if (QtMendrelDoc* d = functionalDocument())
        readSiemensImaHeaderInto(*d, fileName);
}

void readGEIFileHeader(const QString& fileName) {
    if (QtMendrelDoc* d = functionalDocument())
        readGEIFileHeaderInto(*d, fileName);
}

void readGEPFileHeader(const QString& fileName) {
    if (QtMendrelDoc* d = functionalDocument())
        readGEPFileHeaderInto(*d, fileName);
}

void readRunHeaderGeometry(QtMendrelDoc& d, const QString& dataType, int patientNr, int runNr, int firstImageNr) {
    const ScannerDataTypeRow* row = scannerDataTypeNamed(dataType, true);
    switch (row ? row->headerCheck : ScannerHeaderCheck::None) {
    case ScannerHeaderCheck::SiemensIma:
        readSiemensImaHeaderInto(d, d.WatchFolder + siemensImaFileName(patientNr, runNr, firstImageNr));
        break;
    case ScannerHeaderCheck::GeIFile:
        // first() must not be called on an empty list; with no expected file the geometry stays as
        // it is.
        if (!d.expectedGEIFiles.isEmpty())
            readGEIFileHeaderInto(d, d.expectedGEIFiles.first());
        break;
    case ScannerHeaderCheck::GePFile:
        // A header name without a folder part is looked for in the watch folder; one with a folder
        // part is used as it stands.
        readGEPFileHeaderInto(d, getDirectory(d.PFileHeader).isEmpty() ? d.WatchFolder + d.PFileHeader : d.PFileHeader);
        break;
    default: // the other types' geometry comes from the settings or from their own headers
        break;
    }
}
