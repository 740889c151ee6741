// File names, the order in which Dravelle looks for them, and the numbers of a Pong data file.
#include "dravelle/FeedbackFolder.h"

#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <set>
#include <vector>

using namespace dravelle;

// A slash is added only where a folder that is not empty lacks one at its end. An empty folder
// adds nothing, so "run" stays relative, and an empty prefix still gives "/data/fb/", ready for a
// file name.
TEST(DravelleFileNames, JoinFolderAndPrefix) {
    struct Case {
        const char* name;
        QString folder, prefix, joined;
    };
    const std::vector<Case> cases = {
        {"empty folder: relative to the working folder", "", "run", "run"},
        {"folder with slash", "C:/fb/", "run", "C:/fb/run"},
        {"folder without slash", "C:/fb", "run", "C:/fb/run"},
        {"empty prefix", "/data/fb", "", "/data/fb/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinPath(c.folder, c.prefix), c.joined) << c.name;
}

// The base is a folder and prefix already joined. The subject's tag goes between base and number,
// and the number is not padded: time point 10 of subject 1 ends in "-s1-10.bpg". An empty base
// leaves a name that starts with the dash.
TEST(DravelleFileNames, NumberedNamesWithoutLeadingZeros) {
    struct Case {
        const char* name;
        QString base;
        int timePoint;
        QString image, subject1, subject2;
    };
    const std::vector<Case> cases = {
        {"empty folder and prefix", "", 1, "-1.png", "-s1-1.bpg", "-s2-1.bpg"},
        {"tenth time point", "C:/fb/run", 10, "C:/fb/run-10.png", "C:/fb/run-s1-10.bpg", "C:/fb/run-s2-10.bpg"},
        {"beyond the first search", "fb/P", 100, "fb/P-100.png", "fb/P-s1-100.bpg", "fb/P-s2-100.bpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feedbackImageName(c.base, c.timePoint), c.image) << c.name;
        EXPECT_EQ(pongDataName(c.base, Subject::S1, c.timePoint), c.subject1) << c.name;
        EXPECT_EQ(pongDataName(c.base, Subject::S2, c.timePoint), c.subject2) << c.name;
    }
    // The trailing backslash is turned as well, so joinPath adds no second slash to a folder
    // converted this way.
    EXPECT_EQ(backslashesToSlashes(QStringLiteral("C:\\fb\\sub\\")), QStringLiteral("C:/fb/sub/"));
}

TEST(DravelleFileNames, ReadyMeansOpensForReading) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString present = dir.filePath(QStringLiteral("P-1.png"));
    // A file of zero bytes must count as ready, because the check is whether it opens and not what
    // it holds.
    ASSERT_TRUE(writeBytes(present, QByteArray()));
    // A folder exists under this name but can not be opened as a file, so a check for mere
    // existence would fail the last case.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("P-2.png")));
    struct Case {
        const char* name;
        QString file;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"empty name", QString(), false},
        {"missing file", dir.filePath(QStringLiteral("P-3.png")), false},
        {"present, even when empty", present, true},
        {"a folder of that name", dir.filePath(QStringLiteral("P-2.png")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isFileReady(c.file), c.ready) << c.name;
}

TEST(DravellePolling, FirstSearchThenConsecutiveTimePointsOnly) {
    struct Case {
        const char* name;
        std::set<int> present;
        PollStream stream;
        std::optional<int> expected;
    };
    // A stream is written as index, then synced. Unsynced, it takes the lowest number present up
    // to 99. Synced, it looks at index + 1 alone: with 3, 4 and 6 present, a stream at 4 waits for
    // 5 although 6 is there.
    const std::vector<Case> cases = {
        {"started late: lowest number present", {3, 4}, {1, false}, 3},
        {"after 3 the next is 4", {3, 4}, {3, true}, 4},
        {"after 4 the poll waits for 5", {3, 4}, {4, true}, std::nullopt},
        {"a gap is never skipped", {3, 4, 6}, {4, true}, std::nullopt},
        {"the first search covers 99", {99, 100}, {1, false}, 99},
        {"the first search stops before 100", {100}, {1, false}, std::nullopt},
        {"after 99 the stream goes on to 100", {100}, {99, true}, 100},
        {"empty folder", {}, {1, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<int> asked;
        // The file check is passed in as a function, so a set of numbers can play the folder and
        // the lookups can be recorded in order.
        const auto ready = [&](int n) {
            asked.push_back(n);
            return c.present.count(n) > 0;
        };
        EXPECT_EQ(nextTimePoint(c.stream, ready), c.expected) << c.name;
        if (c.stream.synced) {
            EXPECT_EQ(asked, std::vector<int>{c.stream.index + 1}) << c.name << ": only the next name is looked at";
        }
    }
}

TEST(DravellePolling, MarkingReadFollowsTheStream) {
    PollStream stream;
    // The first mark both stores the number and ends the first search; from then on nextTimePoint
    // asks for 4.
    markRead(stream, 3);
    EXPECT_TRUE(stream.synced);
    EXPECT_EQ(stream.index, 3);
    markRead(stream, 4);
    EXPECT_EQ(stream.index, 4);
}

TEST(DravellePongData, ValueAndGoFlag) {
    struct Case {
        const char* name;
        QByteArray text;
        float value;
        int go;
    };
    // The two fields fail separately: "abc 2" loses its value but keeps go 2, and "0.5 x" keeps
    // 0.5 with go 0. A go of 0 or below starts no game, so a damaged level can not cause a serve.
    const std::vector<Case> cases = {
        {"value and level", "0.75 1\n", 0.75f, 1},
        {"Windows line end and leading blanks", "  0.25 3\r\n", 0.25f, 3},
        {"negative value, no-level code", "-0.5 -99\n", -0.5f, -99},
        {"exponent notation", "1e-05 2\n", 1e-05f, 2},
        {"empty file", "", 0.0f, 0},
        {"value only", "0.5", 0.5f, 0},
        {"unreadable value", "abc 2\n", 0.0f, 2},
        {"unreadable level", "0.5 x\n", 0.5f, 0},
        {"infinite value reads as 0", "inf 1\n", 0.0f, 1},
    };
    for (const Case& c : cases) {
        const PongValues values = parsePongData(c.text);
        // Exact comparison is meant: the text has to give the same float as the literal, also for
        // 1e-05.
        EXPECT_EQ(values.value, c.value) << c.name;
        EXPECT_EQ(values.go, c.go) << c.name;
    }
}
