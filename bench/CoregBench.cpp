// The anatomical coregistration as the main window's command runs it: two 256^3 8-bit anatomies
// (the analytic head at 1 mm, the moving one after a known rigid motion), the multi-scale alignment
// at the program's levels, on one core; and the same head in a 128^3 cube of 2 mm voxels. Reports
// the wall time of the whole registration and how far the found transform puts points of the brain
// from where the known motion puts them.
#include "MotionPhantom.h"

#include "coreg/RegistrationDriver.h"
#include "coreg/RegistrationHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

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

// A cube of n voxels of voxelMm each, centred on the head. Voxel u (mm from the centre) of the moved
// head holds the head at R^T (u + t), so the alignment's model x = A (p - O) + O - d should find
// A = R and d = t (in voxels: t / voxelMm).
std::vector<uint8_t> anatomy(int n, double voxelMm, const RigidMap* motion) {
    const double centre = (n - 1) / 2.0;
    std::vector<uint8_t> volume(static_cast<size_t>(n) * n * n);
    size_t i = 0;
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++, i++) {
                double u[3] = {(x - centre) * voxelMm, (y - centre) * voxelMm, (z - centre) * voxelMm};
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

// The largest distance (mm) between where the stored [A^T | d] (d in voxels) and the known motion
// put the corners of a box inside the brain.
double largestBrainError(const C3dMatrix& stored, const RigidMap& truth, double voxelMm) {
    double worst = 0.0;
    for (double px : {-50.0, 50.0})
        for (double py : {-60.0, 60.0})
            for (double pz : {-35.0, 35.0}) {
                const double p[3] = {px, py, pz};
                double distance2 = 0.0;
                for (int r = 0; r < 3; r++) {
                    double found = -stored.m[r * 4 + 3] * voxelMm, known = -truth.translation[r];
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

// With KESTRION_BENCH_PHANTOM_DIR set, the pair and the result go there for the dipy script
// (scripts/bench_coreg_dipy.py): coreg_N_L_target.raw and coreg_N_L_moved.raw (bytes, x fastest)
// and coreg_N_L.txt with the grid and last level, the motion (mm, degrees), the stored matrix and
// the seconds.
void writePair(int n, double voxelMm, int lastLevel, const float motion[MotionParameterCount],
               const std::vector<uint8_t>& target, const std::vector<uint8_t>& moved, const C3dMatrix& stored,
               double seconds) {
    const char* folder = std::getenv("KESTRION_BENCH_PHANTOM_DIR");
    if (!folder)
        return;
    const std::string base = std::string(folder) + "/coreg_" + std::to_string(n) + "_" + std::to_string(lastLevel);
    std::ofstream(base + "_target.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(target.data()), static_cast<std::streamsize>(target.size()));
    std::ofstream(base + "_moved.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(moved.data()), static_cast<std::streamsize>(moved.size()));
    std::ofstream text(base + ".txt");
    text.precision(9);
    text << "grid " << n << ' ' << voxelMm << ' ' << lastLevel << "\nmotion";
    for (int k = 0; k < MotionParameterCount; k++)
        text << ' ' << motion[k];
    text << "\nstored";
    for (const float v : stored.m)
        text << ' ' << v;
    text << "\nours_s " << seconds << '\n';
}

// Arguments: voxels per side (256 at 1 mm, the program's cube; 128 at 2 mm, the same head) and the
// last level, counted from 1. The program's 2 ends the fit at half resolution: 2 mm voxels for its
// 256^3 cube, but 4 mm for the 128^3 one, which costs that cube its accuracy; with 1 the 128^3 fit
// ends on 2 mm voxels as the program's does.
void BM_Coregistration(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int lastLevel = static_cast<int>(state.range(1));
    const double voxelMm = 256.0 / n;
    // mm along x, y, z, then degrees about them: an intra-session anatomy against the AC-PC one.
    const float motionParameters[MotionParameterCount] = {2.5f, -1.5f, 1.0f, 4.0f, -3.0f, 5.0f};
    const RigidMap truth(motionParameters);
    const std::vector<uint8_t> reference = anatomy(n, voxelMm, nullptr), moved = anatomy(n, voxelMm, &truth);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> test = moved, target = reference;
        BenchHost host;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = runMultiScaleAlignment(test.data(), target.data(), n, n, n, true, 4, lastLevel, 3, 0, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("the alignment failed");
        state.counters["seconds"] = seconds;
        state.counters["brain_error_mm"] = largestBrainError(host.stored, truth, voxelMm);
        writePair(n, voxelMm, lastLevel, motionParameters, reference, moved, host.stored, seconds);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Coregistration)
    ->Args({256, 2})
    ->Args({128, 2})
    ->Args({128, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
