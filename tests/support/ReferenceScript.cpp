#include "support/ReferenceScript.h"

#include <QProcess>

QString debianPython() {
    return QStringLiteral("/usr/bin/python3");
}

QString sourcePath(const QString& relativePath) {
    return QStringLiteral(KESTRION_SOURCE_DIR) + QLatin1Char('/') + relativePath;
}

ReferenceResult runReferenceScript(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(debianPython(), QStringList{sourcePath(script)} + arguments);
    ReferenceResult result;
    if (!process.waitForFinished(120000)) {
        result.output = QStringLiteral("reference script did not finish: ") + process.errorString();
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
