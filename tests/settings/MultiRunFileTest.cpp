// The run list of a multi-run settings file with the line of every name, and the refusals that
// name the run and the line.
#include "settings/MultiRunFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QString head = QStringLiteral("FileVersion: 4\nMergeType: 1\nTitle: \"T\"\nTargetFolder: \"/j/\"\n"
                                    "ProjectName: \"merged\"\n");

} // namespace

TEST(MultiRunFile, ListsEveryRunWithItsLineAndFindsTheFirstDamage) {
    struct Case {
        std::string name;
        QString list; // from line 6 on
        std::vector<std::pair<QString, int>> runs;
        // 0 together with an empty text means that no damage was found.
        int damagedLine;
        QString damagedText;
    };
    const std::vector<Case> cases = {
        {"one line", "MergeFiles: \"run-1\" \"run-2\" \"run-3\"\n", {{"run-1", 6}, {"run-2", 6}, {"run-3", 6}}, 0, ""},
        {"a line each, CRLF, names with blanks",
         "MergeFiles:\r\n\"run 1\"\r\n\"/data/run-2.ksr\"\r\n",
         {{"run 1", 7}, {"/data/run-2.ksr", 8}},
         0,
         ""},
        {"key in another case, without colon, comments skipped",
         "mergefiles ; the runs\n\"a\" ; first\n; none here \"x\"\n\"b\"\n",
         {{"a", 7}, {"b", 9}},
         0,
         ""},
        {"a stray word after the first run", "MergeFiles: \"run-1\"\nrun-2\n\"run-3\"\n", {{"run-1", 6}}, 7, "run-2"},
        {"a name without its closing quote",
         "MergeFiles: \"run-1\"\n\"run-2\n\"run-3\"\n",
         {{"run-1", 6}},
         7,
         "\"run-2"},
        {"a stray word before any run", "MergeFiles: run-1 \"run-2\"\n", {}, 6, "run-1"},
        {"no run at all", "MergeFiles:\n", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MultiRunListing listing = listMultiRunFiles(head + c.list);
        EXPECT_TRUE(listing.keyFound);
        // This has to stop the test on a mismatch, because the loop below indexes the listing by
        // the expected size.
        ASSERT_EQ(listing.runs.size(), c.runs.size());
        for (std::size_t i = 0; i < c.runs.size(); i++) {
            EXPECT_EQ(listing.runs[i].name, c.runs[i].first) << i;
            EXPECT_EQ(listing.runs[i].line, c.runs[i].second) << i;
        }
        EXPECT_EQ(listing.damagedLine, c.damagedLine);
        EXPECT_EQ(listing.damagedText, c.damagedText);
    }
    // Without the MergeFiles key keyFound is false, while the key with no names after it gives
    // true and zero runs. The two states must stay distinct.
    EXPECT_FALSE(listMultiRunFiles(head).keyFound);
}

TEST(MultiRunFile, RefusalsNameTheFileTheLineAndTheRun) {
    // The struct holds the name as listed and its line; the position of the run, here 2 counted
    // from 1, is a separate argument of the message function.
    const MultiRunListedRun run{QStringLiteral("run-2"), 7};
    const QString file = QStringLiteral("/s/joint.mksr");
    struct Case {
        std::string name;
        QString text;
        QString expected;
    };
    // The meaning of the argument after the problem depends on the problem: a settings file, a
    // stored project or a volume size. OtherSize takes the size of run 1 in addition. The
    // damaged-line rows feed a real listing, so the place is given after the last good run, or
    // before run 1 if there is none. The damaged word keeps its own opening quote, which is why
    // two quotes meet in front of run-2.
    const std::vector<Case> cases = {
        {"missing settings file",
         multiRunRunProblemText(file, run, 2, MultiRunRunProblem::SettingsFileMissing, "/s/run-2.ksr"),
         "ERROR in \"/s/joint.mksr\", line 7: run 2 (\"run-2\"): its settings file \"/s/run-2.ksr\" is missing."},
        {"no project", multiRunRunProblemText(file, run, 2, MultiRunRunProblem::NoProject, "/s/run-2.ksr"),
         "ERROR in \"/s/joint.mksr\", line 7: run 2 (\"run-2\"): its settings file \"/s/run-2.ksr\" names no "
         "ProjectName."},
        {"project missing", multiRunRunProblemText(file, run, 2, MultiRunRunProblem::ProjectMissing, "/t/run2.fmr"),
         "ERROR in \"/s/joint.mksr\", line 7: run 2 (\"run-2\"): its stored project \"/t/run2.fmr\" is missing. "
         "Record the run with its settings file first."},
        {"project unreadable",
         multiRunRunProblemText(file, run, 2, MultiRunRunProblem::ProjectUnreadable, "/t/run2.fmr"),
         "ERROR in \"/s/joint.mksr\", line 7: run 2 (\"run-2\"): its stored project \"/t/run2.fmr\" cannot be read."},
        {"other size",
         multiRunRunProblemText(file, run, 2, MultiRunRunProblem::OtherSize, multiRunVolumeSizeText(8, 8, 12),
                                multiRunVolumeSizeText(8, 8, 5)),
         "ERROR in \"/s/joint.mksr\", line 7: run 2 (\"run-2\"): its volumes (8 x 8 x 12) differ in size from those "
         "of run 1 (8 x 8 x 5). The runs of a multi-run analysis must have one size."},
        {"damaged line after a run",
         multiRunDamagedLineText(file, listMultiRunFiles("MergeFiles: \"run-1\"\n\"run-2\n")),
         "ERROR in \"/s/joint.mksr\", line 2, after run 1 (\"run-1\"): \"\"run-2\" is not a run settings file name "
         "in double quotes.\n\nList the runs after \"MergeFiles:\" as \"run-1\" \"run-2\" ..., each name in double "
         "quotes."},
        {"damaged line first", multiRunDamagedLineText(file, listMultiRunFiles("MergeFiles:\nrun-1\n")),
         "ERROR in \"/s/joint.mksr\", line 2, before run 1: \"run-1\" is not a run settings file name in double "
         "quotes.\n\nList the runs after \"MergeFiles:\" as \"run-1\" \"run-2\" ..., each name in double quotes."},
        {"empty list", multiRunEmptyListText(file),
         "ERROR in \"/s/joint.mksr\": no run is listed after \"MergeFiles:\"."},
    };
    // The messages were already built with the table, so the loop has nothing to do but compare
    // them.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}
