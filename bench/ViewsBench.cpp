// The slice views' per-volume renders: the functional mosaic of a 64x64x30 run with four maps
// (30 tiles, every voxel read from all four maps, one in twelve coloured) and the anatomical
// three-plane picture of a 256^3 volume with four maps of that run sampled trilinearly at every
// voxel. Each reports its time per render against the same-run copy floor of the bytes it moves.

#include "viewlogic/AnatomicalRender.h"
#include "BenchReference.h"
#include "viewlogic/MosaicRender.h"

#include <QImage>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int columns = 64, rows = 64, slices = 30;
const VolumeShape runShape{columns, rows, slices};

struct FourMaps {
    std::vector<float> values;
    std::vector<int> clusters;
    std::vector<const int*> clusterSlices;
    ShownMapVolumes shown;
    ViewColorTables tables;

    FourMaps() {
        const std::size_t voxels = runShape.voxels();
        values.resize(4 * voxels);
        for (std::size_t i = 0; i < values.size(); i++)
            values[i] = (i % 12 == 0) ? 6.0f : std::sin(0.01f * static_cast<float>(i));
        clusters.assign(voxels, 9);
        for (int z = 0; z < slices; z++)
            clusterSlices.push_back(clusters.data() + static_cast<std::size_t>(z) * columns * rows);
        for (int k = 0; k < 4; k++) {
            shown.maps[k] = values.data() + k * voxels;
            shown.modes[k] = 1 + k % 3;
        }
        shown.count = 4;
        shown.clusterSizes = clusterSlices.data();
        shown.clusterSliceCount = slices;
        shown.requireClusterSizes = true;
        shown.clusterThreshold = 4;
        for (int e = 0; e < viewMapColourCount; e++)
            tables.mapRed[e] = static_cast<unsigned char>(10 * e);
        for (int g = 0; g < viewGreyLevelCount; g++)
            tables.greyRed[g] = tables.greyGreen[g] = tables.greyBlue[g] = static_cast<unsigned char>(g);
    }
};

// Times render() per iteration and reports it against the same-run copy floor of floorBytes, the
// bytes the render reads and writes.
template <typename Render>
void timeRenders(benchmark::State& state, QImage& picture, double floorBytes, Render render) {
    std::vector<double> nanoseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        render();
        nanoseconds.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(picture.constBits());
    }
    reportAgainstFloor(state, "", nanoseconds, floorBytes);
}

void BM_FunctionalMosaicFourMaps(benchmark::State& state) {
    FourMaps maps;
    std::vector<QImage> images;
    for (int z = 0; z < slices; z++) {
        QImage image(columns, rows, QImage::Format_RGB32);
        image.fill(qRgb(z, z, z));
        images.push_back(image);
    }
    MosaicInput input;
    input.images = images.data();
    input.imageCount = slices;
    input.columns = 6;
    input.rows = 5;
    input.voxelColumns = columns;
    input.voxelRows = rows;
    input.nrOfSlices = slices;
    input.maps = &maps.shown;
    input.colours = &maps.tables;
    // Four maps and the cluster sizes read, the slice images read and the picture written.
    const double voxels = static_cast<double>(runShape.voxels());
    const double mosaicBytes = voxels * (4 * 4 + 4) + 2 * voxels * 4;
    QImage picture;
    timeRenders(state, picture, mosaicBytes, [&] {
        renderMosaicPicture(input, picture);
        drawMosaicOverlay(input, slices, 1, picture);
    });
}
BENCHMARK(BM_FunctionalMosaicFourMaps)->Unit(benchmark::kMillisecond);

void BM_AnatomicalPlanesFourMaps(benchmark::State& state) {
    FourMaps maps;
    const int S = 256;
    std::vector<unsigned char> volume(static_cast<std::size_t>(S) * S * S);
    for (std::size_t i = 0; i < volume.size(); i++)
        volume[i] = static_cast<unsigned char>(20 + i % 200);
    FunctionalSampling sampling;
    sampling.columns = columns;
    sampling.rows = rows;
    sampling.slices = slices;
    sampling.throughAlignment = true;
    sampling.vmrToFmrMatrix.setIdentity();
    sampling.vmrToFmrMatrix.scale(1.0f / 3.5f, 1.0f / 3.5f, 1.0f / 4.0f);
    AnatomicalInput input;
    input.volume = volume.data();
    input.X = input.Y = input.Z = S;
    input.cursorX = input.cursorY = input.cursorZ = 128.0f;
    input.sampling = &sampling;
    input.maps = &maps.shown;
    input.colours = &maps.tables;
    // The three planes' voxels and the eight samples of four maps at each, the picture written.
    const double planeVoxels = 3.0 * S * S;
    const double anatomyBytes = planeVoxels * (1 + 8 * 4 * 4) + 512.0 * 512 * 4;
    QImage picture;
    timeRenders(state, picture, anatomyBytes, [&] { renderAnatomicalPicture(input, picture); });
}
BENCHMARK(BM_AnatomicalPlanesFourMaps)->Unit(benchmark::kMillisecond);

} // namespace
