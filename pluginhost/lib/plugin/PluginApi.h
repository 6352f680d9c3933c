#pragma once

// PluginApi: one plug-in format (VST 2, VST 3, CLAP). Exactly one object per format exists, a
// singleton that lives for the whole process and is never deleted; code compares PluginApi
// pointers to tell formats apart.
//
// The format singletons are not known to this library: each format registers its singleton
// in its slot (registerFormat) when the program starts, before the host runs any request.
// Until a format registers, its slot is empty and the lookups below do not find it.
//
// Threads: registerFormat at start-up on the main thread (tests may also clear a slot);
// the lookups from any thread (the slots are atomic).

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

class Plugin;
class PluginHost;

// The int32 number of a plug-in format; also the API byte of instance-creation requests and of
// the metadata service's commands.
enum PluginApiType : int32_t
{
    PLUGIN_API_VST2 = 0,
    PLUGIN_API_VST3 = 1,
    PLUGIN_API_CLAP = 2,
};

inline constexpr int32_t PLUGIN_API_TYPE_COUNT = 3;

class PluginApi
{
public:
    PluginApi() = default;
    PluginApi(const PluginApi&) = delete;
    PluginApi& operator=(const PluginApi&) = delete;
    virtual ~PluginApi() = default;

    virtual PluginApiType getType() const = 0;
    // Display name of the format ("VST 2.4", "VST 3", "CLAP"), used in messages.
    virtual base::core::String getName() const = 0;
    // Loads a module file of this format (main thread). Throws a PluginException (or a
    // subclass) on failure; the half-built Plugin is then dropped, never handed out.
    virtual base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host,
                                                    const base::core::String& path) = 0;
    // Preset file ending without the dot, or null when the format has none.
    virtual const char* getPresetExtension() const = 0;

    // Puts the singleton into the slot of its getType(). The object must outlive every use.
    static void registerFormat(PluginApi& api);
    // Empties a slot again; for tests that register formats of their own.
    static void clearFormatForTesting(PluginApiType type);
};

// The format singleton of a type number. Any number other than 0, 1 and 2, or the number of a
// format that has not registered, throws PluginException "Unknown plugin API type: " followed
// by the number in signed decimal.
PluginApi& getPluginApiByType(int32_t type);

// The format of a file by its name, or null: never throws. The name is the text behind the last
// '/' ('\' is not a separator here); a name that begins with '.' has no format. Endings,
// compared case-sensitively in this order: ".vst3" VST 3 (on Linux the bundle directory
// NAME.vst3), ".vst" VST 2, ".clap" CLAP, ".dll" VST 2, ".so" VST 2 (the Linux module form).
// A format whose slot is empty gives null.
PluginApi* getPluginApiForPath(const base::core::String& path);
