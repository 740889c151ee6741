#pragma once
// A std::vector whose storage starts on a 64-byte boundary: the vector kernels load 64 bytes at a
// time, and a load that starts inside one cache line and ends in the next costs two.

#include <cstddef>
#include <new>
#include <vector>

template <typename T> struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};

    CacheLineAllocator() = default;
    template <typename U> CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), alignment)); }
    void deallocate(T* block, std::size_t) noexcept { ::operator delete(block, alignment); }

    template <typename U> bool operator==(const CacheLineAllocator<U>&) const noexcept { return true; }
};

template <typename T> using CacheAlignedVector = std::vector<T, CacheLineAllocator<T>>;
