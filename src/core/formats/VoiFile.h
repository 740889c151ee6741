#pragma once
// Volumes of interest in anatomical coordinates: the set the main window holds, its text file
// (.voi, written as version 4, read for versions 0 to 4) and the building of a VOI from the voxels
// of one ROI label.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

// Parallel containers indexed by the VOI number k = 0 .. NrOfVOIs - 1.
struct VOISet {
    static constexpr int colorTableSize = 256;

    QString currentVOIFile; // "" for a set built from ROIs
    QStringList names;
    QStringList secondNames;
    unsigned char modified = 0; // 1 after a VOI was added, 0 after a read or a write
    int referenceSpace = 0;     // 1 MNDR, 2 ACPC, 3 TAL; 0 after clearing (written as MNDR)
    float originalVMRResolution[3] = {1, 1, 1};
    int originalVMROffset[3] = {0, 0, 0};
    int originalVMRFramingCubeDim = 256;
    int leftRightConvention = 1;
    int NrOfVOIs = 0;
    QVector<int> voxelCounts;
    QVector<int> firstVoxel;  // index of each VOI's first voxel in coordinates
    QVector<int> coordinates; // x, y, z per voxel, VOI after VOI
    QVector<unsigned char> colorRed;
    QVector<unsigned char> colorGreen;
    QVector<unsigned char> colorBlue;
    int selectedVOI = -1;
    int colorLimit = 255;
};

// Entries 0 to 254 white, then the six preset colours in entries 0 to 5; entry 255 kept.
void resetVOIColors(VOISet& set);

// Coordinates of MNDR and ACPC sets are relative to the anatomical cube; padOffset (null without an
// anatomical document) is subtracted on writing and added on reading. TAL sets are never shifted.
QByteArray formatVoiFile(const VOISet& set, const int* padOffset);

enum class VoiReadStatus { Read, NewerVersion, NoVOIs, Damaged, OutsideVolume };
// On anything but Read the set is left unchanged. A read set gets currentVOIFile = path and
// modified = 0.
VoiReadStatus parseVoiFile(const QString& text, const QString& path, const int* padOffset, VOISet& set);

// Coordinates of every voxel of the labels volume (dimX x dimY x dimZ, x fastest) that carries
// label & 255, scanned z, y, x: (x, y, z), or in Talairach space (ac[2] - z, ac[0] - x, ac[1] - y)
// with the first component negated when negateFirst is set.
QVector<int> labelVoxelCoordinates(const unsigned char* labels, int dimX, int dimY, int dimZ, int label, bool talairach,
                                   const int ac[3], bool negateFirst);

// Appends one VOI made of the coordinates (three ints per voxel). Its colour-table entry
// min(NrOfVOIs, 254) takes roiColor when the name is not empty; an empty set starts afresh with
// the reference space of the overlay mode (3 TAL, 2 ACPC, else MNDR).
void appendVOI(VOISet& set, const QString& name, const QVector<int>& coordinates, const QColor& roiColor,
               int overlayOnVMRMode);

extern const char* const voiOpenFailedMessage; // %1: the file name
extern const char* const voiNewerVersionMessage;
extern const char* const voiDamagedMessage;       // %1: the file name
extern const char* const voiOutsideVolumeMessage; // %1: the file name
