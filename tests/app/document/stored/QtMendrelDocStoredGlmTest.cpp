// The document's standard GLM, its GLM and design files and its contrast maps, driven as the main
// window drives them after a run and on a reload.
#include "app/document/QtMendrelDoc.h"
#include "support/ClusterTestSupport.h"

#include "realtime/stored/ContrastMaps.h"
#include "realtime/stored/DesignMatrixFile.h"
#include "realtime/stored/GlmFile.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "realtime/stored/StandardGlm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Puts a small synthetic run into a document and takes it through fitting, saving, reloading and
// contrast mapping. Expected numbers come from calling the fitting, inversion and t-map functions
// directly on the same inputs, so results can be compared for equality. The steps share the
// document's public buffers: predictor courses and volumes feed the fit, the fit leaves values,
// design and inverse, and the maps are computed from those. A fit or a load therefore has to come
// before saving or mapping.
constexpr int columns = 4, rows = 3, slices = 6, volumes = 24;
// 4 x 3 x 6 gives 72 voxels, which is also the length of one layer of GLM values and of one
// contrast map.
constexpr qint64 voxels = columns * rows * slices;

// Returns a malloc'ed array of one value per volume that the document takes over. It must not come
// from new, because these arrays are released with std::free.
float* timeCourse(const std::function<float(int)>& value) {
    auto* course = static_cast<float*>(std::malloc(volumes * sizeof(float)));
    for (int t = 0; t < volumes; t++)
        course[t] = value(t);
    return course;
}

// A functional document holding a run: a task predictor, the constant and a linear trend; every
// voxel follows the task with its own amplitude and some deterministic noise.
void setUpRun(QtMendrelDoc& doc) {
    doc.projectType = QStringLiteral(".fmr");
    doc.ResolutionX = columns;
    doc.ResolutionY = rows;
    doc.NrOfSlices = slices;
    doc.NrOfVolumes = volumes;
    // Needs the dimensions and the number of volumes set above.
    doc.allocateVolumes();
    // Blocks of four volumes, starting with rest: the predictor is 1 at volumes 4 to 7, 12 to 15
    // and 20 to 23.
    doc.predictorTimeCourse[0] = timeCourse([](int t) { return (t / 4) % 2 == 1 ? 1.0f : 0.0f; });
    doc.predictorTimeCourse[1] = timeCourse([](int) { return 1.0f; });
    // Rises from -1 at volume 0 to exactly 1 at volume 23.
    doc.predictorTimeCourse[2] = timeCourse([](int t) { return -1.0f + 2.0f * t / (volumes - 1); });
    // One task predictor plus two confounds, the constant and the trend, make the full count of 3;
    // the three numbers must stay consistent.
    doc.NrOfPredictors = 1;
    doc.NrOfConfoundPredictors = 2;
    doc.fullNrOfPredictors = 3;
    doc.predictorNames = {QStringLiteral("Tapping"), QStringLiteral("Constant"), QStringLiteral("Linear Trend")};
    // Uses the task course, so the predictors must be filled first. The amplitude runs from 0 to
    // 60 in steps of 10 and the noise from 0 to 10. Voxel 1 at volume 4 gets 1000 + 1 + 10 + 9 =
    // 1020, the 9 being (124 + 17) % 11.
    for (int t = 0; t < volumes; t++)
        for (qint64 v = 0; v < voxels; v++)
            doc.volumeData[t][v] = static_cast<unsigned short>(1000 + v + (v % 7) * 10 * doc.predictorTimeCourse[0][t] +
                                                               ((t * 31 + v * 17) % 11));
}

// Fits the same predictors and volumes outside the document. Equality with it shows that the
// document passes on the right inputs and stores the whole result.
std::vector<float> expectedFit(const QtMendrelDoc& doc) {
    const GlmDesign design = buildGlmDesign(doc.predictorTimeCourse, doc.fullNrOfPredictors, doc.NrOfVolumes);
    std::vector<float> values(glmLayerCount(doc.fullNrOfPredictors, false) * voxels, 0.0f);
    fitStandardGlm(design, doc.volumeData, {columns, rows, slices}, doc.intensityMask, true, values.data(), nullptr);
    return values;
}

// Layers lie one after the other, 72 values each, so a smaller count compares just the leading
// ones. The document must hold at least that many layers.
std::vector<float> glmValuesOf(const QtMendrelDoc& doc, int layers) {
    return std::vector<float>(doc.glmValues, doc.glmValues + layers * voxels);
}

