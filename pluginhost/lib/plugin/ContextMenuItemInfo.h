#pragma once

// ContextMenuItemInfo and its four item classes: one entry of the menu that the engine adds to a
// plug-in's parameter context menu (an action, a toggle with a check mark, a separator, a title),
// with the visitor through which format code builds the plug-in's own menu from the entries.
//
// Stream form of an item: int32 kind, then the kind's fields. `write` writes the fields only; the
// list writer (ContextMenuInfo) puts the kind in front, and `read` reads both.
//
// Ownership: counted (SmartPtr); items are built by the reader and then only read.
// Threads: read on the host's request reader thread, then visited on the thread that builds the
// plug-in's menu; never changed after reading, so no lock is needed.

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

enum ContextMenuItemKind : int32_t {
    ContextMenuItemKindAction = 0,
    ContextMenuItemKindToggle = 1,
    ContextMenuItemKindSeparator = 2,
    ContextMenuItemKindTitle = 3,
};

class ActionContextMenuItemInfo;
class ToggleContextMenuItemInfo;
class SeparatorContextMenuItemInfo;
class TitleContextMenuItemInfo;

// Walks the items of a menu, one operation per item class. Lives on the stack of the code that
// builds a plug-in's menu; not counted.
class ContextMenuItemInfoVisitor
{
public:
    virtual ~ContextMenuItemInfoVisitor() = default;
    virtual void visitAction(ActionContextMenuItemInfo& item) = 0;
    virtual void visitToggle(ToggleContextMenuItemInfo& item) = 0;
    virtual void visitSeparator(SeparatorContextMenuItemInfo& item) = 0;
    virtual void visitTitle(TitleContextMenuItemInfo& item) = 0;
};

class ContextMenuItemInfo : public base::core::Object
{
public:
    // Reads one item with its kind. A kind other than 0..3 throws IOException
    // "Unknown context menu item info kind"; a bool byte above 1 IOException
    // "Unexpected value for bool"; a short stream EOSException.
    static base::core::SmartPtr<ContextMenuItemInfo> read(base::core::InputStream& in);

    virtual int32_t getKind() const = 0;
    // The item's fields without the kind.
    virtual void write(base::core::OutputStream& out) const = 0;
    // Calls the visitor operation of the item's own class, nothing else.
    virtual void accept(ContextMenuItemInfoVisitor& visitor) = 0;
};

class ActionContextMenuItemInfo : public ContextMenuItemInfo
{
public:
    ActionContextMenuItemInfo() = default;
    ActionContextMenuItemInfo(const base::core::String& name, bool enabled, int32_t id);
    // Reads name, enabled and id.
    explicit ActionContextMenuItemInfo(base::core::InputStream& in);

    int32_t getKind() const override { return ContextMenuItemKindAction; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) override { visitor.visitAction(*this); }

    base::core::String name;
    bool enabled = false;
    // The engine's own number for the entry; handed back when the entry is chosen.
    int32_t id = 0;
};

class ToggleContextMenuItemInfo : public ActionContextMenuItemInfo
{
public:
    ToggleContextMenuItemInfo() = default;
    ToggleContextMenuItemInfo(const base::core::String& name, bool enabled, int32_t id,
                              bool checked);
    // Reads the action's fields, then checked.
    explicit ToggleContextMenuItemInfo(base::core::InputStream& in);

    int32_t getKind() const override { return ContextMenuItemKindToggle; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) override { visitor.visitToggle(*this); }

    bool checked = false;
};

class SeparatorContextMenuItemInfo : public ContextMenuItemInfo
{
public:
    int32_t getKind() const override { return ContextMenuItemKindSeparator; }
    void write(base::core::OutputStream&) const override {}
    void accept(ContextMenuItemInfoVisitor& visitor) override { visitor.visitSeparator(*this); }
};

class TitleContextMenuItemInfo : public ContextMenuItemInfo
{
public:
    TitleContextMenuItemInfo() = default;
    explicit TitleContextMenuItemInfo(const base::core::String& name) : name(name) {}

    int32_t getKind() const override { return ContextMenuItemKindTitle; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) override { visitor.visitTitle(*this); }

    base::core::String name;
};
