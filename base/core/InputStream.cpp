/*
 * Implements the typed readers of AbstractInputStream on top of the subclass's read. Every
 * fixed-size value goes through readExactly, which repeats read until the count is filled and
 * turns a read of 0 into EOSException. Big-endian integers are byte-swapped after reading and
 * little-endian ones are kept as read. Floats and doubles reuse the integer readers of the same
 * width and reinterpret the bits. Text reading is handed to the TextEncoding. readString chooses
 * the stack, a ScratchBuffer or a GrowingBuffer for the body by its size and by whether the stream
 * can confirm its remaining length.
 */
#include "base/core/InputStream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/core/BadAllocation.h"
#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"
#include "base/core/ThreadStackAllocator.h"

namespace base::core {

namespace {

// The static_assert rejects a T whose size differs from the integer at compile time, and memcpy
// copies the bits without a pointer cast.
template <typename T>
T fromBits(auto bits) {
    static_assert(sizeof(T) == sizeof(bits));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Scratch memory for a String body of known, confirmed size: from the calling
// thread's ThreadStackAllocator when it has one, else from the heap. The
// destructor gives it back to where it came from on every exit (exceptions
// included); the buffer lives only inside one readString call, so releases to
// the allocator keep their last-in-first-out order.
class ScratchBuffer {
public:
    // With an allocator present, its result is used as given; only the heap path checks for null
    // and throws BadAllocation.
    explicit ScratchBuffer(uint64_t size)
        : allocator(ThreadStackAllocator::current()), size(static_cast<int64_t>(size)) {
        if (allocator != nullptr) {
            data = static_cast<uint8_t*>(allocator->allocate(this->size));
            return;
        }
        data = static_cast<uint8_t*>(std::malloc(size));
        if (data == nullptr) {
            throw BadAllocation();
        }
    }
    // The same size that was allocated is released, and to the allocator that was kept at
    // construction.
    ~ScratchBuffer() {
        if (allocator != nullptr) {
            allocator->release(size);
        } else {
            std::free(data);
        }
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    uint8_t* data = nullptr;

private:
    // Kept, so that the memory returns to the allocator it came from even if
    // the thread's current allocator changes meanwhile.
    ThreadStackAllocator* const allocator;
    const int64_t size;
};

// A heap buffer that grows as bytes arrive; for bodies whose size nothing
// confirms. Its size never runs more than a factor of two ahead of the bytes
// actually received.
class GrowingBuffer {
public:
    // initialCapacity bytes come from malloc, and a null result becomes BadAllocation.
    explicit GrowingBuffer(uint64_t initialCapacity) : capacity(initialCapacity) {
        data = static_cast<uint8_t*>(std::malloc(capacity));
        if (data == nullptr) {
            throw BadAllocation();
        }
    }
    ~GrowingBuffer() { std::free(data); }
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    void growTo(uint64_t newCapacity) {
        // realloc leaves the old block in place when it fails, so data stays valid for the
        // destructor after BadAllocation is thrown.
        void* grown = std::realloc(data, newCapacity);
        if (grown == nullptr) {
            throw BadAllocation();
        }
        data = static_cast<uint8_t*>(grown);
        capacity = newCapacity;
    }

    uint8_t* data = nullptr;
    uint64_t capacity;
};

String textFromBytes(const uint8_t* bytes, uint64_t count, const TextEncoding& encoding) {
    // readString rejects any body above INT_MAX bytes before it gets here, so the narrowing keeps
    // the count.
    return String(bytes, static_cast<int>(count), encoding);
}

}  // namespace

AbstractInputStream::AbstractInputStream(const TextEncoding* encoding, EndianMode endianMode)
    : encoding(encoding != nullptr ? encoding : &TextEncoding::UTF8), endianMode(endianMode) {}

AbstractInputStream::~AbstractInputStream() = default;

EndianMode AbstractInputStream::getEndianMode() const { return endianMode; }

int AbstractInputStream::readByte() {
    uint8_t byte = 0;
    // read answers 0 only at the end of the stream, so the result is one byte or EOSException.
    if (read(&byte, 1) == 0) {
        throw EOSException();
    }
    return byte;
}

void AbstractInputStream::readExactly(void* buffer, uint64_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // Each read may deliver fewer bytes than asked; the pointer and the count move on by what
        // arrived until nothing is left.
        const uint64_t got = read(out, count);
        if (got == 0) {
            throw EOSException();
        }
        out += got;
        count -= got;
    }
}

void AbstractInputStream::readFully(void* buffer, uint64_t count) { readExactly(buffer, count); }

void AbstractInputStream::skip(uint64_t count) {
    uint8_t scratch[1024];
    while (count > 0) {
        // For example, skip(2500) asks for 1024, 1024 and then 452 bytes when each read fills its
        // piece.
        const uint64_t piece = count < sizeof scratch ? count : sizeof scratch;
        const uint64_t got = read(scratch, piece);
        if (got == 0) {
            throw EOSException();
        }
        count -= got;
    }
}

// These are the defaults for a stream with no position, length or seeking: the questions answer
// false or 0, and the operations throw IOException.
uint64_t AbstractInputStream::available() { return 0; }
bool AbstractInputStream::hasPosition() { return false; }
uint64_t AbstractInputStream::getPosition() { throw IOException(String("Position is not supported")); }
bool AbstractInputStream::hasLength() { return false; }
uint64_t AbstractInputStream::getLength() { throw IOException(String("Length is not supported")); }
bool AbstractInputStream::canSeek() { return false; }
void AbstractInputStream::seek(uint64_t) { throw IOException(String("Seeking is not supported")); }
void AbstractInputStream::close() {}
const TextEncoding* AbstractInputStream::getEncoding() const { return encoding; }

// ---- text ----------------------------------------------------------------------
//
// The encodings own the decoding and the reading rules (NUL dropped, the end of
// the stream ends the text, the terminator consumed but not stored); the stream
// only names the encoding.

DecodedChar AbstractInputStream::readChar() { return encoding->decodeChar(*this); }

DecodedChar AbstractInputStream::readChar(const TextEncoding& enc) { return enc.decodeChar(*this); }

String AbstractInputStream::readTextUntil(int terminator, int maxChars) {
    return encoding->readStringUntil(*this, terminator, maxChars);
}

String AbstractInputStream::readTextUntil(const TextEncoding& enc, int terminator, int maxChars) {
    return enc.readStringUntil(*this, terminator, maxChars);
}

String AbstractInputStream::readText(int maxChars) { return encoding->readString(*this, maxChars); }

String AbstractInputStream::readText(const TextEncoding& enc, int maxChars) { return enc.readString(*this, maxChars); }

// 10 is the line-feed code, and -1 sets no limit on the number of characters.
String AbstractInputStream::readLine() { return readTextUntil(10, -1); }

String AbstractInputStream::readLine(const TextEncoding& enc) { return readTextUntil(enc, 10, -1); }

// ---- wire vocabulary -------------------------------------------------------------

String AbstractInputStream::readString() {
    // The top bit of the header selects UTF-16BE at two bytes per unit, or ASCII; the low 31 bits
    // count units. For example, 0x80000005 is five UTF-16 units, ten bytes, read on the stack.
    const uint32_t header = static_cast<uint32_t>(readInt32());
    const uint32_t units = header & 0x7FFFFFFFu;
    // A zero count answers the empty String without reading a body, whatever the top bit says.
    if (units == 0) {
        return String();
    }
    const bool utf16 = (header & 0x80000000u) != 0;
    const TextEncoding& bodyEncoding = utf16 ? TextEncoding::UTF16BE : TextEncoding::ASCII;
    const uint64_t byteCount = utf16 ? uint64_t{units} * 2 : uint64_t{units};

    if (byteCount <= kStringStackBytes) {
        uint8_t buffer[kStringStackBytes];
        readExactly(buffer, byteCount);
        return textFromBytes(buffer, byteCount, bodyEncoding);
    }

    // A count the stream can check is checked before anything is allocated.
    bool confirmed = false;
    // Only a stream that reports both its length and its position can confirm the count. remaining
    // is 0 when the position is at or past the length.
    if (hasLength() && hasPosition()) {
        const uint64_t length = getLength();
        const uint64_t position = getPosition();
        const uint64_t remaining = length > position ? length - position : 0;
        if (byteCount > remaining) {
            throw EOSException();
        }
        confirmed = true;
    }

    if (byteCount > static_cast<uint64_t>(INT_MAX)) {
        // Only a UTF-16 body of more than 2^30 units gets here; no String can
        // hold it. Step over the body (a short stream still ends in
        // EOSException) so that the stream stays aligned on the next value.
        skip(byteCount);
        throw IOException(String("String too long"));
    }

    // A confirmed body of any size up to INT_MAX, or an unconfirmed body of at most 64 KiB, is
    // read in one piece.
    if (confirmed || byteCount <= kStringChunkBytes) {
        ScratchBuffer scratch(byteCount);
        readExactly(scratch.data, byteCount);
        return textFromBytes(scratch.data, byteCount, bodyEncoding);
    }

    GrowingBuffer body(kStringChunkBytes);
    uint64_t filled = 0;
    // Worked example: an unconfirmed ASCII body of 196608 bytes starts with 65536 bytes of buffer.
    // When it is full, the buffer grows to 131072 bytes. When that is full, the doubled 262144 is
    // capped at 196608.
    while (filled < byteCount) {
        if (filled == body.capacity) {
            const uint64_t doubled = body.capacity * 2;
            body.growTo(doubled < byteCount ? doubled : byteCount);
        }
        // want never exceeds the capacity, so each read fits the buffer; after the last growth the
        // capacity equals byteCount.
        const uint64_t want = (body.capacity < byteCount ? body.capacity : byteCount) - filled;
        const uint64_t got = read(body.data + filled, want);
        if (got == 0) {
            throw EOSException();
        }
        filled += got;
    }
    return textFromBytes(body.data, byteCount, bodyEncoding);
}

// Only 0 and 1 are accepted; any other byte is malformed input, not true.
bool AbstractInputStream::readBool() {
    const int value = readByte();
    if (value == 0) {
        return false;
    }
    if (value == 1) {
        return true;
    }
    throw IOException(String("Unexpected value for bool"));
}

int16_t AbstractInputStream::readInt16BE() {
    uint16_t bits;
    readExactly(&bits, sizeof bits);
    // The bytes are read in stream order, then reversed with the compiler builtin.
    return static_cast<int16_t>(__builtin_bswap16(bits));
}

int16_t AbstractInputStream::readInt16LE() {
    int16_t value;
    readExactly(&value, sizeof value);
    return value;
}

int16_t AbstractInputStream::readInt16Native() { return readInt16LE(); }

int16_t AbstractInputStream::readInt16(EndianMode mode) {
    // Any mode other than BigEndian reads little-endian.
    return mode == BigEndian ? readInt16BE() : readInt16LE();
}

int16_t AbstractInputStream::readInt16() { return readInt16(endianMode); }

int32_t AbstractInputStream::readInt32BE() {
    uint32_t bits;
    readExactly(&bits, sizeof bits);
    return static_cast<int32_t>(__builtin_bswap32(bits));
}

int32_t AbstractInputStream::readInt32LE() {
    int32_t value;
    readExactly(&value, sizeof value);
    return value;
}

int32_t AbstractInputStream::readInt32Native() { return readInt32LE(); }

int32_t AbstractInputStream::readInt32(EndianMode mode) {
    return mode == BigEndian ? readInt32BE() : readInt32LE();
}

int32_t AbstractInputStream::readInt32() { return readInt32(endianMode); }

std::optional<int32_t> AbstractInputStream::readOptionalInt32() {
    // The presence byte goes through readBool, so a value above 1 throws IOException; the value
    // itself is read in the stream's own byte order.
    if (!readBool()) {
        return std::nullopt;
    }
    return readInt32();
}

int64_t AbstractInputStream::readInt64BE() {
    uint64_t bits;
    readExactly(&bits, sizeof bits);
    return static_cast<int64_t>(__builtin_bswap64(bits));
}

int64_t AbstractInputStream::readInt64LE() {
    int64_t value;
    readExactly(&value, sizeof value);
    return value;
}

int64_t AbstractInputStream::readInt64Native() { return readInt64LE(); }

int64_t AbstractInputStream::readInt64(EndianMode mode) {
    return mode == BigEndian ? readInt64BE() : readInt64LE();
}

int64_t AbstractInputStream::readInt64() { return readInt64(endianMode); }

// Reads the integer of the same width in the requested order, then reinterprets its bits as the
// floating-point value.
float AbstractInputStream::readFloatBE() { return fromBits<float>(readInt32BE()); }
float AbstractInputStream::readFloatLE() { return fromBits<float>(readInt32LE()); }
float AbstractInputStream::readFloatNative() { return fromBits<float>(readInt32Native()); }
float AbstractInputStream::readFloat(EndianMode mode) { return fromBits<float>(readInt32(mode)); }
float AbstractInputStream::readFloat() { return fromBits<float>(readInt32(endianMode)); }

double AbstractInputStream::readDoubleBE() { return fromBits<double>(readInt64BE()); }
double AbstractInputStream::readDoubleLE() { return fromBits<double>(readInt64LE()); }
double AbstractInputStream::readDoubleNative() { return fromBits<double>(readInt64Native()); }
double AbstractInputStream::readDouble(EndianMode mode) { return fromBits<double>(readInt64(mode)); }
double AbstractInputStream::readDouble() { return fromBits<double>(readInt64(endianMode)); }

}  // namespace base::core
