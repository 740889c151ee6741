#include "core/CacheAlignedVector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

bool onCacheLine(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 64 == 0;
}

// The storage starts on a cache line whatever its size and however it was made: sized at once,
// grown, or assigned anew (each of these allocates). The plain allocator gives 16-byte boundaries.
TEST(CacheAlignedVector, StorageStartsOnACacheLineAfterEveryAllocation) {
    for (std::size_t count : {1u, 3u, 17u, 1000u, 43264u}) {
        CacheAlignedVector<float> floats(count);
        EXPECT_TRUE(onCacheLine(floats.data())) << count << " floats";
        CacheAlignedVector<uint16_t> samples;
        for (std::size_t i = 0; i < count; i++) {
            samples.push_back(static_cast<uint16_t>(i));
            ASSERT_TRUE(onCacheLine(samples.data())) << i + 1 << " samples pushed";
        }
        samples.assign(3 * count + 5, 7);
        EXPECT_TRUE(onCacheLine(samples.data())) << 3 * count + 5 << " samples assigned";
        EXPECT_EQ(samples.back(), 7);
    }
}

} // namespace
