// Writes the fuzz seeds of the binary data files that the tests have no golden file of, with the
// program's own writers: a GLM, an STC, a first-volume image, a VMR and an AMR of one small run.

#include "realtime/outputs/AmrFile.h"
#include "realtime/stored/GlmFile.h"
#include "core/formats/MapsFile.h"
#include "RunShape.h"
#include "core/formats/StcFile.h"
#include "core/formats/VmrFile.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <vector>

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int failed(const char* what, const QString& reason = QString()) {
    std::fprintf(stderr, "fuzz_seed_writer: can not write the %s seed %s\n", what, qPrintable(reason));
    return 1;
}

// The header is filled first because the number of stored layers, and with it the size of the
// values, is computed from it. The time points of the single study equal the total.
bool writeGlm(const QString& path) {
    GlmFileHeader header;
    header.nrOfTimePoints = fuzzrun::volumes;
    header.nrOfPredictors = fuzzrun::predictors;
    header.nrOfStudies = 1;
    header.columns = fuzzrun::grid.columns;
    header.rows = fuzzrun::grid.rows;
    header.slices = fuzzrun::grid.slices;
    header.studies = {{fuzzrun::volumes, QStringLiteral("run.fmr"), QStringLiteral("run.rtc")}};
    header.predictors = {{QStringLiteral("Predictor: 1"), QStringLiteral("Task"), 255, 0, 0},
                         {QStringLiteral("Predictor: 2"), QStringLiteral("Constant"), 128, 128, 128}};
    std::vector<float> design;
    // One row per volume, one value per predictor: the task alternates 0, 1, 0, 1, 0, 1 and the
    // constant stays 1, which makes 12 values.
    for (int t = 0; t < fuzzrun::volumes; t++) {
        design.push_back(t % 2 ? 1.0f : 0.0f);
        design.push_back(1.0f);
    }
    const std::vector<float> inverse{0.5f, -0.5f, -0.5f, 0.833f};
    const qint64 voxels = fuzzrun::grid.voxels();
    std::vector<float> values(static_cast<size_t>(glmStoredLayerCount(header) * voxels));
    // Steps of a half from -3.0 give negative, zero (at i = 6) and fractional values.
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<float>(i) * 0.5f - 3.0f;
    return writeGlmFile(path, header, design.data(), inverse.data(), values.data(), voxels) == GlmWriteStatus::Ok;
}

// Sample i is start + 7 * i, so neighbouring voxels differ and a shifted read shows. The 24 voxels
// of the grid from start 1000 end at 1161, far below the 16-bit limit.
std::vector<uint16_t> ramp(qint64 count, int start) {
    std::vector<uint16_t> samples(static_cast<size_t>(count));
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<uint16_t>(start + 7 * i);
    return samples;
}

bool writeStc(const QString& path) {
    std::vector<std::vector<uint16_t>> volumes;
    std::vector<const uint16_t*> pointers;
    // Each volume starts 100 higher than the one before: voxel 0 holds 0, 100, 200 and so on up to
    // 500, which tells the volumes apart.
    for (int v = 0; v < fuzzrun::volumes; v++)
        volumes.push_back(ramp(fuzzrun::grid.voxels(), 100 * v));
    // These pointers only borrow the buffers, so volumes has to stay alive and unchanged until the
    // file is written.
    for (const std::vector<uint16_t>& volume : volumes)
        pointers.push_back(volume.data());
    const VolumeGrid& g = fuzzrun::grid;
    return writeStcFile(path, pointers.data(), g.slices, fuzzrun::volumes, g.rows, g.columns, {}, nullptr) ==
           StcStatus::Ok;
}

bool writeVmr(const QString& path) {
    // A cube of its own with 64 voxels, not the run's grid. The largest value is 63 * 3 = 189, so
    // none wraps in a byte.
    std::vector<unsigned char> voxels(4 * 4 * 4);
    for (size_t i = 0; i < voxels.size(); i++)
        voxels[i] = static_cast<unsigned char>(i * 3);
    return writeVmrFile(path, 4, 4, 4, voxels.data(), false, 0, nullptr, nullptr) == VmrStatus::Ok;
}

bool writeAmr(const QString& path) {
    AmrColorTables tables;
    // Equal red, green and blue make entry k the grey of level k, from 0 to 215.
    for (int k = 0; k < 216; k++)
        tables.greyRed[k] = tables.greyGreen[k] = tables.greyBlue[k] = static_cast<unsigned char>(k);
    QVector<QImage> slices;
    for (int s = 0; s < fuzzrun::grid.slices; s++) {
        // QImage leaves new pixels uninitialized, so the loops set each one. The brightest is 4 *
        // 40 + 1 = 161, within the grey levels of the tables, and adding s makes the two slices
        // differ.
        QImage image(5, 3, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                image.setPixel(x, y, qRgb(x * 40 + s, x * 40 + s, x * 40 + s));
        slices.append(image);
    }
    const AmrBuild build = buildAmrFile(slices, static_cast<int>(slices.size()), tables);
    QFile file(path);
    // The order matters: the file is opened, and thereby created, only when the build succeeded.
    return build.status == AmrBuildStatus::Built && file.open(QIODevice::WriteOnly) &&
           file.write(build.bytes) == build.bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, a seed that could not be written with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_writer FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath on "." creates the folder itself with any missing parents, and succeeds when it
    // already exists.
    if (!folder.mkpath(QStringLiteral(".")))
        return failed("folder", folder.path());
    // The first failure ends the program; seeds written before it stay in the folder.
    if (!writeGlm(folder.filePath(QStringLiteral("run.glm"))))
        return failed("GLM");
    if (!writeStc(folder.filePath(QStringLiteral("run.stc"))))
        return failed("STC");
    const std::vector<uint16_t> firstVolume = ramp(fuzzrun::grid.voxels(), 1000);
    QString reason;
    if (!writeFirstVolumeFile(folder.filePath(QStringLiteral("run-firstvol.img")), firstVolume.data(),
                              fuzzrun::grid.voxels(), &reason))
        return failed("first-volume", reason);
    if (!writeVmr(folder.filePath(QStringLiteral("run.vmr"))))
        return failed("VMR");
    if (!writeAmr(folder.filePath(QStringLiteral("run.amr"))))
        return failed("AMR");
    return 0;
}
