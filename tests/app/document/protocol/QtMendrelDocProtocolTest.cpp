/*
 * Exercises how the document stores, reads and follows stimulation protocols: complete PRT files,
 * and TDAT and RTP files that grow while a run is going on. For the growing files the header is
 * read first, then appended text is picked up by repeated calls, and the resulting condition
 * intervals are turned into one condition index per volume. A recording dialog handler catches the
 * messages, so tests can check their wording and number. The segment globals and the one main
 * window are shared by the tests, so the fixture resets them before each one.
 */
#include "app/window/Kestrion.h"
#include "support/ProtocolTestSupport.h"
#include "protocol/PrtFile.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One main window for the whole program, as in the application (it registers itself for good).
class MainWindowEnvironment : public ::testing::Environment {
public:
    // Created when the test run starts and not during static initialisation, when main has not
    // been entered yet.
    void SetUp() override { window = new Kestrion; }
    void TearDown() override {
        delete window;
        window = nullptr;
    }
    static Kestrion* window;
};
Kestrion* MainWindowEnvironment::window = nullptr;
// Registration has to happen before the tests are run, which the initialiser of a namespace-scope
// variable achieves. GoogleTest owns and deletes the environment object, so nothing here frees it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new MainWindowEnvironment);

// Valid only between the environment's SetUp and TearDown; outside that span the pointer is null.
Kestrion& mainWindow() {
    return *MainWindowEnvironment::window;
}

// The document keeps the counts beside the vectors, so both are set together and must agree. The
// display colours and hasResponseConditions are not touched and stay as the document has them.
void setRunProtocol(QtMendrelDoc& doc, const ProtocolTable& table) {
    doc.Experiment = table.experimentName;
    doc.ResolutionOfTime = table.resolutionOfTime;
    doc.conditions = table.conditions;
    doc.NrOfConditions = static_cast<int>(table.conditions.size());
    doc.responseConditions = table.responseConditions;
    doc.NrOfResponseConditions = static_cast<int>(table.responseConditions.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // EXPECT is used because ASSERT can't be used in a function that returns a value. After a
    // failed open the result is empty, and the caller's comparison fails as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replaces earlier content completely. The file is flushed and closed when it goes out of scope,
// so the document under test sees the full bytes after the call.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class DocumentProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        doc.projectType = ".fmr";
        // These globals and the main window's fields survive from test to test, because reading a
        // protocol changes them.
        segmentSize = 10;
        segmentOffset = 0;
        // A version remembered from an earlier file affects how a TDAT header without a version
        // record is read, so it is put back to -1.
        mainWindow().tdatFileVersion = -1;
        mainWindow().baselinePosInProtocol = 0;
        // The message about a missing TDAT file quotes this path.
        mainWindow().settingsFilePath = "/data/settings/run-3.ksr";
    }
    QString path(const QString& name) const { return directory.filePath(name); }

    QTemporaryDir directory;
    QtMendrelDoc doc;
};

TEST_F(DocumentProtocol, WrittenProtocolEqualsTheGoldenFile) {
    RecordingDialogHandler dialogs;
    setRunProtocol(doc, goldenRunProtocol());
    doc.ProtocolFile = path("run.prt");
    doc.writePRTFile();
    // Compares bytes, so spacing, order and line ends of the written file are part of the
    // contract.
    EXPECT_EQ(readFile(doc.ProtocolFile), readTestData("RunProtocol.prt"));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // An empty experiment name is replaced in the document as well as in the file.
    doc.Experiment.clear();
    doc.writePRTFile();
    EXPECT_EQ(doc.Experiment, "<untitled>");
    EXPECT_TRUE(readFile(doc.ProtocolFile).contains("\nExperiment:         <untitled>\n"));
}

TEST_F(DocumentProtocol, WriteFailureKeepsTheOldFileAndClearsTheName) {
    RecordingDialogHandler dialogs;
    // The folder does not exist, so the file can't be opened for writing. The document then drops
    // the name, so that it doesn't refer to a protocol that was not saved.
    doc.ProtocolFile = path("missing-folder/run.prt");
    doc.writePRTFile();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Unable to open protocol file!");
    EXPECT_TRUE(doc.ProtocolFile.isEmpty());
}

