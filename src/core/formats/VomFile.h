#pragma once
// A VOI map (.vom): the voxels of one volume of interest with optional map values per voxel,
// written as version 2; never read.

#include <QColor>
#include <QList>
#include <QString>
#include <QVector>

class VOMRecord {
public:
    int NrOfVOMs = 0;
    QString name;
    QColor color;
    int NrOfVoxels = 0;
    QVector<int> x;
    QVector<int> y;
    QVector<int> z;
    QString OriginalVMRFile;
    int NrOfIncludedMaps = 0;
    QList<int> VMPIndex;
    QList<int> MapType;
    QString FromVMPFile = QStringLiteral("unknown");
    QVector<QVector<float>> mapValues; // [map][voxel]
    int BoundingBox[6] = {-1, -1, -1, -1, -1, -1};
    int ResolutionRelativeToVMR = -1;
    int LeftRightConvention = 0;

    // Nothing for an empty name; a warning when the file does not open, the counts do not match
    // the stored vectors, or the file could not be written completely.
    void writeVOMFile(const QString& fileName) const;
};

// The file text; false (and nothing formatted) when NrOfVoxels, NrOfIncludedMaps or NrOfVOMs do not
// fit the record's vectors and lists.
bool formatVomFile(const VOMRecord& record, QByteArray& text);

extern const char* const vomOpenFailedMessage;   // %1: the file name
extern const char* const vomInconsistentMessage; // %1: the file name
extern const char* const vomWriteFailedMessage;  // %1: the file name
