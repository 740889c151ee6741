/*
 * Follows a real-time protocol through its two stages. parseRtpHeader first turns the complete
 * header into conditions, contrasts and display settings; after startRtpStream has set up the
 * state, readRtpScanBlock is called again and again on a growing file and takes one line at a
 * time. RtpRun keeps the file, the stream state and the targets between those calls, so a test can
 * append some bytes, read, and check the intervals so far. Messages to the user are collected by a
 * RecordingDialogHandler, which has to exist before the lines that cause them are read.
 */
#include "protocol/RtpStream.h"
#include "support/ProtocolTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>

namespace {

// The word after a colour tells whether the condition is part of the model; a first condition with
// no serves as the baseline and has no column in the state lists. The number of lines in
// conditions must match conditionCount, because the contrast rows are built from the count.
QByteArray rtpHeader(const QByteArray& unit = "Volumes",
                     const QByteArray& conditions = "\"Rest\" 128 128 128 no\n"
                                                    "\"Faces\" 255 0 0 yes\n"
                                                    "\"Houses\" 0 0 255 YES\n",
                     int conditionCount = 3) {
    // Two contrasts: the second condition, and the second against the third.
    QByteArray values = "ContrastValues:";
    for (int c = 0; c < 2; c++) {
        // Writes one row per contrast. For three conditions the rows are 0 1 0 and 0 1 -1; with
        // two conditions the -1 has no place and both rows are 0 1.
        for (int v = 0; v < conditionCount; v++)
            values += v == 1 ? " 1" : (v == 2 && c == 1 ? " -1" : " 0");
    }
    return "FileVersion: 1\nResolutionOfTime: " + unit +
           "\nDesignFile: none\nNrOfConditions: " + QByteArray::number(conditionCount) + "\n" + conditions +
           "Contrasts: 2\n"
           "ContrastNames: \"Faces\" \"Faces vs Houses\"\n" +
           values +
           "\nContrastSelection: 1 2\n"
           "ContrastColors: 255 0 0 0 255 0\n"
           "BackgroundColor: 1 2 3\nTextColor: 4 5 6\nTimeCourseColor: 200 200 0\nTimeCourseThick: 2\n";
}

// A real-time protocol file that the test appends to while the reader follows it.
class RtpRun {
public:
    explicit RtpRun(const QByteArray& header, float tr = 2000.0f, int nrOfVolumes = 20) : tr(tr), volumes(nrOfVolumes) {
        EXPECT_TRUE(directory.isValid());
        path = directory.filePath("run.rtp");
        appendToFile(path, header);
        file.setFileName(path);
        // This handle stays open while appendToFile writes through one of its own. Unbuffered
        // reading lets later reads see what was appended in between.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        RtpHeader parsed;
        QString problem;
        EXPECT_EQ(parseRtpHeader(file.readAll(), parsed, problem), RtpHeaderResult::Read) << problem.toStdString();
        startRtpStream(parsed, state);
        conditions = parsed.conditions;
        resolutionOfTime = parsed.resolutionOfTime;
        // Parsing read the file to its end, so the position goes back to where the header stops
        // and the scan block will begin.
        file.seek(parsed.linesOffset);
    }

    void append(const QByteArray& bytes) { appendToFile(path, bytes); }
    bool read() {
        // Built anew for each call, yet changes to the conditions and to the time of the last scan
        // reach the members, which the tests read afterwards. The result is true once the end of
        // the scan has been read.
        RtpTargets targets{conditions, resolutionOfTime, tr, volumes, timeOfLastScan};
        return readRtpScanBlock(file, state, targets);
    }
    bool appendAndRead(const QByteArray& bytes) {
        append(bytes);
        return read();
    }

