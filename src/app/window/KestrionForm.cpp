/*
 * Builds the main window's widgets in code and then fills in their texts. Small helpers create a
 * widget, name it and give it a start position, while widgets inside the two framed panels are
 * placed by box layouts instead. The window or a panel becomes the Qt parent of each widget and so
 * owns it; the pointers in the form are only for access. Creation must come first, then the texts,
 * then the connection of slots by name, since the later steps rely on the widgets and their object
 * names.
 */
#include "app/window/KestrionForm.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Creates a widget of the requested type as a child of the parent, so the parent deletes it. The
// object name matters beyond debugging: findChild and connectSlotsByName look widgets up by it, so
// renaming one can break a lookup without a compile error.
template <typename Widget> Widget* placed(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

// The start size is 16 by 30 pixels; callers choose only the position.
QScrollBar* verticalScrollBar(QWidget* parent, const char* name, int x, int y) {
    auto* bar = placed<QScrollBar>(parent, name, x, y, 16, 30);
    bar->setOrientation(Qt::Vertical);
    return bar;
}

QLineEdit* runNameLine(QWidget* parent, const char* name, int x, int y) {
    auto* line = placed<QLineEdit>(parent, name, x, y, 321, 19);
    line->setReadOnly(true);
    return line;
}

// All buttons of this row share y 65 and the size 85 by 40, so only x varies. With x at 30, 120
// and 210 the gap between neighbours is 90 - 85 = 5 pixels. NoFocus keeps a click from moving the
// keyboard focus to the button, so key presses continue to go where they went before.
QPushButton* topRowButton(QWidget* parent, const char* name, int x, bool checkable, bool flat) {
    auto* button = placed<QPushButton>(parent, name, x, 65, 85, 40);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(checkable);
    button->setFlat(flat);
    return button;
}

// Gets no geometry because a row layout places it. Right alignment puts the text next to the input
// that follows it in the row.
QLabel* panelLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Only the lower limit is set, so Qt's default upper limit of 99 applies and the box accepts 1 to
// 99.
QSpinBox* panelSpinBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaximumWidth(45);
    box->setMinimum(1);
    box->setValue(1);
    return box;
}

