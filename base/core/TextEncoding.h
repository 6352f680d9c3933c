#pragma once

// base::core::TextEncoding: the conversion between code points and bytes.
//
// Five process-wide instances exist and every conversion names one of them:
//   TextEncoding::UTF8     the default of builders and C strings
//   TextEncoding::ASCII    the all-ASCII wire form of String
//   TextEncoding::LATIN1   8-bit plug-in texts that are not valid UTF-8
//   TextEncoding::UTF16LE  UTF-16 in little-endian byte order
//   TextEncoding::UTF16BE  the non-ASCII wire form of String, whatever the stream's order
// They are constant-initialised (no start-up code, so static constructors of other files may
// use them) and never destroyed (threads still running at exit may keep using them).
//
// The decoders are lenient where the data we meet needs it: UTF-8 accepts overlong forms,
// surrogates and values up to 0x1FFFFF; UTF-16 keeps unpaired surrogates. They are strict
// where a wrong guess would corrupt text: an ASCII byte above 127 or a malformed UTF-8
// sequence raises TextDecodingException.
//
// Every operation exists twice: on streams (printing to an OutputStream, reading text from an
// InputStream) and on bytes in memory (String construction and conversion). Bytes in memory
// are read through a TextEncoding::ByteCursor, which behaves like a stream over the bytes:
// reading past the end raises EOSException. Both forms run the same decoders and the same
// reading rules, so a stream and a cursor over the same bytes give the same characters,
// consume the same bytes and fail the same way.
//
// Threads: the instances hold no state besides the UTF-16 byte order; any thread may use
// them at any time.

#include <cstddef>
#include <cstdint>

#include "base/core/String.h"

namespace base::core {

class InputStream;
class OutputStream;

// The result of decoding one character. Only UTF-16 yields a second value: a high surrogate
// followed by a unit that is not a low surrogate gives both units, neither consumed twice.
struct DecodedChar
{
    int32_t codePoint;
    int32_t second;  // 0 unless hasSecond
    bool hasSecond;
};

class TextEncoding
{
public:
    // The bytes of one encoded character never exceed this (a UTF-16 pair is 4 bytes).
    static constexpr int32_t MAX_ENCODED_BYTES = 8;

    // Reads a run of bytes in memory, front to back. The memory is the caller's.
    class ByteCursor
    {
    public:
        ByteCursor(const void* bytes, size_t count) noexcept
            : mPos(static_cast<const uint8_t*>(bytes)), mEnd(mPos + count)
        {
        }
        bool atEnd() const noexcept { return mPos == mEnd; }
        size_t remaining() const noexcept { return static_cast<size_t>(mEnd - mPos); }
        // The next byte as 0..255; EOSException "End of stream" at the end.
        int readByte();

    private:
        const uint8_t* mPos;
        const uint8_t* mEnd;
    };

    static const TextEncoding& ASCII;
    static const TextEncoding& UTF8;
    static const TextEncoding& LATIN1;
    static const TextEncoding& UTF16LE;
    static const TextEncoding& UTF16BE;

    TextEncoding(const TextEncoding&) = delete;
    TextEncoding& operator=(const TextEncoding&) = delete;
    virtual ~TextEncoding() = default;

    // ---- on streams ----
    //
    // Writes the bytes of codePoint: one byte through writeByte (the streams' fast path),
    // longer sequences in one write. Nothing for a code point the encoding skips; ASCII
    // raises TextEncodingException "Character '<c>' cannot be encoded in ASCII format" for
    // code points above 127.
    virtual void encodeChar(int32_t codePoint, OutputStream& out) const;
    // Decodes the NUL-terminated text as UTF-8 and encodes every value in this encoding (a
    // null text writes nothing). On a malformed sequence the characters before it are
    // already written.
    virtual void encodeCString(const char* text, OutputStream& out) const;
    // Encodes every code unit of text (nothing for the null String).
    virtual void encodeString(const String& text, OutputStream& out) const;
    // Decodes one character, consuming exactly its bytes (and, for a malformed UTF-8
    // sequence, the bytes read before the fault was found). EOSException propagates when
    // the stream ends at the start of a character; malformed data raises
    // TextDecodingException.
    virtual DecodedChar decodeChar(InputStream& in) const = 0;
    // Decodes characters until the stream ends or maxChars (-1: no limit) are stored.
    // Code point 0 is dropped. The result is null when nothing was stored.
    virtual String readString(InputStream& in, int32_t maxChars) const;
    // Decodes characters until terminator or 0 (neither stored, both consumed), the end of
    // the stream or maxChars (-1: no limit) stored characters.
    virtual String readStringUntil(InputStream& in, int32_t terminator, int32_t maxChars) const;

