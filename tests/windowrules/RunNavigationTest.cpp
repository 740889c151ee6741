// The neighbouring settings file of a numbered run and the info-pane texts of the reload.
#include "windowrules/RunNavigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected when the name has no dot at all; another extension does not cause it, as "run-4.txt" is
// accepted.
const QString noExtension = QStringLiteral("ERROR: No \"ksr\" extension found in settings file name");
// Both texts are compared in full, so a change of wording has to be made here as well.
const QString noDash = QStringLiteral(
    "ERROR: No \"-\" character found separating the run number (name should be \"<basename>-<nr>.ksr\".");

// In these rows either the path or the error is empty, so a caller can tell success from failure
// by the error text.
struct NeighbourRow {
    std::string name;
    QString settingsFileName;
    int step;
    QString path;
    QString error;
};

TEST(RunNavigation, NeighbourOfANumberedSettingsFile) {
    // The dot is looked for before the dash: "run-3" has a dash and still reports the extension.
    // The result is put together from base, new number and ".ksr", so run-09 goes back to run-8
    // and a .txt name leads to a .ksr path. The step is not stopped at 1, which is why run-1 has
    // run-0 before it.
    const std::vector<NeighbourRow> rows = {
        {"next after nine", "run-09.ksr", +1, "/data/run-10.ksr", ""},
        {"previous of nine without leading zero", "run-09.ksr", -1, "/data/run-8.ksr", ""},
        {"previous of one is zero", "run-1.ksr", -1, "/data/run-0.ksr", ""},
        {"last dash before the dot counts", "sub-01-run-12.ksr", +1, "/data/sub-01-run-13.ksr", ""},
        {"not a number counts as zero", "run-x.ksr", +1, "/data/run-1.ksr", ""},
        {"other extension is stepped to .ksr", "run-4.txt", +1, "/data/run-5.ksr", ""},
        {"no dot", "run-3", +1, "", noExtension},
        {"no dash", "run.ksr", -1, "", noDash},
        {"dash only after the last dot", "run.a-1", +1, "", noDash},
    };
    for (const NeighbourRow& row : rows) {
        SCOPED_TRACE(row.name);
        // No file system is involved; the path is returned whether or not the file exists, and the
        // caller has to check that.
        const NeighbourRunFile neighbour = neighbourRunFile(QStringLiteral("/data/"), row.settingsFileName, row.step);
        EXPECT_EQ(neighbour.path, row.path);
        EXPECT_EQ(neighbour.error, row.error);
    }
}

TEST(RunNavigation, MissingNeighbourMessage) {
    // For the case where a path was built but its file is missing; the full path is shown, folder
    // included.
    EXPECT_EQ(missingNeighbourRunMessage(QStringLiteral("/data/run-10.ksr")),
              QStringLiteral("INFO: The requested settings file \"/data/run-10.ksr\" is not available !"));
}

// The texts are produced while the table is built, so the loop merely compares strings.
struct TextRow {
    std::string name;
    QString text;
    QString expected;
};

TEST(RunNavigation, ReloadTexts) {
    // Names are escaped and then inserted in one go. Filled in one after another, the "%3" or "%2"
    // within a name could be taken for a placeholder and replaced. The loaded text takes no font
    // size, unlike the loading one, which shows 9 or 11 pt as asked.
    const std::vector<TextRow> rows = {
        {"loading", loadingProjectText(9, QStringLiteral("run-2.ksr"), QStringLiteral("run2")),
         "<body style=\"font-size:9pt\"> Current settings file: \"<b>run-2.ksr</b>\".<br><br> Loading project "
         "\"<b>run2</b>\" from disk....<br></body>"},
        {"loading escapes names and keeps placeholders in them",
         loadingProjectText(11, QStringLiteral("a<b>&%3-1.ksr"), QStringLiteral("p%2")),
         "<body style=\"font-size:11pt\"> Current settings file: \"<b>a&lt;b&gt;&amp;%3-1.ksr</b>\".<br><br> Loading "
         "project \"<b>p%2</b>\" from disk....<br></body>"},
        {"loaded, always 13 pt", projectLoadedText(QStringLiteral("run-2.ksr"), QStringLiteral("run2.fmr")),
         "<body style=\"font-size:13pt\"> Current settings file: \"<b>run-2.ksr</b>\".<br><br> Project "
         "\"<b>run2.fmr</b>\" loaded from disk.<br><br> Ready<br></body>"},
        {"loaded escapes names", projectLoadedText(QStringLiteral("x&y-1.ksr"), QStringLiteral("<p>.fmr")),
         "<body style=\"font-size:13pt\"> Current settings file: \"<b>x&amp;y-1.ksr</b>\".<br><br> Project "
         "\"<b>&lt;p&gt;.fmr</b>\" loaded from disk.<br><br> Ready<br></body>"},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
}

} // namespace
