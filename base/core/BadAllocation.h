#pragma once

// base::core::BadAllocation: the std::bad_alloc that the base library's allocators throw.
//
// It answers what() with the system's own text "bad allocation", so failure reports read
// the same on every platform; handlers catch it as std::bad_alloc.

#include <new>

namespace base::core {

class BadAllocation : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

} // namespace base::core
