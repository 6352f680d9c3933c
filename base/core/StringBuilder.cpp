#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/core/BadAllocation.h"
#include "base/core/Debug.h"
#include "base/core/StringBuffer.h"
#include "base/core/TextEncoding.h"

namespace base::core {

namespace {

// The largest capacity the int32 bookkeeping can describe.
constexpr int64_t MAX_CAPACITY = 0x7FFFFFFF;

} // namespace

StringBuilder::StringBuilder() noexcept
    : mHeapData(nullptr), mLength(0), mCapacity(INLINE_CAPACITY)
{
    // Only the terminator has to be set: units beyond the length are never read.
    mInline[0] = 0;
}

StringBuilder::StringBuilder(const char* utf8) : StringBuilder()
{
    append(utf8);
}

StringBuilder::StringBuilder(const String& text) : StringBuilder()
{
    append(text);
}

StringBuilder::~StringBuilder()
{
    std::free(mHeapData);
}

void StringBuilder::reserve(int32_t n)
{
    if (mCapacity < static_cast<int64_t>(n) + 1)
        grow(n);
}

void StringBuilder::reserveTotal(int64_t total)
{
    // Lengths that int32 bookkeeping cannot hold fail like an exhausted heap.
    if (total >= MAX_CAPACITY)
        throw BadAllocation();
    reserve(static_cast<int32_t>(total));
}

void StringBuilder::grow(int32_t needed)
{
    if (needed < 0 || needed >= MAX_CAPACITY)
        throw BadAllocation();
    // Geometric growth keeps a run of appends linear; the first spill from 128 inline units
    // gives 512 unless more than 256 are needed at once.
    const int64_t newCapacity =
        std::min(MAX_CAPACITY, std::max<int64_t>(2 * static_cast<int64_t>(needed), 4 * static_cast<int64_t>(mCapacity)));
    const size_t bytes = static_cast<size_t>(newCapacity) * sizeof(uint32_t);
    if (mHeapData != nullptr) {
        auto* moved = static_cast<uint32_t*>(std::realloc(mHeapData, bytes));
        CORE_ASSERT_SITE(moved != nullptr, "mHeapData", "StringBuilder::grow() failed at realloc()",
                         "void base::core::StringBuilder::grow(int)", "base/core/String", 1919);
        // The old array is still valid and still ours; the destructor frees it.
        if (moved == nullptr)
            throw BadAllocation();
        mHeapData = moved;
    } else {
        auto* heap = static_cast<uint32_t*>(std::malloc(bytes));
        if (heap == nullptr)
            throw BadAllocation();
        std::memcpy(heap, mInline, static_cast<size_t>(mLength + 1) * sizeof(uint32_t));
        mHeapData = heap;
    }
    mCapacity = static_cast<int32_t>(newCapacity);
}

void StringBuilder::appendEncoded(const void* bytes, int32_t byteCount, const TextEncoding& encoding)
{
    if (bytes == nullptr || byteCount <= 0)
        return;
    reserveTotal(static_cast<int64_t>(mLength) + byteCount / encoding.getCodeUnitSize());

    TextEncoding::ByteCursor cursor(bytes, static_cast<size_t>(byteCount));
    if (encoding.getCodeUnitSize() == 1) {
        // In every one-byte encoding a byte below 0x80 is that code point: the common ASCII
        // run needs no decoder call.
        const auto* p = static_cast<const uint8_t*>(bytes);
        int32_t i = 0;
        while (i < byteCount && p[i] < 0x80) {
            if (p[i] == 0)
                return;
            appendChar(p[i]);
            ++i;
        }
        cursor = TextEncoding::ByteCursor(p + i, static_cast<size_t>(byteCount - i));
    }
    while (!cursor.atEnd()) {
        const DecodedChar c = encoding.decodeChar(cursor);
        if (c.codePoint == 0)
            return;
        appendChar(c.codePoint);
        if (c.hasSecond) {
            if (c.second == 0)
                return;
            appendChar(c.second);
        }
    }
}

void StringBuilder::appendUtf16(const char16_t* units, int32_t count)
{
    if (units == nullptr || count <= 0)
        return;
    reserveTotal(static_cast<int64_t>(mLength) + count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (u == 0)
            return;
        if ((u & 0xFC00) == 0xD800 && i + 1 < count) {
            // A high surrogate takes the next unit with it, as the UTF-16 decoder does, so
            // a String made from units equals one decoded from the same units as bytes.
            const uint32_t v = units[++i];
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendChar(static_cast<int32_t>(((u & 0x3FF) << 10) + (v & 0x3FF) + 0x10000));
                continue;
            }
            // Unpaired: both units are kept as they are; a 0 unit still ends the text.
            appendChar(static_cast<int32_t>(u));
            if (v == 0)
                return;
            appendChar(static_cast<int32_t>(v));
            continue;
        }
        appendChar(static_cast<int32_t>(u));
    }
}

StringBuilder& StringBuilder::append(const char* utf8)
{
    if (utf8 != nullptr)
        appendEncoded(utf8, static_cast<int32_t>(std::min<size_t>(std::strlen(utf8), MAX_CAPACITY)),
                      TextEncoding::UTF8);
    return *this;
}

StringBuilder& StringBuilder::append(const char16_t* utf16)
{
    if (utf16 != nullptr)
        appendUtf16(utf16, static_cast<int32_t>(
                               std::min<size_t>(std::char_traits<char16_t>::length(utf16), MAX_CAPACITY)));
    return *this;
}

StringBuilder& StringBuilder::append(const String& text)
{
    const int32_t n = text.length();
    if (n == 0)
        return *this;
    reserveTotal(static_cast<int64_t>(mLength) + n);
    uint32_t* units = data();
    std::memcpy(units + mLength, text.units(), static_cast<size_t>(n) * sizeof(uint32_t));
    mLength += n;
    units[mLength] = 0;
    return *this;
}

String StringBuilder::toString() const
{
    if (mLength == 0)
        return String();
    StringBuffer* buffer = StringBuffer::create(data(), mLength);
    buffer->incrementRefCount();
    return String(buffer);
}

} // namespace base::core
