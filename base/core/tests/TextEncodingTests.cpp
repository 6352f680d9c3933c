/*
 * Tests TextEncoding's five encodings by decoding and encoding one character at a time and by
 * reading and writing whole texts. Most decoding checks run twice through overBothSources, once on
 * a ByteCursor and once on a MemoryInputStream, and compare the values, the failure message and
 * the bytes left, so both source kinds must consume exactly the same bytes even when decoding
 * fails. Encoding is checked into a fixed array and onto a VectorOutputStream the same way.
 * Helpers turn results into plain vectors so each case is one table row.
 */
#include "base/core/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/VectorOutputStream.h"

using namespace base::core;

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<int32_t>;

// Two overloads give decodeAll and the tests one way to ask how many bytes are unread on either
// source.
size_t remainingOf(const TextEncoding::ByteCursor& cursor)
{
    return cursor.remaining();
}

size_t remainingOf(MemoryInputStream& stream)
{
    return static_cast<size_t>(stream.getLength() - stream.getPosition());
}

// Runs body(source) over the bytes twice: through a ByteCursor (the form String construction
// uses) and through an InputStream (the form the text readers use). Both must decode the same
// characters, fail the same way and leave the same bytes unread.
template <class Body>
void overBothSources(const Bytes& bytes, Body body)
{
    {
        SCOPED_TRACE("in memory");
        TextEncoding::ByteCursor cursor(bytes.data(), bytes.size());
        body(cursor);
    }
    {
        SCOPED_TRACE("on a stream");
        MemoryInputStream stream(bytes.data(), bytes.size());
        body(stream);
    }
}

// Every value decoded from the source, or the failure's message, and how many bytes were left.
struct DecodeResult
{
    Values values;
    std::string error;
    size_t left = 0;
};

template <class Source>
DecodeResult decodeAll(const TextEncoding& encoding, Source& source)
{
    // Decodes until the source is empty, recording each value and a second one when the character
    // carries it; on the first TextDecodingException it stops and keeps the message. The unread
    // count is taken after either ending, so it shows how much a failed character consumed.
    DecodeResult result;
    try {
        while (remainingOf(source) > 0) {
            const DecodedChar c = encoding.decodeChar(source);
            result.values.push_back(c.codePoint);
            // When hasSecond is false the second field must be 0.
            if (c.hasSecond)
                result.values.push_back(c.second);
            else
                EXPECT_EQ(c.second, 0);
        }
    } catch (const TextDecodingException& e) {
        result.error = e.getMessage().toUtf8();
    }
    result.left = remainingOf(source);
    return result;
}

DecodeResult decodeBytes(const TextEncoding& encoding, const Bytes& bytes)
{
    TextEncoding::ByteCursor cursor(bytes.data(), bytes.size());
    return decodeAll(encoding, cursor);
}

Bytes encode(const TextEncoding& encoding, int32_t codePoint)
{
    // MAX_ENCODED_BYTES bounds any one character; the returned count, which can be 0, sets how
    // many bytes are kept.
    uint8_t out[TextEncoding::MAX_ENCODED_BYTES];
    const int32_t n = encoding.encodeChar(codePoint, out);
    return Bytes(out, out + n);
}

// Same as encode but through the OutputStream overload, so both overloads are checked against one
// row.
Bytes encodeOnStream(const TextEncoding& encoding, int32_t codePoint)
{
    Bytes out;
    VectorOutputStream stream(out);
    encoding.encodeChar(codePoint, stream);
    return out;
}

// Lists charAt values, one entry per character of the String.
Values unitsOf(const String& s)
{
    Values out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(s.charAt(i));
    return out;
}

struct DecodeCase
{
    const char* name;
    const TextEncoding* encoding;
    Bytes bytes;
    Values values;
    const char* error;  // "" when decoding succeeds
    // Bytes still unread after the last value or the failure.
    size_t left;
};

