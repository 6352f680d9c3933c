/*
 * Redirects descriptor 1 into an unlinked temporary file until restore() runs, which puts the old
 * descriptor back and reads the file into captured; text() and the destructor both go through
 * restore().
 */
#include "support/StdoutCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/core/OutputStream.h"
#include "base/core/System.h"

namespace zelvor_test {

StdoutCapture::StdoutCapture() {
    // Flushing both buffers first keeps output written before construction out of the capture.
    base::core::System::out()->flush();
    std::fflush(stdout);
    char path[] = "/tmp/zelvor-stdout-XXXXXX";
    captureDescriptor = mkstemp(path);
    if (captureDescriptor < 0) std::abort();
    // The open descriptor keeps the unnamed file alive until it is closed.
    unlink(path);
    savedDescriptor = dup(1);
    dup2(captureDescriptor, 1);
}

StdoutCapture::~StdoutCapture() { restore(); }

void StdoutCapture::restore() {
    // A negative saved descriptor means restore already ran, so later calls do nothing.
    if (savedDescriptor < 0) return;
    base::core::System::out()->flush();
    std::fflush(stdout);
    dup2(savedDescriptor, 1);
    close(savedDescriptor);
    savedDescriptor = -1;
    // Writes through descriptor 1 leave the shared offset at the end, so rewind before reading.
    lseek(captureDescriptor, 0, SEEK_SET);
    char buffer[4096];
    ssize_t count;
    while ((count = read(captureDescriptor, buffer, sizeof(buffer))) > 0)
        captured.append(buffer, static_cast<size_t>(count));
    close(captureDescriptor);
    captureDescriptor = -1;
}

std::string StdoutCapture::text() {
    restore();
    return captured;
}

}  // namespace zelvor_test
