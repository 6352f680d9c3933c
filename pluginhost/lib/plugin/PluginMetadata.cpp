/*
 * Builds the description record of one plug-in and serialises it. The constructor replaces an
 * empty kind list with audio effect. write then emits five strings, the counted kinds and the
 * counted features, and leaves the api pointer out.
 */
#include "plugin/PluginMetadata.h"

#include <utility>

#include "base/core/OutputStream.h"

PluginMetadata::PluginMetadata(const base::core::String& vendor, const base::core::String& name,
                               PluginApi* api, const base::core::String& pluginId,
                               const base::core::String& version,
                               const base::core::String& category, std::vector<int32_t> kinds)
    : mVendor(vendor),
      mName(name),
      mApi(api),
      mPluginId(pluginId),
      mVersion(version),
      mCategory(category),
      mKinds(std::move(kinds))
{
    // For example, an empty kind list {} becomes {0}, so every record written has at least one
    // kind.
    if (mKinds.empty())
        mKinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
}

void PluginMetadata::write(base::core::OutputStream& out) const
{
    out.writeString(mVendor);
    out.writeString(mName);
    out.writeString(mPluginId);
    out.writeString(mVersion);
    out.writeString(mCategory);
    // Each list is preceded by its size as int32. For example, kinds {1} write 1 and then 1, which
    // tells the reader how many values follow.
    out.writeInt32(static_cast<int32_t>(mKinds.size()));
    for (int32_t kind : mKinds)
        out.writeInt32(kind);
    out.writeInt32(static_cast<int32_t>(mFeatures.size()));
    for (const base::core::String& feature : mFeatures)
        out.writeString(feature);
}
