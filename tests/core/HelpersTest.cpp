/*
 * Exercises the helpers for paths, number text, tokens, message boxes, file state and waiting,
 * mostly with tables of inputs and expected results. Message boxes go to a recording handler that
 * lives as long as its test, so texts and kinds can be compared and questions get prepared
 * answers. File tests work in temporary folders owned by fixtures. Some tests change state of the
 * whole process, such as the working directory, the numeric locale or the registered main window,
 * and put it back before they end.
 */
#include "core/FileWaiting.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/TextReaders.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The call is stored as a function and runs inside the loop, so helpers with different parameters
// fit into one table and a failure carries the name of its case.
struct PathCase {
    const char* name;
    std::function<QString()> call;
    QString expected;
};

// The expected values fix rules that are easy to miss. A dot in a folder name counts as the start
// of an extension, the minus sign counts towards the padded width (-7 in width 4 is "-007"), and
// trimLine removes leading spaces and the line ending but keeps trailing spaces and tabs.
TEST(PathHelpers, EdgeCases) {
    const std::vector<PathCase> cases = {
        {"directory of nested path", [] { return getDirectory("/data/run.dcm"); }, "/data"},
        {"directory of root file keeps slash", [] { return getDirectory("/run.dcm"); }, "/"},
        {"directory of bare name", [] { return getDirectory("run.dcm"); }, ""},
        {"directory with slash", [] { return getDirectoryWithSlash("/data/run.dcm"); }, "/data/"},
        {"directory with slash of bare name", [] { return getDirectoryWithSlash("run.dcm"); }, ""},
        {"file name", [] { return getFileName("/data/run.dcm"); }, "run.dcm"},
        {"file name of folder", [] { return getFileName("/data/"); }, ""},
        {"file name of bare name", [] { return getFileName("run.dcm"); }, "run.dcm"},
        {"join with empty directory", [] { return joinPath("", "a.prt"); }, "a.prt"},
        {"join without slash", [] { return joinPath("/d", "a.prt"); }, "/d/a.prt"},
        {"join with slash", [] { return joinPath("/d/", "a.prt"); }, "/d/a.prt"},
        {"extension dot in folder counts", [] { return removeFileExtension("/a.b/file"); }, "/a"},
        {"no extension", [] { return removeFileExtension("/data/file"); }, "/data/file"},
        {"number fields removed", [] { return removeExtensionAndNumberFields("sub-0001-00012.dcm", "-"); }, "sub"},
        {"suffix lower", [] { return getFileSuffixLower("/x/Run.FMR"); }, "fmr"},
        {"suffix none", [] { return getFileSuffixLower("/x.d/run"); }, ""},
        {"trailing slash added", [] { return addTrailingSlash("/data"); }, "/data/"},
        {"trailing slash kept", [] { return addTrailingSlash("/data/"); }, "/data/"},
        {"zero padded", [] { return zeroPaddedNumber(7, 4); }, "0007"},
        {"zero padded long enough", [] { return zeroPaddedNumber(12345, 4); }, "12345"},
        {"zero padded width 0", [] { return zeroPaddedNumber(5, 0); }, "5"},
        {"zero padded negative", [] { return zeroPaddedNumber(-7, 4); }, "-007"},
        {"trim line", [] { return trimLine("  abc  \r\n"); }, "abc  "},
        {"trim line keeps tabs", [] { return trimLine("\tabc\n"); }, "\tabc"},
        {"fixed float", [] { return floatToFixedString(1.5f); }, "  1.5000000000000000"},
        {"int to string", [] { return intToString(-42); }, "-42"},
        {"backslashes",
         [] {
             // The helper changes its argument in place, so the lambda needs a variable of its own
             // to pass and return.
             QString path = "C:\\data\\run";
             backslashesToSlashes(path);
             return path;
         },
         "C:/data/run"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
}

// printf's "%<width>.<decimals>f" in the C locale is the reference of the fixed-point text.
TEST(FixedDecimalText, WritesWhatPrintfWritesInTheCLocale) {
    struct Case {
        const char* name;
        double value;
        int width;
        int decimals;
    };
    // The width is a minimum: -1e-7 with six decimals becomes "-0.000000", nine characters in a
    // field of eight, and is not cut. Infinity and NaN have to match printf's words and padding as
    // well.
    const std::vector<Case> cases = {
        {"design value", 0.5, 8, 6},
        {"negative, wider than the field", -1.25, 8, 6},
        {"long design form", 0.123456789, 12, 6},
        {"negative zero", -0.0, 8, 6},
        {"rounds to negative zero", -1e-7, 8, 6},
        {"half rounds to even", 2.5, 4, 0},
        {"float precision text", static_cast<double>(0.1f), 20, 16},
        {"large", 1e20, 8, 6},
        {"infinity", std::numeric_limits<double>::infinity(), 8, 6},
        {"not a number", std::nan(""), 8, 6},
    };
    // The name is copied because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // printf takes its decimal point from this locale; under one with a decimal comma the
    // reference text would differ.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    for (const Case& c : cases) {
        // The largest case, 1e20 with six decimals, needs 28 characters, so snprintf does not cut
        // the reference.
        char reference[512];
        std::snprintf(reference, sizeof reference, "%*.*f", c.width, c.decimals, c.value);
        EXPECT_EQ(fixedDecimalText(c.value, c.width, c.decimals), QByteArray(reference)) << c.name;
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
}

// The width comes from the last number field: "00012" gives 5, not the 4 of "0001" before it. Two
// digits without a leading zero, as in "img-12.dcm", give -1 just like a name with no number,
// while "1234" gives 4.
TEST(PathHelpers, PaddedNumberWidth) {
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"sub-0001-00012.dcm", 5}, {"img-12.dcm", -1}, {"img-012.dcm", 3}, {"img-1234.dcm", 4}, {"img.dcm", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getPaddedNumberWidth(c.name, "-"), c.expected) << c.name;
}

TEST(PathHelpers, StripCurrentDirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The path is read back after the change, since it can differ from dir.path() when the
    // temporary folder is reached through a symbolic link. The prefix must match the form the
    // helper sees.
    const QString current = QDir::currentPath();
    EXPECT_EQ(stripCurrentDirectory(current + "/a.srf"), "a.srf");
    // Paths outside the current directory and names that are already relative come back unchanged.
    EXPECT_EQ(stripCurrentDirectory("/other/a.srf"), "/other/a.srf");
    EXPECT_EQ(stripCurrentDirectory("a.srf"), "a.srf");
    EXPECT_EQ(getCurrentDirWithSlash(), current + "/");
    // The working directory belongs to the whole process. Restoring it keeps later tests from
    // running in a folder that is removed when this test ends.
    QDir::setCurrent(previous);
}

TEST(RandomHelpers, PermutationHoldsEveryIndexOnce) {
    int order[50];
    randomPermutation(50, order);
    std::vector<int> seen(50, 0);
    for (int value : order) {
        // The range is asserted before the value is used as an index, as a stray value would write
        // outside the counters.
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 50);
        seen[static_cast<size_t>(value)]++;
    }
    // Fifty values in range with every counter at exactly 1 leave no room for a duplicate or a
    // gap.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 50);
    for (int i = 0; i < 100; i++) {
        // The upper bound is exclusive: randomInt(7) gives 0 to 6.
        const int r = randomInt(7);
        EXPECT_TRUE(r >= 0 && r < 7);
    }
}

