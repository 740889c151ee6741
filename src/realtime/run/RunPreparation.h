#pragma once
// The arithmetic of run preparation on plain values: the checks of the run's dimensions, the
// layout of Siemens mosaic files, the numbering of the run's scanner files, the slice geometry
// taken from a DICOM mosaic header and the plug-in map buffer size.

#include "core/SlicePositionInfo.h"

#include <QString>

#include <cstddef>

// The message that refuses dimensions the preparation cannot divide by or allocate for; empty when
// they can be used. A mosaic sequence needs at least one slice tile per mosaic row.
QString runDimensionsProblem(int columns, int rows, int slices, bool mosaicSequence, int mosaicResolution,
                             const QString& settingsFile);

// Whether the data type is one of the Siemens file types that the mosaic layout and the Siemens
// file numbering apply to. The layout takes "SIEMENS_IMA" exactly and "SIEMENSIMA" or
// "SIEMENSPIXELDATA" in any letter case; the numbering takes the three names exactly.
bool siemensMosaicLayoutApplies(const QString& dataType);
bool siemensNumberingApplies(const QString& dataType);
bool isSiemensPixelData(const QString& dataType);

struct MosaicLayout {
    int imagesPerFile = 0;
    int filesPerVolume = 0;
};
// Tiles per mosaic row = mosaicResolution / columns (integer division); the file holds that number
// squared of images, and a volume needs as many files as it takes to hold every slice. The
// dimensions must have passed runDimensionsProblem.
MosaicLayout siemensMosaicLayout(int mosaicResolution, int columns, int slices);

// The numbers that name the run's scanner files, from the settings' numbers and the volumes to skip.
struct RunNumberingInput {
    QString dataType; // as written in the settings
    bool mosaicSequence = false;
    bool fixedRunNumber = false;
    int skippedVolumes = 0;
    int slices = 0;
    int patientNr = 0; // -1 for Siemens pixel data (see siemensRunNumbers)
    int runNr = 0;
    int firstImageNr = 0;
};
struct RunNumbering {
    bool setsPatientAndRun = false; // filePatientNr and fileRunNr below are to be taken
    int filePatientNr = 0;
    int fileRunNr = 0;
    bool setsFirstImageNr = false; // else the document keeps the first image number of the settings
    int firstImageNr = 0;
};
RunNumbering runFileNumbering(const RunNumberingInput& input);

// The patient and run numbers that name Siemens files: -1 for both with Siemens pixel data.
void siemensRunNumbers(const QString& dataType, int& patientNr, int& runNr);

// Slice spacing and pixel sizes from a DICOM header: the gap is the spacing between slices less the
// slice thickness; the field of view is the matrix times the pixel size.
struct HeaderSliceGeometry {
    float sliceThickness = 0;
    float sliceGap = 0;
    float sliceDistance = 0;
    float pixelSizeX = 0;
    float pixelSizeY = 0;
    float fovCols = 0;
    float fovRows = 0;
};
HeaderSliceGeometry headerSliceGeometry(float sliceThickness, float spacingBetweenSlices, float pixelSpacingX,
                                        float pixelSpacingY, int columns, int rows);

// The position block of slices whose centres and directions come from image headers.
SlicePositionInfo headerPositionBlock(const float slice1Center[3], const float sliceNCenter[3],
                                      const float rowDirection[3], const float columnDirection[3], int columns,
                                      int rows, const HeaderSliceGeometry& geometry);

// Floats of maps plug-in maps of the volume; 0 when the count is not positive or does not fit in
// memory addresses.
std::size_t pluginMapFloatCount(int maps, int columns, int rows, int slices);
