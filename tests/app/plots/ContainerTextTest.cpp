// The ROI time-course container at its narrowest: the options of its top row show their whole text.

#include "app/plots/PlotsTestSupport.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/window/Kestrion.h"

#include <QApplication>
#include <QRadioButton>

#include <string>
#include <vector>

namespace containertext {

// Each test gets a main window and container of its own from the base fixture, so a resize here
// cannot leak into another test.
class ContainerTextTest : public PlotsFixture {};

TEST_F(ContainerTextTest, TheDisplayOptionsAreNotCutAtTheSmallestWidth) {
    TimeCoursesContainer* container = mainWindow->timeCoursesContainer;
    ASSERT_NE(container, nullptr);
    container->show();
    container->resize(container->minimumSize());
    // Shown and resized widgets get their final geometry through posted events; without this call
    // the widths read below could predate the layout.
    QApplication::processEvents();
    struct Case {
        std::string name;
        QRadioButton* option;
    };
    const std::vector<Case> cases = {{"Show TCs", container->showTCsRadio},
                                     {"Show Betas", container->showBetasRadio},
                                     {"Show Both", container->showBothRadio}};
    for (const Case& c : cases) {
        ASSERT_NE(c.option, nullptr) << c.name;
        EXPECT_EQ(c.option->text().toStdString(), c.name);
        // The size hint is the width the button asks for to show its indicator and whole text, so
        // anything narrower means cut text.
        EXPECT_GE(c.option->width(), c.option->sizeHint().width()) << c.name << " is cut";
    }
    container->hide();
}

} // namespace containertext