TEST(DocumentStandardGlm, FitsTheWholeRunWithProgress) {
    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
    setUpRun(doc);
    doc.computeGLM();
    ASSERT_NE(doc.glmValues, nullptr);
    // Nine layers for three predictors. Both sides run the same arithmetic on the same input, so
    // no tolerance is needed.
    EXPECT_EQ(glmValuesOf(doc, 9), expectedFit(doc));
    EXPECT_EQ(doc.glmNrOfPredictors, 3);
    EXPECT_EQ(doc.glmNrOfTimePoints, volumes);
    ASSERT_NE(doc.designMatrix, nullptr);
    // The design is indexed by volume and then predictor, the courses the other way round.
    for (int t = 0; t < volumes; t++)
        for (int p = 0; p < 3; p++)
            EXPECT_EQ(doc.designMatrix[t][p], doc.predictorTimeCourse[p][t]);
    ASSERT_NE(doc.inverseDesign, nullptr);
    std::vector<float> inverse(9);
    // The design is one contiguous block, so its first row pointer gives access to all 24 x 3
    // values; the same holds for the 3 x 3 inverse.
    designPseudoInverse(doc.designMatrix[0], volumes, 3, inverse.data());
    EXPECT_EQ(std::vector<float>(doc.inverseDesign[0], doc.inverseDesign[0] + 9), inverse);

    ASSERT_EQ(dialogs.progresses.size(), 1);
    const RecordedProgress& progress = dialogs.progresses[0];
    EXPECT_EQ(progress.title, QStringLiteral(" Computing Standard GLM... "));
    EXPECT_EQ(progress.buttonText, QStringLiteral(" Abort GLM computation "));
    EXPECT_EQ(progress.maximum, 100);
    // These are 99 x slice / 6 cut to whole numbers: 16.5 becomes 16 and 49.5 becomes 49. The 100
    // is thus left for the end.
    EXPECT_EQ(progress.fixedSize, QSize(250, 80));
    // One step per fitted slice (1 to 4 of 6), then 100.
    EXPECT_EQ(progress.values, (QList<int>{16, 33, 49, 66, 100}));
    EXPECT_FALSE(progress.aborted);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A second fit is stopped halfway. The half-filled values must go, while the design of the first
// fit stays because it is replaced only by a fit that completes.
TEST(DocumentStandardGlm, AbortLeavesNoValuesAndTheEarlierDesign) {
    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
    setUpRun(doc);
    doc.computeGLM();
    ASSERT_NE(doc.designMatrix, nullptr);
    const std::vector<float> firstDesign(doc.designMatrix[0], doc.designMatrix[0] + volumes * 3);

    // Changes the task course, so that a design taken over from the aborted fit would differ from
    // the one saved above.
    for (int t = 0; t < volumes; t++)
        doc.predictorTimeCourse[0][t] = (t % 3 == 0) ? 1.0f : 0.0f;
    // Abort is pressed when slice 3 of 6 shows 49: no later slice is fitted.
    dialogs.clear();
    dialogs.abortProgressAtStep = 3;
    doc.computeGLM();
    ASSERT_EQ(dialogs.progresses.size(), 1);
    EXPECT_TRUE(dialogs.progresses[0].aborted);
    // After the abort at 49 the progress still goes to 100, so the dialog is finished in this case
    // too.
    EXPECT_EQ(dialogs.progresses[0].values, (QList<int>{16, 33, 49, 100}));
    // The values of the first fit are gone as well: after an abort the document has no GLM to map
    // or save.
    EXPECT_EQ(doc.glmValues, nullptr);
    ASSERT_NE(doc.designMatrix, nullptr);
    EXPECT_EQ(std::vector<float>(doc.designMatrix[0], doc.designMatrix[0] + volumes * 3), firstDesign);
    EXPECT_EQ(doc.glmNrOfTimePoints, volumes);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(DocumentStandardGlm, RefusesARunWithoutItsPredictors) {
    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
    setUpRun(doc);
    std::free(doc.predictorTimeCourse[2]);
    // Set to null after the release, so the document neither reads the array nor frees it a second
    // time. The predictor count stays 3, which makes the run inconsistent.
    doc.predictorTimeCourse[2] = nullptr;
    doc.computeGLM();
    EXPECT_EQ(doc.glmValues, nullptr);
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("ERROR: The standard GLM needs the run's volumes and 1 to 50 predictors!")});
}

