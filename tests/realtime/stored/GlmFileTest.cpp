/*
 * Checks the GLM file writer and reader against each other and against independent descriptions of
 * the format. makeStoredGlm() builds a small consistent GLM in memory; it is written by
 * writeGlmFile(), by a reference layout for versions 1 and 2, or as a damaged variant of a valid
 * file. Reading goes through GlmFileReader in a fixed order: open(), readHeader() with the shape
 * of the loaded project, then readDesign() and readValues(), whose buffers the caller sizes. The
 * bytes of version 3 are also compared with literal hex and handed to a Python script, so an error
 * made alike in writer and reader still shows.
 */
#include "realtime/stored/GlmFile.h"
#include "realtime/stored/StandardGlm.h"
#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A run's standard GLM: N time points, the predictors Tapping, Constant and Linear Trend, one study.
struct StoredGlm {
    GlmFileHeader header;
    // Row after row: the three predictors of time point 0, then those of time point 1, N x 3
    // values in all.
    std::vector<float> design;
    // The 3 x 3 matrix that designPseudoInverse() makes from the design.
    std::vector<float> inverse;
    // Layer after layer, each with one value per voxel.
    std::vector<float> values;
    // Columns x rows x slices, the length of one layer in values.
    qint64 voxels = 0;
};

// Needs n of at least 2, because the trend divides by n - 1. Header fields not set here, such as
// the file version, the resolution and the AR1 means, keep the defaults of GlmFileHeader, and the
// expected bytes and JSON below rely on those defaults.
StoredGlm makeStoredGlm(int columns, int rows, int slices, int n) {
    StoredGlm glm;
    GlmFileHeader& h = glm.header;
    h.nrOfTimePoints = n;
    h.nrOfPredictors = 3;
    h.nrOfStudies = 1;
    h.columns = columns;
    h.rows = rows;
    h.slices = slices;
    h.studies = {{n, QStringLiteral("/data/run/P1.fmr"), QStringLiteral("P1_WithConfounds_run-1.rtc")}};
    h.predictors = {{QStringLiteral("Predictor: 1"), QStringLiteral("Tapping"), 255, 40, 0},
                    {QStringLiteral("Predictor: 2"), QStringLiteral("Constant"), 128, 128, 128},
                    {QStringLiteral("Predictor: 3"), QStringLiteral("Linear Trend"), 0, 0, 255}};
    // Tapping is on for two time points and off for two (1, 1, 0, 0, ...). The trend runs from -1
    // to exactly 1: for n = 10, t = 0 gives -1 and t = 9 gives -1 + 18 / 9 = 1.
    for (int t = 0; t < n; t++) {
        glm.design.push_back(t % 4 < 2 ? 1.0f : 0.0f);
        glm.design.push_back(1.0f);
        glm.design.push_back(-1.0f + 2.0f * t / (n - 1));
    }
    glm.inverse.resize(9);
    designPseudoInverse(glm.design.data(), n, 3, glm.inverse.data());
    glm.voxels = static_cast<qint64>(columns) * rows * slices;
    // Three predictors without serial correlation correction make 9 layers, so a 4 x 3 x 3 volume
    // of 36 voxels has 324 values.
    glm.values.resize(glmLayerCount(3, false) * glm.voxels);
    // The values step by 0.25 from -100 to 144 and are exact as floats, so they can be compared
    // with ==. The period of 977 does not divide into whole layers: in a small volume all 324
    // values differ, and with 65536 voxels each layer starts 77 steps further on, so misplaced
    // layers show.
    for (std::size_t i = 0; i < glm.values.size(); i++)
        glm.values[i] = static_cast<float>(i % 977) * 0.25f - 100.0f;
    return glm;
}

// Used for the values file of the reference script and for the data part of the files that are put
// together by hand.
QByteArray floatBytes(const std::vector<float>& values) {
    FormatBytesWriter out;
    for (float v : values)
        out << v;
    return out.bytes;
}

// JSON numbers are doubles; widening a float to double is exact, so the script gets the very
// values that were written.
QJsonArray jsonFloats(const std::vector<float>& values) {
    QJsonArray array;
    for (float v : values)
        array.append(static_cast<double>(v));
    return array;
}

