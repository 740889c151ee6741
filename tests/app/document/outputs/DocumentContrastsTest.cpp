// The document's contrast file: saving the contrasts next to the project and loading them back.

#include "app/document/outputs/DocumentOutputsSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// Saves a document's contrasts to a .ctr file beside the project and loads them back, checking the
// file against a golden copy and the document field by field. protocolOfThree supplies the
// conditions and predictor counts, and twoContrasts adds rows of weights that fit them, so it
// relies on the same three values. Loading replaces the contrasts already there and expands their
// weights to the full set of predictors. A refused load ends with no contrasts at all, whereas a
// refused save leaves the file on disk as it was.
class DocumentContrasts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        doc.fmrFilePath = dir.filePath(QStringLiteral("run1.fmr"));
        // The position is one-based: Rest, the first condition, is the baseline and gets no
        // predictor of its own.
        main.window.baselinePosInProtocol = 1;
    }

    // Rest (the baseline), A and B: three conditions and values, two task predictors and two confounds.
    static void protocolOfThree(QtMendrelDoc& d) {
        d.NrOfConditions = 3;
        d.NrOfValues = 3;
        d.contrastValueNames = {QStringLiteral("Rest"), QStringLiteral("A"), QStringLiteral("B")};
        d.valueColorR = {1, 2, 3};
        d.valueColorG = {4, 5, 6};
        d.valueColorB = {7, 8, 9};
        // Three conditions less the baseline give two task predictors; with the two confounds each
        // expanded contrast has four weights.
        d.NrOfPredictors = 2;
        d.NrOfConfoundPredictors = 2;
        d.fullNrOfPredictors = 4;
    }

    static void twoContrasts(QtMendrelDoc& d) {
        d.NrOfContrasts = 2;
        d.ContrastNames = {QStringLiteral("A vs. Rest"), QStringLiteral("B vs. Rest")};
        // One row of NrOfValues weights per contrast, laid end to end: -1, 1, 0 is A against Rest
        // and -1, 0, 1 is B against Rest. Changing the number of values means changing the length
        // of this list too.
        d.contrastValues = {-1, 1, 0, -1, 0, 1};
        d.contrastSelected = {1, 1};
        d.contrastColorR = {255, 0};
        d.contrastColorG = {0, 0};
        d.contrastColorB = {0, 255};
    }

    QString ctrPath() const { return dir.filePath(QStringLiteral("run1.ctr")); }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc doc;
};

TEST_F(DocumentContrasts, SavedFileMatchesTheGoldenFile) {
    protocolOfThree(doc);
    twoContrasts(doc);
    doc.saveContrasts();
    EXPECT_EQ(readBytes(ctrPath()).toStdString(), goldenFile("two-contrasts.ctr").toStdString());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentContrasts, NothingIsWrittenWithoutContrastsOrWithWeightsTheFileCanNotHold) {
    protocolOfThree(doc);
    // No contrasts have been set yet, so the save returns without creating a file.
    doc.saveContrasts();
    EXPECT_FALSE(QFile::exists(ctrPath()));
    twoContrasts(doc);
    // Index 2 is the weight of B in the first contrast, and 100 is the first value above the range
    // the file can hold.
    doc.contrastValues[2] = 100;
    // Existing content makes it visible that the weights are checked before the target is touched.
    ASSERT_TRUE(writeBytes(ctrPath(), "earlier contrasts"));
    doc.saveContrasts();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: The weight 100 of contrast \"A vs. Rest\" can not be "
                                                          "stored in a contrast file (weights from -9 to 99)!")});
    EXPECT_EQ(readBytes(ctrPath()), QByteArray("earlier contrasts"));
}

