#include "protocol/PluginHostAction.h"

#include "base/core/SizeClassPools.h"

// Requests and actions come from the short-lived pools by size class; the host installs the
// pools at start-up, and until then (and in processes that install none) every request falls
// back to the heap inside the pools' own allocate.

void* PluginHostAction::operator new(std::size_t size)
{
    return base::core::shortLivedObjectPools.allocate(size);
}

void PluginHostAction::operator delete(void* pointer, std::size_t size) noexcept
{
    base::core::shortLivedObjectPools.deallocate(pointer, size);
}
