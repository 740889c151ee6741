// How the main window's menus look under its skin: an entry whose window cannot be opened is drawn
// visibly greyed, apart from the dark text of the entries that work.

#include "app/window/Kestrion.h"
#include "support/FileTestSupport.h"
#include "support/MainWindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace menulook {

struct RowLook {
    int darkest = 255; // the lowest grey level in the row
    int lightest = 0;  // the highest grey level in the row
};

RowLook lookOf(const QImage& picture, const QRect& row) {
    RowLook look;
    for (int y = row.top(); y <= row.bottom(); y++)
        for (int x = row.left(); x <= row.right(); x++) {
            const int grey = qGray(picture.pixel(x, y));
            look.darkest = std::min(look.darkest, grey);
            look.lightest = std::max(look.lightest, grey);
        }
    return look;
}

// The main window with its menus, as the program starts it.
class MenuLook : public MainWindowFixture {};

TEST_F(MenuLook, DisabledEntriesAreGreyedAndEnabledOnesLight) {
    Kestrion& window = *this->window;
    window.show();
    QMenu* menu = window.mainContextMenu;
    ASSERT_NE(menu, nullptr);
    // Every entry of this menu works, so one is switched off here to see how a disabled entry looks.
    ASSERT_NE(window.usersGuideAction, nullptr);
    window.usersGuideAction->setEnabled(false);
    menu->popup(window.mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    const QImage picture = menu->grab().toImage();
    struct Case {
        std::string name;
        QAction* action;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"User's Guide (switched off)", window.usersGuideAction, false},
        {"Save As Bitmap...", window.saveAsBitmapAction, true},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.action, nullptr) << c.name;
        ASSERT_EQ(c.action->isEnabled(), c.enabled) << c.name;
        // The row without the menu's frame at its ends.
        const QRect row = menu->actionGeometry(c.action).adjusted(4, 1, -4, -1).intersected(picture.rect());
        ASSERT_FALSE(row.isEmpty()) << c.name;
        const RowLook look = lookOf(picture, row);
        // On the menu's light grey the text of an entry that works is dark; a greyed entry has no
        // dark pixel, and its faded text is drawn lighter than the background.
        if (c.enabled) {
            EXPECT_LE(look.darkest, 40) << c.name << ": dark text";
        } else {
            EXPECT_GE(look.darkest, 150) << c.name << ": no dark text";
            EXPECT_GE(look.lightest, 200) << c.name << ": the faded text is drawn";
        }
    }
    menu->hide();
    EXPECT_TRUE(picture.save(QDir(savedFolder).filePath(QStringLiteral("main-context-menu.png")), "PNG"));
}

// The colour most pixels of a picture have: a menu's background.
QRgb backgroundOf(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); y++)
        for (int x = 0; x < picture.width(); x++)
            counts[picture.pixel(x, y)]++;
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// File > Multi-Run Settings opens on the same grey as the File menu, not on the platform's white.
TEST_F(MenuLook, TheMultiRunSubmenuHasTheMenusGrey) {
    Kestrion& window = *this->window;
    window.show();
    ASSERT_TRUE(writeBytes(window.settingsDirectory + "joint.mksr", "FileVersion: 4\nMergeType: 1\n"));
    window.fillMultiRunMenu();
    ASSERT_EQ(window.multiRunMenu->actions().size(), 1);
    for (QMenu* menu : {window.fileMenu, window.multiRunMenu})
        menu->ensurePolished();
    const QRgb file = backgroundOf(window.fileMenu->grab().toImage());
    EXPECT_LT(qGray(file), 200) << "a grey, not white";
    EXPECT_EQ(backgroundOf(window.multiRunMenu->grab().toImage()), file);
}

TEST_F(MenuLook, EveryMenuTitleFitsTheMenuBarFrame) {
    Kestrion& window = *this->window;
    window.show();
    QApplication::processEvents();
    ASSERT_NE(window.menuBar, nullptr);
    QFrame& frame = *window.MenuBarFrm;
    ASSERT_EQ(window.menuBar->parentWidget(), &frame);
    ASSERT_EQ(window.menuBar->pos(), QPoint(0, 0));
    // What the frame shows against the whole bar drawn on its own: a title the frame cuts differs.
    const QImage shown = frame.grab().toImage();
    const QImage bar = window.menuBar->grab().toImage();
    ASSERT_EQ(shown.width(), frame.width());
    struct Case {
        const char* title;
        QMenu* menu;
    };
    const std::vector<Case> cases = {
        {"File", window.fileMenu}, {"Analysis", window.analysisMenu}, {"&Plugins", window.pluginsMenu},
        {"BCI", window.bciMenu},   {"View", window.viewMenu},         {"?", window.helpMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(c.menu, nullptr);
        EXPECT_EQ(c.menu->title(), QString::fromLatin1(c.title));
        const QRect item = window.menuBar->actionGeometry(c.menu->menuAction());
        ASSERT_FALSE(item.isEmpty());
        EXPECT_LT(item.right(), frame.width()) << "the title's box ends inside the frame";
        int glyphPixels = 0;
        int cut = 0;
        for (int y = item.top(); y <= item.bottom(); y++)
            for (int x = item.left(); x <= item.right(); x++) {
                if (x >= shown.width() || y >= shown.height() || shown.pixel(x, y) != bar.pixel(x, y))
                    cut++;
                glyphPixels += qGray(bar.pixel(x, y)) > 200 ? 1 : 0;
            }
        EXPECT_EQ(cut, 0) << "pixels of the title the frame does not show";
        EXPECT_GT(glyphPixels, 5) << "the light title is drawn";
    }
    EXPECT_TRUE(shown.scaled(frame.width() * 3, frame.height() * 3)
                    .save(QDir(savedFolder).filePath(QStringLiteral("menu-bar.png")), "PNG"));
}

} // namespace menulook
