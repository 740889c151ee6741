#pragma once
// The DICOM header record and its parser: a small reader of the file structure that finds the
// byte order and value-representation mode itself and keeps the few elements the run needs.
// Pixel data are never read here.

#include <QString>

#include <cstdint>

struct DicomHeaderInfo {
    // Not reset: they describe the file parsed last.
    int byteOrder = 1;        // of the file meta group, or of the data set without one (1 LE, 2 BE)
    int dataSetByteOrder = 1; // from the pixel-data search
    bool explicitVR = false;  // from the pixel-data search

    int columns = -1;
    int rows = -1;
    float pixelSpacingX = 0; // mm, second value of Pixel Spacing (width of a pixel)
    float pixelSpacingY = 0; // mm, first value of Pixel Spacing (height of a pixel)
    float sliceThickness = 0;
    float spacingBetweenSlices = 0; // the slice thickness when the file has no (0018,0088)
    float sliceDistance = -1.0f;
    int bitsAllocated = 0;
    // Texts: at most the stated characters, NUL-terminated; "<skipped>" when the value was longer.
    char repetitionTime[11] = {};
    char imageType[101] = {};
    char modality[11] = {};
    char manufacturer[51] = {};
    char manufacturerModelName[51] = {};
    char institutionName[51] = {};
    char studyDescription[51] = {};
    char seriesDescription[51] = {};
    char patientName[51] = {};
    char patientPosition[11] = {};
    char imagePositionPatient[151] = {};
    char imageOrientationPatient[151] = {};
    char numberOfTemporalPositions[11] = {};
    char magneticFieldStrength[11] = {};
    int seriesNumber = -1;
    int acquisitionNumber = -1;
    int instanceNumber = -1;
};

// Sets every field but the three byte-order fields to its initial value.
void resetDicomHeaderInfo(DicomHeaderInfo& info);

enum class DicomHeaderStatus {
    Parsed,
    NotDicom,                  // no pixel-data tag within the search window
    ShortPreamble,             // the file is shorter than 128 bytes
    NoMetaGroup,               // DICM present, but the first element is not of group 0002
    ReadPastEnd,               // an element runs past the data, or a length above the limit
    InconsistentRows,          // (0028,0010) with a length other than 2
    InconsistentColumns,       // (0028,0011)
    InconsistentBitsAllocated, // (0028,0100)
    // Values the run's geometry can not be built from: they refuse the file like a damaged one.
    UnusableRows,                // (0028,0010) of 0
    UnusableColumns,             // (0028,0011) of 0
    UnsupportedBitsAllocated,    // (0028,0100) other than the 16 bits the image readers take
    UnusablePixelSpacing,        // (0028,0030): a value that is no number, not finite or not above 0
    UnusableSliceThickness,      // (0018,0050): likewise
    UnusableSpacingBetweenSlices // (0018,0088): no number, not finite or negative
};

struct DicomHeaderResult {
    DicomHeaderStatus status = DicomHeaderStatus::NotDicom;
    int detectedByteOrder = 0; // byte order of the data set; 0 when no pixel-data tag was found
};

// Parses size bytes into info. The record is not reset first: fields of elements that the data
// lack keep their values; fields stored before a failure keep their new values. An empty numeric
// value counts as absent; a present one must make sense (see the Unusable statuses).
DicomHeaderResult parseDicomHeader(const char* data, int64_t size, DicomHeaderInfo& info);

// The message box text of a failed parse (fileName is quoted where the text names the file), and
// whether it is shown as a critical box rather than a warning.
QString dicomHeaderMessage(DicomHeaderStatus status, const QString& fileName);
bool dicomHeaderMessageIsCritical(DicomHeaderStatus status);

// Reads the file whole and parses it; every failure shows its message box and gives false. On a
// parse that found a pixel-data tag, *detectedByteOrder receives the data set's byte order.
bool readDicomHeaderFile(const QString& fileName, DicomHeaderInfo& info, int* detectedByteOrder);

// The numbers of a backslash-separated DICOM text ("1.5\-2\3"): each part cut to 31 characters,
// trimmed (trimLine) and read as a decimal number, 0 when it is none (or not finite, or beyond
// 10^6). Missing parts give 0.
void splitDicomNumbers(const QString& text, float* values, int count);
// Whether the first count parts of such a text are all numbers (blanks around them allowed).
bool dicomTextHoldsNumbers(const QString& text, int count);

// Centres of the first and the last slice of a mosaic from the position of its corner, the row
// and column directions, the whole mosaic's columns and rows, the pixel width and height, the
// slice count and the slice distance (thickness + gap).
void mosaicSliceCenters(const float corner[3], const float rowDir[3], const float colDir[3], int columns, int rows,
                        float pixelWidth, float pixelHeight, int nrOfSlices, float sliceDistance, float slice1Center[3],
                        float sliceNCenter[3]);
