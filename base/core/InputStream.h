#pragma once
// InputStream: the byte source of the base library, and AbstractInputStream, the
// base that every concrete input stream derives from.
//
// A concrete stream supplies `read` (1 to count bytes, blocking until at least
// one is there; 0 means the end of the stream) and inherits every typed reader,
// which decodes exactly the bytes that OutputStream writes for the same type.
// Malformed input ends in the system's own exceptions: EOSException when the
// data ends inside a value, IOException "Unexpected value for bool" for a bool or
// presence byte above 1, TextDecodingException for a bad byte in a text.
//
// Byte order: 0 is big-endian, every other mode byte reads little-endian (the
// readers never stop the process over the mode).
//
// Ownership: streams are reference counted and held through SmartPtr; the last
// release runs the destructor. The encoding is a process-wide TextEncoding
// instance and is never owned.
//
// Threads: no input stream is locked; one stream is read by one thread at a
// time.
#include <cstdint>
#include <optional>

#include "base/core/EndianMode.h"
#include "base/core/RefCountable.h"
#include "base/core/String.h"

namespace base::core {

class TextEncoding;
struct DecodedChar;

class InputStream : public RefCountable {
public:
    ~InputStream() override = default;

    virtual EndianMode getEndianMode() const = 0;
    // One byte as 0-255; EOSException at the end of the stream.
    virtual int readByte() = 0;
    // 1 to count bytes, blocking until at least one is there; 0 at the end.
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
    // Exactly count bytes or EOSException.
    virtual void readFully(void* buffer, uint64_t count) = 0;
    virtual void skip(uint64_t count) = 0;
    // Bytes that can be read without blocking.
    virtual uint64_t available() = 0;
    virtual bool hasPosition() = 0;
    virtual uint64_t getPosition() = 0;
    virtual bool hasLength() = 0;
    virtual uint64_t getLength() = 0;
    virtual bool canSeek() = 0;
    virtual void seek(uint64_t position) = 0;
    virtual void close() = 0;
    virtual const TextEncoding* getEncoding() const = 0;

    // Text readers (the encoding's rules for NUL and line ends apply).
    virtual DecodedChar readChar() = 0;
    virtual DecodedChar readChar(const TextEncoding& encoding) = 0;
    virtual String readTextUntil(int terminator, int maxChars) = 0;
    virtual String readTextUntil(const TextEncoding& encoding, int terminator, int maxChars) = 0;
    // maxChars -1 reads to the end of the stream.
    virtual String readText(int maxChars) = 0;
    virtual String readText(const TextEncoding& encoding, int maxChars) = 0;
    virtual String readLine() = 0;
    virtual String readLine(const TextEncoding& encoding) = 0;

    // Wire vocabulary.
    virtual String readString() = 0;
    virtual bool readBool() = 0;

    virtual int16_t readInt16BE() = 0;
    virtual int16_t readInt16LE() = 0;
    virtual int16_t readInt16Native() = 0;
    virtual int16_t readInt16(EndianMode mode) = 0;
    virtual int16_t readInt16() = 0;

    virtual int32_t readInt32BE() = 0;
    virtual int32_t readInt32LE() = 0;
    virtual int32_t readInt32Native() = 0;
    virtual int32_t readInt32(EndianMode mode) = 0;
    virtual int32_t readInt32() = 0;

    // A presence byte (0 or 1), then the int32 in the stream's order when 1.
    virtual std::optional<int32_t> readOptionalInt32() = 0;

    virtual int64_t readInt64BE() = 0;
    virtual int64_t readInt64LE() = 0;
    virtual int64_t readInt64Native() = 0;
    virtual int64_t readInt64(EndianMode mode) = 0;
    virtual int64_t readInt64() = 0;

    virtual float readFloatBE() = 0;
    virtual float readFloatLE() = 0;
    virtual float readFloatNative() = 0;
    virtual float readFloat(EndianMode mode) = 0;
    virtual float readFloat() = 0;

    virtual double readDoubleBE() = 0;
    virtual double readDoubleLE() = 0;
    virtual double readDoubleNative() = 0;
    virtual double readDouble(EndianMode mode) = 0;
    virtual double readDouble() = 0;
};

class AbstractInputStream : public InputStream {
public:
    // A null encoding selects TextEncoding::UTF8.
    AbstractInputStream(const TextEncoding* encoding, EndianMode endianMode);
    ~AbstractInputStream() override;

    AbstractInputStream(const AbstractInputStream&) = delete;
    AbstractInputStream& operator=(const AbstractInputStream&) = delete;

    EndianMode getEndianMode() const override;
    int readByte() override;
    void readFully(void* buffer, uint64_t count) override;
    // Reads and drops the bytes in pieces of at most 1,024.
    void skip(uint64_t count) override;
    uint64_t available() override;
    bool hasPosition() override;
    uint64_t getPosition() override;
    bool hasLength() override;
    uint64_t getLength() override;
    bool canSeek() override;
    void seek(uint64_t position) override;
    void close() override;
    const TextEncoding* getEncoding() const override;

    DecodedChar readChar() override;
    DecodedChar readChar(const TextEncoding& encoding) override;
    String readTextUntil(int terminator, int maxChars) override;
    String readTextUntil(const TextEncoding& encoding, int terminator, int maxChars) override;
    String readText(int maxChars) override;
    String readText(const TextEncoding& encoding, int maxChars) override;
    String readLine() override;
    String readLine(const TextEncoding& encoding) override;

    // The header's byte count comes from outside: it is never trusted for an
    // allocation. A stream that knows its remaining length rejects a count
    // beyond it with EOSException before reading the body; on any other stream
    // the body is collected in bounded, growing pieces, so a short stream ends
    // in EOSException after at most a small allocation.
    //
    // Bodies of up to kStringStackBytes are read on the stack. A larger body
    // whose size is confirmed (or at most kStringChunkBytes) is read into
    // scratch memory from the calling thread's ThreadStackAllocator, or from the
    // heap when the thread has none; only an unconfirmed body larger than one
    // chunk collects its growing pieces on the heap.
    String readString() override;
    bool readBool() override;

    int16_t readInt16BE() override;
    int16_t readInt16LE() override;
    int16_t readInt16Native() override;
    int16_t readInt16(EndianMode mode) override;
    int16_t readInt16() override;

    int32_t readInt32BE() override;
    int32_t readInt32LE() override;
    int32_t readInt32Native() override;
    int32_t readInt32(EndianMode mode) override;
    int32_t readInt32() override;

    std::optional<int32_t> readOptionalInt32() override;

    int64_t readInt64BE() override;
    int64_t readInt64LE() override;
    int64_t readInt64Native() override;
    int64_t readInt64(EndianMode mode) override;
    int64_t readInt64() override;

    float readFloatBE() override;
    float readFloatLE() override;
    float readFloatNative() override;
    float readFloat(EndianMode mode) override;
    float readFloat() override;

    double readDoubleBE() override;
    double readDoubleLE() override;
    double readDoubleNative() override;
    double readDouble(EndianMode mode) override;
    double readDouble() override;

    // Body sizes up to this many bytes are read into a buffer on the stack.
    static constexpr uint64_t kStringStackBytes = 1024;
    // Largest piece taken at once for a body whose size the stream cannot
    // confirm; the piece grows only as the data actually arrives.
    static constexpr uint64_t kStringChunkBytes = 64 * 1024;

private:
    // Fills exactly count bytes with repeated reads; EOSException on a read of 0.
    void readExactly(void* buffer, uint64_t count);

    const TextEncoding* encoding;
    EndianMode endianMode;
};

}  // namespace base::core
