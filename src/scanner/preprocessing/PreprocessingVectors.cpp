/*
 * Detects the widest vector level the processor runs and keeps the level in use in one
 * process-wide atomic, which starts at the detected level.
 */
#include "scanner/preprocessing/PreprocessingVectors.h"

#include <atomic>

namespace {

PreprocessingVectors widestAvailable() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The sixteen-lane code needs all three feature sets, so a processor with avx512f alone falls
    // through to the avx2 test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return PreprocessingVectors::avx512;
    if (__builtin_cpu_supports("avx2"))
        return PreprocessingVectors::avx2;
#endif
    return PreprocessingVectors::portable;
}

std::atomic<PreprocessingVectors>& inUse() {
    static std::atomic<PreprocessingVectors> vectors(widestAvailable());
    return vectors;
}

} // namespace

bool preprocessingVectorsAvailable(PreprocessingVectors vectors) {
    // Relies on the enumerators being declared from narrowest to widest.
    return static_cast<int>(vectors) <= static_cast<int>(widestAvailable());
}

PreprocessingVectors preprocessingVectors() {
    return inUse().load(std::memory_order_relaxed);
}

void limitPreprocessingVectors(PreprocessingVectors widest) {
    const PreprocessingVectors available = widestAvailable();
    // Capped by the processor's level, not the current one, so a later call with avx512 lifts an
    // earlier limit to portable.
    inUse().store(static_cast<int>(widest) < static_cast<int>(available) ? widest : available,
                  std::memory_order_relaxed);
}