TEST(DocumentGlmFiles, RunGlmAndDesignAreSavedAndReadBack) {
    RecordingDialogHandler dialogs;
    QTemporaryDir target;
    // Declared after the temporary folder and thus destroyed before it, so the folder is no longer
    // in use when it is removed.
    const CurrentFolder current(target.path());
    QtMendrelDoc doc;
    setUpRun(doc);
    doc.fmrFileName = QStringLiteral("P1.fmr");
    doc.fmrFilePath = target.filePath(QStringLiteral("P1.fmr"));
    doc.predictorGenericNames = {QStringLiteral("Predictor: 1"), QStringLiteral("Predictor: 2"),
                                 QStringLiteral("Predictor: 3")};
    doc.predictorColorR = {255, 100, 0};
    doc.predictorColorG = {0, 100, 0};
    doc.predictorColorB = {0, 100, 255};
    // Saving writes what this call leaves in the document; without it no file would be made.
    doc.computeGLM();
    doc.saveGLMAndDesignMatrix();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();

    const QString glmPath = target.filePath(QStringLiteral("P1.glm"));
    EXPECT_TRUE(QFile::exists(glmPath));
    // A successful save also makes the new file the loaded one, as if it had been read.
    EXPECT_EQ(doc.loadedGLMFile, glmPath);
    DesignMatrixData design;
    ASSERT_EQ(readDesignMatrixFile(target.filePath(QStringLiteral("P1_WithConfounds_run-1.rtc")), design),
              DesignReadStatus::Ok);
    EXPECT_EQ(design.names, doc.predictorNames);
    ASSERT_EQ(design.values.size(), std::size_t(volumes * 3));
    // The design file is text with six decimals, so a value may be off by half a unit of the
    // sixth. The trend at volume 1 is -0.9130435 and is stored as -0.913043, about 4.8e-7 away.
    for (int i = 0; i < volumes * 3; i++)
        EXPECT_NEAR(design.values[i], doc.designMatrix[0][i], 5e-7) << "six decimals of value " << i;

    // Gets the shape of the run but no predictors, so names, colours, design and inverse can come
    // from nowhere but the file.
    QtMendrelDoc reloaded;
    reloaded.projectType = QStringLiteral(".fmr");
    reloaded.ResolutionX = columns;
    reloaded.ResolutionY = rows;
    reloaded.NrOfSlices = slices;
    reloaded.NrOfVolumes = volumes;
    ASSERT_TRUE(reloaded.loadGLM(glmPath));
    EXPECT_EQ(reloaded.loadedGLMFile, glmPath);
    EXPECT_EQ(reloaded.glmFileVersion, 3);
    EXPECT_EQ(reloaded.glmNrOfPredictors, 3);
    EXPECT_EQ(reloaded.glmNrOfTimePoints, volumes);
    EXPECT_EQ(reloaded.glmNrOfStudies, 1);
    EXPECT_EQ(reloaded.glmStudyNrOfTimePoints, QVector<int>{volumes});
    EXPECT_EQ(reloaded.mdmDataFiles, QStringList{doc.fmrFilePath});
    // The design is noted by its bare file name, whereas the data file above is noted with its
    // full path.
    EXPECT_EQ(reloaded.mdmDesignFiles, QStringList{QStringLiteral("P1_WithConfounds_run-1.rtc")});
    EXPECT_EQ(reloaded.predictorNames, doc.predictorNames);
    EXPECT_EQ(reloaded.predictorGenericNames, doc.predictorGenericNames);
    EXPECT_EQ(reloaded.predictorColorR, doc.predictorColorR);
    EXPECT_EQ(reloaded.predictorColorB, doc.predictorColorB);
    // Unlike the text design file, the GLM file keeps the exact float values, so design, inverse
    // and all nine layers must come back unchanged.
    EXPECT_EQ(std::vector<float>(reloaded.designMatrix[0], reloaded.designMatrix[0] + volumes * 3),
              std::vector<float>(doc.designMatrix[0], doc.designMatrix[0] + volumes * 3));
    EXPECT_EQ(std::vector<float>(reloaded.inverseDesign[0], reloaded.inverseDesign[0] + 9),
              std::vector<float>(doc.inverseDesign[0], doc.inverseDesign[0] + 9));
    EXPECT_EQ(glmValuesOf(reloaded, 9), glmValuesOf(doc, 9));
}

