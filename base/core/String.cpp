/*
 * Implements String over a shared, reference-counted StringBuffer of 32-bit units. The
 * constructors decode their input through a StringBuilder and take over its result; copies and
 * assignments only move buffer references. A null mBuffer stands for the empty text, so readers go
 * through length() and units(), which give 0 and null for it. Helpers in the anonymous namespace
 * provide ASCII-only case folding, digit values for radixes up to 36, and a plain start-by-start
 * substring search shared by contains, containsIgnoreCase and endsWithIgnoreCase.
 */
#include "base/core/String.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/core/Exception.h"
#include "base/core/StringBuffer.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

namespace base::core {

namespace {

bool isBlankUnit(uint32_t u) noexcept
{
    // Tab, line feed, carriage return and space: the blanks of isBlank and parseInt.
    return u == 9 || u == 10 || u == 13 || u == 32;
}

// ASCII case folding only: other scripts keep their case, as every caller expects.
uint32_t foldAscii(uint32_t u) noexcept
{
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

// The value of a digit in radixes up to 36; anything else gets a value no radix accepts.
uint32_t digitValue(uint32_t u) noexcept
{
    // Example: 'f' and 'F' give 15, a digit in radix 16 but not in radix 10; 0xFFFFFFFF is below
    // no radix.
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    return 0xFFFFFFFF;
}

bool isDigit(uint32_t u, int32_t radix) noexcept
{
    // The radix > 0 test matters: a negative radix cast to uint32_t would be huge and accept every
    // letter and digit.
    return radix > 0 && digitValue(u) < static_cast<uint32_t>(radix);
}

String copyUnits(const uint32_t* units, int32_t count)
{
    // A non-positive count gives the null String, the form of the empty text.
    if (count <= 0)
        return String();
    StringBuilder builder;
    builder.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        builder.appendChar(static_cast<int32_t>(units[i]));
    return builder.toString();
}

// Decodes the C string one code point at a time against the units. It returns -1 when the C string
// has more code points, 1 when the String is longer, and 0 when both end together; for example
// "ab" against the units of "abc" ends with i == 2 < 3 and gives 1.
int32_t compareWithCString(const uint32_t* units, int32_t length, const char* utf8, bool ignoreCase)
{
    // A null C string compares as the empty text.
    const char* text = utf8 != nullptr ? utf8 : "";
    TextEncoding::ByteCursor cursor(text, std::strlen(text));
    int32_t i = 0;
    while (!cursor.atEnd()) {
        if (i >= length)
            return -1;
        uint32_t theirs = static_cast<uint32_t>(TextEncoding::UTF8.decodeChar(cursor).codePoint);
        uint32_t ours = units[i];
        if (ignoreCase) {
            theirs = foldAscii(theirs);
            ours = foldAscii(ours);
        }
        // The difference is computed modulo 2^32: its sign is not meaningful for units far
        // apart, but it is never 0 for different units, which is all callers test.
        if (ours != theirs)
            return static_cast<int32_t>(ours - theirs);
        ++i;
    }
    return i == length ? 0 : 1;
}

// The caller guarantees that haystack holds at least count units from this start.
bool matchesAt(const uint32_t* haystack, const uint32_t* needle, int32_t count, bool ignoreCase) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t a = ignoreCase ? foldAscii(haystack[i]) : haystack[i];
        const uint32_t b = ignoreCase ? foldAscii(needle[i]) : needle[i];
        if (a != b)
            return false;
    }
    return true;
}

// Tries every start from 0 to h - n; for h = 5 and n = 2 that is starts 0..3.
bool containsImpl(const String& haystack, const uint32_t* hayUnits, const String& needle,
                  const uint32_t* needleUnits, bool ignoreCase) noexcept
{
    const int32_t n = needle.length();
    // Returning before any unit is read matters because an empty needle's units() is null.
    if (n == 0)
        return true;
    const int32_t h = haystack.length();
    if (n > h)
        return false;
    for (int32_t start = 0; start <= h - n; ++start) {
        if (matchesAt(hayUnits + start, needleUnits, n, ignoreCase))
            return true;
    }
    return false;
}

} // namespace

