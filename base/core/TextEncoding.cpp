#include "base/core/TextEncoding.h"

#include <cstring>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

// Storage whose destructor never runs: the encodings must outlive every static destructor
// and every thread still running at exit. The constructor is constexpr, so the objects are
// in place before any start-up code runs.
template <class T>
union NeverDestroyed {
    template <class... Args>
    constexpr NeverDestroyed(Args... args) : value(args...)
    {
    }
    ~NeverDestroyed() {}
    T value;
};

constinit NeverDestroyed<ASCIIEncoding> gAscii{};
constinit NeverDestroyed<UTF8Encoding> gUtf8{};
constinit NeverDestroyed<Latin1Encoding> gLatin1{};
constinit NeverDestroyed<UTF16Encoding> gUtf16Le{false};
constinit NeverDestroyed<UTF16Encoding> gUtf16Be{true};

[[noreturn]] void throwDecoding(const char* message)
{
    throw TextDecodingException(String(message));
}

// The decoders and reading rules below are written once over a byte source (a ByteCursor or
// an InputStream): readByte() gives the next byte as 0..255 and raises EOSException at the
// end. They read byte by byte, so on a stream they never consume a byte beyond the character.

// A continuation byte; the data ending inside a sequence is a malformed text, not the end
// of the stream.
template <class Source>
uint32_t readContinuation(Source& in)
{
    try {
        return static_cast<uint32_t>(in.readByte());
    } catch (const EOSException&) {
        throwDecoding("Unexpected end of string");
    }
}

void checkContinuation(uint32_t b)
{
    if ((b & 0xC0) != 0x80)
        throwDecoding("Invalid UTF8 encoding");
}

// Lenient on purpose: overlong forms, surrogates and values up to 0x1FFFFF are accepted.
// All bytes of a sequence are read before any is checked, so a bad sequence is consumed
// whole.
template <class Source>
DecodedChar decodeUtf8(Source& in)
{
    const auto b0 = static_cast<uint32_t>(in.readByte());
    uint32_t cp;
    if (b0 < 0x80) {
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        const uint32_t b1 = readContinuation(in);
        checkContinuation(b1);
        cp = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    } else if ((b0 & 0xF0) == 0xE0) {
        const uint32_t b1 = readContinuation(in);
        const uint32_t b2 = readContinuation(in);
        checkContinuation(b1);
        checkContinuation(b2);
        cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    } else if ((b0 & 0xF8) == 0xF0) {
        const uint32_t b1 = readContinuation(in);
        const uint32_t b2 = readContinuation(in);
        const uint32_t b3 = readContinuation(in);
        checkContinuation(b1);
        checkContinuation(b2);
        checkContinuation(b3);
        cp = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    } else {
        throwDecoding("Invalid UTF8 encoding");
    }
    return {static_cast<int32_t>(cp), 0, false};
}

template <class Source>
uint32_t readUnit(Source& in, bool bigEndian)
{
    const auto first = static_cast<uint32_t>(in.readByte());
    const auto second = static_cast<uint32_t>(in.readByte());
    return bigEndian ? (first << 8) | second : (second << 8) | first;
}

// Unpaired surrogates are kept: a high surrogate followed by another unit gives both units,
// so nothing is lost and nothing is consumed twice.
template <class Source>
DecodedChar decodeUtf16(Source& in, bool bigEndian)
{
    const uint32_t u = readUnit(in, bigEndian);
    if ((u & 0xFC00) != 0xD800)
        return {static_cast<int32_t>(u), 0, false};
    uint32_t v;
    try {
        v = readUnit(in, bigEndian);
    } catch (const EOSException&) {
        return {static_cast<int32_t>(u), 0, false};
    }
    if (v >= 0xDC00 && v <= 0xDFFF)
        return {static_cast<int32_t>(((u & 0x3FF) << 10) + (v & 0x3FF) + 0x10000), 0, false};
    return {static_cast<int32_t>(u), static_cast<int32_t>(v), true};
}

template <class Source>
DecodedChar decodeLatin1(Source& in)
{
    return {in.readByte(), 0, false};
}

