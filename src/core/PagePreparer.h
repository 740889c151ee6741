#pragma once
// Makes the pages of a list of equal memory blocks (the volumes of a run's store, each its own
// allocation) present and writable before the blocks are first written. A fresh allocation gets its
// pages from the system only at its first write, one page fault per page (about 380 for a
// 104x104x72 volume, some milliseconds), on the thread that writes. A run writes its store one
// volume per step, so the step that reads a volume would pay for all of them; here a thread of its
// own takes them in the time between volumes instead. The contents are never changed: the system
// maps the pages as a write would, and each page then takes one atomic write of the value it holds
// (in a virtual machine the first write to a page may cost as much as the fault again, unseen by
// the guest's fault counts). On a system that cannot map them ahead (Linux before 5.14) the write
// takes the fault, still on this thread. A block is never touched once its user has claimed it.
//
// Requests are cheap and allocate nothing once the thread runs; the thread starts at the first
// request and ends with the object.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

class PagePreparer {
public:
    PagePreparer() = default;
    ~PagePreparer();
    PagePreparer(const PagePreparer&) = delete;
    PagePreparer& operator=(const PagePreparer&) = delete;

    // The blocks from now on: count blocks of bytes bytes at list[0] .. list[count - 1]; none is
    // prepared yet. Returns once the block being prepared (of the list before) is done, so that the
    // list before may be freed after this call; a null list releases the list before.
    template <typename T> void setBlocks(T* const* list, int count, std::size_t bytes) {
        setBlockList(
            list, [](const void* blocks, int index) -> void* { return static_cast<T* const*>(blocks)[index]; }, count,
            bytes);
    }
    // Prepares every block up to and including last (at most the list's last), in order, in the
    // background; blocks already prepared are not prepared again.
    void prepareThrough(int last);
    // Blocks up to and including last are the caller's from now on: a block of them being prepared
    // is finished first, and none of them is prepared any more.
    void claimThrough(int last);
    // Waits until every block asked for is prepared.
    void waitUntilPrepared();
    // The last block asked for since the list was set; -1 when none was.
    int lastRequested() const;

private:
    using BlockAt = void* (*)(const void* list, int index);
    void setBlockList(const void* list, BlockAt blockAt, int count, std::size_t bytes);
    void serve();
    bool caughtUp() const { return next > target || next >= count; }

    mutable std::mutex mutex;
    std::condition_variable wake, progress;
    std::thread worker;
    const void* list = nullptr;
    BlockAt blockAt = nullptr;
    int count = 0;
    std::size_t bytes = 0;
    int next = 0;      // the first block not prepared yet
    int target = -1;   // the last block asked for
    bool busy = false; // a block is being prepared (outside the lock)
    bool stopping = false;
};
