// The neurofeedback window during a simulated 12-volume run: Record processes the run that the
// scanner simulator wrote, and the run loop leaves one feedback image per volume.
#include "app/document/QtMendrelDoc.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/plots/RenderArea.h"
#include "app/window/Kestrion.h"
#include "support/FileTestSupport.h"
#include "support/MainWindowFixture.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/TaskProtocolText.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRadioButton>

namespace {

constexpr int runVolumes = 12;

// Rest over volumes 1-4, then a task block: its name carries the target level 3.
const QByteArray protocol = restAndTaskPrtText("NF", {{1, 4}}, "Tap_3", {{5, 12}});

// One ROI over a 3 x 2 rectangle of the first slice.
const QByteArray roiFile = "FileVersion: 4\nSaveVoxelsInROIs: 0\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\n"
                           "FromSlice: 1\nLeft: 2\nRight: 4\nTop: 3\nBottom: 4\n\n";

// The run is stored as "sub/run1.fmr" below the target folder "T", with its feedback files beside it.
class NeurofeedbackRun : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(useSimulatedRun("T", runVolumes, 250, protocol));
        ASSERT_TRUE(QDir(dir.path()).mkpath("T/sub"));
        settings.ProjectName = QStringLiteral("sub/run1.fmr");
        settings.FeedbackTargetFolder = QString();
        ASSERT_TRUE(writeBytes(dir.filePath("nf.roi"), roiFile));
        window->preLoadedROIFile = dir.filePath("nf.roi");
        writeSettingsFile("nf-1.ksr");
        makeCurrent("nf-1.ksr");
        window->recordButtonState = 1;
        writeRun({runVolumes, 5, 4});
    }
};

// The window is opened before the run and closed (hidden) again: the files still come.
TEST_F(NeurofeedbackRun, ThermometerRunLeavesOneCanvasImagePerVolume) {
    ASSERT_TRUE(window->neurofeedbackAction->isEnabled());
    window->neurofeedbackAction->trigger(); // BCI > Neurofeedback...
    auto* dialog = dynamic_cast<NeurofeedbackDlg*>(window->neurofeedbackDlg);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("NeurofeedbackDlg"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::Tool);
    EXPECT_EQ(dialog->width(), 650);
    EXPECT_TRUE(dialog->m_FeedbackBar->isChecked());
    dialog->CloseBtn->click();
    EXPECT_TRUE(dialog->isHidden());
    ASSERT_EQ(window->neurofeedbackDlg, dialog) << "closing only hides the window";

    window->slotRealTimeAnalysis();

    // The end-of-run GLM of so short a run yields no maps; nothing of the feedback complains.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: No maps to save available!")});
    ASSERT_NE(window->functionalDoc, nullptr);
    ASSERT_EQ(window->functionalDoc->NrOfROIs, 1);
    EXPECT_EQ(dialog->document, window->functionalDoc);
    const QSize canvas = dialog->renderArea->size();
    ASSERT_GT(canvas.height(), 60);
    for (int n = 1; n <= runVolumes; n++) {
        const QString path = dir.filePath(QStringLiteral("T/run1-%1.png").arg(n));
        QImage image;
        ASSERT_TRUE(image.load(path)) << path.toStdString();
        EXPECT_EQ(image.size(), canvas) << n;
        const QColor corner = image.pixelColor(0, 0);
        const QColor inside = image.pixelColor(canvas.width() / 4, canvas.height() / 2);
        if (n <= 10) {
            EXPECT_EQ(corner, QColor(0, 0, 50)) << n << ": the placeholder";
        } else {
            EXPECT_EQ(inside, QColor(0, 0, 0)) << n << ": the thermometer's black background";
            EXPECT_EQ(corner, QColor(255, 255, 255)) << n << ": its white frame";
        }
        // For a look at what the subject sees.
        if (n == runVolumes && qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR"))
            image.save(qEnvironmentVariable("KESTRION_SNAPSHOT_DIR") + QStringLiteral("/neurofeedback-canvas.png"));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("T/run1-0.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("T/run1-13.png")));
    EXPECT_EQ(dialog->targetLevel(), 3) << "volume 12 lies in Tap_3";
}

} // namespace
