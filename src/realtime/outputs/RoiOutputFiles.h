#pragma once
// The three per-volume ROI outputs that let other programs follow the ROIs during a run: the ROI
// time point file (one per volume, in the feedback folder), and the run's ERT file (ROI voxel
// samples) and BTC file (ROI betas), one block appended per volume.

#include "core/VolumeGrid.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <span>
#include <vector>


// feedbackBasePath + "-" + (volumeIndex + 1) + ".rtp".
QString roiTimePointFilePath(const QString& feedbackBasePath, int volumeIndex);
// The number of ROIs, each ROI mean (9 significant digits) and, with at least one ROI, the
// condition of the volume, each followed by one blank except the condition; then "\n".
QByteArray roiTimePointLine(const QVector<float>& roiMeans, int condition);

// targetFolder + the FMR name up to its last '.' + "_plots.ert" (or "xxx.ert" without a '.').
QString ertFilePath(const QString& targetFolder, const QString& fmrFileName);
// targetFolder + the FMR name up to its last '.' + "_ROI_betas.btc" (or "noname_ROI_betas.btc").
QString btcFilePath(const QString& targetFolder, const QString& fmrFileName);

// One ROI of an ERT block: its voxel list (column, row, slice; 0-based) and its mean at the volume.
struct ErtRoi {
    int voxelCount = 0;
    std::span<const int> columns, rows, slices;
    float mean = 0;
};
QByteArray ertHeader();
// The block of volume index volumeIndex; each voxel's sample is taken from volume (one volume of
// grid) as a signed 16-bit value. Voxels outside the grid (or beyond the lists) are left out, and
// "NrOfVoxels:" counts the voxels listed.
QByteArray ertBlock(int volumeIndex, const std::vector<ErtRoi>& rois, const unsigned short* volume,
                    const VolumeGrid& grid);

// One ROI of a BTC block: its voxel count and the betas it holds, in predictor order.
struct BtcRoi {
    int voxelCount = 0;
    std::span<const float> betas;
};
QByteArray btcHeader();
// ROIs whose beta vector is shorter than fullNrOfPredictors are left out but keep their numbers;
// the task betas are listed only when the constant's beta (number nrOfTaskPredictors) exceeds 0.01
// in magnitude.
QByteArray btcBlock(int volumeIndex, const std::vector<BtcRoi>& rois, int nrOfTaskPredictors, int fullNrOfPredictors);
