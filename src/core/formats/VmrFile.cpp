/*
 * Reads and writes 8-bit anatomical volumes and prepares voxel data for the 256-sized cube. Both
 * low-level readers open the file themselves and go through parseHeader, which checks dimensions
 * and file size before a caller allocates anything. readVmrVoxels parses the header again and
 * compares it with the one the caller sized the buffer from. readVMRFile chains the two and turns
 * a failure into a message box, while writeVmrFile reports through its status and errorText. The
 * cube and sample helpers work on memory alone.
 */
#include "core/formats/VmrFile.h"

#include "core/AtomicFile.h"
#include "core/ByteOrder.h"
#include "core/MessageBoxes.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <vector>

const char* const vmrOpenFailedMessage = "ERROR: Can not open specified VMR file !";
const char* const vmrNewerVersionMessage = "ERROR: Can not read this VMR file, it appears to be saved by a more recent "
                                           "program version. Please upgrade Mendrel";
const char* const vmrDamagedMessage = "ERROR: The VMR file \"%1\" is damaged or incomplete!";

namespace {

VmrStatus parseHeader(QFile& file, VmrHeader& header) {
    char raw[10];
    // Ten bytes hold the longest header, five 16-bit values; six are the shortest, the plain form.
    // Later checks compare against got so that no dimension is decoded from bytes that were not
    // read.
    const qint64 got = file.read(raw, sizeof raw);
    if (got < 6)
        return VmrStatus::Damaged;
    VmrHeader h;
    const int first = loadInt16(raw);
    qint64 at = 2;
    if (first >= 2 && first <= 10) {
        if (first > 4)
            return VmrStatus::NewerVersion;
        h.form = VmrForm::Versioned;
        h.version = first;
        h.dimX = loadInt16(raw + at);
        at += 2;
    } else if (first == 0) {
        h.form = VmrForm::LeadingZero;
        h.headerValue = loadInt16(raw + at);
        at += 2;
        if (got < at + 6)
            return VmrStatus::Damaged;
        h.dimX = loadInt16(raw + at);
        at += 2;
    } else {
        h.form = VmrForm::Plain;
        h.dimX = first;
    }
    // at now points to DimY: 2 in the plain form, 4 in the versioned form and 6 in the
    // leading-zero form. The voxels therefore begin at byte 6, 8 or 10.
    if (got < at + 4)
        return VmrStatus::Damaged;
    h.dimY = loadInt16(raw + at);
    h.dimZ = loadInt16(raw + at + 2);
    h.voxelOffset = at + 4;
    // At least the voxels: newer VMR files carry a trailer after them, which nothing here reads.
    if (h.dimX <= 0 || h.dimY <= 0 || h.dimZ <= 0 || file.size() < h.voxelOffset + h.voxelCount())
        return VmrStatus::Damaged;
    // Assigned last, so a failed parse leaves the caller's header as it was.
    header = h;
    return VmrStatus::Ok;
}

bool reportStatus(VmrStatus status, const QString& path) {
    switch (status) {
    case VmrStatus::Ok:
        return true;
    case VmrStatus::OpenFailed:
        warningMessageBox(QString::fromLatin1(vmrOpenFailedMessage));
        break;
    case VmrStatus::NewerVersion:
        informationMessageBox(QString::fromLatin1(vmrNewerVersionMessage));
        break;
    // The readers here do not return WriteFailed; it shares this branch so that the switch covers
    // the whole enum.
    case VmrStatus::Damaged:
    case VmrStatus::WriteFailed:
        warningMessageBox(QString::fromLatin1(vmrDamagedMessage).arg(path));
        break;
    }
    return false;
}

} // namespace

VmrStatus readVmrHeader(const QString& path, VmrHeader& header) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return VmrStatus::OpenFailed;
    return parseHeader(file, header);
}

VmrStatus readVmrVoxels(const QString& path, const VmrHeader& header, unsigned char* voxels) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return VmrStatus::OpenFailed;
    VmrHeader current;
    const VmrStatus status = parseHeader(file, current);
    if (status != VmrStatus::Ok)
        return status;
    // The file is opened a second time and may have changed since the caller sized the buffer. An
    // equal voxel count keeps the read below inside that buffer.
    if (current.voxelCount() != header.voxelCount() || current.voxelOffset != header.voxelOffset)
        return VmrStatus::Damaged;
    if (!file.seek(current.voxelOffset))
        return VmrStatus::Damaged;
    // On a short read the buffer may already be partly overwritten, so its contents count only
    // after Ok.
    const qint64 count = current.voxelCount();
    if (file.read(reinterpret_cast<char*>(voxels), count) != count)
        return VmrStatus::Damaged;
    return VmrStatus::Ok;
}

