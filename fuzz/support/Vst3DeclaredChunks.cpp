/*
 * Reads a preset's chunk list from raw bytes without trusting any offset: every field goes through
 * fieldAt, which refuses a read that would run past the buffer. declaredVst3Chunks follows the
 * header's list offset and reads 20-byte entries. findDeclaredVst3Chunk returns the first entry
 * with a matching id.
 */
#include "support/Vst3DeclaredChunks.h"

#include <cstring>

namespace fuzz {

namespace {

template <typename T>
bool fieldAt(const uint8_t* data, size_t size, uint64_t position, T& value)
{
    // Written as a subtraction so that position plus sizeof(T) cannot overflow; for example,
    // position 44 in a 48-byte buffer fails for an 8-byte field.
    if (position > size || size - position < sizeof(T))
        return false;
    std::memcpy(&value, data + position, sizeof(T));
    return true;
}

}  // namespace

std::vector<DeclaredVst3Chunk> declaredVst3Chunks(const uint8_t* data, size_t size)
{
    std::vector<DeclaredVst3Chunk> chunks;
    int64_t listOffset = 0;
    // The list offset is the 8-byte field at byte 40, so the header needs at least 48 bytes; an
    // offset of zero or below means there is no list.
    if (size < 48 || std::memcmp(data, "VST3", 4) != 0 || !fieldAt(data, size, 40, listOffset) || listOffset <= 0)
        return chunks;
    const uint64_t list = static_cast<uint64_t>(listOffset);
    int32_t count = 0;
    if (list > size || size - list < 8 || std::memcmp(data + list, "List", 4) != 0 || !fieldAt(data, size, list + 4, count))
        return chunks;
    // A negative count reads nothing, and at most 128 entries are read whatever the count says.
    for (int32_t i = 0; i < count && i < 128; ++i) {
        // Each entry is a 4-byte id, an 8-byte offset at +4 and an 8-byte size at +12; entry 2
        // starts at list + 48.
        const uint64_t entry = list + 8 + 20 * static_cast<uint64_t>(i);
        DeclaredVst3Chunk chunk;
        if (!fieldAt(data, size, entry + 4, chunk.offset) || !fieldAt(data, size, entry + 12, chunk.size))
            break;
        chunk.id.assign(reinterpret_cast<const char*>(data + entry), 4);
        chunks.push_back(chunk);
    }
    return chunks;
}

const DeclaredVst3Chunk* findDeclaredVst3Chunk(const std::vector<DeclaredVst3Chunk>& chunks, const char* id)
{
    for (const DeclaredVst3Chunk& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

}  // namespace fuzz
