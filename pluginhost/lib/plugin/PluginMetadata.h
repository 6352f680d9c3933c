#pragma once

// PluginMetadata: the description of one plug-in inside a module file (maker, name, id,
// version, category, kinds, declared features), as the metadata service reports it to the
// workstation.
//
// Built once by a format's Plugin::scanMetadata, filled with its features, written once with
// write(), then released. Only this system writes the record; the workstation reads it.
//
// Ownership: counted (SmartPtr). The api pointer is a format singleton and is not counted.
// Threads: built and written on one thread (the host's main thread in the metadata service).

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/String.h"

namespace base::core {
class OutputStream;
}

class PluginApi;

// The kind of a plug-in: 0 audio effect, 1 instrument, 2 note effect. The VST 2 and VST 3
// formats also report 3 (audio input with note output); every value passes through the
// record unchanged.
enum PluginKind : int32_t
{
    PLUGIN_KIND_AUDIO_EFFECT = 0,
    PLUGIN_KIND_INSTRUMENT = 1,
    PLUGIN_KIND_NOTE_EFFECT = 2,
};

class PluginMetadata : public base::core::Object
{
public:
    // Takes the kinds over; an empty list becomes {0} (audio effect). Features start empty.
    PluginMetadata(const base::core::String& vendor, const base::core::String& name, PluginApi* api,
                   const base::core::String& pluginId, const base::core::String& version,
                   const base::core::String& category, std::vector<int32_t> kinds);

    // Stream form, in the stream's byte order: String vendor, name, pluginId, version,
    // category; int32 n and n int32 kinds; int32 m and m String features. No type byte and no
    // length: the caller frames the record. The api is not written (the reader knows it).
    // Stream failures pass out as the stream's IOException.
    virtual void write(base::core::OutputStream& out) const;

    void addFeature(const base::core::String& feature) { mFeatures.push_back(feature); }

    const base::core::String& getVendor() const { return mVendor; }
    const base::core::String& getName() const { return mName; }
    PluginApi* getApi() const { return mApi; }
    const base::core::String& getPluginId() const { return mPluginId; }
    const base::core::String& getVersion() const { return mVersion; }
    const base::core::String& getCategory() const { return mCategory; }
    const std::vector<int32_t>& getKinds() const { return mKinds; }
    const std::vector<base::core::String>& getFeatures() const { return mFeatures; }

private:
    base::core::String mVendor;
    base::core::String mName;
    PluginApi* mApi;
    base::core::String mPluginId;
    base::core::String mVersion;
    base::core::String mCategory;
    std::vector<int32_t> mKinds;
    std::vector<base::core::String> mFeatures;
};
