#pragma once
// GE MRDC scanner files: one DICOM file per slice, named "i" + the running file number of the exam
// + ".MRDC." + the image number within the series (i1234.MRDC.7). The slice's samples are the last
// slice bytes of the file's pixel data. For GE Signa HDxt runs the watch folder names an exam or a
// series folder, and the series folder's number starts the running numbers of the run.

#include "scanner/DicomFileWait.h"

#include <QString>
#include <QStringList>

QString mrdcFileName(qint64 runningNr, qint64 imageNr);

// The samples of one slice in a complete file: its last sliceBytes bytes of pixel data. Null when
// the file is not complete or its pixel data are shorter than that.
const char* mrdcSliceBytes(const DicomFile& file, qint64 sliceBytes);

// The two numbers of a file name of the form i<a>.MRDC.<b>: b is the number after the last '.', a
// the number formed by the text before the first '.' without its leading character. valid is false
// when either is not a decimal number.
struct MrdcNumbers {
    bool valid = false;
    qint64 runningNr = 0;
    qint64 imageNr = 0;
};
MrdcNumbers splitMrdcFileName(const QString& name);

// The file names that slice file k of a GE Signa HDxt volume may have: its running number with each
// image number from firstImageNr to firstImageNr + slices - 1, in increasing image order. The
// scanner numbers the images of a volume by slice position, not by acquisition, so the reader
// cannot tell which one comes next.
QStringList hdxtCandidateNames(qint64 runningNr, qint64 firstImageNr, int slices);

// The watch folder of a GE Signa HDxt run, from the last component of the WatchFolder setting: a
// series folder "s<n>" is used as it is; an exam folder "e..." gives its series sub-folder with the
// highest number (the first listed of equal numbers, listed in name order ignoring case).
enum class HdxtFolderKind { Series, Exam, ExamWithoutSeries, Wrong };
struct HdxtWatchFolder {
    HdxtFolderKind kind = HdxtFolderKind::Wrong;
    QString watchFolder; // the folder the run's files are read from
    int seriesNr = 0;
};
HdxtWatchFolder resolveHdxtWatchFolder(const QString& watchFolder);
// The number that a folder name carries after its first character: its leading decimal digits, 0
// when there are none or when they do not fit an int.
int hdxtFolderNumber(const QString& folderName);

// The centre of a slice from the position of its first pixel: position + rowDirection x (columns x
// pixelWidth / 2) + columnDirection x (rows x pixelHeight / 2), per coordinate in double precision,
// with the sum of the position and the row term rounded to float before the column term is added.
void sliceCentreFromCorner(const float position[3], const float rowDirection[3], const float columnDirection[3],
                           int columns, int rows, float pixelWidth, float pixelHeight, float centre[3]);
