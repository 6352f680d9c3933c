/*
 * Implements OutputStream's writers on top of the subclass's write and writeByte. Text goes
 * through a TextEncoding, and numbers are turned into bytes of the chosen order and handed to
 * write in a single call. Float and double writers reinterpret their bits and reuse the integer
 * writer of the same width, so they share its byte-order dispatch and its abort. writeString picks
 * a one-byte-per-character form or a UTF-16 form marked by bit 31 of its header.
 */
#include "base/core/OutputStream.h"

#include <cstring>
#include <memory>

#include "base/core/Debug.h"
#include "base/core/StringBuilder.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"

namespace base::core {

namespace {

// Abort sites of the byte-order dispatch. The locations are part of the abort
// report that tooling matches, so they are fixed here rather than taken from
// __LINE__ (which would move with every edit of this file).
constexpr const char* kAbortFile = "base/core/OutputStream";
constexpr int32_t kAbortLine16 = 153;
constexpr int32_t kAbortLine32 = 181;
constexpr int32_t kAbortLine64 = 211;

// Reached only after a switch on EndianMode matched neither BigEndian nor LittleEndian.
[[noreturn]] void unknownEndianMode(int32_t line) {
    abortProcess(String("Illegal state: Unknown endian mode"), kAbortFile, line);
    // abortProcess never returns; this keeps the compiler convinced.
    __builtin_unreachable();
}

// Copies the object representation into a T of equal size without a pointer cast; for example,
// 1.0f gives the int32 0x3F800000.
template <typename T>
T bitsOf(auto value) {
    static_assert(sizeof(T) == sizeof(value));
    T bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// UTF-16 units needed for the text: one per code point, two for every value
// above 0xFFFF (the UTF-16 encoder writes those as a pair, also beyond
// 0x10FFFF).
uint64_t utf16UnitCount(const String& text) {
    const int32_t length = text.length();
    uint64_t units = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Example: 'a', 0xE9 and 0x1F600 give 1 + 1 + 2 = 4 units.
        units += static_cast<uint32_t>(text.charAt(i)) > 0xFFFFu ? 2 : 1;
    }
    return units;
}

}  // namespace

// The fallback means getEncoding never returns null, so the print overloads can dereference the
// encoding freely.
OutputStream::OutputStream(const TextEncoding* encoding, EndianMode endianMode)
    : encoding(encoding != nullptr ? encoding : &TextEncoding::UTF8), endianMode(endianMode) {}

OutputStream::~OutputStream() = default;

EndianMode OutputStream::getEndianMode() const { return endianMode; }

// Masking keeps only the low 8 bits, so 0x1FF and -1 both write the byte 0xFF.
void OutputStream::writeByte(int value) {
    const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    write(&byte, 1);
}

const TextEncoding* OutputStream::getEncoding() const { return encoding; }

// ---- text --------------------------------------------------------------------

// The encodings write the bytes: one byte through writeByte (the fast path of
// the in-memory streams), longer sequences in one write.

void OutputStream::print(const char* text) { print(text, *encoding); }

void OutputStream::print(const char* text, const TextEncoding& enc) { enc.encodeCString(text, *this); }

void OutputStream::print(const StringBuilder& text) { print(text, *encoding); }

// Each character goes through its own encodeChar call, because there is no whole-text encoder for
// a StringBuilder.
void OutputStream::print(const StringBuilder& text, const TextEncoding& enc) {
    const int32_t length = text.length();
    for (int32_t i = 0; i < length; ++i) {
        enc.encodeChar(text.charAt(i), *this);
    }
}

void OutputStream::print(const String& text) { print(text, *encoding); }

void OutputStream::print(const String& text, const TextEncoding& enc) { enc.encodeString(text, *this); }

void OutputStream::print(int codePoint) { print(codePoint, *encoding); }

void OutputStream::print(int codePoint, const TextEncoding& enc) { enc.encodeChar(codePoint, *this); }

void OutputStream::println() { print(10, *encoding); }

void OutputStream::println(const char* text) { println(text, *encoding); }

void OutputStream::println(const char* text, const TextEncoding& enc) {
    print(text, enc);
    print(10, enc);
}

void OutputStream::println(const StringBuilder& text) { println(text, *encoding); }

void OutputStream::println(const StringBuilder& text, const TextEncoding& enc) {
    print(text, enc);
    print(10, enc);
}

void OutputStream::println(const String& text) { println(text, *encoding); }

void OutputStream::println(const String& text, const TextEncoding& enc) {
    print(text, enc);
    print(10, enc);
}

// ---- data ----------------------------------------------------------------------

void OutputStream::writeString(const String& text) {
    // If any single character is above 127, the whole string switches to the UTF-16 form.
    const int32_t length = text.length();
    bool ascii = true;
    for (int32_t i = 0; i < length; ++i) {
        if (static_cast<uint32_t>(text.charAt(i)) > 127u) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // The header is the character count with bit 31 clear, in the stream's order; "abc" gives
        // header 3, then 61 62 63.
        writeInt32(length);
        // One writeByte per character; for length 0 this writes nothing.
        print(text, TextEncoding::ASCII);
        return;
    }

    // The units are big-endian on every stream, so they are produced in memory
    // first and go out in one write after the header.
    const uint64_t units = utf16UnitCount(text);
    // Each unit takes 2 bytes, so the 1024-byte stack buffer holds up to 512 units. Longer text
    // gets a heap buffer that unique_ptr frees on return or on an exception.
    const uint64_t byteCount = units * 2;
    constexpr uint64_t kStackBytes = 1024;
    uint8_t stackBuffer[kStackBytes];
    std::unique_ptr<uint8_t[]> heapBuffer;
    uint8_t* buffer = stackBuffer;
    if (byteCount > kStackBytes) {
        heapBuffer.reset(new uint8_t[byteCount]);
        buffer = heapBuffer.get();
    }
    uint64_t produced = 0;
    for (int32_t i = 0; i < length; ++i) {
        // encodeChar returns how many bytes it put at buffer + produced. The buffer fits because
        // utf16UnitCount counts the same one or two units per character.
        produced += static_cast<uint64_t>(TextEncoding::UTF16BE.encodeChar(text.charAt(i), buffer + produced));
    }

    // The header goes out only after encoding, so a failed heap allocation leaves the stream
    // untouched. Text holding only 0xE9 gives header 0x80000001, then 00 E9.
    writeInt32(static_cast<int32_t>(static_cast<uint32_t>(units) | 0x80000000u));
    write(buffer, produced);
}

void OutputStream::writeBool(bool value) { writeByte(value ? 1 : 0); }

void OutputStream::writeInt16LE(int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    // Shifting fixes the byte positions regardless of the host, so 0x1234 gives 34 12 here and 12
    // 34 in writeInt16BE.
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
    write(bytes, sizeof bytes);
}

void OutputStream::writeInt16BE(int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    write(bytes, sizeof bytes);
}

void OutputStream::writeInt16(int16_t value) { writeInt16(value, endianMode); }

void OutputStream::writeInt16(int16_t value, EndianMode mode) {
    // Each known mode returns from its case, so only an unknown value falls through to the abort;
    // the 32- and 64-bit dispatches work the same way.
    switch (mode) {
        case BigEndian: writeInt16BE(value); return;
        case LittleEndian: writeInt16LE(value); return;
    }
    unknownEndianMode(kAbortLine16);
}

void OutputStream::writeInt16Native(int16_t value) {
    // The local copy gives write an address holding the value's bytes in host order.
    const int16_t copy = value;
    write(&copy, sizeof copy);
}

void OutputStream::writeInt32LE(int32_t value) { writeInt32Native(value); }

void OutputStream::writeInt32BE(int32_t value) {
    // The bytes are reversed before the Native write, so 0x11223344 becomes 0x44332211.
    writeInt32Native(static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value))));
}

