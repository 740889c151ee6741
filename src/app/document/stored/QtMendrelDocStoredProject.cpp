// Loading a stored functional project into the document: the project file, its protocol, its
// stored volumes and its in-plane anatomy.

#include "QtMendrelDoc.h"

#include "FileWaiting.h"
#include "FmrFile.h"
#include "FmrProject.h"
#include "Kestrion.h"
#include "MessageBoxes.h"
#include "TextHelpers.h"
#include "WordReader.h"

#include <cstdlib>

using formats::WordReader;

namespace {

FmrProjectState projectStateOf(const QtMendrelDoc& d) {
    FmrProjectState s;
    s.fileVersion = d.fmrFileVersion;
    s.nrOfVolumes = d.NrOfVolumes;
    s.nrOfSlices = d.NrOfSlices;
    s.nrOfSkippedVolumes = d.NrOfSkippedVolumes;
    s.prefix = d.Prefix;
    s.tr = d.TR;
    s.interSliceTime = d.InterSliceTime;
    s.timeResolutionVerified = d.TimeResolutionVerified;
    s.te = d.TE;
    s.sliceAcquisitionOrder = d.SliceAcquisitionOrder;
    s.sliceAcquisitionOrderVerified = d.SliceAcquisitionOrderVerified;
    s.resolutionX = d.ResolutionX;
    s.resolutionY = d.ResolutionY;
    s.loadAMRFile = d.LoadAMRFile;
    s.showAMRFile = d.ShowAMRFile;
    s.imageIndex = d.currentVolume;
    s.layoutNColumns = d.NrOfColumns;
    s.layoutNRows = d.NrOfRows;
    s.layoutZoomLevel = d.LayoutZoomLevel;
    s.nrOfLinkedProtocols = d.NrOfLinkedProtocols;
    s.protocolFile = d.ProtocolFile;
    s.inplaneResolutionX = d.InplaneResolutionX;
    s.inplaneResolutionY = d.InplaneResolutionY;
    s.sliceThickness = d.SliceThickness;
    s.sliceGap = d.SliceGap;
    s.voxelResolutionVerified = d.VoxelResolutionVerified;
    s.positions = d.positionBlock();
    s.radiologicalConvention = d.radiologicalConvention;
    s.firstDataSourceFile = d.FirstDataSourceFile;
    return s;
}

void applyProjectState(QtMendrelDoc& d, const FmrProjectState& s) {
    d.fmrFileVersion = s.fileVersion;
    d.NrOfVolumes = s.nrOfVolumes;
    d.NrOfSlices = s.nrOfSlices;
    d.NrOfSkippedVolumes = s.nrOfSkippedVolumes;
    d.Prefix = s.prefix;
    d.TR = s.tr;
    d.InterSliceTime = s.interSliceTime;
    d.TimeResolutionVerified = s.timeResolutionVerified;
    d.TE = s.te;
    d.SliceAcquisitionOrder = s.sliceAcquisitionOrder;
    d.SliceAcquisitionOrderVerified = s.sliceAcquisitionOrderVerified;
    d.ResolutionX = s.resolutionX;
    d.ResolutionY = s.resolutionY;
    d.LoadAMRFile = s.loadAMRFile;
    d.ShowAMRFile = s.showAMRFile;
    d.currentVolume = s.imageIndex;
    d.NrOfColumns = s.layoutNColumns;
    d.NrOfRows = s.layoutNRows;
    d.LayoutZoomLevel = s.layoutZoomLevel;
    d.NrOfLinkedProtocols = s.nrOfLinkedProtocols;
    d.ProtocolFile = s.protocolFile;
    d.InplaneResolutionX = s.inplaneResolutionX;
    d.InplaneResolutionY = s.inplaneResolutionY;
    d.SliceThickness = s.sliceThickness;
    d.SliceGap = s.sliceGap;
    d.sliceDistance = s.sliceThickness + s.sliceGap;
    d.VoxelResolutionVerified = s.voxelResolutionVerified;
    d.setPositionBlock(s.positions);
    d.radiologicalConvention = s.radiologicalConvention;
    d.FirstDataSourceFile = s.firstDataSourceFile;
}

} // namespace

