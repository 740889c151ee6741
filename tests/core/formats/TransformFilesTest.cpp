/*
 * These tests cover two text formats: transformation files with one or two 4 x 4 matrices, and
 * files with eight landmark points. The writer's output is compared with a stored golden file, and
 * the same file then serves the reader as a good input and as the source of damaged ones. Matrices
 * are compared entry by entry through plain vectors. Targets are filled beforehand, so a test can
 * tell a reset matrix from an untouched one.
 */
#include "core/formats/TransformFiles.h"
#include "support/FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>
#include <vector>

namespace {

// Must agree with the golden file aligned.trf. The damage test also searches that file for the
// text of the -7.5 entry, so changing a value here means changing both.
C3dMatrix alignedMatrix() {
    C3dMatrix m;
    const float rows[16] = {1, 0, 0, 0, 0, 0.5f, -0.25f, 12.75f, 0.1f, 0.25f, 0.5f, -7.5f, 0, 0, 0, 1};
    std::copy(rows, rows + 16, m.m);
    return m;
}

// Sixteen different values, so a transposed, shifted or partly read matrix cannot pass. A start of
// -20 gives -20 to -5.
C3dMatrix counting(float start) {
    C3dMatrix m;
    for (int i = 0; i < 16; i++)
        m.m[i] = start + static_cast<float>(i);
    return m;
}

// Nine significant digits are enough to bring any float back exactly, which lets the reader tests
// compare without a tolerance. Each line holds one row.
QString matrixWords(const C3dMatrix& m) {
    QString text;
    for (int i = 0; i < 16; i++)
        text += QString::number(static_cast<double>(m.m[i]), 'g', 9) + (i % 4 == 3 ? "\n" : " ");
    return text;
}

// As a vector the whole matrix can be compared in one expectation, and a failure prints all its
// entries.
std::vector<float> entries(const C3dMatrix& m) {
    return {m.m, m.m + 16};
}

TEST(TrfFile, WriterMatchesGoldenFile) {
    EXPECT_EQ(QString::fromLatin1(
                  formatTrfFile(alignedMatrix(), QStringLiteral("session 1.vmr"), QStringLiteral("acpc.vmr"))),
              QString::fromLatin1(goldenFile("aligned.trf")));
}

TEST(TrfFile, IdentityRowsAreTwentyCharactersPerValue) {
    // Each value has 16 decimals, 18 characters for 1.0000000000000000, padded on the left to 20.
    // A single space separates the values, so a row is 4 * 20 + 3 = 83 characters long. The matrix
    // rows are pieces 5 to 8 of the split text.
    const QStringList lines = QString::fromLatin1(formatTrfFile(C3dMatrix(), {}, {})).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 9);
    EXPECT_EQ(lines[5],
              QStringLiteral("  1.0000000000000000   0.0000000000000000   0.0000000000000000   0.0000000000000000"));
    EXPECT_EQ(lines[8],
              QStringLiteral("  0.0000000000000000   0.0000000000000000   0.0000000000000000   1.0000000000000000"));
}

TEST(TrfFile, ReaderTakesTheMatricesOfEachLayout) {
    // The markers are filled in number order by chained arg calls: the first matrix, the number of
    // further matrices, and the text of the second matrix, which is empty when that number is 0.
    const QString typeOne =
        QStringLiteral("FileVersion: 5\nDataFormat: Matrix\n%1TransformationType: 1\nCoordinateSystem: 0\n"
                       "NrOfSteps: 3\nScale: 1.5\nShift: 0.5\nFlag: 0\nExtraVMRTransf: 1\nNrOfMatrices: %2\n%3");
    struct Case {
        std::string name;
        QString text;
        std::vector<float> transform;
        std::vector<float> secondary;
    };
    // Matrices that a text does not contain are expected as the identity. This goes for a missing
    // second matrix as well as for version 3 and for a format other than Matrix, which still count
    // as read.
    const std::vector<Case> cases = {
        {"written by this system", QString::fromLatin1(goldenFile("aligned.trf")), entries(alignedMatrix()),
         entries(C3dMatrix())},
        {"version 4, format in lower case",
         QStringLiteral("FileVersion: 4\nDataFormat: matrix\n") + matrixWords(counting(1)) +
             QStringLiteral("TransformationType: 2\nCoordinateSystem: 0\nEnd: x\n"),
         entries(counting(1)), entries(C3dMatrix())},
        {"type 1 without a second matrix", typeOne.arg(matrixWords(counting(2))).arg(0).arg(QString()),
         entries(counting(2)), entries(C3dMatrix())},
        {"type 1 with a second matrix", typeOne.arg(matrixWords(counting(2))).arg(1).arg(matrixWords(counting(-20))),
         entries(counting(2)), entries(counting(-20))},
        {"version 4 in another format",
         QStringLiteral("FileVersion: 4\nDataFormat: Euler\nAngle: 0.5\nTransformationType: 2\nCoordinateSystem: 0\n"),
         entries(C3dMatrix()), entries(C3dMatrix())},
        {"version 3 has no matrix",
         QStringLiteral("FileVersion: 3\nShift: 0.5\nTransformationType: 2\nCoordinateSystem: 1\n"),
         entries(C3dMatrix()), entries(C3dMatrix())},
        {"Windows line ends",
         QString::fromLatin1(goldenFile("aligned.trf")).replace(QLatin1Char('\n'), QStringLiteral("\r\n")),
         entries(alignedMatrix()), entries(C3dMatrix())},
    };
    for (const Case& c : cases) {
        TrfContent content;
        // A leftover value in the target: for texts without a matrix the reader has to reset it to
        // the identity, not merely leave the target as it is.
        content.transform.m[0] = 77;
        ASSERT_EQ(parseTrfFile(c.text, content), TrfStatus::Read) << c.name;
        EXPECT_EQ(entries(content.transform), c.transform) << c.name;
        EXPECT_EQ(entries(content.secondary), c.secondary) << c.name;
    }
}

