// Dravelle: shows the feedback images Kestrion writes into the feedback folder, or plays the
// two-player game from its Pong data files.
#include "dravelle/Dravelle.h"
#include "dravelle/DravelleDialogs.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QtDravelleDialogs dialogs;
    setDravelleDialogs(&dialogs);
    Dravelle window;
    window.setObjectName(QStringLiteral("Dravelle"));
    window.show();
    const int status = app.exec();
    setDravelleDialogs(nullptr);
    return status;
}
