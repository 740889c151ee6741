/*
 * Builds the post-processing form in code and turns the state of its widgets into a plain
 * PostprocessingChoices value. The constructor creates the groups from top to bottom and wires the
 * two buttons; after that the widgets themselves hold the state. Both the output names and the
 * check on GO start from a fresh call of choices(), so they see what is on the screen at that
 * moment. The members doc and interleavedEvenSlices are read but not set here, so a caller that
 * needs more than their defaults assigns them before using the form.
 */
#include "app/window/PostprocessingDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "core/MessageBoxes.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QVBoxLayout>

namespace {

// Fits widget classes whose constructor takes a text and a parent, such as QCheckBox or QLabel.
// QFrame has no such constructor, which is why the separator line is set up by hand. The widget
// keeps its own copy of the object name, so name need only last for the call.
template <typename Widget> Widget* namedWidget(QWidget* parent, const char* name, const QString& text) {
    auto* widget = new Widget(text, parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Each widget gets its group box or the dialog as parent, so Qt deletes them together. The parent
// also matters for the radio buttons: those with the same parent exclude one another, so moving
// one to another group box changes which buttons it switches off. No radio button is checked at
// the start.
PostprocessingDlg::PostprocessingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PostprocessingDlg"));
    setWindowTitle(QStringLiteral(" FMR Post-Processing"));
    resize(371, 399);
    setModal(true);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    SliceScanTimeCorrectionGrpBx =
        namedWidget<QGroupBox>(this, "SliceScanTimeCorrectionGrpBx", QStringLiteral("Slice scan time correction"));
    // An unchecked group box disables its children but leaves their check marks alone. choices()
    // can therefore report an interpolation or a slice order while sliceTiming is false, so those
    // fields count only together with sliceTiming.
    SliceScanTimeCorrectionGrpBx->setCheckable(true);
    SliceScanTimeCorrectionGrpBx->setChecked(true);
    auto* sliceLayout = new QHBoxLayout(SliceScanTimeCorrectionGrpBx);
    SSTCInterpolationGrpBx =
        namedWidget<QGroupBox>(SliceScanTimeCorrectionGrpBx, "SSTCInterpolationGrpBx", QStringLiteral("Interpolation"));
    SSTCInterpolationGrpBx->setFlat(true);
    auto* interpolationLayout = new QVBoxLayout(SSTCInterpolationGrpBx);
    m_LinearInterpolationForSCOp =
        namedWidget<QRadioButton>(SSTCInterpolationGrpBx, "m_LinearInterpolationForSCOp", QStringLiteral("Linear"));
    m_CubicSplineInterpolationForSCOp = namedWidget<QRadioButton>(
        SSTCInterpolationGrpBx, "m_CubicSplineInterpolationForSCOp", QStringLiteral("Cubic spline"));
    m_SincInterpolationForSCOp =
        namedWidget<QRadioButton>(SSTCInterpolationGrpBx, "m_SincInterpolationForSCOp", QStringLiteral("Sinc"));
    for (QWidget* w : {m_LinearInterpolationForSCOp, m_CubicSplineInterpolationForSCOp, m_SincInterpolationForSCOp})
        interpolationLayout->addWidget(w);
    SSTCSliceScanningOrderGrpBx = namedWidget<QGroupBox>(SliceScanTimeCorrectionGrpBx, "SSTCSliceScanningOrderGrpBx",
                                                         QStringLiteral("Slice scanning order"));
    SSTCSliceScanningOrderGrpBx->setFlat(true);
    auto* orderLayout = new QVBoxLayout(SSTCSliceScanningOrderGrpBx);
    // Check boxes do not exclude one another, so interleaved can be ticked together with a
    // direction. choices() passes on whatever combination is set.
    m_AscendingSliceSampling =
        namedWidget<QCheckBox>(SSTCSliceScanningOrderGrpBx, "m_AscendingSliceSampling", QStringLiteral("Ascending"));
    m_DescendingSliceSampling =
        namedWidget<QCheckBox>(SSTCSliceScanningOrderGrpBx, "m_DescendingSliceSampling", QStringLiteral("Descending"));
    m_InterleavedSliceSampling = namedWidget<QCheckBox>(SSTCSliceScanningOrderGrpBx, "m_InterleavedSliceSampling",
                                                        QStringLiteral("Interleaved"));
    for (QWidget* w : {m_AscendingSliceSampling, m_DescendingSliceSampling, m_InterleavedSliceSampling})
        orderLayout->addWidget(w);
    SSTCOptionsBtn =
        namedWidget<QPushButton>(SliceScanTimeCorrectionGrpBx, "SSTCOptionsBtn", QStringLiteral(" Options..."));
    sliceLayout->addWidget(SSTCInterpolationGrpBx);
    sliceLayout->addWidget(SSTCSliceScanningOrderGrpBx);
    sliceLayout->addWidget(SSTCOptionsBtn, 0, Qt::AlignBottom);
    layout->addWidget(SliceScanTimeCorrectionGrpBx);

    SpatialSmoothingParamsGrpBx =
        namedWidget<QGroupBox>(this, "SpatialSmoothingParamsGrpBx", QStringLiteral("Spatial smoothing"));
    SpatialSmoothingParamsGrpBx->setCheckable(true);
    SpatialSmoothingParamsGrpBx->setChecked(false);
    // Disabling the group box disables its contents too, so the user cannot tick it and
    // choices().spatialSmoothing stays false unless other code changes the box.
    SpatialSmoothingParamsGrpBx->setEnabled(false);
    auto* spatialLayout = new QGridLayout(SpatialSmoothingParamsGrpBx);
    // From here on some texts are plain literals that convert to QString implicitly, which does
    // not compile with QT_NO_CAST_FROM_ASCII.
    m_SpatialSmoothingIn3D = namedWidget<QCheckBox>(SpatialSmoothingParamsGrpBx, "m_SpatialSmoothingIn3D", "3D");
    m_SpatialSmoothingIn2D = namedWidget<QCheckBox>(SpatialSmoothingParamsGrpBx, "m_SpatialSmoothingIn2D", "2D");
    m_SpatialGaussInPixel = namedWidget<QCheckBox>(SpatialSmoothingParamsGrpBx, "m_SpatialGaussInPixel", "Pixel");
    m_SpatialGaussInMm = namedWidget<QCheckBox>(SpatialSmoothingParamsGrpBx, "m_SpatialGaussInMm", "mm");
    FWHMSpatialGaussLbl = namedWidget<QLabel>(SpatialSmoothingParamsGrpBx, "FWHMSpatialGaussLbl", "FWHM:");
    m_SpatialSmoothingFWHMValue = new QLineEdit(SpatialSmoothingParamsGrpBx);
    m_SpatialSmoothingFWHMValue->setObjectName(QStringLiteral("m_SpatialSmoothingFWHMValue"));
    m_SpatialSmoothingFWHMValue->setMaximumWidth(45);
    SpatialSmoothingFWHMLbl =
        namedWidget<QLabel>(SpatialSmoothingParamsGrpBx, "SpatialSmoothingFWHMLbl", "Gaussian filter");
    m_SpatialSmoothingInSpaceDomain =
        namedWidget<QCheckBox>(SpatialSmoothingParamsGrpBx, "m_SpatialSmoothingInSpaceDomain", "Space domain");
    m_SpatialSmoothingInFrequencyDomain =
        namedWidget<QCheckBox>(SpatialSmoothingParamsGrpBx, "m_SpatialSmoothingInFrequencyDomain", "Frequency domain");
    spatialLayout->addWidget(SpatialSmoothingFWHMLbl, 0, 0);
    spatialLayout->addWidget(FWHMSpatialGaussLbl, 0, 1);
    spatialLayout->addWidget(m_SpatialSmoothingFWHMValue, 0, 2);
    spatialLayout->addWidget(m_SpatialGaussInPixel, 0, 3);
    spatialLayout->addWidget(m_SpatialGaussInMm, 0, 4);
    spatialLayout->addWidget(m_SpatialSmoothingIn3D, 1, 0);
    spatialLayout->addWidget(m_SpatialSmoothingIn2D, 1, 1);
    // Spans columns 2 and 3, so the frequency box next to it lands in column 4, below "mm".
    spatialLayout->addWidget(m_SpatialSmoothingInSpaceDomain, 1, 2, 1, 2);
    spatialLayout->addWidget(m_SpatialSmoothingInFrequencyDomain, 1, 4);
    layout->addWidget(SpatialSmoothingParamsGrpBx);

    TemporalSmoothingParamsGrpBx =
        namedWidget<QGroupBox>(this, "TemporalSmoothingParamsGrpBx", QStringLiteral("Temporal filtering"));
    TemporalSmoothingParamsGrpBx->setCheckable(true);
    TemporalSmoothingParamsGrpBx->setChecked(true);
    auto* temporalLayout = new QGridLayout(TemporalSmoothingParamsGrpBx);
    m_TemporalHighPassFilter =
        namedWidget<QCheckBox>(TemporalSmoothingParamsGrpBx, "m_TemporalHighPassFilter", "High-pass (FFT):");
    // The field starts empty and has no validator, so any text can be typed. It reaches choices()
    // unconverted and is judged when GO is pressed.
    m_TemporalHighPassFilterValue = new QLineEdit(TemporalSmoothingParamsGrpBx);
    m_TemporalHighPassFilterValue->setObjectName(QStringLiteral("m_TemporalHighPassFilterValue"));
    m_TemporalHighPassFilterValue->setMinimumWidth(55);
    HighPassFilterUnitLbl = namedWidget<QLabel>(TemporalSmoothingParamsGrpBx, "HighPassFilterUnitLbl", "cycles");
    HighPassFilterOptionsBtn =
        namedWidget<QPushButton>(TemporalSmoothingParamsGrpBx, "HighPassFilterOptionsBtn", " Options...");
    // A push button in a dialog is auto-default and takes over the Enter key while it has the
    // focus; this keeps the key with GO.
    HighPassFilterOptionsBtn->setAutoDefault(false);
    m_LinearTrendRemoval = namedWidget<QCheckBox>(TemporalSmoothingParamsGrpBx, "m_LinearTrendRemoval", "Linear trend");
    line = new QFrame(TemporalSmoothingParamsGrpBx);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_TemporalGaussianSmoothing =
        namedWidget<QCheckBox>(TemporalSmoothingParamsGrpBx, "m_TemporalGaussianSmoothing", "Gaussian - FWHM:");
    m_TemporalSmoothingFWHMValue = new QLineEdit(TemporalSmoothingParamsGrpBx);
    m_TemporalSmoothingFWHMValue->setObjectName(QStringLiteral("m_TemporalSmoothingFWHMValue"));
    m_TemporalSmoothingFWHMValue->setMinimumWidth(55);
    m_TemporalSmoothingFWHMInDataPoints =
        namedWidget<QRadioButton>(TemporalSmoothingParamsGrpBx, "m_TemporalSmoothingFWHMInDataPoints", "data points");
    m_TemporalSmoothingFWHMInSeconds =
        namedWidget<QRadioButton>(TemporalSmoothingParamsGrpBx, "m_TemporalSmoothingFWHMInSeconds", "secs");
    temporalLayout->addWidget(m_TemporalHighPassFilter, 0, 0);
    temporalLayout->addWidget(m_TemporalHighPassFilterValue, 0, 1);
    temporalLayout->addWidget(HighPassFilterUnitLbl, 0, 2);
    temporalLayout->addWidget(HighPassFilterOptionsBtn, 0, 3);
    temporalLayout->addWidget(m_LinearTrendRemoval, 1, 0);
    temporalLayout->addWidget(line, 2, 0, 1, 4);
    temporalLayout->addWidget(m_TemporalGaussianSmoothing, 3, 0);
    temporalLayout->addWidget(m_TemporalSmoothingFWHMValue, 3, 1);
    temporalLayout->addWidget(m_TemporalSmoothingFWHMInDataPoints, 3, 2);
    temporalLayout->addWidget(m_TemporalSmoothingFWHMInSeconds, 3, 3);
    layout->addWidget(TemporalSmoothingParamsGrpBx);

    RerunGLMOp = namedWidget<QCheckBox>(this, "RerunGLMOp", QStringLiteral("Rerun GLM after postprocessing"));
    // This state is not part of PostprocessingChoices; a caller that wants it reads the box
    // itself.
    RerunGLMOp->setChecked(true);
    layout->addWidget(RerunGLMOp);
    auto* buttons = new QHBoxLayout;
    CancelBtn = namedWidget<QPushButton>(this, "CancelBtn", QStringLiteral("Cancel"));
    GoBtn = namedWidget<QPushButton>(this, "GoBtn", QStringLiteral("GO"));
    // Enter in one of the line edits presses GO, and so runs the check in accept().
    GoBtn->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addWidget(GoBtn);
    layout->addLayout(buttons);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The base-class address is enough here: a call through a pointer to a virtual member reaches
    // the override, so GO runs the check in PostprocessingDlg::accept().
    connect(GoBtn, &QPushButton::clicked, this, &QDialog::accept);

    // Their dialogs are not part of the program.
    SSTCOptionsBtn->hide();
    // A hidden widget takes no room in its layout, so the two buttons leave no gap while their
    // member pointers stay valid.
    HighPassFilterOptionsBtn->hide();
}

// Reads the widgets anew on each call and changes none of them. The numbers are handed over as
// typed, so neither parsing nor a range check happens here.
PostprocessingChoices PostprocessingDlg::choices() const {
    PostprocessingChoices c;
    c.sliceTiming = SliceScanTimeCorrectionGrpBx->isChecked();
    // Linear has no field of its own: it shows as sinc and cubicSpline both being false, which is
    // also the result while no interpolation button is checked.
    c.sinc = m_SincInterpolationForSCOp->isChecked();
    c.cubicSpline = m_CubicSplineInterpolationForSCOp->isChecked();
    c.ascending = m_AscendingSliceSampling->isChecked();
    c.descending = m_DescendingSliceSampling->isChecked();
    c.interleaved = m_InterleavedSliceSampling->isChecked();
    // This comes from the member the caller sets and not from a widget, since the form does not
    // ask for it.
    c.evenSlices = interleavedEvenSlices;
    c.spatialSmoothing = SpatialSmoothingParamsGrpBx->isChecked();
    // Of each pair of opposite boxes just one is read. The frequency-domain, 3D and pixel boxes do
    // not appear in the result; choosing them shows merely as false in spaceDomain, smoothing2D
    // and smoothingInMm.
    c.spaceDomain = m_SpatialSmoothingInSpaceDomain->isChecked();
    c.smoothing2D = m_SpatialSmoothingIn2D->isChecked();
    c.smoothingInMm = m_SpatialGaussInMm->isChecked();
    c.spatialFWHMText = m_SpatialSmoothingFWHMValue->text();
    c.temporalFiltering = TemporalSmoothingParamsGrpBx->isChecked();
    c.linearTrend = m_LinearTrendRemoval->isChecked();
    c.highPass = m_TemporalHighPassFilter->isChecked();
    c.highPassText = m_TemporalHighPassFilterValue->text();
    c.temporalGaussian = m_TemporalGaussianSmoothing->isChecked();
    // False stands for data points, and also for the state in which neither unit button is
    // checked.
    c.temporalFWHMInSeconds = m_TemporalSmoothingFWHMInSeconds->isChecked();
    c.temporalFWHMText = m_TemporalSmoothingFWHMValue->text();
    return c;
}

// Extends the caller's two strings in place, using the choices as they stand now. The check of
// accept() is not repeated, so before GO has succeeded the names may be built from texts that
// would be refused.
void PostprocessingDlg::makeOutputNames(QString& fmrName, QString& prefix) const {
    makePostprocessingNames(choices(), fmrName, prefix);
}

void PostprocessingDlg::accept() {
    // doc starts as null, so it is tested before use. Without a document the volume count is
    // passed as -1, which no real run can have.
    const QString problem = postprocessingChoicesProblem(choices(), doc ? doc->NrOfVolumes : -1);
    if (!problem.isEmpty()) {
        warningMessageBox(problem);
        return;
    }
    // The base class closes the dialog and makes exec() return Accepted, so a caller that sees
    // this result knows the choices passed the check above.
    QDialog::accept();
}
