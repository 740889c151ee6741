#pragma once
// Counts the heap allocations (malloc, calloc, realloc, aligned allocations; operator new goes
// through malloc) that the calling thread makes between start and stop, so that a benchmark can
// show how many allocations a step makes. Linking AllocationCounter.cpp replaces the C library's
// allocation entry points of the whole executable with counting ones.

#include <cstdint>

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    // Allocations of this thread since construction.
    std::uint64_t allocations() const;

private:
    std::uint64_t start;
};
