#pragma once
// clap.param-hovered/1: the plug-in tells the host which parameter's control the pointer is
// over (CLAP_INVALID_ID: none). Host update [main].
#include "clap/abi/Host.h"

extern "C" {

inline constexpr char CLAP_EXT_PARAM_HOVERED[] = "clap.param-hovered/1";

struct clap_host_param_hovered {
    void (*update)(const clap_host* host, clap_id param_id);
};
typedef clap_host_param_hovered clap_host_param_hovered_t;

}  // extern "C"

static_assert(sizeof(clap_host_param_hovered) == 8);
