#include "vst3/Vst3PresetChunks.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/core/StringBuilder.h"

using base::core::String;
using base::core::StringBuilder;
using Steinberg::IBStream;
using Steinberg::int32;
using Steinberg::int64;

namespace {

// The layout's fields, little-endian as the SDK writes them on this host: the header is "VST3",
// an int32 version, the class id as 32 characters and the int64 offset of the list; the list is
// "List", an int32 count and that many entries of a 4-byte id, an int64 offset and an int64 size.
constexpr int64 kHeaderBytes = 48;
constexpr int64 kListOffsetField = 40;
constexpr int64 kListHeadBytes = 8;
constexpr int64 kEntryBytes = 20;

// Reads exactly count bytes at position; false when the stream holds fewer there.
bool readAt(IBStream& stream, int64 position, void* buffer, int32 count)
{
    int64 reached = -1;
    if (stream.seek(position, IBStream::kIBSeekSet, &reached) != Steinberg::kResultOk || reached != position)
        return false;
    int32 got = 0;
    stream.read(buffer, count, &got);
    return got == count;
}

template <typename T>
T fieldAt(const unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The chunk id as text: its four bytes, those that are no printable ASCII as '?'.
std::string idText(const unsigned char* id)
{
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i)
        if (id[i] >= 0x20 && id[i] < 0x7F)
            text[static_cast<size_t>(i)] = static_cast<char>(id[i]);
    return text;
}

}  // namespace

String findVst3ChunkOutsideBytes(IBStream& stream)
{
    int64 length = -1;
    if (stream.seek(0, IBStream::kIBSeekEnd, &length) != Steinberg::kResultOk || length < 0)
        return String("the length of the state cannot be learnt");

    unsigned char header[kHeaderBytes];
    if (!readAt(stream, 0, header, sizeof header) || std::memcmp(header, "VST3", 4) != 0)
        return String();
    const int64 listOffset = fieldAt<int64>(header + kListOffsetField);
    unsigned char listHead[kListHeadBytes];
    if (listOffset <= 0 || listOffset > length - kListHeadBytes || !readAt(stream, listOffset, listHead, sizeof listHead) ||
        std::memcmp(listHead, "List", 4) != 0)
        return String();
    int32 count = fieldAt<int32>(listHead + 4);
    if (count > kMaxVst3PresetChunks)
        count = kMaxVst3PresetChunks;

    // The SDK stops at the first entry the stream does not hold whole; so does the check.
    for (int32 i = 0; i < count; ++i) {
        const int64 position = listOffset + kListHeadBytes + kEntryBytes * i;
        unsigned char entry[kEntryBytes];
        if (position > length - kEntryBytes || !readAt(stream, position, entry, sizeof entry))
            break;
        const int64 offset = fieldAt<int64>(entry + 4);
        const int64 size = fieldAt<int64>(entry + 12);
        if (offset < 0 || size < 0 || offset > length || size > length - offset) {
            StringBuilder text;
            text << "chunk \"" << idText(entry) << "\" at offset " << std::to_string(offset) << " with "
                 << std::to_string(size) << " bytes lies outside the " << std::to_string(length) << " bytes there";
            return text.toString();
        }
        if (size > INT32_MAX) {
            StringBuilder text;
            text << "chunk \"" << idText(entry) << "\" of " << std::to_string(size)
                 << " bytes is larger than a stream hands over (2 GiB)";
            return text.toString();
        }
    }
    return String();
}
