/*
 * Runs Python scripts from the source tree as child processes and hands back their exit code and
 * merged output. Both blocking calls end in startPythonScript(), which leaves waiting to its
 * caller.
 */
#include "support/ReferenceScript.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

QString debianPython() {
    return QStringLiteral("/usr/bin/python3");
}

QString sourcePath(const QString& relativePath) {
    return QStringLiteral(KESTRION_SOURCE_DIR) + QLatin1Char('/') + relativePath;
}

void startPythonScript(QProcess& process, const QString& script, const QStringList& arguments) {
    process.start(debianPython(),
                  QStringList{sourcePath(QStringLiteral("tests/support/python_forkserver.py")), QStringLiteral("run"),
                              script} +
                      arguments);
}

ReferenceResult runReferenceScript(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startPythonScript(process, sourcePath(script), arguments);
    ReferenceResult result;
    // Also false when the process could not start; exitCode then keeps its initial -1. The limit
    // is 120 seconds.
    if (!process.waitForFinished(120000)) {
        result.output = QStringLiteral("reference script did not finish: ") + process.errorString();
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    // After a crash exitCode() is not meaningful, so -1 stands in for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ReferenceResult runReferenceScriptOnBytes(const QString& script, const QByteArray& bytes) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("reference-input.bin")));
    // Flushing brings out write errors held back by buffering before the script reads the file.
    // The folder lives until this function returns, which is after the script has ended.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return ReferenceResult{-1, QStringLiteral("the input of %1 could not be written").arg(script)};
    file.close();
    return runReferenceScript(script, {file.fileName()});
}
