#pragma once

// The launcher's three folders: the per-user settings folder of the workstation, the log
// folder (which receives the Java VM's crash log) and a private temporary folder that becomes
// the Java application's temporary directory. Automated test runs, named by "--test-bot",
// get folders of their own; the test tooling may place their log folder with ZVTEST_LOG_DIR.
//
// Paths are base::core::Path values of the base library's file system; every path shown in a
// log line or passed to the VM is converted back with nativePathOf.
// Main thread only.

#include <optional>

#include "base/core/Path.h"
#include "base/core/String.h"

namespace zelvor::launcher {

// The native form of path, or the empty text when it has none.
base::core::String nativePathOf(const base::core::Path& path);

// <local application data>/Zelvor Studio<testBotName> (the name follows without a
// separator). Not created here.
base::core::Path getSettingsFolder(const base::core::String& testBotName);

// Without a test bot the settings folder itself; with one, ZVTEST_LOG_DIR/<testBotName> when
// that variable is set and not blank, else (after a warning, on every call)
// <settings folder of the test bot>/log. Not created here.
base::core::Path getLogFolder(const base::core::String& testBotName);

// Makes sure <user's temporary folder>/zelvor[-<testBotName>] exists and is empty, and
// returns it. Deletion failures are logged and the folder is still used; when it cannot be
// created, or would not be a real folder directly inside the user's own temporary folder,
// the reasons are logged and nothing is returned (the VM then keeps its default). The same
// holds when the user's temporary folder cannot be told as text (a TMPDIR that is not UTF-8).
std::optional<base::core::Path> prepareTemporaryFolder(const base::core::String& testBotName);

enum class ApplicationFolderKind { Settings, Log };

// Logs which folder is used and creates it with its parents when missing; a creation
// failure (base::core::IOException) is left to the caller.
void ensureApplicationFolder(const base::core::Path& path, ApplicationFolderKind kind);

} // namespace zelvor::launcher
