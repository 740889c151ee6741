#include "core/PagePreparer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every page that holds a byte of the block, made present and written. A page shared with a
// neighbouring allocation is mapped all the same, so rounding outwards is safe, and it keeps the
// block's last partial page from faulting at its first write. The write adds nothing to the first
// byte of each page, atomically, so that a neighbour's concurrent write is never lost.
void preparePages(void* block, std::size_t bytes, bool& unsupported) {
    if (!block || bytes == 0)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes + page - 1) & ~(page - 1);
    if (!unsupported && madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0 &&
        errno == EINVAL)
        unsupported = true; // a kernel without it: the writes below take the faults
    for (std::uintptr_t address = first; address < end; address += page)
        __atomic_fetch_add(reinterpret_cast<unsigned char*>(address), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

} // namespace

PagePreparer::~PagePreparer() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void PagePreparer::setBlockList(const void* newList, BlockAt newBlockAt, int newCount, std::size_t newBytes) {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [this] { return !busy; });
    list = newList;
    blockAt = newBlockAt;
    count = newList ? std::max(newCount, 0) : 0;
    bytes = newBytes;
    next = 0;
    target = -1;
}

void PagePreparer::prepareThrough(int last) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (last <= target)
            return;
        target = last;
        if (!worker.joinable())
            worker = std::thread([this] { serve(); });
    }
    wake.notify_one();
}

void PagePreparer::claimThrough(int last) {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [this, last] { return !busy || next > last; });
    next = std::max(next, last + 1);
}

void PagePreparer::waitUntilPrepared() {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [this] { return !busy && caughtUp(); });
}

int PagePreparer::lastRequested() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return target;
}

void PagePreparer::serve() {
    // The lowest priority: the step that needs the pages later must never wait for this thread now.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    bool unsupported = false;
    for (;;) {
        void* block = nullptr;
        std::size_t size = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !caughtUp(); });
            if (stopping)
                return;
            block = blockAt(list, next);
            size = bytes;
            busy = true;
        }
        preparePages(block, size, unsupported);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            busy = false;
            next++;
        }
        progress.notify_all();
    }
}
