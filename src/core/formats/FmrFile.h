#pragma once
// The functional project file (.fmr): the text header of a stored run.

#include "SlicePositionInfo.h"

#include <QByteArray>
#include <QString>

// What the project writer stores; the writer applies the stored forms (rounded times, "<none>"
// for missing names, a vanishing slice gap written as 0).
struct FmrProjectFields {
    int nrOfVolumes = 0;
    int nrOfSlices = 0;
    int nrOfSkippedVolumes = 0;
    QString prefix; // without a trailing '-' (fmrStoredPrefix)
    float tr = 0;
    float interSliceTime = 0;
    bool timeResolutionVerified = false;
    float te = 0;
    int sliceAcquisitionOrder = 0;
    bool sliceAcquisitionOrderVerified = false;
    int resolutionX = 0;
    int resolutionY = 0;
    QString amrFile;
    bool showAMRFile = false;
    int layoutNColumns = 0;
    int layoutNRows = 0;
    int layoutZoomLevel = 0;
    int segmentSize = 10;
    int segmentOffset = 0;
    int nrOfLinkedProtocols = 0;
    QString protocolFile;
    float inplaneResolutionX = 0;
    float inplaneResolutionY = 0;
    float sliceThickness = 0;
    float sliceGap = 0;
    bool voxelResolutionVerified = false;
    SlicePositionInfo positions;
    bool radiologicalConvention = true;
    QString firstDataSourceFile;
};

// The leading part of another run's project header, one field per key read.
struct ReferenceFMRInfo {
    QString path;
    int FileVersion = -1;
    int NrOfVolumes = 0;
    int NrOfSlices = 0;
    int ResolutionX = 0;
    int ResolutionY = 0;
    QString Prefix;
    float TR = 0;
    float InterSliceTime = 0;
    bool TimeResolutionVerified = false;
    float TE = 0;
    int SliceAcquisitionOrder = 0;
    bool SliceAcquisitionOrderVerified = false;
    QString LoadAMRFile;
    QString ProtocolFile;
    float InplaneResolutionX = 0;
    float InplaneResolutionY = 0;
    float SliceThickness = 0;
    float SliceGap = 0;
    bool VoxelResolutionVerified = false;
};

enum class FmrHeaderStatus { Read, UnsupportedVersion, UnexpectedTokens };

struct FmrHeaderResult {
    FmrHeaderStatus status = FmrHeaderStatus::UnexpectedTokens;
    bool namesProtocol = false; // the header links a protocol file
};

// The prefix with one trailing '-' removed (the form the project file and the STC file name use).
QString fmrStoredPrefix(const QString& prefix);
// A slice gap whose magnitude is below 0.000001 is stored as 0.
float fmrStoredSliceGap(float gap);
// The number of volumes acquired so far: the smaller of the run's count and currentTimePoint + 1.
int volumesAcquired(int nrOfVolumes, int currentTimePoint);

// The file text of version 5, lines ending in LF, Latin-1.
QByteArray formatFmrFile(const FmrProjectFields& fields);

// Reads the header words of a project of version 1 to 5 into info. Fields that the text does not
// contain keep their values; on a failure info is left as it was.
FmrHeaderResult parseFmrHeader(const QString& text, ReferenceFMRInfo& info);

extern const char* const fmrUnsupportedVersionMessage;
extern const char* const fmrUnexpectedTokensMessage;
