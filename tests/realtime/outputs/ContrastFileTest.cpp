// The contrast file: the version 3 layout, reading versions 1 to 3, the fit check, and refusing
// files that can not be read back or were cut short.

#include "realtime/outputs/ContrastFile.h"
#include "support/OutputsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A vs. Rest and B vs. Rest over the values Rest, A, B; Rest is the baseline at position 1.
ContrastFileContent twoContrasts() {
    ContrastFileContent c;
    c.NrOfContrasts = 2;
    c.NrOfValues = 3;
    c.baselineInContrasts = 1;
    c.baselinePosInProtocol = 1;
    c.ContrastNames = {QStringLiteral("A vs. Rest"), QStringLiteral("B vs. Rest")};
    // One contrast after the other, so the weight of value v in contrast c is at c * 3 + v. Index
    // 4 is the weight of A in the second contrast.
    c.contrastValues = {-1, 1, 0, -1, 0, 1};
    c.contrastSelected = {1, 1};
    c.contrastColorR = {255, 0};
    c.contrastColorG = {0, 0};
    c.contrastColorB = {0, 255};
    return c;
}

// Leaves out the version and the baseline fields, so that a file of an older version can be held
// against the same expected contrasts.
void expectSameContrasts(const ContrastFileContent& read, const ContrastFileContent& expected) {
    EXPECT_EQ(read.NrOfValues, expected.NrOfValues);
    EXPECT_EQ(read.ContrastNames, expected.ContrastNames);
    EXPECT_EQ(read.contrastValues, expected.contrastValues);
    EXPECT_EQ(read.contrastSelected, expected.contrastSelected);
    EXPECT_EQ(read.contrastColorR, expected.contrastColorR);
    EXPECT_EQ(read.contrastColorG, expected.contrastColorG);
    EXPECT_EQ(read.contrastColorB, expected.contrastColorB);
}

TEST(ContrastFile, RoundTripsByteForByteAgainstTheGoldenFile) {
    const QByteArray golden = goldenFile("two-contrasts.ctr");
    // Both directions are checked against the golden file, and the content read from it is
    // formatted once more. A field lost in reading would otherwise go unnoticed if the parser and
    // the formatter agreed with each other but not with the file.
    EXPECT_EQ(formatContrastFile(twoContrasts()).toStdString(), golden.toStdString());
    ContrastFileContent read;
    const ContrastFileParse parse = parseContrastFile(QString::fromLatin1(golden), read);
    ASSERT_EQ(parse.status, ContrastFileStatus::Read);
    EXPECT_EQ(parse.nrOfContrasts, 2);
    EXPECT_EQ(read.NrOfContrasts, 2);
    EXPECT_EQ(read.baselinePosInProtocol, 1);
    expectSameContrasts(read, twoContrasts());
    EXPECT_EQ(formatContrastFile(read), golden);
}

TEST(ContrastFile, VersionTwoListsTheWeightsValueByValue) {
    // Here a row belongs to a value and a column to a contrast: Rest is -1 -1, A is 1 0 and B is 0
    // 1. The reader has to transpose them into -1 1 0 and -1 0 1. The text lists no selection
    // states, so both contrasts are expected to come out selected.
    const QString version2 = QStringLiteral("FileVersion: 2\r\nNrOfContrasts: 2\r\nNrOfValues: 3\r\n"
                                            "\"A vs. Rest\"\r\n\"B vs. Rest\"\r\n-1 -1\r\n1 0\r\n0 1\r\n"
                                            "255 0 0\r\n0 0 255\r\n");
    ContrastFileContent read;
    ASSERT_EQ(parseContrastFile(version2, read).status, ContrastFileStatus::Read);
    EXPECT_EQ(read.version, 2);
    EXPECT_EQ(read.baselinePosInProtocol, -1) << "version 2 carries no baseline position";
    expectSameContrasts(read, twoContrasts());
}

TEST(ContrastFile, LongNameIsCutButTheFileStaysAligned) {
    // The reader keeps 256 characters but has to consume all 300. If the other 44 were left in the
    // text, they would be taken for the first weight.
    const QString name(300, QLatin1Char('n'));
    const QString text =
        QStringLiteral("FileVersion: 2\nNrOfContrasts: 1\nNrOfValues: 2\n\"%1\"\n-1\n1\n9 8 7\n").arg(name);
    ContrastFileContent read;
    ASSERT_EQ(parseContrastFile(text, read).status, ContrastFileStatus::Read);
    EXPECT_EQ(read.ContrastNames, QStringList{name.left(256)});
    EXPECT_EQ(read.contrastValues, (QVector<int>{-1, 1}));
    EXPECT_EQ(read.contrastColorB, QVector<int>{7});
}

