// Run preparation: from the run's settings file to a document that holds the run's dimensions,
// its protocol source, anatomy, volume store, first volume, header geometry, motion-correction
// target, slice images, file numbering and plug-in maps, ready for the real-time loop.
#include "app/document/QtMendrelDoc.h"
#include "scanner/ScannerDataTypes.h"

#include "app/document/run/ScannerHeaderPreparation.h"
#include "app/document/scanner/ScannerHeaderReaders.h"
#include "app/views/QtCOpenGLView.h"
#include "app/window/ContrastList.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionScanner.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "realtime/run/RunLoopText.h"
#include "realtime/run/RunPreparation.h"
#include "scanner/DicomPixelData.h"
#include "settings/SettingsEditorFields.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The anatomical slice view renders again from its document: its constructor connects its
// refresh to the document's signal.
void refreshAnatomicalView(const Kestrion& window) {
    if (window.anatomicalView && window.anatomicalDoc)
        Q_EMIT window.anatomicalDoc->documentChanged();
}

void loadReferenceAnatomy(QtMendrelDoc& anatomy, int overlayOnVMRMode) {
    switch (overlayOnVMRMode) {
    case 1: // intra-session VMR
        anatomy.readVMRPosFile();
        anatomy.loadIntraSessionVMR();
        break;
    case 2: // AC-PC VMR
        anatomy.readVMRPosFile();
        anatomy.readACPCTransformationFile();
        anatomy.loadACPCVMR();
        break;
    case 3: // Talairach VMR
        anatomy.readVMRPosFile();
        anatomy.readACPCTransformationFile();
        anatomy.readTalairachFile();
        anatomy.loadTalairachVMR();
        break;
    default:
        return;
    }
    if (const Kestrion* window = getMainWindow())
        refreshAnatomicalView(*window);
}

// Opens the run's condition source: the TDAT event file, the real-time protocol stream or the
// stimulation protocol, whichever is named first. False only for an unreadable protocol. A stream
// starts at time 0 of the run; the event file's header declares the run's conditions.
bool openProtocolSource(QtMendrelDoc& d) {
    if (namesFile(d.TDatFile)) {
        d.TDatFile = QtMendrelDoc::stripCurrentDirectory(d.TDatFile);
        d.conditionTimeMs = d.timeOfLastScan = 0;
        d.acceptNewConditions = true;
        if (!d.readTDATHeader(d.TDatFile))
            fatalExit(); // the reader has shown why
        d.acceptNewConditions = false;
    } else if (namesFile(d.RealTimeProtocol)) {
        d.RealTimeProtocol = QtMendrelDoc::stripCurrentDirectory(d.RealTimeProtocol);
        d.conditionTimeMs = d.timeOfLastScan = 0;
        if (!d.readRTPFile(d.RealTimeProtocol))
            fatalExit();
    } else if (namesFile(d.ProtocolFile)) {
        d.ProtocolFile = QtMendrelDoc::stripCurrentDirectory(d.ProtocolFile);
        return d.readPRTFile();
    }
    return true;
}

// Waits for the run's first volume and reads it into firstVolume; a data type without a reader
// here ends the process.
bool readFirstVolume(QtMendrelDoc& d, const Kestrion& window, const QString& type, int patientNr, int runNr,
                     int firstImageNr) {
    const ScannerDataTypeRow* row = scannerDataTypeNamed(type, true);
    if (!row) {
        criticalMessageBox(QStringLiteral("ERROR: Data type not supported!\n\nCheck settings file: \"%1\".")
                               .arg(window.settingsFilePath),
                           QString());
        fatalExit();
    }
    switch (row->read) {
    case ScannerVolumeRead::Dicom:
        return d.readFirstDicomVolume();
    case ScannerVolumeRead::DicomMosaic:
        return d.readFirstDicomMosaicVolume();
    case ScannerVolumeRead::Analyze:
        return d.readFirstAnalyzeVolume();
    case ScannerVolumeRead::PhilipsRec:
        return d.readFirstPhilipsRECVolume();
    case ScannerVolumeRead::TwoDSeq:
        return d.readFirst2dseqVolume();
    case ScannerVolumeRead::GeXDicom:
        return d.readFirstGEXDicomVolume(d.GESeriesNr, firstImageNr);
    case ScannerVolumeRead::GeHdxtDicom:
        return d.readFirstGEHDxtVolume();
    case ScannerVolumeRead::SiemensIma:
        if (d.SiemensMosaicSequence)
            return d.readFirstSiemensMosaicVolume(patientNr, runNr, firstImageNr, d.SiemensMosaicResolution);
        return d.readFirstSiemensIMAVolume(patientNr, runNr, firstImageNr);
    case ScannerVolumeRead::GeI:
        d.writeExpectedGEIFileList((d.NrOfSkippedVolumes + d.NrOfVolumes) * d.NrOfSlices);
        return d.readFirstGEIVolume(0);
    case ScannerVolumeRead::GeStanford:
        return d.readFirstGEStanfordVolume();
    }
    return false;
}

