#pragma once
// The operating-system side of the process's standard streams. The neutral
// stream classes (StdOutputStream, StdInputStream) call only these functions;
// each backend implements them for its platform (POSIX: write(2) and read(2) on
// descriptors 0, 1 and 2, UTF-8 bytes as they are).
//
// Any thread may call; the functions keep no state.
#include <cstdint>

namespace base::core::platform {

enum class StdStreamId : uint8_t {
    Input = 0,
    Output = 1,
    Error = 2,
};

// Writes all count bytes to the standard stream in as few system calls as the
// system allows (one, unless it accepts only part). Returns 0, or the error
// number of the call that failed.
int writeStdStream(StdStreamId id, const void* bytes, uint64_t count) noexcept;

// One read of at most count bytes. Returns the number read (0 at the end of
// input), or -1 with the error number in error.
int64_t readStdStream(StdStreamId id, void* buffer, uint64_t count, int& error) noexcept;

}  // namespace base::core::platform