TEST_F(DocumentProtocol, StoredRunReadsBackConditionsAndResponses) {
    RecordingDialogHandler dialogs;
    doc.ProtocolFile = path("stored.prt");
    writeFile(doc.ProtocolFile, readTestData("RunProtocol.prt"));
    // This flag makes the reader take the response conditions and the segment size from the file
    // too. Without it, as in PreparedRunReadsConditionsOnly, both are left out.
    doc.reloadingStoredRun = true;
    ASSERT_TRUE(doc.readPRTFile());
    EXPECT_EQ(doc.NrOfConditions, 2);
    EXPECT_EQ(doc.NrOfResponseConditions, 1);
    expectSameConditions(doc.conditions, goldenRunProtocol().conditions, false);
    expectSameConditions(doc.responseConditions, goldenRunProtocol().responseConditions, true);
    EXPECT_TRUE(doc.hasResponseConditions);
    EXPECT_EQ(doc.Experiment, "Faces and houses");
    EXPECT_EQ(doc.ResolutionOfTime, 1);
    EXPECT_EQ(doc.prtFileVersion, 2);
    EXPECT_EQ(segmentOffset, 10);
    EXPECT_EQ(segmentSize, 20);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentProtocol, PreparedRunReadsConditionsOnly) {
    doc.ProtocolFile = path("design.prt");
    // The same protocol with Windows line ends must give the same conditions.
    writeFile(doc.ProtocolFile, withCrLf(readTestData("RunProtocol.prt")));
    // Leftovers from an earlier run, which the read has to clear even though it takes no responses
    // from the file.
    doc.responseConditions.resize(3);
    doc.hasResponseConditions = true;
    segmentSize = 7;
    ASSERT_TRUE(doc.readPRTFile());
    EXPECT_EQ(doc.NrOfConditions, 2);
    EXPECT_EQ(doc.conditions[1].name, "Faces");
    EXPECT_EQ(doc.NrOfResponseConditions, 0);
    EXPECT_TRUE(doc.responseConditions.empty());
    EXPECT_EQ(segmentOffset, 10);
    // The offset comes from the file in both modes, but the segment size keeps the 7 set above
    // because this is not a stored run.
    EXPECT_EQ(segmentSize, 7);
}

// The wording of an open failure depends on the project type. A file that can't be opened loses
// its name in the document, while a malformed one keeps it.
TEST_F(DocumentProtocol, ProtocolFilesThatCanNotBeReadAreReported) {
    struct Case {
        const char* label;
        QString projectType;
        QByteArray content; // empty: no file
        QString text;
        QString informative;
        bool nameCleared;
    };
    const QString file = path("design.prt");
    const std::vector<Case> cases = {
        {"functional document", ".fmr", "",
         "ERROR: Unable to open referenced protocol file > " + file + " < for reading!", "", true},
        {"anatomical document", ".vmr", "", "ERROR: Unable to open protocol file!", "", true},
        {"malformed", ".fmr", "Experiment: x\nBackgroundColor: 0 0 0\nTextColor: 0 0 0\n",
         "ERROR: Invalid protocol file > " + file + " <!", "The file ends before the key of the time-course colour.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(file);
        if (!c.content.isEmpty())
            writeFile(file, c.content);
        RecordingDialogHandler dialogs;
        // Fills the document with a known protocol, so the checks at the end can show that a
        // failed read changes none of it.
        setRunProtocol(doc, goldenRunProtocol());
        doc.projectType = c.projectType;
        doc.ProtocolFile = file;
        EXPECT_FALSE(doc.readPRTFile());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].informative, c.informative);
        EXPECT_EQ(doc.ProtocolFile.isEmpty(), c.nameCleared);
        expectSameConditions(doc.conditions, goldenRunProtocol().conditions, true);
        EXPECT_EQ(doc.Experiment, "Faces and houses");
    }
}

