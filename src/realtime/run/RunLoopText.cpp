/*
 * Builds the HTML status texts of a run and computes its volume timing in milliseconds. The
 * helpers in the unnamed namespace format single values; volumeStatusText joins them for one
 * volume, while savingStatusText and savedStatusText share the opening made by endOfRunHead and
 * add their own ending. The two timing functions are independent of the texts and derive a
 * schedule from the volume number, TR and start offset. Nothing is stored between calls.
 */
#include "realtime/run/RunLoopText.h"

namespace {

// One decimal: 1234 ms becomes "1.2".
QString secondsText(qint64 elapsedMs) {
    return QString::number(static_cast<double>(elapsedMs) / 1000.0, 'f', 1);
}

QString mapTypeText(int mapType) {
    return mapType == 2 || mapType == 3 ? QStringLiteral("<b>R</b> > ") : QStringLiteral("<b>t</b> > ");
}

QString thresholdText(float threshold) {
    return QString::number(static_cast<double>(threshold), 'g', 6);
}

QString endOfRunHead(int fontSize, int volumesProcessed, qint64 elapsedMs, int mapType, float threshold) {
    // Markers are filled from the lowest number up, so the order of the arg calls must follow the
    // numbering. The last call fills %3 to %5 in one pass.
    return QStringLiteral(
               "<body style=\"font-size:%1pt\"> volume <b>%2</b>,  elapsed time: <b>%3</b> secs,  %4<b>%5</b><br>")
        .arg(fontSize)
        .arg(volumesProcessed)
        .arg(secondsText(elapsedMs), mapTypeText(mapType), thresholdText(threshold));
}

QString sizeText(float mm) {
    return QString::number(static_cast<double>(mm), 'g', 4);
}

// The line of a preprocessing stage that cannot run on its grid, or nothing.
QString blockedStageText(bool asked, const VolumeGrid& grid, const QString& stage) {
    // An empty result lets the caller append it unconditionally.
    if (!asked || grid.isUsable())
        return QString();
    return QStringLiteral("<br><b>%1 cannot run on this volume's grid</b> (%2 x %3 x %4 voxels of %5 x %6 x %7 mm): "
                          "the volume stays as read")
        .arg(stage)
        .arg(grid.columns)
        .arg(grid.rows)
        .arg(grid.slices)
        .arg(sizeText(grid.pixelWidth), sizeText(grid.pixelHeight), sizeText(grid.sliceDistance));
}

// A volume that wrote no feedback has no feedback time.
QString feedbackTimeText(int feedbackMs) {
    // A time of 0 ms counts as measured; a negative one marks its absence.
    return feedbackMs < 0 ? QStringLiteral("<b>none</b>") : QStringLiteral("<b>%1</b> ms").arg(feedbackMs);
}

} // namespace

QString volumeStatusText(const VolumeStatus& s) {
    // The volume index is shown 1-based, with the skipped volumes added in brackets: volume 4 with
    // 2 skipped reads "5 (7)". The arg calls must stay in marker order, and the call with three
    // strings fills %4 to %6.
    QString text =
        QStringLiteral("<body style=\"font-size:%1pt\"> volume <b>%2 (%3)</b>,  elapsed time: <b>%4</b> secs,  "
                       "%5<b>%6</b><br><br>ReadVolTime: <b>%7</b> ms   FeedbackTime: %8<br>FullVolTime: "
                       "<b>%9</b> ms   VolWaitTime: <b>%10</b> ms<br>StartOffset: <b>%11</b> sec")
            .arg(s.fontSize)
            .arg(s.volume + 1)
            .arg(s.volume + 1 + s.skippedVolumes)
            .arg(secondsText(s.elapsedMs), mapTypeText(s.mapType), thresholdText(s.threshold))
            .arg(s.readVolTime)
            .arg(feedbackTimeText(s.feedbackTime))
            .arg(s.fullVolTime)
            .arg(s.volWaitTime)
            .arg(s.startOffsetSeconds);
    // overlayAfterPreprocessing matters only when the overlay is on the current volume.
    if (!s.overlayOnCurrentVolume)
        text += QStringLiteral("<br>OverlayOnVolume: First");
    else if (!s.overlayAfterPreprocessing)
        text += QStringLiteral("<br>OverlayOnVolume: Current-BeforePP");
    else
        text += QStringLiteral("<br>OverlayOnVolume: Current-AfterPP");
    text += blockedStageText(s.motionCorrection, s.motionGrid, QStringLiteral("Motion correction"));
    text += blockedStageText(s.smoothing, s.smoothingGrid, QStringLiteral("Smoothing"));
    // Both endings close the body tag opened at the start of the text.
    text += s.lastVolume ? QStringLiteral("<br> Ready.<br></body>") : QStringLiteral("</body>");
    return text;
}

QString savingStatusText(int fontSize, int volumesProcessed, qint64 elapsedMs, int mapType, float threshold) {
    return endOfRunHead(fontSize, volumesProcessed, elapsedMs, mapType, threshold) +
           QStringLiteral("<br> Saving recorded data...<br></body>");
}

QString savedStatusText(int fontSize, int volumesProcessed, qint64 elapsedMs, int mapType, float threshold,
                        const QString& fmrFileName) {
    // The head is complete before the two parts are joined, so this arg call sees just the second
    // literal. Escaping makes characters such as & or < in the file name appear as text rather
    // than markup.
    return endOfRunHead(fontSize, volumesProcessed, elapsedMs, mapType, threshold) +
           QStringLiteral("<br> Recorded data saved as \"<b>%1</b>\".<br><br> Ready.<br></body>")
               .arg(fmrFileName.toHtmlEscaped());
}

// The product is truncated rather than the TR, so fractions do not add up over volumes. Volume 3
// at 2000.5 ms gives 6001; less an offset of 2 s and 1500 ms elapsed, 2501 remain. The result is
// negative when the run is late.
int plannedVolumeWaitMs(int volume, float trMs, int startOffsetSeconds, qint64 elapsedMs) {
    const int scheduled = static_cast<int>(static_cast<float>(volume) * trMs);
    return static_cast<int>(scheduled - static_cast<qint64>(startOffsetSeconds) * 1000 - elapsedMs);
}

// Unlike plannedVolumeWaitMs, this counts the skipped volumes and leaves out the elapsed time.
// With 2 skipped, volume 3, a TR of 1500.5 ms and an offset of 1 s, the target is 7502 - 1000 =
// 6502.
qint64 pacingTargetMs(int volume, int skippedVolumes, float trMs, int startOffsetSeconds) {
    const int scheduled = static_cast<int>(static_cast<float>(skippedVolumes + volume) * trMs);
    return scheduled - static_cast<qint64>(startOffsetSeconds) * 1000;
}
