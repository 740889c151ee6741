// The end-of-run save: every file of a finished, stopped or timed-out run, in a fixed order.

#include "QtMendrelDoc.h"

#include "Kestrion.h"
#include "MainWindowAccess.h"
#include "MessageBoxes.h"

#include <QProgressDialog>
#include <QPushButton>

namespace {

// Modal, shown at once, over the main window: centred across, a third of the way down.
void setUpSavingDialog(QProgressDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral(" Saving Analyzed Data... "));
    dialog.setCancelButton(new QPushButton(QStringLiteral(" Cancel ")));
    dialog.setRange(0, 100);
    dialog.setModal(true);
    dialog.setMinimumDuration(0);
    dialog.setFixedSize(250, 80);
    MainWindowServices* services = getMainWindowServices();
    if (!services)
        return;
    dialog.setPalette(services->dialogsPalette());
    if (const QWidget* window = services->mainWidget()) {
        const QRect frame = window->frameGeometry();
        const QRect own = dialog.frameGeometry();
        dialog.move(frame.topLeft() + QPoint((frame.width() - own.width()) / 2, (frame.height() - own.height()) / 3));
    }
}

} // namespace

void QtMendrelDoc::saveAnalyzedData() {
    QWidget* parent = getMainWindowServices() ? getMainWindowServices()->mainWidget() : nullptr;
    QProgressDialog dialog(QString(), QString(), 0, 100, parent);
    setUpSavingDialog(dialog);
    dialog.setValue(0);
    setWaitCursor();

    // Each writer reports its own failure; the saving goes on with the next file either way.
    saveProtocolOfRun();
    if (OverlayInplaneData)
        saveAMRFile(true);
    saveAMRFile(false);
    saveSTCFile(&dialog, 5, 80);
    dialog.setValue(80);
    saveFMRFile();
    saveMapsFile(false);
    dialog.setValue(90);
    saveContrasts();
    saveROIs(QString());
    if (MotionCorrection)
        saveMotionCorrectionParameters();
    if (const Kestrion* window = getMainWindow(); window && window->anatomicalDoc)
        window->anatomicalDoc->saveEPIAndInplaneVMRs();
    saveFirstVolume();
    dialog.setValue(100);
    restoreCursor();
}
