/*
 * Builds the VST 2 metadata record and serializes it as the base record followed by the channel
 * counts and the scale flag.
 */
#include "vst2/Vst2PluginMetadata.h"

#include "base/core/OutputStream.h"

using base::core::String;

Vst2PluginMetadata::Vst2PluginMetadata(const String& vendor, const String& name, PluginApi* api,
                                       const String& pluginId, const String& version, const String& category,
                                       std::vector<int32_t> kinds, int32_t numInputs, int32_t numOutputs,
                                       bool supportsViewDpiScaling)
    : PluginMetadata(vendor, name, api, pluginId, version, category, std::move(kinds)),
      mNumInputs(numInputs),
      mNumOutputs(numOutputs),
      mSupportsViewDpiScaling(supportsViewDpiScaling)
{
}

// The field order here must match whatever reads the record back. The base fields come first, so a
// reader can parse the common part without knowing the API.
void Vst2PluginMetadata::write(base::core::OutputStream& out) const
{
    PluginMetadata::write(out);
    out.writeInt32(mNumInputs);
    out.writeInt32(mNumOutputs);
    out.writeBool(mSupportsViewDpiScaling);
}
