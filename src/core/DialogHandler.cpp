/*
 * Routes the program's dialogs through one replaceable handler. Callers ask dialogHandler() for
 * the current one, which is the installed handler or, while none is set, a fallback that writes
 * messages to standard error and answers as if the user had declined. The base class also supplies
 * defaults for some dialogs, so a handler needs to override those only when it has something
 * better to offer.
 */
#include "core/DialogHandler.h"

#include <QFileInfo>

#include <cstdio>

namespace {

const char* kindName(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information:
        return "information";
    case MessageKind::Warning:
        return "warning";
    case MessageKind::Critical:
        return "critical";
    case MessageKind::Question:
        return "question";
    case MessageKind::Go:
        return "go";
    case MessageKind::Plain:
        return "message";
    }
    return "message";
}

// Used before any handler is installed (and by tools without a user interface): nothing is
// shown, but no message is lost either.
class StderrDialogHandler final : public DialogHandler {
public:
    int showMessage(const MessageRequest& request) override {
        print(request);
        return 0x00000400; // OK
    }
    bool askYesNo(const MessageRequest& request) override {
        print(request);
        // No is the answer that withholds consent when nobody can be asked.
        return false;
    }
    QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString askText(QWidget*, const QString&, const QString&, const QString&, bool* ok) override {
        if (ok)
            *ok = false;
        return {};
    }
    // The proposed value comes back unchanged, so only ok tells a cancel from an accepted default.
    int askInteger(QWidget*, const QString&, const QString&, int value, int, int, bool* ok) override {
        if (ok)
            *ok = false;
        return value;
    }
    double askDouble(QWidget*, const QString&, const QString&, double value, double, double, int, bool* ok) override {
        if (ok)
            *ok = false;
        return value;
    }

private:
    static void print(const MessageRequest& request) {
        // The temporary byte array lives until the end of the full expression, so constData()
        // stays valid during the call.
        std::fprintf(stderr, "[%s] %s", kindName(request.kind), request.text.toLocal8Bit().constData());
        if (!request.informative.isEmpty())
            std::fprintf(stderr, " | %s", request.informative.toLocal8Bit().constData());
        std::fprintf(stderr, "\n");
    }
};

StderrDialogHandler fallbackHandler;
// Not owned: whoever installs a handler must keep it alive until another one or nullptr replaces
// it.
DialogHandler* installedHandler = nullptr;

} // namespace

namespace {

// Lets long loops report progress without a null check; as it never reports a cancel, they run to
// their end.
class SilentProgress final : public Progress {
public:
    void setValue(int) override {}
    bool wasCanceled() const override { return false; }
};

} // namespace

QStringList DialogHandler::chooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                                           const QString& filter) {
    const QString file = chooseOpenFile(parent, caption, folder, filter);
    // A cancel must become an empty list, not a list holding one empty name.
    return file.isEmpty() ? QStringList() : QStringList{file};
}

std::unique_ptr<Progress> DialogHandler::openProgress(const ProgressRequest&) {
    return std::make_unique<SilentProgress>();
}

QColor DialogHandler::chooseColor(QWidget*, const QColor&) {
    // A default-constructed QColor is invalid, which callers read as a cancel.
    return {};
}

void setDialogHandler(DialogHandler* handler) {
    installedHandler = handler;
}

DialogHandler& dialogHandler() {
    return installedHandler ? *installedHandler : fallbackHandler;
}

QString chooseBitmapSaveFile(QWidget* parent, const QString& caption) {
    QString fileName = dialogHandler().chooseSaveFile(parent, caption, QString(), QStringLiteral("Bitmaps (*.bmp)"));
    // suffix() is the part after the last dot: "map.v2" becomes "map.v2.bmp", while "map.BMP"
    // stays as it is. The empty name is tested first, or a cancel would turn into ".bmp".
    if (!fileName.isEmpty() && QFileInfo(fileName).suffix().toLower() != QLatin1String("bmp"))
        fileName += QStringLiteral(".bmp");
    return fileName;
}
