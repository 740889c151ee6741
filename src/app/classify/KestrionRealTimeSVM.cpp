// The main window's command that shows the real-time classification window, and the window's
// share of a run's start.
#include "app/classify/RealTimeSVMClassificationDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"

#include <QScreen>

void Kestrion::onRealTimeSVMClassification() {
    if (auto* dialog = dynamic_cast<RealTimeSVMClassificationDlg*>(realTimeSVMDlg)) {
        dialog->document = functionalDoc;
        if (functionalDoc)
            dialog->loadTrainingFiles();
        if (dialog->isHidden())
            dialog->show();
        return;
    }
    auto* dialog = new RealTimeSVMClassificationDlg(this);
    dialog->setObjectName(QStringLiteral("MVPCDlg"));
    dialog->setWindowFlags(dialog->windowFlags() | Qt::Tool);
    dialog->setPalette(dialogPalette);
    realTimeSVMDlg = dialog;
    dialog->document = functionalDoc;
    dialog->loadTrainingFiles();
    // Right of the main window, moved left or up as far as the screen needs.
    QPoint place(frameGeometry().right() + 1, frameGeometry().top());
    if (const QScreen* windowScreen = screen()) {
        const QRect available = windowScreen->availableGeometry();
        place.setX(std::max(available.left(), std::min(place.x(), available.right() + 1 - dialog->width())));
        place.setY(std::max(available.top(), std::min(place.y(), available.bottom() + 1 - dialog->height())));
    }
    dialog->move(place);
    dialog->show();
}

void Kestrion::attachRealTimeSVMDlgToRun() {
    auto* dialog = dynamic_cast<RealTimeSVMClassificationDlg*>(realTimeSVMDlg);
    if (!dialog)
        return;
    dialog->document = functionalDoc;
    dialog->loadTrainingFiles();
}
