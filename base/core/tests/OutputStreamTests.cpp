/*
 * Tests OutputStream's typed writers, string wire form and text printing through a recording sink
 * that keeps each write call as its own byte vector, so tests check both the bytes and how they
 * were split. Parameterised tables pair a writer call and the stream's endian mode with the
 * expected bytes. The string cases pin a 32-bit header whose top bit flags UTF-16 and whose low
 * bits count characters or UTF-16 units, followed by one byte per ASCII character or by big-endian
 * UTF-16. Print tests cover the choice of encoding, null inputs and the partial output left before
 * encoding or decoding failures. Death tests check that an unknown endian mode aborts.
 */
#include "base/core/OutputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "support/RecordingStreams.h"

using namespace base::core;
using zelvor_test::Bytes;
using zelvor_test::RecordingOutputStream;

namespace {

// memcpy reinterprets the bits exactly, so a NaN payload reaches the writer unchanged.
float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Builds text from raw code points via appendChar, which reaches non-ASCII and out-of-range values
// a literal cannot.
String textOf(std::initializer_list<int32_t> codePoints) {
    StringBuilder builder;
    for (int32_t cp : codePoints) {
        builder.appendChar(cp);
    }
    return builder.toString();
}

// Casts any byte to the enum, giving a mode that is neither BigEndian nor LittleEndian.
EndianMode invalidMode(uint8_t value) { return static_cast<EndianMode>(value); }

struct TypedCase {
    const char* name;
    EndianMode mode;
    std::function<void(OutputStream&)> write;
    Bytes expected;
};

class TypedWriterTest : public ::testing::TestWithParam<TypedCase> {};

// Every typed value: its exact bytes, delivered in exactly one write.
TEST_P(TypedWriterTest, WritesTheWireBytesInOneWrite) {
    const TypedCase& c = GetParam();
    RecordingOutputStream sink(c.mode);
    c.write(sink);
    // Exactly one write per value: a writer that split its bytes would fail here even with the
    // right bytes.
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], c.expected);
}