// A tiny main-window stand-in for the helpers that need the settings path and the state timer.
class FakeMainWindow final : public MainWindowServices {
public:
    // There is no widget behind this object, so callers get null as the parent.
    QWidget* mainWidget() override { return nullptr; }
    QString currentSettingsFilePath() const override { return "/settings/run-1.ksr"; }
    // Stopping a timer that is not running does nothing, so no check is needed first.
    void stopStateTimerIfActive() override { timer.stop(); }
    const QPalette& dialogsPalette() const override { return palette; }
    // Public so that a test can start the timer and later ask whether the helper stopped it.
    QTimer timer;
    QPalette palette;
};

// Case is ignored and a colon missing from the found token is supplied, so "fileversion" matches
// "FileVersion:". The reverse does not hold: "FileVersion:" does not match an expected name
// without the colon. In mode 0 a mismatch is reported by the result alone, with no message.
TEST(CheckExpectedToken, MatchesIgnoringCaseAndAddsColon) {
    RecordingDialogHandler dialogs;
    EXPECT_TRUE(checkExpectedToken("fileversion", "FileVersion:", 2));
    EXPECT_TRUE(checkExpectedToken("FILEVERSION:", "FileVersion:", 2));
    EXPECT_FALSE(checkExpectedToken("FileVersion:", "FileVersion", 0));
    EXPECT_FALSE(checkExpectedToken("Foo", "FileVersion:", 0));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(CheckExpectedToken, MismatchInMode2WarnsAndStopsStateTimer) {
    FakeMainWindow window;
    // The helper reaches the settings path and the timer through this registration, so it has to
    // come before the call.
    registerMainWindow(nullptr, &window);
    // No event loop runs here, so the timer cannot fire; it merely has to be active for the stop
    // to be visible.
    window.timer.start(1000);
    RecordingDialogHandler dialogs;
    EXPECT_FALSE(checkExpectedToken("Foo", "FileVersion:", 2));
    // The entry is read by index below, so the test ends here if no message, or more than one, was
    // recorded.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Expected \"FileVersion:\" token but found \"Foo\".\n\nCheck entry name "
                                        "and order of entries in settings file: \"/settings/run-1.ksr\" !\n");
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    EXPECT_FALSE(window.timer.isActive());
    // The registered pointer refers to a local object, so it is cleared before that object is
    // destroyed.
    registerMainWindow(nullptr, nullptr);
}

