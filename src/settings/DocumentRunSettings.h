#pragma once
// What the run's document takes from the run settings: the scanner input as its data type reads it,
// the preprocessing switches, the protocol sources, the overlay sources and the map threshold the
// run starts with. The document derives from this record, so each field is the document's member of
// that name (the names plug-ins read). The values are the document's own before a run is prepared;
// the run may change some later (the threshold controls, a failed motion-parameter file).

#include "settings/RunSettings.h"
#include "settings/RunSettingsReader.h"

#include <QString>
#include <QStringList>

#include <optional>

struct DocumentRunSettings {
    // Project files.
    QString fmrFilePath = QStringLiteral("realtime.fmr");
    QString fmrFileName;
    QString TargetFolder;       // ends in '/'
    int scannerNrOfVolumes = 2; // volumes the scanner delivers, skipped ones included
    int timeOutMs = 0;
    float sliceDistance = 3.0f; // slice thickness plus gap
    int FlipSliceOrderInVolumeView = 1;

    // Scanner input.
    QString DataType; // upper case
    QString WatchFolder;
    QString currentWatchFolder;
    QString runWatchFolder;
    int nrOfWatchFolders = 0;
    QStringList watchFolders;
    bool SiemensMosaicSequence = false;
    bool SiemensFixedRunNumber = false;
    int SiemensMosaicResolution = 0;
    int MosaicResolutionX = 0;
    int MosaicResolutionY = 0;
    int GEFirstImageNr = 0;
    int GESeriesNr = 0;
    QString PFileHeader;
    QString pFilePath;
    int SliceTimeLooping = 0;
    // The first file of each data type that names one, joined to the watch folder when it has no
    // folder part; each type keeps its own.
    ScannerDataTypeTexts firstFileNames;
    QString analyzeFilePrefix;
    int ImageTransformation = 1;
    QString DicomNameDelimiter;
    QString DicomNameExtension;
    int DicomFirstVolumeNr = 0;
    int DicomFirstImageNr = 0;

    // Overlays and multi-run merging.
    bool OverlayInplaneData = false;
    QString OverlayInplaneFolder;
    QString OverlayInplaneDataType;
    QString OverlayInplaneFirstFileName;
    int OverlayInplaneMatrixSizeX = 0;
    int OverlayInplaneMatrixSizeY = 0;
    QString inplaneGEMRPrefix;
    int inplaneGEMRFirstNumber = 0;
    int OverlayOnVMRMode = 0;
    bool MergeAverageTimeCourse = true;
    bool MergeSeparatePredictors = true;

    // Motion correction and smoothing.
    bool MotionCorrection = false;
    bool SpatialGaussianSmoothing = false;
    float SpatialSmoothingFWHM = 4.0f;

    // Protocols.
    QString TDatFile;
    QString RealTimeProtocol;

    // Maps.
    float Threshold = 3.4f;
    int ClusterSizePixels = 6;

    bool operator==(const DocumentRunSettings&) const = default;
};

// The document's part of a complete preparation-mode read. A multi-run settings file gives only the
// merge switches; an unknown data type gives nothing. Otherwise the scanner input of the data type
// (its first file, number fields and name parts; the others keep their values), the geometry's slice
// distance where the data type's block holds it, the in-plane overlay's source when the overlay is
// on, and everything else as read. Returns the data type of a single run, whose settings also give
// the stored run's header; nullopt when they do not.
std::optional<ScannerDataType> takeRunSettings(DocumentRunSettings& document, const RunSettings& settings,
                                               const PreparedRun& prepared);

// The first file of the document's data type; empty for a type whose block names none.
QString runFirstFileName(const DocumentRunSettings& document);
