/*
 * Loads a CLAP module file, runs its entry's init, keeps the factories it offers, and reads
 * descriptors from the plug-in factory to list plug-in ids, build metadata records and create
 * instances. load() must run first: the listing and creation methods check hasUsableFactory() and
 * otherwise do nothing or throw. terminate() calls deinit and clears every factory pointer before
 * unload() closes the library, and the destructor runs both in that order. Each call into module
 * code goes through the clapPluginCall helpers.
 */
#include "clap/ClapPlugin.h"

#include <cstring>
#include <string>

#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginApi.h"
#include "clap/ClapPluginInstance.h"
#include "clap/abi/PresetDiscoveryFactory.h"
#include "clap/abi/StateConverterFactory.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginMetadata.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Optional descriptor texts may be null; they read as empty.
String textOrEmpty(const char* text)
{
    return text != nullptr ? String(text) : String();
}

}  // namespace

ClapPlugin::ClapPlugin(PluginHost* host, const String& path)
    : ModuleFilePlugin(ClapPluginApi::getInstance(), host, path)
{
}

// terminate() runs before unload() so deinit still finds the module's code loaded. If the registry
// already ran both, mEntry is null by then and no second deinit happens.
ClapPlugin::~ClapPlugin()
{
    terminate();
    unload();
}

void ClapPlugin::load()
{
    // The UTF-8 copy lives in a local so the pointer handed to init stays valid for the whole
    // call.
    const std::string utf8Path = mPath.toUtf8();
    mModuleHandle = Plugin::loadLibrary(*this, mPath);
    // A missing export means the file is not a CLAP module. The handle stays in mModuleHandle, so
    // the library is closed later by unload() or the destructor.
    mEntry = static_cast<const clap_plugin_entry*>(DynamicLibrary::findSymbol(mModuleHandle, CLAP_ENTRY_SYMBOL));
    if (mEntry == nullptr)
        throw NotAPluginException();

    // The local copy is what the lambdas below capture; mEntry itself is cleared on the failure
    // path.
    const clap_plugin_entry* entry = mEntry;
    // An entry without init counts as initialised. Only an explicit false from init takes the
    // failure path.
    if (entry->init != nullptr &&
        !clapPluginCall(false, [&] { return entry->init(utf8Path.c_str()); })) {
        // A failed init is not followed by deinit: the plug-in has nothing to tear down.
        mEntry = nullptr;
        // The module is closed here and the handle is cleared, so a later unload() passes null
        // instead of closing the same handle twice.
        DynamicLibrary::close(mModuleHandle);
        mModuleHandle = nullptr;
        StringBuilder message;
        message << "Failed to initialized CLAP plug-in " << mPath << ": clap_plugin_entry->init() returned false";
        throw PluginException(message.toString());
    }

    // Without get_factory, load() still succeeds, but every factory pointer stays null.
    // hasUsableFactory() then answers false, and listing and creation refuse the module.
    if (mEntry->get_factory == nullptr)
        return;
    // The lambda captures the entry pointer by value, so each lookup below asks the same
    // initialised entry.
    auto factory = [entry](const char* id) {
        return clapPluginCall<const void*>(nullptr, [&] { return entry->get_factory(id); });
    };
    mPluginFactory = static_cast<const clap_plugin_factory*>(factory(CLAP_PLUGIN_FACTORY_ID));
    mInvalidationFactory = factory(CLAP_PLUGIN_INVALIDATION_FACTORY_ID);
    mPresetDiscoveryFactory = factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    // The compatibility id is asked only when the current id answers null, so a module offering
    // both keeps the current factory.
    if (mPresetDiscoveryFactory == nullptr)
        mPresetDiscoveryFactory = factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT);
    mStateConverterFactory = factory(CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID);
}

void ClapPlugin::terminate()
{
    // Members are cleared before deinit. A second terminate() then finds mEntry null and calls
    // nothing, and no factory pointer outlives the deinit after which it is invalid.
    const clap_plugin_entry* entry = mEntry;
    mEntry = nullptr;
    mPluginFactory = nullptr;
    mInvalidationFactory = nullptr;
    mPresetDiscoveryFactory = nullptr;
    mStateConverterFactory = nullptr;
    if (entry != nullptr && entry->deinit != nullptr)
        clapPluginCallVoid([entry] { entry->deinit(); });
}

void ClapPlugin::unload()
{
    DynamicLibrary::close(mModuleHandle);
    mModuleHandle = nullptr;
}

uint32_t ClapPlugin::pluginCount() const
{
    const clap_plugin_factory* factory = mPluginFactory;
    // The factory is dereferenced unchecked; callers run hasUsableFactory() first. A module that
    // answers a huge count (a broken module giving UINT32_MAX) is read only up to
    // kMaxClapPluginsPerModule.
    const uint32_t count = clapPluginCall<uint32_t>(0, [&] { return factory->get_plugin_count(factory); });
    return count < kMaxClapPluginsPerModule ? count : kMaxClapPluginsPerModule;
}

bool ClapPlugin::hasUsableFactory() const
{
    // Both functions are required because pluginCount() and usableDescriptor() call them without
    // further checks.
    return mPluginFactory != nullptr && mPluginFactory->get_plugin_count != nullptr &&
           mPluginFactory->get_plugin_descriptor != nullptr;
}

