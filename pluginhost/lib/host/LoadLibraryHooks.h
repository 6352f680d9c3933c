#pragma once

// LoadLibraryHooks: the second chance for library loads that fail in a packaged installation.
//
// On Windows the host hooks the four LoadLibrary functions when the process has package
// identity: a load that the system cannot manage is retried along the Path entries, with the
// entries added as library search directories, or, for an absolute path holding a second drive
// prefix (C:\Plugins\D:\Libs\x.dll), with the part that starts at that drive. Linux has
// no package identity, so installLoadLibraryHooks installs nothing here; the retry logic is kept
// as platform-free code over the LibraryLoadSystem seam, so its rules are tested everywhere.
//
// Threads: any thread may load; changes of the search directories happen under one
// process-wide recursive mutex.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/core/String.h"

// Installs the hooks when the process has package identity. Called first thing by the entry.
void installLoadLibraryHooks();

// The operating-system side of one hooked load.
class LibraryLoadSystem
{
public:
    virtual ~LibraryLoadSystem() = default;
    // The unhooked load; null on failure.
    virtual void* load(const base::core::String& name) = 0;
    // The error text of the last failed call, read right after it.
    virtual base::core::String lastErrorText() = 0;
    // The environment variable "Path"; false when it is not set.
    virtual bool getPathVariable(base::core::String& value) = 0;
    virtual bool isFile(const base::core::String& path) = 0;
    // Adds a library search directory; null when refused.
    virtual void* addSearchDirectory(const base::core::String& directory) = 0;
    virtual void removeSearchDirectory(void* cookie) = 0;
};

namespace load_library_hooks {

// The Path value split at ';' (empty pieces kept, none after a trailing ';').
std::vector<base::core::String> splitPathVariable(const base::core::String& value);
// entry + "\" + name for every entry that names an existing file, in Path order.
std::vector<base::core::String> findLibraryOnPath(const std::vector<base::core::String>& entries,
                                                  const base::core::String& name,
                                                  LibraryLoadSystem& system);
// The index of the drive letter of a second drive prefix (the last ":\", else the last
// ":/", when it stands after index 1), or -1.
int32_t findSecondDriveSpecification(const base::core::String& name);
// Runs load with every entry added as a search directory; the directories are removed again
// before it returns, also when load throws.
void* loadLibraryWithPathDirectories(const std::vector<base::core::String>& entries,
                                     LibraryLoadSystem& system,
                                     const std::function<void*()>& load);
// One hooked load: the system's own load first, then the retries. Never throws.
void* loadLibraryOverride(const base::core::String& name, bool isRelative,
                          LibraryLoadSystem& system);

}  // namespace load_library_hooks
