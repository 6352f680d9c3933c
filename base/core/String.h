#pragma once

// base::core::String: the text type of the whole system.
//
// A String is an immutable, shared sequence of 32-bit code units, each holding one Unicode
// code point (or an unpaired UTF-16 surrogate kept as it was decoded). The units live in a
// reference-counted StringBuffer (StringBuffer.h); copying a String shares the buffer and
// takes a reference. The empty text has no buffer at all: every operation that produces an
// empty text produces the null String, so isNull() and "is empty" are the same question.
//
// Bytes become text only through a TextEncoding: C strings handed to the library are UTF-8,
// UTF-16 texts (VST 3, JNI) come in as char16_t units.
//
// Threads: a String may be read, copied and destroyed from any thread at once; the buffer
// never changes after construction and its count is atomic. Assigning to one String object
// from two threads at once is a data race, as for any value.
//
//   String name("Reverb");
//   if (name.compareIgnoreCase("reverb") == 0) ...
//   std::vector<String> parts; path.split(';', parts, 0);

#include <cstdint>
#include <string>
#include <vector>

namespace base::core {

class StringBuffer;
class TextEncoding;

class String
{
public:
    // "To the end of the text" for substring().
    static constexpr uint32_t TO_END = 0x7FFFFFFF;

    // The empty text (null); built before main, released at exit.
    static const String EMPTY;

    constexpr String() noexcept : mBuffer(nullptr) {}
    // NUL-terminated UTF-8. Throws TextDecodingException on malformed UTF-8.
    String(const char* utf8);
    // byteCount bytes of UTF-8; the text ends at a 0 byte inside them.
    String(const char* utf8, int32_t byteCount);
    // byteCount bytes decoded with encoding; the text ends at the first code point 0.
    String(const void* bytes, int32_t byteCount, const TextEncoding& encoding);
    // NUL-terminated UTF-16 in the machine's byte order (VST 3 and JNI texts).
    String(const char16_t* utf16);
    // unitCount UTF-16 units; the text ends at a 0 unit inside them.
    String(const char16_t* utf16, int32_t unitCount);

    String(const String& other) noexcept;
    String(String&& other) noexcept : mBuffer(other.mBuffer) { other.mBuffer = nullptr; }
    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept;
    ~String();

    bool isNull() const noexcept { return mBuffer == nullptr; }
    // True when null or made only of tab, line feed, carriage return and space.
    bool isBlank() const noexcept;
    int32_t length() const noexcept;
    // The unit at index; index must be below length().
    int32_t charAt(int32_t index) const noexcept;

    // Against a UTF-8 C string: 0 when equal; otherwise non-zero (callers only test for 0).
    // A malformed C string throws TextDecodingException.
    int32_t compare(const char* utf8) const;
    int32_t compareIgnoreCase(const char* utf8) const;
    // -1, 0 or 1 with ASCII letters folded to lower case.
    int32_t compareIgnoreCase(const String& other) const noexcept;

    // An empty needle or suffix always matches.
    bool contains(const String& needle) const noexcept;
    bool containsIgnoreCase(const String& needle) const noexcept;
    bool endsWithIgnoreCase(const String& suffix) const noexcept;

    // The units in [begin, end); end == TO_END (or beyond the text) means to the end.
    // The whole text shares the receiver's buffer.
    String substring(uint32_t begin, uint32_t end = TO_END) const;
    // Appends the pieces between separators, scanning from start. Empty pieces between or
    // before separators are kept; a trailing separator adds no empty piece.
    void split(int32_t separator, std::vector<String>& out, uint32_t start = 0) const;
    // Every unit equal to from becomes to; without a match the receiver itself is returned.
    String replace(int32_t from, int32_t to) const;
    // Code points 'A'..'Z' become 'a'..'z'; nothing else changes.
    String toLowerAscii() const;

    // Leading blanks and '-' signs (each flips the sign), digits below radix, trailing blanks.
    // Wraps modulo 2^32 without a range check ("2147483648" gives INT32_MIN).
    // Throws NumberFormatException on any other text.
    int32_t parseInt(int32_t radix) const;
    // Decimal (or other radix 2, 8, 16) text of value; an unsupported radix gives null.
    static String fromInt(int32_t value, int32_t radix = 10);

    // UTF-16 units (machine byte order) for VST 3 and JNI; surrogate pairs above 0xFFFF.
    std::u16string toUtf16() const;
    // UTF-8 bytes for the operating system's text interfaces; code points above 0x10FFFF
    // are left out.
    std::string toUtf8() const;
    // The encoded text and its encoded terminator in buffer (UTF-8 when encoding is null).
    // Characters are never split; a non-zero bufferSize always ends in a terminator when
    // the terminator fits. Throws TextEncodingException when a unit cannot be encoded.
    void toCharArray(char* buffer, int32_t bufferSize, const TextEncoding* encoding = nullptr) const;

    // Unit order; a proper prefix sorts first. The null String is the smallest.
    friend bool operator<(const String& a, const String& b) noexcept;
    friend bool operator==(const String& a, const String& b) noexcept;
    friend bool operator!=(const String& a, const String& b) noexcept { return !(a == b); }

private:
    friend class StringBuilder;
    // Takes over one reference the caller already holds (or null).
    explicit String(StringBuffer* adopted) noexcept : mBuffer(adopted) {}
    const uint32_t* units() const noexcept;

    StringBuffer* mBuffer;
};

} // namespace base::core
