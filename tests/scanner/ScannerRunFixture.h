#pragma once
// A document and main window set up for the DICOM readers, with a watch folder that the scanner
// simulator writes into or that a test fills with files of its own.
#include "Kestrion.h"
#include "QtMendrelDoc.h"
#include "RecordingDialogHandler.h"
#include "ScannerSimulator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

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

    Kestrion window;
    QtMendrelDoc doc;
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
};
