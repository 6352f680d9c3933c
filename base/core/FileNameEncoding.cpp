/*
 * Decoding walks the bytes, taking each well-formed UTF-8 sequence whole as one code point and
 * turning each other byte into kEscapeBase plus that byte. Encoding walks the code points, writing
 * escape code points back as their single byte and all others as UTF-8. Round trips hold because
 * the strict sequence checks and the escape range keep the two kinds of code point apart.
 */
#include "base/core/FileNameEncoding.h"

#include <cstdint>
#include <cstring>

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at bytes[0..available), or 0
// when the first byte starts none. Overlong forms, encoded surrogates and
// values above U+10FFFF are not well-formed (RFC 3629): each of their bytes is
// escaped on its own, so they too come back as the bytes they were.
std::size_t sequenceLength(const unsigned char* bytes, std::size_t available) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they only start overlong two-byte forms; leads 0x80..0xC1
    // and 0xF5..0xFF reach the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut short by the end of the name is not decoded; its lead is escaped and decoding
    // resumes at the next byte.
    if (available < length) return 0;
    // Only the second byte has narrowed bounds; for example E0 80 80 fails here because 0x80 is
    // below 0xA0.
    if (bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(bytes[i])) return 0;
    }
    return length;
}

int32_t codePointOf(const unsigned char* bytes, std::size_t length) {
    if (length == 1) return bytes[0];
    // Keeps the payload bits of the lead: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. Each following byte adds six bits, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    int32_t value = bytes[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
    return value;
}

bool isEscape(int32_t codePoint) {
    // Only U+DC80..U+DCFF count, the code points decode produces for bytes 0x80..0xFF;
    // U+DC00..U+DC7F fall to the surrogate refusal in encode.
    return codePoint >= FileNameEncoding::kEscapeBase + 0x80 && codePoint <= FileNameEncoding::kEscapeBase + 0xFF;
}

}  // namespace

String FileNameEncoding::decode(const char* bytes, std::size_t count) {
    if (bytes == nullptr || count == 0) return String();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    StringBuilder text;
    std::size_t i = 0;
    while (i < count) {
        const std::size_t length = sequenceLength(p + i, count - i);
        if (length == 0) {
            // Only bytes 0x80..0xFF get here, since every byte below 0x80 is a sequence of length
            // 1; 0xFF, for example, becomes U+DCFF.
            text.appendChar(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        text.appendChar(codePointOf(p + i, length));
        i += length;
    }
    return text.toString();
}

String FileNameEncoding::decode(const char* bytes) {
    // strlen stops at the first 0 byte, so unlike the counted form this one never yields code
    // point 0.
    return bytes == nullptr ? String() : decode(bytes, std::strlen(bytes));
}

bool FileNameEncoding::encode(const String& text, std::string& bytes) {
    bytes.clear();
    const int32_t length = text.length();
    // One byte per code point is only a lower bound; multi-byte characters grow the string
    // further.
    bytes.reserve(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        const int32_t c = text.charAt(i);
        // The escape test must come before the surrogate test, because U+DC80..U+DCFF lie inside
        // the surrogate range.
        if (isEscape(c)) {
            bytes.push_back(static_cast<char>(c - kEscapeBase));
        } else if (c <= 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            // Cleared so that a refused text never leaves a partial byte form behind.
            bytes.clear();
            return false;
        } else if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 gives 0xC0 | 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9, the reverse of codePointOf.
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // c is at most 0x10FFFF here, so c >> 18 is at most 4 and the lead at most 0xF4.
            bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

}  // namespace base::core
