// The main window's command that opens the letter decoder.
#include "app/decoder/BOLDDecodingMW.h"
#include "app/window/Kestrion.h"

void Kestrion::slotShowBOLDDecoder() {
    delete boldDecoder; // its destructor clears the pointer
    boldDecoder = nullptr;
    auto* window = new BOLDDecodingMW;
    boldDecoder = window;
    window->setObjectName(QStringLiteral("BOLDDecodingMW"));
    window->setPalette(mainPalette);
    window->resize(1024, 768);
    window->move(0, 0);
    window->show();
    window->callSettingsDlg();
}
