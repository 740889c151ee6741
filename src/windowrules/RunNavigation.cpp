/*
 * Works out the path of the settings file a given number of runs away, without checking that it
 * exists, and builds the texts shown while a stored run is reloaded.
 */
#include "windowrules/RunNavigation.h"

#include "windowrules/RunControlRules.h"

NeighbourRunFile neighbourRunFile(const QString& settingsDirectory, const QString& settingsFileName, int step) {
    NeighbourRunFile result;
    if (!settingsFileName.contains(QLatin1Char('.'))) {
        result.error = QStringLiteral("ERROR: No \"ksr\" extension found in settings file name");
        return result;
    }
    const RunFileName run = splitRunFileName(settingsFileName);
    // A dot is known to be present here, so an unnumbered name can only lack a '-' before its last
    // dot.
    if (!run.numbered) {
        result.error = QStringLiteral("ERROR: No \"-\" character found separating the run number (name should be "
                                      "\"<basename>-<nr>.ksr\".");
        return result;
    }
    // With step -1, "scan-7.ksr" gives "scan-6.ksr". A run part that is not a number counts as 0,
    // so "scan-a.ksr" with step 1 gives "scan-1.ksr".
    result.path = settingsDirectory + runFileName(run.base, run.number + step);
    return result;
}

QString missingNeighbourRunMessage(const QString& path) {
    return QStringLiteral("INFO: The requested settings file \"%1\" is not available !").arg(path);
}

// File and project names are shown as text, whatever characters they hold.
QString loadingProjectText(int fontSize, const QString& settingsFileName, const QString& projectName) {
    // Both names go in by a single arg call, so a "%3" in the file name stays text.
    return QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br> Loading "
                          "project \"<b>%3</b>\" from disk....<br></body>")
        .arg(fontSize, 0, 10, QLatin1Char(' '))
        .arg(settingsFileName.toHtmlEscaped(), projectName.toHtmlEscaped());
}

QString projectLoadedText(const QString& settingsFileName, const QString& fmrFileName) {
    return QStringLiteral("<body style=\"font-size:13pt\"> Current settings file: \"<b>%1</b>\".<br><br> Project "
                          "\"<b>%2</b>\" loaded from disk.<br><br> Ready<br></body>")
        .arg(settingsFileName.toHtmlEscaped(), fmrFileName.toHtmlEscaped());
}
