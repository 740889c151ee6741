/*
 * Reads short texts with a reader that walks a string from front to back, and compares words,
 * numbers, quoted values and lines with tables of expected results. The reader keeps its offset
 * and line between calls, so the order of calls is part of what is checked. Table rows start with
 * a fresh reader; the longer sequences reuse one to show where the previous call left it. The last
 * test covers the function that joins a key and its value into one line.
 */
#include "core/TextWords.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace {

TEST(TextWords, WordsAndTheirLines) {
    struct Case {
        std::string name;
        QString text;
        QStringList words;
        std::vector<int> lines; // the line after each word
    };
    // The no-break space literal is split before b because a hex escape would take that letter as
    // another digit.
    const std::vector<Case> cases = {
        {"unix lines", "a b\nc\n\nd", {"a", "b", "c", "d"}, {1, 1, 2, 4}},
        {"windows lines", "a\r\nb\r\n\r\nc\r\n", {"a", "b", "c"}, {1, 2, 4}},
        {"tabs, form feeds, vertical tabs", "\ta\fb\vc ", {"a", "b", "c"}, {1, 1, 1}},
        {"no-break space is part of a word", QString::fromUtf8("a\xc2\xa0" "b"), {QString::fromUtf8("a\xc2\xa0" "b")}, {1}},
        {"blanks only", " \r\n\t", {}, {}},
    };
    for (const Case& c : cases) {
        TextWords words(c.text);
        QStringList read;
        std::vector<int> lines;
        QString word;
        while (words.next(word)) {
            read.append(word);
            lines.push_back(words.line());
        }
        EXPECT_EQ(read, c.words) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        // The failing call that ended the loop has emptied its argument.
        EXPECT_TRUE(word.isEmpty()) << c.name;
        EXPECT_TRUE(words.atEnd()) << c.name;
        EXPECT_EQ(words.offset(), c.text.size()) << c.name << ": atEnd moves past the trailing blanks";
    }
}

TEST(TextWords, NumbersInTheCLocaleOnly) {
    struct Case {
        const char* word;
        bool isInt;
        int intValue;
        bool isFloat;
        float floatValue;
        bool isFinite;
    };
    // 2147483648 is one above the largest 32-bit int but a power of two, which a float holds
    // exactly. nan and -inf pass floatValue and fail only finiteFloatValue.
    const std::vector<Case> cases = {
        {"42", true, 42, true, 42.0f, true},
        {"-7", true, -7, true, -7.0f, true},
        {"+5", true, 5, true, 5.0f, true},
        {"2.5", false, 0, true, 2.5f, true},
        {"1e3", false, 0, true, 1000.0f, true},
        {"1,000", false, 0, false, 0.0f, false}, // no group separators
        {"2,5", false, 0, false, 0.0f, false},   // no decimal comma
        {"0x10", false, 0, false, 0.0f, false},
        {"2147483648", false, 0, true, 2147483648.0f, true},
        {"nan", false, 0, true, 0.0f, false},
        {"-inf", false, 0, true, 0.0f, false},
        {"1e40", false, 0, false, 0.0f, false}, // beyond a float
        {"abc", false, 0, false, 0.0f, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.word) + QStringLiteral(" next");
        int i = -99;
        TextWords asInt(text);
        EXPECT_EQ(asInt.intValue(i), c.isInt) << c.word;
        EXPECT_EQ(i, c.isInt ? c.intValue : -99) << c.word << ": a failed read leaves the value alone";
        EXPECT_EQ(asInt.lastWord(), QString::fromLatin1(c.word)) << c.word;
        EXPECT_EQ(asInt.next(), QStringLiteral("next")) << c.word << ": a failed number is consumed";

        float f = -99.0f;
        TextWords asFloat(text);
        EXPECT_EQ(asFloat.floatValue(f), c.isFloat) << c.word;
        // nan is unequal even to itself and the row for -inf stores 0, so only finite results are
        // compared.
        if (c.isFloat && c.isFinite) {
            EXPECT_EQ(f, c.floatValue) << c.word;
        }

        float finite = -99.0f;
        TextWords asFinite(text);
        EXPECT_EQ(asFinite.finiteFloatValue(finite), c.isFinite) << c.word;
        EXPECT_EQ(finite, c.isFinite ? c.floatValue : -99.0f) << c.word;
    }
    unsigned int u = 7;
    TextWords negative(QStringLiteral("-1 12"));
    // One reader serves both calls: -1 is refused as unsigned but consumed, so the second call
    // reads 12.
    EXPECT_FALSE(negative.uintValue(u));
    EXPECT_TRUE(negative.uintValue(u));
    EXPECT_EQ(u, 12u);
    int keyed = 0;
    float keyedFloat = 0.0f;
    TextWords keys(QStringLiteral("NrOfSlices: 30 TR: 2000.5"));
    // Each call passes over one word, the key, and converts the word after it.
    EXPECT_TRUE(keys.keyInt(keyed) && keys.keyFloat(keyedFloat));
    EXPECT_EQ(keyed, 30);
    EXPECT_EQ(keyedFloat, 2000.5f);
}

