// The functional view on a real X display (Xvfb): when the neurofeedback window, which opens over
// the view, is moved away or closed, the screen shows the view's picture again where it was.

#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "support/MainWindowFixture.h"
#include "support/TaskProtocolText.h"
#include "support/TestPlugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <functional>
#include <vector>

namespace coveredview {

using namespace recordedrun;

// Pixels of the view's own picture that the screen does not show, over the part of the view on screen.
int pixelsNotShown(const QImage& screen, const QImage& view, QPoint viewOnScreen) {
    int differing = 0;
    for (int y = 0; y < view.height(); y++)
        for (int x = 0; x < view.width(); x++) {
            const QPoint p = viewOnScreen + QPoint(x, y);
            if (screen.rect().contains(p) && (screen.pixel(p) & 0xffffff) != (view.pixel(x, y) & 0xffffff))
                differing++;
        }
    return differing;
}

class CoveredView : public MainWindowFixture {};

// A plug-in that lets the test act after each volume of the run.
class AfterVolume : public TestPlugin {
public:
    std::function<void(int)> onAfter;
    int volume = 0;
    void after() override {
        if (onAfter)
            onAfter(volume);
        volume++;
    }
};

// While the run goes on, the window opens over the view at one volume and is moved away at the next;
// it opens over the view again and is closed. A volume later the screen shows the view's picture.
TEST_F(CoveredView, TheViewShowsAgainWhereTheNeurofeedbackWindowWas) {
    constexpr int volumes = 7;
    ASSERT_NO_FATAL_FAILURE(
        useSimulatedRun("target", volumes, 250, restAndTaskPrtText("Task run", {{1, 2}}, "Task", {{3, volumes}})));
    writeSettingsFile("run-1.ksr");
    makeCurrent("run-1.ksr");
    window->recordButtonState = 1;
    ASSERT_NO_FATAL_FAILURE(writeRun({volumes, 5, 2}));
    window->move(0, 0);
    window->layoutWindow(); // as the skin does at start-up: the views' place
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QScreen* screen = QGuiApplication::primaryScreen();
    struct Seen {
        int volume;
        int pixelsNotShown;
        QImage screen;
    };
    std::vector<Seen> seen;
    AfterVolume hook;
    hook.onAfter = [&](int volume) {
        QtMendrelView* view = window->functionalView;
        auto* feedback = dynamic_cast<QWidget*>(window->neurofeedbackDlg);
        if (!view || (!feedback && volume != 1 && volume != 4 && volume != 3 && volume != 6))
            return;
        const QPoint viewOnScreen = view->mapToGlobal(QPoint(0, 0));
        const auto look = [&] {
            const QImage now = screen->grabWindow(0).toImage();
            seen.push_back({volume, pixelsNotShown(now, view->grab().toImage(), viewOnScreen), now});
        };
        switch (volume) {
        case 1:
        case 4:
            window->slotShowNeurofeedbackDlg();
            feedback = dynamic_cast<QWidget*>(window->neurofeedbackDlg);
            ASSERT_NE(feedback, nullptr);
            feedback->move(viewOnScreen + QPoint(20, 20));
            EXPECT_TRUE(QTest::qWaitForWindowExposed(feedback));
            QTest::qWait(100);
            look();
            break;
        case 2:
            feedback->move(viewOnScreen + QPoint(view->width() + 50, 0));
            break;
        case 5:
            feedback->hide();
            break;
        case 3:
        case 6:
            look();
            break;
        default:
            break;
        }
    };
    const QString pluginPath = QStringLiteral("/plugins/cover-hook.so");
    window->plugins.insert(pluginPath, &hook);
    window->currentPluginPath = pluginPath;

    window->slotRealTimeAnalysis();
    QDir::setCurrent(savedFolder);

    ASSERT_EQ(seen.size(), 4u) << dialogs.texts().join('\n').toStdString();
    const char* const what[4] = {"covered", "moved away", "covered again", "closed"};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(what[k]);
        if (k % 2 == 0)
            EXPECT_GT(seen[k].pixelsNotShown, 1000) << "the window covers the view";
        else
            EXPECT_EQ(seen[k].pixelsNotShown, 0) << "the view is shown again where the window was";
    }
    const QByteArray folder = qgetenv("KESTRION_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        seen[0].screen.save(QString::fromLocal8Bit(folder) + QStringLiteral("/covered-view.png"));
        seen[3].screen.save(QString::fromLocal8Bit(folder) + QStringLiteral("/uncovered-view.png"));
    }
}

} // namespace coveredview
