// The reference copy itself, per volume size: the unit in which every other stage is reported.
#include "BenchReference.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void BM_ReferenceCopy(benchmark::State& state) {
    const VolumeShape& shape = benchVolumeShapes[state.range(0)];
    std::vector<uint16_t> source(shape.voxels(), 7), target(shape.voxels());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), shape.voxels() * sizeof(uint16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(shape.voxels()) * 2);
}
BENCHMARK(BM_ReferenceCopy)->DenseRange(0, 2);

} // namespace
