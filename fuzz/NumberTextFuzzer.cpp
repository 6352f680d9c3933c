// Fuzzes number texts in both directions: String::parseInt of outside texts (settings values,
// command-line numbers, plug-in answers) in every radix, and the NumberFormat digit and float
// texts of arbitrary bit patterns, which the message text forms print.
//
// Input: byte 0 selects the radix (mod 20, then 2, 8, 10, 16 or an unsupported value); bytes
// 1-8 are a 64-bit pattern for the formatters; the rest is the text (UTF-8, Latin-1 when
// malformed).
// Properties: parseInt follows its written rule (leading blanks and '-' signs, digits below the
// radix, trailing blanks, wrap modulo 2^32) or throws NumberFormatException; formatted integers
// parse back to their value and agree with std::to_chars; formatDouble is the C locale's "%g"
// plus ".0" when it has no '.'.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/core/Exception.h"
#include "base/core/NumberFormat.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"
#include "support/FuzzTarget.h"

using namespace base::core;

namespace {

const int32_t kRadixes[] = {2, 8, 10, 16, 0, 1, -1, 3, 36, 37, 10, 10, 16, 16, 2, 8, 10, 16, 10, 10};

bool blank(uint32_t u)
{
    return u == 9 || u == 10 || u == 13 || u == 32;
}

std::optional<uint32_t> digit(uint32_t u, int32_t radix)
{
    uint32_t value = 0xFFFFFFFF;
    if (u >= '0' && u <= '9')
        value = u - '0';
    else if (u >= 'a' && u <= 'z')
        value = u - 'a' + 10;
    else if (u >= 'A' && u <= 'Z')
        value = u - 'A' + 10;
    if (radix <= 0 || value >= static_cast<uint32_t>(radix))
        return std::nullopt;
    return value;
}

// The written rule of parseInt, step by step.
std::optional<int32_t> expectedParse(const String& text, int32_t radix)
{
    int32_t end = text.length();
    while (end > 0 && blank(static_cast<uint32_t>(text.charAt(end - 1))))
        --end;
    int32_t i = 0;
    bool negative = false;
    for (; i < end; ++i) {
        const auto u = static_cast<uint32_t>(text.charAt(i));
        if (u == '-')
            negative = !negative;
        else if (!blank(u))
            break;
    }
    if (i == end)
        return std::nullopt;
    uint32_t value = 0;
    for (; i < end; ++i) {
        auto d = digit(static_cast<uint32_t>(text.charAt(i)), radix);
        if (!d)
            return std::nullopt;
        value = value * static_cast<uint32_t>(radix) + *d;
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

std::optional<int32_t> actualParse(const String& text, int32_t radix)
{
    try {
        return text.parseInt(radix);
    } catch (const NumberFormatException&) {
        return std::nullopt;
    }
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

template <typename Value>
void checkInteger(Value value, int32_t radix, int32_t (*format)(Value, int32_t, char*))
{
    char out[NumberFormat::MAX_RADIX_TEXT];
    const int32_t n = format(value, radix, out);
    if (!NumberFormat::isAcceptedRadix(radix)) {
        FUZZ_CHECK(n == 0);
        return;
    }
    FUZZ_CHECK(n > 0 && n <= NumberFormat::MAX_RADIX_TEXT);
    char expected[NumberFormat::MAX_RADIX_TEXT];
    const auto result = std::to_chars(expected, expected + sizeof expected, value, radix);
    FUZZ_CHECK(std::string(out, static_cast<size_t>(n)) ==
               upper(std::string(expected, result.ptr)));
}

void checkFormatters(uint64_t bits, int32_t radix)
{
    checkInteger<int32_t>(static_cast<int32_t>(bits), radix, NumberFormat::formatInt32);
    checkInteger<uint32_t>(static_cast<uint32_t>(bits), radix, NumberFormat::formatUInt32);
    checkInteger<int64_t>(static_cast<int64_t>(bits), radix, NumberFormat::formatInt64);
    checkInteger<uint64_t>(bits, radix, NumberFormat::formatUInt64);

    if (NumberFormat::isAcceptedRadix(radix)) {
        const auto value = static_cast<int32_t>(bits);
        FUZZ_CHECK(String::fromInt(value, radix).parseInt(radix) == value);
    }

    double value;
    std::memcpy(&value, &bits, sizeof value);
    char out[NumberFormat::MAX_FLOAT_TEXT];
    const int32_t n = NumberFormat::formatDouble(value, out);
    FUZZ_CHECK(n > 0 && n <= NumberFormat::MAX_FLOAT_TEXT);
    char expected[NumberFormat::MAX_FLOAT_TEXT + 8];
    std::snprintf(expected, sizeof expected, "%g", value);
    std::string text = expected;
    if (text.find('.') == std::string::npos)
        text += ".0";
    FUZZ_CHECK(std::string(out, static_cast<size_t>(n)) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const int32_t radix = kRadixes[data[0] % 20];
    uint64_t bits;
    std::memcpy(&bits, data + 1, sizeof bits);
    checkFormatters(bits, radix);

    const auto count = static_cast<int32_t>(size - 9);
    String text;
    try {
        text = String(data + 9, count, TextEncoding::UTF8);
    } catch (const IOException&) {
        text = String(data + 9, count, TextEncoding::LATIN1);
    }
    FUZZ_CHECK(actualParse(text, radix) == expectedParse(text, radix));
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    struct Seed {
        const char* name;
        uint8_t radixSelector;
        uint64_t bits;
        const char* text;
    };
    const Seed list[] = {
        {"decimal", 2, 0x3FF8000000000000ull, "  --12345 \t"},
        {"hex", 3, 0x8000000000000000ull, "7fffFFFF"},
        {"binary", 0, 0x7FF0000000000000ull, "-101"},
        {"octal", 1, 0x000FFFFFFFFFFFFFull, "017777777777"},
        {"wrap", 2, 0x0000000000000001ull, "2147483648"},
        {"bad-radix", 4, 0x41DFFFFFFFC00000ull, "12"},
    };
    for (const Seed& seed : list) {
        Bytes bytes{seed.radixSelector};
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(seed.bits >> (8 * i)));
        bytes.insert(bytes.end(), seed.text, seed.text + std::strlen(seed.text));
        seeds.add(seed.name, bytes);
    }
}
