/*
 * Fills the caller's buffer from standard input by repeating platform reads until count bytes have
 * come, the input ends (a read of 0), or a read fails.
 */
#include "base/core/StdInputStream.h"

#include "base/core/Exception.h"
#include "base/core/platform/StdStreamIo.h"

namespace base::core {

StdInputStream::StdInputStream(const TextEncoding* encoding, EndianMode endianMode)
    : AbstractInputStream(encoding, endianMode) {}

StdInputStream::~StdInputStream() = default;

uint64_t StdInputStream::read(void* buffer, uint64_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    while (total < count) {
        int error = 0;
        const int64_t got = platform::readStdStream(platform::StdStreamId::Input, out + total, count - total, error);
        if (got == 0) {
            break;
        }
        // A failure after some bytes have arrived returns those bytes rather than losing them;
        // only a failure on the very first read throws.
        if (got < 0) {
            if (total == 0) {
                throw IOException(String("Error reading from stream"));
            }
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    return total;
}

}  // namespace base::core
