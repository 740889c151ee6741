#pragma once
// The GLM file (.glm): a fitted general linear model of a functional run, binary little-endian.
//
// Version 3 (written): int16 version, int8 type (0 = functional), int8 0, int32 time points N,
// int32 predictors P, int32 studies S, int8 separate predictors, int8 z-transformation, int16
// resolution, int8 serial-correlation flag, two floats (mean AR(1) before and after), int16
// columns, rows, slices, int8 extra flag, int32 extra number, text extra; S studies (int32 time
// points, text data file, text design file); P predictors (text generic name, text name, int32
// red, green, blue); the design N x P floats row by row, the inverse of X'X P x P floats, and the
// value layers L x M floats (L = 2P + 3, 2P + 4 with the serial-correlation flag). A text is its
// Latin-1 bytes and a zero byte. Version 2 lacks the second type byte; version 1 lacks both type
// bytes, has one int16 instead of the serial-correlation fields, two int16 before the columns, no
// extra fields, no inverse and P + 2 layers.

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <vector>

// The most predictors a document holds; a file with more is refused.
constexpr int glmMaxPredictors = 50;
// The longest text field read (file paths and predictor names).
constexpr int glmMaxTextLength = 4096;

struct GlmStudyEntry {
    int nrOfTimePoints = 0;
    QString dataFile;
    QString designFile;
};

struct GlmPredictorEntry {
    QString genericName;
    QString name;
    int red = 0;
    int green = 0;
    int blue = 0;
};

struct GlmFileHeader {
    int fileVersion = 3;
    int type = 0; // 0: a functional (FMR) GLM
    int nrOfTimePoints = 0;
    int nrOfPredictors = 0;
    int nrOfStudies = 0;
    bool separatePredictors = false;
    bool zTransformation = false;
    int resolution = 3;
    bool serialCorrelationCorrected = false;
    float meanAR1Before = -2.0f;
    float meanAR1After = -2.0f;
    int columns = 0;
    int rows = 0;
    int slices = 0;
    bool extraFlag = false;
    int extraNumber = -1;
    QString extraText;
    std::vector<GlmStudyEntry> studies;
    std::vector<GlmPredictorEntry> predictors;
};

// Layers stored in a file of this header's version and flags.
int glmStoredLayerCount(const GlmFileHeader& header);

// The header fields, studies and predictors as version 3 (the version field is written as 3).
QByteArray formatGlmFileHeader(const GlmFileHeader& header);

enum class GlmWriteStatus { Ok, CannotOpen, WriteFailed };

// Writes the version-3 file: design holds N x P floats, inverse P x P, values
// glmStoredLayerCount(header) x voxels. The target is replaced only once everything was written.
GlmWriteStatus writeGlmFile(const QString& path, const GlmFileHeader& header, const float* design, const float* inverse,
                            const float* values, qint64 voxels);

// What the reading document is, for the checks made before anything is allocated.
struct GlmProjectShape {
    bool functionalDocument = true;
    int columns = 0;
    int rows = 0;
    int slices = 0;
    int nrOfVolumes = 0;
    int nrOfPredictors = 0; // of the project's design; 0 when it has none yet
};

enum class GlmReadStatus {
    Ok,
    CannotOpen,
    UnknownFormat,         // the second type byte is not 0: a format this reader does not know
    UnsupportedVersion,    // a version other than 1 to 3
    NotFunctionalDocument, // a functional GLM for a document that is not a functional one
    AnatomicalGlm,         // a GLM in anatomical space
    DimensionsDiffer,      // columns, rows or slices differ from the project's
    TooManyPredictors,     // more than glmMaxPredictors
    TimePointsDiffer,      // a run's GLM whose time points differ from the project's volumes
    PredictorsDiffer,      // a run's GLM whose predictors differ from the project's design
    Damaged,               // counts that contradict each other or the file's length
};

// Reads a GLM file in three steps: the header (checked completely against its own counts, the
// file's length and the project), then the design with its inverse, then the value layers.
class GlmFileReader {
public:
    explicit GlmFileReader(const QString& path) : file(path) {}

    GlmReadStatus open();
    // header is filled when the result is Ok; with TooManyPredictors it holds the count read.
    GlmReadStatus readHeader(const GlmProjectShape& project, GlmFileHeader& header);
    // Layers stored in the file and whether it holds the inverse (version 2 and above).
    int storedLayers() const { return layers; }
    bool hasInverse() const { return version >= 2; }
    // design: N x P floats; inverse: P x P floats, not touched without a stored inverse.
    bool readDesign(float* design, float* inverse);
    // storedLayers() x M floats, M = the project's voxels.
    bool readValues(float* values);

private:
    bool readBytes(char* data, qint64 size);
    bool readInt8(int& value);
    bool readInt16(int& value);
    bool readInt32(int& value);
    bool readFloat(float& value);
    bool readText(QString& text);
    bool readFloats(float* values, qint64 count);
    qint64 remaining() const { return file.size() - file.pos(); }

    QFile file;
    int version = 0;
    int layers = 0;
    qint64 designValues = 0;
    qint64 inverseValues = 0;
    qint64 voxelValues = 0;
};
