#pragma once
// The ROI file (.roi): the regions of interest of a functional run, written as version 5 and read
// for versions 3 to 5. Text; each entry a key left-justified in 23 characters and its value.

#include "realtime/outputs/RoiOutputFiles.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// One time-course block: the rectangle the ROI was drawn from and its voxels.
struct RoiFileTimeCourse {
    int fromSlice = 1; // 1-based, as stored
    int left = 1;
    int right = 1;
    int top = 1;
    int bottom = 1;
    QVector<int> columns, rows, slices; // 0-based, one entry per voxel
    bool hasTopVoxels = false;          // the three top-voxel entries were read
    int topVoxelRatio = 0;              // percent
    int topVoxelSelectionMode = -1;
    QVector<int> sortedVoxelList; // indices into the voxel lists, best voxel first
    float maxPSC = 0;

    int voxelCount() const { return static_cast<int>(columns.size()); }
};

struct RoiFilePlot {
    QVector<RoiFileTimeCourse> timeCourses;
};

struct RoiFileContent {
    int version = 5;
    bool voxelsSaved = true;
    bool sortedListsSaved = false;
    bool maxPSCSaved = false;
    QVector<RoiFilePlot> plots;
};

// The empty name's default: the FMR path up to its last '.' + ".roi", or "Selected.roi".
QString roiFileDefaultName(const QString& fmrFilePath);
// floor(ratio x 100 + 0.5): the product in single precision, the rounding in double precision.
int topVoxelRatioPercent(float ratio);

// Version 5 text. The sorted lists are written only when content.sortedListsSaved is set and every
// block with voxels has a sorted list of exactly its voxel count; otherwise the header says 0 and
// no block carries them, so that every written file reads back aligned. Blocks without voxels
// never carry them.
QByteArray formatRoiFile(const RoiFileContent& content);

// The one-ROI file of the classifier's feature elimination: one plot of one block whose rectangle
// is the middle slice (slices / 2 + 1) without its border (columns and rows 2 to count - 1), with
// the given voxels, no sorted lists and no maxima. Its reader keeps the voxels of the file's last
// block.
RoiFileContent singleRoiFileContent(const VolumeGrid& grid, const QVector<int>& columns, const QVector<int>& rows,
                                    const QVector<int>& slices);

enum class RoiFileStatus {
    Read,
    IncompatibleVersion, // version is set to the number read
    EndsEarly,
    InvalidEntry,  // a count below 0 or a word that is not a number where one is expected
    OutsideVolume, // a voxel, a rectangle or a sorted-list index outside what it addresses
};

struct RoiFileParse {
    RoiFileStatus status = RoiFileStatus::Read;
    int version = 0;
    QString entry; // the offending word of InvalidEntry
};

// Reads a whole ROI file; every count is checked against the words left before it is used, every
// voxel against grid, the rectangles of blocks that make ROIs against grid (right and bottom may
// lie one past the last column and row), and every sorted-list index against the block's voxels.
// Version 3 voxels lie on slice FromSlice - 1. On anything but Read, content is not to be used.
RoiFileParse parseRoiFile(const QString& text, const VolumeGrid& grid, RoiFileContent& content);