TEST(DocumentGlmFiles, NothingIsSavedWithoutAFittedGlm) {
    RecordingDialogHandler dialogs;
    QTemporaryDir target;
    const CurrentFolder current(target.path());
    QtMendrelDoc doc;
    setUpRun(doc);
    doc.fmrFileName = QStringLiteral("P1.fmr");
    doc.fmrFilePath = target.filePath(QStringLiteral("P1.fmr"));
    // No GLM was computed, so neither of the two files may appear, and this counts as nothing to
    // do rather than as an error.
    doc.saveGLMAndDesignMatrix();
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(DocumentGlmFiles, WritersReportFoldersTheyCannotWriteTo) {
    RecordingDialogHandler dialogs;
    QTemporaryDir target;
    QtMendrelDoc doc;
    setUpRun(doc);
    doc.computeGLM();
    // The subfolder is never made, so opening a file in it fails.
    const QString missing = target.filePath(QStringLiteral("missing/run"));
    doc.saveGLM(missing + QStringLiteral(".glm"));
    doc.saveDesignMatrixFile(missing + QStringLiteral(".rtc"));
    // Zero counts agree with the empty multi-run design of this document; the test is about
    // opening the file, not about its content.
    doc.multiRunNrOfPredictors = 0;
    doc.multiRunNrOfDataPoints = 0;
    doc.saveMultiRunDesignMatrixFile(missing + QStringLiteral("-multi.rtc"));
    // One message per writer, in the order of the calls.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("ERROR: Unable to open GLM VTC map file for writing!"),
                           QStringLiteral("ERROR: Unable to open design matrix file \"%1\"!").arg(missing + ".rtc"),
                           QStringLiteral("ERROR: Can not open .rtc file for writing design matrix file !")}));
    // A failed save must not name its file as the loaded GLM.
    EXPECT_TRUE(doc.loadedGLMFile.isEmpty());
}

