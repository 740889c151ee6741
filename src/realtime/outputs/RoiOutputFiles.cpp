/*
 * Builds the names and the text of the per-volume ROI outputs: a one-line time-point file, and the
 * ert and btc files made of a header followed by one block per volume. Nothing is written to disk
 * here; the functions return strings and bytes. Volume and ROI indices come in 0-based and appear
 * 1-based in the text.
 */
#include "realtime/outputs/RoiOutputFiles.h"

#include <algorithm>
#include <cmath>

namespace {

// The FMR name up to its last '.', or empty when it has none.
QString fmrBaseName(const QString& fmrFileName) {
    const qsizetype dot = fmrFileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fmrFileName.left(dot);
}

QByteArray text(const char* format, auto... values) {
    return QString::asprintf(format, values...).toLatin1();
}

} // namespace

QString roiTimePointFilePath(const QString& feedbackBasePath, int volumeIndex) {
    return feedbackBasePath + QLatin1Char('-') + QString::number(volumeIndex + 1) + QStringLiteral(".rtp");
}

QByteArray roiTimePointLine(const QVector<float>& roiMeans, int condition) {
    // Two means of 0.5 and 1.25 with condition 3 give "2 0.5 1.25 3". Nine significant digits are
    // enough to recover a float exactly. Without means the line holds just the count 0, and the
    // condition is left out.
    QByteArray line = QByteArray::number(roiMeans.size()) + ' ';
    for (const float mean : roiMeans)
        line += QByteArray::number(static_cast<double>(mean), 'g', 9) + ' ';
    if (!roiMeans.isEmpty())
        line += QByteArray::number(condition);
    return line + '\n';
}

QString ertFilePath(const QString& targetFolder, const QString& fmrFileName) {
    const QString base = fmrBaseName(fmrFileName);
    // No separator is inserted, so targetFolder has to end with one. "run.fmr" becomes
    // "run_plots.ert".
    return targetFolder +
           (fmrFileName.contains(QLatin1Char('.')) ? base + QStringLiteral("_plots.ert") : QStringLiteral("xxx.ert"));
}

QString btcFilePath(const QString& targetFolder, const QString& fmrFileName) {
    const QString base = fmrFileName.contains(QLatin1Char('.')) ? fmrBaseName(fmrFileName) : QStringLiteral("noname");
    return targetFolder + base + QStringLiteral("_ROI_betas.btc");
}

QByteArray ertHeader() {
    return QByteArrayLiteral("FileVersion: 1\n\n\n");
}

QByteArray ertBlock(int volumeIndex, const std::vector<ErtRoi>& rois, const unsigned short* volume,
                    const VolumeGrid& grid) {
    QByteArray block = text("TimePoint:   %i\n\n", volumeIndex + 1);
    block += text("NrOfROIs:    %i\n\n", static_cast<int>(rois.size()));
    for (std::size_t r = 0; r < rois.size(); r++) {
        const ErtRoi& roi = rois[r];
        // The stated count is limited by the shortest list, and a negative count is taken as 0
        // before the unsigned conversion could make it huge.
        const std::size_t listed = std::min({static_cast<std::size_t>(std::max(roi.voxelCount, 0)), roi.columns.size(),
                                             roi.rows.size(), roi.slices.size()});
        // Voxel lines are collected apart because their number stands before them and is known
        // only after voxels outside the grid have been dropped. The average below is the mean
        // handed in, not one recomputed from these lines.
        QByteArray lines;
        int written = 0;
        for (std::size_t i = 0; i < listed; i++) {
            const int x = roi.columns[i], y = roi.rows[i], z = roi.slices[i];
            if (!grid.contains(x, y, z))
                continue;
            // Samples are unsigned, as in the ROI means beside them.
            const int sample = volume[grid.index(x, y, z)];
            lines += text("%3i %3i %3i  %5i\n", x, y, z, sample);
            written++;
        }
        block += text("ROI:         %i\n", static_cast<int>(r + 1));
        block += text("NrOfVoxels:  %i\n", written);
        block += lines;
        block += text("AvgValue: %12.9f\n\n", static_cast<double>(roi.mean));
    }
    return block + "\n\n";
}

QByteArray btcHeader() {
    return QByteArrayLiteral("FileVersion:    1\nBetaMode:       PercentToBaseline\n\n");
}

QByteArray btcBlock(int volumeIndex, const std::vector<BtcRoi>& rois, int nrOfTaskPredictors, int fullNrOfPredictors) {
    QByteArray block = "TimePoint:      " + QByteArray::number(volumeIndex + 1) + '\n';
    block += "NrOfROIs:       " + QByteArray::number(static_cast<int>(rois.size())) + '\n';
    for (std::size_t r = 0; r < rois.size(); r++) {
        const BtcRoi& roi = rois[r];
        // A ROI with fewer betas than predictors gets no entry, but those after it keep their own
        // number r + 1.
        if (roi.betas.size() < static_cast<std::size_t>(std::max(fullNrOfPredictors, 0)))
            continue;
        block += "ROI:            " + QByteArray::number(static_cast<int>(r + 1)) + '\n';
        block += "NrOfVoxels:     " + QByteArray::number(roi.voxelCount) + '\n';
        if (roi.voxelCount <= 0)
            continue;
        block += "NrOfCondBetas:  " + QByteArray::number(nrOfTaskPredictors) + '\n';
        // The size test has to come first, as the next condition reads the beta just behind the
        // task predictors.
        const bool constantPresent =
            nrOfTaskPredictors > 0 && roi.betas.size() > static_cast<std::size_t>(nrOfTaskPredictors);
        // That beta must exceed 0.01 in magnitude for the values to be listed. The negated form
        // also stops on NaN; the entry then ends after its NrOfCondBetas line.
        if (!constantPresent || !(std::fabs(roi.betas[nrOfTaskPredictors]) > 0.01f))
            continue;
        for (int p = 0; p < nrOfTaskPredictors; p++) {
            // Tiny values are written as a plain 0, so 0.000004 does not appear in exponent form.
            const float beta = roi.betas[p];
            block +=
                (std::fabs(beta) < 0.00001f ? QByteArray("0") : QByteArray::number(static_cast<double>(beta), 'g', 6));
            block += ' ';
        }
        block += '\n';
    }
    return block + '\n';
}