bool QtMendrelDoc::loadFMRProject(bool allocateStore, bool readStoredVolumes) {
    projectType = QStringLiteral(".fmr");
    QString text;
    if (!readLatin1TextFile(fmrFilePath, text)) {
        warningMessageBox(QStringLiteral("ERROR - Can not open FMR file: \"%1\" !").arg(fmrFilePath));
        return false;
    }
    FmrProjectState project = projectStateOf(*this);
    switch (parseFmrProject(text, project)) {
    case FmrProjectStatus::Read:
        break;
    case FmrProjectStatus::UnsupportedVersion:
        warningMessageBox(QString::fromLatin1(fmrUnsupportedVersionMessage));
        return false;
    case FmrProjectStatus::UnexpectedTokens:
        warningMessageBox(QString::fromLatin1(fmrUnexpectedTokensMessage));
        return false;
    }
    // The prepared volume store (and every buffer sized with it) holds slices of the settings'
    // shape; a project of another shape cannot be read into it.
    if (volumeData && (project.resolutionX != ResolutionX || project.resolutionY != ResolutionY ||
                       project.nrOfSlices != NrOfSlices)) {
        warningMessageBox(
            QStringLiteral("ERROR - The FMR project's slices (%1 x %2 x %3) do not fit to the run settings (%4 x %5 x "
                           "%6) !")
                .arg(project.resolutionX)
                .arg(project.resolutionY)
                .arg(project.nrOfSlices)
                .arg(ResolutionX)
                .arg(ResolutionY)
                .arg(NrOfSlices));
        return false;
    }
    applyProjectState(*this, project);

    // A run stopped before its planned end.
    if (NrOfVolumes != scannerNrOfVolumes - NrOfSkippedVolumes)
        if (Kestrion* window = getMainWindow())
            window->stopTimePoint = NrOfVolumes;

    if (project.clearConditions)
        resetProtocol();
    if (project.readProtocol)
        readPRTFile();

    // The store always holds the project's volumes.
    if (allocateStore || (volumeData && allocatedVolumeCount != NrOfVolumes) || (readStoredVolumes && !volumeData))
        allocateVolumes();
    if (readStoredVolumes)
        readSTCFile();

    for (int z = 0; z < NrOfSlices; z++) {
        std::free(clusterSizeImages[z]);
        clusterSizeImages[z] = nullptr;
    }
    nrOfSliceImages = NrOfSlices * NrOfVolumes;
    volumeStepForward = 1;
    volumeStepBackward = 1;

    if (!LoadAMRFile.isEmpty()) {
        // A path that no longer exists is looked for by its name in the current (target) folder.
        if (!isFileReadable(LoadAMRFile) && LoadAMRFile.contains(QLatin1Char('/')))
            LoadAMRFile = getFileName(LoadAMRFile);
        if (!isFileReadable(LoadAMRFile)) {
            warningMessageBox(QStringLiteral("Error loading .FMR project:\n -> Can not find referenced file  > %1 <")
                                  .arg(LoadAMRFile));
            LoadAMRFile.clear();
            ShowAMRFile = false;
        } else {
            readAMRFile(LoadAMRFile, false);
            if (OverlayInplaneData && fmrFilePath.contains(QLatin1Char('.'))) {
                const QString inplaneFile = removeFileExtension(fmrFilePath) + QStringLiteral("_Inplane.amr");
                if (isFileReadable(inplaneFile))
                    readAMRFile(inplaneFile, true);
                else
                    OverlayInplaneData = false;
            }
        }
    }
    // Without the anatomy the slice images come from the first volume.
    if (LoadAMRFile.isEmpty() || !ShowAMRFile) {
        slicePixmaps.resize(NrOfSlices);
        createSlicePixmaps();
        ShowAMRFile = true;
    }
    return true;
}