// In mode 1 a mismatch ends the process with status 1. The statement runs in a child process,
// which keeps the test program alive; the dialog handler is created inside it so that the message
// is recorded there too.
TEST(CheckExpectedTokenDeathTest, MismatchInMode1EndsProcess) {
    EXPECT_EXIT(
        {
            RecordingDialogHandler dialogs;
            checkExpectedToken("Foo", "NrOfSlices:", 1);
        },
        ::testing::ExitedWithCode(1), "");
}

// fatalExit must not return. The name ending in DeathTest makes GoogleTest run such tests ahead of
// the others.
TEST(FatalExitDeathTest, EndsWithStatusOne) {
    EXPECT_EXIT(fatalExit(), ::testing::ExitedWithCode(1), "");
}

TEST(MessageBoxes, CarryTextsKindsAndTitles) {
    RecordingDialogHandler dialogs;
    // The two answers are used up in order: the first question gets true, the second false.
    dialogs.yesNoAnswers = {true, false};
    informationMessageBox("INFO: a", "detail");
    warningMessageBox("WARNING: b");
    criticalMessageBox("FATAL ERROR: c");
    infoMessage("plain");
    goMessageBox("Press return or click the GO button to start!");
    EXPECT_TRUE(yesNoMessageBox("Sure?"));
    EXPECT_FALSE(yesNoMessageBox("Again?"));
    // Five notices and two questions make seven. The loop below indexes both lists, so a different
    // count must stop the test.
    ASSERT_EQ(dialogs.messages.size(), 7);
    const struct {
        MessageKind kind;
        QString title;
        QString text;
        QString informative;
    } expected[] = {
        {MessageKind::Information, "", "INFO: a", "detail"},
        {MessageKind::Warning, "", "WARNING: b", ""},
        {MessageKind::Critical, "", "FATAL ERROR: c", ""},
        {MessageKind::Information, " Kestrion", "plain", ""},
        {MessageKind::Go, " Kestrion", "Press return or click the GO button to start!", ""},
        {MessageKind::Question, "", "Sure?", ""},
        {MessageKind::Question, "", "Again?", ""},
    };
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(dialogs.messages[i].kind, expected[i].kind) << i;
        EXPECT_EQ(dialogs.messages[i].title, expected[i].title) << i;
        EXPECT_EQ(dialogs.messages[i].text, expected[i].text) << i;
        EXPECT_EQ(dialogs.messages[i].informative, expected[i].informative) << i;
    }
}

