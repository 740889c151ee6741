// The readers of a run's data files over any bytes: as text the project (FMR, both the reference
// header and the stored project), VOI, ROI, contrast (CTR), design matrix (RTC), slice-position
// (POS), transformation (TRF) and landmark (TAL) files; as a file on disk the GLM, STC,
// first-volume image, VMR, ANALYZE geometry and, from its bytes, the AMR file. Every reader gets
// the run of the seeds (RunShape.h). What the program writes from a ROI, VOI or contrast set it
// read must read back.

#include "realtime/outputs/AmrFile.h"
#include "core/formats/AnalyzeVolume.h"
#include "realtime/outputs/ContrastFile.h"
#include "realtime/stored/DesignMatrixFile.h"
#include "realtime/stored/FmrProject.h"
#include "FuzzSupport.h"
#include "realtime/stored/GlmFile.h"
#include "core/formats/MapsFile.h"
#include "realtime/outputs/RoiFile.h"
#include "RunShape.h"
#include "core/formats/SlicePositions.h"
#include "core/formats/StcFile.h"
#include "core/formats/TransformFiles.h"
#include "core/formats/VmrFile.h"
#include "core/formats/VoiFile.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A written file that its own reader refuses would lose the data on the next load.
void requireReadBack(bool readBack) {
    // std::abort raises a signal that the fuzzing engine records as a crash together with the
    // input. Only the status of the second parse is judged here, not whether both contents are
    // equal.
    if (!readBack)
        std::abort();
}

// The two parsers work independently on the same text, so a header that the first refuses still
// reaches the second.
void readProject(const QString& text) {
    ReferenceFMRInfo reference;
    parseFmrHeader(text, reference);
    FmrProjectState project;
    parseFmrProject(text, project);
}

void readVoi(const QString& text) {
    const int padOffset[3] = {30, 40, 50};
    // The cast gives both list entries the type const int*; a bare nullptr would leave the list
    // without a common type. The pad of a pass goes to the reader and the writer alike, so the
    // round trip runs under one setting.
    for (const int* pad : {static_cast<const int*>(nullptr), padOffset}) {
        VOISet set;
        // A refusal under one pad must not skip the pass with the other, hence no return here.
        if (parseVoiFile(text, QStringLiteral("fuzz.voi"), pad, set) != VoiReadStatus::Read)
            continue;
        VOISet again;
        requireReadBack(parseVoiFile(QString::fromLatin1(formatVoiFile(set, pad)), QStringLiteral("fuzz.voi"), pad,
                                     again) == VoiReadStatus::Read);
    }
}

void readRoi(const QString& text) {
    RoiFileContent content;
    // The grid is 4 x 3 x 2 for both reads, so a ROI accepted the first time is judged by the same
    // limits the second time.
    if (parseRoiFile(text, fuzzrun::grid, content).status != RoiFileStatus::Read)
        return;
    RoiFileContent again;
    requireReadBack(parseRoiFile(QString::fromLatin1(formatRoiFile(content)), fuzzrun::grid, again).status ==
                    RoiFileStatus::Read);
}

void readContrasts(const QString& text) {
    ContrastFileContent content;
    const ContrastFileParse parse = parseContrastFile(text, content);
    // The fit check depends on the header alone, so it also runs when the rest of the file was
    // refused. Its answer is dropped: the call is there to exercise the check with the numbers the
    // file gave.
    if (parse.headerRead)
        contrastFileFits(content, 1, fuzzrun::predictors, content.NrOfValues);
    // A set can be readable and still have a write problem. Only a set for which the writer
    // reports none has to survive the round trip.
    if (parse.status != ContrastFileStatus::Read || !contrastFileWriteProblem(content).isEmpty())
        return;
    ContrastFileContent again;
    requireReadBack(parseContrastFile(QString::fromLatin1(formatContrastFile(content)), again).status ==
                    ContrastFileStatus::Read);
}

