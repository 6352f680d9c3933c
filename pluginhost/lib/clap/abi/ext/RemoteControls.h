/*
 * Declares the remote-control ABI. The host calls count, then get per page_index, to fill pages.
 * Each page has a section name, a page_id, a page name and exactly CLAP_REMOTE_CONTROLS_COUNT
 * parameter ids. The plug-in reports with changed and proposes a page by page_id through
 * suggest_page.
 */
#pragma once
// clap.remote-controls/2 (draft id "clap.remote-controls.draft/2"): pages of eight parameters
// for hardware controllers. Plug-in count, get [main]; host changed, suggest_page [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
inline constexpr char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";

// This count sets the length of param_ids, so the sizes asserted below depend on it.
inline constexpr uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];  // CLAP_INVALID_ID for an empty control
    bool is_for_preset;
};
typedef clap_remote_controls_page clap_remote_controls_page_t;

struct clap_plugin_remote_controls {
    uint32_t (*count)(const clap_plugin* plugin);
    // page_index runs from 0 to count() - 1. page_id is the value suggest_page later refers to.
    bool (*get)(const clap_plugin* plugin, uint32_t page_index, clap_remote_controls_page* page);
};
typedef clap_plugin_remote_controls clap_plugin_remote_controls_t;

struct clap_host_remote_controls {
    void (*changed)(const clap_host* host);
    void (*suggest_page)(const clap_host* host, clap_id page_id);
};
typedef clap_host_remote_controls clap_host_remote_controls_t;

}  // extern "C"

// Worked layout: section_name 256 plus page_id 4 gives 260. page_name 256 gives 516. Eight 4-byte
// ids reach 548. The bool at 548 is padded to 552 to keep clap_id's 4-byte alignment.
static_assert(sizeof(clap_remote_controls_page) == 552 &&
              offsetof(clap_remote_controls_page, page_id) == 256 &&
              offsetof(clap_remote_controls_page, page_name) == 260 &&
              offsetof(clap_remote_controls_page, param_ids) == 516 &&
              offsetof(clap_remote_controls_page, is_for_preset) == 548);
static_assert(sizeof(clap_plugin_remote_controls) == 16 && sizeof(clap_host_remote_controls) == 16);
