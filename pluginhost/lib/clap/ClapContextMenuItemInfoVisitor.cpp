/*
 * Turns each visited engine context-menu item into one CLAP builder item. Each visit method fills
 * a zeroed CLAP struct from the item and passes it to addItem, which checks the builder and calls
 * add_item through the exception boundary.
 */
#include "clap/ClapContextMenuItemInfoVisitor.h"

#include <string>

#include "clap/ClapCallBoundary.h"

void ClapContextMenuItemInfoVisitor::visitAction(ActionContextMenuItemInfo& item)
{
    // The label string is a local, so its c_str pointer stays valid until this method returns,
    // which is after the add_item call.
    const std::string label = item.name.toUtf8();
    clap_context_menu_entry entry{};
    entry.label = label.c_str();
    entry.is_enabled = item.enabled;
    entry.action_id = static_cast<clap_id>(item.id);
    addItem(CLAP_CONTEXT_MENU_ITEM_ENTRY, &entry);
}

void ClapContextMenuItemInfoVisitor::visitToggle(ToggleContextMenuItemInfo& item)
{
    const std::string label = item.name.toUtf8();
    clap_context_menu_check_entry entry{};
    entry.label = label.c_str();
    entry.is_enabled = item.enabled;
    entry.is_checked = item.checked;
    entry.action_id = static_cast<clap_id>(item.id);
    addItem(CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY, &entry);
}

void ClapContextMenuItemInfoVisitor::visitSeparator(SeparatorContextMenuItemInfo&)
{
    addItem(CLAP_CONTEXT_MENU_ITEM_SEPARATOR, nullptr);
}

void ClapContextMenuItemInfoVisitor::visitTitle(TitleContextMenuItemInfo& item)
{
    const std::string label = item.name.toUtf8();
    clap_context_menu_item_title title{};
    title.title = label.c_str();
    title.is_enabled = false;
    addItem(CLAP_CONTEXT_MENU_ITEM_TITLE, &title);
}

void ClapContextMenuItemInfoVisitor::addItem(clap_context_menu_item_kind_t kind, const void* data) noexcept
{
    // A null builder or a null add_item turns every visit into a no-op.
    if (mBuilder == nullptr || mBuilder->add_item == nullptr)
        return;
    const clap_context_menu_builder* builder = mBuilder;
    // An exception thrown by the plug-in's add_item ends here, and that item is simply missing
    // from the menu.
    clapPluginCallVoid([builder, kind, data] { builder->add_item(builder, kind, data); });
}
