#pragma once
// The byte order of a data stream, fixed when the stream is made and stored as
// one byte. It is deliberately an unscoped enum over uint8_t: a mode byte may
// hold a value other than the two enumerators (a corrupted or uninitialised
// stream), and the writers must be able to see such a value and stop the process
// instead of guessing an order.
#include <cstdint>

namespace base::core {

enum EndianMode : uint8_t {
    BigEndian = 0,     // most significant byte first
    LittleEndian = 1,  // least significant byte first
};

}  // namespace base::core
