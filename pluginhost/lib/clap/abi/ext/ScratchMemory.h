#pragma once
// clap.scratch-memory/1: temporary memory the host lends the plug-in during process(), shared
// between instances on one thread. Host reserve [main, during activate()], access [audio].
#include "clap/abi/Host.h"

extern "C" {

inline constexpr char CLAP_EXT_SCRATCH_MEMORY[] = "clap.scratch-memory/1";

struct clap_host_scratch_memory {
    bool (*reserve)(const clap_host* host, uint32_t scratch_size_bytes);
    void* (*access)(const clap_host* host);
};
typedef clap_host_scratch_memory clap_host_scratch_memory_t;

}  // extern "C"

static_assert(sizeof(clap_host_scratch_memory) == 16);
