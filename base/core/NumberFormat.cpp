/*
 * Produces ASCII digit texts into caller buffers and builds StringBuilder's numeric, pointer and
 * field appenders and String::fromInt on top of them. Integers go through formatRadix, fixed-width
 * hexadecimal through formatFixedHex and doubles through std::to_chars, none of which reads the
 * locale. Each result is copied one char at a time into the builder by appendAscii. The field
 * appenders share appendFieldName, which separates fields with ", " unless the text is empty or
 * ends at '('.
 */
#include "base/core/NumberFormat.h"

#include <charconv>
#include <cstring>
#include <type_traits>

#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

constexpr char DIGITS[] = "0123456789ABCDEF";

// Digits come from the least significant end by repeated division. For signed values the
// magnitude of each remainder picks the digit, so the most negative value needs no negation.
template <class Integer>
int32_t formatRadix(Integer value, int32_t radix, char* out) noexcept
{
    // An unaccepted radix returns 0, so the appenders built on this add no text at all.
    if (!NumberFormat::isAcceptedRadix(radix))
        return 0;
    char scratch[NumberFormat::MAX_RADIX_TEXT];
    // Filling the scratch buffer from its end yields the most significant digit first without a
    // reversal pass.
    int32_t position = NumberFormat::MAX_RADIX_TEXT;
    const bool negative = value < 0;
    const Integer divisor = static_cast<Integer>(radix);
    // A do-while loop so that zero still produces one digit, "0".
    do {
        // C++ division truncates toward zero, so a negative value leaves a remainder of zero or
        // below. Example with -255 in radix 16: the remainder -15 becomes 15 ('F'), the value
        // becomes -15, the next remainder gives 'F' again, then '-' is added, giving "-FF".
        Integer remainder = value % divisor;
        if constexpr (std::is_signed_v<Integer>) {
            if (remainder < 0)
                remainder = -remainder;
        }
        scratch[--position] = DIGITS[remainder];
        value /= divisor;
    } while (value != 0);
    if (negative)
        scratch[--position] = '-';
    const int32_t count = NumberFormat::MAX_RADIX_TEXT - position;
    std::memcpy(out, scratch + position, static_cast<size_t>(count));
    return count;
}

template <class Unsigned>
void formatFixedHex(Unsigned value, char* out) noexcept
{
    // 8 digits for 32 bits and 16 for 64 bits. Shifts take the nibbles from the most significant
    // down, so 0x1A gives "0000001A".
    constexpr int digits = static_cast<int>(sizeof(Unsigned) * 2);
    for (int i = 0; i < digits; ++i)
        out[i] = DIGITS[(value >> (4 * (digits - 1 - i))) & 0xF];
}

void appendAscii(StringBuilder& builder, const char* text, int32_t count)
{
    // Reserving once for the whole run avoids growing the builder per char.
    builder.reserve(builder.length() + count);
    for (int32_t i = 0; i < count; ++i)
        builder.appendChar(static_cast<unsigned char>(text[i]));
}

// " 0x" and the eight digits of the 32-bit pattern that follow a field's decimal value.
void appendHex32Suffix(StringBuilder& builder, uint32_t value)
{
    // 11 chars are the 3 of " 0x" plus 8 digits: 255 gives " 0x000000FF".
    char text[11] = {' ', '0', 'x'};
    NumberFormat::formatHex32(value, text + 3);
    appendAscii(builder, text, 11);
}

}  // namespace

bool NumberFormat::isAcceptedRadix(int32_t radix) noexcept
{
    return radix == 2 || radix == 8 || radix == 10 || radix == 16;
}

int32_t NumberFormat::formatInt32(int32_t value, int32_t radix, char* out) noexcept
{
    return formatRadix(value, radix, out);
}

int32_t NumberFormat::formatUInt32(uint32_t value, int32_t radix, char* out) noexcept
{
    return formatRadix(value, radix, out);
}

int32_t NumberFormat::formatInt64(int64_t value, int32_t radix, char* out) noexcept
{
    return formatRadix(value, radix, out);
}

int32_t NumberFormat::formatUInt64(uint64_t value, int32_t radix, char* out) noexcept
{
    return formatRadix(value, radix, out);
}

void NumberFormat::formatHex32(uint32_t value, char out[8]) noexcept { formatFixedHex(value, out); }

void NumberFormat::formatHex64(uint64_t value, char out[16]) noexcept { formatFixedHex(value, out); }

