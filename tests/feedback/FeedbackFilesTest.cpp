// The per-volume feedback files that the presentation program polls: their names, the Pong line,
// the writes through a temporary name, and the failure that is reported once per run.
#include "feedback/FeedbackFiles.h"
#include "feedback/FeedbackDisplays.h"
#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <vector>

namespace {

// Hidden files are listed too, so a temporary file left behind under a dot name would show up as
// an extra entry. Sorting by name lets the tests compare the result with a fixed list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A display whose feedback type, image and Pong values the test sets.
class FakeNeurofeedbackDisplay : public NeurofeedbackDisplay {
public:
    FeedbackType type = FeedbackType::Thermometer;
    QImage image;
    float value = 0.0f;
    int level = 0;
    // Raised by each call of checkDelayedFeedback(), so a test can tell whether the writer ran
    // that step once or not at all.
    int delayedFeedbackSteps = 0;

    FeedbackType feedbackType() const override { return type; }
    QImage displayImage() const override { return image; }
    float pongValue() const override { return value; }
    int targetLevel() const override { return level; }
    void repaintDisplay() override {}
    void updateSVMOutputOption() override {}
    void checkDelayedFeedback() override { delayedFeedbackSteps++; }
    float feedbackMaximum(int) const override { return 2.0f; }
    void loadMaxPSCValues() override {}
};

// Hands over a fixed image and does no decoding, because these tests look at the files and not at
// the letters.
class FakeLetterDecoder : public LetterDecoderDisplay {
public:
    QImage image;
    void processRealTimeTR() override {}
    QImage displayImage() const override { return image; }
};

// One pixel at column 1, row 2 differs from the fill, so an image that was mirrored or had its
// axes swapped would not pass for the right one. The image must be at least 2 wide and 3 high for
// that pixel to exist.
QImage testImage(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(1, 2, qRgb(1, 2, 3));
    return image;
}

// Volumes count from 0 in the program and from 1 in the file names: volume 11 gives "-12". The
// Pong names put the player between base and number, and the letter display name follows the base
// directly.
TEST(FeedbackFileNames, CarryTheOneBasedVolumeNumber) {
    struct Case {
        const char* name;
        QString base;
        int volume;
        QString image, pong1, pong2, letters;
    };
    const std::vector<Case> cases = {
        {"first volume", "/data/fb/run1", 0, "/data/fb/run1-1.png", "/data/fb/run1-s1-1.bpg", "/data/fb/run1-s2-1.bpg",
         "/data/fb/run1LetterDisplay-1.png"},
        {"twelfth volume", "fb/subject", 11, "fb/subject-12.png", "fb/subject-s1-12.bpg", "fb/subject-s2-12.bpg",
         "fb/subjectLetterDisplay-12.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feedbackImagePath(c.base, c.volume), c.image) << c.name;
        EXPECT_EQ(pongFilePath(c.base, PongPlayer::S1, c.volume), c.pong1) << c.name;
        EXPECT_EQ(pongFilePath(c.base, PongPlayer::S2, c.volume), c.pong2) << c.name;
        EXPECT_EQ(letterDisplayImagePath(c.base, c.volume), c.letters) << c.name;
    }
}

TEST(FeedbackFileNames, PongLineHasSixSignificantDigits) {
    struct Case {
        float value;
        int level;
        QByteArray line;
    };
    // The value is written as by the 'g' format: 100000 stays plain because its exponent 5 is
    // below the precision of 6, while 1234567 is rounded to 1.23457e+06 and 0.0000125 needs an
    // exponent. Trailing zeros are dropped, and the line ends with a newline.
    const std::vector<Case> cases = {
        {0.5f, 3, "0.5 3\n"},
        {-2.25f, -1, "-2.25 -1\n"},
        {1.0f / 3.0f, 2, "0.333333 2\n"},
        {1234567.0f, 7, "1.23457e+06 7\n"},
        {100000.0f, 0, "100000 0\n"},
        {0.0f, 0, "0 0\n"},
        {0.0000125f, 4, "1.25e-05 4\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pongFileLine(c.value, c.level), c.line) << c.value;
}

// GoogleTest builds a new fixture for each test, so a writer never carries a run or an unreported
// failure from one test into the next.
class FeedbackWriter : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test writes to an invalid
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The path ends in a slash, and the writer's base path is then simply this folder plus the run
    // name.
    QString folder() const { return dir.path() + "/feedback/"; }

    QTemporaryDir dir;
    FeedbackFileWriter writer;
    FakeNeurofeedbackDisplay display;
};

TEST_F(FeedbackWriter, WritesTheDisplaysOutputByItsFeedbackType) {
    writer.startRun(folder(), "run1"); // the folder does not exist yet
    EXPECT_EQ(writer.basePath(), folder() + "run1");

    display.image = testImage(40, 30, qRgb(200, 10, 10));
    display.type = FeedbackType::Thermometer;
    writer.writeNeurofeedbackOutputs(display, 0);
    // The second image has another size and colour, so a file written from the previous volume's
    // image would be noticed.
    display.image = testImage(20, 10, qRgb(10, 200, 10));
    display.type = FeedbackType::TimeCoursePlot;
    writer.writeNeurofeedbackOutputs(display, 1);
    display.type = FeedbackType::PongS1;
    display.value = 0.75f;
    display.level = 2;
    writer.writeNeurofeedbackOutputs(display, 2);
    display.type = FeedbackType::PongS2;
    display.value = -1.5f;
    display.level = 1;
    writer.writeNeurofeedbackOutputs(display, 3);
    // The fifth volume only advances the delayed feedback counter; there is no file with number 5
    // in the list below.
    display.type = FeedbackType::DelayedFeedback;
    writer.writeNeurofeedbackOutputs(display, 4);

    // One file per volume, none for delayed feedback, and no temporary file left behind.
    EXPECT_EQ(filesIn(folder()), (QStringList{"run1-1.png", "run1-2.png", "run1-s1-3.bpg", "run1-s2-4.bpg"}));
    EXPECT_EQ(display.delayedFeedbackSteps, 1);

    // PNG is lossless, so the pixels read back can be compared exactly.
    QImage first(folder() + "run1-1.png", "PNG");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(40, 30));
    EXPECT_EQ(first.pixel(0, 0), qRgb(200, 10, 10));
    EXPECT_EQ(first.pixel(1, 2), qRgb(1, 2, 3));
    QImage second(folder() + "run1-2.png", "PNG");
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second.size(), QSize(20, 10));
    EXPECT_EQ(second.pixel(5, 5), qRgb(10, 200, 10));

    EXPECT_EQ(readBytes(folder() + "run1-s1-3.bpg"), "0.75 2\n");
    EXPECT_EQ(readBytes(folder() + "run1-s2-4.bpg"), "-1.5 1\n");
    EXPECT_TRUE(writer.takeFailureToReport().isEmpty());
}

TEST_F(FeedbackWriter, PongFileOfAVolumeIsReplacedWhole) {
    writer.startRun(folder(), "run1");
    display.type = FeedbackType::PongS1;
    display.value = 123.456f;
    display.level = 10;
    writer.writeNeurofeedbackOutputs(display, 5);
    // The second line has 4 bytes and the first, "123.456 10", has 11 with its newline. Writing
    // over the old content without cutting it would leave the tail of the longer line behind.
    display.value = 2.0f;
    display.level = 1;
    writer.writeNeurofeedbackOutputs(display, 5);
    EXPECT_EQ(readBytes(folder() + "run1-s1-6.bpg"), "2 1\n");
    EXPECT_EQ(filesIn(folder()), QStringList{"run1-s1-6.bpg"});
}

TEST_F(FeedbackWriter, LetterDisplayImageHasNoSeparatorBeforeItsName) {
    FakeLetterDecoder decoder;
    decoder.image = testImage(16, 8, qRgb(0, 0, 255));
    writer.startRun(folder(), "run1");
    writer.writeLetterDisplay(decoder, 0);
    writer.writeLetterDisplay(decoder, 1);
    EXPECT_EQ(filesIn(folder()), (QStringList{"run1LetterDisplay-1.png", "run1LetterDisplay-2.png"}));
    QImage image(folder() + "run1LetterDisplay-2.png", "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(10, 4), qRgb(0, 0, 255));
}

TEST_F(FeedbackWriter, AFailedWriteIsHandedOutOncePerRun) {
    // The feedback "folder" is a regular file: neither the folder nor any file can be made.
    const QString blocked = dir.filePath("blocked");
    {
        QFile file(blocked);
        // Opening for writing creates the empty file, and the end of the block closes it before
        // the writer meets it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    writer.startRun(blocked + "/sub", "run1");
    display.type = FeedbackType::PongS2;
    // Starting a run reports nothing by itself, even with an impossible folder; the message
    // appears with the first write.
    EXPECT_TRUE(writer.takeFailureToReport().isEmpty());
    writer.writeNeurofeedbackOutputs(display, 0);
    const QString failure = writer.takeFailureToReport();
    EXPECT_EQ(failure, "ERROR: Can not create feedback folder \"" + blocked + "/sub\"!");
    // These writes meet the same obstacle, but the run has already handed out its one message.
    for (int v = 1; v < 5; v++)
        writer.writeNeurofeedbackOutputs(display, v);
    EXPECT_TRUE(writer.takeFailureToReport().isEmpty());

    // The next run reports its own first failure, here a file that can not be written.
    FakeLetterDecoder decoder;
    decoder.image = testImage(4, 4, qRgb(1, 1, 1));
    // This folder exists, so the folder check passes. The run name leads through the regular file
    // "blocked", which makes the write of the file itself fail and gives the other kind of
    // message. It also shows that a separator is put after a folder given without one.
    writer.startRun(dir.path(), "blocked/run1");
    writer.writeLetterDisplay(decoder, 2);
    const QString second = writer.takeFailureToReport();
    // Only the beginning is compared, so the test does not depend on what follows the path in the
    // message.
    EXPECT_TRUE(
        second.startsWith("ERROR: Can not write feedback file \"" + dir.path() + "/blocked/run1LetterDisplay-3.png\""))
        << second.toStdString();
    EXPECT_TRUE(writer.takeFailureToReport().isEmpty());
}

TEST_F(FeedbackWriter, DelayedFeedbackStepRunsWhenTheFolderCanNotBeMade) {
    const QString blocked = dir.filePath("blocked");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        FeedbackType type;
        int delayedSteps;
    };
    const std::vector<Case> cases = {
        {FeedbackType::DelayedFeedback, 1},
        {FeedbackType::Thermometer, 0},
        {FeedbackType::PongS1, 0},
    };
    for (const Case& c : cases) {
        FakeNeurofeedbackDisplay shown;
        shown.type = c.type;
        shown.image = testImage(4, 4, qRgb(1, 1, 1));
        // Each case starts a new run, because the failure is handed out once per run; without this
        // the second case would get an empty message.
        writer.startRun(blocked + "/sub", "run1");
        writer.writeNeurofeedbackOutputs(shown, 0);
        EXPECT_EQ(shown.delayedFeedbackSteps, c.delayedSteps) << static_cast<int>(c.type);
        // The folder failure is reported whatever the feedback type.
        EXPECT_EQ(writer.takeFailureToReport(), "ERROR: Can not create feedback folder \"" + blocked + "/sub\"!")
            << static_cast<int>(c.type);
    }
}

// Covers the two functions beneath the writer: a failure returns false with a reason, and neither
// damages the target nor leaves a temporary file.
TEST(FeedbackFileWrites, AFailedWriteLeavesTheExistingFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run1-3.png");
    const QImage old = testImage(8, 8, qRgb(9, 9, 9));
    ASSERT_TRUE(writePngAtomically(path, old));
    const QByteArray before = readBytes(path);

    QString reason;
    // A null image can not be encoded as PNG, so the write fails although the path itself is
    // writable.
    EXPECT_FALSE(writePngAtomically(path, QImage(), &reason)); // nothing to encode
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"run1-3.png"});

    ASSERT_TRUE(writeFileAtomically(dir.filePath("v.bpg"), "1 2\n"));
    // The parent folder "missing" does not exist and is not created here, so the write fails; the
    // file beside it keeps its content.
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/v.bpg"), "1 2\n", &reason));
    EXPECT_EQ(readBytes(dir.filePath("v.bpg")), "1 2\n");
}

} // namespace