    // ---- in memory: the same rules ----
    //
    // Writes the bytes of codePoint into out (MAX_ENCODED_BYTES of room) and returns their
    // count; 0 when the encoding writes nothing for it. ASCII raises as on a stream.
    virtual int32_t encodeChar(int32_t codePoint, uint8_t* out) const = 0;
    virtual DecodedChar decodeChar(ByteCursor& bytes) const = 0;
    String readString(ByteCursor& bytes, int32_t maxChars) const;
    String readStringUntil(ByteCursor& bytes, int32_t terminator, int32_t maxChars) const;

    // Bytes per code unit: 2 for UTF-16, 1 for the others.
    int32_t getCodeUnitSize() const noexcept { return mCodeUnitSize; }
    virtual int32_t getMaxBytesPerChar() const noexcept = 0;
    // Bytes before the terminator (a 0 code unit) of a text in this encoding.
    virtual int32_t getCStringByteLength(const void* text) const noexcept;

protected:
    explicit constexpr TextEncoding(int32_t codeUnitSize) noexcept : mCodeUnitSize(codeUnitSize) {}

private:
    // A class constant read by the builders without a virtual call.
    const int32_t mCodeUnitSize;
};

class ASCIIEncoding final : public TextEncoding
{
public:
    constexpr ASCIIEncoding() noexcept : TextEncoding(1) {}
    using TextEncoding::encodeChar;
    int32_t encodeChar(int32_t codePoint, uint8_t* out) const override;
    DecodedChar decodeChar(InputStream& in) const override;
    DecodedChar decodeChar(ByteCursor& bytes) const override;
    int32_t getMaxBytesPerChar() const noexcept override { return 1; }
};

class UTF8Encoding final : public TextEncoding
{
public:
    constexpr UTF8Encoding() noexcept : TextEncoding(1) {}
    using TextEncoding::encodeChar;
    int32_t encodeChar(int32_t codePoint, uint8_t* out) const override;
    DecodedChar decodeChar(InputStream& in) const override;
    DecodedChar decodeChar(ByteCursor& bytes) const override;
    int32_t getMaxBytesPerChar() const noexcept override { return 4; }
};

class Latin1Encoding final : public TextEncoding
{
public:
    constexpr Latin1Encoding() noexcept : TextEncoding(1) {}
    using TextEncoding::encodeChar;
    int32_t encodeChar(int32_t codePoint, uint8_t* out) const override;
    DecodedChar decodeChar(InputStream& in) const override;
    DecodedChar decodeChar(ByteCursor& bytes) const override;
    // Kept at 4 like UTF-8: callers size buffers with it.
    int32_t getMaxBytesPerChar() const noexcept override { return 4; }
};

class UTF16Encoding final : public TextEncoding
{
public:
    // bigEndian false: least significant byte first.
    explicit constexpr UTF16Encoding(bool bigEndian) noexcept : TextEncoding(2), mBigEndian(bigEndian) {}
    using TextEncoding::encodeChar;
    int32_t encodeChar(int32_t codePoint, uint8_t* out) const override;
    DecodedChar decodeChar(InputStream& in) const override;
    DecodedChar decodeChar(ByteCursor& bytes) const override;
    int32_t getMaxBytesPerChar() const noexcept override { return 2; }
    int32_t getCStringByteLength(const void* text) const noexcept override;
    bool isBigEndian() const noexcept { return mBigEndian; }

private:
    const bool mBigEndian;
};

} // namespace base::core
