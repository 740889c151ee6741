#pragma once
// Runs a checked-in reference script under Debian's own Python (the interpreter that apt's
// python3-numpy, -scipy, -statsmodels, -pydicom and -nibabel install into).

#include <QString>
#include <QStringList>

class QProcess;

struct ReferenceResult {
    int exitCode = -1;
    QString output; // standard output and error, for the failure message
};

// Debian's own Python, which the reference scripts and the scanner simulator run under.
QString debianPython();
// Starts `python3 script arguments` through tests/support/python_forkserver.py, which runs it as
// that command would but without Python's and numpy's start-up (script: an absolute path).
void startPythonScript(QProcess& process, const QString& script, const QStringList& arguments);
// script: path relative to the source tree, e.g. "tests/core/reference/check_statistics.py".
ReferenceResult runReferenceScript(const QString& script, const QStringList& arguments);
// Writes bytes into a file of a temporary folder and runs script with that file as its argument.
ReferenceResult runReferenceScriptOnBytes(const QString& script, const QByteArray& bytes);
// Absolute path of a file in the source tree.
QString sourcePath(const QString& relativePath);
