/*
 * Tests that file-name bytes decode to text and encode back to the same bytes, whether or not they
 * are valid UTF-8. Each byte outside a valid sequence decodes to an escape code point 0xDC00 plus
 * the byte, and encoding turns it back into that byte. Texts with no byte form (an embedded NUL, a
 * lone surrogate outside the escapes, out-of-range values) are refused, and the output is emptied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/FileNameEncoding.h"
#include "base/core/StringBuilder.h"

using base::core::FileNameEncoding;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Judging by the expected lists, length and charAt count code points, so 0x1F3B5 is a single
// entry.
std::vector<int32_t> codePoints(const String& text) {
    std::vector<int32_t> result;
    for (int32_t i = 0; i < text.length(); ++i) result.push_back(text.charAt(i));
    return result;
}

// Builds text from any values, including ones that no decoded name could contain.
String fromCodePoints(const std::vector<int32_t>& points) {
    StringBuilder text;
    for (const int32_t c : points) text.appendChar(c);
    return text.toString();
}

struct NameCase {
    const char* what;
    std::string bytes;
    std::vector<int32_t> decoded;
};

TEST(FileNameEncodingTest, EveryNameDecodesAndEncodesBackToItsOwnBytes) {
    // Only valid sequences become characters; any other byte is escaped by itself, e.g. Latin-1
    // 0xE9 becomes 0xDCE9. Overlong forms, encoded surrogates and values above U+10FFFF are
    // escaped byte by byte, so every case encodes back exactly.
    const std::vector<NameCase> cases = {
        {"ascii", "plain.txt", {'p', 'l', 'a', 'i', 'n', '.', 't', 'x', 't'}},
        {"utf-8 two bytes", "caf\xC3\xA9", {'c', 'a', 'f', 0xE9}},
        {"utf-8 three and four bytes", "\xE2\x82\xAC\xF0\x9F\x8E\xB5", {0x20AC, 0x1F3B5}},
        {"latin-1", "caf\xE9", {'c', 'a', 'f', 0xDCE9}},
        {"lone continuation", "\x80x\xBF", {0xDC80, 'x', 0xDCBF}},
        {"cut sequence", "a\xE2\x82", {'a', 0xDCE2, 0xDC82}},
        {"cut sequence before ascii", "\xF0\x9F" "b", {0xDCF0, 0xDC9F, 'b'}},
        {"overlong slash", "\xC0\xAF", {0xDCC0, 0xDCAF}},
        {"overlong three bytes", "\xE0\x80\xAF", {0xDCE0, 0xDC80, 0xDCAF}},
        {"encoded surrogate", "\xED\xB2\x80", {0xDCED, 0xDCB2, 0xDC80}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
        {"bytes never in utf-8", "\xFE\xFF\xC1", {0xDCFE, 0xDCFF, 0xDCC1}},
        {"largest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const String text = FileNameEncoding::decode(c.bytes.c_str());
        EXPECT_EQ(codePoints(text), c.decoded);
        std::string back;
        ASSERT_TRUE(FileNameEncoding::encode(text, back));
        EXPECT_EQ(back, c.bytes);
    }
}

TEST(FileNameEncodingTest, LatinOneAndUtf8SpellingsStayDistinct) {
    // Latin-1 é decodes to the escape 0xDCE9 and UTF-8 é to U+00E9, so the two names never compare
    // equal, and the UTF-8 one equals the String made from the same bytes.
    EXPECT_NE(FileNameEncoding::decode("caf\xE9"), FileNameEncoding::decode("caf\xC3\xA9"));
    EXPECT_EQ(FileNameEncoding::decode("caf\xC3\xA9"), String("caf\xC3\xA9"));
}

TEST(FileNameEncodingTest, TextsThatNameNoFileHaveNoBytes) {
    const std::vector<std::vector<int32_t>> refused = {
        {'a', 0, 'b'},   // would cut the name short at "a"
        {'a', 0xD800},   // high surrogate
        {0xDC7F},        // low surrogate below the escapes
        {0xDD00},        // low surrogate above the escapes
        {0x110000},
        {-1},
    };
    for (const std::vector<int32_t>& points : refused) {
        // Starts non-empty so the test can show that a refusal clears the output instead of
        // leaving old bytes.
        std::string bytes = "stale";
        EXPECT_FALSE(FileNameEncoding::encode(fromCodePoints(points), bytes)) << points.back();
        EXPECT_TRUE(bytes.empty());
    }
    std::string bytes;
    // A null String is a valid empty name: the call succeeds with no bytes.
    ASSERT_TRUE(FileNameEncoding::encode(String(), bytes));
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
