/*
 * Turns a parameter's context menu into its stream form and back: the writer puts each item's kind
 * before the item's own fields, which is exactly what the item reader consumes for each entry.
 */
#include "plugin/ContextMenuInfo.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

using base::core::SmartPtr;

SmartPtr<ContextMenuInfo> ContextMenuInfo::read(base::core::InputStream& in)
{
    SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
    int32_t count = in.readInt32();
    for (int32_t i = 0; i < count; ++i)
        menu->items.push_back(ContextMenuItemInfo::read(in));
    return menu;
}

void ContextMenuInfo::write(base::core::OutputStream& out) const
{
    out.writeInt32(static_cast<int32_t>(items.size()));
    for (const auto& item : items) {
        out.writeInt32(item->getKind());
        item->write(out);
    }
}
