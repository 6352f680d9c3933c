#include "base/core/platform/DebugPlatform.h"

#include <cxxabi.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace base::core::platform {

int32_t currentProcessId() noexcept { return static_cast<int32_t>(::getpid()); }

void writeToStandardError(const char* bytes, std::size_t count) noexcept
{
    while (count > 0) {
        ssize_t written = ::write(STDERR_FILENO, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

std::string readableClassName(const std::type_info& type)
{
    // The run-time type information holds the mangled name here; the reports show the
    // source-level name with the keyword that other platforms' type names carry.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return std::string("class ") + (status == 0 && demangled ? demangled.get() : type.name());
}

}  // namespace base::core::platform
