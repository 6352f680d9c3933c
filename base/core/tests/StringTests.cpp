/*
 * Exercises String: how its constructors decode UTF-8, UTF-16 and other byte encodings, how it
 * reports malformed input, and its substrings, splitting, comparing, case folding, number parsing
 * and export to byte buffers. Every empty text is the null text, so empty results are checked with
 * isNull throughout. Comparisons against a C string decode the argument as UTF-8 first, and the
 * last test copies one shared text from four threads to check that its shared count stays exact.
 */
#include "base/core/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"

using namespace base::core;

namespace {

// Lists charAt values, one per character; the expectations show that a surrogate pair reads as one
// code point, so length can be less than the number of UTF-16 units.
std::vector<uint32_t> unitsOf(const String& s)
{
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<uint32_t>(s.charAt(i)));
    return out;
}

template <class E>
std::string messageOf(const E& e)
{
    return e.getMessage().toUtf8();
}

TEST(StringTest, EmptyTextsAreNull)
{
    // Empty input of any kind, including a count of zero and a zero byte at the start of counted
    // bytes, gives a text equal to String::EMPTY that is also null and blank.
    for (const String& s : {String(""), String(), String::EMPTY, StringBuilder().toString(),
                            String("abc", 0), String(u""), String("\0abc", 4)}) {
        EXPECT_TRUE(s.isNull());
        EXPECT_TRUE(s.isBlank());
        EXPECT_EQ(s.length(), 0);
    }
}

TEST(StringTest, IsBlank)
{
    EXPECT_TRUE(String("\t \r\n  ").isBlank());
    EXPECT_FALSE(String("\t x\n").isBlank());
    // Tab, space, CR and LF are blank, but a vertical tab is not.
    EXPECT_FALSE(String("\v").isBlank());
}

