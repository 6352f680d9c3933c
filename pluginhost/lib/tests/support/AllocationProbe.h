#pragma once

// Watches the sizes of heap requests made through operator new while armed, so a test can show
// that reading a hostile count never asks for a huge block up front. The test program replaces
// the global operator new for this (AllocationProbe.cpp); nothing else changes.

#include <cstddef>

namespace wire_test {

class AllocationProbe
{
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // The largest single request seen on this thread since construction.
    std::size_t largestRequest() const;

    // From the call on, every operator new on the calling thread is counted (for the rest of the
    // thread's life). Used from code that runs on a thread the test does not own (an audio
    // thread's plug-in call) to show that the thread's later work allocates nothing.
    static void countAllocationsOnThisThread();
    // The allocations counted so far, over all counting threads.
    static std::size_t countedAllocations();
};

}  // namespace wire_test
