#pragma once
// The DICOM header reader as the program calls it: with the main window's byte order.

#include "scanner/DicomHeader.h"

#include <QString>

// Parses the file into info (not reset first) and sets the main window's dataByteOrder to the
// byte order of the file's data set. False after a message box.
bool readDicomHeader(const QString& fileName, DicomHeaderInfo& info);
