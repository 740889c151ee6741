/*
 * Computes run numbering, auto-advance steps, info-pane texts and map thresholds from the
 * arguments alone, keeping no state between calls. A settings file name is split into base and
 * number, and the base is then joined with 1, 2, 3 and so on to count the runs present. That count
 * feeds the auto-advance step, whose returned mark has to be passed back in on the next tick.
 */
#include "windowrules/RunControlRules.h"

RunFileName splitRunFileName(const QString& settingsFileName) {
    RunFileName result;
    const int dot = settingsFileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return result;
    // Only a '-' left of the last dot counts. In "exp-run-12.ksr" the dot is at 10 and the dash at
    // 7, which gives base "exp-run-" and number 12.
    const int dash = settingsFileName.left(dot).lastIndexOf(QLatin1Char('-'));
    if (dash < 0)
        return result;
    result.numbered = true;
    result.base = settingsFileName.left(dash + 1);
    bool ok = false;
    const int number = settingsFileName.mid(dash + 1, dot - dash - 1).toInt(&ok, 10);
    result.number = ok ? number : 0;
    return result;
}

QString runFileName(const QString& base, int number) {
    return base + QString::asprintf("%i.ksr", number);
}

int contiguousRunCount(const QString& settingsDirectory, const RunFileName& name, const FileExists& exists) {
    if (!name.numbered)
        return 0;
    int count = 0;
    // Counting stops at the first gap: with runs 1, 2 and 4 present the result is 2. The directory
    // is joined without a separator, so it must already end with one.
    while (exists(settingsDirectory + runFileName(name.base, count + 1)))
        count++;
    return count;
}

AutoAdvanceStep autoAdvanceStep(int highestRunNumber, int count) {
    AutoAdvanceStep step;
    step.highestRunNumber = highestRunNumber;
    // The first tick only adopts the count, so runs already present do not trigger an advance.
    if (highestRunNumber == -1) {
        step.highestRunNumber = count;
    } else if (count > highestRunNumber) {
        // The mark rises by one per tick, so no run is skipped: mark 3 with count 5 gives 4 now
        // and 5 on the next tick.
        step.highestRunNumber = highestRunNumber + 1;
        step.advance = true;
    }
    return step;
}

namespace {

// The file name is shown as text, whatever characters it holds.
QString withSettingsFile(const QString& format, int fontSize, const QString& settingsFileName) {
    // The name goes in last, so a "%1" within it is not taken for a placeholder.
    return format.arg(fontSize, 0, 10, QLatin1Char(' ')).arg(settingsFileName.toHtmlEscaped());
}

} // namespace

QString startText(int fontSize, int wordSize, bool bigEndianMachine) {
    return QStringLiteral("<body style=\"font-size:%1pt\">System word size: <b>")
               .arg(fontSize, 0, 10, QLatin1Char(' ')) +
           QString::number(wordSize) + QStringLiteral("</b><br>") +
           (bigEndianMachine ? QStringLiteral("EndianType: <b>Big</b><br><br>Ready.<br></body>")
                             : QStringLiteral("EndianType: <b>Little</b><br><br>Ready.<br></body>"));
}

QString missingSettingsFileText(int fontSize, const QString& settingsFileName) {
    return withSettingsFile(QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\" not "
                                           "available.<br><br>Waiting...<br></body>"),
                            fontSize, settingsFileName);
}

QString waitingForRecordText(int fontSize, const QString& settingsFileName) {
    return withSettingsFile(
        QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br>"
                       "Click the \"<b>Record</b>\" button to start processing.<br></body>"),
        fontSize, settingsFileName);
}

QString startingRunText(int fontSize, const QString& settingsFileName) {
    return withSettingsFile(
        QStringLiteral(
            "<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br>Processing...<br></body>"),
        fontSize, settingsFileName);
}

QString processedRunText(int fontSize, const QString& settingsFileName, const QString& thresholdLine) {
    // Both texts go in by one arg call, so a "%3" in the file name is not replaced by the
    // threshold line.
    return QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br>%3<br><br>"
                          "Processing completed.<br>Ready.<br></body>")
        .arg(fontSize, 0, 10, QLatin1Char(' '))
        .arg(settingsFileName.toHtmlEscaped(), thresholdLine);
}

QString missingSettingsFolderQuestion(const QString& settingsDirectory) {
    return QStringLiteral("WARNING: The KSR file directory \"%1\" specified in the \"MasterKSR\" file does not exist! "
                          "You should select a KSR file or specify a folder, which will contain KSR files.\n\n"
                          "Do you want to set the KSR file (or directory) now?\n")
        .arg(settingsDirectory);
}

MapThresholds steppedMapThresholds(int statisticType, MapThresholds current, bool up) {
    MapThresholds next = current;
    if (statisticType == 2 || statisticType == 3) {
        next.lower += up ? 0.02f : -0.02f;
        // The maximum follows from the new lower value, whatever it was before: 0.64 stepped up
        // gives about 0.66 and 0.76, while 0.9 stepped up ends at 0.9 and about 1.02.
        next.upper = next.lower > 0.6f ? next.lower + 0.1f : 0.7f;
        // The colour maximum keeps the value computed before the clamp.
        if (next.lower < 0.1f)
            next.lower = 0.1f;
        if (next.lower > 0.9f)
            next.lower = 0.9f;
        return next;
    }
    next.lower += up ? 0.2f : -0.2f;
    if (next.lower <= 1.0f)
        next.lower = 1.0f;
    // Stepping 2.9 up with a maximum of 3.0 gives about 3.1 and 4.1; a maximum still above the
    // lower threshold is left alone.
    if (next.lower >= next.upper)
        next.upper = next.lower + 1.0f;
    return next;
}