TEST(StringTest, ConstructorsDecode)
{
    EXPECT_EQ(unitsOf(String("a\xC3\xA9\xF0\x9F\x98\x80")), (std::vector<uint32_t>{'a', 0xE9, 0x1F600}));
    // A zero byte inside the counted bytes ends the text.
    EXPECT_EQ(String("ab\0cd", 5).toUtf8(), "ab");
    EXPECT_EQ(String("abcd", 2).toUtf8(), "ab");
    const unsigned char latin1[] = {0x41, 0xE9};
    EXPECT_EQ(unitsOf(String(latin1, 2, TextEncoding::LATIN1)), (std::vector<uint32_t>{0x41, 0xE9}));
    const unsigned char utf16be[] = {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(unitsOf(String(utf16be, 6, TextEncoding::UTF16BE)), (std::vector<uint32_t>{0x41, 0x1F600}));
}

TEST(StringTest, MalformedUtf8Throws)
{
    struct Case { const char* text; const char* message; };
    // A continuation byte with no lead and a lead byte of 0xF8 are invalid, while a sequence cut
    // off by the end of the text gets a message of its own.
    for (const Case& c : {Case{"ab\x80", "Invalid UTF8 encoding"}, Case{"\xE2\x82", "Unexpected end of string"},
                          Case{"x\xF8", "Invalid UTF8 encoding"}}) {
        try {
            String s(c.text);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const TextDecodingException& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
    }
}

TEST(StringTest, Utf16Units)
{
    struct Case { std::u16string units; std::vector<uint32_t> expected; };
    const Case cases[] = {
        {u"\xD83D\xDE00", {0x1F600}},                 // a pair is one code point
        {std::u16string{0xD83D, 'A'}, {0xD83D, 'A'}},  // unpaired high surrogate kept
        {std::u16string{0xD83D}, {0xD83D}},            // high surrogate at the end
        {std::u16string{0xDC00, 'b'}, {0xDC00, 'b'}},  // lone low surrogate kept
        {std::u16string{'a', 0, 'b'}, {'a'}},          // a zero unit ends the text
        // An unpaired high surrogate takes the next unit along, even one that would start a
        // pair: the low surrogate after it then stands alone.
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, {0xD83D, 0xD83D, 0xDE00}},
        {std::u16string{0xD83D, 0, 'b'}, {0xD83D}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unitsOf(String(c.units.data(), static_cast<int32_t>(c.units.size()))), c.expected);
    }
    EXPECT_EQ(unitsOf(String(u"h\u00E9")), (std::vector<uint32_t>{'h', 0xE9}));
    // A count that ends inside a pair keeps the high surrogate alone.
    EXPECT_EQ(unitsOf(String(u"\xD83D\xDE00", 1)), (std::vector<uint32_t>{0xD83D}));
}

TEST(StringTest, Utf16AndUtf8RoundTrip)
{
    const String s("a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(s.toUtf16(), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
    // Decoding the exported UTF-16 again gives an equal String, and the null text exports as empty
    // strings in both forms.
    EXPECT_EQ(String(s.toUtf16().c_str()), s);
    EXPECT_EQ(s.toUtf8(), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(String().toUtf16(), u"");
    EXPECT_EQ(String().toUtf8(), "");
}

TEST(StringTest, Substring)
{
    const String s("abcde");
    struct Case { uint32_t begin; uint32_t end; const char* expected; };
    // End is clamped to the length, so 100 and 0xFFFFFFFF act like TO_END; a begin at or past the
    // end, or an end not after begin, gives the empty and so null text.
    const Case cases[] = {
        {0, String::TO_END, "abcde"}, {0, 5, "abcde"}, {0, 100, "abcde"}, {3, 3, ""},  {5, 2, ""},
        {2, 100, "cde"},              {1, 3, "bc"},    {4, String::TO_END, "e"},     {5, String::TO_END, ""},
        {7, 9, ""},                   {0, 0, ""},      {2, 0xFFFFFFFF, "cde"},
    };
    for (const Case& c : cases) {
        const String piece = s.substring(c.begin, c.end);
        EXPECT_EQ(piece.toUtf8(), c.expected) << c.begin << ", " << c.end;
        EXPECT_EQ(piece.isNull(), c.expected[0] == 0);
    }
    EXPECT_TRUE(String().substring(0, 3).isNull());
}

TEST(StringTest, Split)
{
    struct Case { const char* text; uint32_t start; std::vector<std::string> pieces; };
    const Case cases[] = {
        {";a;;b;", 0, {"", "a", "", "b"}},
        {"a;b", 0, {"a", "b"}},
        {"abc", 0, {"abc"}},
        {"", 0, {}},
        {";", 0, {""}},
        {"a;b;c", 2, {"b", "c"}},
        {"a;b", 9, {}},
    };
    for (const Case& c : cases) {
        // The list starts with one entry so each case can check that split appends to it rather
        // than clearing it.
        std::vector<String> out{String("kept")};
        String(c.text).split(';', out, c.start);
        ASSERT_EQ(out.size(), c.pieces.size() + 1) << c.text;
        EXPECT_EQ(out[0].toUtf8(), "kept");
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(out[i + 1].toUtf8(), c.pieces[i]) << c.text << " piece " << i;
        }
    }
}

TEST(StringTest, ReplaceAndLowerAscii)
{
    EXPECT_EQ(String("a/b/c").replace('/', '\\').toUtf8(), "a\\b\\c");
    EXPECT_EQ(String("abc").replace('x', 'y'), String("abc"));
    EXPECT_TRUE(String().replace('a', 'b').isNull());
    EXPECT_EQ(String("ABC_Test-1").toLowerAscii().toUtf8(), "abc_test-1");
    EXPECT_EQ(String("\xC3\x84Z").toLowerAscii().toUtf8(), "\xC3\x84z");  // the umlaut stays
    EXPECT_TRUE(String().toLowerAscii().isNull());
}

TEST(StringTest, ParseInt)
{
    struct Case { const char* text; int32_t radix; int32_t expected; };
    // Whitespace around the digits is skipped, also between a minus sign and the digits, and
    // results wrap modulo 2^32 instead of failing: 4294967296 is 2^32 and gives 0, 4294967295
    // gives -1. The "--7" row shows two minus signs giving a positive value.
    const Case cases[] = {
        {" 42 ", 10, 42},
        {"--7", 10, 7},
        {"- 3", 10, -3},
        {"\t5", 10, 5},
        {"5\r\n", 10, 5},
        {"0", 10, 0},
        {"2147483647", 10, INT32_MAX},
        {"2147483648", 10, INT32_MIN},   // wraps, no range check
        {"-2147483648", 10, INT32_MIN},
        {"4294967295", 10, -1},
        {"4294967296", 10, 0},
        {"99999999999", 10, static_cast<int32_t>(99999999999LL & 0xFFFFFFFF)},
        {"ff", 16, 255},
        {"-7F", 16, -127},
        {"101", 2, 5},
        {"z", 36, 35},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).parseInt(c.radix), c.expected) << c.text;
    }
}

