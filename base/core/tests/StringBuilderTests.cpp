/*
 * Checks how StringBuilder sizes its storage, appends text of many kinds and hands out String
 * values. Capacity counts code units plus a terminator, starts at 128 in place and grows on the
 * heap to the larger of twice the need and four times the old capacity. A reservation past the
 * int32 range throws std::bad_alloc and leaves the contents as they were.
 */
#include "base/core/StringBuilder.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"

using namespace base::core;

namespace {

TEST(StringBuilderTest, GrowsPastInlineStorage)
{
    StringBuilder sb;
    EXPECT_EQ(sb.capacity(), 128);
    for (int32_t i = 0; i < 127; ++i)
        sb.appendChar('a' + i % 26);
    EXPECT_EQ(sb.capacity(), 128);  // 127 units and the terminator fit in place
    sb.appendChar('!');
    EXPECT_EQ(sb.capacity(), 512);  // max(2 x 128, 4 x 128)
    // At 512 units the terminator no longer fits the 512 array, so the last append grows it: max(2
    // x 513, 4 x 512) is 2048.
    for (int32_t i = 128; i < 512; ++i)
        sb.appendChar('a' + i % 26);
    EXPECT_EQ(sb.capacity(), 2048);  // the heap array grows again

    ASSERT_EQ(sb.length(), 512);
    const String text = sb.toString();
    ASSERT_EQ(text.length(), 512);
    for (int32_t i = 0; i < 512; ++i)
        ASSERT_EQ(text.charAt(i), i == 127 ? '!' : 'a' + i % 26) << i;
}

TEST(StringBuilderTest, ReserveSizesTheFirstSpill)
{
    StringBuilder sb;
    sb.reserve(127);
    EXPECT_EQ(sb.capacity(), 128);
    sb.reserve(300);
    EXPECT_EQ(sb.capacity(), 600);  // more than 256 needed: twice the need

    // Building from 200 units spills at once: twice the need, about 400, is below the 512 that
    // four times the inline 128 gives.
    StringBuilder copy{String(std::string(200, 'x').c_str())};
    EXPECT_EQ(copy.capacity(), 512);
    EXPECT_EQ(copy.length(), 200);
}

TEST(StringBuilderTest, AppendsTextOfEveryKind)
{
    StringBuilder sb("a");
    // The std::string holds eight bytes, but its zero byte ends what is taken after 'z', and the
    // empty C string and the null String add nothing.
    sb << String("\xC3\xA9") << u"\xD83D\xDE00" << std::string("z\0hidden", 8) << "";
    sb.append(String());
    EXPECT_EQ(sb.toString().toUtf16(), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00, u'z'}));
    EXPECT_TRUE(StringBuilder().toString().isNull());
}

TEST(StringBuilderTest, AppendEncodedStopsAtZeroAndKeepsTextBeforeAnError)
{
    StringBuilder sb;
    sb.appendEncoded("ab\0cd", 5, TextEncoding::UTF8);
    EXPECT_EQ(sb.toString().toUtf8(), "ab");

    const unsigned char utf16le[] = {0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
    StringBuilder wide;
    wide.appendEncoded(utf16le, 6, TextEncoding::UTF16LE);
    EXPECT_EQ(wide.toString().toUtf8(), "A");

    StringBuilder broken;
    EXPECT_THROW(broken.appendEncoded("xy\xC3(", 4, TextEncoding::UTF8), TextDecodingException);
    EXPECT_EQ(broken.toString().toUtf8(), "xy");
}

TEST(StringBuilderTest, LengthBeyondInt32FailsAsBadAllocation)
{
    StringBuilder sb("ab");
    try {
        sb.reserve(0x7FFFFFFF);
        ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_EQ(sb.toString().toUtf8(), "ab");  // the builder is unchanged
}

TEST(StringBuilderTest, BuiltTextIsIndependentOfTheBuilder)
{
    StringBuilder sb("abc");
    const String first = sb.toString();
    sb.appendChar('d');
    EXPECT_EQ(first.toUtf8(), "abc");
    EXPECT_EQ(sb.toString().toUtf8(), "abcd");
}

} // namespace
