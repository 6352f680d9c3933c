/*
 * Reads and writes the test plug-in's saved state as a 12-byte header (a 4-byte tag, a version and
 * an entry count) followed by one 12-byte record per entry (a 32-bit id and a double). Every
 * number is stored least significant byte first and built up byte by byte, so the bytes do not
 * depend on the machine's byte order. The stream helpers loop until every byte has moved, because
 * a host may move fewer bytes per call. Reading checks the tag, the version and the count limit
 * before it fills any entry, and it rejects NaN values.
 */
#include "TestPluginState.h"

#include <cmath>
#include <cstring>

#include "TestPluginModes.h"

namespace zelvor::testplugin {

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'T', 'P', 'S'};

// Stores the lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
void putUint32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getUint32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(in[i]) << (8 * i);
    return value;
}

// The double's bits go through `memcpy` into an integer and are then split like a `uint32`, so the
// value round-trips exactly, including -0.0 and infinities.
void putDouble(uint8_t* out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double getDouble(const uint8_t* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(in[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The host may accept fewer bytes per call than offered.
bool writeAll(const clap_ostream* stream, const uint8_t* data, uint64_t size) {
    while (size > 0) {
        int64_t written = stream->write(stream, data, size);
        // An answer of 0 counts as failure; without that, a stream that keeps answering 0 would
        // loop forever. An answer larger than the request would push `data` past the buffer.
        if (written <= 0 || uint64_t(written) > size) return false;
        data += written;
        size -= uint64_t(written);
    }
    return true;
}

// The host may hand out fewer bytes per call than asked for; 0 before the end is a short stream.
bool readAll(const clap_istream* stream, uint8_t* data, uint64_t size) {
    while (size > 0) {
        int64_t got = stream->read(stream, data, size);
        if (got <= 0 || uint64_t(got) > size) return false;
        data += got;
        size -= uint64_t(got);
    }
    return true;
}

}  // namespace

bool writeState(const clap_ostream* stream, const StateEntry* entries, size_t count) {
    // The count limit is checked before anything is written, so an oversized list leaves the
    // stream untouched. A later stream failure leaves a partial state behind.
    if (stream == nullptr || stream->write == nullptr || count > kStateMaxCount) return false;
    uint8_t header[12];
    std::memcpy(header, kMagic, 4);
    putUint32(header + 4, kStateVersion);
    putUint32(header + 8, static_cast<uint32_t>(count));
    if (!writeAll(stream, header, sizeof header)) return false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t record[12];
        putUint32(record, entries[i].id);
        putDouble(record + 4, entries[i].value);
        if (!writeAll(stream, record, sizeof record)) return false;
    }
    return true;
}

bool readState(const clap_istream* stream, StateEntry* entries, size_t& count) {
    // The count is cleared first, so every failure path reports 0 entries.
    count = 0;
    if (stream == nullptr || stream->read == nullptr) return false;
    uint8_t header[12];
    if (!readAll(stream, header, sizeof header)) return false;
    if (std::memcmp(header, kMagic, 4) != 0) return false;
    if (getUint32(header + 4) != kStateVersion) return false;
    uint32_t stored = getUint32(header + 8);
    // Checked before any record is read, so at most `kStateMaxCount` entries are written into the
    // caller's room.
    if (stored > kStateMaxCount) return false;
    for (uint32_t i = 0; i < stored; ++i) {
        uint8_t record[12];
        if (!readAll(stream, record, sizeof record)) return false;
        double value = getDouble(record + 4);
        // A NaN value fails the whole read; the entries already filled stay in the array, but
        // `count` stays 0.
        if (std::isnan(value)) return false;
        entries[i] = StateEntry{getUint32(record), value};
    }
    // Set only after every record has been read, so a short stream never reports a partial count.
    count = stored;
    return true;
}

}  // namespace zelvor::testplugin
