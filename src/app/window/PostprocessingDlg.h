#pragma once
// The options of post-processing a stored run: slice scan-time correction, the temporal high-pass
// filter and the rerun of the GLM. The spatial smoothing group stays disabled (no processing
// behind it); the linear-trend and temporal Gaussian options only name the output.

#include "realtime/postprocessing/PostprocessingNames.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QtMendrelDoc;

class PostprocessingDlg : public QDialog {
    Q_OBJECT

public:
    explicit PostprocessingDlg(QWidget* parent = nullptr);

    QGroupBox* SliceScanTimeCorrectionGrpBx = nullptr;
    QGroupBox* SSTCInterpolationGrpBx = nullptr;
    QRadioButton* m_LinearInterpolationForSCOp = nullptr;
    QRadioButton* m_CubicSplineInterpolationForSCOp = nullptr;
    QRadioButton* m_SincInterpolationForSCOp = nullptr;
    QGroupBox* SSTCSliceScanningOrderGrpBx = nullptr;
    QCheckBox* m_AscendingSliceSampling = nullptr;
    QCheckBox* m_DescendingSliceSampling = nullptr;
    QCheckBox* m_InterleavedSliceSampling = nullptr;
    QPushButton* SSTCOptionsBtn = nullptr;
    QGroupBox* SpatialSmoothingParamsGrpBx = nullptr;
    QCheckBox* m_SpatialSmoothingIn3D = nullptr;
    QCheckBox* m_SpatialSmoothingIn2D = nullptr;
    QCheckBox* m_SpatialGaussInPixel = nullptr;
    QCheckBox* m_SpatialGaussInMm = nullptr;
    QLabel* FWHMSpatialGaussLbl = nullptr;
    QLineEdit* m_SpatialSmoothingFWHMValue = nullptr;
    QLabel* SpatialSmoothingFWHMLbl = nullptr;
    QCheckBox* m_SpatialSmoothingInSpaceDomain = nullptr;
    QCheckBox* m_SpatialSmoothingInFrequencyDomain = nullptr;
    QGroupBox* TemporalSmoothingParamsGrpBx = nullptr;
    QCheckBox* m_TemporalHighPassFilter = nullptr;
    QLineEdit* m_TemporalHighPassFilterValue = nullptr;
    QLabel* HighPassFilterUnitLbl = nullptr;
    QPushButton* HighPassFilterOptionsBtn = nullptr;
    QCheckBox* m_LinearTrendRemoval = nullptr;
    QFrame* line = nullptr;
    QCheckBox* m_TemporalGaussianSmoothing = nullptr;
    QLineEdit* m_TemporalSmoothingFWHMValue = nullptr;
    QRadioButton* m_TemporalSmoothingFWHMInDataPoints = nullptr;
    QRadioButton* m_TemporalSmoothingFWHMInSeconds = nullptr;
    QCheckBox* RerunGLMOp = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* GoBtn = nullptr;

    QtMendrelDoc* doc = nullptr;
    bool interleavedEvenSlices = false; // an even slice count: interleaved acquisition starts with the second slice

    // The dialog's choices as the name builder reads them.
    PostprocessingChoices choices() const;
    // fmrName and prefix gain the suffixes of the chosen steps.
    void makeOutputNames(QString& fmrName, QString& prefix) const;

    // GO: numbers that cannot be used are refused with a message naming the field, and the dialog
    // stays open with what was typed.
    void accept() override;
};