TEST(ContrastFile, RefusesWhatItCanNotRead) {
    // A complete version 3 header, so that the cases built on it fail in a later section and
    // report headerRead as true.
    const QString head = QStringLiteral("FileVersion: 3\nNrOfContrasts: 2\nNrOfValues: 3\nBaselineInContrasts: 1\n"
                                        "BaselinePosInProtocol: 1\n");
    struct Case {
        const char* name;
        QString text;
        ContrastFileStatus status;
        bool headerRead;
        const char* entry;
    };
    // The entry is filled only for InvalidEntry and quotes the text that was refused. In the case
    // of joined weights, columns of three characters would print -1, 100 and 0 as " -1100  0";
    // this splits into just two numbers, so the file ends before the six weights are complete. The
    // last case announces 2000000000 * 2000000000 weights, which must end as a short file rather
    // than as an attempt to store them.
    const std::vector<Case> cases = {
        {"empty file", QString(), ContrastFileStatus::NotContrastFile, false, ""},
        {"other first word", QStringLiteral("Version: 3\n"), ContrastFileStatus::NotContrastFile, false, ""},
        {"key in other case", QStringLiteral("fileversion: 3\n"), ContrastFileStatus::NotContrastFile, false, ""},
        {"version 0", QStringLiteral("FileVersion: 0\n"), ContrastFileStatus::NotContrastFile, false, ""},
        {"newer version", QStringLiteral("FileVersion: 4\n"), ContrastFileStatus::NewerVersion, false, ""},
        {"ends in the names", head + QStringLiteral("ContrastNames:\n\"A\"\n"), ContrastFileStatus::EndsEarly, true,
         ""},
        {"ends in the weights", head + QStringLiteral("ContrastNames:\n\"A\"\n\"B\"\nContrastVectors:\n -1  1  0\n"),
         ContrastFileStatus::EndsEarly, true, ""},
        {"ends in the colours",
         head + QStringLiteral("ContrastNames:\n\"A\"\n\"B\"\nContrastVectors:\n-1 1 0\n-1 0 1\n"
                               "InitialSelectionState:\n1\n1\nContrastColors:\n255 0 0\n"),
         ContrastFileStatus::EndsEarly, true, ""},
        {"weights run together", head + QStringLiteral("ContrastNames:\n\"A\"\n\"B\"\nContrastVectors:\n -1100  0\n"),
         ContrastFileStatus::EndsEarly, true, ""},
        {"word where a weight belongs",
         head + QStringLiteral("ContrastNames:\n\"A\"\n\"B\"\nContrastVectors:\n-1 x 0\n-1 0 1\n"),
         ContrastFileStatus::InvalidEntry, true, "x"},
        {"colour channel above 255",
         head + QStringLiteral("ContrastNames:\n\"A\"\n\"B\"\nContrastVectors:\n-1 1 0\n-1 0 1\n"
                               "InitialSelectionState:\n1\n1\nContrastColors:\n255 0 0\n0 0 2555\n"),
         ContrastFileStatus::InvalidEntry, true, "2555"},
        {"negative colour channel",
         head + QStringLiteral("ContrastNames:\n\"A\"\n\"B\"\nContrastVectors:\n-1 1 0\n-1 0 1\n"
                               "InitialSelectionState:\n1\n1\nContrastColors:\n255 -1 0\n0 0 255\n"),
         ContrastFileStatus::InvalidEntry, true, "-1"},
        {"negative contrast count", QStringLiteral("FileVersion: 3\nNrOfContrasts: -2\n"),
         ContrastFileStatus::InvalidEntry, false, "-2"},
        {"contrast count far beyond the file",
         QStringLiteral("FileVersion: 2\nNrOfContrasts: 2000000000\nNrOfValues: 2000000000\n\"A\"\n"),
         ContrastFileStatus::EndsEarly, true, ""},
    };
    for (const Case& c : cases) {
        // A fresh content for each case, because a failed read can leave header values behind.
        ContrastFileContent read;
        const ContrastFileParse parse = parseContrastFile(c.text, read);
        EXPECT_EQ(parse.status, c.status) << c.name;
        EXPECT_EQ(parse.headerRead, c.headerRead) << c.name;
        EXPECT_EQ(parse.entry.toStdString(), c.entry) << c.name;
    }
}

