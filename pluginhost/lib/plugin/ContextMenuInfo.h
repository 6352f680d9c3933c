#pragma once

// ContextMenuInfo: the engine's entries for one parameter's context menu, in menu order, as
// CreatedContextMenuRequest carries them from the engine to the host.
//
// Stream form: int32 count n, then n items (int32 kind and the kind's fields). A count of 0 or
// less is an empty menu.
//
// Ownership: counted (SmartPtr); holds its items by SmartPtr. Not changed after it was read.
// Threads: read on the host's request reader thread and handed to the main thread through the
// host; immutable from then on.

#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "plugin/ContextMenuItemInfo.h"

class ContextMenuInfo : public base::core::Object
{
public:
    ContextMenuInfo() = default;

    // Items are appended as they are read, so a count beyond the bytes that follow ends in
    // EOSException without reserving room for it. Item failures: ContextMenuItemInfo::read.
    static base::core::SmartPtr<ContextMenuInfo> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const;

    std::vector<base::core::SmartPtr<ContextMenuItemInfo>> items;
};
