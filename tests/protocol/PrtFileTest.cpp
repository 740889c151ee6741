/*
 * Checks the writer formatPrt and the reader parsePrt against one golden file and the table that
 * describes it. The reader takes the bytes and options and fills a table, block statistics or a
 * problem text. Tests of refused input begin with a sentinel table and compare it afterwards,
 * which proves that a failed read leaves the caller's data as it was. Faulty files are made by
 * replacing a piece of the golden text, so the line named in an expected message depends on the
 * layout of that file.
 */
#include "protocol/PrtFile.h"
#include "support/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// The default options leave the responses out of the table, so tests that compare them need this
// set.
PrtReadOptions storedRun() {
    PrtReadOptions options;
    options.readResponses = true;
    return options;
}

// A table that no successful read could produce, to see that a failed read leaves it alone.
ProtocolTable sentinelTable() {
    ProtocolTable table;
    table.fileVersion = 77;
    table.experimentName = "held";
    table.conditions.resize(1);
    table.conditions[0].name = "Held";
    table.conditions[0].addInterval(5, 6);
    return table;
}

TEST(PrtFile, WriterMatchesTheGoldenFile) {
    const QByteArray golden = readTestData("RunProtocol.prt");
    // Stops here when the file could not be read, as a comparison with empty text would only hide
    // the cause. The comparison that follows is byte for byte, so spacing and blank lines count
    // too.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(formatPrt(goldenRunProtocol()), golden);
}

TEST(PrtFile, GoldenFileReadsBackInAStoredRun) {
    ProtocolTable table = sentinelTable();
    PrtBlockStatistics blocks;
    QString problem;
    ASSERT_TRUE(parsePrt(readTestData("RunProtocol.prt"), storedRun(), table, blocks, problem))
        << problem.toStdString();
    expectSameTable(table, goldenRunProtocol(), true);
    EXPECT_TRUE(table.responseConditions[0].name.isEmpty());
    // The statistics span both conditions: three intervals of Rest and two of Faces make 5 blocks,
    // and 5 blocks of 10 volumes make a length sum of 50.
    EXPECT_EQ(blocks.offset, 10);
    EXPECT_EQ(blocks.count, 5);
    EXPECT_EQ(blocks.lengthSum, 50);
}

TEST(PrtFile, WithoutAStoredRunTheResponsesAreNotRead) {
    ProtocolTable table = sentinelTable();
    PrtBlockStatistics blocks;
    QString problem;
    ASSERT_TRUE(parsePrt(readTestData("RunProtocol.prt"), PrtReadOptions(), table, blocks, problem));
    // The sentinel's condition must be gone: a successful read replaces the conditions and does
    // not add to them.
    expectSameConditions(table.conditions, goldenRunProtocol().conditions, false);
    EXPECT_TRUE(table.responseConditions.empty());
}

TEST(PrtFile, WindowsLineEndsReadLikeUnixOnes) {
    ProtocolTable table;
    PrtBlockStatistics blocks;
    QString problem;
    ASSERT_TRUE(parsePrt(withCrLf(readTestData("RunProtocol.prt")), storedRun(), table, blocks, problem));
    expectSameTable(table, goldenRunProtocol(), true);
}

