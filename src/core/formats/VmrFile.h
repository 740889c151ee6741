#pragma once
// Anatomical volume files (.vmr): 8-bit voxels, x fastest, then y, then z, little-endian header.
//
// The first signed 16-bit value w decides the form: 2 to 4 is a file version (DimX, DimY, DimZ
// follow), 5 to 10 a newer version that is refused, 0 the leading-zero form (a 16-bit value K,
// then the dimensions, the voxels and a second block of the same size), any other value DimX of
// the plain form.

#include <QString>

#include <cstdint>

constexpr int anatomyCubeSize = 256;
constexpr qint64 anatomyCubeBytes = static_cast<qint64>(anatomyCubeSize) * anatomyCubeSize * anatomyCubeSize;

enum class VmrForm { Plain, Versioned, LeadingZero };

struct VmrHeader {
    VmrForm form = VmrForm::Plain;
    int version = 0;     // versioned form
    int headerValue = 0; // K of the leading-zero form
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
    qint64 voxelOffset = 0; // where the voxels begin
    qint64 voxelCount() const { return static_cast<qint64>(dimX) * dimY * dimZ; }
};

enum class VmrStatus { Ok, OpenFailed, NewerVersion, Damaged, WriteFailed };

// The header of the file; Damaged when a dimension is 0 or less or the voxels are not all there.
VmrStatus readVmrHeader(const QString& path, VmrHeader& header);
// The header and the voxels into a buffer of header.voxelCount() bytes (allocated by the caller
// after a successful readVmrHeader of the same file).
VmrStatus readVmrVoxels(const QString& path, const VmrHeader& header, unsigned char* voxels);

// The plain form, or with leadingZero the leading-zero form with K and a second block (zeros when
// secondBlock is null).
VmrStatus writeVmrFile(const QString& path, int dimX, int dimY, int dimZ, const unsigned char* voxels, bool leadingZero,
                       int headerValue, const unsigned char* secondBlock, QString* errorText);

// The message-box level readers: warning when the file does not open, information box for a newer
// version, warning for a damaged file. voxels (when given and headerOnly is false) must hold the
// voxels of the file's dimensions.
bool readVMRFile(const QString& path, int& dimX, int& dimY, int& dimZ, unsigned char* voxels, bool headerOnly);
bool readVMRHeader(const QString& path, int& dimX, int& dimY, int& dimZ);

extern const char* const vmrOpenFailedMessage;
extern const char* const vmrNewerVersionMessage;
// %1: the path.
extern const char* const vmrDamagedMessage;

// A volume fits the cube when every dimension is 1 to 256.
bool fitsAnatomyCube(int dimX, int dimY, int dimZ);
// The placement offset of a smaller volume: (256 - size) / 2 per axis.
void anatomyCubeOffsets(int dimX, int dimY, int dimZ, int offsets[3]);
// Copies the volume into the zeroed cube at anatomyCubeOffsets; the volume must fit.
void placeInAnatomyCube(const unsigned char* voxels, int dimX, int dimY, int dimZ, unsigned char* cube);

// Maps 16-bit samples to 10..225 around the median of the central block: range = (max - min) / 2
// (at least 1), each sample s becomes trunc(clamp((s - (median - range / 2)) / range * 215, 0, 215))
// + 10.
void analyzeSamplesToBytes(const uint16_t* samples, qint64 count, int minimum, int maximum, int median,
                           unsigned char* bytes);

// The run's EPI or in-plane VMR next to its project: the path up to its last '.', then "_EPI.vmr"
// or "_Inplane.vmr"; "EPI.vmr" and "Inplane.vmr" when the path has no '.'.
QString runVmrFilePath(const QString& fmrPath, bool inplane);