// Slice spacing, pixel sizes, slice directions and slice centres from the header and protocol
// of the run's first mosaic file, then the position block.
bool takeMosaicHeaderGeometry(QtMendrelDoc& d, Kestrion& window) {
    const QString firstFile = joinPath(
        d.WatchFolder, dicomScannerFileName(window.dicomNamePrefix, d.DicomNameDelimiter, d.DicomFirstVolumeNr,
                                            d.DicomFirstImageNr, window.dicomNumberWidth, d.DicomNameExtension));
    DicomHeaderInfo& header = *window.dicomHeaderInfo;
    if (!readScannerFileHeader(firstFile, header))
        return false; // the reader has shown why
    const HeaderSliceGeometry g = takeHeaderVoxelSize(d, header);
    d.defaultFoVCols = g.fovCols;
    d.defaultFoVRows = g.fovRows;
    d.setSliceDirectionsFromDicomOrientation(QString::fromLatin1(header.imageOrientationPatient));
    if (!d.readSiemensAsciiProtocol(firstFile) && !d.calcSiemensMosaicSliceCenters(firstFile)) {
        warningMessageBox(QStringLiteral("ERROR: Can not get the slice positions of the Siemens DICOM mosaic \"%1\" "
                                         "from its protocol or its header!")
                              .arg(firstFile),
                          QString());
        return false;
    }
    d.positionsFromHeader = 1;
    d.setPositionBlock(headerPositionBlock(d.slice1Center, d.sliceNCenter, d.rowDirection, d.columnDirection,
                                           d.ResolutionX, d.ResolutionY, g));
    return true;
}

// The volume the loop corrects the run's volumes to: volume 0 of this run (filled by the loop), or
// volume 0 of an earlier run of the session with the same geometry.
bool prepareMotionCorrectionTarget(QtMendrelDoc& d, const Kestrion& window) {
    if (!window.intraSessionMotionCorrection) {
        d.allocMotionCorrectionTargetVolume(d.NrOfSlices, d.ResolutionY, d.ResolutionX);
        return true;
    }
    const QString targetFMR = window.IntraSessionMotionCorrectionFile;
    if (!isFileReadable(targetFMR)) {
        warningMessageBox(
            QStringLiteral("Can not find target FMR \"%1\" for across-run, same-session motion correction")
                .arg(targetFMR),
            QString());
        return false;
    }
    d.readFMRHeader(targetFMR);
    if (d.referenceFMRInfo.ResolutionX != d.ResolutionX || d.referenceFMRInfo.ResolutionY != d.ResolutionY ||
        d.referenceFMRInfo.NrOfSlices != d.NrOfSlices) {
        warningMessageBox(QStringLiteral("The provided across-run, same-session target FMR file does not match current "
                                         "(source) FMR file!"),
                          QString());
        return false;
    }
    d.allocMotionCorrectionTargetVolume(d.NrOfSlices, d.ResolutionY, d.ResolutionX);
    d.readVolumeFromSTCFile(0, targetFMR);
    return true;
}

