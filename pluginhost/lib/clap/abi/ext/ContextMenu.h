/*
 * Menus are filled through a builder: populate() on the plug-in or the host gets a target and a
 * builder and adds items one at a time with add_item, passing a kind and the record that kind
 * takes. Entries carry an action_id that perform() later takes together with the same target.
 * supports() lets the filler check a kind before adding it. The host side also lets the plug-in
 * ask whether it can pop up a menu and then show one at a screen position.
 */
#pragma once
// clap.context-menu/1 (draft id "clap.context-menu.draft/0", same layout): context menus of
// parameters or of the whole plug-in, filled by host and plug-in through a builder. Plug-in
// populate, perform [main]; host populate, perform, can_popup, popup [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
inline constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";

inline constexpr uint32_t CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0;
// With KIND_PARAM the target's id holds a parameter id; with KIND_GLOBAL the menu is for the whole
// plug-in.
inline constexpr uint32_t CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1;

struct clap_context_menu_target {
    uint32_t kind;
    clap_id id;
};
typedef clap_context_menu_target clap_context_menu_target_t;

// Item kinds of add_item and the record each one takes (null for a separator / end).
inline constexpr uint32_t CLAP_CONTEXT_MENU_ITEM_ENTRY = 0;          // clap_context_menu_entry
inline constexpr uint32_t CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY = 1;    // clap_context_menu_check_entry
inline constexpr uint32_t CLAP_CONTEXT_MENU_ITEM_SEPARATOR = 2;
// BEGIN_SUBMENU opens a nested level with a clap_context_menu_submenu label, and END_SUBMENU,
// which takes no record, closes it.
inline constexpr uint32_t CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU = 3;  // clap_context_menu_submenu
inline constexpr uint32_t CLAP_CONTEXT_MENU_ITEM_END_SUBMENU = 4;
inline constexpr uint32_t CLAP_CONTEXT_MENU_ITEM_TITLE = 5;          // clap_context_menu_item_title
typedef uint32_t clap_context_menu_item_kind_t;

struct clap_context_menu_entry {
    const char* label;
    bool is_enabled;
    // Chosen by whoever adds the entry and handed back unchanged to perform().
    clap_id action_id;
};
typedef clap_context_menu_entry clap_context_menu_entry_t;

struct clap_context_menu_check_entry {
    const char* label;
    bool is_enabled;
    bool is_checked;
    clap_id action_id;
};
typedef clap_context_menu_check_entry clap_context_menu_check_entry_t;

struct clap_context_menu_item_title {
    const char* title;
    bool is_enabled;
};
typedef clap_context_menu_item_title clap_context_menu_item_title_t;

struct clap_context_menu_submenu {
    const char* label;
    bool is_enabled;
};
typedef clap_context_menu_submenu clap_context_menu_submenu_t;

struct clap_context_menu_builder {
    void* ctx;
    bool (*add_item)(const clap_context_menu_builder* builder, clap_context_menu_item_kind_t item_kind,
                     const void* item_data);
    // Lets the filler find out before add_item whether this builder handles a kind, e.g. TITLE.
    bool (*supports)(const clap_context_menu_builder* builder, clap_context_menu_item_kind_t item_kind);
};
typedef clap_context_menu_builder clap_context_menu_builder_t;

struct clap_plugin_context_menu {
    bool (*populate)(const clap_plugin* plugin, const clap_context_menu_target* target,
                     const clap_context_menu_builder* builder);
    bool (*perform)(const clap_plugin* plugin, const clap_context_menu_target* target, clap_id action_id);
};
typedef clap_plugin_context_menu clap_plugin_context_menu_t;

struct clap_host_context_menu {
    bool (*populate)(const clap_host* host, const clap_context_menu_target* target,
                     const clap_context_menu_builder* builder);
    bool (*perform)(const clap_host* host, const clap_context_menu_target* target, clap_id action_id);
    bool (*can_popup)(const clap_host* host);
    // screen_index with x and y place the menu; can_popup answers whether popup may be used at
    // all.
    bool (*popup)(const clap_host* host, const clap_context_menu_target* target, int32_t screen_index,
                  int32_t x, int32_t y);
};
typedef clap_host_context_menu clap_host_context_menu_t;

}  // extern "C"

static_assert(sizeof(clap_context_menu_target) == 8);
// label (8), is_enabled at 8, then 3 padding bytes put action_id at 12, 16 in total.
static_assert(sizeof(clap_context_menu_entry) == 16 && offsetof(clap_context_menu_entry, action_id) == 12);
// is_checked takes one of those padding bytes (offset 9), so the check entry stays 16 bytes.
static_assert(sizeof(clap_context_menu_check_entry) == 16 &&
              offsetof(clap_context_menu_check_entry, is_checked) == 9 &&
              offsetof(clap_context_menu_check_entry, action_id) == 12);
static_assert(sizeof(clap_context_menu_item_title) == 16 && sizeof(clap_context_menu_submenu) == 16);
static_assert(sizeof(clap_context_menu_builder) == 24);
// Two and four 8-byte function pointers.
static_assert(sizeof(clap_plugin_context_menu) == 16 && sizeof(clap_host_context_menu) == 32);