TEST(TextWords, QuotedValuesInEveryForm) {
    using Start = TextWords::QuoteStart;
    using Long = TextWords::LongValue;
    using Q = TextWords::Quoted;
    struct Case {
        std::string name;
        QString text;
        int maxLength;
        Start start;
        // With a limit of 3, Cut turns "abcdef" into abc and still passes the closing quote.
        // Refuse returns nothing and stays at the opening quote. LeaveRest stops after the third
        // character, so "abcyz" leaves yz" as the next word.
        Long form;
        Q expected;
        QString value;
        QString nextWord; // the word read after the value
        int line;         // the line after the value
    };
    // The next word shows where each failure leaves the reader: at the opening quote if the
    // closing one is missing, at the end if a search from Anywhere finds no quote, and before the
    // word in the way for NextCharacter. LeaveRest, unlike Cut, accepts a value without a closing
    // quote.
    const std::vector<Case> cases = {
        {"plain", "Name: \"a b\" rest", 10, Start::Anywhere, Long::Cut, Q::Read, "a b", "rest", 1},
        {"empty", "\"\" rest", 10, Start::Anywhere, Long::Cut, Q::Read, "", "rest", 1},
        {"cut to its length", "\"abcdef\" rest", 3, Start::Anywhere, Long::Cut, Q::Read, "abc", "rest", 1},
        {"no limit", "\"abcdef\" rest", -1, Start::Anywhere, Long::Cut, Q::Read, "abcdef", "rest", 1},
        {"no opening quote", "a b c", 10, Start::Anywhere, Long::Cut, Q::NoOpeningQuote, "", "", 1},
        {"no closing quote", "x \"abc def", 10, Start::Anywhere, Long::Cut, Q::NoClosingQuote, "", "\"abc", 1},
        {"spans lines", "\"a\r\nb\"\nrest", 10, Start::Anywhere, Long::Cut, Q::Read, "a\r\nb", "rest", 2},
        {"refused when longer", "\n \"abcdef\"\n", 3, Start::NextCharacter, Long::Refuse, Q::TooLong, "", "\"abcdef\"", 2},
        {"refuse keeps what fits", "\"abc\" rest", 3, Start::NextCharacter, Long::Refuse, Q::Read, "abc", "rest", 1},
        {"must be next", "word \"a\"", 10, Start::NextCharacter, Long::Cut, Q::NoOpeningQuote, "", "word", 1},
        {"next after blanks", " \r\n \"a\" rest", 10, Start::NextCharacter, Long::Cut, Q::Read, "a", "rest", 2},
        {"nothing left", "  ", 10, Start::NextCharacter, Long::Cut, Q::NoOpeningQuote, "", "", 1},
        {"rest left unread", "\"abcyz\" Next: 1", 3, Start::Anywhere, Long::LeaveRest, Q::Read, "abc", "yz\"", 1},
        {"exact length", "\"abc\" Next: 1", 3, Start::Anywhere, Long::LeaveRest, Q::Read, "abc", "Next:", 1},
        {"open to the end", "\"ab", 10, Start::Anywhere, Long::LeaveRest, Q::Read, "ab", "", 1},
    };
    for (const Case& c : cases) {
        TextWords words(c.text);
        // Starts non-empty so that rows expecting an empty value prove that a failed read clears
        // it, whereas a failed number read leaves its argument alone.
        QString value = QStringLiteral("old");
        EXPECT_EQ(words.quoted(value, c.maxLength, c.start, c.form), c.expected) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(words.line(), c.line) << c.name;
        EXPECT_EQ(words.next(), c.nextWord) << c.name;
    }
    // Reading resumes at the cut. After ab, the quote behind cd opens a value of one blank, which
    // the quote before ef closes.
    TextWords prefix(QStringLiteral("K: \"abcd\" \"ef\""));
    QString value;
    EXPECT_TRUE(prefix.skip());
    EXPECT_TRUE(prefix.quotedPrefix(value, 2));
    EXPECT_EQ(value, QStringLiteral("ab"));
    EXPECT_TRUE(prefix.quotedPrefix(value, 2)) << "the rest of the first value holds the next opening quote";
    EXPECT_EQ(value, QStringLiteral(" "));
    EXPECT_TRUE(prefix.quotedPrefix(value, 8)) << "the closing quote of the last value opens one to the end";
    EXPECT_EQ(value, QString());
    EXPECT_FALSE(prefix.quotedPrefix(value, 8));
    EXPECT_TRUE(prefix.atEnd());
}