void OutputStream::writeInt32(int32_t value) { writeInt32(value, endianMode); }

void OutputStream::writeInt32(int32_t value, EndianMode mode) {
    switch (mode) {
        case BigEndian: writeInt32BE(value); return;
        case LittleEndian: writeInt32LE(value); return;
    }
    unknownEndianMode(kAbortLine32);
}

void OutputStream::writeInt32Native(int32_t value) {
    const int32_t copy = value;
    write(&copy, sizeof copy);
}

void OutputStream::writeInt64Native(int64_t value) {
    const int64_t copy = value;
    write(&copy, sizeof copy);
}

void OutputStream::writeInt64BE(int64_t value) {
    writeInt64Native(static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(value))));
}

void OutputStream::writeInt64LE(int64_t value) { writeInt64Native(value); }

void OutputStream::writeInt64(int64_t value) { writeInt64(value, endianMode); }

void OutputStream::writeInt64(int64_t value, EndianMode mode) {
    switch (mode) {
        case BigEndian: writeInt64BE(value); return;
        case LittleEndian: writeInt64LE(value); return;
    }
    unknownEndianMode(kAbortLine64);
}

void OutputStream::writeFloatNative(float value) { writeInt32Native(bitsOf<int32_t>(value)); }
void OutputStream::writeFloatBE(float value) { writeInt32BE(bitsOf<int32_t>(value)); }
void OutputStream::writeFloatLE(float value) { writeInt32LE(bitsOf<int32_t>(value)); }
// Uses the stream's own byte order, so the float's bits go out exactly like an int32 with the same
// pattern.
void OutputStream::writeFloat(float value) { writeInt32(bitsOf<int32_t>(value)); }
void OutputStream::writeFloat(float value, EndianMode mode) { writeInt32(bitsOf<int32_t>(value), mode); }

void OutputStream::writeDoubleNative(double value) { writeInt64Native(bitsOf<int64_t>(value)); }
void OutputStream::writeDoubleBE(double value) { writeInt64BE(bitsOf<int64_t>(value)); }
void OutputStream::writeDoubleLE(double value) { writeInt64LE(bitsOf<int64_t>(value)); }
void OutputStream::writeDouble(double value) { writeInt64(bitsOf<int64_t>(value), endianMode); }
void OutputStream::writeDouble(double value, EndianMode mode) { writeInt64(bitsOf<int64_t>(value), mode); }

// The base class buffers nothing and owns no device, so these do nothing here.
void OutputStream::flush() {}
void OutputStream::sync() {}
void OutputStream::close() {}

}  // namespace base::core