template <class Source>
DecodedChar decodeAscii(Source& in)
{
    const int b = in.readByte();
    if (b >= 0x80) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        const char text[] = {'I', 'n', 'v', 'a', 'l', 'i', 'd', ' ', 'A', 'S', 'C', 'I', 'I', ' ', 'b', 'y', 't',
                             'e', ':', ' ', HEX[(b >> 4) & 0xF], HEX[b & 0xF], 0};
        throwDecoding(text);
    }
    return {b, 0, false};
}

// Decoded values collect in a fixed scratch array that is flushed into the builder when
// full, so long texts cost one builder append per 4096 characters.
class ScratchText
{
public:
    void add(int32_t value)
    {
        if (mCount == CAPACITY)
            flush();
        mValues[mCount++] = value;
    }
    String finish()
    {
        flush();
        return mBuilder.toString();
    }

private:
    static constexpr int32_t CAPACITY = 4096;
    void flush()
    {
        mBuilder.reserve(mBuilder.length() + mCount);
        for (int32_t i = 0; i < mCount; ++i)
            mBuilder.appendChar(mValues[i]);
        mCount = 0;
    }

    int32_t mValues[CAPACITY];
    int32_t mCount = 0;
    StringBuilder mBuilder;
};

template <class Source>
String readStringFrom(const TextEncoding& encoding, Source& in, int32_t maxChars)
{
    ScratchText text;
    int32_t stored = 0;
    auto allows = [&] { return maxChars == -1 || stored < maxChars; };
    try {
        while (allows()) {
            const DecodedChar c = encoding.decodeChar(in);
            if (c.codePoint == 0)
                continue;
            text.add(c.codePoint);
            ++stored;
            if (c.hasSecond && c.second != 0 && allows()) {
                text.add(c.second);
                ++stored;
            }
        }
    } catch (const EOSException&) {
        // The end of the data ends the text.
    }
    return text.finish();
}

template <class Source>
String readStringUntilFrom(const TextEncoding& encoding, Source& in, int32_t terminator, int32_t maxChars)
{
    StringBuilder text;
    int32_t stored = 0;
    auto allows = [&] { return maxChars == -1 || stored < maxChars; };
    while (allows()) {
        DecodedChar c;
        try {
            c = encoding.decodeChar(in);
        } catch (const EOSException&) {
            break;
        }
        const int32_t values[2] = {c.codePoint, c.second};
        for (int32_t i = 0; i < (c.hasSecond ? 2 : 1) && allows(); ++i) {
            if (values[i] == terminator || values[i] == 0)
                return text.toString();
            text.appendChar(values[i]);
            ++stored;
        }
    }
    return text.toString();
}

} // namespace

constinit const TextEncoding& TextEncoding::ASCII = gAscii.value;
constinit const TextEncoding& TextEncoding::UTF8 = gUtf8.value;
constinit const TextEncoding& TextEncoding::LATIN1 = gLatin1.value;
constinit const TextEncoding& TextEncoding::UTF16LE = gUtf16Le.value;
constinit const TextEncoding& TextEncoding::UTF16BE = gUtf16Be.value;

int TextEncoding::ByteCursor::readByte()
{
    if (mPos == mEnd)
        throw EOSException();
    return *mPos++;
}

void TextEncoding::encodeChar(int32_t codePoint, OutputStream& out) const
{
    uint8_t bytes[MAX_ENCODED_BYTES];
    const int32_t count = encodeChar(codePoint, bytes);
    if (count == 1)
        out.writeByte(bytes[0]);
    else if (count > 0)
        out.write(bytes, static_cast<uint64_t>(count));
}

void TextEncoding::encodeCString(const char* text, OutputStream& out) const
{
    if (text == nullptr)
        return;
    // One character at a time, so a malformed sequence leaves the characters before it
    // written.
    ByteCursor bytes(text, std::strlen(text));
    while (!bytes.atEnd()) {
        const DecodedChar c = decodeUtf8(bytes);
        encodeChar(c.codePoint, out);
        if (c.hasSecond)
            encodeChar(c.second, out);
    }
}

