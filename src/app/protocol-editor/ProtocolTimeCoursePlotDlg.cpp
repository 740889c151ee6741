/*
 * Draws a protocol as a time axis and lets the user select segments of it by clicking. Controls
 * and clicks only change values and call update(); the paint event then copies the spin boxes to
 * the shared segmentSize and segmentOffset, has the figure computed from plotInput and draws it
 * into the canvas's pixmap. Clicks are resolved with the same plotInput, so they match the
 * segments last drawn. The window refers to its editor without owning it and clears the editor's
 * plotWindow when it closes.
 */
#include "app/protocol-editor/ProtocolTimeCoursePlotDlg.h"

#include "protocol/ProtocolPlotFigure.h"
#include "protocol/PrtFile.h"
#include "app/plots/RenderArea.h"
#include "app/protocol-editor/StimulationProtocolDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

// Builds one row, with the segmentation group on the left and the buttons on the right, inside
// vboxLayout. The constructor relies on vboxLayout to put the canvas above that row.
void Ui_ProtocolTimeCoursePlotDlg::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ProtocolTimeCoursePlotDlg"));
    dialog->resize(703, 72);
    dialog->setSizeGripEnabled(true);
    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));

    TCSegmGrpBx = new QGroupBox(dialog);
    TCSegmGrpBx->setObjectName(QStringLiteral("TCSegmGrpBx"));
    hboxLayout1 = new QHBoxLayout(TCSegmGrpBx);
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout2 = new QHBoxLayout();
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    hboxLayout2->setSpacing(6);
    hboxLayout2->setContentsMargins(0, 0, 0, 0);
    SegSizeLbl = new QLabel(TCSegmGrpBx);
    SegSizeLbl->setObjectName(QStringLiteral("SegSizeLbl"));
    m_SegmentSize = new QSpinBox(TCSegmGrpBx);
    m_SegmentSize->setObjectName(QStringLiteral("m_SegmentSize"));
    m_SegmentSize->setMinimumWidth(50);
    // The minimum of 1 keeps an empty segment size out of the figure's input.
    m_SegmentSize->setRange(1, 32000);
    hboxLayout2->addWidget(SegSizeLbl);
    hboxLayout2->addWidget(m_SegmentSize);
    hboxLayout1->addLayout(hboxLayout2);
    hboxLayout1->addItem(new QSpacerItem(18, 9, QSizePolicy::Fixed, QSizePolicy::Minimum));
    hboxLayout3 = new QHBoxLayout();
    hboxLayout3->setObjectName(QStringLiteral("hboxLayout3"));
    hboxLayout3->setSpacing(6);
    hboxLayout3->setContentsMargins(0, 0, 0, 0);
    SegmOffsetLbl = new QLabel(TCSegmGrpBx);
    SegmOffsetLbl->setObjectName(QStringLiteral("SegmOffsetLbl"));
    m_SegmentOffset = new QSpinBox(TCSegmGrpBx);
    m_SegmentOffset->setObjectName(QStringLiteral("m_SegmentOffset"));
    m_SegmentOffset->setMinimumWidth(50);
    m_SegmentOffset->setRange(0, 1000);
    hboxLayout3->addWidget(SegmOffsetLbl);
    hboxLayout3->addWidget(m_SegmentOffset);
    hboxLayout1->addLayout(hboxLayout3);
    hboxLayout1->addItem(new QSpacerItem(19, 8, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_UseProtocol = new QCheckBox(TCSegmGrpBx);
    m_UseProtocol->setObjectName(QStringLiteral("m_UseProtocol"));
    hboxLayout1->addWidget(m_UseProtocol);
    hboxLayout->addWidget(TCSegmGrpBx);

    vboxLayout1 = new QVBoxLayout();
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->addItem(new QSpacerItem(241, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    hboxLayout4 = new QHBoxLayout();
    hboxLayout4->setObjectName(QStringLiteral("hboxLayout4"));
    ClearBtn = new QPushButton(dialog);
    ClearBtn->setObjectName(QStringLiteral("ClearBtn"));
    // Clear and Redraw are not auto-default, so Enter in a spin box does not press them; Quit is
    // the auto-default button.
    ClearBtn->setAutoDefault(false);
    RedrawBtn = new QPushButton(dialog);
    RedrawBtn->setObjectName(QStringLiteral("RedrawBtn"));
    RedrawBtn->setAutoDefault(false);
    RedrawBtn->setDefault(false);
    QuitBtn = new QPushButton(dialog);
    QuitBtn->setObjectName(QStringLiteral("QuitBtn"));
    QuitBtn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QuitBtn->setAutoDefault(true);
    hboxLayout4->addWidget(ClearBtn);
    hboxLayout4->addWidget(RedrawBtn);
    hboxLayout4->addWidget(QuitBtn);
    vboxLayout1->addLayout(hboxLayout4);
    hboxLayout->addLayout(vboxLayout1);
    vboxLayout->addLayout(hboxLayout);
    // The texts come last because retranslateUi writes to widgets that must already exist.
    retranslateUi(dialog);
}

void Ui_ProtocolTimeCoursePlotDlg::retranslateUi(QDialog* dialog) {
    // This class is no QObject and has no tr() of its own, so the helper looks texts up under the
    // dialog's context.
    const auto tr = [](const char* text) { return QCoreApplication::translate("ProtocolTimeCoursePlotDlg", text); };
    dialog->setWindowTitle(tr(" Time Course Plot [Stimulation Protocol]"));
    TCSegmGrpBx->setTitle(tr("Time course segmentation"));
    SegSizeLbl->setText(tr("Size:"));
    SegmOffsetLbl->setText(tr("Offset:"));
    m_UseProtocol->setText(tr("Use protocol"));
    ClearBtn->setText(tr("Clear"));
    RedrawBtn->setText(tr("Redraw"));
    QuitBtn->setText(tr("Quit"));
}

// Order matters: setupUi creates the layout and the spin boxes, the shared segment values fill
// them, and init() connects them afterwards, so this filling triggers no slot. As the segment
// values live outside the class, a new window starts with those last drawn.
ProtocolTimeCoursePlotDlg::ProtocolTimeCoursePlotDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    canvas = new RenderArea();
    canvas->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Adding the canvas to the layout also gives it the dialog as parent, which then deletes it.
    vboxLayout->insertWidget(0, canvas, 4);
    m_SegmentSize->setRange(1, 32000);
    m_SegmentSize->setValue(segmentSize);
    m_SegmentOffset->setRange(0, 1000);
    m_SegmentOffset->setValue(segmentOffset);
    init();
    // Closing deletes the window, so closeEvent has to clear the editor's pointer first.
    setAttribute(Qt::WA_DeleteOnClose);
}

ProtocolTimeCoursePlotDlg::~ProtocolTimeCoursePlotDlg() = default;

// Called once, by the constructor; a second call would double the connections. The controls only
// ask for a repaint, because drawTimeCourse reads their values itself.
void ProtocolTimeCoursePlotDlg::init() {
    connect(QuitBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(RedrawBtn, &QPushButton::clicked, this, qOverload<>(&QWidget::update));
    connect(ClearBtn, &QPushButton::clicked, this, &ProtocolTimeCoursePlotDlg::clearPlot);
    connect(m_UseProtocol, &QCheckBox::clicked, this, qOverload<>(&QWidget::update));
    connect(m_SegmentSize, &QSpinBox::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_SegmentOffset, &QSpinBox::valueChanged, this, qOverload<>(&QWidget::update));
}

// Detaches the window from its editor without closing it.
void ProtocolTimeCoursePlotDlg::destroy() {
    if (editor)
        editor->plotWindow = nullptr;
}

// Once plotWindow is null, the editor's refreshPlotWindow does nothing and slotTimeCoursePlot can
// open a new window.
void ProtocolTimeCoursePlotDlg::closeEvent(QCloseEvent* event) {
    if (editor)
        editor->plotWindow = nullptr;
    event->accept();
}

// Runs at each refresh from the editor, so a selection made by the user is lost and the check box
// follows whether there are conditions. The vector is resized before clearPlot, which resets only
// points that exist in it.
void ProtocolTimeCoursePlotDlg::updateFromProtocol() {
    if (!editor)
        return;
    m_UseProtocol->setChecked(editor->nrOfConditions() > 0);
    nrOfTimePoints = editor->getMaxTimePoint();
    selectedPoints.resize(nrOfTimePoints);
    clearPlot();
}

void ProtocolTimeCoursePlotDlg::clearPlot() {
    // The smaller of the two counts guards against a vector that does not match nrOfTimePoints.
    const int n = std::min(nrOfTimePoints, static_cast<int>(selectedPoints.size()));
    for (int i = 0; i < n; i++)
        selectedPoints[i] = -1.0f;
    update();
}

namespace {

QColor qColour(const std::array<int, 3>& c) {
    return QColor(c[0], c[1], c[2]);
}

// The result points into the window's selection and the editor's conditions, so it is for
// immediate use and must not outlive a change to either. Without an editor the time unit, TR and
// conditions keep their defaults.
ProtocolPlotInput plotInput(const ProtocolTimeCoursePlotDlg& window, int width, int height) {
    ProtocolPlotInput input;
    input.width = width;
    input.height = height;
    input.nrOfTimePoints = window.nrOfTimePoints;
    input.segmentSize = segmentSize;
    input.segmentOffset = segmentOffset;
    input.useProtocol = window.m_UseProtocol->isChecked();
    input.selectedPoints = &window.selectedPoints;
    if (window.editor) {
        input.resolutionOfTime = window.editor->protocol.resolutionOfTime;
        input.tr = window.editor->TR;
        input.conditions = &window.editor->protocol.conditions;
    }
    return input;
}

} // namespace

// Paints into the canvas's pixmap, not on the widget.
void ProtocolTimeCoursePlotDlg::drawTimeCourse() {
    const int W = canvas->width();
    const int H = canvas->height();
    // The pixmap is replaced only when the canvas size has changed. A canvas without width or
    // height gives a null pixmap, on which no painter can start.
    if (canvas->pixmap.size() != QSize(W, H))
        canvas->pixmap = QPixmap(W, H);
    QPainter painter;
    if (canvas->pixmap.isNull() || !painter.begin(&canvas->pixmap))
        return;
    QFont font(QApplication::font().family());
    font.setBold(true);
    const int pointSize = protocolPlotFontSize(W, H);
    if (pointSize >= 1)
        font.setPointSize(pointSize);
    painter.setFont(font);
    const int fontHeight = painter.fontMetrics().height();

    // This must precede plotInput, which reads the shared values and not the spin boxes.
    segmentSize = m_SegmentSize->value();
    segmentOffset = m_SegmentOffset->value();

    // Without an editor, colours and line width come from this default protocol; it must live as
    // long as the display reference.
    EditorProtocol defaults;
    const PrtHeader& display = editor ? static_cast<const PrtHeader&>(editor->protocol) : defaults;
    painter.fillRect(QRect(0, 0, W, H), qColour(display.backgroundColor));
    const ProtocolPlotFigure figure = protocolPlotFigure(plotInput(*this, W, H));
    // With no time points the plot is just the background.
    if (nrOfTimePoints == 0)
        return;

    painter.setPen(QPen(qColour(display.textColor), 1, Qt::SolidLine));
    for (const QLine& line : figure.frame)
        painter.drawLine(line);
    const int baseline = figure.labelBaseline(fontHeight);
    for (const ProtocolPlotFigure::Tick& tick : figure.ticks) {
        painter.drawLine(tick.line);
        const QString label = QString::asprintf("%i", tick.label);
        // Half the text width is taken off to centre the label: at labelX 200 a label 21 pixels
        // wide starts at 190.
        painter.drawText(tick.labelX - painter.fontMetrics().horizontalAdvance(label) / 2, baseline, label);
    }
    // The order sets what stays visible: blocks cover the segment lines, and the selection is
    // drawn over both.
    painter.setPen(QPen(QColor(150, 150, 180), 1, Qt::SolidLine));
    for (const QLine& line : figure.segmentLines)
        painter.drawLine(line);
    for (const ProtocolPlotFigure::Block& block : figure.blocks)
        painter.fillRect(block.rect, qColour(block.colour));
    painter.setPen(QPen(qColour(display.timeCourseColor), display.timeCourseThick, Qt::SolidLine));
    for (const QLine& line : figure.selectionLines)
        painter.drawLine(line);
}

// Qt paints a parent before its children, so the pixmap is renewed before the canvas paints
// itself.
void ProtocolTimeCoursePlotDlg::paintEvent(QPaintEvent*) {
    drawTimeCourse();
}

void ProtocolTimeCoursePlotDlg::mousePressEvent(QMouseEvent* event) {
    // The event position is relative to the dialog, while the figure is computed in canvas
    // coordinates.
    const QPoint at = canvas->mapFrom(this, event->position().toPoint());
    if (event->button() != Qt::LeftButton || at.x() < 0 || at.x() > canvas->width() || at.y() < 0 ||
        at.y() > canvas->height() || nrOfTimePoints < 1)
        return;
    // The clicked x becomes a segment, the segment is marked in selectedPoints, and the repaint
    // shows it.
    markSelection(selectedPoints, nrOfTimePoints,
                  segmentAtClick(plotInput(*this, canvas->width(), canvas->height()), at.x()));
    update();
}
