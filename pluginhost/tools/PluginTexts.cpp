/*
 * Turns plug-in C strings into Strings: decode reads at most kMaxPluginTextBytes and reports a
 * decoder exception through valid instead of throwing, and decodeOrNull and raw are both built on
 * it.
 */
#include "tools/PluginTexts.h"

#include <cstring>

#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"

using base::core::String;

namespace plugin_texts {

namespace {

int32_t boundedLength(const char* text)
{
    // strnlen stops at the bound, so a 100000-byte text with no terminator gives 65536 and no byte
    // past the bound is read.
    return static_cast<int32_t>(strnlen(text, kMaxPluginTextBytes));
}

}  // namespace

String decode(const char* text, bool& valid, String* error)
{
    valid = true;
    if (text == nullptr)
        return String();
    try {
        return String(text, boundedLength(text));
    } catch (const base::core::Exception& failure) {
        valid = false;
        if (error != nullptr)
            *error = failure.getMessage();
        return String();
    }
}

String decodeOrNull(const char* text)
{
    bool valid = true;
    return decode(text, valid);
}

String raw(const char* text)
{
    bool valid = true;
    String decoded = decode(text, valid);
    if (valid)
        return decoded;
    return String(text, boundedLength(text), base::core::TextEncoding::LATIN1);
}

}  // namespace plugin_texts
