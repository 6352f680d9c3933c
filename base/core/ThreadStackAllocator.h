#pragma once

// base::core::ThreadStackAllocator: a per-thread last-in-first-out scratch allocator.
//
// Long temporary buffers (texts read from streams) are taken from it instead of the heap.
// Blocks come from malloc: the first of firstBlockSize bytes, each later one twice the size
// of the last (or the request, when larger). Releases must come in the reverse order of
// allocations, with the same byte counts.
//
// The running thread's allocator is reached through current(): every Thread installs one
// for the time of its run, and the program's main thread installs one at the start of main.
//
// Threads: an allocator belongs to the thread that uses it; current() is per thread.

#include <cstdint>
#include <vector>

namespace base::core {

class ThreadStackAllocator
{
public:
    static constexpr int64_t DEFAULT_FIRST_BLOCK_SIZE = 51200;

    explicit ThreadStackAllocator(int64_t firstBlockSize = DEFAULT_FIRST_BLOCK_SIZE);
    // Clears current() when it points here; frees every block.
    ~ThreadStackAllocator();

    ThreadStackAllocator(const ThreadStackAllocator&) = delete;
    ThreadStackAllocator& operator=(const ThreadStackAllocator&) = delete;

    // Throws std::bad_alloc ("bad allocation") when no block can be had.
    void* allocate(int64_t bytes);
    // Releases the most recent allocation of bytes.
    void release(int64_t bytes);

    // The calling thread's allocator, or null.
    static ThreadStackAllocator* current();
    static void setCurrent(ThreadStackAllocator* allocator);

    // Sizes of the blocks held, oldest first.
    std::vector<int64_t> blockSizes() const;

private:
    struct Block
    {
        char* memory;
        int64_t size;
        int64_t used;
    };

    int64_t mCurrent = -1; // index into mBlocks, -1 before the first block
    const int64_t mFirstBlockSize;
    std::vector<Block> mBlocks;
};

} // namespace base::core
