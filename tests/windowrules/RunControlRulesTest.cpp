// Run numbers in settings file names, the auto-advance count and step, the info-pane texts and the
// threshold step of Control + Up/Down.
#include "windowrules/RunControlRules.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The neighbours are left empty where the name is not numbered, as they are not compared then.
struct NameRow {
    std::string name;
    QString fileName;
    bool numbered;
    QString base;
    int number;
    QString previous, next;
};

TEST(RunControlRules, RunNumbersAndNeighbours) {
    // The number lies between the last dash and the dot, and it is stored as an integer, so
    // leading zeros are lost: run-07 steps back to run-6, not run-06. Text that is no number still
    // counts as numbered, with 0, and its previous file becomes "run--1.ksr".
    const std::vector<NameRow> rows = {
        {"plain", "run-3.ksr", true, "run-", 3, "run-2.ksr", "run-4.ksr"},
        {"leading zero", "run-07.ksr", true, "run-", 7, "run-6.ksr", "run-8.ksr"},
        {"leading zero over ten", "run-09.ksr", true, "run-", 9, "run-8.ksr", "run-10.ksr"},
        {"last dash counts", "sub-01-run-12.ksr", true, "sub-01-run-", 12, "sub-01-run-11.ksr", "sub-01-run-13.ksr"},
        {"not a number", "run-x.ksr", true, "run-", 0, "run--1.ksr", "run-1.ksr"},
        {"no dash", "run.ksr", false, "", 0, "", ""},
        {"dash only after the dot", "run.a-1", false, "", 0, "", ""},
        {"no dot", "run-3", false, "", 0, "", ""},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        const RunFileName split = splitRunFileName(row.fileName);
        EXPECT_EQ(split.numbered, row.numbered);
        EXPECT_EQ(split.base, row.base);
        EXPECT_EQ(split.number, row.number);
        // An unnumbered name has an empty base, from which no sensible neighbour can be built;
        // callers need the same check.
        if (split.numbered) {
            EXPECT_EQ(runFileName(split.base, split.number - 1), row.previous);
            EXPECT_EQ(runFileName(split.base, split.number + 1), row.next);
        }
    }
}

// The files present are given as bare names and get the folder prefix in the test.
struct CountRow {
    std::string name;
    QString current;
    QStringList present;
    int count;
};

TEST(RunControlRules, ContiguousRunCountFromOne) {
    // Counting starts at run 1 whatever the current number is, so run-2 and run-3 without run-1
    // give 0. The current file supplies the base only. Names are built without leading zeros, so
    // for run-01 the probe asks for run-1.ksr and finds nothing.
    const std::vector<CountRow> rows = {
        {"three in a row", "run-1.ksr", {"run-1.ksr", "run-2.ksr", "run-3.ksr"}, 3},
        {"gap at two", "run-1.ksr", {"run-1.ksr", "run-3.ksr"}, 1},
        {"run 1 missing", "run-2.ksr", {"run-2.ksr", "run-3.ksr"}, 0},
        {"other base ignored", "run-1.ksr", {"run-1.ksr", "scan-2.ksr"}, 1},
        {"leading zeros are not counted", "run-01.ksr", {"run-01.ksr", "run-02.ksr"}, 0},
        {"unnumbered name", "run.ksr", {"run-1.ksr", "run-2.ksr"}, 0},
    };
    for (const CountRow& row : rows) {
        SCOPED_TRACE(row.name);
        QSet<QString> files;
        for (const QString& name : row.present)
            files.insert("/data/" + name);
        // Keeps the probed paths, to check how often the file system would be asked.
        QStringList probed;
        // The existence check is passed in, so the count runs against the set above instead of a
        // real folder.
        const int count = contiguousRunCount("/data/", splitRunFileName(row.current), [&](const QString& path) {
            probed.append(path);
            return files.contains(path);
        });
        // The count is the number of successful probes, plus one that fails: with a gap at two,
        // run-1 and run-2 are probed and the count is 1.
        EXPECT_EQ(count, row.count);
        if (splitRunFileName(row.current).numbered) // stops at the first missing file
            EXPECT_EQ(probed.size(), row.count + 1);
        else
            EXPECT_TRUE(probed.isEmpty());
    }
}

// A highest value of -1 stands for no mark yet.
struct AdvanceRow {
    std::string name;
    int highest, count;
    int nextHighest;
    bool advance;
};

TEST(RunControlRules, AutoAdvanceStep) {
    // The first tick takes over the present count without advancing, so runs that were there at
    // the start are not stepped through. Later a tick moves the mark by one at most: 3 with 5 runs
    // gives 4, and the caller has to pass 4 back for the next tick to reach 5. Removed files do
    // not lower the mark.
    const std::vector<AdvanceRow> rows = {
        {"first tick sets the mark", -1, 3, 3, false},
        {"first tick without runs", -1, 0, 0, false},
        {"nothing new", 3, 3, 3, false},
        {"one more run", 3, 4, 4, true},
        {"two more runs advance one at a time", 3, 5, 4, true},
        {"fewer runs than the mark", 3, 2, 3, false},
    };
    for (const AdvanceRow& row : rows) {
        SCOPED_TRACE(row.name);
        const AutoAdvanceStep step = autoAdvanceStep(row.highest, row.count);
        EXPECT_EQ(step.highestRunNumber, row.nextHighest);
        EXPECT_EQ(step.advance, row.advance);
    }
}