TEST_F(DocumentProtocol, AnalysisProtocolFallsBackToTheCurrentFolder) {
    RecordingDialogHandler dialogs;
    writeFile(path("analysis.prt"), readTestData("RunProtocol.prt"));
    // The current folder belongs to the whole process. It is restored before the results are
    // checked, so a failing check can't leave later tests in a folder that is about to be deleted.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(directory.path()));
    // The given folder does not exist, so the file must be found by its bare name in the current
    // folder.
    const bool read = doc.readAnalysisProtocol("/elsewhere/session/analysis.prt");
    const bool missing = doc.readAnalysisProtocol("/elsewhere/session/other.prt");
    QDir::setCurrent(previous);

    EXPECT_TRUE(read);
    EXPECT_EQ(doc.analysisNrOfConditions, 2);
    expectSameConditions(doc.analysisConditions, goldenRunProtocol().conditions, false);
    EXPECT_EQ(doc.analysisResolutionOfTime, 1);
    // The analysis protocol has its own set of fields; the conditions and name of the run stay at
    // their initial state.
    EXPECT_EQ(doc.NrOfConditions, 0);
    EXPECT_EQ(doc.Experiment, "<untitled>");

    EXPECT_FALSE(missing);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "Unable to open referenced protocol file > /elsewhere/session/other.prt < for reading!");
    // The failed second read keeps the analysis protocol of the first one.
    EXPECT_EQ(doc.analysisNrOfConditions, 2);
}

TEST_F(DocumentProtocol, RunProtocolIsSavedUnderItsSourcesName) {
    struct Case {
        const char* label;
        QString tdatFile;
        QString rtpFile;
        QString protocolFile;
        QString fmrFileName;
        QString savedAs; // empty: nothing saved
    };
    const std::vector<Case> cases = {
        {"TDAT run", "events.tdat", "", "", "run.1.fmr", "run.1.prt"},
        {"real-time protocol run", "<none>", "stim.rtp", "<none>", "realtime", "realtime.prt"},
        {"PRT run", "", "<none>", "/studies/s1/design.prt", "run.fmr", "design.prt"},
        {"no protocol", "<none>", "", "<none>", "run.fmr", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingDialogHandler dialogs;
        QTemporaryDir target;
        QtMendrelDoc run;
        setRunProtocol(run, goldenRunProtocol());
        // The saved path is formed by plain concatenation, hence the slash.
        run.TargetFolder = target.path() + "/";
        run.TDatFile = c.tdatFile;
        run.RealTimeProtocol = c.rtpFile;
        run.ProtocolFile = c.protocolFile;
        run.fmrFileName = c.fmrFileName;
        run.saveProtocolOfRun();
        EXPECT_TRUE(dialogs.messages.isEmpty());
        const QStringList written = QDir(target.path()).entryList(QDir::Files);
        if (c.savedAs.isEmpty()) {
            EXPECT_TRUE(written.isEmpty());
            EXPECT_EQ(run.ProtocolFile, c.protocolFile);
            continue;
        }
        EXPECT_EQ(written, QStringList({c.savedAs}));
        // After saving, the document refers to the copy in the target folder and no longer to the
        // source it came from.
        EXPECT_EQ(run.ProtocolFile, run.TargetFolder + c.savedAs);
        EXPECT_EQ(readFile(run.ProtocolFile), readTestData("RunProtocol.prt"));
    }
}

TEST_F(DocumentProtocol, LookupsKeepTheCountsAndResetKeepsTheDisplay) {
    RecordingDialogHandler dialogs;
    // Must be on for unknown names to be added; with it off, the lookup adds nothing and reports
    // the name instead.
    doc.acceptNewConditions = true;
    EXPECT_EQ(doc.findOrAddCondition("Rest"), 0);
    EXPECT_EQ(doc.findOrAddCondition("Faces"), 1);
    EXPECT_EQ(doc.NrOfConditions, 2);
    EXPECT_TRUE(doc.addConditionInterval(1, 3, 4));
    // Two conditions exist, with indices 0 and 1, so index 2 is refused.
    EXPECT_FALSE(doc.addConditionInterval(2, 3, 4));
    EXPECT_EQ(doc.findOrAddResponseCondition("RESPONSE"), 0);
    EXPECT_EQ(doc.NrOfResponseConditions, 1);
    EXPECT_TRUE(doc.addResponseInterval(0, 7, 8));
    doc.setLastResponseEvent(0, 7, 300, 1, 0, "R");
    EXPECT_EQ(doc.responseConditions[0].rt[0], 300);

    doc.acceptNewConditions = false;
    // The entries are applied from left to right up to the first unknown name. Faces gets its
    // colour, Houses causes the warning, and Rest, which comes after it, keeps the 128 it was
    // created with.
    doc.parseConditionColors("Faces:1,2,3;Houses:4,5,6;Rest:7,8,9;");
    EXPECT_EQ(doc.conditions[1].g, 2);
    EXPECT_EQ(doc.conditions[0].r, 128);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("WARNING: Unexpected condition \"Houses\" found!"));

    doc.TimeCourseThick = 5;
    doc.ResolutionOfTime = 2;
    doc.Experiment = "E";
    doc.hasResponseConditions = true;
    // The reset clears conditions, responses and the experiment name, but keeps line thickness and
    // time resolution, which were set to non-default values above to make that visible.
    doc.resetProtocol();
    EXPECT_EQ(doc.NrOfConditions, 0);
    EXPECT_EQ(doc.NrOfResponseConditions, 0);
    EXPECT_TRUE(doc.conditions.empty());
    EXPECT_FALSE(doc.hasResponseConditions);
    EXPECT_EQ(doc.Experiment, "<untitled>");
    EXPECT_EQ(doc.TimeCourseThick, 5);
    EXPECT_EQ(doc.ResolutionOfTime, 2);
}