// Gives each test readable C streams over small files. The base class calls TearDown before the
// members are destroyed, so the streams are closed before the temporary folder is deleted.
class TextReadersTest : public ::testing::Test {
protected:
    FILE* fileWith(const QByteArray& content) {
        // The counter gives every file its own name, so a test can hold several streams open
        // without one overwriting another.
        const QString path = dir.filePath(QString("f%1.txt").arg(counter++));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        // Binary mode keeps line endings as written. The stream is remembered for TearDown, so
        // tests must not close it themselves.
        FILE* f = std::fopen(path.toLocal8Bit().constData(), "rb");
        opened.push_back(f);
        return f;
    }
    void TearDown() override {
        for (FILE* f : opened)
            std::fclose(f);
    }
    QTemporaryDir dir;
    int counter = 0;
    std::vector<FILE*> opened;
};

TEST_F(TextReadersTest, DelimitedToken) {
    char buffer[16];
    // Text before the first quote is skipped, and an empty pair still counts as a token: the
    // result is true with an empty buffer. Without any quote the result is false.
    EXPECT_TRUE(readDelimitedToken('"', buffer, fileWith("x \"\" y"), 15));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(readDelimitedToken('"', buffer, fileWith("no quotes here"), 15));

    // The second call finds "Houses" because the first one also consumed its closing quote.
    // Otherwise that quote would open the next token and return the space between the two.
    FILE* f = fileWith("\"Faces\" \"Houses\"");
    EXPECT_TRUE(readDelimitedToken('"', buffer, f, 15));
    EXPECT_STREQ(buffer, "Faces");
    EXPECT_TRUE(readDelimitedToken('"', buffer, f, 15));
    EXPECT_STREQ(buffer, "Houses");

    // At maxLen the rest of the token stays unread.
    FILE* longToken = fileWith("\"abcdefgh\"");
    // The limit counts characters without the terminator, so 3 needs a buffer of at least 4. The
    // next character in the file is then 'd', and the caller has to deal with the rest.
    EXPECT_TRUE(readDelimitedToken('"', buffer, longToken, 3));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(std::fgetc(longToken), 'd');
}

TEST_F(TextReadersTest, LineFromFileNeverWritesPastCapacity) {
    FILE* f = fileWith("short\nthis line is far too long for the buffer\nnext");
    char buffer[8] = {};
    // The second argument is a starting count to which the characters are added: 10 + 5 = 15.
    EXPECT_EQ(readLineFromFile(f, 10, buffer, 8), 15);
    EXPECT_STREQ(buffer, "short");
    // Seven characters and the terminator fill the eight bytes. The rest of the long line is
    // skipped, as the next call returns "next", which also shows that a last line without a
    // newline is read.
    EXPECT_EQ(readLineFromFile(f, 0, buffer, 8), 7);
    EXPECT_STREQ(buffer, "this li");
    EXPECT_EQ(readLineFromFile(f, 0, buffer, 8), 4);
    EXPECT_STREQ(buffer, "next");
}

