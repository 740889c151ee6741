#pragma once
// The protocol editor's companion window: the protocol as a time axis of time points, divided
// into segments or covered by the conditions' intervals as coloured blocks. A click selects the
// whole segment around the clicked time point; the editor turns the selected runs into intervals.

#include <QDialog>
#include <QVector>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class RenderArea;
class StimulationProtocolDlg;

class Ui_ProtocolTimeCoursePlotDlg {
public:
    QVBoxLayout* vboxLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QGroupBox* TCSegmGrpBx = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QHBoxLayout* hboxLayout2 = nullptr;
    QLabel* SegSizeLbl = nullptr;
    QSpinBox* m_SegmentSize = nullptr;
    QHBoxLayout* hboxLayout3 = nullptr;
    QLabel* SegmOffsetLbl = nullptr;
    QSpinBox* m_SegmentOffset = nullptr;
    QCheckBox* m_UseProtocol = nullptr;
    QVBoxLayout* vboxLayout1 = nullptr;
    QHBoxLayout* hboxLayout4 = nullptr;
    QPushButton* ClearBtn = nullptr;
    QPushButton* RedrawBtn = nullptr;
    QPushButton* QuitBtn = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

namespace Ui {
class ProtocolTimeCoursePlotDlg : public Ui_ProtocolTimeCoursePlotDlg {};
} // namespace Ui

class ProtocolTimeCoursePlotDlg : public QDialog, public Ui::ProtocolTimeCoursePlotDlg {
    Q_OBJECT

public:
    explicit ProtocolTimeCoursePlotDlg(QWidget* parent = nullptr);
    ~ProtocolTimeCoursePlotDlg() override;

    RenderArea* canvas = nullptr;
    StimulationProtocolDlg* editor = nullptr; // not owned
    int nrOfTimePoints = 0;
    QVector<float> selectedPoints; // per time point: -1.0 unselected, 0.5 selected

    // Takes the editor's number of time points and conditions; clears the selection.
    void updateFromProtocol();
    void drawTimeCourse();

public Q_SLOTS:
    void clearPlot();
    void init();
    void destroy();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