TEST(TextEncodingTest, Decode)
{
    const TextEncoding* utf8 = &TextEncoding::UTF8;
    const TextEncoding* le = &TextEncoding::UTF16LE;
    const TextEncoding* be = &TextEncoding::UTF16BE;
    // The UTF-8 decoder takes overlong forms, surrogates and lead bytes up to 0xF7, giving values
    // up to 0x1FFFFF. On a bad continuation byte it still consumes the whole length the lead byte
    // announces: after 0xE2 all three bytes go, after 0xC3 two go and one is left. A stray
    // continuation or a lead of 0xF8 or above consumes just that byte. ASCII errors name the byte
    // in hex, and Latin-1 returns the byte values unchanged.
    const DecodeCase cases[] = {
        {"utf8 two bytes", utf8, {0xC3, 0xA9}, {0xE9}, "", 0},
        {"utf8 overlong zero", utf8, {0xC0, 0x80}, {0}, "", 0},
        {"utf8 surrogate", utf8, {0xED, 0xA0, 0x80}, {0xD800}, "", 0},
        {"utf8 beyond unicode", utf8, {0xF4, 0x90, 0x80, 0x80}, {0x110000}, "", 0},
        {"utf8 lead F7", utf8, {0xF7, 0xBF, 0xBF, 0xBF}, {0x1FFFFF}, "", 0},
        {"utf8 four bytes", utf8, {0x41, 0xF0, 0x9F, 0x98, 0x80}, {0x41, 0x1F600}, "", 0},
        {"utf8 stray continuation", utf8, {0x41, 0x80, 0x42}, {0x41}, "Invalid UTF8 encoding", 1},
        {"utf8 lead F8", utf8, {0xF8, 0x80}, {}, "Invalid UTF8 encoding", 1},
        {"utf8 lead FF", utf8, {0xFF}, {}, "Invalid UTF8 encoding", 0},
        {"utf8 truncated", utf8, {0xE2, 0x82}, {}, "Unexpected end of string", 0},
        {"utf8 truncated two", utf8, {0xC3}, {}, "Unexpected end of string", 0},
        {"utf8 bad middle consumes all", utf8, {0xE2, 0x41, 0x42}, {}, "Invalid UTF8 encoding", 0},
        {"utf8 bad second of two", utf8, {0xC3, 0x41, 0x42}, {}, "Invalid UTF8 encoding", 1},
        {"utf8 bad last of four", utf8, {0xF0, 0x9F, 0x98, 0x41}, {}, "Invalid UTF8 encoding", 0},
        {"utf16le pair", le, {0x3D, 0xD8, 0x00, 0xDE}, {0x1F600}, "", 0},
        {"utf16le unpaired high", le, {0x3D, 0xD8, 0x41, 0x00}, {0xD83D, 0x41}, "", 0},
        {"utf16le high at end", le, {0x3D, 0xD8}, {0xD83D}, "", 0},
        {"utf16le lone low", le, {0x00, 0xDC}, {0xDC00}, "", 0},
        {"utf16le plain", le, {0x41, 0x00, 0xE9, 0x00}, {0x41, 0xE9}, "", 0},
        {"utf16be pair", be, {0xD8, 0x3D, 0xDE, 0x00}, {0x1F600}, "", 0},
        {"utf16be two highs", be, {0xD8, 0x3D, 0xD8, 0x3D}, {0xD83D, 0xD83D}, "", 0},
        {"ascii", &TextEncoding::ASCII, {0x41, 0x7F, 0x00}, {0x41, 0x7F, 0}, "", 0},
        {"ascii 80", &TextEncoding::ASCII, {0x41, 0x80, 0x42}, {0x41}, "Invalid ASCII byte: 80", 1},
        {"ascii FF", &TextEncoding::ASCII, {0xFF}, {}, "Invalid ASCII byte: FF", 0},
        {"latin1", &TextEncoding::LATIN1, {0x41, 0xE9, 0xFF, 0x80}, {0x41, 0xE9, 0xFF, 0x80}, "", 0},
    };
    for (const DecodeCase& c : cases) {
        // Each case runs on both source kinds; the name marks which case failed.
        overBothSources(c.bytes, [&](auto& source) {
            const DecodeResult r = decodeAll(*c.encoding, source);
            EXPECT_EQ(r.values, c.values) << c.name;
            EXPECT_EQ(r.error, c.error) << c.name;
            EXPECT_EQ(r.left, c.left) << c.name;
        });
    }
}

TEST(TextEncodingTest, EndOfDataAtACharacterStartIsEndOfStream)
{
    for (const TextEncoding* encoding : {&TextEncoding::UTF8, &TextEncoding::ASCII, &TextEncoding::LATIN1,
                                         &TextEncoding::UTF16LE, &TextEncoding::UTF16BE}) {
        // With no bytes at all, each encoding throws EOSException rather than a decoding error.
        overBothSources({}, [&](auto& empty) { EXPECT_THROW(encoding->decodeChar(empty), EOSException); });
    }
    // Half a UTF-16 unit is the end of the data too, not a decoding error.
    overBothSources({0x41}, [](auto& half) { EXPECT_THROW(TextEncoding::UTF16LE.decodeChar(half), EOSException); });
}

