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
// The MD5 of every acquired volume from the simulator's manifest.
QStringList manifestVolumes(const QString& manifestPath);
// The MD5 of a volume held in memory, its samples as 16-bit little-endian numbers.
QString volumeMd5(const unsigned short* samples, qint64 count);
