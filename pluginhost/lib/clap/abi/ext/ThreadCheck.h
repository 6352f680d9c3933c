#pragma once
// clap.thread-check: the plug-in asks which kind of thread it runs on. Host is_main_thread,
// is_audio_thread [any].
#include "clap/abi/Host.h"

extern "C" {

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host* host);
    bool (*is_audio_thread)(const clap_host* host);
};
typedef clap_host_thread_check clap_host_thread_check_t;

}  // extern "C"

static_assert(sizeof(clap_host_thread_check) == 16);