TEST(TextEncodingTest, Encode)
{
    struct Case { const TextEncoding* encoding; int32_t codePoint; Bytes bytes; };
    // UTF-8 writes nothing for values outside 0 to 0x10FFFF, Latin-1 writes 0x3F for a value it
    // cannot hold, and UTF-16 splits values from 0x10000 into a pair.
    const Case cases[] = {
        {&TextEncoding::UTF8, 0x41, {0x41}},
        {&TextEncoding::UTF8, 0, {0x00}},
        {&TextEncoding::UTF8, 0xE9, {0xC3, 0xA9}},
        {&TextEncoding::UTF8, 0x7FF, {0xDF, 0xBF}},
        {&TextEncoding::UTF8, 0x20AC, {0xE2, 0x82, 0xAC}},
        {&TextEncoding::UTF8, 0xD800, {0xED, 0xA0, 0x80}},
        {&TextEncoding::UTF8, 0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {&TextEncoding::UTF8, 0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {&TextEncoding::UTF8, 0x110000, {}},
        {&TextEncoding::UTF8, -1, {}},
        {&TextEncoding::UTF16BE, 0x1F600, {0xD8, 0x3D, 0xDE, 0x00}},
        {&TextEncoding::UTF16LE, 0x1F600, {0x3D, 0xD8, 0x00, 0xDE}},
        {&TextEncoding::UTF16LE, 0xE9, {0xE9, 0x00}},
        {&TextEncoding::UTF16BE, 0xFFFF, {0xFF, 0xFF}},
        {&TextEncoding::UTF16BE, 0x10000, {0xD8, 0x00, 0xDC, 0x00}},
        {&TextEncoding::LATIN1, 0xE9, {0xE9}},
        {&TextEncoding::LATIN1, 0x20AC, {0x3F}},
        {&TextEncoding::LATIN1, -1, {0x3F}},
        {&TextEncoding::ASCII, 0x7F, {0x7F}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(*c.encoding, c.codePoint), c.bytes) << std::hex << c.codePoint;
        EXPECT_EQ(encodeOnStream(*c.encoding, c.codePoint), c.bytes) << std::hex << c.codePoint;
    }
}

TEST(TextEncodingTest, AsciiRejectsWhatItCannotEncode)
{
    for (int32_t codePoint : {0x80, 0xE9, -1}) {
        StringBuilder expected;
        // The message quotes the character itself, so the expected text is built with appendChar.
        expected.append("Character '").appendChar(codePoint).append("' cannot be encoded in ASCII format");
        try {
            encode(TextEncoding::ASCII, codePoint);
            ADD_FAILURE() << codePoint;
        } catch (const TextEncodingException& e) {
            EXPECT_EQ(e.getMessage(), expected.toString());
        }
        Bytes written;
        VectorOutputStream stream(written);
        try {
            TextEncoding::ASCII.encodeChar(codePoint, stream);
            ADD_FAILURE() << codePoint;
        } catch (const TextEncodingException& e) {
            EXPECT_EQ(e.getMessage(), expected.toString());
        }
        // A refused character leaves the stream untouched.
        EXPECT_TRUE(written.empty());
    }
}

TEST(TextEncodingTest, EncodeTextOnAStream)
{
    struct Case { const char* name; const TextEncoding* encoding; const char* cString; Values units; Bytes bytes; };
    const Case cases[] = {
        // A four-byte UTF-8 sequence becomes a surrogate pair.
        {"c string to utf16le", &TextEncoding::UTF16LE, "a\xF0\x9F\x98\x80", {}, {0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
        // The overlong form of 0 is decoded as 0 and written as a plain 0.
        {"c string overlong zero", &TextEncoding::UTF8, "\xC0\x80z", {}, {0x00, 0x7A}},
        {"c string to latin1", &TextEncoding::LATIN1, "\xE2\x82\xAC!", {}, {0x3F, 0x21}},
        {"null c string", &TextEncoding::UTF8, nullptr, {}, {}},
        {"string to utf8", &TextEncoding::UTF8, nullptr, {0xE9, 0x110000, 0x41}, {0xC3, 0xA9, 0x41}},
        {"string to utf16be", &TextEncoding::UTF16BE, nullptr, {0x1F600}, {0xD8, 0x3D, 0xDE, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes written;
        VectorOutputStream stream(written);
        // C string rows, and the row with neither input, go to encodeCString, which writes nothing
        // for a null pointer; the other rows become a String through appendChar and go to
        // encodeString, where UTF-8 drops the 0x110000 unit.
        if (c.cString != nullptr || c.units.empty()) {
            c.encoding->encodeCString(c.cString, stream);
        } else {
            StringBuilder text;
            for (int32_t unit : c.units)
                text.appendChar(unit);
            c.encoding->encodeString(text.toString(), stream);
        }
        EXPECT_EQ(written, c.bytes) << c.name;
    }

    Bytes written;
    VectorOutputStream stream(written);
    // The null String writes no bytes, not even a terminator.
    TextEncoding::UTF8.encodeString(String(), stream);
    EXPECT_TRUE(written.empty());
}

TEST(TextEncodingTest, RoundTripThroughEveryUnicodeEncoding)
{
    // One value at each edge of the UTF-8 byte lengths and of the 16-bit range, up to the largest
    // code point.
    const Values text = {0x41, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF};
    for (const TextEncoding* encoding : {&TextEncoding::UTF8, &TextEncoding::UTF16LE, &TextEncoding::UTF16BE}) {
        Bytes bytes;
        for (int32_t cp : text) {
            const Bytes one = encode(*encoding, cp);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        // The concatenated bytes are decoded in one pass, so each encoding must also find where
        // one character ends and the next begins.
        const DecodeResult r = decodeBytes(*encoding, bytes);
        EXPECT_EQ(r.values, text);
        EXPECT_EQ(r.error, "");
    }
}

TEST(TextEncodingTest, Properties)
{
    EXPECT_EQ(TextEncoding::UTF8.getCodeUnitSize(), 1);
    EXPECT_EQ(TextEncoding::ASCII.getCodeUnitSize(), 1);
    EXPECT_EQ(TextEncoding::LATIN1.getCodeUnitSize(), 1);
    EXPECT_EQ(TextEncoding::UTF16LE.getCodeUnitSize(), 2);
    EXPECT_EQ(TextEncoding::UTF16BE.getCodeUnitSize(), 2);
    EXPECT_EQ(TextEncoding::UTF8.getMaxBytesPerChar(), 4);
    EXPECT_EQ(TextEncoding::ASCII.getMaxBytesPerChar(), 1);
    EXPECT_EQ(TextEncoding::LATIN1.getMaxBytesPerChar(), 4);
    EXPECT_EQ(TextEncoding::UTF16LE.getMaxBytesPerChar(), 2);
    // The byte length runs up to the terminator and leaves it out: three bytes here, and three
    // units of two bytes in the UTF-16LE case.
    EXPECT_EQ(TextEncoding::UTF8.getCStringByteLength("a\xC3\xA9"), 3);
    EXPECT_EQ(TextEncoding::UTF16LE.getCStringByteLength(u"ab\x0100"), 6);  // 0x0100 has a 0 byte
    EXPECT_EQ(TextEncoding::UTF16BE.getCStringByteLength(u""), 0);
}

TEST(TextEncodingTest, ReadString)
{
    struct Case { const TextEncoding* encoding; Bytes bytes; int32_t maxChars; Values expected; size_t left; };
    // A maximum of -1 means no limit, and the maximum counts characters, not bytes. A zero
    // character is skipped, and the text read from no bytes is null.
    const Case cases[] = {
        {&TextEncoding::UTF8, {0x61, 0x00, 0x62}, -1, {0x61, 0x62}, 0},  // a NUL is dropped
        {&TextEncoding::UTF8, {0x61, 0x62, 0x63}, 2, {0x61, 0x62}, 1},
        {&TextEncoding::UTF8, {0x61, 0x62}, 0, {}, 2},
        {&TextEncoding::UTF8, {}, -1, {}, 0},
        // An unpaired high surrogate and the unit after it are two characters; the second
        // is dropped when the maximum leaves no room for it.
        {&TextEncoding::UTF16BE, {0xD8, 0x3D, 0x00, 0x41}, -1, {0xD83D, 0x41}, 0},
        {&TextEncoding::UTF16BE, {0xD8, 0x3D, 0x00, 0x41, 0x00, 0x42}, 1, {0xD83D}, 2},
        {&TextEncoding::UTF16BE, {0xD8, 0x3D, 0x00, 0x00, 0x00, 0x42}, -1, {0xD83D, 0x42}, 0},
    };
    for (const Case& c : cases) {
        overBothSources(c.bytes, [&](auto& source) {
            // Each row also checks how many bytes remain, so a dropped character still shows as
            // consumed.
            const String text = c.encoding->readString(source, c.maxChars);
            EXPECT_EQ(unitsOf(text), c.expected);
            EXPECT_EQ(text.isNull(), c.expected.empty());
            EXPECT_EQ(remainingOf(source), c.left);
        });
    }
}

TEST(TextEncodingTest, ReadStringOutgrowsItsScratchArray)
{
    Bytes bytes;
    // The letters cycle, so a misplaced character shows at its index.
    for (int i = 0; i < 10000; ++i)
        bytes.push_back(static_cast<uint8_t>('a' + i % 26));
    overBothSources(bytes, [](auto& source) {
        // All 10000 characters must arrive in order from a single call.
        const String text = TextEncoding::UTF8.readString(source, -1);
        ASSERT_EQ(text.length(), 10000);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ(text.charAt(i), 'a' + i % 26) << i;
    });
    overBothSources(bytes, [](auto& source) {
        // A limit of 4097 characters stops exactly there, leaving 5903 bytes.
        EXPECT_EQ(TextEncoding::UTF8.readString(source, 4097).length(), 4097);
        EXPECT_EQ(remainingOf(source), 10000u - 4097u);
    });
}

TEST(TextEncodingTest, ReadStringPropagatesDecodingErrors)
{
    overBothSources({0x61, 0xC3}, [](auto& source) {
        // 'a' decodes, then the lone 0xC3 runs out of bytes; readString passes the failure on
        // instead of returning the 'a'.
        EXPECT_THROW(TextEncoding::UTF8.readString(source, -1), TextDecodingException);
    });
    overBothSources({0x61, 0xE2, 0x41, 0x42, 0x0A, 0x63}, [](auto& source) {
        // The line reader stops at the failure; the 0x0A and the byte after it are still unread.
        EXPECT_THROW(TextEncoding::UTF8.readStringUntil(source, 10, -1), TextDecodingException);
        EXPECT_EQ(remainingOf(source), 2u);  // the bad sequence is consumed whole
    });
}

TEST(TextEncodingTest, ReadStringUntil)
{
    struct Case { const TextEncoding* encoding; Bytes bytes; int32_t terminator; int32_t maxChars; Values expected; size_t left; };
    // The terminator and a zero both end the text and are consumed but not returned; a limit stops
    // before the next character, which stays unread. In the UTF-16LE rows an unpaired high
    // surrogate takes the next unit along: a following line feed still ends the text, and with a
    // limit of 1 the taken 'A' is consumed and dropped, leaving 2 bytes.
    const Case cases[] = {
        // A line: the carriage return stays, the line feed is consumed, the rest is left.
        {&TextEncoding::UTF8, {0x61, 0x62, 0x0D, 0x0A, 0x63, 0x64}, 10, -1, {0x61, 0x62, 0x0D}, 2},
        {&TextEncoding::UTF8, {0x61, 0x00, 0x62}, 10, -1, {0x61}, 1},  // 0 ends the text too
        {&TextEncoding::UTF8, {0x61, 0x62}, 10, -1, {0x61, 0x62}, 0},  // the end of the data
        {&TextEncoding::UTF8, {0x61, 0x62, 0x63}, 10, 2, {0x61, 0x62}, 1},
        {&TextEncoding::UTF8, {0x0A}, 10, -1, {}, 0},
        {&TextEncoding::UTF16LE, {0x3D, 0xD8, 0x0A, 0x00, 0x41, 0x00}, 10, -1, {0xD83D}, 2},
        {&TextEncoding::UTF16LE, {0x3D, 0xD8, 0x41, 0x00, 0x42, 0x00}, 10, 1, {0xD83D}, 2},
    };
    for (const Case& c : cases) {
        overBothSources(c.bytes, [&](auto& source) {
            const String text = c.encoding->readStringUntil(source, c.terminator, c.maxChars);
            EXPECT_EQ(unitsOf(text), c.expected);
            // An empty line is the null text, as every empty result is.
            EXPECT_EQ(text.isNull(), c.expected.empty());
            EXPECT_EQ(remainingOf(source), c.left);
        });
    }
}

} // namespace
