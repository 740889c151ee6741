#pragma once
// The ANALYZE 7.5 image pair (.hdr and .img) of an intra-session anatomy: what the loader needs of
// the header (dimensions, bits per sample and byte order) and the 16-bit samples.

#include <QString>

#include <cstdint>
#include <vector>

struct AnalyzeGeometry {
    int dims[3] = {0, 0, 0};
    int bitsPerSample = 0;
    bool bigEndian = false; // the header's first value reads 348 (or 384) only as big-endian
    qint64 sampleCount() const { return static_cast<qint64>(dims[0]) * dims[1] * dims[2]; }
};

enum class AnalyzeStatus { Ok, OpenFailed, Damaged };

// Damaged when the file is shorter than the 348-byte header.
AnalyzeStatus readAnalyzeGeometry(const QString& headerPath, AnalyzeGeometry& geometry);
// The samples in the header's byte order; Damaged unless the image holds that many 16-bit samples.
AnalyzeStatus readAnalyzeSamples(const QString& imagePath, const AnalyzeGeometry& geometry,
                                 std::vector<uint16_t>& samples);