// restOfLine consumes the line end without returning it, keeps leading blanks, and leaves line()
// at the line it returned.
TEST(TextWords, RestOfLineAndItsLine) {
    TextWords words(QStringLiteral("Name: first value\r\n  second line\n\nWord"));
    EXPECT_EQ(words.next(), QStringLiteral("Name:"));
    EXPECT_EQ(words.restOfLine(), QStringLiteral(" first value"));
    EXPECT_EQ(words.line(), 1) << "the line just read";
    EXPECT_EQ(words.restOfLine(), QStringLiteral("  second line"));
    EXPECT_EQ(words.line(), 2);
    EXPECT_EQ(words.restOfLine(), QString());
    EXPECT_EQ(words.line(), 3);
    EXPECT_EQ(words.next(), QStringLiteral("Word"));
    EXPECT_EQ(words.line(), 4);
    EXPECT_EQ(words.restOfLine(), QString());
    EXPECT_EQ(words.line(), 4) << "the last line has no line end";
}

TEST(TextWords, CountsOfWordsAhead) {
    struct Case {
        const char* name;
        const char* text;
        qint64 count;
        bool expected;
    };
    // Trailing blanks make no further word, so "a b\r\nc " has three and asking for four fails.
    const std::vector<Case> cases = {
        {"none asked", "", 0, true},
        {"exactly", "a b\r\nc", 3, true},
        {"one short", "a b\r\nc ", 4, false},
        {"huge count from a file", "a", 4000000000LL, false},
    };
    for (const Case& c : cases) {
        TextWords words(QString::fromLatin1(c.text));
        EXPECT_EQ(words.hasWords(c.count), c.expected) << c.name;
        EXPECT_EQ(words.offset(), 0) << c.name << ": looking ahead reads nothing";
        EXPECT_EQ(words.skip(c.count), c.expected) << c.name;
    }
}

// The blanks after the key are the larger of width minus key length and minGap: NrOfValues: has 11
// characters, so a column of 23 gives 12 blanks.
TEST(KeyLines, KeyColumnThenValue) {
    struct Case {
        const char* name;
        const char* key;
        int width;
        const char* value;
        int minGap;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"short key padded to the column", "NrOfValues:", 23, "3", 0, "NrOfValues:            3"},
        {"key as wide as the column, no gap", "ABCD", 4, "1", 0, "ABCD1"},
        {"key as wide as the column, one blank kept", "ABCD", 4, "1", 1, "ABCD 1"},
        {"key wider than the column, no gap", "ABCDEF", 4, "1", 0, "ABCDEF1"},
        {"key wider than the column, one blank kept", "ABCDEF", 4, "1", 1, "ABCDEF 1"},
        {"the gap does not widen a short key's column", "AB", 4, "1", 1, "AB  1"},
        {"empty value", "Key:", 6, "", 0, "Key:  "},
        {"no column", "Key:", 0, "7", 0, "Key:7"},
        {"Latin-1 value bytes", "Name:", 8, "Caf\xe9 \xff\x80", 0, "Name:   Caf\xe9 \xff\x80"},
    };
    for (const Case& c : cases) {
        // Latin-1 maps each byte to one character, so the text and byte overloads can share one
        // expected string.
        EXPECT_EQ(keyLine(QString::fromLatin1(c.key), c.width, QString::fromLatin1(c.value), c.minGap),
                  QString::fromLatin1(c.expected))
            << c.name;
        EXPECT_EQ(keyLine(QByteArray(c.key), c.width, QByteArray(c.value), c.minGap), QByteArray(c.expected)) << c.name;
    }
}

} // namespace