// An opening quote needs at least one character after it: a quote at the very end fails, while a
// value that merely lacks its closing quote is accepted up to the end. The on-line variant also
// fails if a line break comes before the opening quote.
TEST(TextReaders, QuotedStrings) {
    const struct {
        const char* name;
        QString input;
        bool onLine;
        int maxLen;
        bool ok;
        QString value;
    } cases[] = {
        {"value", "  \"C:/My Data/\" rest", false, 100, true, "C:/My Data/"},
        {"empty value", "\"\"", false, 100, true, ""},
        {"no quote", "plain words", false, 100, false, ""},
        {"quote is last character", "abc \"", false, 100, false, ""},
        {"unterminated value ends at stream end", "\"abc", false, 100, true, "abc"},
        {"cut at maxLen", "\"abcdef\"", false, 3, true, "abc"},
        {"on line", " \"x y\"", true, 100, true, "x y"},
        {"on line refuses next line", " \n\"x\"", true, 100, false, ""},
        {"on line refuses CR", "\r\n\"x\"", true, 100, false, ""},
    };
    for (const auto& c : cases) {
        // QTextStream reads through a pointer to this string, so it needs a modifiable copy that
        // outlives the stream.
        QString input = c.input;
        QTextStream stream(&input);
        // A leftover "junk" in a successful case shows that the output was not replaced. After a
        // failure its content is not checked.
        QString out = "junk";
        const bool ok = c.onLine ? readQuotedStringOnLine('"', out, stream, c.maxLen)
                                 : readQuotedString('"', out, stream, c.maxLen);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.name;
        }
    }
}

TEST(TextReaders, FileWithoutCommentsDropsCommentLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.ksr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The sample mixes a comment after a value, a line that is all comment, Windows line endings
    // and a tab.
    file.write("FileVersion: 6 ;comment words here\r\n; whole line\r\nNrOfSlices:\t24\r\n");
    file.close();
    QString out;
    EXPECT_TRUE(readFileWithoutComments(path, ';', out));
    // Comments are dropped up to the end of their line, and the words that remain are each
    // followed by one space, whatever separated them before. Hence the space at the very end.
    EXPECT_EQ(out, "FileVersion: 6 NrOfSlices: 24 ");
    EXPECT_FALSE(readFileWithoutComments(dir.filePath("missing.ksr"), ';', out));
}

class FileStateTest : public ::testing::Test {
protected:
    // Writes exactly size bytes and closes the file before returning, so size checks see the full
    // content and no buffered remainder.
    QString writeFile(const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        return path;
    }
    QTemporaryDir dir;
};