void TextEncoding::encodeString(const String& text, OutputStream& out) const
{
    const int32_t length = text.length();
    for (int32_t i = 0; i < length; ++i)
        encodeChar(text.charAt(i), out);
}

String TextEncoding::readString(InputStream& in, int32_t maxChars) const
{
    return readStringFrom(*this, in, maxChars);
}

String TextEncoding::readStringUntil(InputStream& in, int32_t terminator, int32_t maxChars) const
{
    return readStringUntilFrom(*this, in, terminator, maxChars);
}

String TextEncoding::readString(ByteCursor& bytes, int32_t maxChars) const
{
    return readStringFrom(*this, bytes, maxChars);
}

String TextEncoding::readStringUntil(ByteCursor& bytes, int32_t terminator, int32_t maxChars) const
{
    return readStringUntilFrom(*this, bytes, terminator, maxChars);
}

int32_t TextEncoding::getCStringByteLength(const void* text) const noexcept
{
    return static_cast<int32_t>(std::strlen(static_cast<const char*>(text)));
}

int32_t ASCIIEncoding::encodeChar(int32_t codePoint, uint8_t* out) const
{
    if (static_cast<uint32_t>(codePoint) > 127) {
        StringBuilder message;
        message.append("Character '").appendChar(codePoint).append("' cannot be encoded in ASCII format");
        throw TextEncodingException(message.toString());
    }
    out[0] = static_cast<uint8_t>(codePoint);
    return 1;
}

DecodedChar ASCIIEncoding::decodeChar(InputStream& in) const
{
    return decodeAscii(in);
}

DecodedChar ASCIIEncoding::decodeChar(ByteCursor& bytes) const
{
    return decodeAscii(bytes);
}

int32_t UTF8Encoding::encodeChar(int32_t codePoint, uint8_t* out) const
{
    const auto cp = static_cast<uint32_t>(codePoint);
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 4;
    }
    // Beyond Unicode: nothing is written, silently.
    return 0;
}

DecodedChar UTF8Encoding::decodeChar(InputStream& in) const
{
    return decodeUtf8(in);
}

DecodedChar UTF8Encoding::decodeChar(ByteCursor& bytes) const
{
    return decodeUtf8(bytes);
}

int32_t Latin1Encoding::encodeChar(int32_t codePoint, uint8_t* out) const
{
    const auto cp = static_cast<uint32_t>(codePoint);
    out[0] = static_cast<uint8_t>(cp < 256 ? cp : '?');
    return 1;
}

DecodedChar Latin1Encoding::decodeChar(InputStream& in) const
{
    return decodeLatin1(in);
}

DecodedChar Latin1Encoding::decodeChar(ByteCursor& bytes) const
{
    return decodeLatin1(bytes);
}

int32_t UTF16Encoding::encodeChar(int32_t codePoint, uint8_t* out) const
{
    const auto cp = static_cast<uint32_t>(codePoint);
    auto put = [&](int32_t at, uint32_t unit) {
        const auto hi = static_cast<uint8_t>((unit >> 8) & 0xFF);
        const auto lo = static_cast<uint8_t>(unit & 0xFF);
        out[at] = mBigEndian ? hi : lo;
        out[at + 1] = mBigEndian ? lo : hi;
    };
    if (cp < 0x10000) {
        put(0, cp);
        return 2;
    }
    // The standard surrogate pair up to 0x10FFFF; larger values go through the same formula.
    put(0, 0xD800 | (((cp >> 10) & 0x7FF) + 0x3FC0));
    put(2, 0xDC00 | (cp & 0x3FF));
    return 4;
}

DecodedChar UTF16Encoding::decodeChar(InputStream& in) const
{
    return decodeUtf16(in, mBigEndian);
}

DecodedChar UTF16Encoding::decodeChar(ByteCursor& bytes) const
{
    return decodeUtf16(bytes, mBigEndian);
}

int32_t UTF16Encoding::getCStringByteLength(const void* text) const noexcept
{
    const auto* p = static_cast<const uint8_t*>(text);
    int32_t units = 0;
    while (p[2 * units] != 0 || p[2 * units + 1] != 0)
        ++units;
    return 2 * units;
}

} // namespace base::core