// constinit makes EMPTY a constant-initialized null String, so static initializers that run before
// main can already use it.
constinit const String String::EMPTY;

// mBuffer is set to null first because the move-assignment below releases the old buffer, and an
// uninitialized pointer would be released.
String::String(const char* utf8) : mBuffer(nullptr)
{
    StringBuilder builder;
    builder.append(utf8);
    *this = builder.toString();
}

String::String(const char* utf8, int32_t byteCount) : mBuffer(nullptr)
{
    StringBuilder builder;
    builder.appendEncoded(utf8, byteCount, TextEncoding::UTF8);
    *this = builder.toString();
}

String::String(const void* bytes, int32_t byteCount, const TextEncoding& encoding) : mBuffer(nullptr)
{
    StringBuilder builder;
    builder.appendEncoded(bytes, byteCount, encoding);
    *this = builder.toString();
}

String::String(const char16_t* utf16) : mBuffer(nullptr)
{
    StringBuilder builder;
    builder.append(utf16);
    *this = builder.toString();
}

String::String(const char16_t* utf16, int32_t unitCount) : mBuffer(nullptr)
{
    StringBuilder builder;
    builder.appendUtf16(utf16, unitCount);
    *this = builder.toString();
}

String::String(const String& other) noexcept : mBuffer(other.mBuffer)
{
    if (mBuffer != nullptr)
        mBuffer->incrementRefCount();
}

String& String::operator=(const String& other) noexcept
{
    // Reference the new buffer before releasing the old one: both may be the same.
    StringBuffer* incoming = other.mBuffer;
    if (incoming != nullptr)
        incoming->incrementRefCount();
    StringBuffer* old = std::exchange(mBuffer, incoming);
    if (old != nullptr)
        old->decrementRefCount();
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        StringBuffer* old = std::exchange(mBuffer, std::exchange(other.mBuffer, nullptr));
        if (old != nullptr)
            old->decrementRefCount();
    }
    return *this;
}

String::~String()
{
    if (mBuffer != nullptr)
        mBuffer->decrementRefCount();
}

const uint32_t* String::units() const noexcept
{
    return mBuffer != nullptr ? mBuffer->units() : nullptr;
}

int32_t String::length() const noexcept
{
    return mBuffer != nullptr ? mBuffer->length() : 0;
}

// There is no null check: index below length() already implies a buffer exists.
int32_t String::charAt(int32_t index) const noexcept
{
    return static_cast<int32_t>(mBuffer->units()[index]);
}

// A null String counts as blank: the loop runs zero times.
bool String::isBlank() const noexcept
{
    const int32_t n = length();
    const uint32_t* u = units();
    for (int32_t i = 0; i < n; ++i) {
        if (!isBlankUnit(u[i]))
            return false;
    }
    return true;
}

int32_t String::compare(const char* utf8) const
{
    return compareWithCString(units(), length(), utf8, false);
}

int32_t String::compareIgnoreCase(const char* utf8) const
{
    return compareWithCString(units(), length(), utf8, true);
}