TEST(DocumentGlmFiles, MultiRunDesignIsWrittenPredictorMajorInTheShortForm) {
    RecordingDialogHandler dialogs;
    QTemporaryDir target;
    QtMendrelDoc doc;
    // Six values for two predictors of three data points: A is 1, 0, 0.5 and B is 0, 1, -0.25.
    // This order is the transpose of the one used by the document's designMatrix.
    doc.multiRunDesign = {1.0f, 0.0f, 0.5f, 0.0f, 1.0f, -0.25f}; // predictor A, then predictor B
    doc.multiRunNrOfPredictors = 2;
    doc.multiRunNrOfDataPoints = 3;
    doc.multiRunPredictorNames = {QStringLiteral("A"), QStringLiteral("B")};
    const QString path = target.filePath(QStringLiteral("run-1.rtc"));
    doc.saveMultiRunDesignMatrixFile(path);
    QFile written(path), golden(QStringLiteral(KESTRION_SOURCE_DIR "/tests/realtime/stored/golden/design_short.rtc"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Compares bytes, so spacing, number format and line ends of the file must match as well.
    EXPECT_EQ(written.readAll(), golden.readAll());
}

// A document of the shape of the saved run, with a GLM file of that run written beside it.
class GlmReading : public ::testing::Test {
protected:
    // The fitted document lives only within this method. Tests get its GLM as a file on disk and
    // as bytes they can alter.
    void SetUp() override {
        const CurrentFolder current(target.path());
        QtMendrelDoc doc;
        setUpRun(doc);
        doc.fmrFileName = QStringLiteral("P1.fmr");
        doc.fmrFilePath = target.filePath(QStringLiteral("P1.fmr"));
        doc.computeGLM();
        doc.saveGLMAndDesignMatrix();
        QFile file(glmPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }

    QString glmPath() const { return target.filePath(QStringLiteral("P1.glm")); }
    // Each call overwrites the same case.glm. The file object is closed on return, so the content
    // is complete on disk before anyone opens the path.
    QString writeCase(const QByteArray& content) const {
        const QString path = target.filePath(QStringLiteral("case.glm"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    QTemporaryDir target;
    QByteArray bytes;
};

TEST_F(GlmReading, RefusedFilesLeaveNoGlm) {
    struct Case {
        const char* name;
        QByteArray content;
        // The shape given to the document, not to the file. These members carry the names of the
        // constants above; in the loop, the bare names mean the shape that fits and those with c.
        // the shape under test.
        int columns, rows, slices, volumes;
        QString projectType;
        QString message; // empty: refused without a message
    };
    // Overwrites bytes without changing the length, so later fields keep their offsets and just
    // the patched field is wrong. As used below, the version is at byte 0, the kind of GLM at 2,
    // the format at 3 and the number of predictors at 8.
    auto patched = [this](int offset, const QByteArray& with) {
        QByteArray b = bytes;
        b.replace(offset, with.size(), with);
        return b;
    };
    QByteArray fiftyOne(4, '\0');
    // The smallest count above the limit of 50, stored as four little-endian bytes.
    qToLittleEndian<qint32>(51, fiftyOne.data());
    const QString fmr = QStringLiteral(".fmr");
    const std::vector<Case> cases = {
        {"more slices", bytes, columns, rows, 8, volumes, fmr,
         QStringLiteral("ERROR: Dimensions of FMR GLM do not fit to loaded .FMR project !")},
        {"fewer rows", bytes, columns, 2, slices, volumes, fmr,
         QStringLiteral("ERROR: Dimensions of FMR GLM do not fit to loaded .FMR project !")},
        {"other volumes", bytes, columns, rows, slices, 30, fmr,
         QStringLiteral("ERROR: Number of time points of FMR GLM does not fit to loaded .FMR project !")},
        {"anatomical document", bytes, columns, rows, slices, volumes, QStringLiteral(".vmr"),
         QStringLiteral("ERROR: You try to read a FMR GLM into a VMR or SRF project !")},
        {"anatomical GLM", patched(2, QByteArray(1, '\1')), columns, rows, slices, volumes, fmr,
         QStringLiteral("ERROR: You try to read a .VMR GLM into a .FMR project !")},
        {"51 predictors", patched(8, fiftyOne), columns, rows, slices, volumes, fmr,
         QStringLiteral("ERROR: The GLM file has 51 predictors, more than the 50 supported!")},
        {"truncated", bytes.chopped(4), columns, rows, slices, volumes, fmr,
         QStringLiteral("ERROR: The GLM file is incomplete or damaged!")},
        {"version 7", patched(0, QByteArray("\7\0", 2)), columns, rows, slices, volumes, fmr,
         QStringLiteral("ERROR: Unsupported GLM file version - only versions 1 to 3 can be read!")},
        {"unknown format", patched(3, QByteArray(1, '\1')), columns, rows, slices, volumes, fmr, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialogHandler dialogs;
        QtMendrelDoc doc;
        doc.projectType = QStringLiteral(".fmr");
        doc.ResolutionX = columns;
        doc.ResolutionY = rows;
        doc.NrOfSlices = slices;
        doc.NrOfVolumes = volumes;
        // Gives the document a GLM that fits, so the null pointers checked below are the work of
        // the refusal and not the state of a fresh document.
        ASSERT_TRUE(doc.loadGLM(glmPath())) << "an earlier GLM that the refusal replaces";
        // The shape is changed with the earlier GLM in place; from here on the document may no
        // longer match the file.
        doc.projectType = c.projectType;
        doc.ResolutionX = c.columns;
        doc.ResolutionY = c.rows;
        doc.NrOfSlices = c.slices;
        doc.NrOfVolumes = c.volumes;
        const QString path = writeCase(c.content);
        EXPECT_FALSE(doc.loadGLM(path));
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // Once a file has been opened, refusing it drops the earlier GLM completely: values,
        // design, inverse, count and file name go together, so no half of a GLM stays behind.
        EXPECT_EQ(doc.glmValues, nullptr);
        EXPECT_EQ(doc.designMatrix, nullptr);
        EXPECT_EQ(doc.inverseDesign, nullptr);
        EXPECT_EQ(doc.glmNrOfPredictors, 0);
        EXPECT_TRUE(doc.loadedGLMFile.isEmpty());
    }
}

TEST_F(GlmReading, ARunGlmMustFitTheProjectsDesign) {
    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
    doc.projectType = QStringLiteral(".fmr");
    doc.ResolutionX = columns;
    doc.ResolutionY = rows;
    doc.NrOfSlices = slices;
    doc.NrOfVolumes = volumes;
    // The project expects four predictors and the file has three. The reload tests leave this
    // count unset and are not held to it.
    doc.fullNrOfPredictors = 4;
    EXPECT_FALSE(doc.loadGLM(glmPath()));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral(
                                   "ERROR: Number of predictors of FMR GLM does not fit to loaded .FMR project !")});
    EXPECT_EQ(doc.designMatrix, nullptr);
    // The refusal leaves the document usable: with the matching count the same file loads.
    doc.fullNrOfPredictors = 3;
    EXPECT_TRUE(doc.loadGLM(glmPath()));
}

TEST_F(GlmReading, AFileThatCannotBeOpenedKeepsTheGlmHeld) {
    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
    doc.projectType = QStringLiteral(".fmr");
    doc.ResolutionX = columns;
    doc.ResolutionY = rows;
    doc.NrOfSlices = slices;
    doc.NrOfVolumes = volumes;
    ASSERT_TRUE(doc.loadGLM(glmPath()));
    // Failing to open differs from being refused: nothing has been read yet, so the earlier GLM
    // and its file name stay as they were.
    EXPECT_FALSE(doc.loadGLM(target.filePath(QStringLiteral("none.glm"))));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: Unable to open GLM file for reading!")});
    EXPECT_NE(doc.glmValues, nullptr);
    EXPECT_EQ(doc.glmNrOfPredictors, 3);
    EXPECT_EQ(doc.loadedGLMFile, glmPath());
}

// The document's GLM in the version-1 layout: no type bytes, one int16 in place of the
// serial-correlation fields, two int16 before the dimensions, no extra fields, no inverse and
// P + 2 layers.
QByteArray versionOneFile(const QtMendrelDoc& doc) {
    FormatBytesWriter out;
    const int p = doc.glmNrOfPredictors;
    // The casts fix how many bytes each field takes. Changing one would shift every field after
    // it, and the reader would take the wrong bytes for the dimensions.
    out << qint16(1) << qint32(doc.glmNrOfTimePoints) << qint32(p) << qint32(doc.glmNrOfStudies) << qint8(0) << qint8(0)
        << qint16(3) << qint16(0) << qint16(0) << qint16(0) << qint16(doc.ResolutionX) << qint16(doc.ResolutionY)
        << qint16(doc.NrOfSlices);
    for (int i = 0; i < doc.glmNrOfStudies; i++) {
        out << qint32(doc.glmStudyNrOfTimePoints[i]);
        out.text(doc.mdmDataFiles[i]);
        out.text(doc.mdmDesignFiles[i]);
    }
    for (int i = 0; i < p; i++) {
        out.text(doc.predictorGenericNames[i]);
        out.text(doc.predictorNames[i]);
        out << qint32(doc.predictorColorR[i]) << qint32(doc.predictorColorG[i]) << qint32(doc.predictorColorB[i]);
    }
    // Written volume by volume with the predictors side by side, which is the order of the block
    // in memory.
    for (int i = 0; i < doc.glmNrOfTimePoints * p; i++)
        out << doc.designMatrix[0][i];
    // For three predictors this is 5 layers of 72 values, 360 floats, out of the 648 that the
    // document holds.
    for (qint64 i = 0; i < (p + 2) * voxels; i++)
        out << doc.glmValues[i];
    return out.bytes;
}

TEST_F(GlmReading, VersionOneFileGetsItsInverseAndEveryLayer) {
    RecordingDialogHandler dialogs;
    QtMendrelDoc current, doc;
    // Both documents get the same shape: one reads the version-3 file, the other the same GLM
    // rewritten in the old layout.
    for (QtMendrelDoc* d : {&current, &doc}) {
        d->projectType = QStringLiteral(".fmr");
        d->ResolutionX = columns;
        d->ResolutionY = rows;
        d->NrOfSlices = slices;
        d->NrOfVolumes = volumes;
    }
    ASSERT_TRUE(current.loadGLM(glmPath()));
    ASSERT_TRUE(doc.loadGLM(writeCase(versionOneFile(current))))
        << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(doc.glmFileVersion, 1);
    EXPECT_EQ(doc.predictorNames, current.predictorNames);
    EXPECT_EQ(std::vector<float>(doc.designMatrix[0], doc.designMatrix[0] + volumes * 3),
              std::vector<float>(current.designMatrix[0], current.designMatrix[0] + volumes * 3));
    // The old file carries no inverse, so the loader has to compute it from the design; the test
    // does the same for comparison.
    std::vector<float> inverse(9);
    designPseudoInverse(doc.designMatrix[0], volumes, 3, inverse.data());
    EXPECT_EQ(std::vector<float>(doc.inverseDesign[0], doc.inverseDesign[0] + 9), inverse);
    EXPECT_EQ(glmValuesOf(doc, 5), glmValuesOf(current, 5));
    // Covers values 360 to 647. ASSERT stops at the first wrong one instead of reporting up to 288
    // failures.
    for (qint64 i = 5 * voxels; i < 9 * voxels; i++)
        ASSERT_EQ(doc.glmValues[i], 0.0f) << "layers a version-1 file lacks exist and are 0";
}

class DocumentContrastMaps : public ::testing::Test {
protected:
    void SetUp() override {
        setUpRun(doc);
        doc.computeGLM();
        doc.NrOfContrasts = 3;
        doc.ContrastNames = {QStringLiteral("Tapping"), QStringLiteral("Trend"), QStringLiteral("Tapping - Trend")};
        // Any value other than 0 selects a contrast, so 1, 0, 3 selects the first and the third.
        doc.contrastSelected = {1, 0, 3};
        // Three weights per contrast in the order task, constant, trend: {1, 0, 0}, {0, 0, 1} and
        // {1, 0, -1}. The rows follow the names above.
        doc.contrastWeights = {1, 0, 0, 0, 0, 1, 1, 0, -1};
    }

    RecordingDialogHandler dialogs;
    QtMendrelDoc doc;
};

TEST_F(DocumentContrastMaps, SelectedContrastsGetTMaps) {
    for (bool conjunction : {false, true}) {
        SCOPED_TRACE(conjunction);
        doc.conjunctionAnalysis = conjunction;
        doc.computeContrastMaps();
        EXPECT_EQ(doc.nrOfUsableContrasts, 2);
        ASSERT_NE(doc.mapValues, nullptr);
        // The rows of the first and third contrast, moved together. Maps are packed in the same
        // way: the third contrast's map is the second one in the buffer and starts at value 72.
        const std::vector<float> weights = {1, 0, 0, 1, 0, -1};
        std::vector<float> expected(2 * voxels, 0.0f);
        const GlmFitView fit{doc.glmValues, voxels, 3, volumes, doc.inverseDesign[0]};
        computeContrastTMaps(fit, weights.data(), 2, nullptr, conjunction, expected.data());
        EXPECT_EQ(std::vector<float>(doc.mapValues, doc.mapValues + 2 * voxels), expected);
        EXPECT_TRUE(doc.mapShown[0]) << "the maps were chosen for display";
        EXPECT_NE(doc.clusterSizeImages[slices - 1], nullptr) << "the overlays were updated";
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentContrastMaps, RepeatedCallsKeepTheBufferAndGiveFreshMaps) {
    // Voxels outside the intensity mask get no t value: they must read 0 whatever the buffer held.
    doc.intensityMask = static_cast<unsigned char*>(std::malloc(voxels));
    // Leaves out voxels 0, 5, 10 and so on up to 70, 15 of the 72.
    for (qint64 v = 0; v < voxels; v++)
        doc.intensityMask[v] = v % 5 == 0 ? 0 : 1;
    struct Case {
        const char* name;
        QVector<int> selected;
        std::vector<float> weights; // of the selected contrasts, in list order
        bool conjunction;
    };
    // In this order: each call finds the maps of the one before it in the buffer.
    const std::vector<Case> cases = {
        {"two contrasts", {1, 0, 3}, {1, 0, 0, 1, 0, -1}, false},
        {"one contrast after two: the second map is cleared", {0, 0, 1}, {1, 0, -1}, false},
        {"all three", {1, 1, 1}, {1, 0, 0, 0, 0, 1, 1, 0, -1}, false},
        {"all three in conjunction", {1, 1, 1}, {1, 0, 0, 0, 0, 1, 1, 0, -1}, true},
    };
    // Set by the first case; later cases must find their maps at the same address, as code that
    // kept the pointer would.
    const float* buffer = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.contrastSelected = c.selected;
        doc.conjunctionAnalysis = c.conjunction;
        doc.computeContrastMaps();
        ASSERT_NE(doc.mapValues, nullptr);
        if (!buffer)
            buffer = doc.mapValues;
        EXPECT_EQ(doc.mapValues, buffer) << "the map buffer is made once";
        // Three weights per contrast, so 6 values stand for two contrasts.
        const int usable = static_cast<int>(c.weights.size() / 3);
        EXPECT_EQ(doc.nrOfUsableContrasts, usable);
        // Sized for all three contrasts, not just the selected ones. The unused maps are compared
        // as well and must be 0, not left over from the call before.
        std::vector<float> expected(3 * voxels, 0.0f);
        const GlmFitView fit{doc.glmValues, voxels, 3, volumes, doc.inverseDesign[0]};
        computeContrastTMaps(fit, c.weights.data(), usable, doc.intensityMask, c.conjunction, expected.data());
        EXPECT_EQ(std::vector<float>(doc.mapValues, doc.mapValues + 3 * voxels), expected);
    }
    // A fourth contrast needs more room than the buffer has.
    doc.NrOfContrasts = 4;
    doc.ContrastNames.append(QStringLiteral("Trend - Tapping"));
    doc.contrastWeights.append({-1, 0, 1});
    // Selects just the new contrast, so its map must land in the first place and the other three
    // must read 0.
    doc.contrastSelected = {0, 0, 0, 1};
    doc.conjunctionAnalysis = false;
    doc.computeContrastMaps();
    ASSERT_NE(doc.mapValues, nullptr);
    const std::vector<float> weights = {-1, 0, 1};
    std::vector<float> expected(4 * voxels, 0.0f);
    const GlmFitView fit{doc.glmValues, voxels, 3, volumes, doc.inverseDesign[0]};
    computeContrastTMaps(fit, weights.data(), 1, doc.intensityMask, false, expected.data());
    EXPECT_EQ(std::vector<float>(doc.mapValues, doc.mapValues + 4 * voxels), expected);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentContrastMaps, ClassifierWeightsAndEmptySelectionsKeepTheMaps) {
    struct Case {
        const char* name;
        // In the classifier case the name "SVM weights" belongs to a contrast that is not
        // selected. Its presence in the list is enough to keep the t maps from being computed,
        // although two contrasts are usable.
        QStringList names;
        QVector<int> selected;
        int usable;
        bool overlaysUpdated;
    };
    // In this order: nothing has made the overlays before the classifier case.
    const std::vector<Case> cases = {
        {"no selection",
         {QStringLiteral("Tapping"), QStringLiteral("Trend"), QStringLiteral("x")},
         {0, 0, 0},
         0,
         false},
        {"a classifier contrast",
         {QStringLiteral("Tapping"), QStringLiteral("SVM weights"), QStringLiteral("x")},
         {1, 0, 3},
         2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Known values that no fit produced. Made with malloc because the document takes the
        // buffer over.
        auto* maps = static_cast<float*>(std::malloc(3 * voxels * sizeof(float)));
        std::fill(maps, maps + 3 * voxels, 4.5f);
        // Releases the buffer of the previous case before it is replaced; in the first case the
        // pointer is null, which free accepts.
        std::free(doc.mapValues);
        doc.mapValues = maps;
        doc.ContrastNames = c.names;
        doc.contrastSelected = c.selected;
        doc.computeContrastMaps();
        EXPECT_EQ(doc.nrOfUsableContrasts, c.usable);
        // Must hold before the next line reads through maps: had the document made a new buffer,
        // the old one could already be freed.
        ASSERT_EQ(doc.mapValues, maps);
        EXPECT_EQ(std::vector<float>(maps, maps + 3 * voxels), std::vector<float>(3 * voxels, 4.5f));
        EXPECT_EQ(doc.clusterSizeImages[slices - 1] != nullptr, c.overlaysUpdated);
    }
}

TEST_F(DocumentContrastMaps, AGlmOfOtherPredictorsIsNotMapped) {
    doc.fullNrOfPredictors = 4;
    // Three rows of four weights, so the weights agree with the project's count of four and just
    // the fitted GLM, with three, does not.
    doc.contrastWeights = {1, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1, 0};
    doc.computeContrastMaps();
    EXPECT_EQ(doc.mapValues, nullptr);
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("ERROR: The GLM has 3 predictors but the contrasts are defined for 4!")});
}

TEST_F(DocumentContrastMaps, NoMapsWithoutAFittedGlm) {
    std::free(doc.glmValues);
    // Cleared after the release, so the document sees that there is no fit and does not free the
    // values again.
    doc.glmValues = nullptr;
    doc.computeContrastMaps();
    EXPECT_EQ(doc.mapValues, nullptr);
    // Selected contrasts are counted whether or not there is a GLM to map; a missing fit is no
    // error and gives no message.
    EXPECT_EQ(doc.nrOfUsableContrasts, 2);
    EXPECT_NE(doc.clusterSizeImages[slices - 1], nullptr) << "the overlays are still updated";
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

} // namespace
