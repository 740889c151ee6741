#pragma once
// A document and main window set up for the DICOM readers, with a watch folder that the scanner
// simulator writes into or that a test fills with files of its own.
#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "support/RecordingDialogHandler.h"
#include "support/ScannerSimulator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>

class ScannerRun : public ::testing::Test {
protected:
    ScannerRun() {
        window.dicomNamePrefix = "run";
        window.dicomNumberWidth = 4;
        window.dataByteOrder = 1;
        window.machineByteOrder = 1;
        doc.WatchFolder = dir.path() + "/";
        doc.DicomNameDelimiter = "-";
        doc.DicomNameExtension = "dcm";
        doc.DicomFirstVolumeNr = 1;
        doc.DicomFirstImageNr = 1;
        doc.timeOutMs = 1000;
    }

    ~ScannerRun() override { release(); }

    void release() {
        for (int v = 0; doc.volumeData && v < doc.NrOfVolumes; v++)
            std::free(doc.volumeData[v]);
        std::free(doc.volumeData);
        doc.volumeData = nullptr;
        std::free(doc.firstVolume);
        doc.firstVolume = nullptr;
    }

    // The run's dimensions as the settings reader and the run preparation set them.
    void prepare(int columns, int rows, int slices, int runVolumes) {
        doc.ResolutionX = columns;
        doc.ResolutionY = rows;
        doc.NrOfSlices = slices;
        doc.NrOfVolumes = runVolumes;
        doc.allocFirstVolumeBuffer(slices, rows, columns);
        doc.volumeData = static_cast<unsigned short**>(std::calloc(std::size_t(runVolumes), sizeof(unsigned short*)));
        for (int v = 0; v < runVolumes; v++)
            doc.volumeData[v] = static_cast<unsigned short*>(std::calloc(volumeSamples(), sizeof(unsigned short)));
    }

    std::size_t volumeSamples() const { return std::size_t(doc.ResolutionX) * doc.ResolutionY * doc.NrOfSlices; }
    QString md5(const unsigned short* volume) const { return volumeMd5(volume, qint64(volumeSamples())); }
    QString manifestPath() const { return dir.filePath("manifest.json"); }

    // Writes the run into the watch folder and returns the MD5 of every acquired volume.
    QStringList simulate(const QStringList& arguments) {
        QString output;
        const bool ran = runScannerSimulator(
            QStringList{"run", "--out", dir.path(), "--manifest", manifestPath()} + arguments, &output);
        EXPECT_TRUE(ran) << output.toStdString();
        return manifestVolumes(manifestPath());
    }

    // How the second volume of a run that the simulator writes while the reader waits was read.
    struct ArrivalRead {
        bool read = false;
        qint64 waitedMs = 0;
        QStringList volumes; // the MD5 of every acquired volume
    };
    // Starts the simulator and reads volume 0 with readFirst as soon as the simulator runs (its
    // start-up is not the reader's wait), then volume 1 with readSecond and timeOutMs, timed; waits
    // for the simulator's end.
    ArrivalRead readWhileWritten(const QStringList& simulatorArguments, int timeOutMs,
                                 const std::function<bool()>& readFirst, const std::function<bool()>& readSecond,
                                 const std::string& what) {
        QProcess simulator;
        startScannerSimulator(simulator, QStringList{"run", "--out", dir.path(), "--manifest", manifestPath()} +
                                             simulatorArguments);
        ArrivalRead arrival;
        doc.timeOutMs = 30000;
        EXPECT_TRUE(readFirst()) << what;
        doc.timeOutMs = timeOutMs;
        QElapsedTimer clock;
        clock.start();
        arrival.read = readSecond();
        arrival.waitedMs = clock.elapsed();
        if (simulator.state() != QProcess::NotRunning) {
            EXPECT_TRUE(simulator.waitForFinished(60000)) << what;
        }
        EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAll().toStdString();
        arrival.volumes = manifestVolumes(manifestPath());
        return arrival;
    }
    // Volume 0 is the simulator's; volume 1 too, without a message, when it was read; else the
    // reader waited the whole time-out. True when volume 1 was read as expected, so that the caller
    // checks no more.
    bool expectArrival(const ArrivalRead& arrival, bool expectedRead, int timeOutMs, const std::string& what) {
        EXPECT_EQ(arrival.read, expectedRead) << what;
        EXPECT_EQ(md5(doc.volumeData[0]), arrival.volumes.value(0)) << what;
        if (!arrival.read) {
            EXPECT_GE(arrival.waitedMs, timeOutMs) << what;
            return false;
        }
        EXPECT_EQ(md5(doc.volumeData[1]), arrival.volumes.value(1)) << what;
        EXPECT_TRUE(dialogs.messages.isEmpty()) << what << dialogs.texts().join('\n').toStdString();
        return true;
    }

    Kestrion window;
    QtMendrelDoc doc;
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
};

// A case name for a row of a parameterized table: the letters and digits of its description.
inline std::string caseName(const char* description) {
    std::string name;
    for (const char* c = description; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}
