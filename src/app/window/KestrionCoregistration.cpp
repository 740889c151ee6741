// "VMR-VMR Coregistration...": aligns the intra-session anatomy to an AC-PC anatomy and records the
// transformation for later runs.
#include "app/window/Kestrion.h"

#include "app/coreg/IntraToACPCAlignmentDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/Coregistration.h"
#include "core/formats/VmrFile.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <memory>

// Works in three stages: ask for the two files, rebuild the anatomical document and view around
// them, then align and either record or undo. Past the dialog, the settings hold the new names
// while the work runs, and they keep them only if the transformation file was written. A report is
// shown for each outcome, whether finished, aborted or unrecorded.
void Kestrion::slotVMR2VMRCoregistration() {
    if (runActive)
        return;
    if (functionalDoc) {
        if (!yesNoMessageBox(QStringLiteral("This function will close the current analysis. You can reload it after "
                                            "completing VMR-VMR alignment.\n\n Do you want to continue?")))
            return;
        closeAnalysis();
    }

    // The window is the Qt parent, but the unique_ptr deletes the dialog first, on a cancel as
    // well as at the reset below. Deleting a child takes it off its parent's list, so it is not
    // deleted twice.
    auto dialog = std::make_unique<IntraToACPCAlignmentDlg>(this);
    dialog->setPalette(mainPalette);
    auto* resultEdit = dialog->findChild<QLineEdit*>(QStringLiteral("VMR2VMRTransformationFileEd"));
    resultEdit->setText(QStringLiteral("IntraSession-To-ACPC.trf"));
    // The dialog takes only names that can be used (IntraToACPCAlignmentDlg::accept).
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The texts are copied out here because the dialog no longer exists once the alignment starts.
    const QString source = dialog->findChild<QLineEdit*>(QStringLiteral("IntraSessionVMREd"))->text();
    const QString target = dialog->findChild<QLineEdit*>(QStringLiteral("ACPCVMREd"))->text();

    showInfoText(
        QStringLiteral("<body style=\"font-size:%1pt\"> VMR-VMR coregistration...<br><br></body>").arg(infoFontSize));
    // Lets pending events run so that the text can appear before the loading begins.
    QCoreApplication::processEvents();

    // The loaders read the names from the settings; a failed alignment puts the old ones back.
    const QString previousSource = IntraSessionVMRFile, previousTarget = ACPCVMRFile;
    IntraSessionVMRFile = source;
    ACPCVMRFile = target;
    // The transformation is placed in the folder of the AC-PC anatomy, under the name left in the
    // dialog's line edit.
    vmrTransformationFileName = joinPath(getDirectory(target), resultEdit->text());

    // Without a functional document nothing was closed: an earlier coregistration's document and
    // view give way to the new ones.
    delete anatomicalView;
    // The view is deleted before the document it was built on. Either pointer may be null, which
    // delete accepts.
    delete anatomicalDoc;
    anatomicalDoc = new QtMendrelDoc;
    anatomicalView = new QtMendrelView(anatomicalDoc, this);
    // The view received its document in the constructor; this sets the link in the other
    // direction.
    anatomicalDoc->view = anatomicalView;
    anatomicalDoc->projectType = QStringLiteral(".vmr");
    anatomicalDoc->loadIntraSessionVMR();
    anatomicalDoc->loadACPCVMR();
    vmrAlignmentSourceFile = source;
    vmrAlignmentTargetFile = target;
    dialog.reset();

    anatomicalView->setGeometry(viewRect);
    vmrCoregistrationMode = true;
    anatomicalDoc->ResolutionX = anatomicalDoc->ResolutionY = anatomicalDoc->DimZ = anatomyCubeSize;
    anatomicalDoc->cursorX = anatomicalDoc->cursorY = anatomicalDoc->cursorZ = 128.0f;
    anatomicalView->show();
    updateViews();

    // Kept apart from outcome.finished, because an alignment can finish and its file still fail to
    // be written.
    bool recorded = false;
    CoregistrationOutcome outcome;
    outcome.source = source;
    outcome.target = target;
    if (anatomicalDoc->coregisterVMRToVMR(&outcome.aborted)) {
        outcome.finished = true;
        setWaitCursor();
        anatomicalDoc->resampleVMRWithViewMatrix();
        recorded = anatomicalDoc->saveVMRTransformationFile();
        outcome.motion = rigidMotionOfViewTransform(anatomicalView->vmrTransformMatrix);
        // The fit needs both volumes; if one is absent, outcome.fit keeps its initial value.
        if (anatomicalDoc->intraSessionVMRVolume && anatomicalDoc->acpcVMRVolume)
            outcome.fit =
                overlapFit(anatomicalDoc->intraSessionVMRVolume, anatomicalDoc->acpcVMRVolume, anatomyCubeBytes);
        restoreCursor();
    }
    // Only a written transformation file is named in the settings.
    if (recorded) {
        outcome.transformationFile = vmrTransformationFileName;
        // All three names are set before writeKSRFile so that the settings file is written from a
        // matching set.
        ACPCTransformationFile = vmrTransformationFileName;
        IntraSessionVMRFile = vmrAlignmentSourceFile;
        ACPCVMRFile = vmrAlignmentTargetFile;
        if (writeKSRFile())
            outcome.settingsFile = settingsFilePath;
    } else {
        // ACPCTransformationFile has not been touched on this path, so putting the two names back
        // restores the earlier settings.
        IntraSessionVMRFile = previousSource;
        ACPCVMRFile = previousTarget;
    }
    showJobReport(coregistrationReportHtml(outcome, infoFontSize));
    anatomicalView->slotDocumentChanged();
}