TEST(PrtFile, HeaderVariants) {
    struct Case {
        const char* label;
        QByteArray head; // everything before the display lines
        int fileVersion;
        int resolutionOfTime;
        QString experiment;
    };
    // A file without version and resolution lines counts as version 1 in volumes. Otherwise the
    // three words that begin with a v, in either case, give resolution 1, and the others, even
    // seconds, give 2. Blanks between the label and the experiment name are skipped, but those
    // inside and after the name stay, while the carriage return is dropped.
    const std::vector<Case> cases = {
        {"old format", "Experiment: Old one\n", 1, 1, "Old one"},
        {"volumes", "FileVersion: 3\nResolutionOfTime: volumes\nExperiment: X\n", 3, 1, "X"},
        {"capital V", "FileVersion: 2\nResolutionOfTime: Vol\nExperiment: X\n", 2, 1, "X"},
        {"msec", "FileVersion: 2\nResolutionOfTime: msec\nExperiment: X\n", 2, 2, "X"},
        {"anything else", "FileVersion: 2\nResolutionOfTime: seconds\nExperiment: X\n", 2, 2, "X"},
        {"inner and trailing blanks kept", "FileVersion: 2\nResolutionOfTime: Volumes\nExperiment:   A  B  \r\n", 2, 1,
         "A  B  "},
    };
    // The part common to the variants. The condition name carries two trailing blanks, which must
    // survive the read just as those of the experiment name do.
    const QByteArray rest = "BackgroundColor: 1 2 3\nTextColor: 4 5 6\nTimeCourseColor: 7 8 9\nTimeCourseThick: 2\n"
                            "ReferenceFuncColor: 10 11 12\nReferenceFuncThick: 4\nNrOfConditions: 1\n"
                            "Rest  \n1\n1 4\nColor: 13 14 15\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProtocolTable table;
        PrtBlockStatistics blocks;
        QString problem;
        ASSERT_TRUE(parsePrt(c.head + rest, PrtReadOptions(), table, blocks, problem)) << problem.toStdString();
        EXPECT_EQ(table.fileVersion, c.fileVersion);
        EXPECT_EQ(table.resolutionOfTime, c.resolutionOfTime);
        EXPECT_EQ(table.experimentName, c.experiment);
        EXPECT_EQ(table.backgroundColor, (std::array<int, 3>{1, 2, 3}));
        EXPECT_EQ(table.textColor, (std::array<int, 3>{4, 5, 6}));
        EXPECT_EQ(table.timeCourseColor, (std::array<int, 3>{7, 8, 9}));
        EXPECT_EQ(table.timeCourseThick, 2);
        EXPECT_EQ(table.referenceFuncColor, (std::array<int, 3>{10, 11, 12}));
        EXPECT_EQ(table.referenceFuncThick, 4);
        ASSERT_EQ(table.conditions.size(), 1u);
        EXPECT_EQ(table.conditions[0].name, "Rest  ");
        EXPECT_EQ(table.conditions[0].b, 15);
        // Blocks are counted for volume protocols alone, so the single interval 1 to 4 gives 1
        // there and 0 in milliseconds.
        EXPECT_EQ(blocks.count, c.resolutionOfTime == 1 ? 1 : 0);
    }
}

TEST(PrtFile, AnalysisReadingDropsTheExperimentName) {
    ProtocolTable table;
    // Must differ from the name in the file, or the test could not tell a kept name from one that
    // was read.
    table.experimentName = "kept";
    PrtBlockStatistics blocks;
    QString problem;
    PrtReadOptions options;
    options.keepExperimentName = false;
    ASSERT_TRUE(parsePrt(readTestData("RunProtocol.prt"), options, table, blocks, problem));
    EXPECT_EQ(table.experimentName, "kept");
    EXPECT_EQ(table.conditions.size(), 2u);
}

TEST(PrtFile, MillisecondIntervalsOfEitherWidthReadBack) {
    ProtocolTable table = goldenRunProtocol();
    table.resolutionOfTime = 2;
    // Numbers longer than the usual four-character column, to show that the writer widens the
    // column and does not cut the number. The other intervals keep their small values, so both
    // widths occur in one file.
    table.conditions[1].from[0] = 12000;
    table.conditions[1].to[0] = 1234567;
    const QByteArray written = formatPrt(table);
    EXPECT_TRUE(written.contains("\nResolutionOfTime:   msec\n"));
    EXPECT_TRUE(written.contains("\n12000 1234567\n"));
    EXPECT_TRUE(written.contains("\n  31   40\n"));

    QByteArray editorStyle = written;
    // The same intervals padded to eight characters. Both spellings must give the same table, as
    // the reader goes by the words and not by their columns.
    editorStyle.replace("\n12000 1234567\n", "\n   12000  1234567\n");
    editorStyle.replace("\n  31   40\n", "\n      31       40\n");
    for (const QByteArray& text : {written, editorStyle}) {
        ProtocolTable read;
        PrtBlockStatistics blocks;
        QString problem;
        ASSERT_TRUE(parsePrt(text, storedRun(), read, blocks, problem));
        expectSameTable(read, table, true);
        EXPECT_EQ(blocks.count, 0);
        // With a millisecond protocol the statistics come back as no blocks and offset -1.
        EXPECT_EQ(blocks.offset, -1);
    }
}

