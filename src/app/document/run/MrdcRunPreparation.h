#pragma once
// The steps of run preparation that only GE MRDC runs take: the watch-folder rule of GE Signa HDxt
// runs before their first volume, and the geometry taken from the header of their first files.

class Kestrion;
class QtMendrelDoc;

// GE_HDXT_DICOM: the series folder of the run from the WatchFolder setting, into WatchFolder and
// hdxtSeriesNr. False when the run must not start (after the warning, where there is one).
bool applyHdxtWatchFolderRule(QtMendrelDoc& d);

// GE_HDXT_DICOM and GE_X_DICOM: slice spacing, pixel sizes and field of view from the header of
// the run's first slice file (firstImageNr: the settings' first image number) and, for GE Signa
// HDxt, the centres and directions of the slices and the position block. True for other types.
bool takeMrdcHeaderGeometry(QtMendrelDoc& d, Kestrion& window, int firstImageNr);