bool preparePluginMaps(QtMendrelDoc& d, Kestrion& window) {
    if (window.pluginMapCount < 1) {
        window.showPluginMaps = false;
        return true;
    }
    d.nrOfPluginMaps = window.pluginMapCount;
    std::free(d.pluginMaps);
    d.pluginMaps = nullptr;
    const std::size_t floats = pluginMapFloatCount(d.nrOfPluginMaps, d.ResolutionX, d.ResolutionY, d.NrOfSlices);
    d.pluginMaps = floats > 0 ? static_cast<float*>(std::calloc(floats, sizeof(float))) : nullptr;
    if (!d.pluginMaps) {
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for %1 plug-in maps!").arg(d.nrOfPluginMaps),
                          QString());
        return false;
    }
    d.applyPluginMapsThreshold();
    // The list of shown plug-in maps takes this document's count.
    if (window.showPluginMaps && window.contrastListControl)
        window.contrastListControl->updateMapList();
    return true;
}

// The 3-D view shows this document and loads the run's surfaces: the first one replaces every
// mesh, the second hemisphere is added when the first left a current mesh.
void prepareSurfaceView(Kestrion& window, QtMendrelDoc& doc) {
    if (!window.surfaceView) {
        window.surfaceView = new QtCOpenGLView(&window);
        window.surfaceView->setGeometry(window.viewRect);
        window.surfaceView->hide();
    }
    QtCOpenGLView& view = *window.surfaceView;
    view.document = window.functionalView ? &doc : nullptr;
    view.sliceView = window.functionalView;
    doc.shownInSurfaceView = window.functionalView != nullptr;
    if (isFileReadable(window.SRFFile))
        view.loadMesh(window.SRFFile);
    // A one-surface run's settings name no right hemisphere; the member may still hold an earlier run's.
    if (window.OverlayOnSRFMode == 2 && view.currentMesh >= 0 && isFileReadable(window.SRFFileRH))
        view.addMesh(window.SRFFileRH);
}

} // namespace

