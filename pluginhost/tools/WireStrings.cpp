/*
 * Reads a length-prefixed string: a 32-bit header whose top bit selects UTF-16BE over ASCII and
 * whose low 31 bits count code units, followed by the body.
 */
#include "tools/WireStrings.h"

#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

using base::core::String;

namespace tool_wire {

String readString(base::core::InputStream& in, int32_t maxUnits)
{
    const uint32_t header = static_cast<uint32_t>(in.readInt32());
    const uint32_t units = header & 0x7FFFFFFFu;
    // Zero units gives an empty string without reading a body.
    if (units == 0)
        return String();
    // Checked before allocating, so the header alone cannot size the buffer.
    if (units > static_cast<uint32_t>(maxUnits)) {
        base::core::StringBuilder text;
        text << "String of " << units << " units is longer than " << maxUnits;
        throw base::core::IOException(text.toString());
    }
    const bool utf16 = (header & 0x80000000u) != 0;
    // A UTF-16 unit takes two bytes, so 3 units read 6 bytes.
    std::vector<uint8_t> body(utf16 ? size_t{units} * 2 : size_t{units});
    in.readFully(body.data(), body.size());
    return String(body.data(), static_cast<int32_t>(body.size()),
                  utf16 ? base::core::TextEncoding::UTF16BE : base::core::TextEncoding::ASCII);
}

}  // namespace tool_wire
