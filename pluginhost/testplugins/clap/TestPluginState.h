#pragma once
// The test plug-in's own state format (see TestPluginModes.h): writing it to a host's
// clap_ostream and reading it back from a clap_istream, whose bytes may be anything. Called on
// the main thread from clap.state save / load.
#include <cstddef>
#include <cstdint>

#include "clap/abi/Stream.h"

namespace zelvor::testplugin {

struct StateEntry {
    uint32_t id;
    double value;
};

// Writes every entry; false when the stream fails (write answers -1 or 0).
bool writeState(const clap_ostream* stream, const StateEntry* entries, size_t count);

// Reads a state into entries (room for kStateMaxCount); false on any format fault or stream
// failure. count receives the number of entries read.
bool readState(const clap_istream* stream, StateEntry* entries, size_t& count);

}  // namespace zelvor::testplugin