TEST_F(DocumentContrasts, LoadRestoresTheContrastsAndExpandsThem) {
    ASSERT_TRUE(writeBytes(ctrPath(), goldenFile("two-contrasts.ctr")));
    protocolOfThree(doc);
    doc.NrOfContrasts = 1; // replaced by the file's
    doc.ContrastNames = {QStringLiteral("old")};
    doc.contrastValues = {0, 1, 1};
    // No file name is passed, so the document has to find run1.ctr from its own project path.
    doc.loadContrasts(QString());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(doc.NrOfContrasts, 2);
    EXPECT_EQ(doc.ContrastNames, (QStringList{QStringLiteral("A vs. Rest"), QStringLiteral("B vs. Rest")}));
    EXPECT_EQ(doc.contrastValues, (QVector<int>{-1, 1, 0, -1, 0, 1}));
    // The baseline's column is dropped and zeros are added for the two confounds: -1, 1, 0 becomes
    // 1, 0, 0, 0 and -1, 0, 1 becomes 0, 1, 0, 0.
    EXPECT_EQ(doc.contrastWeights, (QVector<int>{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(doc.contrastSelected, (QVector<int>{1, 1}));
    EXPECT_EQ(doc.contrastColorB, (QVector<int>{0, 255}));
    EXPECT_EQ(doc.contrastValueNames, (QStringList{QStringLiteral("Rest"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(doc.valueColorB, (QVector<int>{7, 8, 9}));
}

TEST_F(DocumentContrasts, RefusedFilesLeaveNoContrasts) {
    const QString notContrasts = dir.filePath(QStringLiteral("notes.ctr"));
    const QString newer = dir.filePath(QStringLiteral("newer.ctr"));
    const QString cut = dir.filePath(QStringLiteral("cut.ctr"));
    ASSERT_TRUE(writeBytes(notContrasts, "NrOfContrasts: 2\n"));
    ASSERT_TRUE(writeBytes(newer, "FileVersion: 4\n"));
    // The beginning is that of a valid file, so the reader accepts the header and fails only when
    // entries run out.
    ASSERT_TRUE(writeBytes(cut, goldenFile("two-contrasts.ctr").left(200)));
    ASSERT_TRUE(writeBytes(ctrPath(), goldenFile("two-contrasts.ctr")));
    struct Case {
        const char* name;
        QString file;
        int conditions;
        int values;
        QString message;
    };
    const std::vector<Case> cases = {
        {"missing file", dir.filePath(QStringLiteral("none.ctr")), 3, 3,
         QStringLiteral("ERROR: Can not open contrast file \"%1\"!").arg(dir.filePath(QStringLiteral("none.ctr")))},
        {"not a contrast file", notContrasts, 3, 3,
         QStringLiteral("ERROR: Can not read file. This file appears not to be a \"contrast (.ctr)\" file!")},
        {"newer version", newer, 3, 3, QStringLiteral("ERROR: Can not read this new version of contrast files!")},
        {"protocol of four conditions", ctrPath(), 4, 4,
         QStringLiteral("ERROR: Contrast file contains values for 3 predictors\nwhich does not fit current contrasts "
                        "with 4 predictors")},
        {"cut short", cut, 3, 3,
         QStringLiteral("ERROR: The contrast file \"%1\" ends before its last entry - no contrasts loaded!").arg(cut)},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        // A refusal empties the contrasts, so they are filled in again for each case; otherwise
        // the zero count would be left over from the case before.
        protocolOfThree(doc);
        twoContrasts(doc);
        // Set after protocolOfThree, which would put both counts back to 3. With 4 the intact file
        // no longer fits the protocol.
        doc.NrOfConditions = c.conditions;
        doc.NrOfValues = c.values;
        doc.loadContrasts(c.file);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.name;
        EXPECT_EQ(doc.NrOfContrasts, 0) << c.name;
        EXPECT_TRUE(doc.ContrastNames.isEmpty()) << c.name;
        // Only the counts were changed to 4 in the mismatch case, so three names are right there
        // too. They belong to the protocol and survive the loss of the contrasts.
        EXPECT_EQ(doc.contrastValueNames.size(), 3) << c.name << ": the values' names stay";
    }
}

} // namespace
