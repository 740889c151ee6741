/*
 * Checks the text format of design matrix files in both directions. Formatting takes names, a row
 * count and a callback for the values, and yields bytes that are compared with golden files or
 * written to disk; reading fills a DesignMatrixData and returns a status. Values are kept row by
 * row, one row per data point. The parser is tested on text in memory, so damaged input needs no
 * files, and the disk tests cover the round trip and paths that can not be opened.
 */
#include "realtime/stored/DesignMatrixFile.h"
#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Rows (1, 0), (0, 1), (0.5, -0.25) of the predictors A and B.
const std::vector<float> abRows = {1.0f, 0.0f, 0.0f, 1.0f, 0.5f, -0.25f};

// The callback gets the data point first and the predictor second, which is index t * 2 + p in the
// row-wise values.
QByteArray abDesign(DesignValueForm form) {
    return formatDesignMatrixFile(
        {QStringLiteral("A"), QStringLiteral("B")}, 3, [](int t, int p) { return abRows[t * 2 + p]; }, form);
}

TEST(DesignMatrixFile, BothValueFormsEqualTheirGoldenFiles) {
    struct Case {
        const char* golden;
        DesignValueForm form;
    };
    for (const Case& c :
         {Case{"design_short.rtc", DesignValueForm::Short}, Case{"design_wide.rtc", DesignValueForm::Wide}}) {
        SCOPED_TRACE(c.golden);
        const QByteArray golden =
            readBytes(sourcePath(QStringLiteral("tests/realtime/stored/golden/") + QLatin1String(c.golden)));
        // Stops on an empty golden text, so that it is not reported as a difference in formatting.
        ASSERT_FALSE(golden.isEmpty());
        EXPECT_EQ(abDesign(c.form), golden);
    }
}

TEST(DesignMatrixFile, ValueTexts) {
    struct Case {
        const char* name;
        float value;
        DesignValueForm form;
        const char* text;
    };
    // Values have six decimals and a minimum width of 8 or 12, which pads on the left but never
    // cuts. 0.1 takes 8 characters and gets 4 blanks in the wide form; -12345.5 takes 13 and is
    // written whole. The float nearest to 123.456 prints as 123.456001.
    const std::vector<Case> cases = {
        {"short form grows beyond 8 characters", 123.5f, DesignValueForm::Short, "123.500000"},
        {"the float's own digits", 123.456f, DesignValueForm::Short, "123.456001"},
        {"one tenth", 0.1f, DesignValueForm::Short, "0.100000"},
        {"short negative", -2.0f, DesignValueForm::Short, "-2.000000"},
        {"wide form pads to 12", 0.1f, DesignValueForm::Wide, "    0.100000"},
        {"wide form grows too", -12345.5f, DesignValueForm::Wide, "-12345.500000"},
    };
    for (const Case& c : cases) {
        const float value = c.value;
        const QByteArray text = formatDesignMatrixFile(
            {QStringLiteral("x")}, 1, [value](int, int) { return value; }, c.form);
        // Including the name line in the comparison also catches a stray blank before the value or
        // after it.
        EXPECT_TRUE(text.endsWith(QByteArray("\"x\"\n") + c.text + '\n')) << c.name << ": " << text.toStdString();
    }
}

TEST(DesignMatrixFile, EmptyDesigns) {
    const auto none = [](int, int) { return 0.0f; };
    // Without predictors the line of names and both data rows are still written, each as an empty
    // line. Together with the end of the count line and the blank line after it, that makes five
    // line ends.
    EXPECT_EQ(formatDesignMatrixFile({}, 2, none, DesignValueForm::Short),
              QByteArray("FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  0\n"
                         "NrOfDataPoints:  2\n\n\n\n\n"));
    EXPECT_EQ(formatDesignMatrixFile({QStringLiteral("A B"), QStringLiteral("C")}, 0, none, DesignValueForm::Wide),
              QByteArray("FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  2\n"
                         "NrOfDataPoints:  0\n\n\"A B\" \"C\"\n"));
}

