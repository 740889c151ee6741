/*
 * Moves run settings between the main window, a separate RunSettings object and the document. One
 * field list serves both directions between window and object: runSettingsOf fills a new object
 * from the window, and storeRunSettings writes an object back. applyRunSettingsToDocument goes one
 * way only, from the settings and the PreparedRun that belongs to them into the document. It first
 * settles whether the settings describe a single run with a known data type, then sets the fields
 * of that type, and last those common to the types.
 */
#include "app/window/KestrionSettingsMembers.h"

#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"

namespace {

// Calls visit(a.field, b.field) for every field of RunSettings; the main window's members bear
// the same names, so the compiler checks the list against both.
template <typename A, typename B, typename Visit> void forEachRunSetting(A& a, B& b, Visit visit) {
    // The compiler catches a misspelt name, but not a field left out of this list or paired with
    // another of a matching type. A new field of RunSettings must be added here, or both copying
    // functions silently pass it over.
    visit(a.FileVersion, b.FileVersion);
    visit(a.multiRun, b.multiRun);
    visit(a.title, b.title);
    visit(a.ParadigmHelpFile, b.ParadigmHelpFile);
    visit(a.IFISfMRIAnalysisTests, b.IFISfMRIAnalysisTests);
    visit(a.IFISfMRIAnalysisOptions, b.IFISfMRIAnalysisOptions);
    visit(a.mergeTargetFolder, b.mergeTargetFolder);
    visit(a.multiRunProjectName, b.multiRunProjectName);
    visit(a.multiRunGLMBase, b.multiRunGLMBase);
    // The list and its count are separate fields and must be copied together, or the count would
    // no longer fit the list.
    visit(a.mergeFiles, b.mergeFiles);
    visit(a.nrOfMergeFiles, b.nrOfMergeFiles);
    // readDicomHeader also sets this member in the window, so storing an older copy of the
    // settings puts an older byte order back.
    visit(a.dataByteOrder, b.dataByteOrder);
    visit(a.ShowGODlgAfterPreparation, b.ShowGODlgAfterPreparation);
    visit(a.WatchFolder, b.WatchFolder);
    visit(a.TargetFolder, b.TargetFolder);
    visit(a.DataType, b.DataType);
    visit(a.SiemensPatientID, b.SiemensPatientID);
    visit(a.SiemensFirstStudyNr, b.SiemensFirstStudyNr);
    visit(a.firstImageNr, b.firstImageNr);
    visit(a.GESeriesNr, b.GESeriesNr);
    visit(a.PFileHeader, b.PFileHeader);
    visit(a.SliceTimeLooping, b.SliceTimeLooping);
    // The file names from here to seq2dseqFirstFileName are kept side by side, one per data type.
    // applyRunSettingsToDocument does not read them; it takes the one name that applies from
    // PreparedRun.
    visit(a.philipsRECFirstFileName, b.philipsRECFirstFileName);
    visit(a.philipsAnalyzeFirstFileName, b.philipsAnalyzeFirstFileName);
    visit(a.analyzeNWFirstFileName, b.analyzeNWFirstFileName);
    visit(a.dicomFirstFileName, b.dicomFirstFileName);
    visit(a.mosaicFirstFileName, b.mosaicFirstFileName);
    visit(a.seq2dseqFirstFileName, b.seq2dseqFirstFileName);
    visit(a.DicomNameDelimiter, b.DicomNameDelimiter);
    visit(a.mosaicNameDelimiter, b.mosaicNameDelimiter);
    visit(a.DicomNameExtension, b.DicomNameExtension);
    visit(a.DicomFirstVolumeNr, b.DicomFirstVolumeNr);
    visit(a.DicomFirstImageNr, b.DicomFirstImageNr);
    visit(a.InplaneFoVX, b.InplaneFoVX);
    visit(a.InplaneFoVY, b.InplaneFoVY);
    visit(a.SliceThickness, b.SliceThickness);
    visit(a.GapThickness, b.GapThickness);
    visit(a.ImageTransformation, b.ImageTransformation);
    visit(a.timeOutMs, b.timeOutMs);
    visit(a.MatrixSizeX, b.MatrixSizeX);
    visit(a.MatrixSizeY, b.MatrixSizeY);
    visit(a.MosaicResolutionX, b.MosaicResolutionX);
    visit(a.MosaicResolutionY, b.MosaicResolutionY);
    visit(a.SiemensMosaicSequence, b.SiemensMosaicSequence);
    visit(a.SiemensMosaicResolution, b.SiemensMosaicResolution);
    visit(a.SiemensFixedRunNumber, b.SiemensFixedRunNumber);
    visit(a.NrOfVolumes, b.NrOfVolumes);
    visit(a.NrOfVolumesToSkip, b.NrOfVolumesToSkip);
    visit(a.NrOfSlices, b.NrOfSlices);
    visit(a.SlicePrefix, b.SlicePrefix);
    visit(a.ProjectName, b.ProjectName);
    visit(a.TR, b.TR);
    visit(a.InterSliceTime, b.InterSliceTime);
    visit(a.ROIColorsFile, b.ROIColorsFile);
    visit(a.MultiSliceROISelection, b.MultiSliceROISelection);
    visit(a.Threshold, b.Threshold);
    visit(a.ClusterSizePixels, b.ClusterSizePixels);
    visit(a.NrOfColumns, b.NrOfColumns);
    visit(a.NrOfRows, b.NrOfRows);
    visit(a.forceTRDelay, b.forceTRDelay);
    visit(a.TDatFile, b.TDatFile);
    visit(a.StimulationProtocol, b.StimulationProtocol);
    visit(a.RealTimeProtocol, b.RealTimeProtocol);
    visit(a.ContrastFile, b.ContrastFile);
    visit(a.AutoContrastGenerationLevel, b.AutoContrastGenerationLevel);
    visit(a.DriftConfoundPredictors, b.DriftConfoundPredictors);
    visit(a.MotionCorrection, b.MotionCorrection);
    visit(a.SpatialGaussianSmoothing, b.SpatialGaussianSmoothing);
    visit(a.SpatialSmoothingFWHM, b.SpatialSmoothingFWHM);
    visit(a.OverlayInplaneData, b.OverlayInplaneData);
    visit(a.OverlayInplaneFolder, b.OverlayInplaneFolder);
    visit(a.OverlayInplaneDataType, b.OverlayInplaneDataType);
    visit(a.OverlayInplaneFirstFileName, b.OverlayInplaneFirstFileName);
    visit(a.OverlayInplaneMatrixSizeX, b.OverlayInplaneMatrixSizeX);
    visit(a.OverlayInplaneMatrixSizeY, b.OverlayInplaneMatrixSizeY);
    visit(a.FlipSliceOrderInVolumeView, b.FlipSliceOrderInVolumeView);
    visit(a.intraSessionMotionCorrection, b.intraSessionMotionCorrection);
    visit(a.IntraSessionMotionCorrectionFile, b.IntraSessionMotionCorrectionFile);
    visit(a.OverlayOnVMRMode, b.OverlayOnVMRMode);
    visit(a.FMRVMRAlignVMRPosFile, b.FMRVMRAlignVMRPosFile);
    visit(a.IntraSessionVMRFile, b.IntraSessionVMRFile);
    visit(a.FMRVMRAlignFMRPosFile, b.FMRVMRAlignFMRPosFile);
    visit(a.ACPCTransformationFile, b.ACPCTransformationFile);
    visit(a.ACPCVMRFile, b.ACPCVMRFile);
    visit(a.TalairachCerebrumBorderFile, b.TalairachCerebrumBorderFile);
    visit(a.TalairachVMRFile, b.TalairachVMRFile);
    visit(a.OverlayOnSRFMode, b.OverlayOnSRFMode);
    visit(a.SRFFile, b.SRFFile);
    visit(a.SRFFileRH, b.SRFFileRH);
    visit(a.FeedbackTargetFolder, b.FeedbackTargetFolder);
    visit(a.projectBaseName, b.projectBaseName);
    visit(a.analyzeFilePrefix, b.analyzeFilePrefix);
    visit(a.pFilePath, b.pFilePath);
    visit(a.dicomNamePrefix, b.dicomNamePrefix);
    visit(a.dicomNumberWidth, b.dicomNumberWidth);
    visit(a.inplaneGEMRPrefix, b.inplaneGEMRPrefix);
    visit(a.inplaneGEMRFirstNumber, b.inplaneGEMRFirstNumber);
    visit(a.overlayTarget, b.overlayTarget);
    visit(a.anatomicalViewContent, b.anatomicalViewContent);
    visit(a.srfOverlayDisplay, b.srfOverlayDisplay);
}

} // namespace

