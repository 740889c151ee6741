/*
 * Checks the text layer beneath the settings files, in both directions. For reading, bytes are
 * decoded, comments are stripped and the remaining words are taken one after another, with quoted
 * values and keys handled on the way. For writing, keys are padded to a column, numbers are turned
 * into text and quoted values are checked for anything the reading side would misread.
 */
#include "settings/SettingsText.h"

#include <gtest/gtest.h>

namespace {

// Each word that is kept is followed by one blank, including the last. Comments are recognised
// before quotes are, so a quoted "a ;b c" loses its closing quote along with the rest of the line.
TEST(SettingsText, CommentsAndLineStructure) {
    const struct {
        const char* name;
        QString text;
        QString words;
    } cases[] = {
        {"words joined by single blanks", "A:  1\r\n\tB: \"x\"\n", "A: 1 B: \"x\" "},
        {"a comment word hides the rest of its line", "A: 1 ;note B: 2\nC: 3\n", "A: 1 C: 3 "},
        {"also inside a quoted value", "T: \"a ;b c\"\nD: 4\n", "T: \"a D: 4 "},
        {"a ';' inside a word is no comment", "T: \"a;b\"\n", "T: \"a;b\" "},
        {"a comment line at the end", "A: 1\n; last line", "A: 1 "},
        {"line break inside quotes", "T: \"two\r\nlines\"\n", "T: \"two lines\" "},
        {"empty", "  \r\n ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripSettingsComments(c.text), c.words) << c.name;
}

TEST(SettingsText, QuotedValuesHoldAtMost256Characters) {
    const QString exact(256, QLatin1Char('x'));
    TextWords in("K: \"" + exact + "\" Next: 1 ");
    QString value;
    EXPECT_EQ(in.next(), "K:");
    EXPECT_TRUE(in.quotedPrefix(value, maxQuotedLength));
    EXPECT_EQ(value, exact);
    // The closing quote right after character 256 is consumed too, so reading goes on with the
    // next key.
    EXPECT_EQ(in.next(), "Next:");

    // One character more: the rest stays in the stream, so the next key check fails.
    TextWords longer("K: \"" + exact + "yz\" Next: 1 ");
    longer.next();
    EXPECT_TRUE(longer.quotedPrefix(value, maxQuotedLength));
    EXPECT_EQ(value, exact);
    EXPECT_EQ(longer.next(), "yz\"");
}

TEST(SettingsText, ReadQuotedSkipsToTheOpeningQuoteAndFailsWithoutOne) {
    TextWords in("junk \"a b\" \"\" rest ");
    QString value = "old";
    EXPECT_TRUE(in.quotedPrefix(value, maxQuotedLength));
    EXPECT_EQ(value, "a b");
    EXPECT_TRUE(in.quotedPrefix(value, maxQuotedLength));
    EXPECT_EQ(value, "");
    // Without another opening quote the search uses up the remaining words and empties the value,
    // so a caller can not go on reading after this failure.
    EXPECT_FALSE(in.quotedPrefix(value, maxQuotedLength));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(in.next(), "");
}

TEST(SettingsText, KeysIgnoreCaseAndTheColon) {
    EXPECT_TRUE(settingsKeyMatches("nrofvolumes:", "NrOfVolumes:"));
    EXPECT_TRUE(settingsKeyMatches("NrOfVolumes", "NrOfVolumes:"));
    EXPECT_FALSE(settingsKeyMatches("NrOfVolume:", "NrOfVolumes:"));
    EXPECT_FALSE(settingsKeyMatches("", "NrOfVolumes:"));
}

TEST(SettingsText, DecodesUtf8AndFallsBackToLatin1) {
    EXPECT_EQ(decodeSettingsBytes(QByteArray("Caf\xc3\xa9")), QString::fromUtf8("Caf\xc3\xa9"));
    // A lone e9 byte is not valid UTF-8, so the whole text is read as Latin-1, where it is the
    // same accented letter.
    EXPECT_EQ(decodeSettingsBytes(QByteArray("Caf\xe9")), QString::fromUtf8("Caf\xc3\xa9"));
    // The literal is split because F is a hexadecimal digit and would otherwise be taken into the
    // \xbf escape. The three bytes are the UTF-8 byte order mark, which is dropped.
    EXPECT_EQ(decodeSettingsBytes(QByteArray("\xef\xbb\xbf"
                                             "FileVersion:")),
              "FileVersion:");
}

TEST(SettingsText, WrittenLinesAndValues) {
    EXPECT_EQ(settingsLine("FileVersion:", "4", runSettingsKeyWidth), "FileVersion:                      4\n");
    EXPECT_EQ(settingsLine("FileVersion:", "2", masterFileKeyWidth), "FileVersion:               2\n");
    // A key wider than the column is not cut: one blank still separates it from its value.
    EXPECT_EQ(settingsLine(QString(40, 'K'), "1", runSettingsKeyWidth), QString(40, 'K') + " 1\n");

    const struct {
        float value;
        const char* text;
    } numbers[] = {{2000.0f, "2000"}, {80.0f, "80"}, {3.5f, "3.5"},
                   {66.5f, "66.5"},   {0.1f, "0.1"}, {123456.0f, "123456"}};
    for (const auto& n : numbers)
        EXPECT_EQ(settingsFloatText(n.value), n.text);

    EXPECT_EQ(settingsInt("0012"), 12);
    // The whole word has to be a number. Anything else gives 0, which the caller can not tell from
    // a written 0.
    EXPECT_EQ(settingsInt("12abc"), 0);
    EXPECT_EQ(settingsFloat("2.5"), 2.5f);
    EXPECT_EQ(settingsFloat("x"), 0.0f);
}

// These rules mirror the reader: at most 256 characters, no quote that would end the value early,
// and no word that would start a comment.
TEST(SettingsText, QuotedValueProblems) {
    const struct {
        const char* name;
        QString value;
        bool writable;
    } cases[] = {
        {"plain path", "C:/data/run 1/", true},
        {"empty", "", true},
        {"256 characters", QString(256, 'a'), true},
        {"257 characters", QString(257, 'a'), false},
        {"double quote", "a\"b", false},
        {"a word beginning with ';'", "notes ;old", false},
        {"leading ';'", ";x", false},
        {"';' inside a word", "a;b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotedValueProblem(c.value).isEmpty(), c.writable) << c.name;
}

} // namespace
