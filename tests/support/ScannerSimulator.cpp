/*
 * Starts the simulator script either to completion or in the background, builds its command line
 * for a task run, and offers two sources of volume checksums to compare: the manifest's list and a
 * hash of samples in memory.
 */
#include "support/ScannerSimulator.h"

#include "support/ReferenceScript.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
QString simulatorScript() {
    return sourcePath(QStringLiteral("tools/scanner-sim/scanner_sim.py"));
}
} // namespace

bool runScannerSimulator(const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startPythonScript(process, simulatorScript(), arguments);
    const bool finished = process.waitForFinished(120000);
    // Filled on success and failure alike; after a timeout it holds what was printed so far.
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList taskPhantomArguments(const TaskPhantomRun& run, const QString& watchFolder) {
    return QStringList{"run",
                       "--kind",
                       "slices",
                       "--phantom",
                       "task",
                       "--seed",
                       QString::number(run.seed),
                       "--task-onsets",
                       run.taskOnsets,
                       "--tr-ms",
                       QString::number(run.trMs),
                       "--columns",
                       QString::number(run.columns),
                       "--rows",
                       QString::number(run.rows),
                       "--slices",
                       QString::number(run.slices),
                       "--volumes",
                       QString::number(run.volumes),
                       "--out",
                       watchFolder};
}

// The caller owns the process and must keep it alive while the simulator writes, since destroying
// a running QProcess kills it.
void startScannerSimulator(QProcess& process, const QStringList& arguments) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    startPythonScript(process, simulatorScript(), arguments);
}

// A file that can't be opened, invalid JSON and a missing "volumes" array all give an empty list,
// so callers should check the count as well.
QStringList manifestVolumes(const QString& manifestPath) {
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList volumes;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object().value("volumes").toArray())
        volumes.append(value.toString());
    return volumes;
}

QString volumeMd5(const unsigned short* samples, qint64 count) {
    QByteArray bytes;
    bytes.reserve(count * 2);
    // Splitting each sample by hand puts the low byte first on any host: 0x1234 is hashed as 34
    // 12. The result is lowercase hex.
    for (qint64 i = 0; i < count; i++)
        bytes.append(static_cast<char>(samples[i] & 0xFF)).append(static_cast<char>(samples[i] >> 8));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
