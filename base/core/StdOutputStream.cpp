#include "base/core/StdOutputStream.h"

#include <mutex>
#include <string>

#include "base/core/Exception.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/String.h"

namespace base::core {

StdOutputStream::StdOutputStream(Target target, bool checkErrors, const TextEncoding* encoding,
                                 EndianMode endianMode)
    : OutputStream(encoding, endianMode),
      stream(target == Target::Output ? platform::StdStreamId::Output : platform::StdStreamId::Error),
      checkErrors(checkErrors) {}

StdOutputStream::~StdOutputStream() = default;

void StdOutputStream::write(const void* bytes, uint64_t count) {
    std::lock_guard<RecursiveMutex> guard(mutex);
    const int error = platform::writeStdStream(stream, bytes, count);
    if (error != 0 && checkErrors) {
        throw IOException(String("Error writing data"));
    }
}

template <typename Text>
void StdOutputStream::writeLine(const Text& text, const TextEncoding& enc) {
    std::lock_guard<RecursiveMutex> guard(mutex);
    std::string line;
    StdStringOutputStream collector(line, getEncoding(), getEndianMode());
    try {
        collector.print(text, enc);
        collector.print(10, enc);
    } catch (...) {
        // The characters before a failing one are written, as print would have.
        write(line.data(), line.size());
        throw;
    }
    write(line.data(), line.size());
}

void StdOutputStream::println(const char* text, const TextEncoding& enc) { writeLine(text, enc); }

void StdOutputStream::println(const String& text, const TextEncoding& enc) { writeLine(text, enc); }

void StdOutputStream::flush() {
    // write(2) keeps nothing in user space; taking the lock still orders a flush
    // after a write that another thread has started.
    std::lock_guard<RecursiveMutex> guard(mutex);
}

}  // namespace base::core