TEST(DesignMatrixFile, WrittenFilesReadBack) {
    QTemporaryDir dir;
    // Both forms use the same path, so the second pass also writes over an existing file.
    for (DesignValueForm form : {DesignValueForm::Short, DesignValueForm::Wide}) {
        const QString path = dir.filePath(QStringLiteral("design.rtc"));
        ASSERT_EQ(writeDesignMatrixFile(path, abDesign(form)), DesignWriteStatus::Ok);
        DesignMatrixData design;
        ASSERT_EQ(readDesignMatrixFile(path, design), DesignReadStatus::Ok);
        EXPECT_EQ(design.fileVersion, 2);
        EXPECT_EQ(design.nrOfPredictors, 2);
        EXPECT_EQ(design.nrOfDataPoints, 3);
        EXPECT_EQ(design.names, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // Exact comparison is possible because 1, 0, 0.5 and -0.25 survive both six decimals and
        // the conversion to float.
        EXPECT_EQ(design.values, abRows);
    }
}

TEST(DesignMatrixFile, Reading) {
    // Longer than the 256 characters that are kept. The remaining 44 must be dropped without
    // spilling into the next name.
    const QByteArray longName(300, 'n');
    struct Case {
        const char* name;
        QByteArray text;
        DesignReadStatus status;
        int version;
        QStringList names;
        std::vector<float> values;
    };
    const QByteArray header =
        "FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  2\nNrOfDataPoints:  2\n\n";
    // Version 1 stores each predictor as a block, so 1 2 3 and 4 5 6 have to be regrouped into the
    // rows 1 4, 2 5 and 3 6, and its names are not reported. The count 2000000000 still fits a
    // 32-bit int, but the product of two such counts does not; such files must be refused as
    // Incomplete.
    const std::vector<Case> cases = {
        {"Windows line ends",
         "FileVersion:     2\r\nType:            DesignMatrix\r\nNrOfPredictors:  2\r\nNrOfDataPoints:  2\r\n\r\n"
         "\"A\" \"B\"\r\n1.000000 0.000000\r\n-0.500000 2.000000\r\n",
         DesignReadStatus::Ok,
         2,
         {QStringLiteral("A"), QStringLiteral("B")},
         {1, 0, -0.5f, 2}},
        {"names with blanks",
         header + "\"X translation [mm]\" \"B\"\n1 2\n3 4\n",
         DesignReadStatus::Ok,
         2,
         {QStringLiteral("X translation [mm]"), QStringLiteral("B")},
         {1, 2, 3, 4}},
        {"a long name keeps 256 characters",
         header + "\"" + longName + "\" \"B\"\n1 2\n3 4\n",
         DesignReadStatus::Ok,
         2,
         {QString(256, QLatin1Char('n')), QStringLiteral("B")},
         {1, 2, 3, 4}},
        {"version 1, column by column",
         "NrOfRTCs: 2\nNrOfValues: 3\n"
         "RTC: first Type: 1 A: 0 B: 0 C: 0 D: 0 E: 0\n1 2 3\n"
         "RTC: second Type: 1 A: 0 B: 0 C: 0 D: 0 E: 0\n4 5 6\n",
         DesignReadStatus::Ok,
         1,
         {},
         {1, 4, 2, 5, 3, 6}},
        {"another type",
         "FileVersion: 2\nType: Protocol\nNrOfPredictors: 1\nNrOfDataPoints: 1\n\"A\"\n1\n",
         DesignReadStatus::NotDesignMatrix,
         0,
         {},
         {}},
        {"version 3", "FileVersion: 3\nType: DesignMatrix\n", DesignReadStatus::UnsupportedVersion, 0, {}, {}},
        {"unknown first token", "NrOfPredictors: 2\n", DesignReadStatus::UnexpectedFirstToken, 0, {}, {}},
        {"empty file", "", DesignReadStatus::UnexpectedFirstToken, 0, {}, {}},
        {"a value missing", header + "\"A\" \"B\"\n1 2\n3\n", DesignReadStatus::Incomplete, 0, {}, {}},
        {"a name missing", header + "\"A\"\n", DesignReadStatus::Incomplete, 0, {}, {}},
        {"a value that is no number", header + "\"A\" \"B\"\n1 2\n3 x\n", DesignReadStatus::Incomplete, 0, {}, {}},
        {"a value that is not finite", header + "\"A\" \"B\"\n1 2\n3 nan\n", DesignReadStatus::Incomplete, 0, {}, {}},
        {"negative count",
         "FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: -1\nNrOfDataPoints: 2\n",
         DesignReadStatus::Incomplete,
         0,
         {},
         {}},
        {"counts far beyond the file",
         "FileVersion: 2\nType: DesignMatrix\nNrOfPredictors: 2\nNrOfDataPoints: 2000000000\n\"A\" \"B\"\n1 2\n",
         DesignReadStatus::Incomplete,
         0,
         {},
         {}},
        {"version 1 counts far beyond the file",
         "NrOfRTCs: 2000000000 NrOfValues: 2000000000\n",
         DesignReadStatus::Incomplete,
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignMatrixData design;
        // No valid file has this count, so finding it afterwards shows that a refused text left
        // the field alone.
        design.nrOfPredictors = -7;
        // A wrong status ends the whole test, since the checks below depend on it; later cases are
        // then not run.
        ASSERT_EQ(parseDesignMatrixText(c.text, design), c.status);
        if (c.status != DesignReadStatus::Ok) {
            EXPECT_EQ(design.nrOfPredictors, -7) << "nothing is changed on a refusal";
            continue;
        }
        EXPECT_EQ(design.fileVersion, c.version);
        EXPECT_EQ(design.names, c.names);
        EXPECT_EQ(design.values, c.values);
    }
}

TEST(DesignMatrixFile, MissingFiles) {
    QTemporaryDir dir;
    DesignMatrixData design;
    // The directory exists but the file does not, while the write below names a subdirectory that
    // does not exist and must not be created on the way.
    EXPECT_EQ(readDesignMatrixFile(dir.filePath(QStringLiteral("none.rtc")), design), DesignReadStatus::CannotOpen);
    EXPECT_EQ(writeDesignMatrixFile(dir.filePath(QStringLiteral("missing/design.rtc")), "x"),
              DesignWriteStatus::CannotOpen);
}

} // namespace
