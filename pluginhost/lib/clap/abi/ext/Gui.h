/*
 * The host first asks which window API and mode the plug-in supports or prefers, then creates the
 * editor for one API, embedded or floating. An embedded editor is given a parent window, a
 * floating one a transient window and a suggested title; both are then shown, hidden and finally
 * destroyed. Size is negotiated by querying the current size and resize hints and by proposing
 * sizes that the plug-in may adjust before one is set. The host side takes the plug-in's requests
 * to resize, show or hide and its notice that the window closed.
 */
#pragma once
// clap.gui: the plug-in's editor, embedded in a host window or floating. Every plug-in function
// [main]; host resize_hints_changed, request_resize, request_show, request_hide, closed [any]
// (the host moves the work to its main thread).
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

// Window APIs (clap_window.api).
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// api tells which union member is meaningful; it holds one of the CLAP_WINDOW_API_* texts.
struct clap_window {
    const char* api;
    union {
        void* cocoa;     // NSView*
        // unsigned long, not a pointer: 4 bytes on LLP64, but the pointer members keep the union
        // at 8.
        unsigned long x11;  // X11 Window id
        void* win32;     // HWND
        void* ptr;
    };
};
typedef clap_window clap_window_t;

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // Read as width:height, e.g. 16 and 9.
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};
typedef clap_gui_resize_hints clap_gui_resize_hints_t;

struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    // In/out: the host passes a wanted size through the pointers and the plug-in rewrites them
    // with the size it would take.
    bool (*adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};
typedef clap_plugin_gui clap_plugin_gui_t;

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};
typedef clap_host_gui clap_host_gui_t;

}  // extern "C"

static_assert(sizeof(clap_window) == 16 && offsetof(clap_window, x11) == 8);
// Three bools at 0..2, one padding byte, then the two uint32_t at 4 and 8: 12 bytes.
static_assert(sizeof(clap_gui_resize_hints) == 12 &&
              offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
// Fifteen 8-byte function pointers: suggest_title is the 13th (12 * 8 = 96), hide the 15th (14 * 8
// = 112).
static_assert(sizeof(clap_plugin_gui) == 120 && offsetof(clap_plugin_gui, suggest_title) == 96 &&
              offsetof(clap_plugin_gui, hide) == 112);
static_assert(sizeof(clap_host_gui) == 40);
