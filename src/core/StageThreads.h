#pragma once
// Threads within one processing stage of a volume. A stage splits its work into a fixed number of
// parts, each a fixed range of the data decided before any thread starts, and every part writes
// only its own range; the result is then the same to the bit whatever the number of threads and
// however they are scheduled. The calling thread (the run's loop on the GUI thread) takes part 0
// and returns once every part is done.

#include <type_traits>

// Most threads a stage uses.
constexpr int maximumStageThreads = 8;

// Threads a stage uses from now on: 1 .. maximumStageThreads (clamped). 1 runs every part on the
// calling thread. At start-up: the processor's threads, at most 4 (the rest is left to the program's
// other work and to the scanner's exporter on the same machine).
void setStageThreads(int threads);
int stageThreads();

// The first index of part `part` when count items are split into parts parts of nearly equal size.
long long partBegin(long long count, int part, int parts);

// Runs call(context, part, parts) for part 0 .. parts - 1 (parts = stageThreads()), part 0 on the
// calling thread, and returns when all have finished. Not reentrant: the work must not run parts
// itself.
void runStagePartsOf(void (*call)(void* context, int part, int parts), void* context);

// work(part, parts) for every part as above, without copying work (nothing is allocated).
template <typename Work> void runStageParts(Work&& work) {
    using Callable = std::remove_reference_t<Work>;
    runStagePartsOf([](void* context, int part, int parts) { (*static_cast<Callable*>(context))(part, parts); },
                    const_cast<void*>(static_cast<const void*>(&work)));
}