    // Declared before the file, so it is destroyed after it: the file is closed before its
    // directory is removed.
    QTemporaryDir directory;
    QString path;
    QFile file;
    float tr;
    int volumes;
    int resolutionOfTime = 1;
    RtpStreamState state;
    std::vector<ProtocolCondition> conditions;
    // In milliseconds, also when the protocol counts volumes: volume 4 at a TR of 2000 gives 8000.
    int timeOfLastScan = 0;
};

TEST(RtpHeader, DeclarationsContrastsAndDisplayAreRead) {
    const QByteArray text = rtpHeader() + "SCAN BEGIN\n";
    RtpHeader header;
    QString problem;
    ASSERT_EQ(parseRtpHeader(text, header, problem), RtpHeaderResult::Read) << problem.toStdString();
    EXPECT_EQ(header.resolutionOfTime, 1);
    EXPECT_EQ(header.conditionNames, QStringList({"Rest", "Faces", "Houses"}));
    ASSERT_EQ(header.conditions.size(), 3u);
    EXPECT_EQ(header.conditions[1].r, 255);
    EXPECT_EQ(header.conditions[2].b, 255);
    // Rest is outside the model and comes first, so state columns are shifted by one against the
    // conditions, and a state list has two values for three conditions.
    EXPECT_EQ(header.baselineOffset, 1);
    EXPECT_EQ(header.stateListLength(), 2);
    EXPECT_EQ(header.contrasts, HeaderContrasts::Explicit);
    EXPECT_EQ(header.contrastSet.NrOfContrasts, 2);
    EXPECT_EQ(header.contrastSet.ContrastNames, QStringList({"Faces", "Faces vs Houses"}));
    // One flat list, contrast after contrast, with a value for each of the three conditions, the
    // baseline included.
    EXPECT_EQ(header.contrastSet.contrastValues, QVector<int>({0, 1, 0, 0, 1, -1}));
    EXPECT_EQ(header.contrastSet.contrastSelected, QVector<int>({1, 2}));
    // The file gives one colour triple per contrast, here 255 0 0 and 0 255 0, while the header
    // stores them by channel.
    EXPECT_EQ(header.contrastSet.contrastColorR, QVector<int>({255, 0}));
    EXPECT_EQ(header.contrastSet.contrastColorG, QVector<int>({0, 255}));
    EXPECT_EQ(header.backgroundColor, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(header.textColor, (std::array<int, 3>{4, 5, 6}));
    EXPECT_EQ(header.timeCourseColor, (std::array<int, 3>{200, 200, 0}));
    EXPECT_EQ(header.timeCourseThick, 2);
    // The offset is that of the line break after the last header value, not of the next line. The
    // stream reader therefore meets that break first and has to pass over it.
    EXPECT_EQ(header.linesOffset, text.indexOf("SCAN BEGIN") - 1);
}

TEST(RtpHeader, TimeUnitsAndContrastWords) {
    struct Case {
        const char* label;
        QByteArray unit;
        QByteArray contrasts;
        int resolutionOfTime;
        HeaderContrasts mode;
    };
    // Units and contrast words are accepted in either case. Without contrasts the four headings
    // for names, values, selection and colours are still expected, just with nothing after them;
    // the words a b c d take their places.
    const std::vector<Case> cases = {
        {"ms with ksr", "MS", "KSR", 2, HeaderContrasts::ContrastFile},
        {"volumes with auto1", "VOLUMES", "auto1", 1, HeaderContrasts::Automatic1},
        {"auto2", "volumes", "Auto2", 1, HeaderContrasts::Automatic2},
        {"no number", "ms", "none a b c d", 2, HeaderContrasts::Explicit},
        {"zero", "ms", "0 a b c d", 2, HeaderContrasts::Explicit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The headings are arbitrary words here: the reader goes by position and does not compare
        // them.
        const QByteArray text = "v 1\nr " + c.unit + "\nd x\nn 1\n\"A B\" 1 2 3 yes\nc " + c.contrasts +
                                "\nb 0 0 0\nt 1 1 1\ntc 2 2 2\nth 1\n";
        RtpHeader header;
        QString problem;
        ASSERT_EQ(parseRtpHeader(text, header, problem), RtpHeaderResult::Read) << problem.toStdString();
        EXPECT_EQ(header.resolutionOfTime, c.resolutionOfTime);
        EXPECT_EQ(header.contrasts, c.mode);
        EXPECT_TRUE(header.contrastSet.ContrastNames.isEmpty());
        EXPECT_EQ(header.conditionNames, QStringList({"A B"}));
        EXPECT_EQ(header.baselineOffset, 0);
        EXPECT_EQ(header.timeCourseThick, 1);
    }
}

TEST(RtpHeader, UnknownTimeUnitIsNamedInLowerCase) {
    RtpHeader header;
    QString problem;
    // This case has a result of its own, apart from the general refusal, and the message repeats
    // the unit in lower case whatever its spelling in the file.
    EXPECT_EQ(parseRtpHeader(rtpHeader("Seconds"), header, problem), RtpHeaderResult::UnexpectedTimeUnit);
    EXPECT_EQ(problem, "ERROR - Unexpected token for \"ResolutionOfTime\" found: \"seconds\" !");
}

TEST(RtpHeader, HeadersThatDoNotFitAreRefused) {
    struct Case {
        const char* label;
        QByteArray find;
        QByteArray replace;
        QString problem;
    };
    // Several cases fail later than the changed place. With 3 contrasts announced the two names
    // are read, and then the heading of the values stands where a third quoted name should be. The
    // largest int fits its type and is stopped by the limit of 1000, while 1000000000000 does not
    // fit a 32-bit int at all.
    const std::vector<Case> cases = {
        {"no conditions", "NrOfConditions: 3", "NrOfConditions: 0",
         "Line 4: expected the number of conditions (a whole number from 1 to 1000), found \"0\"."},
        {"negative conditions", "NrOfConditions: 3", "NrOfConditions: -3",
         "Line 4: expected the number of conditions (a whole number from 1 to 1000), found \"-3\"."},
        {"huge conditions", "NrOfConditions: 3", "NrOfConditions: 2147483647",
         "Line 4: expected the number of conditions (a whole number from 1 to 1000), found \"2147483647\"."},
        {"overlong name", "\"Faces\"", "\"" + QByteArray(256, 'F') + "\"",
         "Line 6: the name of condition 2 has more than 255 characters."},
        {"unquoted name", "\"Faces\"", "Faces", "Line 6: expected the name of condition 2 between double quotes."},
        {"empty name", "\"Faces\"", "\"\"",
         "Line 6: the name of condition 2 can not be used. A condition name must not be empty."},
        {"declared twice", "\"Houses\"", "\"Faces\"", "Line 7: condition \"Faces\" is declared twice."},
        {"colour", "\"Houses\" 0 0 255", "\"Houses\" 0 0 256",
         "Line 7: expected a colour value of condition 3 (a whole number from 0 to 255), found \"256\"."},
        {"negative contrast count", "Contrasts: 2", "Contrasts: -2",
         "Line 8: expected the number of contrasts (a whole number from 0 to 1000), found \"-2\"."},
        {"huge contrast count", "Contrasts: 2", "Contrasts: 1000000000000",
         "Line 8: expected the number of contrasts (a whole number from 0 to 1000), found \"1000000000000\"."},
        {"more contrasts than named", "Contrasts: 2", "Contrasts: 3",
         "Line 10: expected the name of contrast 3 between double quotes."},
        {"contrast value", "0 1 -1", "0 1 x",
         "Line 10: expected a value of contrast 2 (a whole number from -1000000000 to 1000000000), found \"x\"."},
        {"selection state", "ContrastSelection: 1 2", "ContrastSelection: 1 4",
         "Line 11: expected the selection state of contrast 2 (a whole number from 0 to 3), found \"4\"."},
        {"line width", "TimeCourseThick: 2", "TimeCourseThick: 101",
         "Line 16: expected the time-course line width (a whole number from 0 to 100), found \"101\"."},
    };
    const QByteArray header = rtpHeader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(header.contains(c.find));
        QByteArray text = header;
        // The quoted name Faces occurs twice, as a condition and as a contrast, and both are
        // changed. The condition comes first, so the message is about that one.
        text.replace(c.find, c.replace);
        RtpHeader parsed;
        // A mark to show that a refused header leaves the caller's structure as it was.
        parsed.timeCourseThick = 9;
        QString problem;
        EXPECT_EQ(parseRtpHeader(text, parsed, problem), RtpHeaderResult::Refused);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(parsed.timeCourseThick, 9);
        EXPECT_TRUE(parsed.conditions.empty());
    }
}

TEST(RtpHeader, EveryTruncationIsRefused) {
    const QByteArray header = rtpHeader();
    int cuts = 0;
    // Stops short of the cut that would remove just the final line break, as that text still holds
    // all the values. The cuts fall at word ends, because a shortened number could still be a
    // valid one.
    for (qsizetype length = 0; length < header.size() - 1; length++) {
        if (length > 0 && (isspace(static_cast<unsigned char>(header[length - 1])) ||
                           !isspace(static_cast<unsigned char>(header[length]))))
            continue;
        SCOPED_TRACE(length);
        cuts++;
        RtpHeader parsed;
        QString problem;
        EXPECT_NE(parseRtpHeader(header.left(length), parsed, problem), RtpHeaderResult::Read);
        EXPECT_FALSE(problem.isEmpty());
    }
    EXPECT_GT(cuts, 40);
}

TEST(RtpStream, StateListsSwitchConditionsAndTheBaseline) {
    RecordingDialogHandler dialogs;
    RtpRun run(rtpHeader());
    // The baseline is open from the start, with the far end 100000 standing in until a condition
    // switches on.
    expectIntervals(run.conditions.at(0), {{1, 100000}});
    EXPECT_FALSE(run.appendAndRead("SCAN BEGIN\n"));
    for (const QByteArray line : {"1 0 0\n", "2 1 0\n", "3 1 0\n", "4 0 0\n"})
        EXPECT_FALSE(run.appendAndRead(line));
    expectIntervals(run.conditions.at(1), {{2, 3}});
    expectIntervals(run.conditions.at(2), {});
    // A switch at volume t closes the old interval at t - 1, since volume ends are inclusive. The
    // baseline thus ends at 1 when Faces starts at 2. When it returns at 4 its end is provisional,
    // 1000 volumes on, and will be replaced when it closes.
    expectIntervals(run.conditions.at(0), {{1, 1}, {4, 1004}});
    EXPECT_EQ(run.timeOfLastScan, 8000);
    EXPECT_TRUE(run.state.baselineNow);
    EXPECT_FALSE(run.state.firstStateList);
    // Holds the state value at which a condition last switched on; Houses was not on yet and keeps
    // 0.
    EXPECT_EQ(run.state.onsetValues, QVector<float>({1.0f, 0.0f}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(RtpStream, MillisecondProtocol) {
    RtpRun run(rtpHeader("ms"), 2000.0f, 10);
    expectIntervals(run.conditions.at(0), {{0, 100000}});
    run.appendAndRead("SCAN BEGIN\n0 0 0\n");
    // The previous call took just the line that begins the scan, so the first state list needs a
    // second read.
    run.read();
    run.appendAndRead("4000 2.5 0\n");
    run.appendAndRead("8000 0 0\n");
    expectIntervals(run.conditions.at(1), {{4000, 8000}});
    // Millisecond ends are exclusive, so one interval ends at the very time the next begins, here
    // 4000. The provisional end lies 1000000 ms after the start.
    expectIntervals(run.conditions.at(0), {{0, 4000}, {8000, 1008000}});
    EXPECT_EQ(run.state.onsetValues[0], 2.5f);
    EXPECT_EQ(run.timeOfLastScan, 8000);

    EXPECT_TRUE(run.appendAndRead("SCAN END\n"));
    EXPECT_TRUE(run.state.streamEnded);
    // The open baseline gets the end of the run as its end: 10 volumes of 2000 ms make 20000. The
    // time of the last scan is set one volume beyond that, to 22000.
    expectIntervals(run.conditions.at(0), {{0, 4000}, {8000, 20000}});
    EXPECT_EQ(run.timeOfLastScan, 22000);
}

TEST(RtpStream, ScanEndClosesTheOpenBaselineAtTheLastVolume) {
    RtpRun run(rtpHeader(), 1500.5f, 30);
    run.appendAndRead("SCAN BEGIN\n");
    run.appendAndRead("1 0 1\n");
    run.appendAndRead("5 0 0\n");
    // Neither the case of the words nor the number of blanks between them matters.
    EXPECT_TRUE(run.appendAndRead("scan  end\r\n"));
    // Houses starts with the first volume, which leaves the baseline an empty interval, 1 to 0.
    // The second one was provisional up to 1005 and is closed at the last volume, 30.
    expectIntervals(run.conditions.at(0), {{1, 0}, {5, 30}});
    expectIntervals(run.conditions.at(2), {{1, 4}});
    // 31 volumes of 1500.5 ms are 46515.5, and the fraction is cut off.
    EXPECT_EQ(run.timeOfLastScan, 46515);
}

TEST(RtpStream, ScanEndLeavesAConditionThatIsOnAlone) {
    RtpRun run(rtpHeader(), 2000.0f, 30);
    run.appendAndRead("SCAN BEGIN\n");
    run.appendAndRead("1 1 0\n");
    EXPECT_TRUE(run.appendAndRead("SCAN END\n"));
    expectIntervals(run.conditions.at(0), {{1, 0}});
    // The end of the scan closes an open baseline but no other condition, so the provisional end
    // 1001 stays.
    expectIntervals(run.conditions.at(1), {{1, 1001}});
}

TEST(RtpStream, LinesAreReadCompleteWhateverTheirLineEnds) {
    struct Case {
        const char* label;
        QByteArray first;
        QByteArray second;
    };
    // A line counts once its end has arrived, be it LF, CR or both. Until then the piece must stay
    // unread: taking 2 1 as a line would report an incomplete list, and the remaining 0 would be
    // read as a line of its own.
    const std::vector<Case> cases = {
        {"cut inside a number", "2 1", " 0\n"},
        {"LF only", "2 1 0", "\n"},
        {"CR only", "2 1 0", "\r"},
        {"CR LF", "2 1 0", "\r\n"},
        {"empty lines first", "\n\r\n\n2 1 0", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RtpRun run(rtpHeader());
        run.appendAndRead("SCAN BEGIN\r\n1 0 0\r\n");
        run.read();
        const qint64 before = run.file.pos();
        run.appendAndRead(c.first);
        expectIntervals(run.conditions.at(1), {});
        // Still the time of volume 1: the partial line has changed neither the intervals nor the
        // time.
        EXPECT_EQ(run.timeOfLastScan, 2000);
        run.appendAndRead(c.second);
        expectIntervals(run.conditions.at(1), {{2, 1002}});
        EXPECT_EQ(run.timeOfLastScan, 4000);
        EXPECT_GT(run.file.pos(), before);
    }
}

TEST(RtpStream, EachCallReadsOneStateList) {
    RtpRun run(rtpHeader());
    // The lines are all there at once, yet a call handles one of them. The empty lines before
    // volume 3 are passed over in the same call and don't cost one of their own, so four reads
    // reach the end of the file.
    run.append("SCAN BEGIN\n1 0 0\n2 0 1\n\n\n3 0 0\n");
    run.read();
    run.read();
    EXPECT_EQ(run.timeOfLastScan, 2000);
    run.read();
    expectIntervals(run.conditions.at(2), {{2, 1002}});
    run.read();
    expectIntervals(run.conditions.at(2), {{2, 2}});
    EXPECT_TRUE(run.file.atEnd());
}

TEST(RtpStream, IncompleteStateListChangesNoInterval) {
    RecordingDialogHandler dialogs;
    RtpRun run(rtpHeader());
    run.appendAndRead("SCAN BEGIN\n");
    run.appendAndRead("3 1\n");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, "INTERNAL ERROR - Incomplete CSL!");
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    // The time is taken before the missing value is noticed, so it moves on to 3 x 2000 although
    // no interval changes.
    EXPECT_EQ(run.timeOfLastScan, 6000);
    expectIntervals(run.conditions.at(0), {{1, 100000}});
    expectIntervals(run.conditions.at(1), {});
    // The next complete list must still be treated as the first one, so the flag may not be
    // cleared here.
    EXPECT_TRUE(run.state.firstStateList);

    run.appendAndRead("4 1 0\n");
    expectIntervals(run.conditions.at(1), {{4, 1004}});
    expectIntervals(run.conditions.at(0), {{1, 3}});
}

TEST(RtpStream, MalformedLinesGetOneMessageAndTheRunGoesOn) {
    struct Case {
        const char* label;
        QByteArray line;
        QString reason;
    };
    // A time must be a whole number and stay within the limit after conversion too: 600000 volumes
    // at 2000 ms are 1200000000 ms. The words nan and inf are accepted by common number
    // conversions and so need a refusal of their own, and 1e60 fits a double but not a float. The
    // long line has 6 + 520 = 526 characters.
    const std::vector<Case> cases = {
        {"time word", "two 1 0",
         "The time \"two\" of the state list is not a whole number from 0 to 1000000000; the line is ignored."},
        {"negative time", "-2 1 0",
         "The time \"-2\" of the state list is not a whole number from 0 to 1000000000; the line is ignored."},
        {"time beyond the limit in ms", "600000 1 0",
         "The time of the state list is beyond 1000000000 ms; the line is ignored."},
        {"state word", "2 on 0", "The state \"on\" is not a number; the line is ignored."},
        {"state not finite", "2 nan 0", "The state \"nan\" is not a number; the line is ignored."},
        {"state infinite", "2 -inf 0", "The state \"-inf\" is not a number; the line is ignored."},
        {"state beyond a float", "2 1e60 0", "The state \"1e60\" is not a number; the line is ignored."},
        {"time nan", "nan 1 0",
         "The time \"nan\" of the state list is not a whole number from 0 to 1000000000; the line is ignored."},
        {"time of the int limit", "2147483647 1 0",
         "The time \"2147483647\" of the state list is not a whole number from 0 to 1000000000; the line is "
         "ignored."},
        {"time INT_MIN", "-2147483648 1 0",
         "The time \"-2147483648\" of the state list is not a whole number from 0 to 1000000000; the line is "
         "ignored."},
        {"overlong line", "2 1 0 " + QByteArray(520, '0'), "The line has more than 511 characters; it is ignored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingDialogHandler dialogs;
        RtpRun run(rtpHeader());
        run.appendAndRead("SCAN BEGIN\n");
        run.appendAndRead(c.line + "\n");
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(dialogs.messages[0].text, "WARNING: Malformed line in RTP file!");
        // The message ends with the line itself, so just the part up to it is compared.
        EXPECT_TRUE(dialogs.messages[0].informative.startsWith(c.reason + "\n\nLine: "))
            << dialogs.messages[0].informative.toStdString();
        expectIntervals(run.conditions.at(1), {});
        expectIntervals(run.conditions.at(0), {{1, 100000}});

        // Shows that the refused line was consumed: the next one is read normally and brings no
        // second message.
        run.appendAndRead("3 1 0\n");
        expectIntervals(run.conditions.at(1), {{3, 1003}});
        EXPECT_EQ(dialogs.messages.size(), 1);
    }
}

TEST(RtpStream, SeveralConditionsOutsideTheModelKeepTheValuesInBounds) {
    RecordingDialogHandler dialogs;
    // Rest comes first and is the baseline. Pause is outside the model too but keeps its column,
    // so a state list has three values: for A, Pause and B.
    const QByteArray conditions = "\"Rest\" 1 1 1 no\n\"A\" 1 1 1 yes\n\"Pause\" 1 1 1 no\n\"B\" 1 1 1 yes\n";
    RtpRun run(rtpHeader("Volumes", conditions, 4));
    EXPECT_EQ(run.state.currentValues.size(), 3);
    run.appendAndRead("SCAN BEGIN\n");
    run.appendAndRead("1 0 1 1\n");
    expectIntervals(run.conditions.at(2), {{1, 1001}});
    expectIntervals(run.conditions.at(3), {{1, 1001}});
    // Two values would be enough if both conditions outside the model were left out; with three
    // expected the list is incomplete.
    run.appendAndRead("2 1 0\n");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "INTERNAL ERROR - Incomplete CSL!");
}

TEST(RtpStream, WithoutABaselineConditionZeroFollowsItsState) {
    const QByteArray conditions = "\"A\" 1 1 1 yes\n\"B\" 1 1 1 yes\n";
    RtpRun run(rtpHeader("Volumes", conditions, 2));
    // With no condition outside the model, column and condition have the same index, and condition
    // 0 gets no open interval at the start.
    EXPECT_EQ(run.state.baselineOffset, 0);
    expectIntervals(run.conditions.at(0), {});
    run.appendAndRead("SCAN BEGIN\n1 0 1\n");
    run.read();
    run.appendAndRead("2 1 0\n");
    run.appendAndRead("5 0 0\n");
    EXPECT_TRUE(run.appendAndRead("SCAN END\n"));
    // The list at 5 switches A off and opens nothing in its place, so the end of the scan has no
    // baseline to close.
    expectIntervals(run.conditions.at(0), {{2, 4}});
    expectIntervals(run.conditions.at(1), {{1, 1}});
}

TEST(RtpStream, The301stIntervalIsRefusedWithOneMessage) {
    RecordingDialogHandler dialogs;
    RtpRun run(rtpHeader(), 100.0f, 1000);
    run.appendAndRead("SCAN BEGIN\n");
    // Odd volumes switch Faces on and even ones switch it off, so its 300th interval is volume 599
    // alone. The baseline starts with the empty interval 1 to 0 and then opens at 2, 4 and so on,
    // which puts its 300th at 598.
    for (int t = 1; t <= 1210; t++)
        run.appendAndRead(QByteArray::number(t) + (t % 2 ? " 1 0\n" : " 0 0\n"));
    EXPECT_EQ(run.conditions.at(1).nrOfIntervals, 300);
    EXPECT_EQ(run.conditions.at(1).from[299], 599);
    EXPECT_EQ(run.conditions.at(1).to[299], 599);
    EXPECT_EQ(run.conditions.at(0).nrOfIntervals, 300);
    EXPECT_EQ(run.conditions.at(0).from[299], 598);
    EXPECT_EQ(run.conditions.at(0).to[299], 598);
    // The baseline needs a 301st interval first, at volume 600, and is the one named. Faces is
    // refused from 601 on without a further message, while the times go on to 1210 x 100 ms.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "WARNING: Condition \"Rest\" already has 300 intervals!");
    EXPECT_EQ(run.timeOfLastScan, 121000);
}

// State lists whose time goes back (10, 3, 4, 2) would close intervals before they open: each is
// refused with its line and changes nothing; a list at the same time is taken.
TEST(RtpStream, StateListsEarlierThanTheOneBeforeAreRefused) {
    RecordingDialogHandler dialogs;
    RtpRun run(rtpHeader());
    run.appendAndRead("SCAN BEGIN\n");
    run.appendAndRead("10 0 1\n");
    expectIntervals(run.conditions.at(2), {{10, 1010}});
    // A refused list does not become the one to compare with: the messages for 4 and 2 still name
    // the time 10, although 3 came before them.
    const std::vector<std::pair<QByteArray, int>> backwards = {{"3 0 0", 3}, {"4 1 0", 4}, {"2 0 0", 2}};
    for (const auto& [line, time] : backwards) {
        SCOPED_TRACE(line.toStdString());
        // Clears the earlier message, so that the count below is for this line alone.
        dialogs.messages.clear();
        run.appendAndRead(line + "\n");
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(dialogs.messages[0].text, "WARNING: Malformed line in RTP file!");
        EXPECT_EQ(dialogs.messages[0].informative,
                  QStringLiteral("The time %1 of the state list is earlier than the time 10 of the state list "
                                 "before; the line is ignored.\n\nLine: %2")
                      .arg(time)
                      .arg(QString::fromLatin1(line)));
        expectIntervals(run.conditions.at(1), {});
        expectIntervals(run.conditions.at(2), {{10, 1010}});
        expectIntervals(run.conditions.at(0), {{1, 9}});
        EXPECT_EQ(run.timeOfLastScan, 20000);
    }
    dialogs.messages.clear();
    // An equal time is accepted. Houses closes and Faces opens at volume 10, so the two intervals
    // do not overlap.
    run.appendAndRead("10 1 0\n");
    run.appendAndRead("12 0 0\n");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    expectIntervals(run.conditions.at(2), {{10, 9}}); // on and off at 10: an empty volume interval
    expectIntervals(run.conditions.at(1), {{10, 11}});
}

} // namespace
