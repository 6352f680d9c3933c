/*
 * Severity values run from DEBUG 0 to FATAL 4, and 5 and 6 name the side, host or plug-in, that
 * misbehaved; the message is a NUL-terminated text.
 */
#pragma once
// clap.log: the plug-in writes to the host's log. Host log [any].
#include "clap/abi/Host.h"

extern "C" {

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

typedef int32_t clap_log_severity;
inline constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
inline constexpr clap_log_severity CLAP_LOG_INFO = 1;
inline constexpr clap_log_severity CLAP_LOG_WARNING = 2;
inline constexpr clap_log_severity CLAP_LOG_ERROR = 3;
inline constexpr clap_log_severity CLAP_LOG_FATAL = 4;
inline constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
inline constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log {
    void (*log)(const clap_host* host, clap_log_severity severity, const char* msg);
};
typedef clap_host_log clap_host_log_t;

}  // extern "C"

// One 8-byte function pointer.
static_assert(sizeof(clap_host_log) == 8);
