/*
 * Turns the text of a stored project into the state a document takes over. readFmrEntries splits
 * the text into entries, a range check rejects sizes no document can hold, and only then are the
 * entries copied into the caller's state. Entries the text lacks mostly leave the caller's values
 * in place, so the state has to be filled before the call.
 */
#include "realtime/stored/FmrProject.h"

#include "core/TextHelpers.h"

namespace {

constexpr int maxVolumes = 1000000;

// Zero volumes pass, but slices and both resolutions must be at least 1.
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

    // Nothing below can fail, so a rejected project leaves the caller's state untouched.
    FmrProjectState& s = state;
    s.fileVersion = e.fileVersion;
    takeHeaderEntries(e, s);
    s.NrOfSkippedVolumes = e.nrOfSkippedVolumes.value_or(0); // version 1 skips none
    s.Prefix = fmrStoredPrefix(fmrNoneToEmpty(e.prefix));

    const QString amrFile = withSlashes(e.amrFile);
    const bool namesAmr = fmrNamesFile(amrFile);
    s.LoadAMRFile = namesAmr ? amrFile : QString();
    // The show flag counts only together with a named file.
    s.ShowAMRFile = namesAmr && e.showAMRFile != 0;
    s.imageIndex = e.imageIndex;
    s.NrOfColumns = e.layoutNColumns;
    s.NrOfRows = e.layoutNRows;
    s.LayoutZoomLevel = e.layoutZoomLevel;

    // Only the first linked protocol is read; the project keeps its name.
    takeEntry(e.nrOfLinkedProtocols, s.NrOfLinkedProtocols);
    // A missing list keeps the caller's protocol name; a list that is present but empty clears it.
    if (e.protocolFiles)
        s.ProtocolFile = e.protocolFiles->isEmpty() ? QString() : withSlashes(e.protocolFiles->first());
    s.readProtocol = e.namesProtocol();
    s.clearConditions = e.emptyConditionList;

    takeEntry(e.positions, s.positions);
    takeEntry(e.radiologicalConvention, s.radiologicalConvention);
    takeEntry(e.firstDataSourceFile, s.FirstDataSourceFile);
    return FmrReadStatus::Read;
}
