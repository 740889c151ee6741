#pragma once
// Run settings for a run of single-slice DICOM files as tools/scanner-sim writes them
// ("run-VVVV-IIII.dcm" from volume 1 and image 1), stored as "run1" in the target folder: no skipped
// volumes, no stimulation protocol, level-1 automatic contrasts and one drift confound. Tests set
// what their run needs beyond that.

#include "settings/RunSettings.h"

#include <QString>

inline RunSettings simulatedDicomRun(const QString& watchFolder, const QString& targetFolder, int columns, int rows,
                                     int slices, int volumes, float trMs) {
    RunSettings s;
    s.DataType = QStringLiteral("DICOM");
    s.WatchFolder = watchFolder;
    s.TargetFolder = targetFolder;
    s.firstFileNames[ScannerDataType::Dicom] = QStringLiteral("run-0001-0001.dcm");
    s.nameDelimiters[ScannerDataType::Dicom] = QStringLiteral("-");
    s.DicomNameExtension = QStringLiteral("dcm");
    s.DicomFirstVolumeNr = 1;
    s.DicomFirstImageNr = 1;
    s.MatrixSizeX = columns;
    s.MatrixSizeY = rows;
    s.NrOfSlices = slices;
    s.NrOfVolumes = volumes;
    s.NrOfVolumesToSkip = 0;
    s.TR = trMs;
    s.ProjectName = QStringLiteral("run1");
    s.SlicePrefix = QStringLiteral("run1-");
    s.StimulationProtocol = QString();
    s.AutoContrastGenerationLevel = 1;
    s.DriftConfoundPredictors = 1;
    return s;
}

// The Siemens IMA files tools/scanner-sim writes by default (patient 7, first study 2, first image 1):
// single slices, or mosaics of the given resolution, with or without one study number for the run.
inline void useSimulatedSiemensImaFiles(RunSettings& s, int mosaicResolution = 0, bool fixedRunNumber = false) {
    s.DataType = QStringLiteral("SIEMENS_IMA");
    s.SiemensPatientID = 7;
    s.SiemensFirstStudyNr = 2;
    s.firstImageNr = 1;
    s.SiemensMosaicSequence = mosaicResolution > 0;
    s.SiemensMosaicResolution = mosaicResolution;
    s.SiemensFixedRunNumber = fixedRunNumber;
}
