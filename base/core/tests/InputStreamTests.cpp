/*
 * Exercises the binary and text readers of the input streams. Every writer of VectorOutputStream
 * is read back through an in-memory stream and through TricklingInputStream, which hands out a
 * limited number of bytes per read and reports no position or length. Further cases pin down the
 * byte-order rule, the end-of-stream and bad-value errors, and the length-prefixed String form
 * with its ASCII and UTF-16 headers. They also check how the String body buffer is chosen among a
 * stack buffer, the thread's ThreadStackAllocator and a growing heap buffer. The last group covers
 * line, char and text readers over UTF-8 and UTF-16.
 */
#include "base/core/InputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/ThreadStackAllocator.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "support/RecordingStreams.h"

using namespace base::core;
using zelvor_test::Bytes;
using zelvor_test::TricklingInputStream;

namespace {

// Builds a String one code point at a time through appendChar, so supplementary values such as
// 0x1F600 and a lone 0xD800 can be given exactly; the tests use it for the texts they expect.
String textOf(std::initializer_list<int32_t> codePoints) {
    StringBuilder builder;
    for (int32_t cp : codePoints) {
        builder.appendChar(cp);
    }
    return builder.toString();
}

// Equal only when the lengths match and every unit from charAt matches, so surrogates and unpaired
// units are compared one by one.
bool sameText(const String& a, const String& b) {
    if (a.length() != b.length()) {
        return false;
    }
    for (int32_t i = 0; i < a.length(); ++i) {
        if (a.charAt(i) != b.charAt(i)) {
            return false;
        }
    }
    return true;
}

// Encodes each unit from charAt on its own, with n being that unit's byte count (at most
// MAX_ENCODED_BYTES); the result only serves as readable text in failure messages.
std::string utf8(const String& text) {
    std::string out;
    for (int32_t i = 0; i < text.length(); ++i) {
        uint8_t bytes[TextEncoding::MAX_ENCODED_BYTES];
        const int32_t n = TextEncoding::UTF8.encodeChar(text.charAt(i), bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    return out;
}

// Taking the bit pattern with memcpy lets a test tell -0.0 from 0.0 and check a NaN payload, which
// == cannot do.
uint32_t floatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

uint64_t doubleBits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The reverse direction, used to build a NaN with a payload to write.
float floatFromBits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double doubleFromBits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- round trip of the whole vocabulary ---------------------------------------------

enum class SourceKind { Whole, OneBytePerRead };

// One run of the round trip: the byte order given to both writer and reader, and whether the
// reader sees the whole buffer at once or one byte per underlying read.
struct RoundTripParam {
    EndianMode mode;
    SourceKind source;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripParam> {};

const String kAscii("plain text");
// Mixes a Latin-1 letter, a BMP symbol, a supplementary code point and a lone high surrogate; each
// must come back unchanged through writeString and readString.
const String kWide = textOf({'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 'z'});

// Writes one value of each kind in a fixed order that readEverything mirrors call for call. The
// unsuffixed writers follow the stream's mode, while the BE, LE and Native ones fix their own
// order, so the round trip holds in both modes. The last three writes spell optional int32 values
// by hand: a presence byte, then the value.
void writeEverything(OutputStream& out) {
    out.writeByte(0xAB);
    out.writeBool(true);
    out.writeBool(false);
    out.writeInt16(std::numeric_limits<int16_t>::min());
    out.writeInt16(-1);
    out.writeInt16BE(0x1234);
    out.writeInt16LE(0x1234);
    out.writeInt16Native(-300);
    out.writeInt32(std::numeric_limits<int32_t>::min());
    out.writeInt32(std::numeric_limits<int32_t>::max());
    out.writeInt32BE(0x01020304);
    out.writeInt32LE(0x01020304);
    out.writeInt32Native(-5);
    out.writeInt64(std::numeric_limits<int64_t>::min());
    out.writeInt64BE(0x0102030405060708);
    out.writeInt64LE(-2);
    out.writeInt64Native(7);
    out.writeFloat(-0.0f);
    out.writeFloat(floatFromBits(0x7FC00123));  // NaN with a payload
    out.writeFloatBE(std::numeric_limits<float>::infinity());
    out.writeFloatLE(1.5f);
    out.writeFloatNative(-2.25f);
    out.writeDouble(1e-300);
    out.writeDouble(doubleFromBits(0xFFF8000000000042ull));
    out.writeDoubleBE(-0.0);
    out.writeDoubleLE(3.0);
    out.writeDoubleNative(4.5);
    out.writeString(kAscii);
    out.writeString(kWide);
    out.writeString(String());
    out.writeBool(true);  // optional int32, present
    out.writeInt32(42);
    out.writeBool(false);  // optional int32, absent
}

// Reads back in exactly the write order, so a single wrong width shifts every later read. The
// closing readByte proves that nothing was left unread.
void readEverything(InputStream& in) {
    EXPECT_EQ(in.readByte(), 0xAB);
    EXPECT_TRUE(in.readBool());
    EXPECT_FALSE(in.readBool());
    EXPECT_EQ(in.readInt16(), std::numeric_limits<int16_t>::min());
    EXPECT_EQ(in.readInt16(), -1);
    EXPECT_EQ(in.readInt16BE(), 0x1234);
    EXPECT_EQ(in.readInt16LE(), 0x1234);
    EXPECT_EQ(in.readInt16Native(), -300);
    EXPECT_EQ(in.readInt32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(in.readInt32(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(in.readInt32BE(), 0x01020304);
    EXPECT_EQ(in.readInt32LE(), 0x01020304);
    EXPECT_EQ(in.readInt32Native(), -5);
    EXPECT_EQ(in.readInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(in.readInt64BE(), 0x0102030405060708);
    EXPECT_EQ(in.readInt64LE(), -2);
    EXPECT_EQ(in.readInt64Native(), 7);
    // Compared by bits, because -0.0f == 0.0f would also pass if the sign had been lost.
    EXPECT_EQ(floatBits(in.readFloat()), floatBits(-0.0f));
    EXPECT_EQ(floatBits(in.readFloat()), 0x7FC00123u);
    EXPECT_EQ(in.readFloatBE(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(in.readFloatLE(), 1.5f);
    EXPECT_EQ(in.readFloatNative(), -2.25f);
    EXPECT_EQ(in.readDouble(), 1e-300);
    EXPECT_EQ(doubleBits(in.readDouble()), 0xFFF8000000000042ull);
    EXPECT_EQ(doubleBits(in.readDoubleBE()), doubleBits(-0.0));
    EXPECT_EQ(in.readDoubleLE(), 3.0);
    EXPECT_EQ(in.readDoubleNative(), 4.5);
    EXPECT_TRUE(sameText(in.readString(), kAscii));
    EXPECT_TRUE(sameText(in.readString(), kWide));
    // An empty String() that was written comes back as a null String.
    EXPECT_TRUE(in.readString().isNull());
    EXPECT_EQ(in.readOptionalInt32(), std::optional<int32_t>(42));
    EXPECT_EQ(in.readOptionalInt32(), std::nullopt);
    EXPECT_THROW(in.readByte(), EOSException);
}

// The same bytes go through four readers; the trickling source makes every multi-byte value and
// string body cross read boundaries.
TEST_P(RoundTripTest, EveryTypeReadsBackAsWritten) {
    const RoundTripParam p = GetParam();
    Bytes bytes;
    VectorOutputStream out(bytes, nullptr, p.mode);
    writeEverything(out);

    SmartPtr<InputStream> in;
    // Either stream is used only through the InputStream base, so readEverything cannot tell them
    // apart.
    if (p.source == SourceKind::Whole) {
        in = new VectorInputStream(bytes, nullptr, p.mode);
    } else {
        in = new TricklingInputStream(bytes, 1, p.mode);
    }
    readEverything(*in);
}

INSTANTIATE_TEST_SUITE_P(Orders, RoundTripTest,
                         ::testing::Values(RoundTripParam{BigEndian, SourceKind::Whole},
                                           RoundTripParam{LittleEndian, SourceKind::Whole},
                                           RoundTripParam{BigEndian, SourceKind::OneBytePerRead},
                                           RoundTripParam{LittleEndian, SourceKind::OneBytePerRead}),
                         [](const auto& info) {
                             // Names such as BigEndianOneBytePerRead identify the failing
                             // combination in the test output.
                             return std::string(info.param.mode == BigEndian ? "BigEndian" : "LittleEndian") +
                                    (info.param.source == SourceKind::Whole ? "Whole" : "OneBytePerRead");
                         });

// ---- fixed-width readers -------------------------------------------------------------

TEST(InputStreamTest, AnyModeOtherThanZeroReadsLittleEndian) {
    // Read in little-endian order, 01 00 00 00 is 1 and 01 00 is 1; a mode of 7, which is neither
    // named mode, must give these values.
    const Bytes bytes{1, 0, 0, 0, 1, 0};
    MemoryInputStream in(bytes.data(), bytes.size(), nullptr, static_cast<EndianMode>(7));
    EXPECT_EQ(in.readInt32(), 1);
    EXPECT_EQ(in.readInt16(), 1);
}

// Three bytes cannot make an int32: the read throws, and the three bytes stay consumed, so the
// next readByte also meets the end.
TEST(InputStreamTest, EndInsideAValueRaisesEndOfStreamAndConsumesWhatCame) {
    const Bytes bytes{1, 2, 3};
    VectorInputStream in(bytes);
    try {
        in.readInt32();
        FAIL() << "expected EOSException";
    } catch (const EOSException& e) {
        EXPECT_EQ(e.getMessage().compare("End of stream"), 0);
    }
    EXPECT_THROW(in.readByte(), EOSException);
}

TEST(InputStreamTest, BoolAndPresenceBytesAboveOneAreRejected) {
    // Trace: 2 fails readBool; 0 is an absent optional and costs one byte; 1 followed by 00 00 00
    // 09 gives 9 in the default big-endian order; 5 as a presence byte is rejected.
    const Bytes bytes{2, 0, 1, 0, 0, 0, 9, 5};
    MemoryInputStream in(bytes.data(), bytes.size());
    try {
        in.readBool();
        FAIL() << "expected IOException";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().compare("Unexpected value for bool"), 0);
    }
    EXPECT_EQ(in.readOptionalInt32(), std::nullopt);
    EXPECT_EQ(in.getPosition(), 2u);  // an absent value costs one byte
    EXPECT_EQ(in.readOptionalInt32(), std::optional<int32_t>(9));
    EXPECT_THROW(in.readOptionalInt32(), IOException);
}

TEST(InputStreamTest, UnsupportedOperationsOfTheBaseRaise) {
    // An empty trickling source has no position, length or seeking, so these calls reach the base
    // class's versions, which throw IOException.
    TricklingInputStream in(Bytes{}, 1);
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Position is not supported", [&] { in.getPosition(); }},
        {"Length is not supported", [&] { in.getLength(); }},
        {"Seeking is not supported", [&] { in.seek(0); }},
    };
    // Each call must throw. Reaching ADD_FAILURE means the call returned, and the message of the
    // exception is checked word for word.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().compare(c.message), 0) << c.message;
        }
    }
    EXPECT_FALSE(in.hasPosition());
    EXPECT_FALSE(in.hasLength());
    EXPECT_FALSE(in.canSeek());
    // The query methods answer false, and available() answers 0, without throwing.
    EXPECT_EQ(in.available(), 0u);
}

TEST(InputStreamTest, SkipReadsInPiecesOfAtMost1024Bytes) {
    // The source would give up to 5000 bytes per read, yet skipping 2999 bytes never requests more
    // than 1024 at once. One byte remains, so the second skip reaches the end.
    TricklingInputStream in(Bytes(3000, 7), 5000);
    in.skip(2999);
    EXPECT_EQ(in.largestRequest(), 1024u);
    EXPECT_EQ(in.readByte(), 7);
    EXPECT_THROW(in.skip(1), EOSException);
}

// ---- the String form -------------------------------------------------------------------

struct ReadStringCase {
    const char* name;
    EndianMode mode;
    Bytes bytes;
    String expected;
    // Stream position after readString: the 4 header bytes plus the whole declared body, including
    // any bytes after a code point 0.
    uint64_t consumed;
};

class ReadStringTest : public ::testing::TestWithParam<ReadStringCase> {};

// Checks both the decoded text and that exactly the header plus the declared body was consumed,
// never a byte more.
TEST_P(ReadStringTest, DecodesAndConsumesExactly) {
    const ReadStringCase& c = GetParam();
    MemoryInputStream in(c.bytes.data(), c.bytes.size(), nullptr, c.mode);
    const String text = in.readString();
    EXPECT_TRUE(sameText(text, c.expected)) << utf8(text);
    EXPECT_EQ(in.getPosition(), c.consumed);
}

// The four header bytes follow the stream's mode. A set top bit picks the UTF-16 form, whose count
// is in two-byte units read big-endian whatever the mode. Example: 80 00 00 01 00 E9 is one unit
// 0x00E9, consuming 6 bytes. A count of 0 gives a null String and leaves the 'x' unread.
const ReadStringCase kReadStringCases[] = {
    {"HeaderZero", BigEndian, {0, 0, 0, 0, 'x'}, String(), 4},
    {"HeaderUtf16Zero", BigEndian, {0x80, 0, 0, 0, 'x'}, String(), 4},
    {"AsciiLittleEndian", LittleEndian, {2, 0, 0, 0, 'H', 'i', '!'}, String("Hi"), 6},
    {"Utf16OneChar", BigEndian, {0x80, 0, 0, 1, 0x00, 0xE9}, textOf({0xE9}), 6},
    {"Utf16UnitsStayBigEndianOnLittleEndianStream", LittleEndian, {2, 0, 0, 0x80, 0xD8, 0x3D, 0xDE, 0x00},
     textOf({0x1F600}), 8},
    // The text ends at the first code point 0; the bytes behind it are consumed.
    {"AsciiEndsAtZero", BigEndian, {0, 0, 0, 3, 'A', 0, 'B', 'C'}, String("A"), 7},
    {"Utf16EndsAtZero", BigEndian, {0x80, 0, 0, 2, 0, 'A', 0, 0, 'C'}, String("A"), 8},
    {"LoneSurrogateKept", BigEndian, {0x80, 0, 0, 2, 0xD8, 0x00, 0x00, 0x41}, textOf({0xD800, 0x41}), 8},
};

// Case names become the test names.
INSTANTIATE_TEST_SUITE_P(Values, ReadStringTest, ::testing::ValuesIn(kReadStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStringFailureTest, NonAsciiByteInAsciiFormIsADecodingError) {
    // The ASCII form rejects a byte above 0x7F and names it in hex in the message.
    const Bytes bytes{0, 0, 0, 1, 0xE9};
    MemoryInputStream in(bytes.data(), bytes.size());
    try {
        in.readString();
        FAIL() << "expected TextDecodingException";
    } catch (const TextDecodingException& e) {
        EXPECT_EQ(e.getMessage().compare("Invalid ASCII byte: E9"), 0);
    }
}

TEST(ReadStringFailureTest, ShortBodyRaisesEndOfStream) {
    // The header announces 5 body bytes, but only 2 follow.
    const Bytes bytes{0, 0, 0, 5, 'a', 'b'};
    VectorInputStream in(bytes);
    EXPECT_THROW(in.readString(), EOSException);
}

// Bodies up to 1,024 bytes use a buffer on the stack; longer ones scratch
// memory. Both give the same text.
TEST(ReadStringScratchTest, BodiesAroundTheStackBufferSize) {
    // 1024 fills the stack buffer and 1025 is one past it. The last char checks the tail: for
    // 1025, index 1024 is 'a' + 1024 % 26 = 'a' + 10 = 'k'.
    for (const uint32_t count : {1024u, 1025u}) {
        SCOPED_TRACE(count);
        Bytes bytes{static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        for (uint32_t i = 0; i < count; ++i) {
            bytes.push_back(static_cast<uint8_t>('a' + i % 26));
        }
        VectorInputStream in(bytes);
        const String text = in.readString();
        ASSERT_EQ(text.length(), static_cast<int32_t>(count));
        EXPECT_EQ(text.charAt(0), 'a');
        EXPECT_EQ(text.charAt(static_cast<int32_t>(count) - 1), 'a' + (count - 1) % 26);
    }
}

// With a scratch allocator installed on the calling thread, as every Thread
// and the program's main thread have one.
class ReadStringScratchAllocatorTest : public ::testing::Test {
protected:
    // Installs the fixture's allocator as the thread's current one and keeps the previous one,
    // which TearDown restores so later tests see the thread as before.
    void SetUp() override {
        previous = ThreadStackAllocator::current();
        ThreadStackAllocator::setCurrent(&allocator);
    }
    void TearDown() override { ThreadStackAllocator::setCurrent(previous); }

    // True when nothing is held: an allocation of the newest block's whole size
    // still fits into it (a leftover byte would force a new block).
    bool allReleased() {
        const std::vector<int64_t> before = allocator.blockSizes();
        if (before.empty()) {
            return true;
        }
        allocator.allocate(before.back());
        const bool fitted = allocator.blockSizes() == before;
        // Gives the probe back, so the check leaves the allocator as it found it.
        allocator.release(before.back());
        return fitted;
    }

    // A big-endian header with the count (top bit clear, so the ASCII form), followed by a
    // repeating a..z body.
    static Bytes asciiString(uint32_t count) {
        Bytes bytes{static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        for (uint32_t i = 0; i < count; ++i) {
            bytes.push_back(static_cast<uint8_t>('a' + i % 26));
        }
        return bytes;
    }

    ThreadStackAllocator allocator;
    ThreadStackAllocator* previous = nullptr;
};

TEST_F(ReadStringScratchAllocatorTest, BodiesTakeScratchBlocksByTheirSizeAndSource) {
    const int64_t first = ThreadStackAllocator::DEFAULT_FIRST_BLOCK_SIZE;
    const struct {
        const char* name;
        uint32_t count;
        bool knownLength;
        std::vector<int64_t> blocks;
    } cases[] = {
        {"stack buffer", 1024, false, {}},
        {"scratch, length unknown", 1025, false, {first}},
        {"scratch, length known", 1025, true, {first}},
        {"scratch larger than the first block", 100000, true, {100000}},
        // Unconfirmed and above one chunk: the growing heap buffer, never the
        // declared size from the allocator.
        {"heap pieces", 100000, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh allocator per case makes blockSizes show only what this read took; the fixture's
        // allocator is put back at the end of each pass.
        ThreadStackAllocator fresh;
        ThreadStackAllocator::setCurrent(&fresh);
        const Bytes bytes = asciiString(c.count);
        String text;
        // MemoryInputStream knows its length, so the declared count can be checked against what
        // remains. TricklingInputStream, even when it gives the whole buffer in one read, cannot
        // tell its length.
        if (c.knownLength) {
            MemoryInputStream in(bytes.data(), bytes.size());
            text = in.readString();
        } else {
            TricklingInputStream in(bytes, bytes.size());
            text = in.readString();
        }
        ASSERT_EQ(text.length(), static_cast<int32_t>(c.count));
        EXPECT_EQ(text.charAt(static_cast<int32_t>(c.count) - 1), 'a' + (c.count - 1) % 26);
        EXPECT_EQ(fresh.blockSizes(), c.blocks);
        ThreadStackAllocator::setCurrent(&allocator);
    }
}

TEST_F(ReadStringScratchAllocatorTest, CorruptHeaderWithKnownLengthTakesNoScratch) {
    // The header announces far more than the 6 bytes that remain. Since the length is known, the
    // read fails with no scratch block created.
    const Bytes bytes{0x7F, 0xFF, 0xFF, 0xF0, 'a', 'b', 'c', 'd', 'e', 'f'};
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_THROW(in.readString(), EOSException);
    EXPECT_TRUE(allocator.blockSizes().empty());
}

TEST_F(ReadStringScratchAllocatorTest, ShortBodyGivesItsScratchBack) {
    // The header announces 2000 bytes, but only 1500 follow, delivered 700 at a time. After the
    // failure the first block still exists, but nothing in it is held.
    Bytes bytes = asciiString(2000);
    bytes.resize(4 + 1500);
    TricklingInputStream in(bytes, 700);
    EXPECT_THROW(in.readString(), EOSException);
    EXPECT_EQ(allocator.blockSizes(), std::vector<int64_t>{ThreadStackAllocator::DEFAULT_FIRST_BLOCK_SIZE});
    EXPECT_TRUE(allReleased());
}

// Scratch taken around the read (by an outer reader) stays where it is: the
// body's scratch is given back before the caller releases its own.
TEST_F(ReadStringScratchAllocatorTest, NestedScratchKeepsItsOrder) {
    // The outer 100 bytes sit at the start of the block. After the read, the next allocation must
    // land directly behind them, which shows the body's scratch was released in stack order.
    void* outer = allocator.allocate(100);
    const Bytes bytes = asciiString(3000);
    VectorInputStream in(bytes);
    EXPECT_EQ(in.readString().length(), 3000);
    EXPECT_EQ(static_cast<char*>(allocator.allocate(10)), static_cast<char*>(outer) + 100);
    allocator.release(10);
    allocator.release(100);
    EXPECT_TRUE(allReleased());
}

// 0x7FFFFFF0 announces almost 2 GiB; the stream holds 6 more bytes.
const Bytes kCorruptHeader{0x7F, 0xFF, 0xFF, 0xF0, 'a', 'b', 'c', 'd', 'e', 'f'};

TEST(ReadStringCorruptHeaderTest, StreamWithKnownLengthRejectsTheCountBeforeReadingTheBody) {
    MemoryInputStream in(kCorruptHeader.data(), kCorruptHeader.size());
    EXPECT_THROW(in.readString(), EOSException);
    EXPECT_EQ(in.getPosition(), 4u);
}

TEST(ReadStringCorruptHeaderTest, StreamWithoutLengthEndsInEndOfStreamAfterBoundedReads) {
    // Each read may hand out up to 1 MiB, yet no request exceeds kStringChunkBytes, and all 10
    // bytes are consumed before the end is reported.
    TricklingInputStream in(kCorruptHeader, 1u << 20);
    EXPECT_THROW(in.readString(), EOSException);
    EXPECT_LE(in.largestRequest(), AbstractInputStream::kStringChunkBytes);
    EXPECT_EQ(in.position, kCorruptHeader.size());
}

TEST(ReadStringCorruptHeaderTest, Utf16CountBeyondAnyStringEndsInEndOfStream) {
    // FF FF FF FF is the UTF-16 form with the largest count. The body is still fetched in bounded
    // chunks until the two remaining bytes run out.
    const Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 'a'};
    TricklingInputStream in(bytes, 1u << 20);
    EXPECT_THROW(in.readString(), EOSException);
    EXPECT_LE(in.largestRequest(), AbstractInputStream::kStringChunkBytes);
}

// A real text longer than one chunk still arrives whole from a stream that
// cannot tell its length.
TEST(ReadStringLargeTest, LongBodyFromStreamWithoutLength) {
    // 300000 units of 00 followed by C0..DF make 600000 body bytes, more than one chunk. Reads of
    // 70000 bytes split them unevenly, and the final readByte shows the body was consumed exactly.
    const uint32_t count = 300000;
    Bytes bytes{0x80, static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 8),
                static_cast<uint8_t>(count)};
    for (uint32_t i = 0; i < count; ++i) {
        bytes.push_back(0x00);
        bytes.push_back(static_cast<uint8_t>(0xC0 + i % 32));
    }
    TricklingInputStream in(bytes, 70000);
    const String text = in.readString();
    ASSERT_EQ(text.length(), static_cast<int32_t>(count));
    EXPECT_EQ(text.charAt(0), 0xC0);
    // 299999 % 32 = 31, so the last char is 0xDF.
    EXPECT_EQ(text.charAt(static_cast<int32_t>(count) - 1), 0xC0 + static_cast<int32_t>((count - 1) % 32));
    EXPECT_THROW(in.readByte(), EOSException);
}

// ---- text readers --------------------------------------------------------------------------

TEST(TextReaderTest, ReadLineKeepsCarriageReturnAndLeavesTheRest) {
    // With one byte per read, readLine must stop right after '\n' without reading ahead, so 'c'
    // comes next; the '\r' stays part of the line.
    TricklingInputStream in(zelvor_test::bytesOf("ab\r\ncd"), 1);
    const String line = in.readLine();
    EXPECT_EQ(line.compare("ab\r"), 0);
    EXPECT_EQ(in.readByte(), 'c');
}

TEST(TextReaderTest, ReadTextDropsNulAndStopsAtTheEnd) {
    // Code point 0 is dropped from the text instead of ending it; with -1 the text runs to the end
    // of the stream.
    const Bytes inBytes = Bytes{'a', 0, 'b'};
    VectorInputStream in(inBytes);
    EXPECT_EQ(in.readText(-1).compare("ab"), 0);
}

TEST(TextReaderTest, MultiByteUtf8FromOneBytePerRead) {
    // Two-, three- and four-byte UTF-8 sequences arrive one byte at a time. readTextUntil consumes
    // the '|' without returning it, so 'r' is next.
    TricklingInputStream in(zelvor_test::bytesOf("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|rest"), 1);
    const String text = in.readTextUntil('|', -1);
    EXPECT_TRUE(sameText(text, textOf({0xE9, 0x20AC, 0x1F600})));
    EXPECT_EQ(in.readByte(), 'r');
}

TEST(TextReaderTest, Utf16PairsAndUnpairedSurrogates) {
    // The little-endian units D83D and DE00 form one pair, giving 0x1F600.
    const Bytes pairedBytes = Bytes{0x3D, 0xD8, 0x00, 0xDE};
    VectorInputStream paired(pairedBytes);
    const DecodedChar c = paired.readChar(TextEncoding::UTF16LE);
    EXPECT_EQ(c.codePoint, 0x1F600);
    EXPECT_FALSE(c.hasSecond);

    // D83D followed by 0041 is no pair: the surrogate comes back as itself, and the unit already
    // read travels in second instead of being lost.
    const Bytes unpairedBytes = Bytes{0x3D, 0xD8, 0x41, 0x00};
    VectorInputStream unpaired(unpairedBytes);
    const DecodedChar d = unpaired.readChar(TextEncoding::UTF16LE);
    EXPECT_EQ(d.codePoint, 0xD83D);
    ASSERT_TRUE(d.hasSecond);
    EXPECT_EQ(d.second, 0x41);

    // A high surrogate at the end of the input comes back alone instead of failing.
    const Bytes atEndBytes = Bytes{0x3D, 0xD8};
    VectorInputStream atEnd(atEndBytes);
    EXPECT_EQ(atEnd.readChar(TextEncoding::UTF16LE).codePoint, 0xD83D);
}

TEST(TextReaderTest, MaxCharsLimitsAndLeavesTheRestUnread) {
    const Bytes inBytes = zelvor_test::bytesOf("abcdef");
    VectorInputStream in(inBytes);
    EXPECT_EQ(in.readText(3).compare("abc"), 0);
    EXPECT_EQ(in.readByte(), 'd');
}

TEST(TextReaderTest, TruncatedUtf8SequenceIsADecodingError) {
    // E2 starts a three-byte sequence, but only one continuation byte follows.
    const Bytes inBytes = Bytes{'x', 0xE2, 0x82};
    VectorInputStream in(inBytes);
    try {
        in.readText(-1);
        FAIL() << "expected TextDecodingException";
    } catch (const TextDecodingException& e) {
        EXPECT_EQ(e.getMessage().compare("Unexpected end of string"), 0);
    }
}

TEST(TextReaderTest, StreamEncodingIsUsedByDefault) {
    // With UTF16LE as the stream's encoding, readLine and readChar decode two-byte units. The '\n'
    // unit ends the line without being part of it.
    const Bytes inBytes = Bytes{'h', 0, 'i', 0, '\n', 0, 'x', 0};
    VectorInputStream in(inBytes, &TextEncoding::UTF16LE);
    EXPECT_EQ(in.readLine().compare("hi"), 0);
    EXPECT_EQ(in.readChar().codePoint, 'x');
}

}  // namespace