VmrStatus writeVmrFile(const QString& path, int dimX, int dimY, int dimZ, const unsigned char* voxels, bool leadingZero,
                       int headerValue, const unsigned char* secondBlock, QString* errorText) {
    CheckedFileWriter writer(path, errorText);
    if (!writer.open())
        return VmrStatus::OpenFailed;
    QByteArray header;
    if (leadingZero) {
        appendInt16(header, 0);
        appendInt16(header, headerValue);
    }
    appendInt16(header, dimX);
    appendInt16(header, dimY);
    appendInt16(header, dimZ);
    // The cast comes first so that the product is computed in 64 bits. Both blocks, when given,
    // must hold this many bytes.
    const qint64 count = static_cast<qint64>(dimX) * dimY * dimZ;
    bool ok = writer.write(header) && writer.write(reinterpret_cast<const char*>(voxels), count);
    if (ok && leadingZero) {
        if (secondBlock) {
            ok = writer.write(reinterpret_cast<const char*>(secondBlock), count);
        } else {
            const QByteArray zeros(count, '\0');
            ok = writer.write(zeros);
        }
    }
    // commit is reached only when the header and every block were written.
    if (!ok || !writer.commit())
        return VmrStatus::WriteFailed;
    return VmrStatus::Ok;
}

bool readVMRFile(const QString& path, int& dimX, int& dimY, int& dimZ, unsigned char* voxels, bool headerOnly) {
    VmrHeader header;
    VmrStatus status = readVmrHeader(path, header);
    // voxels comes without a size, so a caller first reads the dimensions, allocates, and then
    // calls again with the buffer.
    if (status == VmrStatus::Ok && voxels && !headerOnly)
        status = readVmrVoxels(path, header, voxels);
    if (!reportStatus(status, path))
        return false;
    // The dimensions are set only on success; after false they still hold the caller's values.
    dimX = header.dimX;
    dimY = header.dimY;
    dimZ = header.dimZ;
    return true;
}

bool readVMRHeader(const QString& path, int& dimX, int& dimY, int& dimZ) {
    return readVMRFile(path, dimX, dimY, dimZ, nullptr, true);
}

bool fitsAnatomyCube(int dimX, int dimY, int dimZ) {
    return dimX >= 1 && dimY >= 1 && dimZ >= 1 && dimX <= anatomyCubeSize && dimY <= anatomyCubeSize &&
           dimZ <= anatomyCubeSize;
}

void anatomyCubeOffsets(int dimX, int dimY, int dimZ, int offsets[3]) {
    // An odd remainder leaves the extra voxel on the far side: a size of 181 gives offset 37, with
    // 38 empty voxels behind it.
    offsets[0] = (anatomyCubeSize - dimX) / 2;
    offsets[1] = (anatomyCubeSize - dimY) / 2;
    offsets[2] = (anatomyCubeSize - dimZ) / 2;
}

void placeInAnatomyCube(const unsigned char* voxels, int dimX, int dimY, int dimZ, unsigned char* cube) {
    int offsets[3];
    anatomyCubeOffsets(dimX, dimY, dimZ, offsets);
    for (int z = 0; z < dimZ; z++) {
        for (int y = 0; y < dimY; y++) {
            // Rows along x are contiguous in both volumes, so each is copied whole. Only the
            // strides differ: dimX and dimY in the source, 256 in the cube. Cube voxels outside
            // the volume are not written, which is why the cube must be zeroed beforehand.
            const unsigned char* from = voxels + (static_cast<qint64>(z) * dimY + y) * dimX;
            unsigned char* to =
                cube + ((static_cast<qint64>(z + offsets[2]) * anatomyCubeSize) + y + offsets[1]) * anatomyCubeSize +
                offsets[0];
            std::memcpy(to, from, static_cast<size_t>(dimX));
        }
    }
}

void analyzeSamplesToBytes(const uint16_t* samples, qint64 count, int minimum, int maximum, int median,
                           unsigned char* bytes) {
    // With minimum 0, maximum 1000 and median 300 the range is 500 and the offset 50. Sample 50
    // becomes 10, the median becomes 117 (107.5 truncated, plus 10), and samples from 550 up
    // become 225.
    const float half = static_cast<float>(maximum - minimum) / 2.0f;
    // The lower bound of 1 avoids a division by zero when all samples are equal; such a volume
    // comes out evenly as 117.
    const float range = half > 1.0f ? half : 1.0f;
    const float offset = static_cast<float>(median) - range / 2.0f;
    for (qint64 i = 0; i < count; i++) {
        float level = (static_cast<float>(samples[i]) - offset) / range * 215.0f;
        // Clamped before the conversion, since a value outside the byte range would not survive
        // the cast to unsigned char.
        if (level < 0.0f)
            level = 0.0f;
        else if (level > 215.0f)
            level = 215.0f;
        bytes[i] = static_cast<unsigned char>(static_cast<int>(level) + 10);
    }
}

QString runVmrFilePath(const QString& fmrPath, bool inplane) {
    const QString suffix = inplane ? QStringLiteral("Inplane.vmr") : QStringLiteral("EPI.vmr");
    // For example "run1.fmr" gives "run1_EPI.vmr", or "run1_Inplane.vmr" for the in-plane volume.
    const qsizetype dot = fmrPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return suffix;
    return fmrPath.left(dot) + QLatin1Char('_') + suffix;
}