int32_t NumberFormat::formatDouble(double value, char* out) noexcept
{
    // The general format with precision 6 is defined as printf's "%.6g" in the C locale.
    char* const end = out + MAX_FLOAT_TEXT - 2;
    const std::to_chars_result result =
        std::to_chars(out, end, value, std::chars_format::general, 6);
    int32_t count = result.ec == std::errc() ? static_cast<int32_t>(result.ptr - out) : 0;
    // Only the produced chars are searched. 0.5 stays "0.5", while 100 gives "100" and then
    // "100.0".
    if (std::memchr(out, '.', static_cast<size_t>(count)) == nullptr) {
        out[count++] = '.';
        out[count++] = '0';
    }
    return count;
}

// --- StringBuilder's number and field formatting ------------------------------------------------

StringBuilder& StringBuilder::appendInt(int32_t value, int32_t radix)
{
    char text[NumberFormat::MAX_RADIX_TEXT];
    appendAscii(*this, text, NumberFormat::formatInt32(value, radix, text));
    return *this;
}

StringBuilder& StringBuilder::appendUInt(uint32_t value, int32_t radix)
{
    char text[NumberFormat::MAX_RADIX_TEXT];
    appendAscii(*this, text, NumberFormat::formatUInt32(value, radix, text));
    return *this;
}

StringBuilder& StringBuilder::appendInt64(int64_t value, int32_t radix)
{
    char text[NumberFormat::MAX_RADIX_TEXT];
    appendAscii(*this, text, NumberFormat::formatInt64(value, radix, text));
    return *this;
}

StringBuilder& StringBuilder::appendUInt64(uint64_t value, int32_t radix)
{
    char text[NumberFormat::MAX_RADIX_TEXT];
    appendAscii(*this, text, NumberFormat::formatUInt64(value, radix, text));
    return *this;
}

StringBuilder& StringBuilder::operator<<(int32_t value) { return appendInt(value, 10); }

StringBuilder& StringBuilder::operator<<(uint32_t value) { return appendUInt(value, 10); }

StringBuilder& StringBuilder::operator<<(float value) { return *this << static_cast<double>(value); }

StringBuilder& StringBuilder::operator<<(double value)
{
    char text[NumberFormat::MAX_FLOAT_TEXT];
    appendAscii(*this, text, NumberFormat::formatDouble(value, text));
    return *this;
}

StringBuilder& StringBuilder::operator<<(const void* pointer)
{
    // 18 chars are "0x" plus 16 digits. The pointer is widened to 64 bits, so every pointer shows
    // 16 digits, with leading zeros.
    char text[18] = {'0', 'x'};
    NumberFormat::formatHex64(reinterpret_cast<uintptr_t>(pointer), text + 2);
    appendAscii(*this, text, 18);
    return *this;
}

StringBuilder& StringBuilder::appendFieldName(const char* name)
{
    // The first field after an opening '(' or in an empty builder gets no comma. "Msg(" then
    // fields a and b gives "Msg(a: ..., b: ...".
    if (length() > 0 && charAt(length() - 1) != '(')
        append(", ");
    if (name != nullptr) {
        // Protocol fields are declared with a leading underscore that their text form drops.
        append(name[0] == '_' ? name + 1 : name);
    }
    append(": ");
    return *this;
}

StringBuilder& StringBuilder::appendStringField(const char* name, const String& value)
{
    appendFieldName(name);
    appendChar('"');
    append(value);
    appendChar('"');
    return *this;
}

StringBuilder& StringBuilder::appendIntField(const char* name, int32_t value)
{
    appendFieldName(name);
    appendInt(value, 10);
    // The hexadecimal suffix shows the two's-complement pattern, so -1 prints as "-1 0xFFFFFFFF".
    appendHex32Suffix(*this, static_cast<uint32_t>(value));
    return *this;
}

StringBuilder& StringBuilder::appendUIntField(const char* name, uint32_t value)
{
    appendFieldName(name);
    appendUInt(value, 10);
    appendHex32Suffix(*this, value);
    return *this;
}

StringBuilder& StringBuilder::appendInt64Field(const char* name, int64_t value)
{
    appendFieldName(name);
    appendInt64(value, 10);
    // 19 chars are the 3 of " 0x" plus 16 digits of the 64-bit pattern.
    char text[19] = {' ', '0', 'x'};
    NumberFormat::formatHex64(static_cast<uint64_t>(value), text + 3);
    appendAscii(*this, text, 19);
    return *this;
}

StringBuilder& StringBuilder::appendBoolField(const char* name, bool value)
{
    appendFieldName(name);
    append(value ? "true" : "false");
    return *this;
}

StringBuilder& StringBuilder::appendDoubleField(const char* name, double value)
{
    appendFieldName(name);
    *this << value;
    return *this;
}

String String::fromInt(int32_t value, int32_t radix)
{
    // An unaccepted radix adds no digits, so the builder stays as it was made.
    StringBuilder text;
    text.appendInt(value, radix);
    return text.toString();
}

}  // namespace base::core
