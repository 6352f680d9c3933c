#pragma once

// base::core::NumberFormat: the digit texts behind every number that reaches text.
//
// StringBuilder's numeric appenders, its number and pointer operators and the field printers
// of the message text forms (all defined in NumberFormat.cpp) are built on these functions.
// The digit alphabet is "0123456789ABCDEF" (upper case only); the accepted radixes are 2, 8, 10
// and 16. The texts never depend on the C locale: plug-ins and the Java VM in the same process
// may change it.
//
// Threads: pure functions, callable from any thread.

#include <cstdint>

namespace base::core {

class NumberFormat
{
public:
    // Room for 64 binary digits, a sign and a terminator.
    static constexpr int32_t MAX_RADIX_TEXT = 66;
    // Room for any float text, as the C library's "%g" would need.
    static constexpr int32_t MAX_FLOAT_TEXT = 256;

    static bool isAcceptedRadix(int32_t radix) noexcept;

    // Digits of value in radix ("-" first for negative values), no prefix and no leading zeros;
    // zero gives "0". Writes into out (at least MAX_RADIX_TEXT chars, no terminator) and returns
    // the number of chars; an unaccepted radix writes nothing and returns 0.
    static int32_t formatInt32(int32_t value, int32_t radix, char* out) noexcept;
    static int32_t formatUInt32(uint32_t value, int32_t radix, char* out) noexcept;
    static int32_t formatInt64(int64_t value, int32_t radix, char* out) noexcept;
    static int32_t formatUInt64(uint64_t value, int32_t radix, char* out) noexcept;

    // Exactly 8 (16) upper-case hexadecimal digits of the bit pattern, leading zeros included.
    static void formatHex32(uint32_t value, char out[8]) noexcept;
    static void formatHex64(uint64_t value, char out[16]) noexcept;

    // The "%g" text of value (six significant digits, exponent form for exponents below -4 or
    // from 6 on, trailing zeros removed), then ".0" when it contains no '.': 1 gives "1.0",
    // 1e6 gives "1e+06.0", infinity "inf.0". Writes into out (at least MAX_FLOAT_TEXT chars,
    // no terminator) and returns the number of chars.
    static int32_t formatDouble(double value, char* out) noexcept;
};

}  // namespace base::core
