#pragma once
// OutputStream: the byte sink of the base library and the one place that fixes
// the bytes of every typed value on the wire and in files.
//
// A concrete stream supplies `write` (and, if it can do better, `writeByte`);
// everything else is built on those two. Every typed writer copies its value
// into a local and hands all of its bytes to `write` in exactly one call, so a
// stream that forwards calls under a lock (ThreadSafeOutputStream) never
// interleaves the bytes of two values. Nothing is buffered here.
//
// Wire forms (values follow each other without padding):
//   byte        the low 8 bits of the value
//   bool        one byte, 0 or 1
//   int16/32/64 two's complement in the stream's byte order
//   float/double the IEEE 754 bit pattern, written as the integer of that width
//   String      int32 header in the stream's order, then either one byte per
//               code point (all code points <= 127) or, with bit 31 of the
//               header set and the header counting UTF-16 units, the UTF-16
//               units most significant byte first on every stream
//
// The encoding and byte order are fixed at construction. The writers that take
// a byte order stop the process on a mode other than BigEndian/LittleEndian; the
// LE, BE and Native writers never look at the mode.
//
// Ownership: streams are reference counted (SmartPtr) or, for the short-lived
// in-memory streams, live on the stack for one operation. The encoding is one of
// the process-wide TextEncoding instances and is never owned.
//
// Threads: the base class keeps no state besides its two constant fields; a
// stream may be shared between threads only as far as its concrete class allows
// (ThreadSafeOutputStream is the one meant for that).
#include <cstdint>

#include "base/core/EndianMode.h"
#include "base/core/Object.h"

namespace base::core {

class String;
class StringBuilder;
class TextEncoding;

class OutputStream : public Object {
public:
    // A null encoding selects TextEncoding::UTF8.
    OutputStream(const TextEncoding* encoding, EndianMode endianMode);
    ~OutputStream() override;

    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    virtual EndianMode getEndianMode() const;
    // One byte: the low 8 bits of value.
    virtual void writeByte(int value);
    // Puts exactly count bytes on the stream; raises on failure.
    virtual void write(const void* bytes, uint64_t count) = 0;
    virtual const TextEncoding* getEncoding() const;

    // Text for people. No header and no terminator; println adds the single code
    // point 10 in the same encoding (never a carriage return).
    virtual void print(const char* text);
    virtual void print(const char* text, const TextEncoding& encoding);
    virtual void print(const StringBuilder& text);
    virtual void print(const StringBuilder& text, const TextEncoding& encoding);
    virtual void print(const String& text);
    virtual void print(const String& text, const TextEncoding& encoding);
    virtual void print(int codePoint);
    virtual void print(int codePoint, const TextEncoding& encoding);
    virtual void println();
    virtual void println(const char* text);
    virtual void println(const char* text, const TextEncoding& encoding);
    virtual void println(const StringBuilder& text);
    virtual void println(const StringBuilder& text, const TextEncoding& encoding);
    virtual void println(const String& text);
    virtual void println(const String& text, const TextEncoding& encoding);

    // Data for programs.
    virtual void writeString(const String& text);
    virtual void writeBool(bool value);

    virtual void writeInt16LE(int16_t value);
    virtual void writeInt16BE(int16_t value);
    virtual void writeInt16(int16_t value);
    virtual void writeInt16(int16_t value, EndianMode mode);
    virtual void writeInt16Native(int16_t value);

    virtual void writeInt32LE(int32_t value);
    virtual void writeInt32BE(int32_t value);
    virtual void writeInt32(int32_t value);
    virtual void writeInt32(int32_t value, EndianMode mode);
    virtual void writeInt32Native(int32_t value);

    virtual void writeInt64Native(int64_t value);
    virtual void writeInt64BE(int64_t value);
    virtual void writeInt64LE(int64_t value);
    virtual void writeInt64(int64_t value);
    virtual void writeInt64(int64_t value, EndianMode mode);

    virtual void writeFloatNative(float value);
    virtual void writeFloatBE(float value);
    virtual void writeFloatLE(float value);
    virtual void writeFloat(float value);
    virtual void writeFloat(float value, EndianMode mode);

    virtual void writeDoubleNative(double value);
    virtual void writeDoubleBE(double value);
    virtual void writeDoubleLE(double value);
    virtual void writeDouble(double value);
    virtual void writeDouble(double value, EndianMode mode);

    // Buffering streams push their bytes on.
    virtual void flush();
    // Streams over a device push their bytes through to it.
    virtual void sync();
    // Closing streams flush and release their device.
    virtual void close();

private:
    const TextEncoding* encoding;
    EndianMode endianMode;
};

}  // namespace base::core
