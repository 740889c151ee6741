#pragma once
// The scanner simulator (tools/scanner-sim) as the tests start it, and the checksums of the
// phantom volumes it writes.

#include <QString>
#include <QStringList>

class QProcess;

// Runs the simulator to its end; false (with its output in *output) when it fails.
bool runScannerSimulator(const QStringList& arguments, QString* output);
// Starts the simulator without waiting: it writes while the test reads.
void startScannerSimulator(QProcess& process, const QStringList& arguments);
// A run of single-slice DICOM files of the simulator's task phantom.
struct TaskPhantomRun {
    int columns = 0, rows = 0, slices = 0, volumes = 0;
    int seed = 0;
    QString taskOnsets; // the 0-based volumes at which task blocks begin, comma separated
    int trMs = 0;       // the pace and the response's sampling; 0: written at once, sampled at 2000 ms
};
// The simulator's arguments that write the run into watchFolder.
QStringList taskPhantomArguments(const TaskPhantomRun& run, const QString& watchFolder);
// The MD5 of every acquired volume from the simulator's manifest.
QStringList manifestVolumes(const QString& manifestPath);
// The MD5 of a volume held in memory, its samples as 16-bit little-endian numbers.
QString volumeMd5(const unsigned short* samples, qint64 count);
