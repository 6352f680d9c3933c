#pragma once
// StdOutputStream: the process's standard output or standard error as an
// output stream. The bytes given to write go to the standard stream unchanged;
// on Linux the standard streams carry UTF-8, so these streams are made with the
// UTF-8 encoding (the wide, UTF-16 console of the Windows design has no
// counterpart here).
//
// Each println of a C string or String reaches the system as one write, text
// and line end together, so lines from different writers never interleave even
// when the stream is used directly; in the process's chain a
// BufferedOutputStream in front collects the bytes of a line and a
// ThreadSafeOutputStream flushes it after the line end.
//
// With checkErrors a failed write raises IOException "Error writing data";
// without it (the process's own standard streams) write errors are ignored.
//
// The standard stream itself belongs to the process and is never closed here.
// Any thread may call: write, flush and the two println overrides take the
// stream's own recursive lock.
#include "base/core/OutputStream.h"
#include "base/core/RecursiveMutex.h"
#include "base/core/platform/StdStreamIo.h"

namespace base::core {

class StdOutputStream : public OutputStream {
public:
    enum class Target : uint8_t { Output, Error };

    // A null encoding selects UTF-8.
    StdOutputStream(Target target, bool checkErrors, const TextEncoding* encoding = nullptr,
                    EndianMode endianMode = BigEndian);
    ~StdOutputStream() override;

    void write(const void* bytes, uint64_t count) override;
    void println(const char* text, const TextEncoding& encoding) override;
    void println(const String& text, const TextEncoding& encoding) override;
    // Bytes are handed to the system at every write; nothing is held back.
    void flush() override;

    // Keep the other println overloads visible next to the two overridden here.
    using OutputStream::println;

private:
    template <typename Text>
    void writeLine(const Text& text, const TextEncoding& encoding);

    platform::StdStreamId stream;
    bool checkErrors;
    RecursiveMutex mutex;
};

}  // namespace base::core
