#include "settings/DocumentRunSettings.h"

namespace {

void takeScannerFiles(DocumentRunSettings& d, ScannerDataType type, const RunSettings& s, const PreparedRun& p) {
    switch (type) {
    case ScannerDataType::GeI:
    case ScannerDataType::GeXDicom:
        d.GEFirstImageNr = s.firstImageNr;
        d.GESeriesNr = s.GESeriesNr;
        break;
    case ScannerDataType::GeStanford:
        // Without a 'P' the field names no P-file: the document keeps its own.
        if (s.PFileHeader.contains(QLatin1Char('P'))) {
            d.PFileHeader = s.PFileHeader;
            d.pFilePath = s.pFilePath;
        }
        d.SliceTimeLooping = s.SliceTimeLooping;
        break;
    case ScannerDataType::PhilipsRec:
        d.philipsRECFile = p.firstFileName;
        break;
    case ScannerDataType::AnalyzeNw:
        d.analyzeFirstFileName = p.firstFileName;
        d.analyzeFilePrefix = s.analyzeFilePrefix;
        d.GEFirstImageNr = s.firstImageNr;
        break;
    case ScannerDataType::PhilipsAnalyzeDrin:
        d.philipsAnalyzeFirstFileName = p.firstFileName;
        d.analyzeFilePrefix = s.analyzeFilePrefix;
        d.GEFirstImageNr = s.firstImageNr;
        // Older files have no ImageTransformation key.
        if (s.FileVersion >= 4)
            d.ImageTransformation = s.ImageTransformation;
        break;
    case ScannerDataType::Dicom:
    case ScannerDataType::SiemensDicomMosaic: {
        const bool mosaic = type == ScannerDataType::SiemensDicomMosaic;
        d.dicomFirstFileName = p.firstFileName;
        d.DicomNameDelimiter = mosaic ? s.mosaicNameDelimiter : s.DicomNameDelimiter;
        d.DicomNameExtension = s.DicomNameExtension;
        d.DicomFirstVolumeNr = s.DicomFirstVolumeNr;
        d.DicomFirstImageNr = s.DicomFirstImageNr;
        break;
    }
    case ScannerDataType::Seq2dseqMpi:
        d.seq2dseqFile = p.firstFileName;
        break;
    case ScannerDataType::SiemensIma:
    case ScannerDataType::GeHdxtDicom:
        break;
    }
}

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
    const std::optional<ScannerDataType> type = scannerDataTypeFromName(s.DataType, true);
    if (!type)
        return std::nullopt;

    d.DataType = s.DataType.toUpper();
    takeWatchFolders(d, p);
    takeScannerFiles(d, *type, s, p);
    if (dataTypeHasGeometry(*type))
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
