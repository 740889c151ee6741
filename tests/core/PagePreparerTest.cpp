// Pages of memory blocks made present before their first write, block after block as asked, and
// never their contents changed. Each block lives in a mapping of its own, so the pages the system
// holds for it tell exactly which blocks were prepared.
#include "core/PagePreparer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Blocks of bytes bytes, each offset bytes into a fresh anonymous mapping of its own (as an allocator
// puts its header before the block); no page of them is present yet.
class MappedBlocks {
public:
    MappedBlocks(int count, std::size_t bytes, std::size_t offset)
        : pages((offset + bytes + pageSize - 1) / pageSize), offset(offset) {
        for (int b = 0; b < count; b++) {
            void* mapping = mmap(nullptr, pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            mappings.push_back(mapping == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapping));
            blocks.push_back(mappings.back() ? mappings.back() + offset : nullptr);
        }
    }
    ~MappedBlocks() {
        for (unsigned char* mapping : mappings)
            if (mapping)
                munmap(mapping, pages * pageSize);
    }
    MappedBlocks(const MappedBlocks&) = delete;
    MappedBlocks& operator=(const MappedBlocks&) = delete;

    bool valid() const {
        for (const unsigned char* mapping : mappings)
            if (!mapping)
                return false;
        return true;
    }
    // Pages of block b's mapping that the system holds.
    std::size_t presentPages(int b) const {
        std::vector<unsigned char> present(pages);
        if (mincore(mappings[static_cast<std::size_t>(b)], pages * pageSize, present.data()) != 0)
            return static_cast<std::size_t>(-1);
        std::size_t held = 0;
        for (unsigned char page : present)
            held += page & 1;
        return held;
    }

    std::vector<void*> blocks;
    const std::size_t pages; // of each mapping
    const std::size_t offset;

private:
    std::vector<unsigned char*> mappings;
};

long minorFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Writes the block through the kernel (a read of /dev/zero), so that no instrumentation of the test
// build touches other pages on the way; the page faults this thread took meanwhile.
long faultsOfWritingZeros(void* block, std::size_t bytes) {
    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (zero < 0)
        return -1;
    const long before = minorFaultsOfThisThread();
    const long read = syscall(SYS_read, zero, block, bytes);
    const long faults = minorFaultsOfThisThread() - before;
    close(zero);
    return read == static_cast<long>(bytes) ? faults : -1;
}

TEST(PagePreparer, EveryPageOfTheBlocksAskedForIsPresentAndNoOtherPage) {
    struct Case {
        const char* name;
        int count;
        std::size_t bytes;
        std::size_t offset;
        int through;
    };
    const std::vector<Case> cases = {
        {"whole pages from a page start", 6, 4 * pageSize, 0, 2},
        {"a last page of the block only partly used", 5, 3 * pageSize + 100, 0, 0},
        {"blocks that start inside a page", 6, 5 * pageSize - 24, 16, 3},
        {"a block starting and ending inside one page", 4, 200, 1000, 1},
        {"asked beyond the last block", 4, 2 * pageSize + 8, 16, 9},
        {"nothing asked for", 3, 2 * pageSize, 0, -1},
    };
    for (const Case& c : cases) {
        MappedBlocks store(c.count, c.bytes, c.offset);
        ASSERT_TRUE(store.valid()) << c.name;
        PagePreparer preparer;
        preparer.setBlocks(store.blocks.data(), c.count, c.bytes);
        preparer.prepareThrough(c.through);
        preparer.waitUntilPrepared();
        for (int b = 0; b < c.count; b++)
            EXPECT_EQ(store.presentPages(b), b <= c.through ? store.pages : 0u) << c.name << ", block " << b;
    }
}