TEST_F(DocumentProtocol, VolumeConditionsFromMillisecondsNeedAUsableTR) {
    RecordingDialogHandler dialogs;
    doc.acceptNewConditions = true;
    doc.findOrAddCondition("Rest");
    doc.addConditionInterval(doc.findOrAddCondition("Faces"), 0, 3999);
    doc.ResolutionOfTime = 2;
    doc.NrOfVolumes = 4;
    doc.TR = 2000.0f;
    doc.buildVolumeConditionVector();
    // With TR 2000 the interval 0 to 3999 ms covers volumes 0 (from 0 ms) and 1 (from 2000 ms).
    // They get index 1 for Faces, and the remaining two get 0.
    EXPECT_EQ(doc.volumeCondition, QVector<int>({1, 1, 0, 0}));

    doc.TR = 0.5f;
    doc.buildVolumeConditionVector();
    // The second call checks that the same unusable TR is reported once and not on each rebuild.
    doc.buildVolumeConditionVector();
    EXPECT_EQ(doc.volumeCondition, QVector<int>({0, 0, 0, 0}));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Invalid repetition time (TR) of 0.5 ms!");
}

// Line ends are plain line feeds here, which OlderTdatFilesApplyTheAnalysisOptionColours relies on
// when it searches for the version record. Tests that need Windows line ends convert the text
// themselves.
const QByteArray tdatHeader = facesRunTdatHeader(true);

