#pragma once
// The same-run reference of every per-volume benchmark. Each stage is reported against its byte
// floor: the bytes it reads and writes (counted from its code) at the rate of a single-thread copy
// between two buffers far larger than the caches, measured in the same process. Every figure comes
// with its spread over the measured volumes: minimum, median and maximum.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

struct VolumeShape {
    int columns, rows, slices;
    std::size_t voxels() const { return static_cast<std::size_t>(columns) * rows * slices; }
};

// The three volume sizes of the benchmarks: 64x64x30, 96x96x60, 104x104x72. The benchmarks run
// their stages on one thread unless they set the stage threads (StageThreads.h) themselves.
extern const VolumeShape benchVolumeShapes[3];

// Bytes (read plus written) per nanosecond of a single-thread copy from one 256 MiB buffer into
// another: the best of a few copies, measured once per process.
double dramCopyBytesPerNanosecond();

// Nanoseconds that moving this many bytes takes at the copy rate.
double byteFloorNanoseconds(double bytes);

// Minimum, median and maximum of a set of samples (all 0 when there is none).
struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> samples);

// Sets the counters of one stage from its per-volume times: <name>_us_{min,med,max}, its floor
// <name>_floor_us and the ratios <name>_x_floor_{min,med,max}. An empty name gives the bare
// counter names (us_min, ..., x_floor_max).
void reportAgainstFloor(benchmark::State& state, const std::string& name, const std::vector<double>& nanoseconds,
                        double floorBytes);

// Sets the stage threads for one benchmark and goes back to one thread after it.
class StageThreadsFor {
public:
    explicit StageThreadsFor(int threads);
    ~StageThreadsFor();
    StageThreadsFor(const StageThreadsFor&) = delete;
    StageThreadsFor& operator=(const StageThreadsFor&) = delete;
};
