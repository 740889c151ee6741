// The functional view from the first volume of a run on: before any map exists it shows the slice
// images of the volumes read so far, and it renders again after every volume. The run is short (fewer
// volumes than the model needs for its first maps), so every picture is the slices alone.

#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "support/MainWindowFixture.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/TaskProtocolText.h"
#include "support/TestPlugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <functional>
#include <vector>

namespace firstvolumeview {

using namespace recordedrun;

class AfterVolume : public TestPlugin {
public:
    std::function<void()> onAfter;
    void after() override {
        if (onAfter)
            onAfter();
    }
};

struct Seen {
    int volume = -1;
    QImage picture;
    qint64 key = 0;
};

// The main window as the program starts it, shown: the views refresh only what is on screen.
class FirstVolumeView : public MainWindowFixture {
protected:
    void record(int volumes, const QByteArray& protocol, int taskOnset) {
        ASSERT_NO_FATAL_FAILURE(useSimulatedRun("target", volumes, 250, protocol));
        settings.NrOfColumns = 3;
        settings.NrOfRows = 2;
        writeSettingsFile("run-1.ksr");
        makeCurrent("run-1.ksr");
        window->recordButtonState = 1;
        ASSERT_NO_FATAL_FAILURE(writeRun({volumes, 5, taskOnset}));
        window->show();
        window->slotRealTimeAnalysis();
        QDir::setCurrent(savedFolder);
    }
};

TEST_F(FirstVolumeView, TheSlicesShowFromTheFirstVolumeAndEveryVolumeRendersAgain) {
    constexpr int volumes = 5;
    // The picture each volume finds when the plug-in is called after it: the one the view rendered
    // at the end of the volume before (for volume 0: at the end of the preparation).
    std::vector<Seen> seen;
    AfterVolume hook;
    hook.onAfter = [&] {
        if (!window->functionalView)
            return;
        const QImage& picture = window->functionalView->renderedImage;
        seen.push_back({window->currentTimePoint, picture.copy(), picture.cacheKey()});
    };
    const QString pluginPath = QStringLiteral("/plugins/first-volume-hook.so");
    window->plugins.insert(pluginPath, &hook);
    window->currentPluginPath = pluginPath;

    ASSERT_NO_FATAL_FAILURE(record(volumes, restAndTaskPrtText("Task run", {{1, 2}}, "Task", {{3, volumes}}), 2));

    ASSERT_EQ(static_cast<int>(seen.size()), volumes) << dialogs.texts().join('\n').toStdString();
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.volume);
        ASSERT_FALSE(s.picture.isNull());
        ASSERT_EQ(s.picture.size(), QSize(3 * columns, 2 * rows));
        // The phantom's head: grey slice pixels brighter than the background in every tile.
        for (int z = 0; z < slices; z++) {
            int bright = 0;
            for (int y = 0; y < rows; y++)
                for (int x = 0; x < columns; x++)
                    bright += qGray(s.picture.pixel((z % 3) * columns + x, (z / 3) * rows + y)) > 40 ? 1 : 0;
            EXPECT_GT(bright, columns * rows / 8) << "tile " << z;
        }
    }
    for (size_t i = 1; i < seen.size(); i++)
        EXPECT_NE(seen[i].key, seen[i - 1].key) << "volume " << seen[i].volume << " shows the same render";
    // What the operator sees at the first volume, for a look by eye.
    EXPECT_TRUE(seen.front().picture.scaled(3 * columns * 16, 2 * rows * 16)
                    .save(QDir(savedFolder).filePath(QStringLiteral("first-volume-functional-view.png")), "PNG"));
}

} // namespace firstvolumeview
