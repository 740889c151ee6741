/*
 * Finds the run names of a multi-run file with their lines, and words the messages that send the
 * user to the right place. listMultiRunFiles makes one pass, first to the key, then over the
 * quoted names, and stops at the first damaged item with the runs before it kept. Its result
 * separates three failures: no key, a damaged line, and a key followed by no run, which
 * multiRunEmptyListText reports.
 */
#include "settings/MultiRunFile.h"

#include "settings/SettingsText.h"

namespace {

// '\n' is left out because skipSpace must count it; '\r' is included, so a Windows line end counts
// as one line.
bool isLineBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\f') ||
           c == QLatin1Char('\v');
}

} // namespace

MultiRunListing listMultiRunFiles(const QString& text) {
    MultiRunListing listing;
    const qsizetype length = text.size();
    qsizetype i = 0;
    int line = 1;
    // Moves past blanks, line ends and comments.
    auto skipSpace = [&] {
        while (i < length) {
            const QChar c = text[i];
            if (c == QLatin1Char('\n')) {
                line++;
                i++;
            } else if (isLineBlank(c)) {
                i++;
            } else if (c == QLatin1Char(';')) {
                // Stops on the '\n' without passing it, so that the next turn counts the line.
                while (i < length && text[i] != QLatin1Char('\n'))
                    i++;
            } else {
                return;
            }
        }
    };
    auto wordAt = [&](qsizetype from) {
        qsizetype end = from;
        while (end < length && !text[end].isSpace())
            end++;
        return text.mid(from, end - from);
    };
    // Values are passed over word by word like keys. When the key is found, the closing skipSpace
    // has already moved i and line to the first item.
    for (skipSpace(); i < length && !listing.keyFound; skipSpace()) {
        const QString word = wordAt(i);
        i += word.size();
        listing.keyFound = settingsKeyMatches(word, QStringLiteral("MergeFiles:"));
    }
    // Here runs is empty and damagedLine is 0, just as for an empty list; only keyFound tells the
    // two apart.
    if (!listing.keyFound)
        return listing;
    for (skipSpace(); i < length; skipSpace()) {
        if (text[i] != QLatin1Char('"')) {
            listing.damagedLine = line;
            listing.damagedText = wordAt(i);
            return listing;
        }
        // A name must close on its own line. With "run-1 left open and "run-2" on the next line,
        // the nearest quote is the one that opens run-2; comparing it with the line end reports
        // the first line instead of a name spanning both.
        const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), i + 1);
        if (close < 0 || (lineEnd >= 0 && lineEnd < close)) {
            listing.damagedLine = line;
            // A last line without '\n' is taken to the end of the text; trimming also removes a
            // '\r'.
            listing.damagedText = text.mid(i, (lineEnd < 0 ? length : lineEnd) - i).trimmed();
            return listing;
        }
        // With the quotes at 10 and 16, mid(11, 5) gives the five characters between them. A ';'
        // inside the quotes belongs to the name, and "" is listed as an empty name.
        listing.runs.push_back({text.mid(i + 1, close - i - 1), line});
        i = close + 1;
    }
    return listing;
}

QString multiRunRunProblemText(const QString& settingsFile, const MultiRunListedRun& run, int runNumber,
                               MultiRunRunProblem problem, const QString& detail, const QString& firstRunDetail) {
    // The detail is filled into its own sentence before that is joined to this text, so a "%1" in
    // a run's name is not replaced by it.
    const QString where = QStringLiteral("ERROR in \"%1\", line %2: run %3 (\"%4\"): ")
                              .arg(settingsFile)
                              .arg(run.line)
                              .arg(runNumber)
                              .arg(run.name);
    switch (problem) {
    case MultiRunRunProblem::SettingsFileMissing:
        return where + QStringLiteral("its settings file \"%1\" is missing.").arg(detail);
    case MultiRunRunProblem::NoProject:
        return where + QStringLiteral("its settings file \"%1\" names no ProjectName.").arg(detail);
    case MultiRunRunProblem::ProjectMissing:
        return where +
               QStringLiteral("its stored project \"%1\" is missing. Record the run with its settings file first.")
                   .arg(detail);
    case MultiRunRunProblem::ProjectUnreadable:
        return where + QStringLiteral("its stored project \"%1\" cannot be read.").arg(detail);
    case MultiRunRunProblem::OtherSize:
        return where + QStringLiteral("its volumes (%1) differ in size from those of run 1 (%2). The runs of a "
                                      "multi-run analysis must have one size.")
                           .arg(detail, firstRunDetail);
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new problem has no case.
    return where;
}

// Meant for a listing whose damagedLine is not 0. After two sound names the place reads: after run
// 2 ("run-2").
QString multiRunDamagedLineText(const QString& settingsFile, const MultiRunListing& listing) {
    const QString after =
        listing.runs.empty()
            ? QStringLiteral("before run 1")
            : QStringLiteral("after run %1 (\"%2\")").arg(listing.runs.size()).arg(listing.runs.back().name);
    return QStringLiteral("ERROR in \"%1\", line %2, %3: \"%4\" is not a run settings file name in double quotes.\n\n"
                          "List the runs after \"MergeFiles:\" as \"run-1\" \"run-2\" ..., each name in double "
                          "quotes.")
        .arg(settingsFile)
        .arg(listing.damagedLine)
        .arg(after, listing.damagedText);
}

QString multiRunEmptyListText(const QString& settingsFile) {
    return QStringLiteral("ERROR in \"%1\": no run is listed after \"MergeFiles:\".").arg(settingsFile);
}

QString multiRunVolumeSizeText(int columns, int rows, int slices) {
    return QStringLiteral("%1 x %2 x %3").arg(columns).arg(rows).arg(slices);
}
