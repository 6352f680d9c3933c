#pragma once

// The class texts a test puts in place of the test plug-in's own (kSetClassTextsSymbol in
// Vst3TestPluginModes.h): the name and the sub-categories that every class of the gain list
// reports, so a test can give a real class the name or the sub-categories a vendor rule of the
// host looks for.
//
// Threads: set by a test before the host loads the bundle; read by the factory on any thread
// (under a lock).

#include <cstddef>

namespace vst3_test_plugin {

// Writes the name set by the test, or own when none is set, into out (cut to size).
void copyClassName(char* out, size_t size, const char* own);
// The same for the sub-categories.
void copyClassSubCategories(char* out, size_t size, const char* own);

}  // namespace vst3_test_plugin
