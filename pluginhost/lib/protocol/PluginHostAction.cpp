#include "protocol/PluginHostAction.h"

// Actions belong to the short-lived object pools by size class; until those pools serve this
// library, Object's class allocation (the same size-class interface, served by the heap) stands
// behind this seam, so that switching is a change of these two functions only.

void* PluginHostAction::operator new(std::size_t size)
{
    return base::core::Object::operator new(size);
}

void PluginHostAction::operator delete(void* pointer, std::size_t size) noexcept
{
    base::core::Object::operator delete(pointer, size);
}
