// The document's per-volume ROI outputs: the ROI time point file, and the ERT and BTC blocks.

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "realtime/outputs/OutputsText.h"
#include "realtime/outputs/RoiOutputFiles.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <algorithm>
#include <span>
#include <vector>

// Writes ROI values for the main window's current time point: a small file of means per volume,
// and ERT and BTC logs that gain one block per volume. The log writers gather their ROIs into
// these lists, which the document keeps between calls, and hand the formatted block to a shared
// function that either starts the file or appends to it. The entries borrow the plot windows'
// arrays, so they are rebuilt in each call and must not be used after it.
struct QtMendrelDoc::RoiLogLists {
    std::vector<ErtRoi> ert;
    std::vector<BtcRoi> btc;
};

// Stands below the struct's definition because delete needs the complete type to run the
// destructors of the two vectors.
void QtMendrelDoc::RoiLogListsRelease::cleanup(RoiLogLists* lists) {
    delete lists;
}

namespace {

// Curve 0 of the ROI at time point t, 0 where the window holds no value.
float roiMeanAt(const TimeCoursePlotDlg* roi, int t) {
    // The values must cover the whole curve, not just t: with 200 time points but 150 values, even
    // t = 10 gives 0.
    return t >= 0 && t < roi->nrOfTimePoints && roi->values.size() >= roi->nrOfTimePoints ? roi->getValue(0, t) : 0.0f;
}

std::span<const int> listOf(const QVector<int>& list) {
    return {list.constData(), static_cast<std::size_t>(list.size())};
}

// The log files are appended to once this run has created them; the first block of a run (and any
// block of volume 0, where every run starts) replaces an earlier file whole, through a temporary name.
bool writeRunLogBlock(const QString& path, int volume, bool& started, const QByteArray& header, const QByteArray& block,
                      const QString& openFailedText, const QString& writeFailedText) {
    // Volume 0 starts the file anew even when the flag is still set from an earlier run.
    const bool append = started && volume > 0;
    const FileWriteStatus result = append ? appendToFile(path, block) : writeFileAtomicallyStatus(path, header + block);
    if (result == FileWriteStatus::OpenFailed)
        warningMessageBox(openFailedText);
    else if (result == FileWriteStatus::WriteFailed)
        warningMessageBox(writeFailedText);
    else
        started = true;
    return result == FileWriteStatus::Written;
}

QtMendrelDoc::RoiLogLists& roiLogListsOf(QtMendrelDoc& doc) {
    // Made on first use and then kept; clearing the vectors keeps their capacity, so later volumes
    // rarely need to allocate.
    if (!doc.roiLogLists)
        doc.roiLogLists.reset(new QtMendrelDoc::RoiLogLists);
    return *doc.roiLogLists;
}

} // namespace

void QtMendrelDoc::writeROITimePointFile() {
    const Kestrion* window = getMainWindow();
    if (!window || window->currentTimePoint < 0)
        return;
    const int n = window->currentTimePoint;
    QVector<float> means;
    // One value per ROI in the order of the plots. A ROI without a value at this point adds 0
    // rather than being left out, which would shift the ones after it.
    for (const TimeCoursePlotDlg* roi : roiPlots)
        means.append(roiMeanAt(roi, n));
    // The feedback folder takes precedence; the document's target folder serves only when none is
    // set.
    const QString folder = window->FeedbackTargetFolder.isEmpty() ? TargetFolder : window->FeedbackTargetFolder;
    const QString path = roiTimePointFilePath(joinPath(folder, window->projectBaseName), n);
    // Another program polls these files; one that cannot be written is skipped without a message.
    writeFileAtomically(path, roiTimePointLine(means, volumeCondition.value(n)));
}

void QtMendrelDoc::writeERTTimePoint() {
    const Kestrion* window = getMainWindow();
    if (!window || window->currentTimePoint < 0)
        return;
    const int n = window->currentTimePoint;
    // Past the end of the run, the last volume supplies the data: time point 203 of a 200-volume
    // run reads volume 199, while the block still carries 203. A run without volumes gives -1 and
    // writes nothing.
    const int t = std::min(n, NrOfVolumes - 1);
    if (t < 0 || !volumeData || t >= allocatedVolumeCount || !volumeData[t])
        return;
    std::vector<ErtRoi>& rois = roiLogListsOf(*this).ert;
    rois.clear();
    for (const TimeCoursePlotDlg* roi : roiPlots)
        rois.push_back(
            {roi->nrOfVoxels[0], listOf(roi->voxelX), listOf(roi->voxelY), listOf(roi->voxelZ), roiMeanAt(roi, t)});
    const VolumeGrid grid{ResolutionX, ResolutionY, NrOfSlices};
    writeRunLogBlock(ertFilePath(TargetFolder, fmrFileName), n, ertFileStarted, ertHeader(),
                     ertBlock(n, rois, volumeData[t], grid),
                     QStringLiteral("ERROR: Can not open extended ROI time course file (.ERT) !"),
                     QStringLiteral("ERROR: Can not write extended ROI time course file (.ERT) !"));
}

void QtMendrelDoc::writeBTCTimePoint() {
    const Kestrion* window = getMainWindow();
    if (!window || window->currentTimePoint < 0)
        return;
    std::vector<BtcRoi>& rois = roiLogListsOf(*this).btc;
    rois.clear();
    for (const TimeCoursePlotDlg* roi : roiPlots) {
        // The span must not exceed the betas really stored: a stated count of 12 with 8 values
        // gives 8, and a negative count gives an empty span.
        const int held = std::clamp(roi->nrOfBetas, 0, static_cast<int>(roi->betas.size()));
        rois.push_back({roi->nrOfVoxels[0], {roi->betas.constData(), static_cast<std::size_t>(held)}});
    }
    writeRunLogBlock(btcFilePath(TargetFolder, fmrFileName), window->currentTimePoint, btcFileStarted, btcHeader(),
                     btcBlock(window->currentTimePoint, rois, NrOfPredictors, fullNrOfPredictors),
                     QStringLiteral("ERROR: Can not open ROI beta time course file (.BTC) !"),
                     QStringLiteral("ERROR: Can not write ROI beta time course file (.BTC) !"));
}
