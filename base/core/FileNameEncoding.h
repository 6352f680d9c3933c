#pragma once
// FileNameEncoding: file-system names (byte strings on POSIX systems) as
// String and back, without loss.
//
// A name is any sequence of non-zero bytes; most are UTF-8, but names made by
// older programs or copied from other systems may hold Latin-1 or other bytes.
// Decoding keeps every well-formed UTF-8 sequence as its code point and turns
// each byte that is not part of one (0x80..0xFF) into the code point
// U+DC80..U+DCFF, a lone low surrogate that no well-formed UTF-8 text holds.
// Encoding turns those code points back into their single bytes and
// everything else into UTF-8, so encode(decode(bytes)) == bytes for every
// name: a listed name always opens, deletes or renames the file it was listed
// for, never another one, and two names that differ on disk differ as texts.
//
// A text that cannot name a file has no byte form: the code point 0 (it would
// cut the name short at the system call) and the other surrogates
// (U+D800..U+DC7F, U+DD00..U+DFFF, which only broken UTF-16 holds) and values
// above U+10FFFF. encode refuses such texts instead of reaching another file.
//
// Pure functions; any thread.
#include <cstddef>
#include <string>

#include "base/core/String.h"

namespace base::core {

class FileNameEncoding {
public:
    FileNameEncoding() = delete;

    // The first of the code points that stand for single undecodable bytes
    // (U+DC80 stands for 0x80, ..., U+DCFF for 0xFF).
    static constexpr int32_t kEscapeBase = 0xDC00;

    // count bytes of a name or path (a 0 byte is kept as code point 0).
    static String decode(const char* bytes, std::size_t count);
    // A NUL-terminated name or path.
    static String decode(const char* bytes);

    // The bytes of text in bytes (replaced); false, with bytes empty, when the
    // text holds a code point that has no byte form (see above).
    static bool encode(const String& text, std::string& bytes);
};

}  // namespace base::core
