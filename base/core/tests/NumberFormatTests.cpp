/*
 * Tests fix the text that StringBuilder and NumberFormat produce for integers in a given radix,
 * doubles, pointers and named fields. Most cases are AppendCase rows: a lambda appends to a fresh
 * builder, build turns the result into UTF-8, and expectAll compares it under a trace naming the
 * row. One test compares formatDouble directly with the C library's %g.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>

#include "base/core/NumberFormat.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

using base::core::NumberFormat;
using base::core::String;
using base::core::StringBuilder;

namespace {

struct AppendCase {
    const char* label;
    std::function<void(StringBuilder&)> append;
    const char* expected;
};

std::string build(const std::function<void(StringBuilder&)>& append)
{
    StringBuilder builder;
    append(builder);
    return builder.toString().toUtf8();
}

// Every row is checked even after one fails, since EXPECT_EQ does not stop the loop, and
// SCOPED_TRACE adds the row's label to each failure.
void expectAll(std::initializer_list<AppendCase> cases)
{
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.expected, build(c.append));
    }
}

// Named minimums let cases reach values whose magnitude does not fit the signed type, such as
// 2147483648 for int32.
constexpr int32_t INT32_MIN_VALUE = std::numeric_limits<int32_t>::min();
constexpr int64_t INT64_MIN_VALUE = std::numeric_limits<int64_t>::min();

}  // namespace

TEST(NumberFormatTest, RadixAppenders)
{
    // Negative values print as a minus sign and the magnitude rather than two's complement, so
    // -255 in radix 16 gives -FF and the int32 minimum gives -80000000, with upper-case digits and
    // no padding. The cases show radixes 2, 8, 10 and 16 producing digits, while 0, 1, 3, 36 and
    // -16 append nothing at all, not even the sign.
    expectAll({
        {"255 hex", [](StringBuilder& b) { b.appendInt(255, 16); }, "FF"},
        {"-255 hex", [](StringBuilder& b) { b.appendInt(-255, 16); }, "-FF"},
        {"5 binary", [](StringBuilder& b) { b.appendInt(5, 2); }, "101"},
        {"-8 octal", [](StringBuilder& b) { b.appendInt(-8, 8); }, "-10"},
        {"zero", [](StringBuilder& b) { b.appendInt(0, 10); }, "0"},
        {"int32 min decimal", [](StringBuilder& b) { b.appendInt(INT32_MIN_VALUE, 10); }, "-2147483648"},
        {"int32 min hex", [](StringBuilder& b) { b.appendInt(INT32_MIN_VALUE, 16); }, "-80000000"},
        {"int32 min binary", [](StringBuilder& b) { b.appendInt(INT32_MIN_VALUE, 2); },
         "-10000000000000000000000000000000"},
        {"uint32 max", [](StringBuilder& b) { b.appendUInt(0xFFFFFFFFu, 10); }, "4294967295"},
        {"uint64 zero hex", [](StringBuilder& b) { b.appendUInt64(0, 16); }, "0"},
        {"uint64 max hex", [](StringBuilder& b) { b.appendUInt64(~uint64_t{0}, 16); }, "FFFFFFFFFFFFFFFF"},
        {"uint64 max binary", [](StringBuilder& b) { b.appendUInt64(~uint64_t{0}, 2); },
         "1111111111111111111111111111111111111111111111111111111111111111"},
        {"int64 min decimal", [](StringBuilder& b) { b.appendInt64(INT64_MIN_VALUE, 10); },
         "-9223372036854775808"},
        {"int64 min binary", [](StringBuilder& b) { b.appendInt64(INT64_MIN_VALUE, 2); },
         "-1000000000000000000000000000000000000000000000000000000000000000"},
        {"no leading zeros", [](StringBuilder& b) { b.appendInt(7, 16); }, "7"},
        {"radix 3 appends nothing", [](StringBuilder& b) { b.appendInt(5, 3); }, ""},
        {"no sign for a bad radix", [](StringBuilder& b) { b.appendInt(-5, 36); }, ""},
        {"radix 0", [](StringBuilder& b) { b.appendUInt(5, 0); }, ""},
        {"negative radix", [](StringBuilder& b) { b.appendInt64(-5, -16); }, ""},
        {"radix 1", [](StringBuilder& b) { b.appendUInt64(5, 1); }, ""},
        {"operators", [](StringBuilder& b) { b << "n=" << int32_t{-3} << "/" << uint32_t{3000000000u}; },
         "n=-3/3000000000"},
    });
}

TEST(NumberFormatTest, FromIntOfAnUnacceptedRadixIsNull)
{
    // fromInt follows the same radix rule but answers a null String for a radix the appenders
    // skip.
    EXPECT_EQ("-FF", String::fromInt(-255, 16).toUtf8());
    EXPECT_TRUE(String::fromInt(5, 3).isNull());
}

TEST(NumberFormatTest, FloatTextFollowsPercentGAndAddsPointZero)
{
    // Text follows %g with six significant digits, and .0 is appended whenever the result has no
    // decimal point, even after an exponent or inf and nan: 1e6 gives 1e+06.0 while 1234567 gives
    // 1.23457e+06 unchanged. 9999995 rounds up to 1e+07 at six digits, so the exponent reaches the
    // precision and exponent form is used; 0.0001 stays plain but 0.00001 does not.
    expectAll({
        {"1", [](StringBuilder& b) { b << 1.0; }, "1.0"},
        {"2", [](StringBuilder& b) { b << 2.0; }, "2.0"},
        {"0.5", [](StringBuilder& b) { b << 0.5; }, "0.5"},
        {"0.1", [](StringBuilder& b) { b << 0.1; }, "0.1"},
        {"float 0.1 widened", [](StringBuilder& b) { b << 0.1f; }, "0.1"},
        {"1234567", [](StringBuilder& b) { b << 1234567.0; }, "1.23457e+06"},
        {"one million", [](StringBuilder& b) { b << 1e6; }, "1e+06.0"},
        {"largest plain", [](StringBuilder& b) { b << 999999.0; }, "999999.0"},
        {"rounds up into exponent", [](StringBuilder& b) { b << 9999995.0; }, "1e+07.0"},
        {"small plain", [](StringBuilder& b) { b << 0.0001; }, "0.0001"},
        {"small exponent", [](StringBuilder& b) { b << 0.00001; }, "1e-05.0"},
        {"trailing zeros removed", [](StringBuilder& b) { b << 2.50; }, "2.5"},
        {"three-digit exponent", [](StringBuilder& b) { b << 1.5e300; }, "1.5e+300"},
        {"negative zero", [](StringBuilder& b) { b << -0.0; }, "-0.0"},
        {"infinity", [](StringBuilder& b) { b << std::numeric_limits<double>::infinity(); }, "inf.0"},
        {"negative infinity", [](StringBuilder& b) { b << -std::numeric_limits<double>::infinity(); },
         "-inf.0"},
        {"nan", [](StringBuilder& b) { b << std::numeric_limits<double>::quiet_NaN(); }, "nan.0"},
    });
}

// The C library's "%g" is the reference (in the "C" locale the tests run in); the formatter
// must agree with it without ever consulting the locale.
TEST(NumberFormatTest, FloatTextMatchesTheCLibraryAcrossMagnitudes)
{
    // Samples sit near the switch between plain and exponent form, such as 99999.95 and
    // 0.0000999995, at the extremes of double including the smallest subnormal, and on inexact
    // sums such as 0.1 + 0.2.
    const double samples[] = {3.14159265, -2.718281828, 123456.5, 654321.5, 0.000123456789,
                              1e-300, 4.9e-324, 1.7976931348623157e308, 100.0, 1e5, 1e15,
                              0.1 + 0.2, 5e-5, 12345.678, 99999.95, 0.0000999995};
    for (double value : samples) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", value);
        // The text is read by the returned count, so no terminating NUL is assumed in the buffer.
        char text[NumberFormat::MAX_FLOAT_TEXT];
        const int32_t count = NumberFormat::formatDouble(value, text);
        std::string actual(text, static_cast<size_t>(count));
        std::string reference(expected);
        // The reference gets the formatter's .0 suffix rule, so 1e15 is compared as 1e+15.0 and
        // 100 as 100.0.
        if (reference.find('.') == std::string::npos)
            reference += ".0";
        EXPECT_EQ(reference, actual) << "value " << value;
    }
}

TEST(NumberFormatTest, PointersAlwaysShowSixteenDigits)
{
    expectAll({
        {"null", [](StringBuilder& b) { b << static_cast<const void*>(nullptr); }, "0x0000000000000000"},
        {"small", [](StringBuilder& b) { b << reinterpret_cast<const void*>(uintptr_t{0x1234ABCD}); },
         "0x000000001234ABCD"},
        {"high bits", [](StringBuilder& b) { b << reinterpret_cast<const void*>(~uintptr_t{0}); },
         "0xFFFFFFFFFFFFFFFF"},
    });
}

TEST(NumberFormatTest, FieldPrinters)
{
    // A field prints its name with one leading underscore dropped, a colon and the value. Ints add
    // their bits as zero-padded hex, eight digits for 32-bit and sixteen for 64-bit, so -1 shows
    // 0xFFFFFFFF and -2 as int64 shows 0xFFFFFFFFFFFFFFFE. The cases show ', ' written before a
    // field unless the builder is empty or ends in an opening parenthesis. String values are
    // quoted with inner quotes left as they are, a null String prints as empty quotes, and doubles
    // use the float text.
    expectAll({
        {"first field on an empty builder",
         [](StringBuilder& b) { b.appendIntField("_pluginInstanceId", 7); }, "pluginInstanceId: 7 0x00000007"},
        {"no separator right after the parenthesis",
         [](StringBuilder& b) { b << "Request("; b.appendIntField("_id", 7); b << ")"; },
         "Request(id: 7 0x00000007)"},
        {"second field is separated",
         [](StringBuilder& b) { b << "R("; b.appendIntField("_a", 1); b.appendBoolField("_b", false); },
         "R(a: 1 0x00000001, b: false"},
        {"separator after other text", [](StringBuilder& b) { b << "x"; b.appendBoolField("flag", true); },
         "x, flag: true"},
        {"minus one", [](StringBuilder& b) { b.appendIntField("v", -1); }, "v: -1 0xFFFFFFFF"},
        {"int32 min", [](StringBuilder& b) { b.appendIntField("v", INT32_MIN_VALUE); },
         "v: -2147483648 0x80000000"},
        {"name keeps its first letter", [](StringBuilder& b) { b.appendIntField("count", 16); },
         "count: 16 0x00000010"},
        {"only one underscore dropped", [](StringBuilder& b) { b.appendIntField("__x", 0); },
         "_x: 0 0x00000000"},
        {"uint field", [](StringBuilder& b) { b.appendUIntField("u", 0xFFFFFFFFu); },
         "u: 4294967295 0xFFFFFFFF"},
        {"int64 field", [](StringBuilder& b) { b.appendInt64Field("_t", -2); },
         "t: -2 0xFFFFFFFFFFFFFFFE"},
        {"int64 field large", [](StringBuilder& b) { b.appendInt64Field("t", int64_t{1} << 40); },
         "t: 1099511627776 0x0000010000000000"},
        {"string field", [](StringBuilder& b) { b.appendStringField("_name", String("Re\"verb")); },
         "name: \"Re\"verb\""},
        {"null string field", [](StringBuilder& b) { b.appendStringField("_name", String()); },
         "name: \"\""},
        {"double field", [](StringBuilder& b) { b.appendDoubleField("_value", 1.0); }, "value: 1.0"},
        {"double field fraction", [](StringBuilder& b) { b.appendDoubleField("_value", 0.25); },
         "value: 0.25"},
    });
}
