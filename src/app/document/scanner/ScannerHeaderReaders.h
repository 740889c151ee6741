#pragma once
// The header readers of the Siemens IMA and GE data types: each takes the spatial calibration of
// a run from one file into the main window's functional document (slice thickness and gap, slice
// distance, field of view, pixel sizes). A file that does not open, or whose header holds values
// that can not be used, gets a warning and changes nothing.
#include <QString>

class QtMendrelDoc;

void readSiemensIMAHeader(const QString& fileName);
void readGEIFileHeader(const QString& fileName);
void readGEPFileHeader(const QString& fileName);

// The header step of run preparation for these data types (DataType upper-cased): the Siemens
// IMA run's first image file, the first expected GE I-file, or the GE Stanford run's P header
// text; other data types are left alone.
void readRunHeaderGeometry(QtMendrelDoc& doc, const QString& dataType, int patientNr, int runNr, int firstImageNr);
