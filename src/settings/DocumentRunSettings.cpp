/*
 * Copies what a prepared single run or a multi-run file settles into the document's record.
 * takeRunSettings finds the row of the data type in the scanner table, then fills the folders, the
 * input fields that this row asks for, and last the values common to the types. Fields that the
 * row does not ask for are left alone, so the document can still hold values of an earlier run of
 * another type. runFirstFileName later finds the row again from the stored DataType.
 */
#include "settings/DocumentRunSettings.h"

namespace {

// The GE numbers and the ANALYZE group share GEFirstImageNr, so it holds the number of whichever
// was prepared last.
void takeScannerFiles(DocumentRunSettings& d, ScannerDataType type, const RunSettings& s, const PreparedRun& p) {
    const ScannerDataTypeRow& row = scannerDataTypeRow(type);
    if (row.firstFileName)
        d.firstFileNames[type] = p.firstFileName;
    switch (row.fileKeys) {
    case ScannerFileKeys::GeNumbers:
        d.GEFirstImageNr = s.firstImageNr;
        d.GESeriesNr = s.GESeriesNr;
        break;
    case ScannerFileKeys::PFile:
        // Without a 'P' the field names no P-file: the document keeps its own.
        if (s.PFileHeader.contains(QLatin1Char('P'))) {
            d.PFileHeader = s.PFileHeader;
            d.pFilePath = s.pFilePath;
        }
        // Taken even when the P-file fields above were kept.
        d.SliceTimeLooping = s.SliceTimeLooping;
        break;
    // With a file below version 4 the document keeps its own ImageTransformation (1 at
    // construction) and does not take the settings' default of 2.
    case ScannerFileKeys::AnalyzeFile:
        d.analyzeFilePrefix = s.analyzeFilePrefix;
        d.GEFirstImageNr = s.firstImageNr;
        // Older files have no ImageTransformation key.
        if (row.imageTransformation && s.FileVersion >= 4)
            d.ImageTransformation = s.ImageTransformation;
        break;
    case ScannerFileKeys::DicomNames:
        // The settings keep one delimiter per type, the document a single one: that of the type
        // being run.
        d.DicomNameDelimiter = s.nameDelimiters[type];
        d.DicomNameExtension = s.DicomNameExtension;
        d.DicomFirstVolumeNr = s.DicomFirstVolumeNr;
        d.DicomFirstImageNr = s.DicomFirstImageNr;
        break;
    // Nothing more to take: a first file name, if the row has one, was stored before the switch.
    case ScannerFileKeys::SiemensNumbers:
    case ScannerFileKeys::WatchFolderOnly:
    case ScannerFileKeys::FirstFile:
        break;
    }
}

// Given the list "a/", "b/", currentWatchFolder becomes "b/" and runWatchFolder is not touched. A
// single folder leaves nrOfWatchFolders and watchFolders as they were.
void takeWatchFolders(DocumentRunSettings& d, const PreparedRun& p) {
    if (p.watchFolderList) {
        d.nrOfWatchFolders = p.nrOfWatchFolders;
        d.watchFolders = p.watchFolders;
        d.WatchFolder.clear();
        d.currentWatchFolder = p.watchFolders.isEmpty() ? QString() : p.watchFolders.last();
    } else {
        d.currentWatchFolder = p.watchFolder;
        d.WatchFolder = p.watchFolder;
        d.runWatchFolder = p.watchFolder;
    }
    d.TargetFolder = p.targetFolder;
}

} // namespace

std::optional<ScannerDataType> takeRunSettings(DocumentRunSettings& d, const RunSettings& s, const PreparedRun& p) {
    if (s.multiRun) {
        d.MergeAverageTimeCourse = p.mergeAverageTimeCourse;
        d.MergeSeparatePredictors = p.mergeSeparatePredictors;
        return std::nullopt;
    }
    // This lookup comes before the first write of a single run, so an unknown type leaves the
    // document exactly as it was.
    const ScannerDataTypeRow* row = scannerDataTypeNamed(s.DataType, true);
    if (!row)
        return std::nullopt;
    const ScannerDataType type = row->type;

    d.DataType = s.DataType.toUpper();
    takeWatchFolders(d, p);
    takeScannerFiles(d, type, s, p);
    // The default thickness 4.0 and gap 1.0 give 5.0 mm; a type without geometry in its block
    // keeps the former distance.
    if (row->geometryInSettings)
        d.sliceDistance = s.SliceThickness + s.GapThickness;

    d.timeOutMs = s.timeOutMs;
    d.SiemensMosaicSequence = s.SiemensMosaicSequence;
    d.SiemensFixedRunNumber = s.SiemensFixedRunNumber;
    d.SiemensMosaicResolution = s.SiemensMosaicResolution;
    d.MosaicResolutionX = s.MosaicResolutionX;
    d.MosaicResolutionY = s.MosaicResolutionY;
    d.scannerNrOfVolumes = s.NrOfVolumes;
    d.fmrFileName = p.fmrFileName;
    d.fmrFilePath = p.fmrFilePath;
    d.Threshold = s.Threshold;
    d.ClusterSizePixels = s.ClusterSizePixels;
    d.TDatFile = s.TDatFile;
    d.RealTimeProtocol = s.RealTimeProtocol;
    d.MotionCorrection = s.MotionCorrection;
    d.SpatialGaussianSmoothing = s.SpatialGaussianSmoothing;
    d.SpatialSmoothingFWHM = s.SpatialSmoothingFWHM;
    d.OverlayInplaneData = s.OverlayInplaneData;
    d.OverlayInplaneFolder = s.OverlayInplaneFolder;
    // The switch and the folder are copied either way; with the overlay off, the remaining source
    // fields keep their earlier values.
    if (s.OverlayInplaneData) {
        d.OverlayInplaneDataType = s.OverlayInplaneDataType.toUpper();
        d.OverlayInplaneFirstFileName = s.OverlayInplaneFirstFileName;
        d.OverlayInplaneMatrixSizeX = s.OverlayInplaneMatrixSizeX;
        d.OverlayInplaneMatrixSizeY = s.OverlayInplaneMatrixSizeY;
        d.inplaneGEMRPrefix = s.inplaneGEMRPrefix;
        d.inplaneGEMRFirstNumber = s.inplaneGEMRFirstNumber;
    }
    d.FlipSliceOrderInVolumeView = s.FlipSliceOrderInVolumeView;
    d.OverlayOnVMRMode = s.OverlayOnVMRMode;
    return type;
}

QString runFirstFileName(const DocumentRunSettings& d) {
    const ScannerDataTypeRow* row = scannerDataTypeNamed(d.DataType, true);
    return row && row->firstFileName ? d.firstFileNames[row->type] : QString();
}