TEST(GlmFile, HeaderBytesAndLengthFollowTheLayout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const StoredGlm glm = makeStoredGlm(64, 64, 16, 10);
    const QString path = dir.filePath(QStringLiteral("P1.glm"));
    ASSERT_EQ(writeGlmFile(path, glm.header, glm.design.data(), glm.inverse.data(), glm.values.data(), glm.voxels),
              GlmWriteStatus::Ok);

    const QByteArray bytes = readBytes(path);
    // The 41 bytes before the study list, one field per line, low byte first: version 3, two type
    // bytes, N = 10, P = 3, S = 1, two flags, resolution 3, the serial correlation flag, two AR1
    // means of -2, the dimensions 64, 64 and 16, then a flag, the number -1 and an empty text. The
    // refusal test below patches fields by their offsets in this layout.
    const QByteArray expectedStart = QByteArray::fromHex("0300"
                                                         "00"
                                                         "00"
                                                         "0a000000"
                                                         "03000000"
                                                         "01000000"
                                                         "00"
                                                         "00"
                                                         "0300"
                                                         "00"
                                                         "000000c0"
                                                         "000000c0"
                                                         "4000"
                                                         "4000"
                                                         "1000"
                                                         "00"
                                                         "ffffffff"
                                                         "00");
    EXPECT_EQ(bytes.left(expectedStart.size()).toHex(), expectedStart.toHex());
    const QByteArray header = formatGlmFileHeader(glm.header);
    // After the header come only 4-byte floats: 30 for the design, 9 for the inverse and 9 layers
    // of 64 x 64 x 16 = 65536 voxels.
    EXPECT_EQ(bytes.size(), header.size() + 4 * (10 * 3 + 3 * 3 + 9 * 65536));

    // The 589824 values go to the script in a raw file of their own, and the JSON holds only its
    // path.
    const QString valuesPath = dir.filePath(QStringLiteral("values.f32"));
    ASSERT_TRUE(writeBytes(valuesPath, floatBytes(glm.values)));
    QJsonArray predictors;
    for (const GlmPredictorEntry& e : glm.header.predictors)
        predictors.append(QJsonArray{e.genericName, e.name, e.red, e.green, e.blue});
    // One study, appended: a braced QJsonArray of one QJsonArray is that array itself to some compilers.
    QJsonArray studies;
    studies.append(QJsonArray{10, "/data/run/P1.fmr", "P1_WithConfounds_run-1.rtc"});
    // The keys are the interface to check_glm_file.py and must change together with it. The script
    // gets the header length too, so it can tell where the design has to begin.
    QJsonObject expected{{"version", 3},
                         {"type", 0},
                         {"second_type", 0},
                         {"N", 10},
                         {"P", 3},
                         {"S", 1},
                         {"separate_predictors", 0},
                         {"z_transformation", 0},
                         {"resolution", 3},
                         {"serial", 0},
                         {"ar1_before", -2.0},
                         {"ar1_after", -2.0},
                         {"dimensions", QJsonArray{64, 64, 16}},
                         {"extra_flag", 0},
                         {"extra_number", -1},
                         {"extra_text", ""},
                         {"studies", studies},
                         {"predictors", predictors},
                         {"header_length", static_cast<int>(header.size())},
                         {"design", jsonFloats(glm.design)},
                         {"inverse", jsonFloats(glm.inverse)},
                         {"values_file", valuesPath}};
    const QString expectedPath = dir.filePath(QStringLiteral("expected.json"));
    ASSERT_TRUE(writeBytes(expectedPath, QJsonDocument(expected).toJson()));
    // The script signals agreement by exit code 0; its output is printed only when the check
    // fails.
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/realtime/stored/reference/check_glm_file.py"), {path, expectedPath});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// Leaves out the file version and the extra text, so that the same comparison serves files of
// versions 1, 2 and 3; callers check those themselves. The ASSERTs on the list sizes keep the
// loops from indexing past the shorter list, but they leave only this function, and the calling
// test goes on.
void expectSameHeader(const GlmFileHeader& read, const GlmFileHeader& written) {
    EXPECT_EQ(read.nrOfTimePoints, written.nrOfTimePoints);
    EXPECT_EQ(read.nrOfPredictors, written.nrOfPredictors);
    EXPECT_EQ(read.nrOfStudies, written.nrOfStudies);
    EXPECT_EQ(read.resolution, written.resolution);
    EXPECT_EQ(read.serialCorrelationCorrected, written.serialCorrelationCorrected);
    EXPECT_EQ(read.meanAR1Before, written.meanAR1Before);
    EXPECT_EQ(read.columns, written.columns);
    EXPECT_EQ(read.rows, written.rows);
    EXPECT_EQ(read.slices, written.slices);
    ASSERT_EQ(read.studies.size(), written.studies.size());
    for (std::size_t i = 0; i < read.studies.size(); i++) {
        EXPECT_EQ(read.studies[i].nrOfTimePoints, written.studies[i].nrOfTimePoints);
        EXPECT_EQ(read.studies[i].dataFile, written.studies[i].dataFile);
        EXPECT_EQ(read.studies[i].designFile, written.studies[i].designFile);
    }
    ASSERT_EQ(read.predictors.size(), written.predictors.size());
    for (std::size_t i = 0; i < read.predictors.size(); i++) {
        EXPECT_EQ(read.predictors[i].genericName, written.predictors[i].genericName);
        EXPECT_EQ(read.predictors[i].name, written.predictors[i].name);
        EXPECT_EQ(read.predictors[i].red, written.predictors[i].red);
        EXPECT_EQ(read.predictors[i].green, written.predictors[i].green);
        EXPECT_EQ(read.predictors[i].blue, written.predictors[i].blue);
    }
}

TEST(GlmFile, ReadBackGivesWhatWasWritten) {
    QTemporaryDir dir;
    StoredGlm glm = makeStoredGlm(4, 3, 3, 10);
    // Turning the correction on adds a tenth layer, so the values must grow with it; the reader
    // has to derive the layer count from this flag.
    glm.header.serialCorrelationCorrected = true;
    glm.header.meanAR1Before = 0.25f;
    // A letter outside ASCII shows that the text is stored and read in the same encoding.
    glm.header.extraText = QStringLiteral("Latin-1 \xe9t\xe9");
    // resize() keeps the 324 values and fills only the 36 new ones with 3.5.
    glm.values.resize(glmLayerCount(3, true) * glm.voxels, 3.5f);
    const QString path = dir.filePath(QStringLiteral("run.glm"));
    ASSERT_EQ(writeGlmFile(path, glm.header, glm.design.data(), glm.inverse.data(), glm.values.data(), glm.voxels),
              GlmWriteStatus::Ok);

    GlmFileReader reader(path);
    ASSERT_EQ(reader.open(), GlmReadStatus::Ok);
    GlmFileHeader read;
    // The shape reads: functional document, columns, rows, slices, volumes. A sixth number, the
    // predictors of the project's design, is given only in some cases of the refusal test.
    ASSERT_EQ(reader.readHeader({true, 4, 3, 3, 10}, read), GlmReadStatus::Ok);
    expectSameHeader(read, glm.header);
    EXPECT_EQ(read.extraText, glm.header.extraText);
    EXPECT_EQ(read.fileVersion, 3);
    ASSERT_EQ(reader.storedLayers(), 10);
    // Sizes for N x P = 10 x 3, P x P = 3 x 3 and 10 layers of 36 voxels; the reader gets bare
    // pointers and cannot check them.
    std::vector<float> design(30), inverse(9), values(10 * glm.voxels);
    ASSERT_TRUE(reader.readDesign(design.data(), inverse.data()));
    ASSERT_TRUE(reader.readValues(values.data()));
    EXPECT_EQ(design, glm.design);
    EXPECT_EQ(inverse, glm.inverse);
    EXPECT_EQ(values, glm.values);
}

// Writes the older layouts field by field, independently of the writer.
QByteArray olderVersionFile(const StoredGlm& glm, int version) {
    const GlmFileHeader& h = glm.header;
    FormatBytesWriter out;
    // Version 2 has one type byte after the version and version 1 has none, whereas version 3 has
    // two. All later fields therefore sit at other offsets in each version.
    out << qint16(version);
    if (version == 2)
        out << qint8(0);
    out << qint32(h.nrOfTimePoints) << qint32(h.nrOfPredictors) << qint32(h.nrOfStudies) << qint8(0) << qint8(0)
        << qint16(3);
    // In this place version 2 holds the serial correlation flag and the two AR1 means, 9 bytes,
    // and version 1 holds three 16-bit zeros, 6 bytes.
    if (version == 2)
        out << qint8(0) << -2.0f << -2.0f;
    else
        out << qint16(0) << qint16(0) << qint16(0);
    out << qint16(h.columns) << qint16(h.rows) << qint16(h.slices);
    // Version 1 goes straight from the dimensions to the studies.
    if (version == 2) {
        out << qint8(0) << qint32(-1);
        out.text(QString());
    }
    for (const GlmStudyEntry& s : h.studies) {
        out << qint32(s.nrOfTimePoints);
        out.text(s.dataFile);
        out.text(s.designFile);
    }
    for (const GlmPredictorEntry& p : h.predictors) {
        out.text(p.genericName);
        out.text(p.name);
        out << qint32(p.red) << qint32(p.green) << qint32(p.blue);
    }
    for (float v : glm.design)
        out << v;
    if (version == 2)
        for (float v : glm.inverse)
            out << v;
    // For three predictors version 2 has 2 x 3 + 3 = 9 layers and version 1 has 3 + 2 = 5. Both
    // are taken from the start of the values, so the test can compare with a prefix of them.
    const qint64 layers = version == 2 ? 2 * h.nrOfPredictors + 3 : h.nrOfPredictors + 2;
    for (qint64 i = 0; i < layers * glm.voxels; i++)
        out << glm.values[i];
    return out.bytes;
}

TEST(GlmFile, OlderVersionsAreRead) {
    QTemporaryDir dir;
    const StoredGlm glm = makeStoredGlm(4, 3, 3, 10);
    struct Case {
        int version;
        int layers;
        bool inverse;
    };
    for (const Case c : {Case{2, 9, true}, Case{1, 5, false}}) {
        SCOPED_TRACE(c.version);
        const QString path = dir.filePath(QStringLiteral("v%1.glm").arg(c.version));
        ASSERT_TRUE(writeBytes(path, olderVersionFile(glm, c.version)));
        GlmFileReader reader(path);
        ASSERT_EQ(reader.open(), GlmReadStatus::Ok);
        GlmFileHeader read;
        ASSERT_EQ(reader.readHeader({true, 4, 3, 3, 10}, read), GlmReadStatus::Ok);
        // Version 1 stores no AR1 mean, so this also requires the reader to leave the header's
        // default of -2 in place.
        expectSameHeader(read, glm.header);
        EXPECT_EQ(read.fileVersion, c.version);
        EXPECT_EQ(reader.storedLayers(), c.layers);
        EXPECT_EQ(reader.hasInverse(), c.inverse);
        // The inverse is filled with -1 beforehand: a version 1 file has none, and readDesign()
        // must then succeed and leave that buffer untouched.
        std::vector<float> design(30), inverse(9, -1.0f), values(c.layers * glm.voxels);
        ASSERT_TRUE(reader.readDesign(design.data(), inverse.data()));
        ASSERT_TRUE(reader.readValues(values.data()));
        EXPECT_EQ(design, glm.design);
        EXPECT_EQ(inverse, c.inverse ? glm.inverse : std::vector<float>(9, -1.0f));
        EXPECT_EQ(values, std::vector<float>(glm.values.begin(), glm.values.begin() + values.size()));
    }
}

// Overwrites four bytes in place, low byte first on any host. The offset is not checked, so offset
// + 4 must lie within the array.
void putInt32(QByteArray& bytes, int offset, qint32 value) {
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}

TEST(GlmFile, RefusedFilesAndProjects) {
    QTemporaryDir dir;
    const StoredGlm glm = makeStoredGlm(4, 3, 3, 10);
    const QString validPath = dir.filePath(QStringLiteral("valid.glm"));
    ASSERT_EQ(writeGlmFile(validPath, glm.header, glm.design.data(), glm.inverse.data(), glm.values.data(), glm.voxels),
              GlmWriteStatus::Ok);
    const QByteArray valid = readBytes(validPath);
    const qsizetype headerSize = formatGlmFileHeader(glm.header).size();
    // Matches the valid file, so in each case just one thing differs: either the bytes or the
    // project.
    const GlmProjectShape project{true, 4, 3, 3, 10};

    // Offset 0 is the low byte of the version, offsets 2 and 3 are the two type bytes.
    auto withByte = [&valid](int offset, char value) {
        QByteArray bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    // Offsets 4, 8 and 12 are the numbers of time points, predictors and studies.
    auto withInt32 = [&valid](int offset, qint32 value) {
        QByteArray bytes = valid;
        putInt32(bytes, offset, value);
        return bytes;
    };
    // Formats a changed header and appends the unchanged data. This serves changes that alter the
    // header's length or touch fields behind the variable texts, which cannot be patched at a
    // fixed offset.
    auto withHeader = [&glm](const std::function<void(GlmFileHeader&)>& change) {
        GlmFileHeader h = glm.header;
        change(h);
        return formatGlmFileHeader(h) + floatBytes(glm.design) + floatBytes(glm.inverse) + floatBytes(glm.values);
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        GlmProjectShape project;
        GlmReadStatus expected;
    };
    // Patching a count leaves the data as it was, so 51 predictors must be reported as too many
    // although the file is also too short for them. The file length has to match the header
    // exactly: one byte more is as wrong as one byte less. The cut at headerSize + 4 x 39 keeps
    // the 30 design and 9 inverse values and drops all layers.
    const std::vector<Case> cases = {
        {"valid", valid, project, GlmReadStatus::Ok},
        {"version 4", withByte(0, 4), project, GlmReadStatus::UnsupportedVersion},
        {"version 0", withByte(0, 0), project, GlmReadStatus::UnsupportedVersion},
        {"second type byte set", withByte(3, 1), project, GlmReadStatus::UnknownFormat},
        {"anatomical GLM", withByte(2, 1), project, GlmReadStatus::AnatomicalGlm},
        {"anatomical document", valid, {false, 4, 3, 3, 10}, GlmReadStatus::NotFunctionalDocument},
        {"more slices in the project", valid, {true, 4, 3, 4, 10}, GlmReadStatus::DimensionsDiffer},
        {"fewer rows in the project", valid, {true, 4, 2, 3, 10}, GlmReadStatus::DimensionsDiffer},
        {"other columns in the project", valid, {true, 3, 3, 3, 10}, GlmReadStatus::DimensionsDiffer},
        {"51 predictors", withInt32(8, 51), project, GlmReadStatus::TooManyPredictors},
        {"project of other volumes", valid, {true, 4, 3, 3, 12}, GlmReadStatus::TimePointsDiffer},
        {"project design of other predictors", valid, {true, 4, 3, 3, 10, 4}, GlmReadStatus::PredictorsDiffer},
        {"project design of the same predictors", valid, {true, 4, 3, 3, 10, 3}, GlmReadStatus::Ok},
        {"no predictors", withInt32(8, 0), project, GlmReadStatus::Damaged},
        {"negative predictors", withInt32(8, -3), project, GlmReadStatus::Damaged},
        {"no time points", withInt32(4, 0), project, GlmReadStatus::Damaged},
        {"huge study count", withInt32(12, 0x7fffffff), project, GlmReadStatus::Damaged},
        {"one byte short", valid.chopped(1), project, GlmReadStatus::Damaged},
        {"one value more than the header says", valid + QByteArray(4, '\0'), project, GlmReadStatus::Damaged},
        {"one byte more", valid + QByteArray(1, '\0'), project, GlmReadStatus::Damaged},
        {"values missing", valid.left(headerSize + 4 * 39), project, GlmReadStatus::Damaged},
        {"cut inside the predictors", valid.left(headerSize - 20), project, GlmReadStatus::Damaged},
        {"cut inside the fixed fields", valid.left(17), project, GlmReadStatus::Damaged},
        {"empty file", QByteArray(), project, GlmReadStatus::Damaged},
        {"text without its end", withHeader([](GlmFileHeader& h) { h.extraText = QString(5000, QLatin1Char('x')); }),
         project, GlmReadStatus::Damaged},
        {"study time points other than N", withHeader([](GlmFileHeader& h) { h.studies[0].nrOfTimePoints = 9; }),
         project, GlmReadStatus::Damaged},
        {"two studies of the loaded run and another",
         withHeader([](GlmFileHeader& h) {
             // The studies' 4 + 6 time points add up to N = 10. The project's 4 volumes match the
             // first study only, and its 5 predictors differ from the file's 3, yet with two
             // studies the file is accepted.
             h.nrOfStudies = 2;
             h.studies = {{4, QStringLiteral("a.fmr"), QStringLiteral("a.rtc")},
                          {6, QStringLiteral("b.fmr"), QStringLiteral("b.rtc")}};
         }),
         {true, 4, 3, 3, 4, 5},
         GlmReadStatus::Ok},
    };
    // The same path is rewritten for each case, and the reader lives inside the loop so that it is
    // gone before the next write. open() succeeds even on an empty file; refusing is the work of
    // readHeader().
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case.glm"));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        GlmFileReader reader(path);
        ASSERT_EQ(reader.open(), GlmReadStatus::Ok);
        GlmFileHeader header;
        EXPECT_EQ(reader.readHeader(c.project, header), c.expected);
    }
}

TEST(GlmFile, WriterThatCannotOpenLeavesNothing) {
    QTemporaryDir dir;
    const StoredGlm glm = makeStoredGlm(4, 3, 3, 10);
    // The parent directory does not exist and the writer must not create it.
    const QString path = dir.filePath(QStringLiteral("missing/run.glm"));
    EXPECT_EQ(writeGlmFile(path, glm.header, glm.design.data(), glm.inverse.data(), glm.values.data(), glm.voxels),
              GlmWriteStatus::CannotOpen);
    EXPECT_FALSE(QFile::exists(path));
    GlmFileReader reader(path);
    EXPECT_EQ(reader.open(), GlmReadStatus::CannotOpen);
}

} // namespace
