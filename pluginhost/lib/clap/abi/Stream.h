#pragma once
// Byte streams through which a plug-in saves and loads its state (clap.state, state-context,
// undo, state converters). The host owns both records; the plug-in calls read/write on the
// thread that called it, during that call only.
#include "clap/abi/Types.h"

extern "C" {

struct clap_istream {
    void* ctx;
    // Up to size bytes into buffer; answers the count read, 0 at the end, -1 on error.
    int64_t (*read)(const clap_istream* stream, void* buffer, uint64_t size);
};
typedef clap_istream clap_istream_t;

struct clap_ostream {
    void* ctx;
    // Up to size bytes from buffer; answers the count written, -1 on error.
    int64_t (*write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};
typedef clap_ostream clap_ostream_t;

}  // extern "C"

static_assert(sizeof(clap_istream) == 16 && offsetof(clap_istream, read) == 8);
static_assert(sizeof(clap_ostream) == 16 && offsetof(clap_ostream, write) == 8);
