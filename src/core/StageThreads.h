#pragma once
// Threads within one processing stage of a volume. A stage splits its work into a fixed number of
// parts, each a fixed range of the data decided before any thread starts, and every part writes
// only its own range; the result is then the same to the bit whatever the number of threads and
// however they are scheduled. The calling thread (the run's loop on the GUI thread) takes part 0
// and returns once every part is done.

#include <functional>

// Most threads a stage uses.
constexpr int maximumStageThreads = 8;

// Threads a stage uses from now on: 1 .. maximumStageThreads (clamped). 1 runs every part on the
// calling thread. At start-up: the processor's threads, at most 4 (the rest is left to the program's
// other work and to the scanner's exporter on the same machine).
void setStageThreads(int threads);
int stageThreads();

// The first index of part `part` when count items are split into parts parts of nearly equal size.
long long partBegin(long long count, int part, int parts);

// Runs work(part) for part 0 .. parts - 1 (parts = stageThreads()), part 0 on the calling thread,
// and returns when all have finished. Not reentrant: work must not call runStageParts.
void runStageParts(const std::function<void(int part, int parts)>& work);
