// The anatomical coregistration as the main window's command runs it: two 256^3 8-bit anatomies
// (the analytic head at 1 mm, the moving one after a known rigid motion), the multi-scale alignment
// at the program's levels, on one core. Reports the wall time of the whole registration and how far
// the found transform puts points of the brain from where the known motion puts them.
#include "MotionPhantom.h"

#include "coreg/RegistrationDriver.h"
#include "coreg/RegistrationHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int cube = 256;
constexpr double cubeCentre = (cube - 1) / 2.0;

// The program's own call: an anatomical document is open (the fit starts afresh, the mask is not
// smoothed) and the result is stored with it.
class BenchHost final : public RegistrationHost {
public:
    BenchHost() { setRegistrationHost(this); }
    ~BenchHost() override { setRegistrationHost(nullptr); }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;
    bool hasAnatomicalDocument() const override { return true; }
    void storeRegistrationMatrix(const C3dMatrix& matrix) override { stored = matrix; }
    C3dMatrix stored;
};

// The head's intensity (air 15, scalp 1200) scaled into a byte as a VMR holds it.
uint8_t anatomyByte(const double p[3]) {
    return static_cast<uint8_t>(std::clamp(std::lround(phantomIntensity(p) * (200.0 / 1200.0)), 0L, 255L));
}

// Voxel u (mm from the centre) of the moved head holds the head at R^T (u + t), so the alignment's
// model x = A (p - O) + O - d should find A = R and d = t.
std::vector<uint8_t> anatomy(const RigidMap* motion) {
    std::vector<uint8_t> volume(static_cast<size_t>(cube) * cube * cube);
    size_t i = 0;
    for (int z = 0; z < cube; z++)
        for (int y = 0; y < cube; y++)
            for (int x = 0; x < cube; x++, i++) {
                double u[3] = {x - cubeCentre, y - cubeCentre, z - cubeCentre};
                if (motion) {
                    const double v[3] = {u[0] + motion->translation[0], u[1] + motion->translation[1],
                                         u[2] + motion->translation[2]};
                    for (int k = 0; k < 3; k++)
                        u[k] = motion->rotation[0][k] * v[0] + motion->rotation[1][k] * v[1] +
                               motion->rotation[2][k] * v[2];
                }
                volume[i] = anatomyByte(u);
            }
    return volume;
}

// The largest distance (voxels) between where the stored [A^T | d] and the known motion put the
// corners of a box inside the brain.
double largestBrainError(const C3dMatrix& stored, const RigidMap& truth) {
    double worst = 0.0;
    for (double px : {-50.0, 50.0})
        for (double py : {-60.0, 60.0})
            for (double pz : {-35.0, 35.0}) {
                const double p[3] = {px, py, pz};
                double distance2 = 0.0;
                for (int r = 0; r < 3; r++) {
                    double found = -stored.m[r * 4 + 3], known = -truth.translation[r];
                    for (int c = 0; c < 3; c++) {
                        found += stored.m[c * 4 + r] * p[c];
                        known += truth.rotation[r][c] * p[c];
                    }
                    distance2 += (found - known) * (found - known);
                }
                worst = std::max(worst, std::sqrt(distance2));
            }
    return worst;
}

void BM_Coregistration256(benchmark::State& state) {
    // mm along x, y, z, then degrees about them: an intra-session anatomy against the AC-PC one.
    const float motionParameters[MotionParameterCount] = {2.5f, -1.5f, 1.0f, 4.0f, -3.0f, 5.0f};
    const RigidMap truth(motionParameters);
    const std::vector<uint8_t> reference = anatomy(nullptr), moved = anatomy(&truth);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> test = moved, target = reference;
        BenchHost host;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = runMultiScaleAlignment(test.data(), target.data(), cube, cube, cube, true, 4, 2, 3, 0, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("the alignment failed");
        state.counters["seconds"] = seconds;
        state.counters["brain_error_voxels"] = largestBrainError(host.stored, truth);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Coregistration256)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
