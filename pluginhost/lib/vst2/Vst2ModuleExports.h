#pragma once

// Whether a module file exports a VST 2 entry ("VSTPluginMain" or "main"), answered from the
// file's own export table without loading it: no code of the module runs. A folder search uses
// it to tell VST 2 plug-ins from the helper libraries that plug-in folders hold beside them (on
// Linux both end in ".so").
//
// The Linux backend (platform/posix/) reads the ELF dynamic symbol table; a Windows backend would
// read the PE export directory.
//
// Threads: no shared state; any thread. Never throws: a file that cannot be read or is damaged
// answers false.

#include "base/core/String.h"

bool vst2ModuleExportsEntry(const base::core::String& nativePath) noexcept;
