#include "BenchReference.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

const VolumeShape benchVolumeShapes[3] = {{64, 64, 30}, {96, 96, 60}, {104, 104, 72}};

double referenceCopyNanoseconds(const VolumeShape& shape) {
    static std::map<std::size_t, double> measured;
    const std::size_t voxels = shape.voxels();
    if (auto found = measured.find(voxels); found != measured.end())
        return found->second;
    std::vector<uint16_t> source(voxels, 1), target(voxels);
    constexpr int repetitions = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; i++) {
        std::memcpy(target.data(), source.data(), voxels * sizeof(uint16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return measured[voxels] = ns / repetitions;
}

void reportRatioToCopy(benchmark::State& state, const VolumeShape& shape, double nanosecondsPerVolume) {
    const double reference = referenceCopyNanoseconds(shape);
    state.counters["ns_per_volume"] = nanosecondsPerVolume;
    state.counters["ratio_to_copy"] = reference > 0 ? nanosecondsPerVolume / reference : 0;
}
