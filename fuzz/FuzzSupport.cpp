/*
 * Prepares the process for fuzzing and hands each input to the readers as bytes or as a file.
 * startFuzzing has to run first, because it creates the folder that scratchPath looks into.
 * inputFile builds its path through scratchPath, so written and merely named files share one
 * folder.
 */
#include "FuzzSupport.h"

#include "core/DialogHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class CancellingDialogHandler final : public DialogHandler {
public:
    int showMessage(const MessageRequest&) override { return 0x00000400; } // OK
    bool askYesNo(const MessageRequest&) override { return false; }
    QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString askText(QWidget*, const QString&, const QString&, const QString&, bool* ok) override {
        *ok = false;
        return {};
    }
    // The offered value comes back unchanged beside ok = false, as when a user closes the dialog
    // without an entry.
    int askInteger(QWidget*, const QString&, const QString&, int value, int, int, bool* ok) override {
        *ok = false;
        return value;
    }
    double askDouble(QWidget*, const QString&, const QString&, double value, double, double, int, bool* ok) override {
        *ok = false;
        return value;
    }
};

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Empty until startFuzzing fills it. QTemporaryDir deletes its folder when it is destroyed, which
// happens here at a normal exit.
std::unique_ptr<QTemporaryDir> scratchFolder;

} // namespace

void startFuzzing() {
    // Static because the address is handed over and has to stay valid after this function returns.
    static CancellingDialogHandler handler;
    setDialogHandler(&handler);
    qInstallMessageHandler(dropQtMessage);
    // Memory-backed where there is such a folder: truncating a file on a disk costs milliseconds,
    // and every input is written.
    const QFileInfo sharedMemory(QStringLiteral("/dev/shm"));
    const QString base = sharedMemory.isDir() && sharedMemory.isWritable() ? sharedMemory.filePath() : QDir::tempPath();
    // Qt replaces the six X with random characters, so fuzzing processes running side by side do
    // not overwrite each other's files.
    scratchFolder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("kestrion-fuzz-XXXXXX")));
    if (!scratchFolder->isValid()) {
        std::fprintf(stderr, "fuzz: no temporary folder: %s\n", qPrintable(scratchFolder->errorString()));
        std::exit(1);
    }
}

QByteArray inputBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString scratchPath(const QString& name) {
    return scratchFolder->filePath(name);
}

QString inputFile(const QByteArray& bytes, const QString& name) {
    const QString path = scratchPath(name);
    QFile file(path);
    // Truncating keeps the tail of a longer previous input out: 10 bytes after 50 must leave a
    // file of 10. A short write counts as failure too, since the readers would then see other
    // bytes than the input.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: can not write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}
