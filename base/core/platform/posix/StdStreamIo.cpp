/*
 * Reads and writes the standard streams with write(2) and read(2), using each stream id's value
 * directly as the descriptor. Writes loop until every byte is out; reads return after one
 * successful call.
 */
#include "base/core/platform/StdStreamIo.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <unistd.h>

namespace base::core::platform {

namespace {

int descriptorOf(StdStreamId id) { return static_cast<int>(id); }

// write(2) takes at most SSIZE_MAX bytes per call.
size_t clampCount(uint64_t count) {
    return count > static_cast<uint64_t>(SSIZE_MAX) ? static_cast<size_t>(SSIZE_MAX) : static_cast<size_t>(count);
}

}  // namespace

int writeStdStream(StdStreamId id, const void* bytes, uint64_t count) noexcept {
    const char* next = static_cast<const char*>(bytes);
    // write(2) may take fewer bytes than asked, so the loop advances past what it took. It returns
    // 0 once all are written, or the errno of the first non-EINTR failure.
    while (count > 0) {
        const ssize_t written = ::write(descriptorOf(id), next, clampCount(count));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        next += written;
        count -= static_cast<uint64_t>(written);
    }
    return 0;
}

int64_t readStdStream(StdStreamId id, void* buffer, uint64_t count, int& error) noexcept {
    for (;;) {
        const ssize_t got = ::read(descriptorOf(id), buffer, clampCount(count));
        // A count of 0 passes through and is not treated as an error.
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

}  // namespace base::core::platform
