#pragma once
// Texts that a plug-in hands to the host as C strings, turned into Strings without trusting
// them: a null text is empty, a text is read up to kMaxPluginTextBytes (a missing terminator
// cannot keep the host reading), and malformed UTF-8 is reported instead of thrown.
//
// Any thread; no state.
#include <cstdint>

#include "base/core/String.h"

namespace plugin_texts {

// Longest text taken from a plug-in; the rest of a longer one is left out.
constexpr int32_t kMaxPluginTextBytes = 64 * 1024;

// The text as a String; valid is false (and the String null) for malformed UTF-8, with the
// decoder's message in error when given.
base::core::String decode(const char* text, bool& valid, base::core::String* error = nullptr);

// The text, or the null String for malformed UTF-8.
base::core::String decodeOrNull(const char* text);

// The bytes of the text as they came, decoded as Latin-1 when they are not UTF-8, so printing
// a raw text never fails.
base::core::String raw(const char* text);

}  // namespace plugin_texts
