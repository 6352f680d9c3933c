#pragma once

// PipeLikeInputStream: an input stream over a byte run in memory that behaves like the read end
// of a pipe: it knows neither its position nor its length, cannot seek, and each read hands out
// at most `chunk` bytes, as a pipe delivers what has arrived so far. Readers of pipe data take
// other paths than readers of memory (a String body whose size cannot be confirmed grows as
// bytes arrive), so the protocol targets read through this stream to fuzz the pipe's paths.
//
// The memory is the caller's and must outlive the stream. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "base/core/InputStream.h"

namespace fuzz {

class PipeLikeInputStream : public base::core::AbstractInputStream
{
public:
    // chunk 0 is taken as 1.
    PipeLikeInputStream(const uint8_t* data, size_t size, base::core::EndianMode mode,
                        size_t chunk);

    uint64_t read(void* buffer, uint64_t count) override;

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mChunk;
    size_t mPosition = 0;
};

}  // namespace fuzz
