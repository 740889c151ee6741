/*
 * Declares the set of pointers through which code reaches the main window's fixed widgets,
 * together with the two methods that fill them. The pointers are null until setupUi has run. They
 * do not own anything: the Qt parents and layouts delete the widgets and spacers, so a pointer
 * must not be used after its window is gone.
 */
#pragma once
// The main window's form: every fixed widget with its absolute place in a 1024 x 768 window (the
// layout moves them for each window size). Built in code; the widgets carry the object names by
// which the rest of the program finds them.

#include <QCoreApplication>

// Forward declarations are enough for pointer members and keep the widget headers out of every
// includer. Code that calls a widget's methods must include that widget's header itself.
class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QScrollBar;
class QSpacerItem;
class QSpinBox;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

// There is no destructor because nothing here is owned. A new widget needs a member here, its
// creation in setupUi and, if it shows text, a line in retranslateUi.
class Ui_Kestrion {
public:
    QLabel* ImageView = nullptr;
    QScrollBar* MultiRunTC1ScrollBar = nullptr;
    QLineEdit* MultiRunTC2 = nullptr;
    QScrollBar* MultiRunTC2ScrollBar = nullptr;
    QLineEdit* MultiRunTC3 = nullptr;
    QScrollBar* MultiRunTC3ScrollBar = nullptr;
    QPushButton* AutoStartRunBtn = nullptr;
    QPushButton* AutoAdvanceRunBtn = nullptr;
    QPushButton* ReloadDataBtn = nullptr;
    QToolButton* VMRBtn = nullptr;
    QToolButton* LeftHemiBtn = nullptr;
    QToolButton* EPISlicesBtn = nullptr;
    QToolButton* EPISlices3DBtn = nullptr;
    QToolButton* RightHemiBtn = nullptr;
    QLineEdit* MultiRunTC1 = nullptr;
    QTextEdit* LogInfos = nullptr;
    QLabel* TimeCourse2NotUsed = nullptr;
    QLabel* TimeCourse3NotUsed = nullptr;
    QFrame* InputPanelFrm = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QLabel* ThresholdLbl = nullptr;
    QDoubleSpinBox* ThresholdSpBx = nullptr;
    // Spacers are not QObjects: they have no object name and findChild cannot find them, so this
    // member is the direct way to reach one.
    QSpacerItem* thresholdSpacer = nullptr;
    QDoubleSpinBox* ColorMaxThresholdSpBx = nullptr;
    QSpacerItem* thresholdPanelSpacer = nullptr;
    QHBoxLayout* hboxLayout2 = nullptr;
    QLabel* ClusterSizeLbl = nullptr;
    QSpinBox* ClusterSizeSpBx = nullptr;
    QSpacerItem* clusterPanelSpacer = nullptr;
    QHBoxLayout* hboxLayout3 = nullptr;
    QLabel* MultiSliceROISelectionLbl = nullptr;
    QSpinBox* MultiSliceROISelectionSpBx = nullptr;
    QSpacerItem* multiSlicePanelSpacer = nullptr;
    QLabel* TimeCourse1NotUsed = nullptr;
    QFrame* ContrastBackgroundGrpBx = nullptr;
    QVBoxLayout* vboxLayout = nullptr;
    QTreeWidget* ContrastList = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QCheckBox* ConjunctionOfContrastsOp = nullptr;
    QSpacerItem* contrastOptionsSpacer = nullptr;
    QCheckBox* TogglePluginMapsOp = nullptr;
    QPushButton* ToBeginBtn = nullptr;
    QPushButton* RecordBtn = nullptr;
    QPushButton* ToEndBtn = nullptr;
    QFrame* MenuBarFrm = nullptr;

    // Also sets the texts, so a separate first call of retranslateUi is not needed.
    void setupUi(QMainWindow* window);
    // Requires a completed setupUi.
    void retranslateUi(QMainWindow* window);
};
