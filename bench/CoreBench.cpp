// The floor rate itself: a single-thread copy between two 256 MiB buffers, in bytes read plus
// written per nanosecond, the unit in which every stage's byte floor is converted to time.
#include "BenchReference.h"

namespace {

void BM_DramCopyRate(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(dramCopyBytesPerNanosecond());
    state.counters["bytes_per_ns"] = dramCopyBytesPerNanosecond();
}
BENCHMARK(BM_DramCopyRate)->Iterations(1);

} // namespace
