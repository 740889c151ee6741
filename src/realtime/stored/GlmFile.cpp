/*
 * Writes and reads GLM files, with the byte order fixed to little-endian whatever the host.
 * Writing goes through formatGlmFileHeader and then the float blocks, into a writer that is
 * committed only when every part succeeded. Reading is sequential on one QFile: open, readHeader,
 * readDesign, readValues, in that order, since each step continues at the position the last one
 * left. readHeader also computes the block sizes that the two later steps use, so they depend on
 * its Ok result. The field order in formatGlmFileHeader and in the version 3 path of readHeader
 * must stay the same.
 */
#include "realtime/stored/GlmFile.h"

#include "core/AtomicFile.h"
#include "core/ByteOrder.h"
#include "realtime/stored/StandardGlm.h"


#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Keeps the low 8 bits, so the value should lie in -128 to 127 to be read back unchanged.
void appendInt8(QByteArray& bytes, int value) {
    bytes.append(static_cast<char>(static_cast<int8_t>(value)));
}

// The zero byte is what readText stops at, so a text must not contain one itself.
void appendText(QByteArray& bytes, const QString& text) {
    bytes.append(text.toLatin1());
    bytes.append('\0');
}

constexpr bool hostIsLittleEndian = byteorder::nativeCode() == byteorder::littleEndian;

// Writes count floats as little-endian bytes; on a little-endian host that is the memory itself.
bool writeFloats(CheckedFileWriter& file, const float* values, qint64 count) {
    if (count == 0)
        return true;
    if constexpr (hostIsLittleEndian) {
        const qint64 size = count * static_cast<qint64>(sizeof(float));
        return file.write(reinterpret_cast<const char*>(values), size);
    } else {
        // Swaps through a buffer of 16384 floats (64 KiB), so that a large value block needs no
        // second copy in memory.
        constexpr qint64 chunk = 16384;
        QByteArray bytes(chunk * 4, Qt::Uninitialized);
        for (qint64 first = 0; first < count; first += chunk) {
            const qint64 n = std::min(chunk, count - first);
            for (qint64 i = 0; i < n; i++)
                qToLittleEndian<float>(values[first + i], bytes.data() + 4 * i);
            if (!file.write(bytes.constData(), 4 * n))
                return false;
        }
        return true;
    }
}

// One little-endian value of Stored's size, read through read and converted to the caller's type.
template <typename Stored, typename Value, typename Read> bool readLittleEndian(Read read, Value& value) {
    char raw[sizeof(Stored)];
    if (!read(raw, static_cast<qint64>(sizeof(Stored))))
        return false;
    value = qFromLittleEndian<Stored>(raw);
    return true;
}

} // namespace

// With 4 predictors a version 1 file has 6 layers, a version 3 file 11, or 12 with the
// serial-correlation flag.
int glmStoredLayerCount(const GlmFileHeader& header) {
    if (header.fileVersion == 1)
        return header.nrOfPredictors + 2;
    return glmLayerCount(header.nrOfPredictors, header.serialCorrelationCorrected);
}

QByteArray formatGlmFileHeader(const GlmFileHeader& h) {
    QByteArray bytes;
    // The version is written as 3 whatever fileVersion says, because the fields below follow that
    // layout.
    appendInt16(bytes, 3);
    appendInt8(bytes, h.type);
    appendInt8(bytes, 0);
    appendInt32(bytes, h.nrOfTimePoints);
    appendInt32(bytes, h.nrOfPredictors);
    appendInt32(bytes, h.nrOfStudies);
    appendInt8(bytes, h.separatePredictors ? 1 : 0);
    appendInt8(bytes, h.zTransformation ? 1 : 0);
    appendInt16(bytes, h.resolution);
    appendInt8(bytes, h.serialCorrelationCorrected ? 1 : 0);
    appendFloat32(bytes, h.meanAR1Before);
    appendFloat32(bytes, h.meanAR1After);
    appendInt16(bytes, h.columns);
    appendInt16(bytes, h.rows);
    appendInt16(bytes, h.slices);
    appendInt8(bytes, h.extraFlag ? 1 : 0);
    appendInt32(bytes, h.extraNumber);
    appendText(bytes, h.extraText);
    for (int i = 0; i < h.nrOfStudies; i++) {
        // The loop runs to the count already written, not to the size of the list. Missing entries
        // are filled with defaults, so the reader finds as many as the count promises.
        const GlmStudyEntry study = i < static_cast<int>(h.studies.size()) ? h.studies[i] : GlmStudyEntry();
        appendInt32(bytes, study.nrOfTimePoints);
        appendText(bytes, study.dataFile);
        appendText(bytes, study.designFile);
    }
    for (int i = 0; i < h.nrOfPredictors; i++) {
        const GlmPredictorEntry predictor =
            i < static_cast<int>(h.predictors.size()) ? h.predictors[i] : GlmPredictorEntry();
        appendText(bytes, predictor.genericName);
        appendText(bytes, predictor.name);
        appendInt32(bytes, predictor.red);
        appendInt32(bytes, predictor.green);
        appendInt32(bytes, predictor.blue);
    }
    return bytes;
}

