#pragma once

// Vst2PluginMetadata: the VST 2 metadata record, the base record followed by the plug-in's
// channel counts and whether its editor takes a content scale.
//
// Ownership and threads as PluginMetadata.

#include "plugin/PluginMetadata.h"

class Vst2PluginMetadata : public PluginMetadata
{
public:
    Vst2PluginMetadata(const base::core::String& vendor, const base::core::String& name, PluginApi* api,
                       const base::core::String& pluginId, const base::core::String& version,
                       const base::core::String& category, std::vector<int32_t> kinds, int32_t numInputs,
                       int32_t numOutputs, bool supportsViewDpiScaling);

    // The base form, then int32 numInputs, int32 numOutputs (stream byte order) and one byte 0/1.
    void write(base::core::OutputStream& out) const override;

    int32_t getNumInputs() const { return mNumInputs; }
    int32_t getNumOutputs() const { return mNumOutputs; }
    bool getSupportsViewDpiScaling() const { return mSupportsViewDpiScaling; }

private:
    int32_t mNumInputs;
    int32_t mNumOutputs;
    bool mSupportsViewDpiScaling;
};