// The result is a snapshot: later changes in the window do not reach it, and changes to it reach
// the window only through storeRunSettings.
RunSettings runSettingsOf(const Kestrion& window) {
    RunSettings settings;
    // The target is the first argument. The window is const here, so swapping the two would not
    // compile.
    forEachRunSetting(settings, window, [](auto& to, const auto& from) { to = from; });
    return settings;
}

// Only members are assigned: nothing is written to disk or redrawn. The path of the settings file
// is not in the list, so the same file stays current.
void storeRunSettings(Kestrion& window, const RunSettings& settings) {
    forEachRunSetting(window, settings, [](auto& to, const auto& from) { to = from; });
}

// Both s and p must come from the same read, since the type is chosen from s while the folders and
// file names for it come from p.
void applyRunSettingsToDocument(QtMendrelDoc& d, const RunSettings& s, const PreparedRun& p) {
    // Settings of several runs pass on just the two merge choices; everything else in the document
    // stays as it was.
    if (s.multiRun) {
        d.MergeAverageTimeCourse = p.mergeAverageTimeCourse;
        d.MergeSeparatePredictors = p.mergeSeparatePredictors;
        return;
    }
    // The type is settled before the first assignment, so an unknown name leaves the document
    // unchanged instead of half filled.
    const std::optional<ScannerDataType> type = scannerDataTypeFromName(s.DataType, true);
    if (!type)
        return;

    // The document holds the name in upper case however the settings spell it: "dicom" becomes
    // "DICOM".
    d.DataType = s.DataType.toUpper();
    if (p.watchFolderList) {
        d.nrOfWatchFolders = p.nrOfWatchFolders;
        d.watchFolders = p.watchFolders;
        // The single folder is emptied so that one from an earlier read does not stand beside the
        // list.
        d.WatchFolder.clear();
        // The last folder of the list becomes the current one, the third of three for example. The
        // test is needed because last() must not be called on an empty list.
        d.currentWatchFolder = p.watchFolders.isEmpty() ? QString() : p.watchFolders.last();
    } else {
        d.currentWatchFolder = p.watchFolder;
        d.WatchFolder = p.watchFolder;
        d.runWatchFolder = p.watchFolder;
    }
    d.TargetFolder = p.targetFolder;

    // Each case sets only what its type uses; the document's members for other types keep their
    // values. There is no default, so the compiler can warn when a type is added without a case.
    switch (*type) {
    case ScannerDataType::GeI:
    case ScannerDataType::GeXDicom:
        d.GEFirstImageNr = s.firstImageNr;
        d.GESeriesNr = s.GESeriesNr;
        break;
    case ScannerDataType::GeStanford:
        // The search is case-sensitive: a header with "P" is taken over, one with only "p" is not.
        // Header and path go together, so without the letter the document keeps both of its own.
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
        // The first image number goes into the same document member that the GE types use, here
        // and in the next case.
        d.GEFirstImageNr = s.firstImageNr;
        break;
    case ScannerDataType::PhilipsAnalyzeDrin:
        d.philipsAnalyzeFirstFileName = p.firstFileName;
        d.analyzeFilePrefix = s.analyzeFilePrefix;
        d.GEFirstImageNr = s.firstImageNr;
        // With settings below version 4 the document keeps its own ImageTransformation.
        if (s.FileVersion >= 4)
            d.ImageTransformation = s.ImageTransformation;
        break;
    case ScannerDataType::Dicom:
    case ScannerDataType::SiemensDicomMosaic: {
        const bool mosaic = *type == ScannerDataType::SiemensDicomMosaic;
        d.dicomFirstFileName = p.firstFileName;
        // The name delimiter is the one value in which the two types differ; extension and first
        // numbers come from the same fields for both.
        d.DicomNameDelimiter = mosaic ? s.mosaicNameDelimiter : s.DicomNameDelimiter;
        d.DicomNameExtension = s.DicomNameExtension;
        d.DicomFirstVolumeNr = s.DicomFirstVolumeNr;
        d.DicomFirstImageNr = s.DicomFirstImageNr;
        break;
    }
    case ScannerDataType::Seq2dseqMpi:
        d.seq2dseqFile = p.firstFileName;
        break;
    // These types have no fields of their own to pass on. They are listed to keep the switch
    // complete, and the common part below still applies to them.
    case ScannerDataType::SiemensIma:
    case ScannerDataType::GeHdxtDicom:
        break;
    }
    // For a type without geometry in its settings the three slice values of the document are left
    // alone.
    if (dataTypeHasGeometry(*type)) {
        d.SliceThickness = s.SliceThickness;
        d.SliceGap = s.GapThickness;
        // The distance runs from slice to slice, gap included: a thickness of 4 and a gap of 1
        // give 5.
        d.sliceDistance = s.SliceThickness + s.GapThickness;
    }
    if (dataTypeHasPixelSizeFromFoV(*type)) {
        // Pixel size is field of view divided by matrix size, for example 192 / 64 = 3. The casts
        // keep the fraction where it does not divide evenly.
        d.InplaneResolutionX = static_cast<float>(s.InplaneFoVX) / static_cast<float>(s.MatrixSizeX);
        d.InplaneResolutionY = static_cast<float>(s.InplaneFoVY) / static_cast<float>(s.MatrixSizeY);
    }

    d.timeOutMs = s.timeOutMs;
    // ResolutionX and ResolutionY hold the matrix size in pixels, unlike InplaneResolutionX and
    // InplaneResolutionY above, which hold the size of one pixel.
    d.ResolutionX = s.MatrixSizeX;
    d.ResolutionY = s.MatrixSizeY;
    d.SiemensMosaicSequence = s.SiemensMosaicSequence;
    d.SiemensFixedRunNumber = s.SiemensFixedRunNumber;
    d.SiemensMosaicResolution = s.SiemensMosaicResolution;
    d.MosaicResolutionX = s.MosaicResolutionX;
    d.MosaicResolutionY = s.MosaicResolutionY;
    // The planned count still includes the skipped volumes, which is why it goes into
    // scannerNrOfVolumes and not NrOfVolumes. With 200 planned and 4 skipped, slotReloadData
    // expects 196 stored volumes and takes fewer as an interrupted run.
    d.scannerNrOfVolumes = s.NrOfVolumes;
    d.NrOfSkippedVolumes = s.NrOfVolumesToSkip;
    d.NrOfSlices = s.NrOfSlices;
    d.Prefix = s.SlicePrefix;
    // Project name and path come from the prepared values, not from the ProjectName field of the
    // settings.
    d.fmrFileName = p.fmrFileName;
    d.fmrFilePath = p.fmrFilePath;
    d.TR = s.TR;
    d.InterSliceTime = s.InterSliceTime;
    d.Threshold = s.Threshold;
    d.ClusterSizePixels = s.ClusterSizePixels;
    d.NrOfColumns = s.NrOfColumns;
    d.NrOfRows = s.NrOfRows;
    d.ProtocolFile = s.StimulationProtocol;
    d.TDatFile = s.TDatFile;
    d.RealTimeProtocol = s.RealTimeProtocol;
    d.MotionCorrection = s.MotionCorrection;
    d.SpatialGaussianSmoothing = s.SpatialGaussianSmoothing;
    d.SpatialSmoothingFWHM = s.SpatialSmoothingFWHM;
    d.OverlayInplaneData = s.OverlayInplaneData;
    d.OverlayInplaneFolder = s.OverlayInplaneFolder;
    // With the inplane overlay off, only the switch and the folder are passed on; the details
    // below keep the document's earlier values and mean something only while the switch is on.
    if (s.OverlayInplaneData) {
        d.OverlayInplaneDataType = s.OverlayInplaneDataType.toUpper();
        d.OverlayInplaneFirstFileName = s.OverlayInplaneFirstFileName;
        d.OverlayInplaneMatrixSizeX = s.OverlayInplaneMatrixSizeX;
        d.OverlayInplaneMatrixSizeY = s.OverlayInplaneMatrixSizeY;
        d.inplaneGEMRPrefix = s.inplaneGEMRPrefix;
        d.inplaneGEMRFirstNumber = s.inplaneGEMRFirstNumber;
    }
    d.FlipSliceOrderInVolumeView = s.FlipSliceOrderInVolumeView;
    // Only the mode is passed on here; the alignment, ACPC and Talairach file names of the
    // settings are not copied into the document.
    d.OverlayOnVMRMode = s.OverlayOnVMRMode;
}