// The sign of the first differing folded unit decides; for example "ABC" against "abd" gives -1.
// Equal prefixes leave the decision to the lengths.
int32_t String::compareIgnoreCase(const String& other) const noexcept
{
    const int32_t a = length();
    const int32_t b = other.length();
    const uint32_t* ua = units();
    const uint32_t* ub = other.units();
    for (int32_t i = 0; i < std::min(a, b); ++i) {
        const uint32_t x = foldAscii(ua[i]);
        const uint32_t y = foldAscii(ub[i]);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return a > b ? 1 : (a < b ? -1 : 0);
}

bool String::contains(const String& needle) const noexcept
{
    return containsImpl(*this, units(), needle, needle.units(), false);
}

bool String::containsIgnoreCase(const String& needle) const noexcept
{
    return containsImpl(*this, units(), needle, needle.units(), true);
}

bool String::endsWithIgnoreCase(const String& suffix) const noexcept
{
    const int32_t n = suffix.length();
    if (n == 0)
        return true;
    const int32_t h = length();
    if (n > h)
        return false;
    // Compares the last n units of the receiver with the suffix.
    return matchesAt(units() + (h - n), suffix.units(), n, true);
}

// For "abc": (0, TO_END) or (0, 5) return the receiver sharing its buffer; (1, 5) copies "bc"; (2,
// 1) or a begin of 3 or more give EMPTY.
String String::substring(uint32_t begin, uint32_t end) const
{
    if (mBuffer == nullptr)
        return String();
    const auto len = static_cast<uint32_t>(length());
    if (begin == 0 && (end == TO_END || end >= len))
        return *this;
    if (end <= begin || begin >= len)
        return EMPTY;
    const uint32_t stop = (end == TO_END) ? len : std::min(end, len);
    return copyUnits(units() + begin, static_cast<int32_t>(stop - begin));
}

// For "a;;b;" with ';' this appends "a", "", "b"; after the trailing separator next equals the
// length, so the loop ends without an empty piece. A null receiver or a start at or past the
// length appends nothing.
void String::split(int32_t separator, std::vector<String>& out, uint32_t start) const
{
    const auto len = static_cast<uint32_t>(length());
    const uint32_t* u = units();
    const auto sep = static_cast<uint32_t>(separator);
    uint32_t next = start;
    while (mBuffer != nullptr && next < len) {
        uint32_t k = next;
        while (k < len && u[k] != sep)
            ++k;
        if (k == len) {
            // The last piece runs to the end; substring(next, TO_END) shares the buffer when next
            // is 0.
            out.push_back(substring(next, TO_END));
            return;
        }
        out.push_back(substring(next, k));
        next = k + 1;
    }
}

String String::replace(int32_t from, int32_t to) const
{
    const int32_t n = length();
    const uint32_t* u = units();
    const auto f = static_cast<uint32_t>(from);
    const uint32_t* first = std::find(u, u + n, f);
    // Without a match the receiver is returned sharing its buffer, and no copy is built.
    if (n == 0 || first == u + n)
        return *this;
    StringBuilder builder;
    builder.reserve(n);
    for (int32_t i = 0; i < n; ++i)
        builder.appendChar(u[i] == f ? to : static_cast<int32_t>(u[i]));
    return builder.toString();
}

String String::toLowerAscii() const
{
    const int32_t n = length();
    const uint32_t* u = units();
    // The same early return: text without ASCII capitals is returned as it is.
    if (std::none_of(u, u + n, [](uint32_t c) { return c >= 'A' && c <= 'Z'; }))
        return *this;
    StringBuilder builder;
    builder.reserve(n);
    for (int32_t i = 0; i < n; ++i)
        builder.appendChar(static_cast<int32_t>(foldAscii(u[i])));
    return builder.toString();
}

// Trace for "-12", radix 10: the '-' flips negative and first stops at 1; last is 2; then value =
// 2 with factor 10, then value = 2 + 1 * 10 = 12; the result is 0u - 12, that is -12. "--5" gives
// 5.
int32_t String::parseInt(int32_t radix) const
{
    const int32_t n = length();
    const uint32_t* u = units();
    bool negative = false;
    int32_t first = 0;
    // Signs and blanks may mix in any order before the first digit: " - 5" parses as -5. Running
    // out of text without a digit throws.
    for (;; ++first) {
        if (first >= n)
            throw NumberFormatException(*this);
        if (u[first] == '-')
            negative = !negative;
        else if (isDigit(u[first], radix))
            break;
        else if (!isBlankUnit(u[first]))
            throw NumberFormatException(*this);
    }
    int32_t last = n - 1;
    while (isBlankUnit(u[last]))
        --last;  // stops at the latest at first, which is a digit
    // Unsigned arithmetic wraps modulo 2^32 by definition; the result is the same bit pattern
    // the two's-complement accumulation gives, without signed overflow.
    uint32_t value = 0;
    uint32_t factor = 1;
    // Digits are added from the lowest place upward. A blank or other non-digit between first and
    // last throws here, so "1 2" is refused.
    for (int32_t i = last; i >= first; --i) {
        if (!isDigit(u[i], radix))
            throw NumberFormatException(*this);
        value += digitValue(u[i]) * factor;
        factor *= static_cast<uint32_t>(radix);
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Units below 0x10000 are copied as they are, unpaired surrogates included. Higher values go
// through the big-endian UTF-16 encoder, whose byte pairs form the two units: 0x1F600 gives 0xD83D
// and 0xDE00.
std::u16string String::toUtf16() const
{
    const int32_t n = length();
    const uint32_t* u = units();
    std::u16string out;
    out.reserve(static_cast<size_t>(n));
    uint8_t scratch[TextEncoding::MAX_ENCODED_BYTES];
    for (int32_t i = 0; i < n; ++i) {
        if (u[i] < 0x10000) {
            out.push_back(static_cast<char16_t>(u[i]));
            continue;
        }
        // Pairs follow the UTF-16 encoder exactly (also for values beyond 0x10FFFF).
        TextEncoding::UTF16BE.encodeChar(static_cast<int32_t>(u[i]), scratch);
        out.push_back(static_cast<char16_t>((scratch[0] << 8) | scratch[1]));
        out.push_back(static_cast<char16_t>((scratch[2] << 8) | scratch[3]));
    }
    return out;
}

std::string String::toUtf8() const
{
    const int32_t n = length();
    const uint32_t* u = units();
    std::string out;
    out.reserve(static_cast<size_t>(n));
    uint8_t scratch[TextEncoding::MAX_ENCODED_BYTES];
    for (int32_t i = 0; i < n; ++i) {
        // encodeChar reports how many of the scratch bytes it filled, and exactly those are
        // appended; the reserve of n bytes is only the size for ASCII text.
        const int32_t count = TextEncoding::UTF8.encodeChar(static_cast<int32_t>(u[i]), scratch);
        out.append(reinterpret_cast<const char*>(scratch), static_cast<size_t>(count));
    }
    return out;
}

// With UTF-8 the terminator is one byte: "abcd" into a buffer of 4 leaves room 3, writes "abc",
// then the 0.
void String::toCharArray(char* buffer, int32_t bufferSize, const TextEncoding* encoding) const
{
    if (buffer == nullptr || bufferSize <= 0)
        return;
    const TextEncoding& enc = encoding != nullptr ? *encoding : TextEncoding::UTF8;
    uint8_t terminator[TextEncoding::MAX_ENCODED_BYTES];
    const int32_t terminatorSize = enc.encodeChar(0, terminator);
    // With a terminator wider than the buffer (two bytes into one, say) only a single 0 byte is
    // written.
    if (bufferSize < terminatorSize) {
        // No room for a whole terminator: an empty C string is the best the buffer can hold.
        buffer[0] = 0;
        return;
    }
    int32_t room = bufferSize - terminatorSize;
    int32_t pos = 0;
    const int32_t n = length();
    const uint32_t* u = units();
    uint8_t scratch[TextEncoding::MAX_ENCODED_BYTES];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t count = enc.encodeChar(static_cast<int32_t>(u[i]), scratch);
        // Output stops at the first character that does not fit, so the result is always a prefix
        // of the text.
        if (count > room)
            break;
        std::memcpy(buffer + pos, scratch, static_cast<size_t>(count));
        pos += count;
        room -= count;
    }
    std::memcpy(buffer + pos, terminator, static_cast<size_t>(terminatorSize));
}

// A null String gives a null pointer with length 0, an empty range that sorts before any non-empty
// text.
bool operator<(const String& a, const String& b) noexcept
{
    const uint32_t* ua = a.units();
    const uint32_t* ub = b.units();
    return std::lexicographical_compare(ua, ua + a.length(), ub, ub + b.length());
}

bool operator==(const String& a, const String& b) noexcept
{
    // Equal pointers cover both shared buffers and two null Strings without looking at any unit.
    if (a.mBuffer == b.mBuffer)
        return true;
    const int32_t n = a.length();
    return n == b.length() && std::equal(a.units(), a.units() + n, b.units());
}

} // namespace base::core