GlmWriteStatus writeGlmFile(const QString& path, const GlmFileHeader& header, const float* design, const float* inverse,
                            const float* values, qint64 voxels) {
    CheckedFileWriter file(path);
    if (!file.open())
        return GlmWriteStatus::CannotOpen;
    GlmFileHeader written = header;
    // glmStoredLayerCount depends on the version. A header taken from a version 1 file would
    // otherwise give P + 2 layers, which does not match the version 3 header written here.
    written.fileVersion = 3;
    const QByteArray head = formatGlmFileHeader(written);
    // Held as 64-bit values so that the products n * p and p * p are not computed in int.
    const qint64 n = header.nrOfTimePoints;
    const qint64 p = header.nrOfPredictors;
    // The && chain fixes the order of the blocks and stops at the first failure; commit is then
    // not reached.
    const bool complete = file.write(head) && writeFloats(file, design, n * p) && writeFloats(file, inverse, p * p) &&
                          writeFloats(file, values, glmStoredLayerCount(written) * voxels);
    return complete && file.commit() ? GlmWriteStatus::Ok : GlmWriteStatus::WriteFailed;
}

GlmReadStatus GlmFileReader::open() {
    return file.open(QIODevice::ReadOnly) ? GlmReadStatus::Ok : GlmReadStatus::CannotOpen;
}

// Checks the bytes left first, so a block that is too long for the file fails before anything is
// read into data.
bool GlmFileReader::readBytes(char* data, qint64 size) {
    return remaining() >= size && file.read(data, size) == size;
}

bool GlmFileReader::readInt8(int& value) {
    char raw = 0;
    if (!readBytes(&raw, 1))
        return false;
    // The cast through int8_t gives the same sign on platforms where char is unsigned: the byte
    // 0xFF becomes -1.
    value = static_cast<int8_t>(raw);
    return true;
}

bool GlmFileReader::readInt16(int& value) {
    return readLittleEndian<qint16>([this](char* raw, qint64 size) { return readBytes(raw, size); }, value);
}

bool GlmFileReader::readInt32(int& value) {
    return readLittleEndian<qint32>([this](char* raw, qint64 size) { return readBytes(raw, size); }, value);
}

bool GlmFileReader::readFloat(float& value) {
    return readLittleEndian<float>([this](char* raw, qint64 size) { return readBytes(raw, size); }, value);
}

// Reads up to the zero byte and consumes it. The end of the file before that byte is a failure,
// and text is then unchanged. The zero is tested before the length, so a text of exactly
// glmMaxTextLength bytes is still accepted.
bool GlmFileReader::readText(QString& text) {
    QByteArray bytes;
    char c = 0;
    while (true) {
        if (!file.getChar(&c))
            return false;
        if (c == '\0')
            break;
        if (bytes.size() >= glmMaxTextLength)
            return false;
        bytes.append(c);
    }
    text = QString::fromLatin1(bytes);
    return true;
}

bool GlmFileReader::readFloats(float* values, qint64 count) {
    const qint64 size = count * static_cast<qint64>(sizeof(float));
    if (!readBytes(reinterpret_cast<char*>(values), size))
        return false;
    // On a big-endian host each value is converted in place; memcpy takes the raw bytes out before
    // the slot is overwritten.
    if constexpr (!hostIsLittleEndian) {
        for (qint64 i = 0; i < count; i++) {
            char raw[4];
            std::memcpy(raw, values + i, 4);
            values[i] = loadFloat32(raw);
        }
    }
    return true;
}

