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
};

}  // namespace wire_test
