#pragma once
// The steps of run preparation that read the headers of the run's scanner files: the header
// record read afresh, the voxel size it gives, the watch-folder rule of GE Signa HDxt runs before
// their first volume, and the geometry taken from the header of GE MRDC runs' first files.

#include "realtime/run/RunPreparation.h"

#include <QString>

class Kestrion;
class QtMendrelDoc;
struct DicomHeaderInfo;

// Parses the file's header into the record, emptied first so that a field the file lacks does not
// keep the value of a file read before. False after the reader's message.
bool readScannerFileHeader(const QString& path, DicomHeaderInfo& header);

// Slice thickness, gap, slice distance and pixel sizes of the header into the document; the
// geometry they make with the run's matrix.
HeaderSliceGeometry takeHeaderVoxelSize(QtMendrelDoc& d, const DicomHeaderInfo& header);

// GE_HDXT_DICOM: the series folder of the run from the WatchFolder setting, into WatchFolder and
// hdxtSeriesNr. False when the run must not start (after the warning, where there is one).
bool applyHdxtWatchFolderRule(QtMendrelDoc& d);

// GE_HDXT_DICOM and GE_X_DICOM: slice spacing, pixel sizes and field of view from the header of
// the run's first slice file (firstImageNr: the settings' first image number) and, for GE Signa
// HDxt, the centres and directions of the slices and the position block. True for other types.
bool takeMrdcHeaderGeometry(QtMendrelDoc& d, Kestrion& window, int firstImageNr);
