// Loading a stored functional project into the document: the project file, its protocol, its
// stored volumes and its in-plane anatomy.

#include "app/document/QtMendrelDoc.h"

#include "core/FileWaiting.h"
#include "core/formats/FmrFile.h"
#include "realtime/stored/FmrProject.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <cstdlib>

namespace {

// Calls visit(document member, project field) for every field of the stored project that the
// document holds as it is; the position block and the slice distance are not plain members.
template <typename Doc, typename State, typename Visit> void forEachProjectField(Doc& d, State& s, Visit visit) {
    visit(d.fmrFileVersion, s.fileVersion);
    visit(d.NrOfVolumes, s.nrOfVolumes);
    visit(d.NrOfSlices, s.nrOfSlices);
    visit(d.NrOfSkippedVolumes, s.nrOfSkippedVolumes);
    visit(d.Prefix, s.prefix);
    visit(d.TR, s.tr);
    visit(d.InterSliceTime, s.interSliceTime);
    visit(d.TimeResolutionVerified, s.timeResolutionVerified);
    visit(d.TE, s.te);
    visit(d.SliceAcquisitionOrder, s.sliceAcquisitionOrder);
    visit(d.SliceAcquisitionOrderVerified, s.sliceAcquisitionOrderVerified);
    visit(d.ResolutionX, s.resolutionX);
    visit(d.ResolutionY, s.resolutionY);
    visit(d.LoadAMRFile, s.loadAMRFile);
    visit(d.ShowAMRFile, s.showAMRFile);
    visit(d.currentVolume, s.imageIndex);
    visit(d.NrOfColumns, s.layoutNColumns);
    visit(d.NrOfRows, s.layoutNRows);
    visit(d.LayoutZoomLevel, s.layoutZoomLevel);
    visit(d.NrOfLinkedProtocols, s.nrOfLinkedProtocols);
    visit(d.ProtocolFile, s.protocolFile);
    visit(d.InplaneResolutionX, s.inplaneResolutionX);
    visit(d.InplaneResolutionY, s.inplaneResolutionY);
    visit(d.SliceThickness, s.sliceThickness);
    visit(d.SliceGap, s.sliceGap);
    visit(d.VoxelResolutionVerified, s.voxelResolutionVerified);
    visit(d.radiologicalConvention, s.radiologicalConvention);
    visit(d.FirstDataSourceFile, s.firstDataSourceFile);
}

FmrProjectState projectStateOf(const QtMendrelDoc& d) {
    FmrProjectState s;
    forEachProjectField(d, s, [](const auto& member, auto& field) { field = member; });
    s.positions = d.positionBlock();
    return s;
}

void applyProjectState(QtMendrelDoc& d, const FmrProjectState& s) {
    forEachProjectField(d, s, [](auto& member, const auto& field) { member = field; });
    d.sliceDistance = s.sliceThickness + s.sliceGap;
    d.setPositionBlock(s.positions);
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
    if (readStoredVolumes && !readSTCFile())
        return false;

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
