// Typing into the threshold form's spin boxes of the main window: a typed number is taken whole when
// the edit is finished (Enter), while the arrow keys act at once.

#include "app/document/QtMendrelDoc.h"
#include "app/window/ContrastList.h"
#include "app/window/Kestrion.h"
#include "support/MainWindowFixture.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace thresholdtyping {

// The main window as the program starts it, its form's boxes connected, over a small document.
class ThresholdTypingTest : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainWindowFixture::SetUp());
        doc.projectType = QStringLiteral(".fmr");
        window->functionalDoc = &doc;
        window->show();
    }
    void TearDown() override {
        window->functionalDoc = nullptr;
        MainWindowFixture::TearDown();
    }
    template <typename Box> Box* box(const char* name) {
        Box* found = window->findChild<Box*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Selects the box's text and types keys, then Enter.
    static void typeInto(QAbstractSpinBox* box, const QString& keys) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, keys);
        QTest::keyClick(box, Qt::Key_Return);
    }

    QtMendrelDoc doc;
};

TEST_F(ThresholdTypingTest, ATypedValueIsTakenWholeWhenTheEditIsFinished) {
    struct Case {
        std::string name;
        float threshold; // set with the arrows' path before typing
        const char* box; // object name in the form
        QString typed;
        std::function<double(const QtMendrelDoc&, const Kestrion&)> stored;
        double expected;
    };
    const std::vector<Case> cases = {
        {"colour maximum 20 over threshold 15", 15.0f, "ColorMaxThresholdSpBx", "20",
         [](const QtMendrelDoc& d, const Kestrion&) { return double(d.upperThreshold); }, 20.0},
        {"colour maximum 40.0 over threshold 8", 8.0f, "ColorMaxThresholdSpBx", "40.0",
         [](const QtMendrelDoc& d, const Kestrion&) { return double(d.upperThreshold); }, 40.0},
        {"threshold 4.5", 3.0f, "ThresholdSpBx", "4.5",
         [](const QtMendrelDoc& d, const Kestrion&) { return double(d.Threshold); }, 4.5},
        {"cluster size 12", 3.0f, "ClusterSizeSpBx", "12",
         [](const QtMendrelDoc& d, const Kestrion&) { return double(d.ClusterSizePixels); }, 12.0},
        {"multi-slice count 25", 3.0f, "MultiSliceROISelectionSpBx", "25",
         [](const QtMendrelDoc&, const Kestrion& w) { return double(w.MultiSliceROISelection); }, 25.0},
    };
    auto* threshold = box<QDoubleSpinBox>("ThresholdSpBx");
    ASSERT_NE(threshold, nullptr);
    for (const Case& c : cases) {
        threshold->setValue(c.threshold);
        ASSERT_FLOAT_EQ(doc.Threshold, c.threshold) << c.name;
        auto* typedBox = box<QAbstractSpinBox>(c.box);
        ASSERT_NE(typedBox, nullptr) << c.name;
        typeInto(typedBox, c.typed);
        EXPECT_DOUBLE_EQ(c.stored(doc, *window), c.expected) << c.name;
        EXPECT_EQ(typedBox->text().toDouble(), c.expected) << c.name;
    }
}

TEST_F(ThresholdTypingTest, ArrowsActAtOnceAndUnfinishedTypingChangesNothing) {
    auto* threshold = box<QDoubleSpinBox>("ThresholdSpBx");
    auto* maximum = box<QDoubleSpinBox>("ColorMaxThresholdSpBx");
    ASSERT_TRUE(threshold && maximum);
    threshold->setValue(15.0);
    maximum->setValue(30.0);
    const float before = doc.upperThreshold;
    ASSERT_FLOAT_EQ(before, 30.0f);
    maximum->setFocus();
    maximum->selectAll();
    QTest::keyClicks(maximum, "2");
    // Not finished: the document keeps its value and the box keeps what was typed.
    EXPECT_FLOAT_EQ(doc.upperThreshold, before);
    EXPECT_EQ(maximum->text(), QStringLiteral("2"));
    QTest::keyClick(maximum, Qt::Key_Escape);
    maximum->setValue(30.0);
    QTest::keyClick(maximum, Qt::Key_Up);
    EXPECT_FLOAT_EQ(doc.upperThreshold, 31.0f);
    QTest::keyClick(threshold, Qt::Key_Down);
    EXPECT_NEAR(doc.Threshold, 14.8f, 1e-4f);
}

} // namespace thresholdtyping

namespace thresholdtyping {

// A document threshold finer than the boxes' one decimal (a plug-in's probability map, a correlation
// threshold after steps of 0.02) is shown whole, and stays whole when the box is stepped back.
TEST_F(ThresholdTypingTest, FineThresholdsAreShownWithTheirDecimals) {
    struct Case {
        std::string name;
        float threshold, colourMaximum;
        QString thresholdText, maximumText;
    };
    const std::vector<Case> cases = {
        {"0.01 reads 0.01", 0.01f, 1.0f, "0.01", "1.0"},
        {"a correlation threshold", 0.52f, 1.5f, "0.52", "1.5"},
        {"a t threshold keeps one decimal", 3.0f, 10.0f, "3.0", "10.0"},
    };
    auto* threshold = box<QDoubleSpinBox>("ThresholdSpBx");
    auto* maximum = box<QDoubleSpinBox>("ColorMaxThresholdSpBx");
    ASSERT_TRUE(threshold && maximum);
    for (const Case& c : cases) {
        doc.Threshold = c.threshold;
        doc.upperThreshold = c.colourMaximum;
        window->thresholdControls->updateThresholdInfo();
        EXPECT_EQ(threshold->text(), c.thresholdText) << c.name;
        EXPECT_EQ(maximum->text(), c.maximumText) << c.name;
        EXPECT_FLOAT_EQ(doc.Threshold, c.threshold) << c.name << ": mirroring changes nothing";
    }
    doc.Threshold = 0.01f;
    window->thresholdControls->updateThresholdInfo();
    QTest::keyClick(threshold, Qt::Key_Up);
    EXPECT_NEAR(doc.Threshold, 0.21f, 1e-6f) << "one step of 0.2 from the value shown";
}

} // namespace thresholdtyping
