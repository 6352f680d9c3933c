/*
 * Builds each context menu item from the stream and writes its fields back. The item reader picks
 * the class from the leading kind; each class reads and writes its fields in one fixed order, and
 * the toggle extends the action's order with one trailing flag, so each stream constructor and its
 * matching write must change together.
 */
#include "plugin/ContextMenuItemInfo.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

using base::core::SmartPtr;

SmartPtr<ContextMenuItemInfo> ContextMenuItemInfo::read(base::core::InputStream& in)
{
    // The kind is consumed here, so the constructors that read from the stream start at the item's
    // first field.
    switch (in.readInt32()) {
    case ContextMenuItemKindAction:
        return SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(in));
    case ContextMenuItemKindToggle:
        return SmartPtr<ContextMenuItemInfo>(new ToggleContextMenuItemInfo(in));
    case ContextMenuItemKindSeparator:
        // A separator has no fields, so nothing more is read for it.
        return SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo());
    case ContextMenuItemKindTitle: {
        SmartPtr<TitleContextMenuItemInfo> title(new TitleContextMenuItemInfo());
        title->name = in.readString();
        return title;
    }
    default:
        throw base::core::IOException("Unknown context menu item info kind");
    }
}

ActionContextMenuItemInfo::ActionContextMenuItemInfo(const base::core::String& name, bool enabled,
                                                     int32_t id)
    : name(name), enabled(enabled), id(id)
{
}

ActionContextMenuItemInfo::ActionContextMenuItemInfo(base::core::InputStream& in)
{
    name = in.readString();
    enabled = in.readBool();
    id = in.readInt32();
}

void ActionContextMenuItemInfo::write(base::core::OutputStream& out) const
{
    out.writeString(name);
    out.writeBool(enabled);
    out.writeInt32(id);
}

ToggleContextMenuItemInfo::ToggleContextMenuItemInfo(const base::core::String& name, bool enabled,
                                                     int32_t id, bool checked)
    : ActionContextMenuItemInfo(name, enabled, id), checked(checked)
{
}

ToggleContextMenuItemInfo::ToggleContextMenuItemInfo(base::core::InputStream& in)
    : ActionContextMenuItemInfo(in)
{
    checked = in.readBool();
}

void ToggleContextMenuItemInfo::write(base::core::OutputStream& out) const
{
    // The action's fields come first, in the same order the toggle's stream constructor reads
    // them.
    ActionContextMenuItemInfo::write(out);
    out.writeBool(checked);
}

void TitleContextMenuItemInfo::write(base::core::OutputStream& out) const
{
    out.writeString(name);
}