TEST_F(DocumentProtocol, TdatRunFollowsTheAppendedEvents) {
    RecordingDialogHandler dialogs;
    const QString file = path("run.tdat");
    writeFile(file, withCrLf(tdatHeader));
    // Deliberately different from the 2000 in the header, to show that the file overrides the
    // document.
    doc.TR = 3000.0f;
    doc.NrOfVolumes = 10;
    doc.timeOfLastScan = 0;
    doc.acceptNewConditions = true;
    ASSERT_TRUE(doc.readTDATHeader(file));
    // The header defines the full set of conditions, so names that appear later must not add to
    // it.
    EXPECT_FALSE(doc.acceptNewConditions);
    EXPECT_EQ(doc.ResolutionOfTime, 2);
    EXPECT_EQ(doc.TR, 2000.0f);
    EXPECT_EQ(doc.Experiment, "FacesRun");
    EXPECT_TRUE(doc.showMotionCorrectionPlots);
    EXPECT_FALSE(doc.hasResponseConditions);
    EXPECT_EQ(doc.tdatEventPrefix, "STIM");
    EXPECT_EQ(doc.NrOfConditions, 2);
    EXPECT_EQ(doc.conditions[0].r, 100);
    EXPECT_EQ(doc.NrOfValues, 2);
    EXPECT_EQ(doc.contrastValueNames, QStringList({"Rest", "Faces"}));
    EXPECT_EQ(doc.valueColorR, QVector<int>({100, 255}));
    EXPECT_EQ(doc.tdatContrastNames, QStringList({"FacesVsRest"}));
    EXPECT_EQ(doc.tdatContrastColorG, QVector<int>({255}));
    EXPECT_EQ(doc.tdatContrastValues, QVector<int>({-1, 1}));
    EXPECT_EQ(mainWindow().tdatFileVersion, 5);

    // No events exist yet; the call must leave the state alone.
    doc.readNewTDATEvents();
    appendToFile(file, "12000 SCAN STIMBEGIN Faces\r\n");
    doc.readNewTDATEvents();
    // The line breaks off in the middle of a name. It must be left for the next call, so the
    // interval keeps its provisional end of 1000000.
    appendToFile(file, "15000 SCAN STIMEND Fa");
    doc.readNewTDATEvents();
    expectIntervals(doc.conditions[1], {{0, 1000000}});
    appendToFile(file, "ces 3000\r\n");
    doc.readNewTDATEvents();
    // Times are relative to the first event at 12000, so the interval starts at 0 and ends at
    // 15000 - 12000 = 3000.
    expectIntervals(doc.conditions[1], {{0, 3000}});
    // Unlike the intervals, this keeps the absolute time of the file.
    EXPECT_EQ(doc.timeOfLastScan, 15000);
    EXPECT_EQ(doc.tdatTimeOrigin, 12000);
    EXPECT_FALSE(doc.tdatFirstEvent);
    EXPECT_EQ(doc.tdatOpenCondition, 1);
    EXPECT_EQ(doc.tdatCurrentWord, "3000");
    // Words are held in upper case, although the file says "Faces".
    EXPECT_EQ(doc.tdatPreviousWord, "FACES");

    doc.buildVolumeConditionVector();
    // The interval 0 to 3000 ms reaches into the second volume, which starts at 2000 ms, so
    // volumes 0 and 1 both count as Faces.
    EXPECT_EQ(doc.volumeCondition, QVector<int>({1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join("|").toStdString();
}

// Below version 5 the colours from the analysis options win, giving a red of 10 for Rest; from
// version 5 on, the 100 of the condition table stays. When the file has no version record, the
// version held by the main window decides, as the last case shows.
TEST_F(DocumentProtocol, OlderTdatFilesApplyTheAnalysisOptionColours) {
    struct Case {
        const char* label;
        QByteArray versionRecord;
        int versionBefore;
        int restRed;
    };
    const std::vector<Case> cases = {
        {"no version record", "", -1, 10},
        {"version 4", "HEADER TDATFILEVERSION 4\n", -1, 10},
        {"version 5", "HEADER TDATFILEVERSION 5\n", -1, 100},
        {"no record after a version-5 file", "", 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray header = tdatHeader;
        // An empty replacement removes the record altogether.
        header.replace("HEADER TDATFILEVERSION 5\n", c.versionRecord);
        writeFile(path("colours.tdat"), header);
        mainWindow().tdatFileVersion = c.versionBefore;
        QtMendrelDoc run;
        run.acceptNewConditions = true;
        ASSERT_TRUE(run.readTDATHeader(path("colours.tdat")));
        EXPECT_EQ(run.conditions[0].r, c.restRed);
    }
}

TEST_F(DocumentProtocol, TdatFilesThatCanNotBeReadAreReported) {
    RecordingDialogHandler dialogs;
    EXPECT_FALSE(doc.readTDATHeader(path("missing.tdat")));
    // A duration of 0 lies below the accepted minimum of 1, so the first line is already invalid.
    writeFile(path("bad.tdat"), "HEADER SCANNERVOLUMEDURATION 0\n0 SCAN\n");
    doc.acceptNewConditions = true;
    // Stands for conditions present before the read; the failed header must not remove or extend
    // them.
    doc.findOrAddCondition("Held");
    EXPECT_FALSE(doc.readTDATHeader(path("bad.tdat")));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Can not open .tdat file !\n\nSet the \"WatchFolder\" in the "
                                        "\"/data/settings/run-3.ksr\" file and start again.\n");
    EXPECT_EQ(dialogs.messages[1].text, "ERROR: Invalid header in .tdat file: \"" + path("bad.tdat") + "\" !");
    EXPECT_EQ(dialogs.messages[1].informative,
              "Line 1: expected the scanner volume duration in ms (a whole number from 1 to 1000000000), found \"0\".");
    EXPECT_FALSE(doc.tdatFile.isOpen());
    EXPECT_EQ(doc.NrOfConditions, 1);
    // No file is open after the failure, so the call has nothing to read and must simply return.
    doc.readNewTDATEvents();
}

TEST_F(DocumentProtocol, TdatHeaderWrittenAfterThePreparationOpenedTheFileIsRead) {
    RecordingDialogHandler dialogs;
    const QString file = path("late.tdat");
    writeFile(file, "");
    // Far longer than the 200 ms delay, so the time-out can't end the wait before the header
    // arrives.
    doc.timeOutMs = 60000;
    doc.acceptNewConditions = true;
    // The append runs from this thread's event loop, so the waiting reader has to process events.
    // If it blocked instead, the header would never be written and the wait would last until the
    // time-out.
    QTimer::singleShot(200, [&] { appendToFile(file, tdatHeader); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(doc.readTDATHeader(file));
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_EQ(doc.NrOfConditions, 2);
    EXPECT_EQ(doc.TR, 2000.0f);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join("|").toStdString();
}

TEST_F(DocumentProtocol, TdatFileStillEmptyAtTheTimeOutIsReported) {
    RecordingDialogHandler dialogs;
    // White space alone counts as no header, so the reader goes on waiting.
    writeFile(path("empty.tdat"), " \n");
    // The informative text quotes this value, and a short one keeps the test quick.
    doc.timeOutMs = 100;
    doc.acceptNewConditions = true;
    doc.findOrAddCondition("Held");
    EXPECT_FALSE(doc.readTDATHeader(path("empty.tdat")));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Invalid header in .tdat file: \"" + path("empty.tdat") + "\" !");
    EXPECT_EQ(dialogs.messages[0].informative, "The file holds no header after waiting 100 ms.");
    EXPECT_FALSE(doc.tdatFile.isOpen());
    EXPECT_EQ(doc.NrOfConditions, 1);
}

TEST_F(DocumentProtocol, SevereTdatTableErrorEndsTheProcess) {
    // The data row lacks the CONDITION token the parser demands after the row number.
    writeFile(path("table.tdat"), "HEADER CONDITIONTABLEBEGIN 1\na b c d\nHEADER CONDITIONTABLE ROW 1 A x 1,2,3 YES\n");
    // The call runs in a child process, so its exit does not end the test program. Both the exit
    // code and the text on the error stream are checked.
    EXPECT_EXIT(doc.readTDATHeader(path("table.tdat")), ::testing::ExitedWithCode(1),
                "Severe parsing error in ConditionTable: Expecting token \"CONDITION\"");
}

// Rest is marked "no", so two of the three conditions are predictors and each state row carries
// two values. The contrast values are two rows of three: 0 1 0 and 0 1 -1. Later tests edit this
// text by searching for exact pieces, such as "NrOfConditions: 3" and the Rest line, so a change
// of wording here must be followed there.
const QByteArray rtpHeaderText = "FileVersion: 1\n"
                                 "ResolutionOfTime: Volumes\n"
                                 "DesignFile: none\n"
                                 "NrOfConditions: 3\n"
                                 "\"Rest\" 128 128 128 no\n"
                                 "\"Faces\" 255 0 0 yes\n"
                                 "\"Houses\" 0 0 255 yes\n"
                                 "Contrasts: 2\n"
                                 "ContrastNames: \"Faces\" \"Faces vs Houses\"\n"
                                 "ContrastValues: 0 1 0 0 1 -1\n"
                                 "ContrastSelection: 1 2\n"
                                 "ContrastColors: 255 0 0 0 255 0\n"
                                 "BackgroundColor: 1 2 3\n"
                                 "TextColor: 4 5 6\n"
                                 "TimeCourseColor: 200 200 0\n"
                                 "TimeCourseThick: 2\n";

TEST_F(DocumentProtocol, RealTimeProtocolRunFollowsTheStateLists) {
    RecordingDialogHandler dialogs;
    const QString file = path("run.rtp");
    writeFile(file, rtpHeaderText);
    doc.TR = 2000.0f;
    doc.NrOfVolumes = 6;
    doc.timeOfLastScan = 0;
    ASSERT_TRUE(doc.readRTPFile(file));
    EXPECT_EQ(doc.ResolutionOfTime, 1);
    EXPECT_EQ(doc.NrOfConditions, 3);
    EXPECT_EQ(doc.rtpConditionNames, QStringList({"Rest", "Faces", "Houses"}));
    // One, because the first condition is not a predictor; predictor 0 of a state row therefore
    // belongs to condition 1.
    EXPECT_EQ(doc.rtpBaselineOffset, 1);
    EXPECT_EQ(mainWindow().baselinePosInProtocol, 1);
    EXPECT_FALSE(doc.acceptNewConditions);
    EXPECT_EQ(doc.NrOfContrasts, 2);
    EXPECT_EQ(doc.ContrastNames, QStringList({"Faces", "Faces vs Houses"}));
    EXPECT_EQ(doc.contrastValues, QVector<int>({0, 1, 0, 0, 1, -1}));
    EXPECT_EQ(doc.contrastSelected, QVector<int>({1, 2}));
    EXPECT_EQ(doc.contrastColorG, QVector<int>({0, 255}));
    EXPECT_TRUE(doc.contrastsPending);
    EXPECT_EQ(doc.NrOfValues, 0);
    EXPECT_EQ(doc.BackgroundColor[2], 3);
    EXPECT_EQ(doc.TextColor[0], 4);
    EXPECT_EQ(doc.TimeCourseColor[0], 200);
    EXPECT_EQ(doc.TimeCourseThick, 2);
    EXPECT_EQ(doc.rtpCurrentValues.size(), 2);
    EXPECT_EQ(doc.rtpPredictorAmplitudes.size(), 2);
    EXPECT_FALSE(doc.rtpComplete);
    // The baseline condition is open from volume 1 with a provisional end, before a single state
    // row has arrived.
    expectIntervals(doc.conditions[0], {{1, 100000}});

    appendToFile(file, "SCAN BEGIN\r\n1 0 0\r\n");
    doc.readRTPScanBlock();
    doc.readRTPScanBlock();
    // Row 3 stops before its second value and line end, so it must wait for the rest.
    appendToFile(file, "2 1 0\r\n3 1");
    doc.readRTPScanBlock();
    doc.readRTPScanBlock();
    // Two complete rows at TR 2000 give 2 x 2000 = 4000; the unfinished row 3 is not counted.
    EXPECT_EQ(doc.timeOfLastScan, 4000);
    appendToFile(file, " 0\r\n4 0 0\r\n");
    doc.readRTPScanBlock();
    doc.readRTPScanBlock();
    expectIntervals(doc.conditions[1], {{2, 3}});
    // Rest ends at volume 1 because Faces starts at 2. It opens again at 4 with the provisional
    // end 4 + 1000 = 1004.
    expectIntervals(doc.conditions[0], {{1, 1}, {4, 1004}});
    // The 1 for Faces remains although row 4 has returned to 0, so this is not just the latest
    // row.
    EXPECT_EQ(doc.rtpPredictorAmplitudes, QVector<float>({1.0f, 0.0f}));

    doc.buildVolumeConditionVector();
    // Volumes are counted from 1 in the file and from 0 here, so volumes 2 and 3 become entries 1
    // and 2.
    EXPECT_EQ(doc.volumeCondition, QVector<int>({0, 1, 1, 0, 0, 0}));

    appendToFile(file, "SCAN END\r\n");
    doc.readRTPScanBlock();
    EXPECT_TRUE(doc.rtpComplete);
    EXPECT_FALSE(doc.rtpFile.isOpen());
    // The end of the scan moves the time past the last volume: (6 + 1) x 2000 = 14000.
    EXPECT_EQ(doc.timeOfLastScan, 14000);
    // The provisional end 1004 is cut back to the run's 6 volumes.
    expectIntervals(doc.conditions[0], {{1, 1}, {4, 6}});
    // A row after the end marker must have no effect, as the file has been closed.
    appendToFile(file, "5 1 1\n");
    doc.readRTPScanBlock();
    expectIntervals(doc.conditions[1], {{2, 3}});
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join("|").toStdString();
}

TEST_F(DocumentProtocol, RealTimeProtocolContrastWordsAreRecordedForTheContrastSet) {
    struct Case {
        const char* label;
        QByteArray word;
        bool contrastFile;
        int automaticLevel;
    };
    const std::vector<Case> cases = {
        {"contrast file", "ksr", true, 0},
        {"automatic level 1", "AUTO1", false, 1},
        {"automatic level 2", "auto2", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray header = rtpHeaderText;
        const qsizetype contrastsBegin = header.indexOf("Contrasts:");
        const qsizetype contrastsEnd = header.indexOf("BackgroundColor:");
        // Replaces the whole block from the contrast count to its colours with a single line,
        // because a word in place of the count is not followed by names or values. The mixed
        // spellings in the cases show that letter case does not matter.
        header.replace(contrastsBegin, contrastsEnd - contrastsBegin, "Contrasts: " + c.word + "\n");
        // With Rest as a predictor there is no baseline condition: the offset drops to 0, a state
        // row has three values, and no interval is opened in advance.
        header.replace("\"Rest\" 128 128 128 no", "\"Rest\" 128 128 128 yes");
        writeFile(path("words.rtp"), header);
        QtMendrelDoc run;
        ASSERT_TRUE(run.readRTPFile(path("words.rtp")));
        EXPECT_EQ(run.rtpContrastFileRequested, c.contrastFile);
        EXPECT_EQ(run.rtpAutomaticContrastLevel, c.automaticLevel);
        EXPECT_FALSE(run.contrastsPending);
        EXPECT_EQ(run.NrOfContrasts, 0);
        EXPECT_EQ(run.rtpBaselineOffset, 0);
        EXPECT_EQ(run.rtpCurrentValues.size(), 3);
        expectIntervals(run.conditions[0], {});
    }
    EXPECT_EQ(mainWindow().baselinePosInProtocol, 0);
}

TEST_F(DocumentProtocol, RealTimeProtocolFilesThatCanNotBeReadAreReported) {
    struct Case {
        const char* label;
        QByteArray content; // empty: no file
        QString text;
        QString informative;
    };
    const QString file = path("bad.rtp");
    QByteArray seconds = rtpHeaderText;
    // The token is converted to lower case before it is compared, so the message quotes "seconds".
    seconds.replace("Volumes", "Seconds");
    QByteArray noConditions = rtpHeaderText;
    // The count stands on the fourth line of the header, which is the line number the message must
    // name.
    noConditions.replace("NrOfConditions: 3", "NrOfConditions: 0");
    const std::vector<Case> cases = {
        {"missing", "", "ERROR: Specified RTP file: \"" + file + "\" not found!", ""},
        {"time unit", seconds, "ERROR - Unexpected token for \"ResolutionOfTime\" found: \"seconds\" !", ""},
        {"no conditions", noConditions, "ERROR: Invalid header in RTP file: \"" + file + "\" !",
         "Line 4: expected the number of conditions (a whole number from 1 to 1000), found \"0\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(file);
        if (!c.content.isEmpty())
            writeFile(file, c.content);
        RecordingDialogHandler dialogs;
        // A fresh document for each case, so that nothing read earlier can hide a failure.
        QtMendrelDoc run;
        run.Experiment = "held";
        EXPECT_FALSE(run.readRTPFile(file));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].informative, c.informative);
        EXPECT_FALSE(run.rtpFile.isOpen());
        // The header is checked as a whole before the document takes anything over.
        EXPECT_EQ(run.Experiment, "held");
        // With no file open after the failure, following the state rows must do nothing.
        run.readRTPScanBlock();
    }
}

} // namespace
