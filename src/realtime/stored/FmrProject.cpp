#include "realtime/stored/FmrProject.h"

#include "core/TextHelpers.h"

namespace {

constexpr int maxVolumes = 1000000;

bool fitsADocument(const FmrFileEntries& e) {
    return e.nrOfVolumes >= 0 && e.nrOfVolumes <= maxVolumes && e.nrOfSlices >= 1 && e.nrOfSlices <= fmrMaxSlices &&
           e.resolutionX >= 1 && e.resolutionX <= fmrMaxResolution && e.resolutionY >= 1 &&
           e.resolutionY <= fmrMaxResolution;
}

QString withSlashes(QString path) {
    backslashesToSlashes(path);
    return path;
}

} // namespace

FmrProjectStatus parseFmrProject(const QString& text, FmrProjectState& state) {
    FmrFileEntries e;
    const FmrReadStatus status =
        readFmrEntries(text, FmrReadOptions{.lowestVersion = 1, .checkKeys = true, .wholeFile = true}, e);
    if (status != FmrReadStatus::Read)
        return status;
    if (!fitsADocument(e))
        return FmrReadStatus::UnexpectedTokens;

    FmrProjectState& s = state;
    s.fileVersion = e.fileVersion;
    s.nrOfVolumes = e.nrOfVolumes;
    s.nrOfSlices = e.nrOfSlices;
    s.nrOfSkippedVolumes = e.nrOfSkippedVolumes.value_or(0); // version 1 skips none
    s.prefix = fmrStoredPrefix(fmrNoneToEmpty(e.prefix));
    s.tr = e.tr;
    s.interSliceTime = e.interSliceTime;
    takeEntry(e.timeResolutionVerified, s.timeResolutionVerified);
    takeEntry(e.te, s.te);
    takeEntry(e.sliceAcquisitionOrder, s.sliceAcquisitionOrder);
    takeEntry(e.sliceAcquisitionOrderVerified, s.sliceAcquisitionOrderVerified);
    s.resolutionX = e.resolutionX;
    s.resolutionY = e.resolutionY;

    const QString amrFile = withSlashes(e.amrFile);
    const bool namesAmr = fmrNamesFile(amrFile);
    s.loadAMRFile = namesAmr ? amrFile : QString();
    s.showAMRFile = namesAmr && e.showAMRFile != 0;
    s.imageIndex = e.imageIndex;
    s.layoutNColumns = e.layoutNColumns;
    s.layoutNRows = e.layoutNRows;
    s.layoutZoomLevel = e.layoutZoomLevel;

    // Only the first linked protocol is read; the project keeps its name.
    takeEntry(e.nrOfLinkedProtocols, s.nrOfLinkedProtocols);
    if (e.protocolFiles)
        s.protocolFile = e.protocolFiles->isEmpty() ? QString() : withSlashes(e.protocolFiles->first());
    s.readProtocol = e.namesProtocol();
    s.clearConditions = e.emptyConditionList;

    if (e.voxelSize) {
        s.inplaneResolutionX = e.voxelSize->inplaneResolutionX;
        s.inplaneResolutionY = e.voxelSize->inplaneResolutionY;
        s.sliceThickness = e.voxelSize->sliceThickness;
        s.sliceGap = e.voxelSize->sliceGap;
        s.voxelResolutionVerified = e.voxelSize->verified;
    }
    takeEntry(e.positions, s.positions);
    takeEntry(e.radiologicalConvention, s.radiologicalConvention);
    takeEntry(e.firstDataSourceFile, s.firstDataSourceFile);
    return FmrReadStatus::Read;
}
