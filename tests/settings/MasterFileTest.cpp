/*
 * Pins the text format of the master settings file from both directions: formatMasterFile must
 * turn a MasterSettings into the golden text, and parseMasterFile must turn words back into the
 * same fields. Both return a bool and put a refusal into the problem string, which the tests
 * compare word for word. Comment stripping is a separate step that has to run before parsing, so
 * the hand-written inputs hold bare words without comments. The last test checks
 * centeredWindowPosition by itself, as plain arithmetic on pixel ranges.
 */
#include "settings/MasterFile.h"
#include "support/SettingsTestFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(MasterFile, MatchesTheGoldenFile) {
    MasterSettings master;
    master.settingsDirectory = "C:/data/runs/";
    master.settingsFileName = "sub1-2.ksr";
    master.autoAdvanceRun = true;
    master.windowSizeMode = 1;
    master.centerVertically = false;
    master.windowPosX = 319; // a centred position is written as "Centered"
    master.windowPosY = 40;
    QString text;
    QString problem;
    ASSERT_TRUE(formatMasterFile(master, text, problem));
    EXPECT_EQ(text.toStdString(), QString::fromUtf8(readFileBytes(goldenFile("MasterKSR"))).toStdString());

    MasterSettings read;
    // The path argument is the name that refusals quote, as the expected messages further down
    // show.
    ASSERT_TRUE(parseMasterFile(stripSettingsComments(text), "/m/MasterKSR", read, problem));
    // The horizontal position is written as a word, so the 319 is not in the text and cannot come
    // back. Both sides are set to 0 to let == compare the remaining fields.
    master.windowPosX = 0;
    read.windowPosX = 0;
    EXPECT_TRUE(read == master);
}

TEST(MasterFile, Reading) {
    // The values are normalised on reading: backslashes become slashes, the directory gains a
    // closing slash, and the flag value 7 counts as true.
    const QString head = "FileVersion: 2 KSRSettingsDirectory: \"C:\\data\\runs\" KSRSettingsFile: \"a\\b-1.ksr\" "
                         "AutoAdvanceRun: 0 AutoStartKSR: 7 WindowSize: 1 ";
    const struct {
        const char* name;
        QString words;
        bool centredX, centredY;
        int x, y;
    } cases[] = {
        {"numbers", head + "HorizontalWindowPosition: 12 VerticalWindowPosition: -3", false, false, 12, -3},
        {"Auto and Centre", head + "HorizontalWindowPosition: Auto VerticalWindowPosition: Centre", true, true, 5, 6},
    };
    for (const auto& c : cases) {
        MasterSettings m;
        // The start values 5 and 6 differ from the numbers in the first case. In the second they
        // must survive, because a centring word sets the flag and leaves the position alone.
        m.windowPosX = 5;
        m.windowPosY = 6;
        QString problem;
        ASSERT_TRUE(parseMasterFile(c.words, "/m/MasterKSR", m, problem)) << c.name << problem.toStdString();
        EXPECT_EQ(m.settingsDirectory, "C:/data/runs/") << c.name;
        EXPECT_EQ(m.settingsFileName, "a/b-1.ksr") << c.name;
        EXPECT_FALSE(m.autoAdvanceRun) << c.name;
        EXPECT_TRUE(m.autoStartRun) << c.name;
        EXPECT_EQ(m.windowSizeMode, 1) << c.name;
        EXPECT_EQ(m.centerHorizontally, c.centredX) << c.name;
        EXPECT_EQ(m.centerVertically, c.centredY) << c.name;
        EXPECT_EQ(m.windowPosX, c.x) << c.name;
        EXPECT_EQ(m.windowPosY, c.y) << c.name;
    }
}

