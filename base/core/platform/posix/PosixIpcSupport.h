#pragma once
// Small helpers shared by the POSIX backends of the pipe, shared-memory, socket
// and child-process facilities. Internal to base/core/platform/posix.
#include "base/core/String.h"

#include <cerrno>
#include <string>

namespace base::core::posix {

// The text as UTF-8 bytes, the form every POSIX call takes.
std::string toUtf8(const String& text);

// The system's text for an errno value captured right at the failing call
// (the form that ends the base library's failure messages, without the code).
String errorText(int errorNumber);

// Runs a system call again while it fails with EINTR; answers its last result.
template <typename Call>
auto retryOnInterrupt(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace base::core::posix