// Fields are collected in a local header and handed over at the end, so a failure leaves the
// caller's header alone, apart from the predictor count of TooManyPredictors. The checks are
// interleaved with the reads, since the version decides which fields come next.
GlmReadStatus GlmFileReader::readHeader(const GlmProjectShape& project, GlmFileHeader& header) {
    GlmFileHeader h;
    const GlmReadStatus damaged = GlmReadStatus::Damaged;
    // The version goes into the member, as hasInverse needs it after this call.
    if (!readInt16(version))
        return damaged;
    if (version < 1 || version > 3)
        return GlmReadStatus::UnsupportedVersion;
    h.fileVersion = version;
    if (version >= 2 && !readInt8(h.type))
        return damaged;
    if (version >= 3) {
        int second = 0;
        if (!readInt8(second))
            return damaged;
        if (second != 0)
            return GlmReadStatus::UnknownFormat;
    }

    int flag1 = 0, flag2 = 0;
    if (!readInt32(h.nrOfTimePoints) || !readInt32(h.nrOfPredictors) || !readInt32(h.nrOfStudies) || !readInt8(flag1) ||
        !readInt8(flag2) || !readInt16(h.resolution))
        return damaged;
    h.separatePredictors = flag1 != 0;
    h.zTransformation = flag2 != 0;
    int ignored = 0;
    if (version >= 2) {
        int serial = 0;
        if (!readInt8(serial) || !readFloat(h.meanAR1Before) || !readFloat(h.meanAR1After))
            return damaged;
        h.serialCorrelationCorrected = serial != 0;
    } else if (!readInt16(ignored)) {
        return damaged;
    }

    // Version 1 has no type byte, so type keeps its default 0 and the file counts as functional.
    if (h.type != 0)
        return GlmReadStatus::AnatomicalGlm;
    if (!project.functionalDocument)
        return GlmReadStatus::NotFunctionalDocument;
    if (version == 1 && (!readInt16(ignored) || !readInt16(ignored)))
        return damaged;
    if (!readInt16(h.columns) || !readInt16(h.rows) || !readInt16(h.slices))
        return damaged;
    if (h.columns != project.columns || h.rows != project.rows || h.slices != project.slices)
        return GlmReadStatus::DimensionsDiffer;

    // Tested before the other counts and before any list is sized; the count is passed out so that
    // the caller can report it.
    if (h.nrOfPredictors > glmMaxPredictors) {
        header.nrOfPredictors = h.nrOfPredictors;
        return GlmReadStatus::TooManyPredictors;
    }
    if (h.nrOfTimePoints < 1 || h.nrOfPredictors < 1 || h.nrOfStudies < 0)
        return damaged;

    if (version >= 2) {
        int extraFlag = 0;
        if (!readInt8(extraFlag) || !readInt32(h.extraNumber) || !readText(h.extraText))
            return damaged;
        h.extraFlag = extraFlag != 0;
    }

    // A study entry takes at least 6 bytes, a predictor entry at least 14.
    if (h.nrOfStudies > remaining() / 6)
        return damaged;
    // The sum is 64-bit, so large study counts can not wrap around to a value that happens to
    // match.
    qint64 studyTimePoints = 0;
    h.studies.resize(h.nrOfStudies);
    for (GlmStudyEntry& study : h.studies) {
        if (!readInt32(study.nrOfTimePoints) || !readText(study.dataFile) || !readText(study.designFile))
            return damaged;
        if (study.nrOfTimePoints < 0)
            return damaged;
        studyTimePoints += study.nrOfTimePoints;
    }
    // The 14 bytes are two empty texts of one byte each and three int32. The test comes before
    // resize, so a damaged count can not cause a huge allocation.
    if (h.nrOfPredictors > remaining() / 14)
        return damaged;
    h.predictors.resize(h.nrOfPredictors);
    for (GlmPredictorEntry& predictor : h.predictors) {
        if (!readText(predictor.genericName) || !readText(predictor.name) || !readInt32(predictor.red) ||
            !readInt32(predictor.green) || !readInt32(predictor.blue))
            return damaged;
    }

    // The time points are those of the studies; a run's own GLM (one study or none) has one per
    // volume of the project and the columns of its design.
    if (h.nrOfStudies > 0 && studyTimePoints != h.nrOfTimePoints)
        return damaged;
    if (h.nrOfStudies <= 1 && h.nrOfTimePoints != project.nrOfVolumes)
        return GlmReadStatus::TimePointsDiffer;
    // A project without a design yet has 0 predictors and accepts any count. Files of several
    // studies skip this test and the one on volumes.
    if (h.nrOfStudies <= 1 && project.nrOfPredictors > 0 && h.nrOfPredictors != project.nrOfPredictors)
        return GlmReadStatus::PredictorsDiffer;

    // 64-bit from here on: layers times voxels easily exceeds an int.
    const qint64 n = h.nrOfTimePoints;
    const qint64 p = h.nrOfPredictors;
    const qint64 voxels = static_cast<qint64>(project.columns) * project.rows * project.slices;
    layers = glmStoredLayerCount(h);
    designValues = n * p;
    // Version 1 stores no inverse; the 0 makes readDesign leave the inverse buffer alone.
    inverseValues = version >= 2 ? p * p : 0;
    voxelValues = layers * voxels;
    // The values end the file: fewer bytes can not hold them, and more belong to no GLM of the header.
    if (remaining() % 4 != 0 || remaining() / 4 != designValues + inverseValues + voxelValues)
        return damaged;

    header = h;
    return GlmReadStatus::Ok;
}

// The buffers must have room for the N x P and P x P floats of the header that readHeader
// returned. The inverse follows the design directly in the file.
bool GlmFileReader::readDesign(float* design, float* inverse) {
    return readFloats(design, designValues) && (inverseValues == 0 || readFloats(inverse, inverseValues));
}

// Works only after readDesign, which moves the file position to the first value layer.
bool GlmFileReader::readValues(float* values) {
    return readFloats(values, voxelValues);
}