bool QtMendrelDoc::prepareRealTimeAnalysis() {
    Kestrion* window = getMainWindow();
    if (!window)
        return false;
    const bool live = !reloadingStoredRun;

    // Settings. Every error but an empty file ends the process inside the reader.
    if (!window->readKSRFile(this))
        return false;
    // Files named after an empty project name, or one beginning with a dot, would be hidden.
    const QString nameProblem = projectNameProblem(window->ProjectName);
    if (!nameProblem.isEmpty()) {
        warningMessageBox(nameProblem + QStringLiteral("\n\nSettings file: \"%1\"").arg(window->settingsFilePath),
                          QString());
        return false;
    }
    const QString type = window->DataType.toUpper();
    int patientNr = window->SiemensPatientID;
    int runNr = window->SiemensFirstStudyNr;
    const int firstImageNr = window->firstImageNr;
    siemensRunNumbers(window->DataType, patientNr, runNr);

    NrOfVolumes = scannerNrOfVolumes - NrOfSkippedVolumes;
    projectType = QStringLiteral(".fmr");
    hasResponseConditions = false;

    const QString dimensionsProblem = runDimensionsProblem(ResolutionX, ResolutionY, NrOfSlices, SiemensMosaicSequence,
                                                           SiemensMosaicResolution, window->settingsFilePath);
    if (!dimensionsProblem.isEmpty()) {
        warningMessageBox(dimensionsProblem, QString());
        return false;
    }
    if (siemensMosaicLayoutApplies(window->DataType) && SiemensMosaicSequence) {
        const MosaicLayout layout = siemensMosaicLayout(SiemensMosaicResolution, ResolutionX, NrOfSlices);
        mosaicImagesPerFile = layout.imagesPerFile;
        mosaicFilesPerVolume = layout.filesPerVolume;
    }

    // Relative names of the settings and of the run's files refer to the target folder.
    if (!TargetFolder.isEmpty())
        QDir::setCurrent(TargetFolder);

    if (live && !openProtocolSource(*this))
        return false;

    if (window->anatomicalDoc)
        loadReferenceAnatomy(*window->anatomicalDoc, OverlayOnVMRMode);
    if (window->OverlayOnSRFMode != 0)
        prepareSurfaceView(*window, *this);

    nrOfSliceImages = NrOfVolumes * NrOfSlices;
    allocateVolumes();

    if (live) {
        allocFirstVolumeBuffer(NrOfSlices, ResolutionY, ResolutionX);
        allocSecondVolumeBuffer();
        // The time-out for the first file counts from the user's confirmation.
        if (window->ShowGODlgAfterPreparation)
            goMessageBox(QStringLiteral("Press return or click the GO button to start!"));
        const ScannerDataTypeRow* row = scannerDataTypeNamed(type, true);
        if (row && row->fileKeys == ScannerFileKeys::WatchFolderOnly && !applyHdxtWatchFolderRule(*this))
            return false;
        if (!readFirstVolume(*this, *window, type, patientNr, runNr, firstImageNr)) {
            warningMessageBox(QStringLiteral("TIME OUT: Expected first file did not arrive!"), QString());
            return false;
        }
        int low = 0;
        int high = 0;
        calcIntensityRange(NrOfSlices, ResolutionY, ResolutionX, low, high);
        if (row && row->headerCheck == ScannerHeaderCheck::DicomMosaic && !takeMosaicHeaderGeometry(*this, *window))
            return false;
        if (!takeMrdcHeaderGeometry(*this, *window, firstImageNr))
            return false;
        readRunHeaderGeometry(*this, type, patientNr, runNr, firstImageNr);
    }

    if (window->prepareAlignment)
        setupFMRVMRAlignment();

    if (live && MotionCorrection) {
        createMotionParametersPlot();
        if (!prepareMotionCorrectionTarget(*this, *window))
            return false;
    }

    mapType = 1; // t maps
    LayoutZoomLevel = 1;
    currentVolume = 0;
    if (live) {
        slicePixmaps.resize(NrOfSlices);
        createSlicePixmaps();
        ShowAMRFile = true;
        if (window->anatomicalDoc) {
            window->anatomicalDoc->createEPIVMR(false);
            refreshAnatomicalView(*window);
        }
        if (OverlayInplaneData) {
            // The in-plane images pass through the first-volume buffer on their way to their slice
            // images and the in-plane VMR; the run's volume 0 is put back afterwards, since the
            // first-volume images and the stored first-volume file are made from it.
            const std::size_t functionalSamples = static_cast<std::size_t>(NrOfSlices) * ResolutionY * ResolutionX;
            const std::vector<unsigned short> functionalFirstVolume(firstVolume, firstVolume + functionalSamples);
            inplanePixmaps.resize(NrOfSlices);
            allocFirstVolumeBuffer(NrOfSlices, OverlayInplaneMatrixSizeY, OverlayInplaneMatrixSizeX);
            readHighResInplanes();
            if (window->anatomicalDoc) {
                window->anatomicalDoc->createInplaneVMR();
                refreshAnatomicalView(*window);
            }
            allocFirstVolumeBuffer(NrOfSlices, ResolutionY, ResolutionX);
            std::copy(functionalFirstVolume.begin(), functionalFirstVolume.end(), firstVolume);
        }

        RunNumberingInput numberingInput;
        numberingInput.dataType = window->DataType;
        numberingInput.mosaicSequence = SiemensMosaicSequence;
        numberingInput.fixedRunNumber = SiemensFixedRunNumber;
        numberingInput.skippedVolumes = NrOfSkippedVolumes;
        numberingInput.slices = NrOfSlices;
        numberingInput.patientNr = patientNr;
        numberingInput.runNr = runNr;
        numberingInput.firstImageNr = firstImageNr;
        const RunNumbering numbering = runFileNumbering(numberingInput);
        if (numbering.setsPatientAndRun) {
            filePatientNr = numbering.filePatientNr;
            fileRunNr = numbering.fileRunNr;
        }
        if (numbering.setsFirstImageNr)
            GEFirstImageNr = numbering.firstImageNr;
    }

    return preparePluginMaps(*this, *window);
}
