/*
 * Checks the reading of a TDAT file in two stages: parseTdatHeader turns the text up to the first
 * SCAN into settings, conditions and contrasts, and readNewTdatEvents turns the lines after it
 * into intervals and responses. The header tests pass text directly. The event tests go through
 * TdatRun, which parses a header from a temporary file and carries the parser's last words and
 * file position over to the event reader. The header stops right after the word SCAN, so the rest
 * of that line takes one read before appended lines are reached. Warnings are collected by
 * RecordingDialogHandler. The last test covers waiting for a file that has no words yet.
 */
#include "protocol/TdatStream.h"
#include "support/ProtocolTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>

namespace {

// The parser keeps Rest and Faces as conditions 0 and 1 and drops Unused because its last word is
// NO. The lower-case yes shows that this word is compared without regard to case. The table is six
// lines long, which the line numbers in expected messages rely on.
const QByteArray conditionTable = "HEADER CONDITIONTABLEBEGIN 1\n"
                                  "Nr Name Colour Model\n"
                                  "HEADER CONDITIONTABLE CONDITION 1 Rest x 100,100,100 YES\n"
                                  "HEADER CONDITIONTABLE CONDITION 2 Faces x 255,0,0 yes\n"
                                  "HEADER CONDITIONTABLE CONDITION 3 Unused x 1,2,3 NO\n"
                                  "HEADER CONDITIONTABLE CONDITIONTABLEEND\n";
// The weights come in pairs of number and condition name. They are stored by condition index, so
// "-1 Rest 1 Faces" becomes {-1, 1} when it follows conditionTable.
const QByteArray contrastTable = "HEADER CONTRASTTABLEBEGIN 1\n"
                                 "Nr Name Colour Weights\n"
                                 "HEADER CONTRASTTABLE CONTRAST 1 FacesVsRest 0,255,0 w w -1 Rest 1 Faces\n"
                                 "HEADER CONTRASTTABLE CONTRASTTABLEEND\n";
// Must stay below the two tables: initialisers at namespace scope in one source file run in order
// of definition, so this sum would otherwise be built from tables that are not yet constructed.
const QByteArray runHeader = "HEADER TDATFILEVERSION 5\n"
                             "HEADER SCANNERVOLUMEDURATION 2000\n"
                             "HEADER RUNCONDITION FacesRun\n"
                             "HEADER FMRIANALYSISOPTIONS Rest:10,10,10;\n"
                             "HEADER MOTIONCORRECTION 1\n"
                             "HEADER RESPONSEWINDOWFORMAT 1\n"
                             "HEADER FMRIANALYSISTESTS glm:Stim\n" +
                             conditionTable + contrastTable + "0 SCAN RUNSTART\n";

// A TDAT file that the test appends to while the reader follows it.
class TdatRun {
public:
    explicit TdatRun(const QByteArray& header, bool acceptNewConditions = true) {
        // EXPECT is used throughout because ASSERT macros return from the function and can not be
        // used in a constructor. After a failure the constructor goes on, with whatever the parser
        // left in the header.
        EXPECT_TRUE(directory.isValid());
        path = directory.filePath("run.tdat");
        appendToFile(path, header);
        file.setFileName(path);
        // Unbuffered, because the file grows through a separate handle in appendToFile; reads
        // should go to the file and not to data QFile fetched before the append.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        TdatHeader parsed;
        QString problem;
        EXPECT_EQ(parseTdatHeader(file.readAll(), acceptNewConditions, parsed, problem), TdatHeaderResult::Read)
            << problem.toStdString();
        conditions = parsed.conditions;
        // A header without a response window record leaves the optional unset, which counts as no
        // response conditions here.
        hasResponseConditions = parsed.responseWindow.value_or(false);
        // The last two words of the header are carried over because the event time stands before
        // SCAN. With "5000 SCAN STIMBEGIN Rest" the parser has already consumed 5000 and SCAN, so
        // the event reader can get the time from previousWord alone.
        state.currentWord = parsed.currentWord;
        state.previousWord = parsed.previousWord;
        state.eventPrefix = parsed.eventPrefix.value_or(QString());
        // Tells the event reader that a SCAN was already consumed, so that the words after the
        // header position are taken as its event. Without it the event on that line would have no
        // SCAN in front of it.
        state.headerScanPending = parsed.endedOnScan;
        // readAll left the position at the end of the file; the event reader has to start where
        // the header ended.
        file.seek(parsed.eventsOffset);
    }

