#pragma once

// ClapContextMenuItemInfoVisitor: adds the engine's entries of a parameter's context menu to a
// CLAP plug-in's menu builder, one CLAP item per visited ContextMenuItemInfo:
//   action    -> CLAP_CONTEXT_MENU_ITEM_ENTRY        (label, enabled, action id)
//   toggle    -> CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY  (label, enabled, checked, action id)
//   separator -> CLAP_CONTEXT_MENU_ITEM_SEPARATOR    (no data)
//   title     -> CLAP_CONTEXT_MENU_ITEM_TITLE        (title, never enabled)
// Submenus are never produced. Labels are handed over as NUL-terminated UTF-8 that lives only
// for the duration of the add_item call, as the builder's contract says. The builder's answers
// are ignored: a plug-in that refuses one kind still gets the others.
//
// Ownership: lives on the stack of the code that fills the plug-in's builder; holds the builder
// without owning it. The builder comes from the plug-in and may be broken: a null builder or a
// null add_item adds nothing, and an exception out of add_item is caught at the call.
// Threads: the thread the plug-in asked on (the builder is the plug-in's, used where it asked).

#include "clap/abi/ext/ContextMenu.h"
#include "plugin/ContextMenuItemInfo.h"

class ClapContextMenuItemInfoVisitor : public ContextMenuItemInfoVisitor
{
public:
    explicit ClapContextMenuItemInfoVisitor(const clap_context_menu_builder* builder)
        : mBuilder(builder)
    {
    }
    ~ClapContextMenuItemInfoVisitor() override = default;

    void visitAction(ActionContextMenuItemInfo& item) override;
    void visitToggle(ToggleContextMenuItemInfo& item) override;
    void visitSeparator(SeparatorContextMenuItemInfo& item) override;
    void visitTitle(TitleContextMenuItemInfo& item) override;

private:
    void addItem(clap_context_menu_item_kind_t kind, const void* data) noexcept;

    const clap_context_menu_builder* const mBuilder;
};