TEST(MasterFile, VersionsAndKeys) {
    MasterSettings m;
    // Version 1 text has no WindowSize key. Starting from 1 shows that the parser sets the mode to
    // 2 for such a file instead of keeping the old value.
    m.windowSizeMode = 1;
    QString problem;
    // Version 1 names the directory with KSRWatchDirectory. The second key is in lower case and
    // has no colon, and is still accepted.
    ASSERT_TRUE(
        parseMasterFile("FileVersion: 1 KSRWatchDirectory: \"/w\" ksrsettingsfile \"r-1.ksr\" AutoAdvanceRun: 1 "
                        "AutoStartKSR: 0 HorizontalWindowPosition: Centered VerticalWindowPosition: Centered ",
                        "/m/MasterKSR", m, problem));
    EXPECT_EQ(m.settingsDirectory, "/w/");
    EXPECT_EQ(m.windowSizeMode, 2);
    EXPECT_TRUE(m.autoAdvanceRun);

    // Keys are expected in a fixed order, so two valid keys that swap places are reported like a
    // misspelling. When the words run out, the found token is quoted as empty.
    const struct {
        const char* name;
        QString words;
        QString message;
    } wrong[] = {
        {"misspelled key", "FileVersion: 2 KSRSettingsDirectory: \"/w\" KSRSettingFile: \"r.ksr\" ",
         "ERROR: Expected \"KSRSettingsFile:\" token but found \"KSRSettingFile:\".\n\nCheck entry name and order of "
         "entries in settings file: \"/m/MasterKSR\" !\n"},
        {"misplaced key", "FileVersion: 2 KSRSettingsFile: \"r.ksr\" KSRSettingsDirectory: \"/w\" ",
         "ERROR: Expected \"KSRSettingsDirectory:\" token but found \"KSRSettingsFile:\".\n\nCheck entry name and "
         "order of entries in settings file: \"/m/MasterKSR\" !\n"},
        {"file ends early", "FileVersion: 2 ",
         "ERROR: Expected \"KSRSettingsDirectory:\" token but found \"\".\n\nCheck entry name and order of entries in "
         "settings file: \"/m/MasterKSR\" !\n"},
        // A word that is no number is refused, not read as 0.
        {"version that is no number", "FileVersion: two KSRSettingsDirectory: \"/w\" ",
         "ERROR: Problem reading \"FileVersion\" value (two). Check respective entry in master file!"},
        {"flag that is no number",
         "FileVersion: 2 KSRSettingsDirectory: \"/w\" KSRSettingsFile: \"r-1.ksr\" AutoAdvanceRun: yes ",
         "ERROR: Problem reading \"AutoAdvanceRun\" value (yes). Check respective entry in master file!"},
        {"lower-case centred is no keyword",
         "FileVersion: 2 KSRSettingsDirectory: \"/w\" KSRSettingsFile: \"r-1.ksr\" AutoAdvanceRun: 0 AutoStartKSR: 0 "
         "WindowSize: 1 HorizontalWindowPosition: centered VerticalWindowPosition: 3 ",
         "ERROR: Problem reading \"HorizontalWindowPosition\" value (centered). Check respective entry in master "
         "file!"},
        {"position that is no number",
         "FileVersion: 2 KSRSettingsDirectory: \"/w\" KSRSettingsFile: \"r-1.ksr\" AutoAdvanceRun: 0 AutoStartKSR: 0 "
         "WindowSize: 1 HorizontalWindowPosition: 12 VerticalWindowPosition: x ",
         "ERROR: Problem reading \"VerticalWindowPosition\" value (x). Check respective entry in master file!"},
    };
    for (const auto& c : wrong) {
        MasterSettings w;
        QString message;
        EXPECT_FALSE(parseMasterFile(c.words, "/m/MasterKSR", w, message)) << c.name;
        EXPECT_EQ(message.toStdString(), c.message.toStdString()) << c.name;
    }
}

TEST(MasterFile, RefusesSettingsPathsThatWouldNotReadBack) {
    MasterSettings m;
    // Names stand between double quotes in the file, so this one would end after the "a" when read
    // back.
    m.settingsFileName = "a\"b.ksr";
    // A refusal must leave the output string as it was, hence a start value that can be
    // recognised.
    QString text = "untouched";
    QString problem;
    EXPECT_FALSE(formatMasterFile(m, text, problem));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(problem, "ERROR: Can not update \"MasterKSR\" file: the settings file \"a\"b.ksr\" can not be stored in "
                       "it (it contains a double quote)!");
}

TEST(MasterFile, CentredWindowPositions) {
    // The bounds are inclusive pixel numbers, and the expected values follow (first + last -
    // extent) / 2, rounded down and not below 0. Mode 2 gives (0 + 1919 - 1280) / 2 = 319, not the
    // 320 that the width 1920 would give; the second screen gives (1920 + 3839 - 1024) / 2 = 2367.
    const struct {
        const char* name;
        int first, last, extent;
        int position;
    } cases[] = {
        {"1920 wide, mode 2", 0, 1919, 1280, 319}, {"narrower than the window", 0, 1023, 1280, 0},
        {"centred at 0", 0, 1281, 1280, 0},        {"centred at 1", 0, 1283, 1280, 1},
        {"second screen", 1920, 3839, 1024, 2367}, {"768 high, mode 1", 0, 767, 768, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centeredWindowPosition(c.first, c.last, c.extent), c.position) << c.name;
}

} // namespace