TEST(StringTest, ParseIntRejects)
{
    struct Case { const char* text; int32_t radix; };
    // Each failure carries the whole input after "Invalid number: "; a plus sign, a digit outside
    // the radix, a minus after the digits, a space or dot inside them and input with no digits are
    // all refused.
    const Case cases[] = {{"4 2", 10}, {"", 10}, {"-", 10}, {" ", 10},  {"12a", 10},
                          {"+1", 10},  {"1-", 10}, {"102", 2}, {"g", 16}, {"1.5", 10}};
    for (const Case& c : cases) {
        try {
            String(c.text).parseInt(c.radix);
            ADD_FAILURE() << "no exception for \"" << c.text << "\"";
        } catch (const NumberFormatException& e) {
            EXPECT_EQ(messageOf(e), std::string("Invalid number: ") + c.text);
        }
    }
}

TEST(StringTest, CompareWithCString)
{
    struct Case { const char* receiver; const char* other; int sign; };
    const Case cases[] = {{"abc", "abc", 0},  {"abd", "abc", 1},  {"abc", "abd", -1}, {"ab", "abc", -1},
                          {"abcd", "abc", 1}, {"", "", 0},        {"", "a", -1},       {"a", "", 1},
                          {"\xC3\xA9", "\xC3\xA9", 0}, {"\xC3\xA9", "e", 1}};
    for (const Case& c : cases) {
        const int32_t r = String(c.receiver).compare(c.other);
        // Only the sign is checked here; the two prefix cases below show the exact values -1 and
        // 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.receiver << " vs " << c.other;
    }
    EXPECT_EQ(String("ab").compare("abc"), -1);
    EXPECT_EQ(String("abcd").compare("abc"), 1);
    // The C string argument is decoded as UTF-8 before comparing, so a malformed one throws
    // instead of giving an order.
    EXPECT_THROW(String("ab").compare("a\x80"), TextDecodingException);
}

TEST(StringTest, CompareIgnoreCase)
{
    EXPECT_EQ(String("abc").compareIgnoreCase("ABC"), 0);
    EXPECT_EQ(String("Reverb").compareIgnoreCase("rEVERB"), 0);
    EXPECT_NE(String("abc").compareIgnoreCase("ABCD"), 0);
    EXPECT_NE(String("\xC3\xA9").compareIgnoreCase("\xC3\x89"), 0);  // only ASCII folds

    struct Case { const char* a; const char* b; int32_t expected; };
    // Results are exactly -1, 0 or 1, and a text that is a shorter prefix of the other, ignoring
    // case, sorts first.
    const Case cases[] = {{"abc", "ABC", 0}, {"abd", "ABC", 1}, {"ABC", "abd", -1},
                          {"ab", "ABC", -1}, {"abc", "AB", 1},  {"", "", 0},      {"", "a", -1},
                          {"[", "a", -1}};  // '[' sorts below the folded 'a'
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.a).compareIgnoreCase(String(c.b)), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(StringTest, ContainsAndEndsWith)
{
    const String text("Plugin.CLAP");
    EXPECT_TRUE(text.contains(String("gin.C")));
    EXPECT_FALSE(text.contains(String("gin.c")));
    EXPECT_TRUE(text.containsIgnoreCase(String("GIN.c")));
    // The null text is found in every text, itself included, and every text ends with it.
    EXPECT_TRUE(text.contains(String()));
    EXPECT_TRUE(String().contains(String()));
    EXPECT_FALSE(String("ab").contains(String("abc")));
    EXPECT_TRUE(text.contains(text));
    EXPECT_TRUE(text.endsWithIgnoreCase(String(".clap")));
    EXPECT_FALSE(text.endsWithIgnoreCase(String(".vst3")));
    EXPECT_TRUE(text.endsWithIgnoreCase(String()));
    EXPECT_FALSE(String("ap").endsWithIgnoreCase(String("clap")));
}

