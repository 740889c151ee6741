/*
 * Runs the Qt dialog handler against real widgets: a message box is answered by a timer queued
 * beforehand, while a progress dialog is inspected directly from the test. closeNextBox has to
 * come before each showMessage or askYesNo, because those calls block and their modal event loop
 * is what fires the timer. It leaves what the box showed in a BoxSnapshot, which is compared once
 * the blocking call has returned. The progress tests register a main window object of their own
 * and unregister it before it goes out of scope.
 */
#include "core/QtDialogHandler.h"
#include "core/MainWindowAccess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

// Closes the next modal message box with its default button and remembers what it showed.
struct BoxSnapshot {
    QString title, text, informative, defaultButtonText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

void closeNextBox(BoxSnapshot& snapshot, QMessageBox::StandardButton answer = QMessageBox::NoButton) {
    // The snapshot is captured by reference and filled later, so it must outlive the event loop
    // that runs this timer. With a delay of 0 the lambda waits for the next event loop, here that
    // of the box itself.
    QTimer::singleShot(0, [&snapshot, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // An ASSERT inside the lambda leaves only the lambda: the failure is recorded, but no
        // button is pressed.
        ASSERT_NE(box, nullptr);
        // Copied before the click below, since the click ends the box.
        snapshot = {box->windowTitle(), box->text(), box->informativeText(),
                    box->defaultButton() ? box->defaultButton()->text() : QString(), box->icon()};
        // NoButton stands for "press the default", and a box without a default button is accepted.
        // Any other answer must be a button the box has, because button() returns null for one it
        // lacks.
        if (answer != QMessageBox::NoButton)
            box->button(answer)->click();
        else if (box->defaultButton())
            box->defaultButton()->click();
        else
            box->accept();
    });
}

TEST(QtDialogHandler, GoBoxHasOneGoButton) {
    QtDialogHandler handler;
    BoxSnapshot shown;
    closeNextBox(shown);
    handler.showMessage({MessageKind::Go, " Kestrion", "Press return", QString(), nullptr});
    EXPECT_EQ(shown.title, " Kestrion");
    EXPECT_EQ(shown.text, "Press return");
    EXPECT_EQ(shown.defaultButtonText, "GO");
    EXPECT_EQ(shown.icon, QMessageBox::Information);
}

TEST(QtDialogHandler, WarningShowsInformativeTextAndYesNoAnswers) {
    QtDialogHandler handler;
    BoxSnapshot shown;
    closeNextBox(shown);
    handler.showMessage({MessageKind::Warning, QString(), "ERROR: x", "more", nullptr});
    EXPECT_EQ(shown.text, "ERROR: x");
    EXPECT_EQ(shown.informative, "more");
    EXPECT_EQ(shown.icon, QMessageBox::Warning);

    // Both answers are pressed explicitly, so the results do not depend on which button is the
    // default.
    closeNextBox(shown, QMessageBox::Yes);
    EXPECT_TRUE(handler.askYesNo({MessageKind::Question, QString(), "Sure?", QString(), nullptr}));
    closeNextBox(shown, QMessageBox::No);
    EXPECT_FALSE(handler.askYesNo({MessageKind::Question, QString(), "Sure?", QString(), nullptr}));
}

// A main window that offers a palette but no widget, for dialogs created without a parent.
class PaletteWindow final : public MainWindowServices {
public:
    QWidget* mainWidget() override { return nullptr; }
    QString currentSettingsFilePath() const override { return {}; }
    void stopStateTimerIfActive() override {}
    const QPalette& dialogsPalette() const override { return palette; }
    // A palette built from one colour uses it as the button colour, which is why the tests read
    // QPalette::Button back.
    QPalette palette{QColor(10, 20, 30)};
};

class PlacedWindow final : public MainWindowServices {
public:
    QWidget* mainWidget() override { return &widget; }
    QString currentSettingsFilePath() const override { return {}; }
    void stopStateTimerIfActive() override {}
    const QPalette& dialogsPalette() const override { return palette; }
    QWidget widget;
    QPalette palette{QColor(10, 20, 30)};
};

// The document's progress dialogs: modal, fixed in size, with the dialog palette, over the main
// window centred across and a third of the way down; the button cancels.
TEST(ProgressDialog, OpenedThroughTheHandlerShowsTheRequestOverTheMainWindow) {
    // Declared before the handler and the progress object, so that it is destroyed after them.
    PlacedWindow window;
    window.widget.setGeometry(100, 50, 600, 450);
    registerMainWindow(nullptr, &window);
    QtDialogHandler handler;
    const std::unique_ptr<Progress> progress =
        handler.openProgress({" Computing... ", " Abort ", 40, QSize(250, 80), nullptr});
    // Searched among the window's children, so the dialog must also have been given the main
    // window as its parent.
    auto* dialog = window.widget.findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), " Computing... ");
    EXPECT_EQ(dialog->minimum(), 0);
    EXPECT_EQ(dialog->maximum(), 40);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->size(), QSize(250, 80));
    EXPECT_EQ(dialog->palette().color(QPalette::Button), QColor(10, 20, 30));
    const QRect frame = window.widget.frameGeometry(), own = dialog->frameGeometry();
    // Without window decorations the dialog lands at x = 100 + (600 - 250) / 2 = 275 and y = 50 +
    // (450 - 80) / 3 = 173, the division rounding down.
    EXPECT_EQ(own.topLeft(),
              frame.topLeft() + QPoint((frame.width() - own.width()) / 2, (frame.height() - own.height()) / 3));
    auto* button = dialog->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), " Abort ");

    progress->setValue(12);
    EXPECT_EQ(dialog->value(), 12);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(progress->wasCanceled());
    button->click();
    EXPECT_TRUE(progress->wasCanceled());
    registerMainWindow(nullptr, nullptr);
}

TEST(ProgressDialog, TakesRangeNameTitleAndDialogPalette) {
    PaletteWindow window;
    registerMainWindow(nullptr, &window);
    // Created without a parent, so the unique_ptr is its sole owner.
    std::unique_ptr<QProgressDialog> dialog(createProgressDialog("Saving...", "Cancel", 40, nullptr, "SaveProgress"));
    EXPECT_EQ(dialog->maximum(), 40);
    EXPECT_EQ(dialog->minimum(), 0);
    EXPECT_EQ(dialog->objectName(), "SaveProgress");
    // The first argument is not the title here, unlike the first field of the openProgress
    // request.
    EXPECT_EQ(dialog->windowTitle(), " Kestrion");
    EXPECT_EQ(dialog->palette().color(QPalette::Button), QColor(10, 20, 30));
    registerMainWindow(nullptr, nullptr);
}

} // namespace