TEST(RunControlRules, InfoPaneTexts) {
    // The arguments are the font size in points, the word size in bits and whether the byte order
    // is big-endian.
    EXPECT_EQ(startText(9, 64, false), "<body style=\"font-size:9pt\">System word size: <b>64</b><br>EndianType: "
                                       "<b>Little</b><br><br>Ready.<br></body>");
    EXPECT_EQ(startText(12, 64, true), "<body style=\"font-size:12pt\">System word size: <b>64</b><br>EndianType: "
                                       "<b>Big</b><br><br>Ready.<br></body>");
    EXPECT_EQ(missingSettingsFileText(9, "run-3.ksr"),
              "<body style=\"font-size:9pt\"> Current settings file: \"<b>run-3.ksr</b>\" not available.<br><br>"
              "Waiting...<br></body>");
    EXPECT_EQ(waitingForRecordText(9, "run-3.ksr"),
              "<body style=\"font-size:9pt\"> Current settings file: \"<b>run-3.ksr</b>\".<br><br>Click the "
              "\"<b>Record</b>\" button to start processing.<br></body>");
    EXPECT_EQ(startingRunText(9, "run-3.ksr"), "<body style=\"font-size:9pt\"> Current settings file: "
                                               "\"<b>run-3.ksr</b>\".<br><br>Processing...<br></body>");
    // The result text is inserted as markup, so its bold tag survives, unlike tags in a file name.
    // A caller must escape plain text before passing it here.
    EXPECT_EQ(processedRunText(9, "run-3.ksr", "<b>t</b> = 3.00"),
              "<body style=\"font-size:9pt\"> Current settings file: \"<b>run-3.ksr</b>\".<br><br><b>t</b> = "
              "3.00<br><br>Processing completed.<br>Ready.<br></body>");
    // A file name is text: markup characters in it do not become markup, and "%1" in it stays.
    EXPECT_EQ(startingRunText(9, "a<b>&c%1-1.ksr"), "<body style=\"font-size:9pt\"> Current settings file: "
                                                    "\"<b>a&lt;b&gt;&amp;c%1-1.ksr</b>\".<br><br>Processing..."
                                                    "<br></body>");
    // Plain text with newlines and no body element, in contrast to the pane texts above.
    EXPECT_EQ(missingSettingsFolderQuestion("/gone/"),
              "WARNING: The KSR file directory \"/gone/\" specified in the \"MasterKSR\" file does not exist! You "
              "should select a KSR file or specify a folder, which will contain KSR files.\n\nDo you want to set the "
              "KSR file (or directory) now?\n");
}

// Lower and upper are the threshold and the colour maximum before the key press, followed by the
// values expected after it.
struct StepRow {
    std::string name;
    int statisticType;
    float lower, upper;
    bool up;
    float nextLower, nextUpper;
};

TEST(RunControlRules, ThresholdStepOfControlUpAndDown) {
    // Correlation maps (types 2 and 3) step by 0.02 within 0.1 to 0.9, the others here by 0.2 with
    // a floor of 1.0. From 0.60 upward the correlation maximum rises too. At 0.89 the step reaches
    // 0.91 and is stored as 0.90, while the maximum still goes from 0.99 to 1.01. A t threshold
    // that passes its maximum sets it to the new value plus 1: 7.9 becomes 8.1 and the maximum
    // 9.1.
    const std::vector<StepRow> rows = {
        {"correlation up above 0.6", 2, 0.60f, 0.70f, true, 0.62f, 0.72f},
        {"correlation up below 0.6", 3, 0.50f, 0.70f, true, 0.52f, 0.70f},
        {"correlation down clamps at 0.1", 2, 0.10f, 0.70f, false, 0.10f, 0.70f},
        {"correlation up clamps at 0.9, maximum from before the clamp", 2, 0.89f, 0.99f, true, 0.90f, 1.01f},
        {"t map down stops at 1.0", 0, 1.1f, 8.0f, false, 1.0f, 8.0f},
        {"t map up", 0, 3.0f, 8.0f, true, 3.2f, 8.0f},
        {"t map reaching the maximum raises it", 0, 7.9f, 8.0f, true, 8.1f, 9.1f},
        {"F map down at 1.0", 4, 1.0f, 5.0f, false, 1.0f, 5.0f},
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(row.name);
        const MapThresholds next = steppedMapThresholds(row.statisticType, {row.lower, row.upper}, row.up);
        // Steps such as 0.02 have no exact float form, so the sums are compared with a tolerance.
        EXPECT_NEAR(next.lower, row.nextLower, 1e-5f);
        EXPECT_NEAR(next.upper, row.nextUpper, 1e-5f);
    }
}

} // namespace
