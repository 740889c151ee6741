#pragma once
// The big-endian raw files of GE scanners: I-files (a 7904-byte header, then one slice, in
// numbered series folders), the text header of a P-file, the volume files of a Stanford run and
// the names of MR in-plane files.

#include "scanner/ScannerHeaderGeometry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

constexpr qint64 geIFileHeaderBytes = 7904;

// A number of one or two digits with zeros in front to three digits; longer ones unchanged.
QString geThreeDigits(qint64 number);

// The paths of count I-files from image firstImageNr of series folder seriesNr on: after image 999
// the series folder number rises by 20 and the images start again at 1. Each path is the watch
// folder as given, "/", the series folder, "/I." and the image number.
QStringList geIFilePaths(const QString& watchFolder, int seriesNr, int firstImageNr, int count);

// The I-file of in-plane slice s: "I." and the three-digit s + 1.
QString geInplaneIFileName(int slice);
// The MR in-plane file of slice s: prefix, decimal firstNr + s, ".MR".
QString geMRFileName(const QString& prefix, int firstNr, int slice);
// The Stanford volume file of acquired volume f: prefix, ".V", the three-digit f + 1, ".img".
QString geStanfordVolumeFileName(const QString& prefix, int acquiredVolume);

// The I-file header: the big-endian 4-byte offset at byte 148 locates the image header, whose
// 4-byte big-endian floats give thickness, gap, field of view and pixel sizes. Empty on success;
// else what is wrong with the file at path, and the geometry is left as it was.
QString parseGEIFileHeader(const QByteArray& bytes, const QString& path, ScannerHeaderGeometry& geometry);

// The P-file header text: the words after "FOV" (both fields of view), "slice thick" (thickness),
// "skip" (gap) and "pixel size" (both pixel sizes), each key followed by a separator word and
// the value. Values the text does not give are not set. Empty on success; else what is wrong.
QString parseGEPFileHeaderText(const QString& text, const QString& path, ScannerHeaderGeometry& geometry);
