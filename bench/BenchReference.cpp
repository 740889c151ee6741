/*
 * Turns the measured times of a stage into benchmark counters that compare them with the time a
 * plain memory copy would need for the same bytes. The copy rate is measured at its first use and
 * kept, so later reports share one reference. Stage threads are set to one during static
 * initialisation, and StageThreadsFor changes that for its own lifetime.
 */
#include "BenchReference.h"

#include "core/StageThreads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

const VolumeShape benchVolumeShapes[3] = {{64, 64, 30}, {96, 96, 60}, {104, 104, 72}};

// Every figure is for one thread unless a benchmark sets the stage threads itself.
const bool oneStageThread = [] {
    setStageThreads(1);
    return true;
}();

double dramCopyBytesPerNanosecond() {
    static const double rate = [] {
        constexpr std::size_t bytes = std::size_t(256) << 20;
        // Filling both buffers touches their pages before the clock starts, so page faults stay
        // out of the copy time.
        std::vector<unsigned char> source(bytes, 1), target(bytes, 0);
        double best = 0;
        for (int round = 0; round < 4; round++) {
            const auto start = std::chrono::steady_clock::now();
            std::memcpy(target.data(), source.data(), bytes);
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            // Twice the size, as each byte is read and written: 256 MiB in 50 ms gives about 10.7
            // bytes per ns.
            best = std::max(best, 2.0 * static_cast<double>(bytes) / ns);
        }
        return best;
    }();
    return rate;
}

double byteFloorNanoseconds(double bytes) {
    return bytes / dramCopyBytesPerNanosecond();
}

Spread spreadOf(std::vector<double> samples) {
    Spread spread;
    if (samples.empty())
        return spread;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    spread.min = samples.front();
    spread.max = samples.back();
    // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3.
    spread.median = n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
    return spread;
}

void reportAgainstFloor(benchmark::State& state, const std::string& name, const std::vector<double>& nanoseconds,
                        double floorBytes) {
    const std::string prefix = name.empty() ? std::string() : name + "_";
    const Spread spread = spreadOf(nanoseconds);
    const double floor = byteFloorNanoseconds(floorBytes);
    state.counters[prefix + "us_min"] = spread.min / 1e3;
    state.counters[prefix + "us_med"] = spread.median / 1e3;
    state.counters[prefix + "us_max"] = spread.max / 1e3;
    state.counters[prefix + "floor_us"] = floor / 1e3;
    state.counters[prefix + "x_floor_min"] = floor > 0 ? spread.min / floor : 0;
    state.counters[prefix + "x_floor_med"] = floor > 0 ? spread.median / floor : 0;
    state.counters[prefix + "x_floor_max"] = floor > 0 ? spread.max / floor : 0;
}

StageThreadsFor::StageThreadsFor(int threads) {
    setStageThreads(threads);
}

StageThreadsFor::~StageThreadsFor() {
    // Back to one thread, whatever the count was before construction.
    setStageThreads(1);
}