// With atLeast false the size must match exactly, so a file of 100 bytes is not ready when 99 are
// expected; with atLeast true it is. The last case expects more bytes than a 32-bit integer can
// hold.
TEST_F(FileStateTest, ReadyComparesSizes) {
    const QString path = writeFile("vol.dcm", 100);
    const struct {
        qint64 expected;
        bool atLeast;
        bool ready;
    } cases[] = {{101, false, false},
                 {101, true, false},
                 {100, false, true},
                 {100, true, true},
                 {99, false, false},
                 {99, true, true},
                 {5'000'000'000LL, true, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isFileReady(path, c.expected, c.atLeast), c.ready) << c.expected << " " << c.atLeast;
    // An expected size of 0 does not make an empty name or a missing file ready: the file has to
    // exist.
    EXPECT_FALSE(isFileReady("", 0, true));
    EXPECT_FALSE(isFileReady(dir.filePath("missing"), 0, true));
    EXPECT_TRUE(isFileReadable(path));
    EXPECT_FALSE(isFileReadable(dir.filePath("missing")));
    EXPECT_FALSE(isFileReadable(""));
}

// Only regular files open; a FIFO of the name is refused at once instead of waiting for a writer.
TEST_F(FileStateTest, OnlyRegularFilesOpenAndAFifoDoesNotBlock) {
    const QString regular = writeFile("mesh.srf", 12);
    const QString fifo = dir.filePath("pipe.srf");
    // Opening a FIFO for reading normally blocks until some process opens it for writing, which is
    // why the name must be refused before an ordinary open.
    ASSERT_TRUE(makeFifo(fifo));
    const struct {
        const char* name;
        QString path;
        bool opens;
    } cases[] = {{"regular file", regular, true},
                 {"fifo", fifo, false},
                 {"folder", dir.path(), false},
                 {"missing", dir.filePath("missing.srf"), false},
                 {"empty name", QString(), false}};
    for (const auto& c : cases) {
        // Both flags start at the opposite of what is expected, so they fail the checks below
        // unless the lambda has set them.
        bool opened = !c.opens, readable = !c.opens;
        QByteArray bytes;
        ASSERT_TRUE(returnsBesideFifo(fifo, [&] {
            // The QFile is local to the lambda, so it is closed when the call ends and nothing
            // stays open for the next case.
            QFile file;
            opened = openRegularFile(file, c.path);
            if (opened)
                bytes = file.readAll();
            readable = isFileReadable(c.path);
        })) << c.name;
        EXPECT_EQ(opened, c.opens) << c.name;
        EXPECT_EQ(readable, c.opens) << c.name;
        // Reading back all 12 bytes shows that an opened file is usable, while a refused one
        // leaves the array empty.
        EXPECT_EQ(bytes.size(), c.opens ? 12 : 0) << c.name;
    }
}

// The probe must not truncate: the existing file keeps its 42 bytes. For a name that does not
// exist yet, the answer is true but no file remains afterwards. A missing parent folder makes it
// false.
TEST_F(FileStateTest, WritableProbeKeepsContentAndLeavesNothingBehind) {
    const QString path = writeFile("keep.prt", 42);
    EXPECT_TRUE(isFileWritable(path));
    EXPECT_EQ(QFileInfo(path).size(), 42);
    const QString fresh = dir.filePath("fresh.prt");
    EXPECT_TRUE(isFileWritable(fresh));
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_FALSE(isFileWritable(dir.filePath("no/such/folder/x.prt")));
    EXPECT_FALSE(isFileWritable(""));
}

TEST_F(FileStateTest, CreateDirectoryIfMissingMakesParents) {
    const QString nested = dir.filePath("a/b/c");
    EXPECT_TRUE(createDirectoryIfMissing(nested));
    EXPECT_TRUE(QDir(nested).exists());
    // A folder that already exists counts as success, so callers need not check first.
    EXPECT_TRUE(createDirectoryIfMissing(nested));
}

// Adds user and system time of the whole process, with the microsecond parts scaled to seconds.
// Sleeping does not add to it, which tells a sleeping wait from a spinning one.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A spinning wait uses about the whole 0.5 s; a sleeping one a few ms (more under sanitizers and load).
TEST(WaitMsec, WaitsWithoutSpinningAndServesTimers) {
    bool timerFired = false;
    // The timer can fire only if events are processed during the wait, so a plain sleep would
    // leave the flag false.
    QTimer::singleShot(50, [&] { timerFired = true; });
    // Only the difference counts, since the process has already used CPU time in earlier tests.
    const double cpuBefore = processCpuSeconds();
    const int elapsed = waitMsec(500);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    // The returned time may exceed the request but not fall short of it. The upper limit is wide
    // because a busy machine can delay the wake-up.
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 1500);
    EXPECT_TRUE(timerFired);
    // 0.15 s is 30 percent of the wait: far above what sleeping costs and far below the roughly
    // 0.5 s of a busy loop.
    EXPECT_LT(cpuUsed, 0.15) << "waitMsec spun a core: " << cpuUsed << " s CPU over 0.5 s";
}

// At once: well below any wait of the program's (a loaded machine may still pause the process).
TEST(WaitMsec, ZeroOrNegativeReturnsAtOnce) {
    EXPECT_LT(waitMsec(0), 100);
    EXPECT_LT(waitMsec(-10), 100);
}

} // namespace
