// One rigid-body reslice of an n x n x n volume of 1 mm voxels (n from the command line, 128 when
// none) by a small motion, for counting the reslice's instructions under valgrind's callgrind
// (scripts/bench). The voxels at the border take the general path; their share falls as 1/n, so two
// sizes give the interior's count per voxel: c = 2 c(2n) - c(n) where c(n) is the count per voxel
// over a whole volume of size n. Prints the number of voxels.
#include "scanner/preprocessing/RigidMotion.h"
#include "core/StageThreads.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 128;
    // The interior path forms sample indices in float, exact below 2^24 samples.
    if (n < 16 || static_cast<long long>(n) * n * n >= (1LL << 24)) {
        std::fprintf(stderr, "size %d: 16 .. 255\n", n);
        return 2;
    }
    setStageThreads(1);
    const VolumeGrid grid{n, n, n, 1.0f, 1.0f, 1.0f};
    std::vector<uint16_t> source(static_cast<std::size_t>(grid.voxelCount()));
    std::vector<uint16_t> destination(source.size());
    std::size_t i = 0;
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++, i++)
                source[i] = static_cast<uint16_t>(1000.0 + 400.0 * std::sin(0.21 * x + 0.13 * y + 0.17 * z));
    const float params[MotionParameterCount] = {0.3f, -0.2f, 0.25f, 0.2f, -0.15f, 0.1f};
    resampleVolumeRigidBody(source.data(), destination.data(), grid, params);
    unsigned long long sum = 0;
    for (const uint16_t value : destination)
        sum += value;
    std::printf("%zu %llu\n", destination.size(), sum);
    return sum > 0 ? 0 : 1;
}
