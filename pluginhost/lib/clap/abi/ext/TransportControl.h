#pragma once
// clap.transport-control/2: the plug-in asks the host to start, stop, loop, record or change
// tempo. The host may ignore any request. Host functions [main].
#include "clap/abi/Host.h"

extern "C" {

inline constexpr char CLAP_EXT_TRANSPORT_CONTROL[] = "clap.transport-control/2";

struct clap_host_transport_control {
    void (*request_start)(const clap_host* host);
    void (*request_stop)(const clap_host* host);
    void (*request_continue)(const clap_host* host);
    void (*request_pause)(const clap_host* host);
    void (*request_toggle_play)(const clap_host* host);
    void (*request_jump)(const clap_host* host, clap_beattime position);
    void (*request_loop_region)(const clap_host* host, clap_beattime start, clap_beattime duration);
    void (*request_toggle_loop)(const clap_host* host);
    void (*request_enable_loop)(const clap_host* host, bool is_enabled);
    void (*request_enable_record)(const clap_host* host, bool is_recording);
    void (*request_toggle_record)(const clap_host* host);
    void (*request_tempo)(const clap_host* host, double tempo);
    void (*request_time_signature)(const clap_host* host, uint16_t tsig_num, uint16_t tsig_denom);
};
typedef clap_host_transport_control clap_host_transport_control_t;

}  // extern "C"

static_assert(sizeof(clap_host_transport_control) == 13 * 8);
