// The end-of-run save: every file of a finished, stopped or timed-out run, in a fixed order.

#include "app/document/QtMendrelDoc.h"

#include "core/DialogHandler.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"

void QtMendrelDoc::saveAnalyzedData() {
    const std::unique_ptr<Progress> progress = dialogHandler().openProgress(
        {QStringLiteral(" Saving Analyzed Data... "), QStringLiteral(" Cancel "), 100, QSize(250, 80), nullptr});
    progress->setValue(0);
    setWaitCursor();

    // Each writer reports its own failure; the saving goes on with the next file either way.
    saveProtocolOfRun();
    if (OverlayInplaneData)
        saveAMRFile(true);
    saveAMRFile(false);
    saveSTCFile(progress.get(), 5, 80);
    progress->setValue(80);
    saveFMRFile();
    saveMapsFile(false);
    progress->setValue(90);
    saveContrasts();
    saveROIs(QString());
    if (MotionCorrection)
        saveMotionCorrectionParameters();
    if (const Kestrion* window = getMainWindow(); window && window->anatomicalDoc)
        window->anatomicalDoc->saveEPIAndInplaneVMRs();
    saveFirstVolume();
    progress->setValue(100);
    restoreCursor();
}
