/*
 * Checks how SizeClassPools maps a request size to a class index, and how its allocate and
 * deallocate route each request either to that class's ConcurrentFixedSizeAllocator or to the
 * heap. It also checks the allocator itself: expansion links, alignment, deferred mode and thread
 * safety. A test installs a pool with setPool(elementSize, count) and reads it back with
 * pool(classIndex). Expansion happens off the test's thread, so several tests hold the
 * MemExpanderRegistry's recursive mutex to keep a new link from appearing while they count free
 * blocks.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/core/ConcurrentFixedSizeAllocator.h"
#include "base/core/MemExpanderRegistry.h"
#include "base/core/SizeClassPools.h"

using namespace base::core;

namespace {

// Per the cases, class 0 covers sizes up to 8 and each next class doubles the bound (16, 32, …
// 16384 for class 11). Larger sizes give -1. For example, 20 is class 2 because 16 < 20 ≤ 32, and
// 0 falls in class 0.
TEST(SizeClassPoolsTest, SizeClasses) {
    const struct {
        size_t size;
        int32_t sizeClass;
    } cases[] = {{0, 0},     {1, 0},      {8, 0},       {9, 1},      {16, 1},    {17, 2},    {20, 2},
                 {32, 2},    {33, 3},     {256, 5},     {257, 6},    {8192, 10}, {8193, 11}, {16384, 11},
                 {16385, -1}, {size_t(1) << 40, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(SizeClassPools::sizeClassOf(c.size), c.sizeClass) << c.size;
}

TEST(SizeClassPoolsTest, RequestTakesABlockOfItsClassAndReturnsIt) {
    // The name given here reappears as the pool's name(), as checked below.
    SizeClassPools pools("Test pools");
    // Elements of 32 bytes, 64 of them; 32 is the bound of class 2, so pool(2) returns this pool.
    pools.setPool(32, 64);
    ConcurrentFixedSizeAllocator* pool = pools.pool(2);
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->name(), "Test pools");
    // 20 is class 2, so the block comes from the 32-byte pool and 63 elements stay free.
    void* block = pools.allocate(20);
    EXPECT_TRUE(pool->owns(block));
    EXPECT_EQ(pool->freeCount(), 63u);
    // The size is passed again so that deallocate can find the class, and with it the pool, that
    // the block came from.
    pools.deallocate(block, 20);
    EXPECT_EQ(pool->freeCount(), 64u);
}

TEST(SizeClassPoolsTest, SizesWithoutAPoolUseTheHeap) {
    SizeClassPools pools("Test pools");
    pools.setPool(32, 64);
    // 8 (class 0) and 100 (class 4) have no pool, and 16385 and 100000 exceed the largest class.
    // All four come from the heap and must be freed there.
    for (size_t size : {size_t(8), size_t(100), size_t(16385), size_t(100000)}) {
        void* block = pools.allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(pools.pool(2)->owns(block));
        pools.deallocate(block, size); // freed to the heap (LeakSanitizer checks)
    }
    // A null block is accepted.
    pools.deallocate(nullptr, 32);
}

// A pool made with an element size below its class's bound must not hand out blocks that
// are too small for larger requests of the class.
TEST(SizeClassPoolsTest, RequestLargerThanThePoolsElementsUsesTheHeap) {
    SizeClassPools pools("Test pools");
    // 20 falls in class 2, but these elements hold only 20 bytes, so a 30-byte request of the same
    // class has to go to the heap.
    pools.setPool(20, 64);
    void* small = pools.allocate(20);
    void* large = pools.allocate(30);
    EXPECT_TRUE(pools.pool(2)->owns(small));
    EXPECT_FALSE(pools.pool(2)->owns(large));
    pools.deallocate(large, 30);
    pools.deallocate(small, 20);
    // With both blocks back, the pool is full again, which shows that the heap block was not taken
    // into it.
    EXPECT_EQ(pools.pool(2)->freeCount(), 64u);
}

TEST(SizeClassPoolsTest, SetPoolReplacesAndDestroysTheOldPool) {
    SizeClassPools pools("Test pools");
    // 64 is the bound of class 3; creating the pool registers it with the expander registry.
    pools.setPool(64, 64);
    ConcurrentFixedSizeAllocator* old = pools.pool(3);
    EXPECT_TRUE(MemExpanderRegistry::instance().isRegistered(old));
    // After the replacement, the old pointer is only compared by the registry check, never
    // dereferenced.
    pools.setPool(64, 128);
    ASSERT_NE(pools.pool(3), nullptr);
    EXPECT_EQ(pools.pool(3)->count(), 128);
    EXPECT_FALSE(MemExpanderRegistry::instance().isRegistered(old));
}

TEST(SizeClassPoolsTest, ExhaustedPoolFallsBackToHeapBlocksOfItsElementSize) {
    SizeClassPools pools("Test pools");
    // Holding the registry's lock keeps the expander from growing the pool meanwhile.
    std::lock_guard<RecursiveMutex> pause(MemExpanderRegistry::instance().mutex());
    // 256 is the bound of class 5.
    pools.setPool(256, 64);
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(pools.allocate(256));
    // The 65th request finds no free element and no next link, so it comes from the heap. The
    // write to byte 255 below shows the heap block is a full 256-byte element.
    void* extra = pools.allocate(256);
    EXPECT_FALSE(pools.pool(5)->owns(extra));
    // No link was chained, because the held lock kept the expander out.
    EXPECT_EQ(pools.pool(5)->next(), nullptr);
    static_cast<char*>(extra)[255] = 1; // a whole element's room
    pools.deallocate(extra, 256);
    for (void* block : blocks)
        pools.deallocate(block, 256);
    EXPECT_EQ(pools.pool(5)->freeCount(), 64u);
}

TEST(SizeClassPoolsTest, ShortLivedPoolsExistEmptyBeforeMain) {
    // shortLivedObjectPools exists with no pool in any class, so the allocation below comes from
    // the heap.
    for (int32_t i = 0; i < SizeClassPools::CLASS_COUNT; ++i)
        EXPECT_EQ(shortLivedObjectPools.pool(i), nullptr);
    void* block = shortLivedObjectPools.allocate(48);
    shortLivedObjectPools.deallocate(block, 48);
}

// The expander chains a link of the same count when the first falls below 10 % free, then a
// link of twice the count when the second one does.
TEST(ConcurrentFixedSizeAllocatorTest, ExpansionChainGrows64Then64Then128) {
    // Name, element size 128, count 64, and false for a pool that is not deferred (compare the
    // Deferred test, which passes true).
    ConcurrentFixedSizeAllocator first("Chain", 128, 64, false);
    std::vector<void*> blocks;
    // Taking 58 of 64 leaves 6 free, below 10 % of 64 (6.4), which triggers expansion.
    for (int i = 0; i < 58; ++i)
        blocks.push_back(first.allocate());
    // The link is added off this thread, so the test spins until it appears.
    while (first.next() == nullptr)
        std::this_thread::yield();
    ConcurrentFixedSizeAllocator* second = first.next();
    EXPECT_EQ(second->count(), 64);
    EXPECT_EQ(second->expands(), &first);
    // Registration moves to the newest link, so only the chain's tail is watched for expansion.
    EXPECT_FALSE(MemExpanderRegistry::instance().isRegistered(&first));
    EXPECT_TRUE(MemExpanderRegistry::instance().isRegistered(second));

    // Allocation drains the first link before touching the second.
    for (int i = 0; i < 6; ++i)
        blocks.push_back(first.allocate());
    EXPECT_EQ(first.freeCount(), 0u);
    EXPECT_EQ(second->freeCount(), 64u);
    // These 58 come from the second link and leave 6 of its 64 free, which triggers the third link
    // of 128.
    for (int i = 0; i < 58; ++i)
        blocks.push_back(first.allocate());
    while (second->next() == nullptr)
        std::this_thread::yield();
    ConcurrentFixedSizeAllocator* third = second->next();
    EXPECT_EQ(third->count(), 128);
    EXPECT_EQ(third->expands(), second);
    EXPECT_EQ(third->next(), nullptr);

    // Every block goes back to the link that owns it.
    for (void* block : blocks)
        first.deallocate(block);
    EXPECT_EQ(first.freeCount(), 64u);
    EXPECT_EQ(second->freeCount(), 64u);
    EXPECT_EQ(third->freeCount(), 128u);
}

TEST(ConcurrentFixedSizeAllocatorTest, BlocksAreAlignedAndHandedOutInAddressOrder) {
    std::lock_guard<RecursiveMutex> pause(MemExpanderRegistry::instance().mutex());
    const struct {
        int32_t elementSize;
        uintptr_t alignment;
    } cases[] = {{8, 8}, {24, 32}, {64, 64}, {1000, 64}};
    // The cases expect 8-byte alignment for 8-byte elements, 32 for 24, and 64 for both 64 and
    // 1000.
    for (const auto& c : cases) {
        ConcurrentFixedSizeAllocator pool("Aligned", c.elementSize, 4, false);
        char* a = static_cast<char*>(pool.allocate());
        char* b = static_cast<char*>(pool.allocate());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % c.alignment, 0u) << c.elementSize;
        // Two allocations from a fresh pool lie exactly one element apart: 24-byte elements are
        // packed 24 apart even though the first is 32-aligned.
        EXPECT_EQ(b - a, c.elementSize);
        pool.deallocate(b);
        pool.deallocate(a);
    }
}

TEST(ConcurrentFixedSizeAllocatorTest, DeferredPoolUsesTheHeapAndStaysUnregistered) {
    // true defers the pool: it stays unregistered, serves allocations from the heap, and its
    // freeCount stays 0.
    ConcurrentFixedSizeAllocator pool("Deferred", 32, 64, true);
    EXPECT_FALSE(MemExpanderRegistry::instance().isRegistered(&pool));
    void* block = pool.allocate();
    EXPECT_FALSE(pool.owns(block));
    pool.deallocate(block);
    EXPECT_EQ(pool.freeCount(), 0u);
}

// Blocks travel between threads; a block must never have two owners at once.
TEST(ConcurrentFixedSizeAllocatorConcurrencyTest, BlocksHaveOneOwnerAtATime) {
    // 64-byte elements have room for the std::atomic<int> marker each thread places in a block.
    ConcurrentFixedSizeAllocator pool("Shared", 64, 256, false);
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::atomic<int>*> held;
            for (int round = 0; round < 20000; ++round) {
                auto* marker = static_cast<std::atomic<int>*>(pool.allocate());
                // Each thread stamps its own id into each block it gets. Had another thread held
                // the same block at the same time, its stamp would replace this one and be counted
                // as a clash below.
                new (marker) std::atomic<int>(t);
                held.push_back(marker);
                // Blocks are held in groups of 8, so at most 32 of the 256 are out at once across
                // 4 threads, and freed blocks are soon handed to other threads.
                if (held.size() == 8) {
                    for (auto* m : held) {
                        if (m->load() != t)
                            clashes.fetch_add(1);
                        pool.deallocate(m);
                    }
                    held.clear();
                }
            }
            // 20000 is a multiple of 8, so held is empty here.
            for (auto* m : held)
                pool.deallocate(m);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
}

}  // namespace