TEST(StringTest, OrderAndEquality)
{
    // Ascending order: the null text first, a proper prefix before its extensions,
    // then by code point (upper case before lower case, BMP before astral).
    const std::vector<String> ordered = {String(), String("A"), String("AB"), String("a"),
                                         String("\xC3\xA9"), String("\xF0\x9F\x98\x80")};
    // Every pair is checked both ways, so < must be a strict order that agrees with == on this
    // list.
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " < " << j;
            EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " == " << j;
        }
    }
    // Texts built from UTF-8 and from UTF-16 compare equal when they hold the same characters.
    EXPECT_EQ(String("abc"), String(u"abc"));
    EXPECT_NE(String("abc"), String("abd"));
}

TEST(StringTest, ToCharArray)
{
    const String text("a\xC3\xA9");
    struct Case { const TextEncoding* encoding; int32_t size; std::vector<uint8_t> expected; };
    // The size counts bytes including the terminator, and nothing is written past it; a null
    // encoding gives UTF-8. With size 3 the second character and the terminator would need four
    // bytes, so only 'a' is written; UTF-16LE size 5 likewise stops after 'a' and its two-byte
    // terminator.
    const Case cases[] = {
        {nullptr, 4, {0x61, 0xC3, 0xA9, 0x00, 0xEE}},
        {nullptr, 3, {0x61, 0x00, 0xEE, 0xEE, 0xEE}},  // é is never split
        {nullptr, 1, {0x00, 0xEE, 0xEE, 0xEE, 0xEE}},
        {nullptr, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {&TextEncoding::UTF16LE, 5, {0x61, 0x00, 0x00, 0x00, 0xEE}},
        {&TextEncoding::UTF16BE, 6, {0x00, 0x61, 0x00, 0xE9, 0x00, 0x00, 0xEE}},
        {&TextEncoding::UTF16LE, 1, {0x00, 0xEE}},  // no room for a whole terminator
        {&TextEncoding::LATIN1, 5, {0x61, 0xE9, 0x00, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        // Each buffer starts filled with 0xEE and is longer than the size, so a byte written out
        // of bounds shows up as a mismatch.
        std::vector<uint8_t> buffer(c.expected.size(), 0xEE);
        text.toCharArray(reinterpret_cast<char*>(buffer.data()), c.size, c.encoding);
        EXPECT_EQ(buffer, c.expected) << "size " << c.size;
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    String().toCharArray(buffer, 4);
    EXPECT_EQ(buffer[0], 0);
    // ASCII has no byte for the second character, so encoding throws.
    EXPECT_THROW(text.toCharArray(buffer, 4, &TextEncoding::ASCII), TextEncodingException);
}

// Copies and releases of one shared text from several threads must keep the count exact.
TEST(StringConcurrencyTest, SharedTextCopiedFromManyThreads)
{
    const String shared("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each of four threads makes and drops 20000 copy-constructed and copy-assigned copies;
        // the text must still be whole once all have joined.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                String copy = shared;
                String other;
                other = copy;
                ASSERT_EQ(other.length(), 22);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.toUtf8(), "shared between threads");
}

} // namespace
