// After a run: post-processing of the functional document into a new project, the conjunction
// switch of the contrast maps, the ROI GLM report and the documentation.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/ContrastList.h"
#include "app/window/DocViewerMW.h"
#include "app/window/Kestrion.h"
#include "app/window/PostprocessingDlg.h"
#include "core/Geometry.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/FmrFile.h"
#include "realtime/postprocessing/SliceTimeCorrection.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

// Works in place on functionalDoc, outside an active run: the dialog's choices are checked,
// written into fields of the document and applied to its volumes, first slice timing, then the
// high-pass filter. The results are saved by lending the document new file names for the duration
// of the save and then putting the run's names back. A rerun GLM is followed by the contrast maps
// and the ROI plots, which build on it. The conjunction slot shares mapsChanged with this path and
// sets it before maps are computed again. What was done is collected in one outcome that feeds the
// final report.
void Kestrion::slotPostProcessData() {
    if (runActive || !functionalDoc)
        return;
    QtMendrelDoc* doc = functionalDoc;
    // Freed on every return path, but it must outlive exec(): makeOutputNames and RerunGLMOp are
    // still read after the dialog closes.
    auto dialog = std::make_unique<PostprocessingDlg>(this);
    dialog->doc = doc;
    dialog->m_AscendingSliceSampling->setChecked(true);
    dialog->m_InterleavedSliceSampling->setChecked(true);
    dialog->interleavedEvenSlices = doc->NrOfSlices % 2 == 0;
    dialog->m_CubicSplineInterpolationForSCOp->setChecked(true);
    dialog->m_TemporalHighPassFilter->setChecked(true);
    dialog->m_TemporalHighPassFilter->setText(QStringLiteral("High-pass (GLM-Fourier):"));
    dialog->m_TemporalHighPassFilterValue->setText(QStringLiteral("2"));
    dialog->HighPassFilterUnitLbl->setText(QStringLiteral("sines/cosines"));
    // A width a temporal Gaussian can have (the option only names the output).
    dialog->m_TemporalSmoothingFWHMValue->setText(QStringLiteral("2"));
    dialog->m_TemporalSmoothingFWHMInDataPoints->setChecked(true);
    if (dialog->exec() != QDialog::Accepted)
        return;

    const PostprocessingChoices choices = dialog->choices();
    const bool highPass = choices.temporalFiltering && choices.highPass;
    // Check everything before the volumes change, so that a refusal leaves the run as it was.
    if (choices.sliceTiming && !sliceTimingFits(doc->NrOfSlices, doc->InterSliceTime, doc->TR)) {
        warningMessageBox(QStringLiteral("ERROR: NrOfSlices * InterSliceTime > TR !"));
        return;
    }
    PostprocessingOutcome outcome;
    outcome.runFmr = doc->TargetFolder + doc->fmrFileName;
    // Each return from here to the end of saving has to call restoreCursor first.
    setWaitCursor();
    if (choices.sliceTiming) {
        doc->ascendingSliceSampling = choices.ascending;
        doc->descendingSliceSampling = choices.descending;
        // Only an interleaved run with an even slice count starts with its second slice.
        doc->interleavedFromSecondSlice = choices.interleaved && choices.evenSlices;
        // At most one of the two interleaved flags is true: interleaved with evenSlices sets only
        // interleavedFromSecondSlice, and without interleaved both are false.
        doc->interleavedSliceSampling = choices.interleaved && !doc->interleavedFromSecondSlice;
        doc->sincInterpolation = choices.sinc;
        doc->cubicSplineInterpolation = choices.cubicSpline;
        if (!doc->sliceScanTimeCorrection()) {
            restoreCursor();
            return;
        }
        // The orders are not exclusive: ascending and interleaved together read "ascending,
        // interleaved".
        QStringList order;
        if (choices.ascending)
            order << QStringLiteral("ascending");
        if (choices.descending)
            order << QStringLiteral("descending");
        if (choices.interleaved)
            order << (doc->interleavedFromSecondSlice ? QStringLiteral("interleaved from the second slice")
                                                      : QStringLiteral("interleaved"));
        // Sinc wins if both flags are set; with neither the report says linear.
        outcome.sliceTiming = (choices.sinc          ? QStringLiteral("sinc")
                               : choices.cubicSpline ? QStringLiteral("cubic spline")
                                                     : QStringLiteral("linear")) +
                              QStringLiteral(" interpolation");
        if (!order.isEmpty())
            outcome.sliceTiming += QStringLiteral(", ") + order.join(QStringLiteral(", "));
    }
    if (highPass) {
        // Text that is not a number gives 0 here, since toFloat does not throw.
        doc->highPassCyclesValue = choices.highPassText.trimmed().toFloat();
        doc->highPassCycles = highPassCyclesFromText(choices.highPassText);
        if (!doc->fourierHighPassFilter()) {
            restoreCursor();
            return;
        }
        outcome.highPassCycles = doc->highPassCycles;
    }
    // Stays empty when no volume step ran; the GLM part below uses that to decide whose name its
    // file gets.
    QString processedFmrName;
    if (choices.sliceTiming || highPass) {
        const QString fmrName = doc->fmrFileName;
        const QString prefix = doc->Prefix;
        QString newPrefix = prefix;
        processedFmrName = fmrName;
        dialog->makeOutputNames(processedFmrName, newPrefix);
        // The save calls take no file name, so the document itself must carry the new name and
        // prefix while they run.
        doc->fmrFileName = processedFmrName;
        doc->Prefix = newPrefix;
        doc->saveSTCFile(nullptr, 0, 0);
        // Built while the new prefix is still in place; after the restore it would name the run's
        // own volume file.
        const QString stcFile = doc->TargetFolder + fmrStoredPrefix(doc->Prefix) + QStringLiteral(".stc");
        if (doc->saveFMRFile())
            outcome.written << doc->TargetFolder + processedFmrName;
        if (QFileInfo::exists(stcFile))
            outcome.written << stcFile;
        doc->fmrFileName = fmrName;
        doc->Prefix = prefix;
    }
    restoreCursor();

    // Independent of the steps above: with neither of them chosen, the GLM is saved under the
    // run's own name.
    if (dialog->RerunGLMOp->isChecked()) {
        doc->computeGLM();
        // The GLM of processed volumes belongs to the processed project: the run's own GLM file must
        // keep pairing with the run's own data.
        const QString fmrName = doc->fmrFileName;
        const QString fmrPath = doc->fmrFilePath;
        if (!processedFmrName.isEmpty()) {
            doc->fmrFileName = processedFmrName;
            doc->fmrFilePath = doc->TargetFolder + processedFmrName;
        }
        doc->saveGLMAndDesignMatrix();
        // Derived while fmrFilePath is still swapped, so a processed project "a_x.fmr" is reported
        // with "a_x.glm". Without GLM values no file is reported.
        if (doc->glmValues)
            outcome.glmFile = removeFileExtension(doc->fmrFilePath) + QStringLiteral(".glm");
        doc->fmrFileName = fmrName;
        doc->fmrFilePath = fmrPath;
        mapsChanged = true;
        doc->computeContrastMaps();
        for (TimeCoursePlotDlg* roi : doc->roiPlots) {
            if (!roi)
                continue;
            // The time course comes first, so that the betas are computed from the processed
            // volumes.
            roi->computeTimeCourseFromVolumes();
            if (roi->betaVisible)
                roi->computeROIBetas();
        }
        updateROITimeCoursePlots();
    }
    showJobReport(postprocessingReportHtml(outcome, infoFontSize));
}