    void append(const QByteArray& bytes) { appendToFile(path, bytes); }
    // Reads at most one complete line per call. The targets refer to this object's members, so
    // conditions, responseConditions and timeOfLastScan are updated in place and the tests can
    // look at them afterwards.
    void read() {
        TdatTargets targets{conditions, responseConditions, false, hasResponseConditions, timeOfLastScan};
        readNewTdatEvents(file, state, targets);
    }
    void appendAndRead(const QByteArray& bytes) {
        append(bytes);
        read();
    }
    // The reference points into the conditions vector. An unknown name fails the test but does not
    // stop it, so the index is raised to 0 to avoid casting a negative number to size_t; at()
    // still throws if there are no conditions.
    const ProtocolCondition& condition(const QString& name) const {
        const int index = findCondition(conditions, name);
        EXPECT_GE(index, 0) << name.toStdString();
        return conditions.at(static_cast<size_t>(qMax(index, 0)));
    }

    // Declared before file on purpose: members are destroyed in reverse order, so the file is
    // closed before the temporary directory is removed.
    QTemporaryDir directory;
    QString path;
    QFile file;
    TdatEventState state;
    std::vector<ProtocolCondition> conditions;
    std::vector<ProtocolCondition> responseConditions;
    bool hasResponseConditions = false;
    int timeOfLastScan = 0;
};

TEST(TdatHeader, RecordsAndTablesAreRead) {
    RecordingDialogHandler dialogs;
    TdatHeader header;
    QString problem;
    ASSERT_EQ(parseTdatHeader(runHeader + "12000 SCAN STIMBEGIN Faces\n", true, header, problem),
              TdatHeaderResult::Read);
    EXPECT_EQ(header.fileVersion, 5);
    EXPECT_EQ(header.volumeDurationMs, 2000);
    EXPECT_EQ(header.runCondition, "FacesRun");
    EXPECT_EQ(header.analysisOptions, "Rest:10,10,10;");
    EXPECT_EQ(header.motionCorrection, true);
    EXPECT_EQ(header.responseWindow, true);
    EXPECT_EQ(header.eventPrefix, "STIM");
    ASSERT_EQ(header.conditions.size(), 2u);
    EXPECT_EQ(header.conditions[0].name, "Rest");
    EXPECT_EQ(header.conditions[0].r, 100);
    EXPECT_EQ(header.conditions[1].name, "Faces");
    EXPECT_EQ(header.conditions[1].r, 255);
    EXPECT_EQ(header.conditions[1].g, 0);
    EXPECT_TRUE(header.conditionTableRead);
    EXPECT_EQ(header.valueNames, QStringList({"Rest", "Faces"}));
    EXPECT_EQ(header.valueColorR, QVector<int>({100, 255}));
    ASSERT_EQ(header.contrasts.size(), 1u);
    EXPECT_EQ(header.contrasts[0].name, "FacesVsRest");
    EXPECT_EQ(header.contrasts[0].g, 255);
    EXPECT_EQ(header.contrasts[0].values, QVector<int>({-1, 1}));
    // True was passed in, but a condition table that was read closes the list: later names that
    // are not in it are reported and not added.
    EXPECT_FALSE(header.acceptNewConditions);
    EXPECT_TRUE(header.endedOnScan);
    EXPECT_EQ(header.currentWord, "SCAN");
    EXPECT_EQ(header.previousWord, "0");
    // The offset lies right after "0 SCAN", which is 6 characters, so RUNSTART is left for the
    // event reader.
    EXPECT_EQ(header.eventsOffset, runHeader.indexOf("0 SCAN RUNSTART") + 6);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(TdatHeader, HeaderWithoutScanEndsAtTheEndOfTheFile) {
    TdatHeader header;
    QString problem;
    const QByteArray text = "HEADER RUNCONDITION A\nHEADER FMRIANALYSISTESTS GLM\nstray words\n";
    // Stray words that belong to no record are skipped, and reaching the end of the text without
    // SCAN is still a successful read. The offset is then the size of the text, so events are
    // looked for in what is appended later.
    ASSERT_EQ(parseTdatHeader(text, true, header, problem), TdatHeaderResult::Read);
    EXPECT_FALSE(header.endedOnScan);
    EXPECT_EQ(header.eventsOffset, text.size());
    // "GLM" has no colon and so no prefix after it. The optional is set to an empty string here,
    // which differs from a header without the record; an empty prefix makes the keywords plain
    // BEGIN, END and BEGINEND.
    EXPECT_EQ(header.eventPrefix, "");
    EXPECT_FALSE(header.fileVersion.has_value());
    EXPECT_FALSE(header.conditionTableRead);
    EXPECT_TRUE(header.acceptNewConditions);
}

TEST(TdatHeader, ContrastRowsLookUpTheirConditions) {
    RecordingDialogHandler dialogs;
    // Row A names Houses, which conditionTable does not declare: its weight 2 is dropped while the
    // 3 for Faces still lands at index 1, giving {0, 3}. Row B has a stray x before the HEADER
    // that ends the row and another before CONTRASTTABLEEND; neither may become a weight or keep
    // the table from closing. Conditions a row does not name get weight 0, hence {5, 0}.
    const QByteArray contrasts = "HEADER CONTRASTTABLEBEGIN 1\nNr Name Colour Weights\n"
                                 "HEADER CONTRASTTABLE CONTRAST 1 A 1,2,3 w w 2 Houses 3 Faces\n"
                                 "HEADER CONTRASTTABLE CONTRAST 2 B 4,5,6 w w 5 Rest x HEADER\n"
                                 "CONTRASTTABLE x CONTRASTTABLEEND\n";
    TdatHeader header;
    QString problem;
    ASSERT_EQ(parseTdatHeader(conditionTable + contrasts + "SCAN", true, header, problem), TdatHeaderResult::Read)
        << problem.toStdString();
    ASSERT_EQ(header.contrasts.size(), 2u);
    EXPECT_EQ(header.contrasts[0].values, QVector<int>({0, 3}));
    EXPECT_EQ(header.contrasts[1].values, QVector<int>({5, 0}));
    EXPECT_EQ(header.contrasts[1].b, 6);
    EXPECT_EQ(header.conditions.size(), 2u);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "WARNING: Unexpected condition \"Houses\" found!\n\nThis condition was not "
                                        "declared in header and will be ignored.");
}

TEST(TdatHeader, ConditionTableAfterAContrastTableDeclaresNothing) {
    RecordingDialogHandler dialogs;
    // Even a contrast table without rows ends the declaring of conditions. Both Rest and Faces of
    // the following condition table are then refused, yet a single message is expected, and it
    // names Rest, the first of them.
    const QByteArray contrasts = "HEADER CONTRASTTABLEBEGIN 1\nNr Name Colour Weights\n"
                                 "HEADER CONTRASTTABLE CONTRASTTABLEEND\n";
    TdatHeader header;
    QString problem;
    ASSERT_EQ(parseTdatHeader(contrasts + conditionTable + "SCAN", true, header, problem), TdatHeaderResult::Read);
    EXPECT_TRUE(header.conditions.empty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("WARNING: Unexpected condition \"Rest\" found!"));
}

TEST(TdatHeader, UnknownTableKeywordsAreSevereErrors) {
    struct Case {
        const char* label;
        QByteArray text;
        QString message;
    };
    // Both texts are complete up to the third word of a table row, which is not the keyword that
    // table needs. This gives TableError, a different result from the Refused that values out of
    // range and cut-off records give.
    const std::vector<Case> cases = {
        {"condition table", "HEADER CONDITIONTABLEBEGIN 1\na b c d\nHEADER CONDITIONTABLE CONDITON 1 A x 1,2,3 YES\n",
         "ERROR: Severe parsing error in ConditionTable: Expecting token \"CONDITION\"."},
        {"contrast table", conditionTable + "HEADER CONTRASTTABLEBEGIN 1\na b c d\nHEADER CONTRASTTABLE CONDITION x\n",
         "ERROR: Severe parsing error in ContrastTable: Expecting token \"CONTRAST\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TdatHeader header;
        QString problem;
        EXPECT_EQ(parseTdatHeader(c.text + "SCAN\n", true, header, problem), TdatHeaderResult::TableError);
        EXPECT_EQ(problem, c.message);
    }
}

TEST(TdatHeader, RecordsThatDoNotFitAreRefused) {
    struct Case {
        const char* label;
        QByteArray text;
        QString problem;
    };
    const std::vector<Case> cases = {
        {"version word", "HEADER TDATFILEVERSION five\n",
         "Line 1: expected the TDAT file version (a whole number from 0 to 1000000000), found \"five\"."},
        {"zero TR", "HEADER RUNCONDITION A\nHEADER SCANNERVOLUMEDURATION 0\n",
         "Line 2: expected the scanner volume duration in ms (a whole number from 1 to 1000000000), found \"0\"."},
        {"negative TR", "HEADER SCANNERVOLUMEDURATION -2000\n",
         "Line 1: expected the scanner volume duration in ms (a whole number from 1 to 1000000000), found "
         "\"-2000\"."},
        {"fractional TR", "HEADER SCANNERVOLUMEDURATION 0.5\n",
         "Line 1: expected the scanner volume duration in ms (a whole number from 1 to 1000000000), found \"0.5\"."},
        {"record cut short", "HEADER RUNCONDITION",
         "The file ends before the value of the HEADER record RUNCONDITION."},
        {"condition table cut short", "HEADER CONDITIONTABLEBEGIN 1\na b c d\nHEADER CONDITIONTABLE CONDITION 1 A",
         "The file ends before a condition row."},
        {"overlong condition name",
         "HEADER CONDITIONTABLEBEGIN 1\na b c d\nHEADER CONDITIONTABLE CONDITION 1 " + QByteArray(300, 'n') +
             " x 1,2,3 YES\n",
         "Line 3: a condition name can not be used. A condition name has at most 255 characters; this one has 300."},
        {"condition colour",
         "HEADER CONDITIONTABLEBEGIN 1\na b c d\nHEADER CONDITIONTABLE CONDITION 1 A x 1,2,999 YES\n",
         "Line 3: the colour \"1,2,999\" of condition \"A\" is not three whole numbers from 0 to 255."},
        {"contrast weight",
         conditionTable + "HEADER CONTRASTTABLEBEGIN 1\na b c d\nHEADER CONTRASTTABLE CONTRAST 1 C 1,1,1 w w x Rest\n",
         "Line 9: the weight \"x\" of contrast \"C\" is not a whole number."},
        {"contrast row cut short",
         conditionTable + "HEADER CONTRASTTABLEBEGIN 1\na b c d\nHEADER CONTRASTTABLE CONTRAST",
         "The file ends before a contrast row."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TdatHeader header;
        header.runCondition = "held";
        QString problem;
        EXPECT_EQ(parseTdatHeader(c.text, true, header, problem), TdatHeaderResult::Refused);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(header.runCondition, "held");
    }
}

TEST(TdatHeader, TruncationsInsideARecordOrTableAreRefused) {
    // A header may end after any record (the stimulus program may not have written SCAN yet), but
    // not inside a record or a table.
    const auto inside = [](qsizetype length, const QByteArray& first, const QByteArray& last) {
        return length > runHeader.indexOf(first) && length < runHeader.indexOf(last) + last.size();
    };
    int refused = 0;
    for (qsizetype length = 1; length < runHeader.size(); length++) {
        // The casts are needed because isspace is undefined for negative char values. Reading
        // runHeader[length] stays in range because the loop stops before the full size.
        if (isspace(static_cast<unsigned char>(runHeader[length - 1])) ||
            !isspace(static_cast<unsigned char>(runHeader[length])))
            continue; // only cuts right after a word
        SCOPED_TRACE(length);
        const QByteArray text = runHeader.left(length);
        const QList<QByteArray> lastLine = text.mid(text.lastIndexOf('\n') + 1).split(' ');
        // A record needs three words: HEADER, its name and a value. "HEADER RUNCONDITION" has two
        // and must be refused, "HEADER RUNCONDITION FacesRun" has three and is complete. Table
        // rows can have three or more words and still be cut short, which is why they are judged
        // by position instead.
        const bool insideRecord = lastLine.first() == "HEADER" && lastLine.size() < 3;
        const bool insideTable = inside(length, "HEADER CONDITIONTABLEBEGIN", "CONDITIONTABLEEND") ||
                                 inside(length, "HEADER CONTRASTTABLEBEGIN", "CONTRASTTABLEEND");
        TdatHeader header;
        QString problem;
        const TdatHeaderResult result = parseTdatHeader(text, true, header, problem);
        if (insideRecord || insideTable) {
            refused++;
            EXPECT_EQ(result, TdatHeaderResult::Refused);
            EXPECT_TRUE(problem.startsWith("The file ends before ")) << problem.toStdString();
        } else {
            EXPECT_EQ(result, TdatHeaderResult::Read) << problem.toStdString();
        }
    }
    // Keeps the test from passing without having tried the refusals, for example if the filter
    // above skipped nearly all cuts.
    EXPECT_GT(refused, 30);
}

TEST(TdatEvents, BeginAndEndGiveTheIntervalWhateverTheLineEnds) {
    for (const QByteArray& lineEnd : {QByteArray("\n"), QByteArray("\r\n")}) {
        SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CRLF");
        RecordingDialogHandler dialogs;
        TdatRun run(lineEnd == "\n" ? runHeader : withCrLf(runHeader));
        run.read();
        run.appendAndRead("12000 SCAN STIMBEGIN Faces" + lineEnd);
        // Times are counted from the first stimulus event, here 12000, so Faces starts at 0. An
        // interval without its end yet is given a length of 1000000 as a placeholder, which
        // STIMEND replaces with start plus the duration on its line: 0 + 3000.
        expectIntervals(run.condition("Faces"), {{0, 1000000}});
        run.appendAndRead("15000 SCAN STIMEND Faces 3000" + lineEnd);
        expectIntervals(run.condition("Faces"), {{0, 3000}});
        expectIntervals(run.condition("Rest"), {});
        EXPECT_EQ(run.timeOfLastScan, 15000);
        EXPECT_EQ(run.state.timeOrigin, 12000);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join("|").toStdString();
    }
}

TEST(TdatEvents, AHalfWrittenLineIsReadOnceItIsComplete) {
    struct Case {
        const char* label;
        QByteArray first;
        QByteArray second;
    };
    // The third case matters for CRLF files: a carriage return alone does not complete a line.
    const std::vector<Case> cases = {
        {"cut inside a word", "12000 SCAN STIMBEG", "IN Faces\n"},
        {"cut before the line feed", "12000 SCAN STIMBEGIN Faces", "\n"},
        {"cut between CR and LF", "12000 SCAN STIMBEGIN Faces\r", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TdatRun run(runHeader);
        run.read();
        const qint64 before = run.file.pos();
        run.appendAndRead(c.first);
        // An incomplete line must leave the position, the intervals and the time untouched, so
        // that the next call reads the line again from its start, together with the second half.
        EXPECT_EQ(run.file.pos(), before);
        expectIntervals(run.condition("Faces"), {});
        EXPECT_EQ(run.timeOfLastScan, 0);
        run.appendAndRead(c.second);
        expectIntervals(run.condition("Faces"), {{0, 1000000}});
        EXPECT_EQ(run.timeOfLastScan, 12000);
        EXPECT_TRUE(run.file.atEnd());
    }
}

TEST(TdatEvents, EachCallConsumesOneLine) {
    TdatRun run(runHeader);
    run.read();
    // Both lines are in the file before the first read, but one call may take only the first. The
    // second gives 3000 - 1000 = 2000 as start and 2000 + 500 as end, since STIMBEGINEND carries
    // its own duration.
    run.append("1000 SCAN STIMBEGIN Rest\n3000 SCAN STIMBEGINEND Faces 500\n");
    run.read();
    expectIntervals(run.condition("Rest"), {{0, 1000000}});
    expectIntervals(run.condition("Faces"), {});
    run.read();
    expectIntervals(run.condition("Faces"), {{2000, 2500}});
    EXPECT_EQ(run.state.lastEventCondition, 1);
    EXPECT_EQ(run.state.eventConditionName, "Faces");
}

TEST(TdatEvents, SeveralEventsOnALineAndRunEnd) {
    TdatRun run(runHeader);
    run.read();
    // Three events on one line are all applied in a single call: Faces runs from 0 for 150, and
    // Rest starts at 400 - 100 = 300.
    run.appendAndRead("100 SCAN STIMBEGIN Faces 250 SCAN STIMEND Faces 150 400 SCAN STIMBEGIN Rest\n");
    expectIntervals(run.condition("Faces"), {{0, 150}});
    expectIntervals(run.condition("Rest"), {{300, 1000300}});
    // RUNEND stops the reading of its line, so the STIMBEGIN at 950 adds no interval and the last
    // scan time stays 900.
    run.appendAndRead("900 SCAN RUNEND 950 SCAN STIMBEGIN Faces\n");
    expectIntervals(run.condition("Faces"), {{0, 150}});
    EXPECT_EQ(run.timeOfLastScan, 900);
}

TEST(TdatEvents, TheTimeWordMayEndThePreviousLine) {
    TdatRun run(runHeader);
    run.read();
    // A line with nothing but a time is consumed, and its word is kept in the state as the
    // previous word. The SCAN on the next line then finds 700 as its time, so the state must
    // persist between calls.
    run.appendAndRead("700\n");
    run.appendAndRead("SCAN STIMBEGIN Faces\n");
    expectIntervals(run.condition("Faces"), {{0, 1000000}});
    EXPECT_EQ(run.timeOfLastScan, 700);
}

TEST(TdatEvents, TheEventOnTheLineOfTheHeadersScanIsApplied) {
    // Here the first event shares the line with the header's SCAN. Its time 5000 has been consumed
    // by the header parser and reaches the event reader through previousWord.
    TdatRun run("HEADER FMRIANALYSISTESTS x:stim\n" + conditionTable + "5000 SCAN STIMBEGIN Rest\n");
    EXPECT_TRUE(run.state.headerScanPending);
    run.read();
    expectIntervals(run.condition("Rest"), {{0, 1000000}});
    EXPECT_EQ(run.state.timeOrigin, 5000);
    EXPECT_EQ(run.timeOfLastScan, 5000);
    EXPECT_FALSE(run.state.headerScanPending);
    // The same time as the first event gives start 0, which shows that the origin stays at 5000
    // and that the pending flag does not affect later lines.
    run.appendAndRead("5000 SCAN STIMBEGIN Faces\n");
    expectIntervals(run.condition("Faces"), {{0, 1000000}});
}

TEST(TdatEvents, EmptyPrefixMakesThePlainKeywords) {
    TdatRun run("HEADER FMRIANALYSISTESTS GLM\n" + conditionTable + "0 SCAN\n");
    run.read();
    // With an empty prefix STIMBEGIN is an unknown keyword and is passed over, so it does not set
    // the origin either. BEGIN at 20 does, which puts the BEGINEND at 50 on 30 to 37.
    run.appendAndRead("10 SCAN STIMBEGIN Faces 20 SCAN BEGIN Faces\n");
    run.appendAndRead("40 SCAN END Faces 5\n");
    run.appendAndRead("50 SCAN BEGINEND Rest 7\n");
    expectIntervals(run.condition("Faces"), {{0, 5}});
    expectIntervals(run.condition("Rest"), {{30, 37}});
    EXPECT_EQ(run.state.timeOrigin, 20);
}

TEST(TdatEvents, EndOfAnotherConditionIsAParsingError) {
    RecordingDialogHandler dialogs;
    TdatRun run(runHeader);
    run.read();
    run.appendAndRead("100 SCAN STIMBEGIN Faces\n");
    // Faces is still running, so the end of Rest does not match. The rest of the line is dropped
    // with it, including the valid start of Rest at 300, but Faces stays open and its own STIMEND
    // on the next line still closes it.
    run.appendAndRead("200 SCAN STIMEND Rest 100 300 SCAN STIMBEGIN Rest\n");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "PARSING ERROR in TDAT file: Expected  STIM > Faces < ");
    expectIntervals(run.condition("Faces"), {{0, 1000000}});
    expectIntervals(run.condition("Rest"), {});
    run.appendAndRead("400 SCAN STIMEND Faces 250\n");
    expectIntervals(run.condition("Faces"), {{0, 250}});
}

TEST(TdatEvents, ResponsesAreRecordedOnlyWithTheResponseWindow) {
    for (const bool responseWindow : {true, false}) {
        SCOPED_TRACE(responseWindow);
        TdatRun run(runHeader);
        // Overrides the value from the header, which is true for runHeader, so that the same input
        // is tried both ways.
        run.hasResponseConditions = responseWindow;
        run.read();
        run.appendAndRead("1000 SCAN STIMBEGIN Faces\n");
        run.appendAndRead("1500 SCAN RESPONSE press 480 1 0 L\n");
        // A response marked as an omission has no buttons word: after "-1 0 1" the next word,
        // 2700, is already the time of the following event. Taking it as buttons would lose the
        // start of Rest. With the response window off, the response words must still be stepped
        // over in the same way.
        run.appendAndRead("2500 SCAN RESPONSE press -1 0 1 2700 SCAN STIMBEGIN Rest\n");
        expectIntervals(run.condition("Rest"), {{1700, 1001700}});
        if (!responseWindow) {
            EXPECT_TRUE(run.responseConditions.empty());
            continue;
        }
        ASSERT_EQ(run.responseConditions.size(), 1u);
        const ProtocolCondition& responses = run.responseConditions[0];
        EXPECT_EQ(responses.name, "RESPONSE");
        // Responses are stored as intervals of length 1 relative to the same origin as the
        // stimuli: 1500 - 1000 = 500 and 2500 - 1000 = 1500.
        expectIntervals(responses, {{500, 501}, {1500, 1501}});
        EXPECT_EQ(responses.timeOfResponse[0], 500);
        EXPECT_EQ(responses.rt[0], 480);
        EXPECT_EQ(responses.accuracy[0], 1);
        EXPECT_EQ(responses.omission[0], 0);
        EXPECT_EQ(responses.buttons[0], "L");
        EXPECT_EQ(responses.rt[1], -1);
        EXPECT_EQ(responses.omission[1], 1);
        EXPECT_TRUE(responses.buttons[1].isEmpty());
    }
}

TEST(TdatEvents, TimeOfLastScanNeverDecreases) {
    TdatRun run(runHeader);
    run.read();
    run.appendAndRead("9000 SCAN STIMBEGIN Faces\n");
    // The end is applied although its time is earlier than the start. The interval length comes
    // from the duration word 10 and not from the difference of the two times.
    run.appendAndRead("4000 SCAN STIMEND Faces 10\n");
    EXPECT_EQ(run.timeOfLastScan, 9000);
    expectIntervals(run.condition("Faces"), {{0, 10}});
}

TEST(TdatEvents, UndeclaredConditionsAreWarnedAboutPerEvent) {
    RecordingDialogHandler dialogs;
    TdatRun run(runHeader);
    run.read();
    run.appendAndRead("100 SCAN STIMBEGIN Houses\n");
    run.appendAndRead("200 SCAN STIMBEGINEND Houses 50\n");
    EXPECT_EQ(run.conditions.size(), 2u);
    // -1 marks that the last event belongs to no known condition. The event still sets the origin
    // to 100, so a name that is not declared does not shift the times of later events.
    EXPECT_EQ(run.state.lastEventCondition, -1);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("WARNING: Unexpected condition \"Houses\" found!"));
    EXPECT_EQ(run.state.timeOrigin, 100);
}

TEST(TdatEvents, The301stIntervalIsRefusedWithOneMessage) {
    RecordingDialogHandler dialogs;
    TdatRun run(runHeader);
    run.read();
    // Rounds 0 to 299 fill the 300 places and the last five are refused with one message in total.
    // The STIMEND lines of refused intervals must neither change interval 299 nor count as parsing
    // errors. Its end is 2990 plus the duration 299, not the scan time 2995.
    for (int k = 0; k < 305; k++) {
        run.appendAndRead(QByteArray::number(k * 10) + " SCAN STIMBEGIN Faces\n");
        run.appendAndRead(QByteArray::number(k * 10 + 5) + " SCAN STIMEND Faces " + QByteArray::number(k) + "\n");
    }
    const ProtocolCondition& faces = run.condition("Faces");
    EXPECT_EQ(faces.nrOfIntervals, 300);
    EXPECT_EQ(faces.from[299], 2990);
    EXPECT_EQ(faces.to[299], 2990 + 299);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "WARNING: Condition \"Faces\" already has 300 intervals!");
    EXPECT_EQ(dialogs.messages[0].informative, "Further intervals of conditions that are full are ignored.");
    // Refused events still advance the scan time: the last line has 304 * 10 + 5 = 3045.
    EXPECT_EQ(run.timeOfLastScan, 3045);
}

TEST(TdatEvents, LongButtonsTextsAreShortenedWithOneMessage) {
    RecordingDialogHandler dialogs;
    TdatRun run(runHeader);
    run.read();
    // The double quotes are removed before the text is cut to 10 characters, so they take up no
    // places. The second text is cut as well but adds no message.
    run.appendAndRead("100 SCAN RESPONSE r 300 1 0 \"ABCDEFGHIJKL\"\n");
    run.appendAndRead("200 SCAN RESPONSE r 300 1 0 MNOPQRSTUVWXYZ\n");
    ASSERT_EQ(run.responseConditions.size(), 1u);
    EXPECT_EQ(run.responseConditions[0].buttons[0], "ABCDEFGHIJ");
    EXPECT_EQ(run.responseConditions[0].buttons[1], "MNOPQRSTUV");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "WARNING: Response buttons text shortened!");
    // The doubled quotes at the start are the message's own quote followed by the one from the
    // file.
    EXPECT_EQ(dialogs.messages[0].informative, "\"\"ABCDEFGHIJKL\"\" was stored as \"ABCDEFGHIJ\": a buttons text has "
                                               "at most 10 characters and no double quotes.");
}

