#pragma once

// base::core::StringBuilder: assembles a String.
//
// A builder lives on the stack of the function that builds one text. It holds 128 units in
// place, so texts up to 127 units cost no heap allocation until toString(); beyond that it
// moves to one heap array that grows geometrically. The unit after the last one is always 0.
//
// Threads: a builder belongs to the thread that made it.
//
//   StringBuilder sb;
//   sb << "Plug-in " << name << " has " << count << " parameters";
//   String text = sb.toString();

#include <cstdint>
#include <string>

#include "base/core/String.h"

namespace base::core {

class TextEncoding;

class StringBuilder
{
public:
    static constexpr int32_t INLINE_CAPACITY = 128;

    StringBuilder() noexcept;
    // Appends the UTF-8 text; throws TextDecodingException when it is malformed.
    explicit StringBuilder(const char* utf8);
    explicit StringBuilder(const String& text);
    ~StringBuilder();

    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    int32_t length() const noexcept { return mLength; }
    // Units the active storage holds, terminator included (diagnostics and tests).
    int32_t capacity() const noexcept { return mCapacity; }
    // The unit at index; index must be below length().
    int32_t charAt(int32_t index) const noexcept { return static_cast<int32_t>(data()[index]); }

    // Makes room for a total of n units (plus the terminator).
    void reserve(int32_t n);

    StringBuilder& appendChar(int32_t codePoint)
    {
        if (mCapacity < mLength + 2)
            grow(mLength + 1);
        uint32_t* units = data();
        units[mLength++] = static_cast<uint32_t>(codePoint);
        units[mLength] = 0;
        return *this;
    }
    // Decodes byteCount bytes with encoding and appends them, stopping at the first code
    // point 0. Throws TextDecodingException on bad bytes; what was decoded before stays.
    void appendEncoded(const void* bytes, int32_t byteCount, const TextEncoding& encoding);
    // UTF-16 units in the machine's byte order, up to count units or the first 0 unit.
    void appendUtf16(const char16_t* units, int32_t count);

    StringBuilder& append(const char* utf8);
    StringBuilder& append(const char16_t* utf16);
    StringBuilder& append(const String& text);

    StringBuilder& operator<<(const char* utf8) { return append(utf8); }
    StringBuilder& operator<<(const char16_t* utf16) { return append(utf16); }
    StringBuilder& operator<<(const String& text) { return append(text); }
    // The characters up to the first NUL, as UTF-8.
    StringBuilder& operator<<(const std::string& utf8) { return append(utf8.c_str()); }

    // Number and field formatting (defined with the number formatting, NumberFormat.cpp).
    // Radixes 2, 8, 10 and 16; any other radix appends nothing.
    StringBuilder& appendInt(int32_t value, int32_t radix = 10);
    StringBuilder& appendUInt(uint32_t value, int32_t radix = 10);
    StringBuilder& appendInt64(int64_t value, int32_t radix = 10);
    StringBuilder& appendUInt64(uint64_t value, int32_t radix = 10);
    StringBuilder& operator<<(int32_t value);
    StringBuilder& operator<<(uint32_t value);
    StringBuilder& operator<<(float value);
    StringBuilder& operator<<(double value);
    StringBuilder& operator<<(const void* pointer);
    StringBuilder& appendFieldName(const char* name);
    StringBuilder& appendStringField(const char* name, const String& value);
    StringBuilder& appendIntField(const char* name, int32_t value);
    StringBuilder& appendUIntField(const char* name, uint32_t value);
    StringBuilder& appendInt64Field(const char* name, int64_t value);
    StringBuilder& appendBoolField(const char* name, bool value);
    StringBuilder& appendDoubleField(const char* name, double value);

    // Null when nothing was appended; otherwise a new buffer holding a copy of the units.
    String toString() const;

private:
    const uint32_t* data() const noexcept { return mHeapData ? mHeapData : mInline; }
    uint32_t* data() noexcept { return mHeapData ? mHeapData : mInline; }
    // Enlarges the storage for a text of needed units (terminator not counted).
    void grow(int32_t needed);
    void reserveTotal(int64_t total);

    uint32_t mInline[INLINE_CAPACITY];
    uint32_t* mHeapData;
    int32_t mLength;
    int32_t mCapacity;
};

} // namespace base::core
