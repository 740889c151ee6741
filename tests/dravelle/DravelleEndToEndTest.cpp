// Both programs end to end: Kestrion's feedback-file writer writes thermometer images into a
// feedback folder at a short repetition time while the real dravelle executable, started as its
// own process on the test's own X server (tools/xvfb-exec), is set up through its form (typed with xdotool) and
// shows them. Every image must be shown once, in order, and a screenshot must show the last one.
#include "feedback/FeedbackDisplays.h"
#include "feedback/FeedbackFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QColor thermometerFrame(200, 40, 160);
constexpr int thermometerWidth = 120;
constexpr int thermometerHeight = 240;

// A thermometer for volume n: a frame, scale ticks and a column whose height and colour grow with n.
QImage thermometer(int volume) {
    QImage image(thermometerWidth, thermometerHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(0, 0, thermometerWidth, 3, thermometerFrame);
    painter.fillRect(0, thermometerHeight - 3, thermometerWidth, 3, thermometerFrame);
    painter.fillRect(0, 0, 3, thermometerHeight, thermometerFrame);
    painter.fillRect(thermometerWidth - 3, 0, 3, thermometerHeight, thermometerFrame);
    for (int y = 20; y < thermometerHeight; y += 20)
        painter.fillRect(8, y, 12, 2, Qt::white);
    const int level = 20 * (volume + 1);
    painter.fillRect(40, thermometerHeight - 3 - level, 40, level, QColor(255, 60 + 15 * volume, 40));
    return image;
}

class ThermometerDisplay : public NeurofeedbackDisplay {
public:
    int volume = 0;
    FeedbackType feedbackType() const override { return FeedbackType::Thermometer; }
    QImage displayImage() const override { return thermometer(volume); }
    float pongValue() const override { return 0.0f; }
    int targetLevel() const override { return 0; }
    void repaintDisplay() override {}
    void updateSVMOutputOption() override {}
    void checkDelayedFeedback() override {}
    float feedbackMaximum(int) const override { return 1.0f; }
    void loadMaxPSCValues() override {}
};

struct ToolResult {
    int exitCode = -1;
    QString output;
};

ToolResult runTool(const QStringList& arguments, int timeoutMsec = 20000) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ToolResult result;
    if (!process.waitForStarted(10000)) {
        result.output =
            QStringLiteral("xdotool does not start (scripts/install-deps installs it): ") + process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMsec)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("xdotool timed out: ") + arguments.join(' ');
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return result;
}

// The top-left corner of the first pixel of the thermometer frame colour, or (-1, -1).
QPoint findFrame(const QImage& screen) {
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if ((screen.pixel(x, y) & 0xffffff) == (thermometerFrame.rgb() & 0xffffff))
                return QPoint(x, y);
    return QPoint(-1, -1);
}

class DravelleProcess {
public:
    QProcess process;
    QString errorText;

    QStringList shownImages() {
        errorText += QString::fromLocal8Bit(process.readAllStandardError());
        QStringList shown;
        static const QRegularExpression line(QStringLiteral("shown (\\S+)"));
        for (auto it = line.globalMatch(errorText); it.hasNext();)
            shown << QFileInfo(it.next().captured(1)).fileName();
        return shown;
    }
    ~DravelleProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
};

} // namespace

TEST(DravelleEndToEnd, ShowsEveryFeedbackImageInOrder) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under tools/xvfb-exec with QT_QPA_PLATFORM=xcb)";
    QTemporaryDir feedbackFolder;
    QTemporaryDir workingFolder;
    ASSERT_TRUE(feedbackFolder.isValid() && workingFolder.isValid());

    FeedbackFileWriter writer;
    writer.startRun(feedbackFolder.path(), QStringLiteral("P"));
    ThermometerDisplay display;
    constexpr int volumes = 8;
    constexpr int writtenBeforeGo = 3;
    for (; display.volume < writtenBeforeGo; ++display.volume)
        writer.writeNeurofeedbackOutputs(display, display.volume);
    ASSERT_TRUE(QFile::exists(feedbackFolder.filePath(QStringLiteral("P-3.png"))));

    DravelleProcess dravelle;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("dravelle.display.info=true"));
    dravelle.process.setProcessEnvironment(environment);
    dravelle.process.setWorkingDirectory(workingFolder.path());
    dravelle.process.start(QStringLiteral(DRAVELLE_EXECUTABLE), QStringList());
    ASSERT_TRUE(dravelle.process.waitForStarted(10000)) << dravelle.process.errorString().toStdString();

    // The form: folder (first field, focused at start), two tabs to the prefix, then backwards
    // past the start of the focus chain to GO, the last control.
    const ToolResult mainWindow =
        runTool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QStringLiteral("^ Dravelle$")});
    ASSERT_EQ(mainWindow.exitCode, 0) << mainWindow.output.toStdString();
    const QString mainId = mainWindow.output.split('\n').first();
    ASSERT_EQ(runTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), mainId}).exitCode, 0);
    ASSERT_EQ(runTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), feedbackFolder.path()})
                  .exitCode,
              0);
    ASSERT_EQ(runTool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("P"),
                       QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                       QStringLiteral("space")})
                  .exitCode,
              0);

    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dravelle.shownImages().size() >= writtenBeforeGo; }, 20000))
        << "shown so far: " << dravelle.shownImages().join(' ').toStdString() << "\n"
        << dravelle.errorText.toStdString();

    // The rest arrive at a short repetition time while Dravelle follows one image per poll.
    for (; display.volume < volumes; ++display.volume) {
        QTest::qWait(250);
        writer.writeNeurofeedbackOutputs(display, display.volume);
    }
    EXPECT_TRUE(writer.takeFailureToReport().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dravelle.shownImages().size() >= volumes; }, 20000))
        << dravelle.errorText.toStdString();

    QStringList expected;
    for (int n = 1; n <= volumes; ++n)
        expected << QStringLiteral("P-%1.png").arg(n);
    EXPECT_EQ(dravelle.shownImages(), expected) << "every image once, in order";

    // The screen shows the last thermometer, pixel for pixel, once it has been painted.
    const QImage last = thermometer(volumes - 1);
    QImage screen;
    QPoint at;
    const bool painted = QTest::qWaitFor(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            at = findFrame(screen);
            return at.x() >= 0 && screen.copy(QRect(at, last.size())) == last;
        },
        10000);
    const QString screenshotFolder = qEnvironmentVariable("DRAVELLE_SCREENSHOT_DIR", QDir::tempPath());
    screen.save(QDir(screenshotFolder).filePath(QStringLiteral("dravelle-end-to-end.png")));
    EXPECT_TRUE(painted) << "last thermometer not found on the screen; frame at " << at.x() << "," << at.y();
    std::printf("last image on screen at (%d, %d); %d images shown in %lld ms\n", at.x(), at.y(), volumes,
                static_cast<long long>(elapsed.elapsed()));

    // Q closes the display window; the main window stays.
    ASSERT_EQ(runTool({QStringLiteral("key"), QStringLiteral("q")}).exitCode, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return runTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^ Feedback Display$")})
                       .exitCode != 0;
        },
        10000));
    EXPECT_EQ(dravelle.process.state(), QProcess::Running);
}