TEST(TrfFile, OldAndDamagedFilesChangeNothing) {
    const QString golden = QString::fromLatin1(goldenFile("aligned.trf"));
    std::vector<std::pair<std::string, QString>> cases = {
        {"matrix entry not a number",
         QString(golden).replace(QStringLiteral("-7.5000000000000000"), QStringLiteral("x"))},
        {"matrix entry nan", QString(golden).replace(QStringLiteral("-7.5000000000000000"), QStringLiteral("nan"))},
        {"matrix entry inf", QString(golden).replace(QStringLiteral("-7.5000000000000000"), QStringLiteral("-inf"))},
        {"matrix entry 1e60", QString(golden).replace(QStringLiteral("-7.5000000000000000"), QStringLiteral("1e60"))},
        {"empty", QString()},
    };
    const QStringList words = golden.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Index of the value that follows the key. If the key were missing, indexOf would return -1
    // and this would be 0, which the check below stops before the loop runs with too few cuts.
    const int typeValue = static_cast<int>(words.indexOf(QStringLiteral("TransformationType:"))) + 1;
    ASSERT_GT(typeValue, 20);
    // Every cut before the coordinate-system value loses a value that is read.
    for (int cut = 1; cut <= typeValue + 1; cut++)
        cases.push_back({"cut after word " + std::to_string(cut), words.mid(0, cut).join(QLatin1Char(' '))});
    for (const auto& [name, text] : cases) {
        TrfContent content;
        // A damaged text must leave these values in place, even when the cut comes after the
        // complete matrix and only a later key is lacking.
        content.transform = counting(5);
        EXPECT_EQ(parseTrfFile(text, content), TrfStatus::Damaged) << name;
        EXPECT_EQ(entries(content.transform), entries(counting(5))) << name;
    }
    // Version 2 and a text without a version key are reported as old, not as damaged, so a caller
    // can tell the two apart. The target stays as it was here too.
    for (const QString& old : {QStringLiteral("FileVersion: 2\nShift: 1.0\nTransformationType: 2\n"),
                               QStringLiteral("Shift: 1.0\nTransformationType: 2\n")}) {
        TrfContent content;
        content.transform = counting(5);
        EXPECT_EQ(parseTrfFile(old, content), TrfStatus::OldVersion);
        EXPECT_EQ(entries(content.transform), entries(counting(5)));
    }
}

TEST(TalFile, PointsSevenAndEightSwapSlots) {
    // RP comes seventh in the text but belongs in slot 7, and LP comes eighth but belongs in slot
    // 6, counted from zero. So 40 50 60 is expected before 10 20 30; the other points keep their
    // order.
    const QString points = QStringLiteral(
        "AC: 128 128 128\nPC: 128 150 130\nAP: 128 60 128\nPP: 128 230 128\nSP: 128 128 40\nIP: 128 128 200\n"
        "RP: 10 20 30\nLP: 40 50 60\n");
    // The file name contains a space, once in quotes and twice without, so splitting the text at
    // spaces would put the points out of step. One name is followed by a carriage return.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"version 2", QStringLiteral("FileVersion: 2\nVMRFile: \"my head.vmr\"\n") + points +
                          QStringLiteral("NrOfPoints: 8\nScale: 1.0\n")},
        {"without version key", QStringLiteral("VMRFile: my head.vmr\n") + points},
        {"version 1 key", QStringLiteral("FILEVERSION: 1\nVMRFile: my head.vmr\r\n") + points},
    };
    for (const auto& [name, text] : cases) {
        int landmarks[8][3] = {};
        ASSERT_TRUE(parseTalFile(text, landmarks)) << name;
        EXPECT_EQ(std::vector<int>(landmarks[0], landmarks[0] + 3), (std::vector<int>{128, 128, 128})) << name;
        EXPECT_EQ(std::vector<int>(landmarks[5], landmarks[5] + 3), (std::vector<int>{128, 128, 200})) << name;
        EXPECT_EQ(std::vector<int>(landmarks[6], landmarks[6] + 3), (std::vector<int>{40, 50, 60})) << name;
        EXPECT_EQ(std::vector<int>(landmarks[7], landmarks[7] + 3), (std::vector<int>{10, 20, 30})) << name;
    }
    // The first text breaks off inside the first point. In the second, only the last number of LP
    // is bad, because the other 60 is followed by a space, not a line end. The 1 in the first slot
    // must survive both.
    int kept[8][3] = {{1, 1, 1}};
    EXPECT_FALSE(parseTalFile(QStringLiteral("FileVersion: 2\nVMRFile: \"a.vmr\"\nAC: 128 128\n"), kept));
    EXPECT_FALSE(parseTalFile(QStringLiteral("FileVersion: 2\nVMRFile: \"a.vmr\"\n") +
                                  QString(points).replace(QStringLiteral("60\n"), QStringLiteral("sixty\n")),
                              kept));
    EXPECT_EQ(kept[0][0], 1);
}

} // namespace
