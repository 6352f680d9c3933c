#pragma once
// The "check-dpi-aware <id> <file>" action: loads the plug-in into a DPI-aware host made for
// the check, creates one instance of the plug-in id and answers through the exit code whether
// its editor scales with the display's DPI.
//
// Threads: the entry's (main) thread, which becomes the check host's main thread; no loop runs.
#include <cstdint>

#include "base/core/String.h"

// 1 when the instance supports editor DPI scaling, 0 when not; -1 for a base::core::Exception
// (loading and creation failures, also a CLAP id the module does not list), -3 for a
// standard-library exception, -2 for anything else.
// Exit codes are 8-bit: -1, -2 and -3 reach the caller as 255, 254 and 253. Prints one line
// before the check and one line for a failure, on standard output.
int32_t checkDpiAwareness(int32_t apiType, const base::core::String& path,
                          const base::core::String& pluginId);

// The format of the check from the end of the path as the command line has it: "clap" 2,
// else "vst3" 1, else 0 (VST 2); ASCII case is ignored and no dot is required.
int32_t dpiCheckApiTypeForPath(const base::core::String& path);