TEST(PagePreparer, ContentsStayAsTheyWere) {
    const std::size_t bytes = 3 * pageSize + 40;
    MappedBlocks store(3, bytes, 16);
    ASSERT_TRUE(store.valid());
    const auto pattern = [](std::size_t i) { return static_cast<unsigned char>(i * 7 + 3); };
    // Block 1 was written whole before, block 2 only in its first page; block 0 not at all.
    auto* whole = static_cast<unsigned char*>(store.blocks[1]);
    auto* firstPage = static_cast<unsigned char*>(store.blocks[2]);
    for (std::size_t i = 0; i < bytes; i++)
        whole[i] = pattern(i);
    for (std::size_t i = 0; i + store.offset < pageSize; i++)
        firstPage[i] = pattern(i);
    PagePreparer preparer;
    preparer.setBlocks(store.blocks.data(), 3, bytes);
    preparer.prepareThrough(2);
    preparer.waitUntilPrepared();
    for (int b = 0; b < 3; b++)
        ASSERT_EQ(store.presentPages(b), store.pages) << "block " << b;
    for (std::size_t i = 0; i < bytes; i++) {
        ASSERT_EQ(static_cast<unsigned char*>(store.blocks[0])[i], 0) << "byte " << i;
        ASSERT_EQ(whole[i], pattern(i)) << "byte " << i;
        ASSERT_EQ(firstPage[i], i + store.offset < pageSize ? pattern(i) : 0) << "byte " << i;
    }
}

TEST(PagePreparer, ClaimedBlocksAreLeftToTheirUser) {
    const std::size_t bytes = 3 * pageSize;
    MappedBlocks store(7, bytes, 0);
    ASSERT_TRUE(store.valid());
    PagePreparer preparer;
    preparer.setBlocks(store.blocks.data(), 7, bytes);
    preparer.claimThrough(1); // before anything was asked
    preparer.prepareThrough(3);
    preparer.waitUntilPrepared();
    preparer.claimThrough(4); // claimed before it was asked for: the next request starts after it
    preparer.prepareThrough(5);
    preparer.waitUntilPrepared();
    for (int b = 0; b < 7; b++)
        EXPECT_EQ(store.presentPages(b), b == 2 || b == 3 || b == 5 ? store.pages : 0u) << "block " << b;
}

TEST(PagePreparer, ANewListStartsAtItsFirstBlockAndLaterRequestsAddBlocksInOrder) {
    const std::size_t bytes = 2 * pageSize;
    MappedBlocks first(5, bytes, 0), second(5, bytes, 0);
    ASSERT_TRUE(first.valid() && second.valid());
    PagePreparer preparer;
    preparer.setBlocks(first.blocks.data(), 5, bytes);
    preparer.prepareThrough(3);
    preparer.waitUntilPrepared();
    preparer.setBlocks(second.blocks.data(), 5, bytes);
    preparer.prepareThrough(0);
    preparer.prepareThrough(1);
    preparer.waitUntilPrepared();
    preparer.prepareThrough(0); // behind what was asked: nothing more
    preparer.waitUntilPrepared();
    for (int b = 0; b < 5; b++) {
        EXPECT_EQ(first.presentPages(b), b <= 3 ? first.pages : 0u) << "first list, block " << b;
        EXPECT_EQ(second.presentPages(b), b <= 1 ? second.pages : 0u) << "second list, block " << b;
    }
    // A released list is left alone whatever is asked next.
    preparer.setBlocks<void>(nullptr, 0, 0);
    preparer.prepareThrough(4);
    preparer.waitUntilPrepared();
    EXPECT_EQ(first.presentPages(4), 0u);
    EXPECT_EQ(second.presentPages(4), 0u);
}

TEST(PagePreparer, TheWriterOfAPreparedBlockTakesNoPageFault) {
    const std::size_t bytes = 40 * pageSize + 16;
    MappedBlocks store(2, bytes, 16);
    ASSERT_TRUE(store.valid());
    PagePreparer preparer;
    preparer.setBlocks(store.blocks.data(), 2, bytes);
    preparer.prepareThrough(0);
    preparer.waitUntilPrepared();
    EXPECT_EQ(faultsOfWritingZeros(store.blocks[0], bytes), 0);
    // The same write to the block not prepared faults on each page: the count above can see them.
    EXPECT_GE(faultsOfWritingZeros(store.blocks[1], bytes), 41);
}

} // namespace