// Treats the check box as a request: switching on needs at least two selected contrasts, otherwise
// the box is unchecked and the document and its maps stay untouched. Switching off is accepted
// with any number of contrasts.
void Kestrion::slotConjunctionAnalysis() {
    QtMendrelDoc* doc = functionalDoc;
    if (!doc)
        return;
    const bool checked = ConjunctionOfContrastsOp->isChecked();
    if (doc->NrOfContrasts < 1) {
        if (checked) {
            ConjunctionOfContrastsOp->setChecked(false);
            return;
        }
        doc->conjunctionAnalysis = false;
    } else {
        const QVector<int>& states = runActive ? doc->contrastUsable : doc->contrastSelected;
        // Only entries above zero count: states 1, 0, 1 give 2 and are accepted, 1, 0, 0 give 1
        // and are refused.
        int selected = 0;
        for (int state : states)
            selected += state > 0 ? 1 : 0;
        if (!checked) {
            doc->conjunctionAnalysis = false;
        } else if (selected < 2) {
            ConjunctionOfContrastsOp->setChecked(false);
            return;
        } else {
            doc->conjunctionAnalysis = true;
        }
    }
    mapsChanged = true;
    // During a run this slot only leaves a flag and computes no maps itself.
    if (runActive)
        doc->contrastsChangedDuringRun = true;
    else if (multiRun && contrastListControl)
        contrastListControl->computeSelectedContrastMaps();
    else
        doc->computeContrastMaps();
}

// Needs a time point of at least 30, so 29 does nothing; closing an analysis resets it to -1. A
// negative roiUnderPointer is ruled out before it is used as an index.
void Kestrion::slotROIGLM() {
    if (functionalDoc && currentTimePoint >= 30 && roiUnderPointer >= 0)
        functionalDoc->showROIGLMReport(roiUnderPointer);
}

void Kestrion::slotShowIFISHelpHTML() {
    if (!QFileInfo::exists(ParadigmHelpFile))
        informationMessageBox(QStringLiteral("IFIS paradigm help file not found!"), QString());
}

void Kestrion::slotShowHelpHTML() {
    helpCollectionFile = joinPath(applicationFolder, QStringLiteral("UsersGuide/KSRUsersGuide.qhc"));
    // The main window is the Qt parent and deletes the viewer with itself at the latest.
    auto* viewer = new DocViewerMW(this);
    if (viewer->loadCollection(helpCollectionFile))
        viewer->showViewer();
}