TEST(ContrastFile, HeaderIsKeptWhenALaterEntryFails) {
    // The text stops where the first name is due, after all header fields. The counts and the
    // baseline position must still be available to the caller.
    const QString text = QStringLiteral("FileVersion: 3\nNrOfContrasts: 1\nNrOfValues: 4\nBaselineInContrasts: 1\n"
                                        "BaselinePosInProtocol: 0\nContrastNames:\n");
    ContrastFileContent read;
    const ContrastFileParse parse = parseContrastFile(text, read);
    EXPECT_EQ(parse.status, ContrastFileStatus::EndsEarly);
    EXPECT_EQ(parse.nrOfContrasts, 1);
    EXPECT_EQ(read.NrOfValues, 4);
    EXPECT_EQ(read.baselinePosInProtocol, 0);
}

TEST(ContrastFile, FitsTheConditionsAndValuesOfTheDocument) {
    // Position 1 puts the baseline among the conditions, 0 means it is an extra value outside
    // them, and -1 stands for a file that does not say.
    ContrastFileContent withBaseline = twoContrasts();
    ContrastFileContent withoutBaseline = twoContrasts();
    withoutBaseline.baselinePosInProtocol = 0;
    ContrastFileContent version2 = twoContrasts();
    version2.version = 2;
    version2.baselinePosInProtocol = -1;
    struct Case {
        const char* name;
        // Refers to the contents declared above, which therefore have to outlive the cases.
        const ContrastFileContent& file;
        int fallback, conditions, values;
        bool fits;
    };
    // The number of values has to match in each case. With a baseline position above 0 the
    // conditions must equal the values, 3 and 3; with 0 there is one condition less, 2 and 3. The
    // fallback position counts only for version 2: withoutBaseline fits two conditions although
    // the fallback is 1.
    const std::vector<Case> cases = {
        {"baseline among the conditions", withBaseline, 0, 3, 3, true},
        {"protocol of four conditions", withBaseline, 0, 4, 3, false},
        {"document with other values", withBaseline, 0, 3, 4, false},
        {"extra baseline value", withoutBaseline, 1, 2, 3, true},
        {"extra baseline value, three conditions", withoutBaseline, 1, 3, 3, false},
        {"version 2 takes the current baseline position", version2, 1, 3, 3, true},
        {"version 2 without a baseline condition", version2, 0, 2, 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contrastFileFits(c.file, c.fallback, c.conditions, c.values), c.fits) << c.name;
}

TEST(ContrastFile, RefusesToWriteWhatCanNotBeReadBack) {
    struct Case {
        const char* name;
        int weight;
        QString contrastName;
        QString problem;
    };
    // One character more than the 256 that the reader keeps, so this name would come back
    // shortened.
    const QString longName(257, QLatin1Char('L'));
    // An empty problem means the content can be written. The limits 99 and -9 are the longest
    // weights of two characters; 100 and -10 take three. A quote inside a name is refused because
    // names are delimited by quotes in the file.
    const std::vector<Case> cases = {
        {"largest weight", 99, QStringLiteral("A"), QString()},
        {"smallest weight", -9, QStringLiteral("A"), QString()},
        {"three-digit weight", 100, QStringLiteral("A"),
         QStringLiteral("ERROR: The weight 100 of contrast \"A\" can not be stored in a contrast file (weights from -9 "
                        "to 99)!")},
        {"two-digit negative weight", -10, QStringLiteral("A"),
         QStringLiteral("ERROR: The weight -10 of contrast \"A\" can not be stored in a contrast file (weights from -9 "
                        "to 99)!")},
        {"name with a quote", 1, QStringLiteral("say \"A\""),
         QStringLiteral("ERROR: The contrast name \"say \"A\"\" can not be stored in a contrast file (at most 256 "
                        "characters, no double quotes)!")},
        {"name of 257 characters", 1, longName,
         QStringLiteral("ERROR: The contrast name \"%1\" can not be stored in a contrast file (at most 256 "
                        "characters, no double quotes)!")
             .arg(longName)},
    };
    for (const Case& c : cases) {
        ContrastFileContent content = twoContrasts();
        // Index 4 belongs to the second contrast, the one renamed on the next line, so a message
        // about the weight must carry the new name.
        content.contrastValues[4] = c.weight;
        content.ContrastNames[1] = c.contrastName;
        EXPECT_EQ(contrastFileWriteProblem(content).toStdString(), c.problem.toStdString()) << c.name;
    }
}

} // namespace
