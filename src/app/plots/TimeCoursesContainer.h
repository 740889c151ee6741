#pragma once
// The grid window that arranges all ROI windows of the functional document, switches them between
// time courses, betas or both, and holds the common y range of the beta plots.

#include <QWidget>

class QDialog;
class QGridLayout;
class QRadioButton;
class QSpinBox;

class TimeCoursesContainer : public QWidget {
    Q_OBJECT

public:
    explicit TimeCoursesContainer(QWidget* parent = nullptr);
    ~TimeCoursesContainer() override;

    QGridLayout* gridLayout = nullptr;
    QSpinBox* nrOfRowsSpinBox = nullptr;
    QRadioButton* showTCsRadio = nullptr;
    QRadioButton* showBetasRadio = nullptr;
    QRadioButton* showBothRadio = nullptr;
    QDialog* optionsDialog = nullptr;
    bool useCommonBetaRange = false;
    float commonBetaMin = 0.0f; // percent
    float commonBetaMax = 2.0f;

    // Places the ROI windows again with the current number of rows.
    void relayout();

public Q_SLOTS:
    void onNrOfRowsChanged(int rows);
    void onShowOnlyTCs();
    void onShowOnlyBetas();
    void onShowTCsAndBetas();
    void onOptions();
    void onCloseOptionsDlg();
    void onUseIndividualScalingForBetaPlots();
    void onUseCommonScalingForBetaPlots();
    void onChangeMinValSpBx(double value);
    void onChangeMaxValSpBx(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyDisplayMode(int mode);
    void redrawBetaPlots();
};
