#pragma once
// Renaming a folder of DICOM files after what their headers say: patient name, series,
// acquisition and instance number ("PAT01-0004-0001-0127.dcm").

#include <QString>

struct DicomRenamingFields {
    int seriesNumber = -1;
    int acquisitionNumber = -1;
    int instanceNumber = -1;
    QString patientName;
};

// Reads the four fields from the file's header. False when the file does not open ("Error: File
// "…" not found!") or is no DICOM file ("ERROR: File "…" is not a DICOM file!"), both after a
// warning box, and, silently, when a field is missing or only follows the pixel data.
bool readDicomFieldsForRenaming(const QString& fileName, DicomRenamingFields& fields);

// The new bare file name of a probed file; each number printed with at least four digits. The
// patient name comes from an outside file: without its padding blanks it keeps letters, digits, '-', '_', '.' and '^', every
// other character becomes '_', and it is cut to 64 characters, so that the name never leaves the
// folder. Empty when no usable name results (an empty name, "." or "..").
QString dicomRenamingFileName(const DicomRenamingFields& fields);

struct DicomRenamingSummary {
    int filesFound = 0; // regular files of the folder
    int renamed = 0;
    int collisions = 0; // files whose new name another file already had; they keep their names
};

// Renames every DICOM file of the folder (with or without a closing '/'); sub-folders, symbolic
// links and hidden files are left alone, the file list is complete before the first rename, and
// no rename ever replaces an existing file.
DicomRenamingSummary renameDicomFilesInFolder(const QString& folder);
