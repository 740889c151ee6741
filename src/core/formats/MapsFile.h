#pragma once
// The maps file (.mps) and the first-volume image (-firstvol.img) stored next to a run's project.

#include <QString>

#include <cstdint>

struct MapsFileContent {
    int nrOfSlices = 0;
    int nrOfMaps = 0;
    int rows = 0;
    int columns = 0;
    int mapType = 1;
    int clusterSize = 0;
    float lowerThreshold = 0;
    float upperThreshold = 0;
    int type3Parameter = 0; // written only for map type 3
    QString name;
    const float* maps = nullptr; // nrOfMaps x nrOfSlices x rows x columns
};

// The project path up to its last '.', then "_svm-weights" with the flag, then ".mps";
// "Maps.mps" when the path has no '.'.
QString mapsFilePath(const QString& fmrPath, bool svmWeights);
// The project path without its extension, then "-firstvol.img".
QString firstVolumeFilePath(const QString& fmrPath);

// errorText receives the system's reason of a failure.
bool writeMapsFile(const QString& path, const MapsFileContent& content, QString* errorText);

// The raw image: count 16-bit little-endian samples.
bool writeFirstVolumeFile(const QString& path, const uint16_t* samples, qint64 count, QString* errorText);

enum class FirstVolumeStatus { Ok, OpenFailed, TooShort, TooLong };
// Reads count samples; a file of another size (another run's image, which has no header to tell)
// is refused and the target left unchanged.
FirstVolumeStatus readFirstVolumeImage(const QString& path, uint16_t* samples, qint64 count);