const clap_plugin_descriptor* ClapPlugin::usableDescriptor(uint32_t index) const
{
    const clap_plugin_factory* factory = mPluginFactory;
    const clap_plugin_descriptor* descriptor = clapPluginCall<const clap_plugin_descriptor*>(
        nullptr, [&] { return factory->get_plugin_descriptor(factory, index); });
    if (descriptor == nullptr)
        return nullptr;
    const clap_version& version = descriptor->clap_version;
    // A descriptor declaring CLAP major version 0 (for example 0.x.y) is logged as a warning and
    // skipped.
    if (version.major == 0) {
        base::core::log(String(), base::core::LogSeverity::Warning, [&](StringBuilder& sb) {
            sb << "Skip incompatible plugin version: " << version.major << "." << version.minor << "."
               << version.revision;
        });
        return nullptr;
    }
    // A descriptor without an id is skipped silently, so every id appended or matched later is
    // non-null.
    return descriptor->id != nullptr ? descriptor : nullptr;
}

bool ClapPlugin::listPluginIds(std::vector<String>& ids)
{
    if (!hasUsableFactory())
        return false;
    const uint32_t count = pluginCount();
    for (uint32_t index = 0; index < count; ++index) {
        if (const clap_plugin_descriptor* descriptor = usableDescriptor(index))
            ids.push_back(String(descriptor->id));
    }
    // This is true even when no descriptor was usable and nothing was appended. It is false only
    // when the module has no usable factory.
    return true;
}

SmartPtr<PluginMetadata> ClapPlugin::scanMetadata(const String& pluginId)
{
    if (!hasUsableFactory())
        return nullptr;
    // The comparison is between a UTF-8 std::string and the descriptor's C string, so the match is
    // exact byte for byte.
    const std::string wanted = pluginId.toUtf8();
    const uint32_t count = pluginCount();
    for (uint32_t index = 0; index < count; ++index) {
        const clap_plugin_descriptor* descriptor = usableDescriptor(index);
        if (descriptor == nullptr || wanted != descriptor->id)
            continue;
        SmartPtr<PluginMetadata> metadata(new PluginMetadata(
            textOrEmpty(descriptor->vendor), textOrEmpty(descriptor->name), &ClapPluginApi::getInstance(),
            String(descriptor->id), textOrEmpty(descriptor->version), String(),
            clapFeaturesToPluginKind(descriptor)));
        if (descriptor->features != nullptr) {
            const char* const* features = descriptor->features;
            // The walk stops at the terminating null or after kMaxClapFeatures entries, whichever
            // comes first, so an unterminated list is not read past the bound.
            for (uint32_t i = 0; i < kMaxClapFeatures && features[i] != nullptr; ++i)
                metadata->addFeature(String(features[i]));
        }
        return metadata;
    }
    return nullptr;
}

void ClapPlugin::createInstance(SmartPtr<PluginInstance>& out, int32_t instanceId, const String& pluginId,
                                int32_t sampleRate, int32_t blockSize, bool realtime, int32_t channelPurpose,
                                const String& creationTextA, const String& creationTextB)
{
    // out is cleared first, so a caller whose call throws holds null rather than an earlier
    // instance.
    out = nullptr;
    if (!hasUsableFactory())
        throw PluginException((StringBuilder() << "CLAP module has no plug-in factory: " << mPath).toString());
    // An empty id asks for the module's first listed plug-in.
    String id = pluginId;
    // A null or empty id takes the first id that listPluginIds() appends. A module that lists none
    // throws instead of creating anything.
    if (id.isNull() || id.length() == 0) {
        std::vector<String> ids;
        listPluginIds(ids);
        if (ids.empty())
            throw PluginException((StringBuilder() << "CLAP module lists no plug-in: " << mPath).toString());
        id = ids.front();
    }
    // The instance gets the raw module pointer for factory access and also a counted reference to
    // this module.
    SmartPtr<ClapPluginInstance> instance(new ClapPluginInstance(mHost, this, instanceId, SmartPtr<Plugin>(this), id,
                                                                 sampleRate, blockSize, realtime, channelPurpose,
                                                                 creationTextA, creationTextB));
    instance->create();
    // out is assigned only after create() returns, so a creation that throws never reaches the
    // caller's pointer.
    out = instance;
}

std::vector<int32_t> clapFeaturesToPluginKind(const clap_plugin_descriptor* descriptor)
{
    std::vector<int32_t> kinds;
    if (descriptor == nullptr || descriptor->features == nullptr)
        return kinds;
    const char* const* features = descriptor->features;
    // Features that match none of the three names add nothing. For example, {"instrument",
    // "synthesizer", "analyzer"} yields {PLUGIN_KIND_INSTRUMENT, PLUGIN_KIND_AUDIO_EFFECT}.
    for (uint32_t i = 0; i < kMaxClapFeatures && features[i] != nullptr; ++i) {
        const char* feature = features[i];
        if (std::strcmp(feature, "instrument") == 0)
            kinds.push_back(PLUGIN_KIND_INSTRUMENT);
        else if (std::strcmp(feature, "audio-effect") == 0 || std::strcmp(feature, "analyzer") == 0)
            kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
        else if (std::strcmp(feature, "note-effect") == 0)
            kinds.push_back(PLUGIN_KIND_NOTE_EFFECT);
    }
    return kinds;
}
