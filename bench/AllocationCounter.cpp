/*
 * Replaces the C library's allocation entry points with versions that add to a per-thread total
 * and then forward to its __libc_ functions. The total moves only while an AllocationCount lives
 * on that thread and is never reset; an object reports the growth since its construction.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Per thread, so that helper threads of the libraries do not add to a step's count.
thread_local std::uint64_t allocationsMade = 0;
// The AllocationCount objects alive on this thread: a number, not a flag, so that an inner one
// ending does not stop the count of an outer one.
thread_local int counters = 0;

void counted() {
    if (counters > 0)
        allocationsMade++;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    counted();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    counted();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    counted();
    return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    counted();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    counted();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    counted();
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *result = block;
    return 0;
}

} // extern "C"

AllocationCount::AllocationCount() : start(allocationsMade) {
    counters++;
}

AllocationCount::~AllocationCount() {
    counters--;
}

// Must run on the constructing thread, because both the total and start belong to it.
std::uint64_t AllocationCount::allocations() const {
    return allocationsMade - start;
}