TEST(PrtFile, EmptyExperimentNameIsWrittenAsUntitled) {
    ProtocolTable table;
    // Cleared explicitly, so the test does not depend on the name a new table starts with.
    table.experimentName.clear();
    const QByteArray written = formatPrt(table);
    EXPECT_TRUE(written.contains("\nExperiment:         <untitled>\n"));
    // A table without conditions still gets both count lines, so that a reader finds the two
    // sections with zero entries.
    EXPECT_TRUE(written.endsWith("NrOfConditions:  0\n\n\nResponseConditions:  0\n"));
}

TEST(PrtFile, FilesThatDoNotFitAreRefusedWithTheReason) {
    struct Case {
        const char* label;
        QByteArray find;
        QByteArray replace;
        QString problem;
    };
    // Limits are checked as numbers are read, so a message names the first place that does not
    // fit, which may lie after the change. With a count of 3 the reader takes the responses
    // heading as the name of a third condition and then fails on the word where its interval count
    // should be. The count 4294967298 is 2 to the power 32 plus 2: cut to 32 bits it would pass as
    // 2.
    const std::vector<Case> cases = {
        {"negative condition count", "NrOfConditions:  2", "NrOfConditions:  -2",
         "Line 16: expected the number of conditions (a whole number from 0 to 1000), found \"-2\"."},
        {"huge condition count", "NrOfConditions:  2", "NrOfConditions:  4294967298",
         "Line 16: expected the number of conditions (a whole number from 0 to 1000), found \"4294967298\"."},
        {"more conditions than the file holds", "NrOfConditions:  2", "NrOfConditions:  3",
         "Line 33: expected the number of intervals of condition \"ResponseConditions:  1\" (a whole number from 0 "
         "to 300), found \"NrOfResponseEvents:\"."},
        {"301 intervals", "Rest\n3\n", "Rest\n301\n",
         "Line 19: expected the number of intervals of condition \"Rest\" (a whole number from 0 to 300), found "
         "\"301\"."},
        {"negative interval count", "Faces\n2\n", "Faces\n-1\n",
         "Line 26: expected the number of intervals of condition \"Faces\" (a whole number from 0 to 300), found "
         "\"-1\"."},
        {"interval beyond the time limit", "  41   50", "  41   1000000001",
         "Line 22: expected an interval end of condition \"Rest\" (a whole number from -1000000000 to 1000000000), "
         "found \"1000000001\"."},
        {"interval word", "  11   20", "  11   twenty",
         "Line 27: expected an interval end of condition \"Faces\" (a whole number from -1000000000 to 1000000000), "
         "found \"twenty\"."},
        {"colour above 255", "Color: 255 80 40", "Color: 256 80 40",
         "Line 29: expected a value of the colour of condition \"Faces\" (a whole number from 0 to 255), found "
         "\"256\"."},
        {"negative background", "BackgroundColor:    0 0 0", "BackgroundColor:    0 -1 0",
         "Line 8: expected a value of the background colour (a whole number from 0 to 255), found \"-1\"."},
        {"line width", "TimeCourseThick:    3", "TimeCourseThick:    1000",
         "Line 12: expected the time-course line width (a whole number from 0 to 100), found \"1000\"."},
        {"file version", "FileVersion:        2", "FileVersion:        two",
         "Line 2: expected the file version (a whole number from 0 to 1000000000), found \"two\"."},
        {"overlong name", "\nRest\n", "\n" + QByteArray(256, 'R') + "\n",
         "Line 18: the name of condition 1 can not be used. A condition name has at most 255 characters; this one has "
         "256."},
        {"negative response count", "ResponseConditions:  1", "ResponseConditions:  -1",
         "Line 32: expected the number of response conditions (a whole number from 0 to 1000), found \"-1\"."},
        {"301 response events", "NrOfResponseEvents: 2", "NrOfResponseEvents: 301",
         "Line 33: expected the number of events of response condition 1 (a whole number from 0 to 300), found "
         "\"301\"."},
        {"overlong buttons", "Buttons: \"1\"", "Buttons: \"12345678901\"",
         "Line 37: the buttons text of response condition 1 has more than 10 characters."},
        {"unquoted buttons", "Buttons: \"1\"", "Buttons: 1",
         "Line 37: expected the buttons text of response condition 1 between double quotes."},
        {"unterminated buttons", "Buttons: \"\"\nOmission: 1\nAccuracy: 0\n\n", "Buttons: \"\nOmission: 1\n",
         "Line 44: the buttons text of response condition 1 has no closing double quote."},
        {"reaction time word", "RT: 640", "RT: fast",
         "Line 36: expected a reaction time of response condition 1 (a whole number from -1000000000 to "
         "1000000000), found \"fast\"."},
    };
    const QByteArray golden = readTestData("RunProtocol.prt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this a changed golden file could leave a case with unaltered text, and the
        // failure would point at the reader.
        ASSERT_TRUE(golden.contains(c.find));
        QByteArray text = golden;
        // Changes each occurrence, so a find text needs enough context, such as the line breaks
        // around Rest, to hit the intended place.
        text.replace(c.find, c.replace);
        ProtocolTable table = sentinelTable();
        PrtBlockStatistics blocks;
        // A mark that differs from the golden file's offset of 10, to show that a refused read
        // leaves the statistics alone as well.
        blocks.offset = 3;
        QString problem;
        EXPECT_FALSE(parsePrt(text, storedRun(), table, blocks, problem));
        EXPECT_EQ(problem, c.problem);
        expectSameTable(table, sentinelTable(), true);
        EXPECT_EQ(blocks.offset, 3);
    }
}

