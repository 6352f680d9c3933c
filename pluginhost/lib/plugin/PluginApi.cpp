/*
 * Holds the per-format singleton slots and the lookups by type number and by file name. Formats
 * fill the slots through registerFormat. getPluginApiByType and getPluginApiForPath read them with
 * acquire loads, so a reader that finds a pointer also sees the singleton it points to.
 */
#include "plugin/PluginApi.h"

#include <atomic>

#include "base/core/StringBuilder.h"
#include "plugin/PluginException.h"

namespace {

// Never destroyed, constant-initialised: static constructors and late threads may look up.
std::atomic<PluginApi*> gFormats[PLUGIN_API_TYPE_COUNT] = {};

// Matches ending only within the name part that starts at nameStart.
bool endsWith(const base::core::String& text, int32_t nameStart, const char* ending)
{
    int32_t endingLength = 0;
    while (ending[endingLength] != '\0')
        ++endingLength;
    // Without this length test, a path "so" (length 2) against ".so" would give offset -1 and read
    // before the text.
    if (text.length() - nameStart < endingLength)
        return false;
    const int32_t offset = text.length() - endingLength;
    for (int32_t i = 0; i < endingLength; ++i) {
        if (text.charAt(offset + i) != static_cast<unsigned char>(ending[i]))
            return false;
    }
    return true;
}

PluginApi* formatInSlot(PluginApiType type)
{
    return gFormats[type].load(std::memory_order_acquire);
}

}  // namespace

void PluginApi::registerFormat(PluginApi& api)
{
    const int32_t type = api.getType();
    // The type comes from a virtual call, so it is checked before it is used as an index.
    if (type < 0 || type >= PLUGIN_API_TYPE_COUNT)
    {
        base::core::StringBuilder message("Unknown plugin API type: ");
        message << type;
        throw PluginException(message.toString());
    }
    // The release store pairs with the acquire load in formatInSlot.
    gFormats[type].store(&api, std::memory_order_release);
}

void PluginApi::clearFormatForTesting(PluginApiType type)
{
    // A type out of range is ignored rather than thrown.
    if (type >= 0 && type < PLUGIN_API_TYPE_COUNT)
        gFormats[type].store(nullptr, std::memory_order_release);
}

PluginApi& getPluginApiByType(int32_t type)
{
    // Taken as unsigned, so negative numbers fall out with the too-large ones.
    if (static_cast<uint32_t>(type) < static_cast<uint32_t>(PLUGIN_API_TYPE_COUNT)) {
        // An in-range slot that is still empty falls through to the same exception as an unknown
        // number.
        if (PluginApi* api = formatInSlot(static_cast<PluginApiType>(type)))
            return *api;
    }
    base::core::StringBuilder message("Unknown plugin API type: ");
    message << type;
    throw PluginException(message.toString());
}

PluginApi* getPluginApiForPath(const base::core::String& path)
{
    int32_t nameStart = 0;
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        if (path.charAt(i) == '/') {
            nameStart = i + 1;
            break;
        }
    }
    // A path that is empty or ends in '/' gives nameStart >= length. It returns null here, before
    // charAt could read past the end.
    if (nameStart >= path.length() || path.charAt(nameStart) == '.')
        return nullptr;
    struct Ending
    {
        const char* text;
        PluginApiType type;
    };
    // ".vst3" before ".vst" is immaterial for correctness (different last letters) but keeps
    // the designed order; ".so" is the Linux form of a VST 2 module.
    static constexpr Ending kEndings[] = {
        {".vst3", PLUGIN_API_VST3}, {".vst", PLUGIN_API_VST2}, {".clap", PLUGIN_API_CLAP},
        {".dll", PLUGIN_API_VST2},  {".so", PLUGIN_API_VST2},
    };
    // The first ending that matches decides. The slot is returned even when it is empty, so
    // "x.clap" with no CLAP format registered gives null.
    for (const Ending& ending : kEndings) {
        if (endsWith(path, nameStart, ending.text))
            return formatInSlot(ending.type);
    }
    return nullptr;
}
