#pragma once
// Slice time-course files (.stc): the 16-bit little-endian samples of a stored run.
//
// One-file form (the only one this system writes): no header; for each slice s, for each volume v,
// the rows x columns samples of slice s of volume v. Per-slice form (read only): one file per
// slice, two 16-bit values rows and columns, then the slice image of every volume.
// Volumes are sample blocks of slices x rows x columns, columns fastest.

#include <QString>

#include <cstdint>
#include <functional>

enum class StcStatus { Ok, OpenFailed, SizeMismatch, WrongDimensions, WriteFailed };

// Byte offset of the slice image (slice, volume) in the one-file form.
qint64 stcSliceImageOffset(int slice, int volume, int nrOfVolumes, int rows, int columns);

// Writes volumes[0 .. nrOfVolumes-1] in the one-file form; beforeSlice(s), when given, runs
// before slice s is written. errorText receives the system's reason of a failure.
StcStatus writeStcFile(const QString& path, const uint16_t* const* volumes, int slices, int nrOfVolumes, int rows,
                       int columns, const std::function<void(int)>& beforeSlice, QString* errorText);

// Reads a whole one-file STC into volumes[0 .. nrOfVolumes-1]. The file must hold exactly
// slices x nrOfVolumes slice images; nothing is read otherwise.
StcStatus readStcFile(const QString& path, uint16_t* const* volumes, int slices, int nrOfVolumes, int rows,
                      int columns);

// Reads volume `volume` of a one-file STC of slices x nrOfVolumes slice images into target.
StcStatus readStcVolume(const QString& path, int volume, int slices, int nrOfVolumes, int rows, int columns,
                        uint16_t* target);

// Reads a per-slice file: its header must state rows and columns, and exactly count slice images
// must follow (like the one-file form, the format carries nothing else); they go to
// images[0 .. count-1].
StcStatus readPerSliceStcFile(const QString& path, int rows, int columns, int count, uint16_t* const* images);

// Reads slice `slice` (0-based) of every volume of a one-file STC holding count volumes per slice
// into images[0 .. count-1]; the file's length must be a whole number of such slices.
StcStatus readSliceOfStcFile(const QString& path, int slice, int count, int rows, int columns, uint16_t* const* images);

// Slice `slice` (1-based) of every volume of a stored run: from its per-slice file
// "<prefix><slice>.stc" when there is one, else from the one-file form this system writes
// ("<prefix>.stc", the prefix without a trailing '-'). images[0 .. volumes-1] receive rows x
// columns samples each; path, when given, receives the file that was (or would have been) read.
StcStatus readStoredRunSlice(const QString& folder, const QString& prefix, int slice, int volumes, int rows,
                             int columns, uint16_t* const* images, QString* path = nullptr);
// The message of a failed read of a stored run's slice file.
QString storedRunSliceFailureText(StcStatus status, const QString& path);
