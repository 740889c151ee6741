#pragma once
// The functional project file (.fmr): the text header of a stored run.

#include "core/SlicePositionInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The header of a stored run: the values its project file carries. The document derives from it,
// so the fields have the document's names (those of the plug-in contract); the project writer, the
// project loader and the reader of another run's header share it. A fresh document starts from its
// own values (QtMendrelDoc::freshRunHeader), another run's header from these.
struct FmrRunHeader {
    int NrOfVolumes = 0;
    int NrOfSlices = 0;
    int NrOfSkippedVolumes = 0;
    QString Prefix; // of the slice files; the project stores it without a trailing '-' (fmrStoredPrefix)
    float TR = 0;   // ms
    float InterSliceTime = 0;
    bool TimeResolutionVerified = false;
    float TE = 0;
    int SliceAcquisitionOrder = 0;
    bool SliceAcquisitionOrderVerified = false;
    int ResolutionX = 0; // columns of a slice
    int ResolutionY = 0; // rows of a slice
    QString LoadAMRFile; // the in-plane anatomy; empty or "<none>" for none
    bool ShowAMRFile = false;
    int NrOfColumns = 0; // mosaic view layout
    int NrOfRows = 0;
    int LayoutZoomLevel = 0;
    int NrOfLinkedProtocols = 0;
    QString ProtocolFile;
    float InplaneResolutionX = 0;
    float InplaneResolutionY = 0;
    float SliceThickness = 0;
    float SliceGap = 0;
    bool VoxelResolutionVerified = false;
    bool radiologicalConvention = true;
    QString FirstDataSourceFile;

    bool operator==(const FmrRunHeader&) const = default;
};

// What the project writer stores: the header with the position block and the protocol plot's
// segment. The writer applies the stored forms (rounded times, "<none>" for missing names, a
// vanishing slice gap written as 0).
struct FmrProjectFields : FmrRunHeader {
    SlicePositionInfo positions;
    int segmentSize = 10;
    int segmentOffset = 0;
};

// The leading part of another run's project header (up to the voxel size): the header fields that
// part holds, the file's path and its version.
struct ReferenceFMRInfo : FmrRunHeader {
    QString path;
    int FileVersion = -1;
};

enum class FmrReadStatus { Read, UnsupportedVersion, UnexpectedTokens };
using FmrHeaderStatus = FmrReadStatus;

struct FmrHeaderResult {
    FmrHeaderStatus status = FmrHeaderStatus::UnexpectedTokens;
    bool namesProtocol = false; // the header links a protocol file
};

struct FmrVoxelSize {
    float inplaneResolutionX = 0;
    float inplaneResolutionY = 0;
    float sliceThickness = 0;
    float sliceGap = 0;
    bool verified = false;
};

// The entries of a project text as they stand in it: names as written ("<none>" and backslashes
// kept). An entry that the file's version lacks, or that lies beyond the part read, stays empty, so
// that a reader can keep its earlier value.
struct FmrFileEntries {
    int fileVersion = 0; // 1 for a file that begins with the volume count
    int nrOfVolumes = 0;
    int nrOfSlices = 0;
    std::optional<int> nrOfSkippedVolumes;
    QString prefix;
    float tr = 0; // 3000 and 100 where an old file has FileType and Delimiter in their place
    float interSliceTime = 0;
    std::optional<bool> timeResolutionVerified;
    std::optional<float> te;
    std::optional<int> sliceAcquisitionOrder;
    std::optional<bool> sliceAcquisitionOrderVerified;
    int resolutionX = 0;
    int resolutionY = 0;
    QString amrFile;
    int showAMRFile = 0;
    int imageIndex = 0;
    int layoutNColumns = 0;
    int layoutNRows = 0;
    int layoutZoomLevel = 0;
    std::optional<int> nrOfLinkedProtocols;
    std::optional<QStringList> protocolFiles; // every name of the protocol entry, in file order
    bool emptyConditionList = false;          // an old file's protocol entry "NrOfConditions:"
    std::optional<FmrVoxelSize> voxelSize;
    std::optional<SlicePositionInfo> positions;
    std::optional<bool> radiologicalConvention;
    std::optional<QString> firstDataSourceFile;

    // The first protocol name is one to read (neither empty nor "<none>").
    bool namesProtocol() const;
};

// How much of a project text is read, and how strictly.
struct FmrReadOptions {
    int lowestVersion = 0; // a FileVersion below it (or above 5) is unsupported
    // The key words "NrOfSlices:", "ResolutionX:", "ResolutionY:" and the position block's title
    // must be exact; other key words are never compared.
    bool checkKeys = false;
    // Read on to FirstDataSourceFile. Otherwise the reading ends after the voxel size, or already
    // at a protocol entry whose layout is unknown, since what follows it cannot be placed.
    bool wholeFile = false;
};

// Reads a project text word by word in the writer's fixed order. On a failure the entries read so
// far are of no use. Numbers must be finite, and a text whose counts, times or voxel sizes describe
// no run (no slice or pixel, a TR not above 0 or not below a day, a voxel size not above 0) is
// refused as UnexpectedTokens.
FmrReadStatus readFmrEntries(const QString& text, const FmrReadOptions& options, FmrFileEntries& entries);

// An entry the file had replaces the earlier value.
template <typename T> void takeEntry(const std::optional<T>& entry, T& value) {
    if (entry)
        value = *entry;
}

// The entries both readers take as they stand: the counts, the times, the slice order, the slice
// size and the voxel size. Entries the file lacks keep their values.
void takeHeaderEntries(const FmrFileEntries& entries, FmrRunHeader& header);

// The name names a file: it is neither empty nor "<none>".
bool fmrNamesFile(const QString& name);
// "<none>" read as the empty name.
QString fmrNoneToEmpty(const QString& name);
// The prefix with one trailing '-' removed (the form the project file and the STC file name use).
QString fmrStoredPrefix(const QString& prefix);
// A file that a project links (its protocol): named without a folder, it lies beside the project.
// Empty for "<none>" or no name.
QString fmrLinkedFilePath(const QString& linked, const QString& fmrPath);
// A slice gap whose magnitude is below 0.000001 is stored as 0.
float fmrStoredSliceGap(float gap);
// The number of volumes acquired so far: the smaller of the run's count and currentTimePoint + 1.
int volumesAcquired(int nrOfVolumes, int currentTimePoint);

// The file text of version 5, lines ending in LF, Latin-1.
QByteArray formatFmrFile(const FmrProjectFields& fields);

// Reads the leading part of a project of version 0 to 5 into info: up to the voxel size, key words
// not compared. Fields that the text does not contain keep their values; on a failure info is left
// as it was.
FmrHeaderResult parseFmrHeader(const QString& text, ReferenceFMRInfo& info);

extern const char* const fmrUnsupportedVersionMessage;
extern const char* const fmrUnexpectedTokensMessage;
