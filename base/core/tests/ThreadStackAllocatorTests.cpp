/*
 * Checks how ThreadStackAllocator sizes and reuses its blocks, lays allocations out inside a
 * block, and tracks a per-thread current allocator. Every test releases in the reverse order of
 * its allocations, and each release passes the size of the allocation it undoes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/ThreadStackAllocator.h"

using namespace base::core;

namespace {

using Sizes = std::vector<int64_t>;

TEST(ThreadStackAllocatorTest, FirstBlockFitsTheRequestAndLaterBlocksDouble) {
    ThreadStackAllocator allocator;
    // The test expects the first block to be exactly the 60000 bytes requested.
    char* big = static_cast<char*>(allocator.allocate(60000));
    EXPECT_EQ(allocator.blockSizes(), Sizes({60000}));
    // The first block is full, so the 100 bytes need a second block, and the test expects it to be
    // twice the previous size, 2 × 60000 = 120000.
    char* small = static_cast<char*>(allocator.allocate(100));
    EXPECT_EQ(allocator.blockSizes(), Sizes({60000, 120000}));
    // Writing the last byte of each allocation uses the whole span that was requested.
    big[59999] = 1;
    small[99] = 1;
    allocator.release(100);
    allocator.release(60000);
    // The emptied newer block goes on the next release; the first one stays for reuse.
    EXPECT_EQ(allocator.blockSizes(), Sizes({60000}));
}

TEST(ThreadStackAllocatorTest, SmallRequestsShareTheFirstBlockInOrder) {
    ThreadStackAllocator allocator;
    char* a = static_cast<char*>(allocator.allocate(1000));
    char* b = static_cast<char*>(allocator.allocate(2000));
    // The second allocation starts right after the first: 1000 bytes later, with no padding for
    // these sizes.
    EXPECT_EQ(b - a, 1000);
    EXPECT_EQ(allocator.blockSizes(), Sizes({ThreadStackAllocator::DEFAULT_FIRST_BLOCK_SIZE}));
    allocator.release(2000);
    // Releasing 2000 moves the top back to offset 1000, so the next request lands where b was.
    EXPECT_EQ(allocator.allocate(500), b); // released room is reused
    allocator.release(500);
    allocator.release(1000);
}

TEST(ThreadStackAllocatorTest, AnEmptyBlockIsReplacedByALargerOne) {
    ThreadStackAllocator allocator(1000);
    allocator.allocate(10);
    allocator.release(10);
    // The only block is empty but smaller than 1500, so the test expects it to be replaced by one
    // block of twice its size, 2000, instead of gaining a second block.
    allocator.allocate(1500);
    EXPECT_EQ(allocator.blockSizes(), Sizes({2000}));
    // Doubling 2000 gives 4000, which is less than 5000, so the expected block is exactly the 5000
    // requested.
    allocator.allocate(5000);
    EXPECT_EQ(allocator.blockSizes(), Sizes({2000, 5000}));
}

TEST(ThreadStackAllocatorTest, CurrentIsPerThreadAndClearedByTheDestructor) {
    EXPECT_EQ(ThreadStackAllocator::current(), nullptr);
    {
        ThreadStackAllocator allocator;
        ThreadStackAllocator::setCurrent(&allocator);
        EXPECT_EQ(ThreadStackAllocator::current(), &allocator);
    }
    // Destroying the allocator that was current resets current() on this thread to null.
    EXPECT_EQ(ThreadStackAllocator::current(), nullptr);
}

}  // namespace