// Native writers ignore the stream's order, and their expected bytes assume a little-endian host.
// Explicit BE/LE writers ignore both the stream mode and an invalid one. -1 - 0xFF is -256, whose
// 64-bit form ends in 0x00 after seven 0xFF bytes. writeByte keeps only the low 8 bits, so 0x1FF
// gives 0xFF.
const TypedCase kTypedCases[] = {
    {"Int32OnBigEndian", BigEndian, [](OutputStream& s) { s.writeInt32(1); }, {0, 0, 0, 1}},
    {"Int32OnLittleEndian", LittleEndian, [](OutputStream& s) { s.writeInt32(1); }, {1, 0, 0, 0}},
    {"Int32BEIgnoresStreamOrder", LittleEndian, [](OutputStream& s) { s.writeInt32BE(1); }, {0, 0, 0, 1}},
    {"Int32LEIgnoresStreamOrder", BigEndian, [](OutputStream& s) { s.writeInt32LE(1); }, {1, 0, 0, 0}},
    {"Int32GivenModeBeatsStreamOrder", BigEndian, [](OutputStream& s) { s.writeInt32(1, LittleEndian); },
     {1, 0, 0, 0}},
    {"Int32Minimum", LittleEndian, [](OutputStream& s) { s.writeInt32(std::numeric_limits<int32_t>::min()); },
     {0, 0, 0, 0x80}},
    {"Int32Native", BigEndian, [](OutputStream& s) { s.writeInt32Native(0x01020304); }, {4, 3, 2, 1}},
    {"Int16OnBigEndian", BigEndian, [](OutputStream& s) { s.writeInt16(0x1234); }, {0x12, 0x34}},
    {"Int16OnLittleEndian", LittleEndian, [](OutputStream& s) { s.writeInt16(0x1234); }, {0x34, 0x12}},
    {"Int16Negative", BigEndian, [](OutputStream& s) { s.writeInt16(-2); }, {0xFF, 0xFE}},
    {"Int16Native", BigEndian, [](OutputStream& s) { s.writeInt16Native(0x1234); }, {0x34, 0x12}},
    {"Int64OnBigEndian", BigEndian, [](OutputStream& s) { s.writeInt64(0x0102030405060708); },
     {1, 2, 3, 4, 5, 6, 7, 8}},
    {"Int64OnLittleEndian", LittleEndian, [](OutputStream& s) { s.writeInt64(0x0102030405060708); },
     {8, 7, 6, 5, 4, 3, 2, 1}},
    {"Int64BE", LittleEndian, [](OutputStream& s) { s.writeInt64BE(-1 - 0xFF); },
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
    {"DoubleOneOnBigEndian", BigEndian, [](OutputStream& s) { s.writeDouble(1.0); },
     {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    {"DoubleNegativeInfinityOnLittleEndian", LittleEndian,
     [](OutputStream& s) { s.writeDouble(-std::numeric_limits<double>::infinity()); },
     {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
    {"FloatNegativeZeroOnLittleEndian", LittleEndian, [](OutputStream& s) { s.writeFloat(-0.0f); },
     {0, 0, 0, 0x80}},
    {"FloatNaNPayloadKept", BigEndian, [](OutputStream& s) { s.writeFloat(floatFromBits(0x7FC00001)); },
     {0x7F, 0xC0, 0x00, 0x01}},
    {"FloatLE", BigEndian, [](OutputStream& s) { s.writeFloatLE(1.0f); }, {0, 0, 0x80, 0x3F}},
    {"DoubleGivenMode", BigEndian, [](OutputStream& s) { s.writeDouble(1.0, LittleEndian); },
     {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    {"BoolTrue", BigEndian, [](OutputStream& s) { s.writeBool(true); }, {1}},
    {"BoolFalse", BigEndian, [](OutputStream& s) { s.writeBool(false); }, {0}},
    {"ByteKeepsLow8Bits", BigEndian, [](OutputStream& s) { s.writeByte(0x1FF); }, {0xFF}},
    {"Int16LEOnInvalidModeStillWrites", invalidMode(9), [](OutputStream& s) { s.writeInt16LE(1); }, {1, 0}},
    {"Int64BEOnInvalidModeStillWrites", invalidMode(9), [](OutputStream& s) { s.writeInt64BE(1); },
     {0, 0, 0, 0, 0, 0, 0, 1}},
};

// Each case's name becomes the test name suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Values, TypedWriterTest, ::testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    EndianMode mode;
    String text;
    Bytes expected;
};

class StringWireFormTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringWireFormTest, WritesTheStringForm) {
    const StringCase& c = GetParam();
    RecordingOutputStream sink(c.mode);
    sink.writeString(c.text);
    EXPECT_EQ(sink.all(), c.expected);
}

// The header follows the stream's order while a UTF-16 body is always big-endian: the header for
// "Hi" on a little-endian stream is 2,0,0,0, and é gives 0x80000001 then 00 E9. Null and empty
// strings both give a zero header and no body.
const StringCase kStringCases[] = {
    {"AsciiLittleEndian", LittleEndian, String("Hi"), {0x02, 0, 0, 0, 0x48, 0x69}},
    {"AsciiBigEndian", BigEndian, String("Hi"), {0, 0, 0, 0x02, 0x48, 0x69}},
    {"Latin1CharLittleEndian", LittleEndian, textOf({0xE9}), {0x01, 0, 0, 0x80, 0x00, 0xE9}},
    {"Latin1CharBigEndian", BigEndian, textOf({0xE9}), {0x80, 0, 0, 0x01, 0x00, 0xE9}},
    {"SupplementaryCharLittleEndian", LittleEndian, textOf({0x1F600}),
     {0x02, 0, 0, 0x80, 0xD8, 0x3D, 0xDE, 0x00}},
    {"NullString", LittleEndian, String(), {0, 0, 0, 0}},
    {"EmptyString", BigEndian, String(""), {0, 0, 0, 0}},
    {"Top127StaysAscii", BigEndian, textOf({0x7F}), {0, 0, 0, 1, 0x7F}},
    {"128GoesUtf16", BigEndian, textOf({0x80}), {0x80, 0, 0, 1, 0x00, 0x80}},
    {"CodePointZeroIsAsciiZeroByte", BigEndian, textOf({'a', 0, 'b'}), {0, 0, 0, 3, 'a', 0, 'b'}},
    // One non-ASCII character turns the whole text into UTF-16; the header
    // counts units, so the supplementary character counts 2.
    {"MixedCountsUnits", BigEndian, textOf({'a', 0x1F600, 'b'}),
     {0x80, 0, 0, 0x04, 0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x62}},
    // A value with bit 31 set is above 127 as an unsigned number.
    {"HighBitValueIsNotAscii", BigEndian, textOf({static_cast<int32_t>(0x80000041u)}),
     {0x80, 0, 0, 0x02, 0xFF, 0xC0, 0xDC, 0x41}},
};

INSTANTIATE_TEST_SUITE_P(Values, StringWireFormTest, ::testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputStreamTest, Utf16StringBodyGoesOutInOneWriteAfterTheHeader) {
    RecordingOutputStream sink(LittleEndian);
    sink.writeString(textOf({'x', 0xE9, 0x1F600}));
    // 'x', é and one supplementary character make 1+1+2 = 4 units, so the header takes 4 bytes and
    // the body 8 bytes in a single write.
    EXPECT_EQ(sink.writeSizes(), (std::vector<uint64_t>{4, 8}));
}

TEST(OutputStreamTest, LongUtf16StringUsesOneBodyWrite) {
    StringBuilder builder;
    // 1500 supplementary characters at 2 units each plus 1500 é give 4500 units, which is 0x1194
    // with the flag bit and 9000 body bytes.
    for (int i = 0; i < 3000; ++i) {
        builder.appendChar(i % 2 == 0 ? 0x1F600 : 0xE9);
    }
    RecordingOutputStream sink(BigEndian);
    sink.writeString(builder.toString());
    ASSERT_EQ(sink.writeSizes(), (std::vector<uint64_t>{4, 9000}));
    EXPECT_EQ(sink.writes[0], (Bytes{0x80, 0x00, 0x11, 0x94}));  // 4500 units
    EXPECT_EQ(Bytes(sink.writes[1].begin(), sink.writes[1].begin() + 6), (Bytes{0xD8, 0x3D, 0xDE, 0x00, 0x00, 0xE9}));
}

TEST(OutputStreamTest, AsciiStringWritesOneByteAtATime) {
    RecordingOutputStream sink(BigEndian);
    sink.writeString(String("abc"));
    // An ASCII body is written one byte per call, after the 4-byte header.
    EXPECT_EQ(sink.writeSizes(), (std::vector<uint64_t>{4, 1, 1, 1}));
}

TEST(OutputStreamTest, NullEncodingSelectsUtf8) {
    // A null encoding falls back to UTF-8, while the given endian mode is still kept.
    RecordingOutputStream sink(BigEndian, nullptr);
    EXPECT_EQ(sink.getEncoding(), &TextEncoding::UTF8);
    EXPECT_EQ(sink.getEndianMode(), BigEndian);
}

struct PrintCase {
    const char* name;
    const TextEncoding* streamEncoding;
    std::function<void(OutputStream&)> print;
    Bytes expected;
};

class PrintTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintTest, WritesEncodedText) {
    const PrintCase& c = GetParam();
    // Every stream here is big-endian; the output bytes follow only the text encoding, never the
    // endian mode.
    RecordingOutputStream sink(BigEndian, c.streamEncoding);
    c.print(sink);
    EXPECT_EQ(sink.all(), c.expected);
}

// println adds a bare 0x0A with no carriage return, encoded in the target encoding (0A 00 in
// UTF-16LE). An explicit encoding overrides the stream's, and Latin-1 turns the unmappable euro
// sign into '?'. print(int) treats the value as a code point, so 0x20AC becomes E2 82 AC in UTF-8.
// Null C strings and null Strings print nothing.
const PrintCase kPrintCases[] = {
    {"PrintlnAloneUtf8", &TextEncoding::UTF8, [](OutputStream& s) { s.println(); }, {0x0A}},
    {"PrintlnUtf16LE", &TextEncoding::UTF16LE, [](OutputStream& s) { s.println("ok"); },
     {0x6F, 0, 0x6B, 0, 0x0A, 0}},
    {"CStringUtf8", &TextEncoding::UTF8, [](OutputStream& s) { s.print("\xC3\xA9!"); }, {0xC3, 0xA9, '!'}},
    {"CStringToLatin1", &TextEncoding::UTF8, [](OutputStream& s) { s.print("\xC3\xA9", TextEncoding::LATIN1); },
     {0xE9}},
    {"NullCStringPrintsNothing", &TextEncoding::UTF8, [](OutputStream& s) { s.print(static_cast<const char*>(nullptr)); },
     {}},
    {"StringUtf16BE", &TextEncoding::UTF16BE, [](OutputStream& s) { s.print(textOf({0x1F600})); },
     {0xD8, 0x3D, 0xDE, 0x00}},
    {"NullStringPrintsNothing", &TextEncoding::UTF8, [](OutputStream& s) { s.print(String()); }, {}},
    {"BuilderWithEncoding", &TextEncoding::UTF8,
     [](OutputStream& s) {
         StringBuilder b;
         b.appendChar('A').appendChar(0x20AC);
         s.println(b, TextEncoding::LATIN1);
     },
     {'A', '?', 0x0A}},
    {"CodePoint", &TextEncoding::UTF8, [](OutputStream& s) { s.print(0x20AC); }, {0xE2, 0x82, 0xAC}},
    {"StringPrintlnNoCarriageReturn", &TextEncoding::UTF8, [](OutputStream& s) { s.println(String("a")); },
     {'a', 0x0A}},
};

INSTANTIATE_TEST_SUITE_P(Values, PrintTest, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputStreamTest, InvalidUtf8CStringFailsAfterWritingTheCharactersBeforeIt) {
    RecordingOutputStream sink;
    try {
        // 0x80 cannot start a UTF-8 sequence; "ab" has already reached the sink when the exception
        // is thrown, and nothing after it is written.
        sink.print("ab\x80z");
        FAIL() << "expected TextDecodingException";
    } catch (const TextDecodingException& e) {
        EXPECT_EQ(e.getMessage().compare("Invalid UTF8 encoding"), 0);
    }
    EXPECT_EQ(sink.all(), zelvor_test::bytesOf("ab"));
}

TEST(OutputStreamTest, CStringEndingInsideASequenceFails) {
    RecordingOutputStream sink;
    try {
        // E2 82 starts a three-byte sequence that the string ends before completing, so only "x"
        // is written.
        sink.print("x\xE2\x82");
        FAIL() << "expected TextDecodingException";
    } catch (const TextDecodingException& e) {
        EXPECT_EQ(e.getMessage().compare("Unexpected end of string"), 0);
    }
    EXPECT_EQ(sink.all(), zelvor_test::bytesOf("x"));
}

TEST(OutputStreamTest, AsciiPrinterRejectsNonAscii) {
    RecordingOutputStream sink;
    // 'o' is written before é fails the ASCII encoder with TextEncodingException.
    EXPECT_THROW(sink.print(textOf({'o', 0xE9}), TextEncoding::ASCII), TextEncodingException);
    EXPECT_EQ(sink.all(), zelvor_test::bytesOf("o"));
}

TEST(OutputStreamTest, WriteFailurePropagatesThroughTypedWriters) {
    RecordingOutputStream sink;
    // With failWrites set, the sink throws IOException, and neither writer catches it.
    sink.failWrites = true;
    EXPECT_THROW(sink.writeInt64(5), IOException);
    EXPECT_THROW(sink.writeString(textOf({0xE9})), IOException);
}

// The byte-order dispatch stops the process on a mode byte other than 0 or 1,
// naming the site of the value's width.
using OutputStreamDeathTest = ::testing::Test;

// Each width reports its own site, so the regex checks both the message and the site for 16-bit
// values.
TEST_F(OutputStreamDeathTest, UnknownModeFor16BitValuesAborts) {
    RecordingOutputStream sink;
    EXPECT_DEATH(sink.writeInt16(1, invalidMode(2)),
                 "Illegal state: Unknown endian mode.*base/core/OutputStream:153");
}

TEST_F(OutputStreamDeathTest, UnknownStreamModeFor32BitFloatsAborts) {
    RecordingOutputStream sink(invalidMode(7));
    EXPECT_DEATH(sink.writeFloat(1.0f), "Illegal state: Unknown endian mode.*base/core/OutputStream:181");
}

TEST_F(OutputStreamDeathTest, UnknownModeFor64BitDoublesAborts) {
    RecordingOutputStream sink;
    EXPECT_DEATH(sink.writeDouble(1.0, invalidMode(3)),
                 "Illegal state: Unknown endian mode.*base/core/OutputStream:211");
}

}  // namespace
