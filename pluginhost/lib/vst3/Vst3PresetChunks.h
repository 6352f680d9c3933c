#pragma once

// The bounds check of a ".vstpreset" chunk list, made before the SDK's PresetFile or a plug-in
// sees any of its bytes.
//
// The SDK's reader trusts the list: it hands a plug-in a ReadOnlyBStream at the offset and of the
// size an entry declares. Over a MemoryStream a negative offset reads from before the buffer,
// and the stream cuts a size to 32 bits, so a size of 2^32 + 20 reads 20 bytes of whatever
// follows the chunk. Every entry the SDK would read is therefore checked against the bytes the
// stream holds: offset and size not negative, size below 2^31, offset + size within the length.
//
// A header or list the SDK cannot read at all (no "VST3" tag, no "List" where the header points,
// a stream shorter than that) passes: PresetFile refuses it itself, and its callers report that
// as they always did.
//
// Threads: whichever thread owns the stream (the host's main thread, a tool action's thread).

#include "base/core/String.h"
#include "pluginterfaces/base/ibstream.h"

// The entries the SDK's PresetFile reads at most (its table of entries).
constexpr int32_t kMaxVst3PresetChunks = 128;

// The null String when every chunk the list declares lies inside the stream's bytes; otherwise
// the reason, e.g. "chunk \"Comp\" at offset -16 with 76 bytes lies outside the 152 bytes there".
// Moves the stream's position (PresetFile seeks to the start before it reads).
base::core::String findVst3ChunkOutsideBytes(Steinberg::IBStream& stream);
