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

bool QtMendrelDoc::loadFMRProject(bool allocateStore, bool readStoredVolumes) {
    projectType = QStringLiteral(".fmr");
    QString text;
    if (!readLatin1TextFile(fmrFilePath, text)) {
        warningMessageBox(QStringLiteral("ERROR - Can not open FMR file: \"%1\" !").arg(fmrFilePath));
        return false;
    }
    // Entries an older version lacks keep the document's values.
    FmrProjectState project;
    static_cast<FmrRunHeader&>(project) = *this;
    project.positions = slicePositions;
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
    if (volumeData && (project.ResolutionX != ResolutionX || project.ResolutionY != ResolutionY ||
                       project.NrOfSlices != NrOfSlices)) {
        warningMessageBox(
            QStringLiteral("ERROR - The FMR project's slices (%1 x %2 x %3) do not fit to the run settings (%4 x %5 x "
                           "%6) !")
                .arg(project.ResolutionX)
                .arg(project.ResolutionY)
                .arg(project.NrOfSlices)
                .arg(ResolutionX)
                .arg(ResolutionY)
                .arg(NrOfSlices));
        return false;
    }
    static_cast<FmrRunHeader&>(*this) = project;
    slicePositions = project.positions;
    fmrFileVersion = project.fileVersion;
    currentVolume = project.imageIndex;
    sliceDistance = SliceThickness + SliceGap;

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
