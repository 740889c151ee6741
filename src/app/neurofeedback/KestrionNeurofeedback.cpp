// The main window's command that shows the neurofeedback window.
#include "app/window/Kestrion.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/document/QtMendrelDoc.h"

void Kestrion::slotShowNeurofeedbackDlg() {
    // An existing window is reused and keeps its settings; it takes over the present document if
    // there is one, then matches its ROI options to it.
    if (auto* window = dynamic_cast<NeurofeedbackDlg*>(neurofeedbackDlg)) {
        if (functionalDoc)
            window->setDocument(functionalDoc);
        window->updateROIOptions();
        if (window->isHidden())
            window->show();
        return;
    }
    auto* window = new NeurofeedbackDlg(this);
    window->setObjectName(QStringLiteral("NeurofeedbackDlg"));
    window->setWindowFlags(window->windowFlags() | Qt::Tool);
    window->setPalette(dialogPalette);
    // The document is set before init(), which reads the repetition time, conditions and maxima
    // from it.
    window->setDocument(functionalDoc);
    neurofeedbackDlg = window;
    window->init();
    window->resize(650, window->height());
    window->show();
}