TEST(PrtFile, EveryTruncationIsRefusedUnlessItEndsAfterASection) {
    const QByteArray golden = readTestData("RunProtocol.prt");
    const QByteArray lastCondition = "Color: 255 80 40";
    // A file may end after the last colour of the last condition, since the response section is
    // optional.
    const qsizetype conditionsEnd = golden.indexOf(lastCondition) + lastCondition.size();
    // Adds the 11 characters of the searched text. The last occurrence is needed because both
    // events have an accuracy line.
    const qsizetype fileEnd = golden.lastIndexOf("Accuracy: 0") + 11;
    int refused = 0;
    for (qsizetype length = 0; length < golden.size(); length++) {
        // A cut inside a number can leave a shorter number that is just as valid: 40 cut to 4 at
        // the end of the last colour would still read. Cuts are therefore made where a word ends
        // and a blank follows. Length 0 skips the test, so the empty file is tried too.
        if (length > 0 && (isspace(static_cast<unsigned char>(golden[length - 1])) ||
                           !isspace(static_cast<unsigned char>(golden[length]))))
            continue; // only cuts right after a word
        SCOPED_TRACE(length);
        ProtocolTable table = sentinelTable();
        PrtBlockStatistics blocks;
        QString problem;
        const bool read = parsePrt(golden.left(length), storedRun(), table, blocks, problem);
        EXPECT_EQ(read, length == conditionsEnd || length == fileEnd);
        if (!read) {
            refused++;
            EXPECT_FALSE(problem.isEmpty());
            expectSameTable(table, sentinelTable(), true);
        }
    }
    // Guards against a loop that skips nearly all cuts and so passes without testing much.
    EXPECT_GT(refused, 50);
}

