#pragma once

// The chunks a ".vstpreset" declares, read from its bytes the way the SDK's PresetFile reads its
// chunk list (header "VST3", list offset above 0, "List", at most 128 entries, stopping at the
// first entry the bytes do not hold whole). Written apart from the host's own check, so that the
// VST 3 fuzz targets can hold every byte a reader hands over against the chunk it belongs to.
//
// Threads: any (pure functions).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct DeclaredVst3Chunk
{
    std::string id;  // 4 bytes
    int64_t offset = 0;
    int64_t size = 0;

    // Whether the chunk's bytes all lie inside bytes of the given length and a 32-bit stream
    // count can reach them all.
    bool liesInside(size_t length) const
    {
        return offset >= 0 && size >= 0 && size <= INT32_MAX && static_cast<uint64_t>(offset) <= length &&
               static_cast<uint64_t>(size) <= length - static_cast<uint64_t>(offset);
    }
};

// The declared entries in list order; empty when the SDK would read no list.
std::vector<DeclaredVst3Chunk> declaredVst3Chunks(const uint8_t* data, size_t size);

// The first entry with the id (the one the SDK uses), or null.
const DeclaredVst3Chunk* findDeclaredVst3Chunk(const std::vector<DeclaredVst3Chunk>& chunks, const char* id);

}  // namespace fuzz
