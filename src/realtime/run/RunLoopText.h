#pragma once
// Plain pieces of the real-time loop: the info-pane texts of a run, the pacing schedule of
// ForceTRDelay and the choice of the volume reader by data type.

#include "core/VolumeGrid.h"

#include <QString>
#include <QtGlobal>

// What the status line of one processed volume shows.
struct VolumeStatus {
    int fontSize = 9;
    int volume = 0; // 0-based index
    int skippedVolumes = 0;
    qint64 elapsedMs = 0; // since the run started
    int mapType = 1;      // 2 and 3 are correlation maps, the others t maps
    float threshold = 0.0f;
    int readVolTime = 0;
    int feedbackTime = -1;
    int fullVolTime = 0;
    int volWaitTime = 0;
    int startOffsetSeconds = 0;
    bool overlayOnCurrentVolume = false;
    bool overlayAfterPreprocessing = false;
    bool lastVolume = false;
    // Preprocessing the run asks for, with the grid each stage works on: a grid that is not usable
    // (a voxel size that is not positive) leaves the volume as read, and the status says so.
    bool motionCorrection = false;
    VolumeGrid motionGrid;
    bool smoothing = false;
    VolumeGrid smoothingGrid;
};

QString volumeStatusText(const VolumeStatus& status);

// The end-of-run texts: the volumes processed, then "Saving recorded data..." or, once saved, the
// FMR file name and " Ready.".
QString savingStatusText(int fontSize, int volumesProcessed, qint64 elapsedMs, int mapType, float threshold);
QString savedStatusText(int fontSize, int volumesProcessed, qint64 elapsedMs, int mapType, float threshold,
                        const QString& fmrFileName);

// The planned wait of volume n shown as VolWaitTime: (int)(n x TR) - offset - elapsed, in ms.
int plannedVolumeWaitMs(int volume, float trMs, int startOffsetSeconds, qint64 elapsedMs);
// The run-clock time that volume n waits for: (int)((skipped + n) x TR) - offset, in ms.
qint64 pacingTargetMs(int volume, int skippedVolumes, float trMs, int startOffsetSeconds);
