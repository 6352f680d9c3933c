#pragma once

// Operating-system services behind Object's type names and the assertion and abort reports.
// One implementation per platform backend (platform/posix/DebugPlatform.cpp).
//
// Threads: every function may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

namespace base::core::platform {

// The calling process's id.
int32_t currentProcessId() noexcept;

// Writes all bytes to the process's standard error descriptor with as few writes as the system
// allows; errors are ignored (there is nowhere left to report them).
void writeToStandardError(const char* bytes, std::size_t count) noexcept;

// The class name as failure texts and Object::toString show it: "class " and the fully
// qualified name (for example "class base::core::Thread").
std::string readableClassName(const std::type_info& type);

}  // namespace base::core::platform