// The layout starts without a parent and is owned by nobody until addLayout puts it into another
// layout. Each row made here must therefore be added to one.
QHBoxLayout* rowLayout(const char* name, int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Call once per window, before any member of the form is used. The order of creation also decides
// the stacking of overlapping siblings, later ones on top, and the default tab order, so moving a
// block can change behaviour.
void Ui_Kestrion::setupUi(QMainWindow* window) {
    // A name the caller has already set is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Kestrion"));
    window->resize(1024, 768);
    window->setAutoFillBackground(true);

    ImageView = placed<QLabel>(window, "ImageView", 28, 104, 576, 576);
    // While disabled, the label handles no mouse or key input of its own.
    ImageView->setEnabled(false);
    MultiRunTC1ScrollBar = verticalScrollBar(window, "MultiRunTC1ScrollBar", 950, 194);
    MultiRunTC2 = runNameLine(window, "MultiRunTC2", 630, 303);
    MultiRunTC2ScrollBar = verticalScrollBar(window, "MultiRunTC2ScrollBar", 950, 324);
    MultiRunTC3 = runNameLine(window, "MultiRunTC3", 630, 434);
    MultiRunTC3ScrollBar = verticalScrollBar(window, "MultiRunTC3ScrollBar", 950, 454);
    AutoStartRunBtn = topRowButton(window, "AutoStartRunBtn", 526, true, false);
    AutoAdvanceRunBtn = topRowButton(window, "AutoAdvanceRunBtn", 437, true, false);
    ReloadDataBtn = topRowButton(window, "ReloadDataBtn", 348, false, false);
    // The row is not created from left to right. By x it reads EPISlicesBtn 40, EPISlices3DBtn 70,
    // VMRBtn 110, LeftHemiBtn 140 and RightHemiBtn 170: steps of 30, with a wider step of 40
    // between the EPI pair and the rest.
    VMRBtn = placed<QToolButton>(window, "VMRBtn", 110, 730, 22, 25);
    LeftHemiBtn = placed<QToolButton>(window, "LeftHemiBtn", 140, 730, 22, 25);
    EPISlicesBtn = placed<QToolButton>(window, "EPISlicesBtn", 40, 730, 22, 25);
    EPISlices3DBtn = placed<QToolButton>(window, "EPISlices3DBtn", 70, 730, 22, 25);
    RightHemiBtn = placed<QToolButton>(window, "RightHemiBtn", 170, 730, 22, 25);
    MultiRunTC1 = runNameLine(window, "MultiRunTC1", 630, 173);
    LogInfos = placed<QTextEdit>(window, "LogInfos", 632, 586, 315, 103);
    LogInfos->setFrameShape(QFrame::NoFrame);
    LogInfos->setReadOnly(true);
    // The three time course areas repeat at steps of 130 pixels: these labels start at y 196, 326
    // and 456, each with its scroll bar 2 pixels higher at x 950. They end at 632 + 315 = 947,
    // which leaves 3 pixels before the bar. Move label, bar and name line together.
    TimeCourse2NotUsed = placed<QLabel>(window, "TimeCourse2NotUsed", 632, 326, 315, 103);
    TimeCourse3NotUsed = placed<QLabel>(window, "TimeCourse3NotUsed", 632, 456, 315, 103);

    InputPanelFrm = placed<QFrame>(window, "InputPanelFrm", 550, 720, 451, 40);
    InputPanelFrm->setFrameShape(QFrame::NoFrame);
    InputPanelFrm->setFrameShadow(QFrame::Raised);
    // Passing the frame to the constructor installs this as the frame's layout, which from then on
    // sets the geometry of the panel's contents.
    hboxLayout = new QHBoxLayout(InputPanelFrm);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(4);
    // Margins of 11 in a frame of 451 by 40 leave 429 by 18 pixels for the inputs.
    hboxLayout->setContentsMargins(11, 11, 11, 11);
    hboxLayout1 = rowLayout("hboxLayout1", 4);
    ThresholdLbl = panelLabel(InputPanelFrm, "ThresholdLbl");
    hboxLayout1->addWidget(ThresholdLbl);
    ThresholdSpBx = new QDoubleSpinBox(InputPanelFrm);
    ThresholdSpBx->setObjectName(QStringLiteral("ThresholdSpBx"));
    ThresholdSpBx->setMaximumWidth(45);
    ThresholdSpBx->setDecimals(1);
    // One arrow click moves the value by 0.2, for example from 3.0 to 3.2.
    ThresholdSpBx->setSingleStep(0.2);
    ThresholdSpBx->setValue(3.0);
    hboxLayout1->addWidget(ThresholdSpBx);
    // The expanding spacer takes up spare width between the two threshold boxes. A layout owns the
    // items added to it, so spacers need no deletion.
    thresholdSpacer = new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout1->addItem(thresholdSpacer);
    ColorMaxThresholdSpBx = new QDoubleSpinBox(InputPanelFrm);
    ColorMaxThresholdSpBx->setObjectName(QStringLiteral("ColorMaxThresholdSpBx"));
    ColorMaxThresholdSpBx->setMaximumWidth(45);
    ColorMaxThresholdSpBx->setDecimals(1);
    // The range has to be set explicitly because Qt's default maximum of 99.99 lies below 100. The
    // step stays at Qt's default of 1.0, unlike the 0.2 of the box before it.
    ColorMaxThresholdSpBx->setRange(1.0, 100.0);
    ColorMaxThresholdSpBx->setValue(10.0);
    hboxLayout1->addWidget(ColorMaxThresholdSpBx);
    hboxLayout->addLayout(hboxLayout1);
    thresholdPanelSpacer = new QSpacerItem(6, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    hboxLayout->addItem(thresholdPanelSpacer);
    hboxLayout2 = rowLayout("hboxLayout2", 4);
    ClusterSizeLbl = panelLabel(InputPanelFrm, "ClusterSizeLbl");
    hboxLayout2->addWidget(ClusterSizeLbl);
    ClusterSizeSpBx = panelSpinBox(InputPanelFrm, "ClusterSizeSpBx");
    // Replaces the start value 1 given by panelSpinBox; the lower limit remains 1.
    ClusterSizeSpBx->setValue(3);
    hboxLayout2->addWidget(ClusterSizeSpBx);
    hboxLayout->addLayout(hboxLayout2);
    clusterPanelSpacer = new QSpacerItem(6, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    hboxLayout->addItem(clusterPanelSpacer);
    hboxLayout3 = rowLayout("hboxLayout3", 4);
    MultiSliceROISelectionLbl = panelLabel(InputPanelFrm, "MultiSliceROISelectionLbl");
    hboxLayout3->addWidget(MultiSliceROISelectionLbl);
    MultiSliceROISelectionSpBx = panelSpinBox(InputPanelFrm, "MultiSliceROISelectionSpBx");
    hboxLayout3->addWidget(MultiSliceROISelectionSpBx);
    hboxLayout->addLayout(hboxLayout3);
    multiSlicePanelSpacer = new QSpacerItem(3, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout->addItem(multiSlicePanelSpacer);

    TimeCourse1NotUsed = placed<QLabel>(window, "TimeCourse1NotUsed", 632, 196, 315, 103);
    ContrastBackgroundGrpBx = placed<QFrame>(window, "ContrastBackgroundGrpBx", 628, 30, 331, 138);
    ContrastBackgroundGrpBx->setFrameShape(QFrame::WinPanel);
    ContrastBackgroundGrpBx->setFrameShadow(QFrame::Sunken);
    vboxLayout = new QVBoxLayout(ContrastBackgroundGrpBx);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(5, 5, 5, 5);
    ContrastList = new QTreeWidget(ContrastBackgroundGrpBx);
    ContrastList->setObjectName(QStringLiteral("ContrastList"));
    // The column count must match the four header labels set in retranslateUi.
    ContrastList->setColumnCount(4);
    vboxLayout->addWidget(ContrastList);
    horizontalLayout = rowLayout("horizontalLayout", 0);
    // The check boxes take the frame as their parent directly, because the row has no parent yet
    // that could supply one.
    ConjunctionOfContrastsOp = new QCheckBox(ContrastBackgroundGrpBx);
    ConjunctionOfContrastsOp->setObjectName(QStringLiteral("ConjunctionOfContrastsOp"));
    horizontalLayout->addWidget(ConjunctionOfContrastsOp);
    contrastOptionsSpacer = new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(contrastOptionsSpacer);
    TogglePluginMapsOp = new QCheckBox(ContrastBackgroundGrpBx);
    TogglePluginMapsOp->setObjectName(QStringLiteral("TogglePluginMapsOp"));
    horizontalLayout->addWidget(TogglePluginMapsOp);
    // From here the column layout owns the row and places it beneath the list.
    vboxLayout->addLayout(horizontalLayout);

    ToBeginBtn = topRowButton(window, "ToBeginBtn", 30, false, true);
    RecordBtn = topRowButton(window, "RecordBtn", 120, false, true);
    ToEndBtn = topRowButton(window, "ToEndBtn", 210, false, true);
    MenuBarFrm = placed<QFrame>(window, "MenuBarFrm", 30, 34, 265, 23);
    MenuBarFrm->setFrameShape(QFrame::Panel);
    MenuBarFrm->setLineWidth(1);
    MenuBarFrm->setMidLineWidth(0);

    // Must follow the creation of all widgets, because it dereferences their pointers without
    // checking them.
    retranslateUi(window);
    // Qt connects slots of the window named on_objectName_signalName to the child with that object
    // name. Children created or named after this call would not be connected.
    QMetaObject::connectSlotsByName(window);
}

// Sets texts and tool tips only, never geometry or values, so it can be repeated after a language
// change without losing what the user has entered.
void Ui_Kestrion::retranslateUi(QMainWindow* window) {
    // The context string is part of the key for a translation lookup; changing it would make
    // existing translations under that context miss.
    auto tr = [](const char* text) { return QCoreApplication::translate("Kestrion", text); };
    window->setWindowTitle(tr(" Kestrion"));
    ImageView->setText(QString());
    AutoStartRunBtn->setToolTip(tr(" Immediately start processing of a selected run "));
    AutoStartRunBtn->setText(tr("Auto-Start"));
    AutoAdvanceRunBtn->setToolTip(
        tr(" Automatically switch to unprocessed run as soon as new data becomes available  "));
    AutoAdvanceRunBtn->setText(tr("Auto-Advance"));
    ReloadDataBtn->setToolTip(tr(" Reload previously recorded and processed data from disk "));
    ReloadDataBtn->setText(tr("Reload Data"));
    // These buttons carry no text in any language.
    for (QToolButton* button : {VMRBtn, LeftHemiBtn, EPISlicesBtn, EPISlices3DBtn, RightHemiBtn})
        button->setText(QString());
    TimeCourse1NotUsed->setText(QString());
    ThresholdLbl->setText(tr("Threshold:"));
    ClusterSizeLbl->setText(tr("ClusterSize:"));
    MultiSliceROISelectionLbl->setText(tr("MultiSliceROIs:"));
    // The labels are assigned by position, so their order is the column order.
    ContrastList->setHeaderLabels({tr("Contrast"), tr(">"), tr("<"), tr("Color")});
    ConjunctionOfContrastsOp->setText(tr("Conjunction"));
    TogglePluginMapsOp->setText(tr("Show plugin maps"));
    ToBeginBtn->setToolTip(tr(" Go to previous run "));
    ToBeginBtn->setText(QString());
    RecordBtn->setToolTip(tr(" Start real-time analysis "));
    RecordBtn->setText(QString());
    ToEndBtn->setToolTip(tr(" Go to next run "));
    ToEndBtn->setText(QString());
}
