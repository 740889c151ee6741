/*
 * Checks that a constructed main window is what getMainWindow returns, that the core's token check
 * works through it, and that its ROI lookups cope with indexes outside their tables.
 */
#include "app/window/Kestrion.h"
#include "support/RecordingDialogHandler.h"
#include "core/TextReaders.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

TEST(Kestrion, RegistersItselfAndServesTheCoreHelpers) {
    Kestrion window;
    EXPECT_EQ(getMainWindow(), &window);
    window.settingsFilePath = "/data/settings/run-3.ksr";
    window.stateTimer->start();

    RecordingDialogHandler dialogs;
    // The window is not passed in, yet the failed check names its settings file and stops its
    // timer.
    EXPECT_FALSE(checkExpectedToken("NrOfSlice:", "NrOfSlices:", 2));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("\"/data/settings/run-3.ksr\""));
    EXPECT_FALSE(window.stateTimer->isActive());
    EXPECT_EQ(window.stateTimer->interval(), 1000);
}

TEST(Kestrion, RoiTablesAreBoundsChecked) {
    Kestrion window;
    window.defaultROIDisplayMode = 2;
    window.roiDisplayModes[19] = 0;
    EXPECT_EQ(window.roiDisplayModeOf(19), 0);
    EXPECT_EQ(window.roiDisplayModeOf(20), 2);
    EXPECT_EQ(window.roiDisplayModeOf(-1), 2);
    EXPECT_EQ(window.roiColorOf(6), QColor(255, 40, 50));
    EXPECT_EQ(window.roiColorOf(8), QColor(40, 30, 255));
    // Asking for colour 6 returns a colour without storing it in the table.
    EXPECT_FALSE(window.roiColors[6].isValid());
}

} // namespace