TEST(TdatEvents, MalformedLinesGetOneMessageAndTheRunGoesOn) {
    struct Case {
        const char* label;
        QByteArray line;
        QString reason;
    };
    const QString timeRange = "a whole number from 0 to 1000000000";
    // The time word is shown in upper case because words are folded before they are compared with
    // keywords, while the reaction time is shown as written. The duration 2000000000 still fits a
    // 32-bit int, so the range check must refuse it. The overlong line has 25 + 480 = 505
    // characters, over the limit of 495.
    const std::vector<Case> cases = {
        {"time word", "abc SCAN STIMBEGIN Faces",
         "The event time \"ABC\" is not " + timeRange + "; this event and the rest of the line are ignored."},
        {"negative time", "-5 SCAN STIMBEGIN Faces",
         "The event time \"-5\" is not " + timeRange + "; this event and the rest of the line are ignored."},
        {"huge time", "99999999999 SCAN STIMBEGIN Faces",
         "The event time \"99999999999\" is not " + timeRange + "; this event and the rest of the line are ignored."},
        {"no condition name", "100 SCAN STIMBEGIN", "The STIMBEGIN event has no condition name; it is ignored."},
        {"no duration", "100 SCAN STIMBEGINEND Faces", "The STIMBEGINEND event has no duration; it is ignored."},
        {"negative duration", "100 SCAN STIMBEGINEND Faces -3",
         "The duration \"-3\" of the STIMBEGINEND event is not " + timeRange +
             "; this event and the rest of the line are ignored."},
        {"huge duration", "100 SCAN STIMBEGINEND Faces 2000000000",
         "The duration \"2000000000\" of the STIMBEGINEND event is not " + timeRange +
             "; this event and the rest of the line are ignored."},
        {"reaction time word", "100 SCAN RESPONSE r fast 1 0 L",
         "The reaction time \"fast\" of the RESPONSE event is not a whole number from -1000000000 to 1000000000; this "
         "event and the rest of the line are ignored."},
        {"no buttons", "100 SCAN RESPONSE r 300 1 0", "The RESPONSE event has no buttons text; it is ignored."},
        {"overlong line", "100 SCAN STIMBEGIN Faces " + QByteArray(480, 'x'),
         "The line has more than 495 characters; it is ignored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingDialogHandler dialogs;
        TdatRun run(runHeader);
        run.read();
        run.appendAndRead(c.line + "\n");
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(dialogs.messages[0].text, "WARNING: Malformed line in TDAT file!");
        EXPECT_TRUE(dialogs.messages[0].informative.startsWith(c.reason + "\n\nLine: "))
            << dialogs.messages[0].informative.toStdString();
        expectIntervals(run.condition("Faces"), {});
        EXPECT_TRUE(run.responseConditions.empty());

        // A malformed line must not set the time origin. If the 100 of an earlier case had been
        // kept, this interval would start at 11900 instead of 0.
        run.appendAndRead("12000 SCAN STIMBEGINEND Faces 10\n");
        expectIntervals(run.condition("Faces"), {{0, 10}});
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
}

// A TDAT file opened before the stimulus program wrote its header: the reader polls it like a
// growing scanner file until words arrive, and gives up with nothing at the time-out.
TEST(TdatStream, EmptyFileWaitsForItsHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath("late.tdat");
    appendToFile(path, "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const QByteArray header = "HEADER SCANNERVOLUMEDURATION 2000\n0 SCAN RUNSTART\n";
    // Single-shot timers fire only while events are processed, so these appends happen during the
    // wait inside readTdatTextWhenBegun. The first adds white space alone, which must not end the
    // wait; the second brings the words.
    QTimer::singleShot(100, [&] { appendToFile(path, "\n  \r\n"); });
    QTimer::singleShot(250, [&] { appendToFile(path, header); });
    QElapsedTimer clock;
    clock.start();
    const QByteArray text = readTdatTextWhenBegun(file, 60000, 10);
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 60000);
    // The white space that arrived first is part of the result, so positions in the text match
    // positions in the file.
    EXPECT_EQ(text, "\n  \r\n" + header);
    EXPECT_FALSE(tdatTextIsEmpty(text));

    QFile empty(dir.filePath("never.tdat"));
    // ReadWrite creates the file, which then stays empty, so the call has to last for the whole
    // 150 ms and return nothing.
    ASSERT_TRUE(empty.open(QIODevice::ReadWrite));
    clock.restart();
    EXPECT_TRUE(readTdatTextWhenBegun(empty, 150, 10).isEmpty());
    EXPECT_GE(clock.elapsed(), 150);

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    clock.restart();
    EXPECT_EQ(readTdatTextWhenBegun(written, 60000, 10), "\n  \r\n" + header) << "a written header is read at once";
    // Half the time-out leaves much room for a slow machine and still tells an immediate return
    // from one at the time-out.
    EXPECT_LT(clock.elapsed(), 30000);
}

} // namespace
