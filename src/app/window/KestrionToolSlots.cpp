// The main window's tool windows.
#include "Kestrion.h"

#include "QtMendrelDoc.h"
#include "StimulationProtocolDlg.h"

void Kestrion::slotStimulationProtocol() {
    if (runActive)
        return;
    runStimulationProtocolEditor(this, functionalDoc ? static_cast<int>(functionalDoc->TR) : -1);
}