void readTextFiles(const QByteArray& bytes) {
    // Latin-1 turns each byte into exactly one character, so no input is refused or altered by the
    // decoding, as invalid UTF-8 would be.
    const QString text = QString::fromLatin1(bytes);
    readProject(text);
    readVoi(text);
    readRoi(text);
    readContrasts(text);
    DesignMatrixData design;
    parseDesignMatrixText(bytes, design);
    SlicePositionInfo positions;
    parsePosFile(text, positions);
    TrfContent transform;
    parseTrfFile(text, transform);
    int landmarks[8][3] = {};
    parseTalFile(text, landmarks);
}

void readGlm(const QString& path) {
    GlmFileReader reader(path);
    if (reader.open() != GlmReadStatus::Ok)
        return;
    const VolumeGrid& g = fuzzrun::grid;
    GlmFileHeader header;
    const GlmProjectShape project{true, g.columns, g.rows, g.slices, fuzzrun::volumes, fuzzrun::predictors};
    // The buffers below are sized from this header, so nothing may be allocated or read before it
    // has been accepted against the run's shape.
    if (reader.readHeader(project, header) != GlmReadStatus::Ok)
        return;
    // The factors are widened before they are multiplied, so the product is not formed in int. Six
    // time points and two predictors give 12 design values and 4 for the inverse.
    std::vector<float> design(size_t(header.nrOfTimePoints) * size_t(header.nrOfPredictors));
    std::vector<float> inverse(size_t(header.nrOfPredictors) * size_t(header.nrOfPredictors));
    std::vector<float> values(size_t(reader.storedLayers()) * g.voxelCount());
    if (reader.readDesign(design.data(), inverse.data()))
        reader.readValues(values.data());
}

void readRunImages(const QString& path) {
    const VolumeGrid& g = fuzzrun::grid;
    // Six buffers of one volume each, sized from the run and not from the file. The readers below
    // are told the same shape and overwrite these buffers in turn; their results are not examined.
    std::vector<std::vector<uint16_t>> volumes(fuzzrun::volumes, std::vector<uint16_t>(g.voxelCount()));
    std::vector<uint16_t*> pointers;
    for (std::vector<uint16_t>& volume : volumes)
        pointers.push_back(volume.data());
    readStcFile(path, pointers.data(), g.slices, fuzzrun::volumes, g.rows, g.columns);
    readStcVolume(path, 1, g.slices, fuzzrun::volumes, g.rows, g.columns, pointers[0]);
    readSliceOfStcFile(path, 1, fuzzrun::volumes, g.rows, g.columns, pointers.data());
    readPerSliceStcFile(path, g.rows, g.columns, fuzzrun::volumes, pointers.data());
    readFirstVolumeImage(path, pointers[0], g.voxels());
}

void readAnatomy(const QString& path) {
    VmrHeader vmr;
    if (readVmrHeader(path, vmr) == VmrStatus::Ok) {
        // The size comes from the file's own header, so the buffer can exist only after that
        // header was accepted.
        std::vector<unsigned char> voxels(static_cast<size_t>(vmr.voxelCount()));
        readVmrVoxels(path, vmr, voxels.data());
    }
    AnalyzeGeometry analyze;
    if (readAnalyzeGeometry(path, analyze) == AnalyzeStatus::Ok) {
        // This reader takes the vector itself instead of a pointer, so no size is set here.
        std::vector<uint16_t> samples;
        readAnalyzeSamples(path, analyze, samples);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzing();
    return 0;
}

// The same bytes go through every reader, whatever an earlier one made of them. The text readers
// work from memory; the others need the file written below, which each input replaces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = inputBytes(data, size);
    readTextFiles(bytes);

    const QString path = inputFile(bytes, QStringLiteral("input"));
    readGlm(path);
    readRunImages(path);
    readAnatomy(path);

    AmrColorTables tables;
    // A negative image count is passed on as 0.
    parseAmrFile(bytes, std::max(amrImageCount(bytes), 0), tables);
    return 0;
}