// An interval may not end before it starts (an empty volume interval, ending one before its start,
// is what the run's own protocol stores for a baseline closed at once), and nothing but the
// response section may follow the conditions, whether the responses are taken or not.
TEST(PrtFile, ReversedIntervalsAndTrailingTextAreRefused) {
    const QByteArray golden = readTestData("RunProtocol.prt");
    // One more than the number of line breaks is the line on which appended text lands, provided
    // the golden file ends with a line break.
    const int lastLine = static_cast<int>(golden.count('\n')) + 1;
    // The 16 characters are the length of the searched colour line, so the text ends right after
    // the last condition.
    const QByteArray conditionsOnly = golden.left(golden.indexOf("Color: 255 80 40") + 16) + "\n";
    const int conditionsLastLine = static_cast<int>(conditionsOnly.count('\n')) + 1;
    QByteArray milliseconds = golden;
    milliseconds.replace("ResolutionOfTime:   Volumes", "ResolutionOfTime:   msec");
    struct Case {
        const char* label;
        QByteArray text;
        bool readResponses;
        QString problem; // empty: read
    };
    // Volume ends are inclusive, so 31 to 30 is empty and allowed while 31 to 29 is reversed.
    // Millisecond ends are exclusive, so 31 to 31 is the empty one and 31 to 30 is already
    // reversed. The smallest int is stopped by the range check, before the order of start and end
    // is looked at. In the text after the conditions, 1e60 is taken as the heading word, so the
    // message complains about nan, the word after it.
    const std::vector<Case> cases = {
        {"interval ending before its start", QByteArray(golden).replace("  31   40", "  31   29"), true,
         "Line 28: the interval 31 to 29 of condition \"Faces\" ends before it starts."},
        {"INT_MIN end", QByteArray(golden).replace("  31   40", "  31   -2147483648"), true,
         "Line 28: expected an interval end of condition \"Faces\" (a whole number from -1000000000 to "
         "1000000000), found \"-2147483648\"."},
        {"empty volume interval", QByteArray(golden).replace("  31   40", "  31   30"), true, ""},
        {"empty millisecond interval", QByteArray(milliseconds).replace("  31   40", "  31   31"), true, ""},
        {"millisecond interval ending before its start", QByteArray(milliseconds).replace("  31   40", "  31   30"),
         true, "Line 28: the interval 31 to 30 of condition \"Faces\" ends before it starts."},
        {"text after the responses", golden + "trailing words\n", true,
         QStringLiteral("Line %1: unexpected text \"trailing\" after the end of the protocol.").arg(lastLine)},
        {"text after the responses that are not taken", golden + "trailing\n", false,
         QStringLiteral("Line %1: unexpected text \"trailing\" after the end of the protocol.").arg(lastLine)},
        {"responses that are not taken are still read", QByteArray(golden).replace("RT: 640", "RT: fast"), false,
         "Line 36: expected a reaction time of response condition 1 (a whole number from -1000000000 to "
         "1000000000), found \"fast\"."},
        {"text after the conditions", conditionsOnly + "1e60 nan\n", false,
         QStringLiteral("Line %1: expected the number of response conditions (a whole number from 0 to 1000), "
                        "found \"nan\".")
             .arg(conditionsLastLine)},
        {"conditions only", conditionsOnly, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProtocolTable table = sentinelTable();
        PrtBlockStatistics blocks;
        blocks.offset = 3;
        QString problem;
        PrtReadOptions options;
        options.readResponses = c.readResponses;
        // An empty expected problem means that the read must succeed, and the next check then also
        // requires that no problem text was set.
        EXPECT_EQ(parsePrt(c.text, options, table, blocks, problem), c.problem.isEmpty());
        EXPECT_EQ(problem, c.problem);
        if (!c.problem.isEmpty()) {
            expectSameTable(table, sentinelTable(), true);
            EXPECT_EQ(blocks.offset, 3);
        }
    }
}

} // namespace
