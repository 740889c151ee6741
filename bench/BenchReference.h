#pragma once
// The same-run reference of every per-volume benchmark: a memory-bandwidth copy of the bytes of
// one volume. Each stage is reported as a ratio to it (counter "ratio_to_copy").

#include <benchmark/benchmark.h>

#include <cstddef>

struct VolumeShape {
    int columns, rows, slices;
    std::size_t voxels() const { return static_cast<std::size_t>(columns) * rows * slices; }
};

// The three volume sizes of the benchmarks: 64x64x30, 96x96x60, 104x104x72.
extern const VolumeShape benchVolumeShapes[3];

// Nanoseconds of one copy of a volume of 16-bit samples of this shape (measured once per process).
double referenceCopyNanoseconds(const VolumeShape& shape);

// Sets the counters of a per-volume stage: its time per volume and the ratio to the reference copy.
void reportRatioToCopy(benchmark::State& state, const VolumeShape& shape, double nanosecondsPerVolume);
