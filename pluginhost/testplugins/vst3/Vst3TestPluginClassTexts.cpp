// The class texts a test sets (see Vst3TestPluginClassTexts.h).

#include "Vst3TestPluginClassTexts.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vst3_test_plugin {

namespace {

// The single mutex guards all four values below, so a reader never pairs a flag from one set call
// with a text from another.
std::mutex gTextsMutex;
bool gHasName = false;
std::string gName;
bool gHasSubCategories = false;
std::string gSubCategories;

}  // namespace

// Formats through "%s", so a text longer than size - 1 is cut and ends in a terminator whenever
// size is above zero: with size 4 and "Gain X", out receives "Gai".
void copyClassName(char* out, size_t size, const char* own)
{
    std::lock_guard<std::mutex> lock(gTextsMutex);
    std::snprintf(out, size, "%s", gHasName ? gName.c_str() : own);
}

void copyClassSubCategories(char* out, size_t size, const char* own)
{
    std::lock_guard<std::mutex> lock(gTextsMutex);
    std::snprintf(out, size, "%s", gHasSubCategories ? gSubCategories.c_str() : own);
}

}  // namespace vst3_test_plugin

// C linkage and default visibility give the setter a plain exported name. A null argument clears
// that override so the plug-in's own text comes back, while any non-null text replaces it. Both
// parts change under one lock.
extern "C" __attribute__((visibility("default"))) void zelvorVst3TestSetClassTexts(const char* name,
                                                                                 const char* subCategories)
{
    std::lock_guard<std::mutex> lock(vst3_test_plugin::gTextsMutex);
    vst3_test_plugin::gHasName = name != nullptr;
    vst3_test_plugin::gName = name != nullptr ? name : "";
    vst3_test_plugin::gHasSubCategories = subCategories != nullptr;
    vst3_test_plugin::gSubCategories = subCategories != nullptr ? subCategories : "";
}
