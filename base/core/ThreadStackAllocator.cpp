/*
 * Hands out last-in-first-out scratch memory from a growing list of malloc'd blocks, bumping a
 * used count in the newest block and stepping it back on release. The thread_local pointer behind
 * current() and setCurrent is separate for each thread. mCurrent always indexes the last block:
 * allocate appends a block and points at it, and release erases only the last block and steps back
 * one.
 */
#include "base/core/ThreadStackAllocator.h"

#include <cstdlib>

#include "base/core/BadAllocation.h"

namespace base::core {

namespace {

thread_local ThreadStackAllocator* currentAllocator = nullptr;

} // namespace

ThreadStackAllocator::ThreadStackAllocator(int64_t firstBlockSize) : mFirstBlockSize(firstBlockSize) {}

ThreadStackAllocator::~ThreadStackAllocator()
{
    if (currentAllocator == this)
        currentAllocator = nullptr;
    for (Block& block : mBlocks)
        std::free(block.memory);
}

ThreadStackAllocator* ThreadStackAllocator::current() { return currentAllocator; }

void ThreadStackAllocator::setCurrent(ThreadStackAllocator* allocator) { currentAllocator = allocator; }

void* ThreadStackAllocator::allocate(int64_t bytes)
{
    if (bytes < 0)
        throw BadAllocation();
    if (mCurrent < 0 || mBlocks[mCurrent].size - mBlocks[mCurrent].used < bytes) {
        // The size is read before a possible erase, so doubling continues from the freed block.
        // With the default 51200, a block with 100 bytes used cannot take 60000, so a block of
        // 102400 follows.
        int64_t size = mBlocks.empty() ? mFirstBlockSize : 2 * mBlocks.back().size;
        // An empty current block is worth nothing: give it back before taking a larger one.
        if (mCurrent >= 0 && mBlocks[mCurrent].used == 0) {
            std::free(mBlocks[mCurrent].memory);
            mBlocks.erase(mBlocks.begin() + mCurrent);
        }
        if (size < bytes)
            size = bytes;
        // A size of 0 (firstBlockSize 0 and a 0-byte request) asks for one byte, so a null result
        // always means failure.
        char* memory = static_cast<char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
        if (memory == nullptr)
            throw BadAllocation();
        mBlocks.push_back(Block{memory, size, 0});
        mCurrent = static_cast<int64_t>(mBlocks.size()) - 1;
    }
    Block& block = mBlocks[mCurrent];
    void* result = block.memory + block.used;
    block.used += bytes;
    return result;
}

void ThreadStackAllocator::release(int64_t bytes)
{
    if (mCurrent < 0)
        return;
    // A block emptied by an earlier release is freed only now, when a release reaches the block
    // before it; the bytes then come off that previous block.
    if (mBlocks[mCurrent].used == 0) {
        std::free(mBlocks[mCurrent].memory);
        mBlocks.erase(mBlocks.begin() + mCurrent);
        --mCurrent;
        if (mCurrent < 0)
            return;
    }
    mBlocks[mCurrent].used -= bytes;
}

std::vector<int64_t> ThreadStackAllocator::blockSizes() const
{
    std::vector<int64_t> sizes;
    for (const Block& block : mBlocks)
        sizes.push_back(block.size);
    return sizes;
}

} // namespace base::core
