#include "vst2/Vst2Plugin.h"

#include <cstring>
#include <unordered_set>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "vst2/Vst2CallBoundary.h"
#include "vst2/Vst2PluginApi.h"
#include "vst2/Vst2PluginInstance.h"
#include "vst2/Vst2PluginMetadata.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using vst2::AEffect;

namespace {

const char* const kNoEffectText = "createAEffectInstance returned NULL";

}  // namespace

Vst2Plugin::Vst2Plugin(PluginHost* host, const String& path) : mPath(path), mHost(host) {}

Vst2Plugin::~Vst2Plugin()
{
    unload();
}

void Vst2Plugin::load()
{
    mModuleHandle = Plugin::loadLibrary(*this, mPath);
    void* entry = DynamicLibrary::findSymbol(mModuleHandle, "VSTPluginMain");
    if (entry == nullptr)
        entry = DynamicLibrary::findSymbol(mModuleHandle, "main");
    if (entry == nullptr)
        throw NotAPluginException();
    mEntry = reinterpret_cast<vst2::EntryProc>(entry);
}

void Vst2Plugin::closeKeptEffect()
{
    AEffect* kept = mKeptEffect;
    mKeptEffect = nullptr;
    vst2Dispatch(kept, vst2::effClose);
}

void Vst2Plugin::unload()
{
    // The kept effect's code lives in the module: close it while the module is still there.
    closeKeptEffect();
    mEntry = nullptr;
    DynamicLibrary::close(mModuleHandle);
    mModuleHandle = nullptr;
}

PluginApi* Vst2Plugin::getApi() const
{
    return &Vst2PluginApi::getInstance();
}

AEffect* Vst2Plugin::callEntry() const
{
    const vst2::EntryProc entry = mEntry;
    if (entry == nullptr)
        return nullptr;
    AEffect* created = vst2PluginCall<AEffect*>(nullptr, [&] { return entry(&Vst2PluginInstance::audioMaster); });
    if (created == nullptr || created->magic != vst2::kEffectMagic)
        return nullptr;
    return created;
}

AEffect* Vst2Plugin::takeKeptEffect()
{
    AEffect* kept = mKeptEffect;
    mKeptEffect = nullptr;
    return kept;
}

bool Vst2Plugin::listPlugins(std::vector<ListedPlugin>& plugins)
{
    // Every listing starts without a shell id: a shell's entry then answers the shell itself, not
    // the sub-plug-in an earlier listing or creation last asked for.
    Vst2PluginInstance::setCurrentShellId(0);
    AEffect* listing = callEntry();
    if (listing == nullptr)
        throw PluginException(String(kNoEffectText));
    const intptr_t category = vst2Dispatch(listing, vst2::effGetPlugCategory);
    if (category != vst2::kPlugCategShell) {
        StringBuilder id;
        id << listing->uniqueID;
        plugins.push_back({id.toString(), String()});
        // Handed to the next instance created; an effect kept earlier and never taken is closed.
        closeKeptEffect();
        mKeptEffect = listing;
        return false;
    }
    // The shell writes each sub-plug-in's name into the buffer; the buffer is larger than the
    // designed field and the name is read up to the field, so a long name cannot run past it.
    char name[vst2::kShellNameBufferSize * 4];
    // A shell that lists an id again would have it tested and offered twice: the first entry
    // stands, later ones with its id are dropped.
    std::unordered_set<int32_t> listed;
    for (int32_t count = 0; count < kMaxVst2ShellPlugins; ++count) {
        std::memset(name, 0, sizeof(name));
        const intptr_t next = vst2Dispatch(listing, vst2::effShellGetNextPlugin, 0, 0, name);
        if (next == 0)
            break;
        if (!listed.insert(static_cast<int32_t>(next)).second)
            continue;
        StringBuilder id;
        id << static_cast<int32_t>(next);
        plugins.push_back({id.toString(), PluginInstance::decodePluginText(
                                              name, static_cast<int32_t>(strnlen(name, vst2::kShellNameBufferSize)))});
    }
    // The shell's own effect serves only the listing.
    vst2Dispatch(listing, vst2::effClose);
    return true;
}

bool Vst2Plugin::listPluginIds(std::vector<String>& ids)
{
    std::vector<ListedPlugin> plugins;
    const bool shell = listPlugins(plugins);
    for (const ListedPlugin& plugin : plugins)
        ids.push_back(plugin.id);
    return shell;
}

std::vector<String> Vst2Plugin::listPluginIds()
{
    std::vector<String> ids;
    listPluginIds(ids);
    return ids;
}

void Vst2Plugin::createInstance(SmartPtr<PluginInstance>& out, int32_t instanceId, const String& pluginId,
                                int32_t sampleRate, int32_t blockSize, bool realtime, int32_t channelPurpose,
                                const String& creationTextA, const String& creationTextB)
{
    out = nullptr;
    // The empty (or null) id is 0; anything else must be a decimal number (NumberFormatException).
    const int32_t shellId = pluginId.isNull() || pluginId.length() == 0 ? 0 : pluginId.parseInt(10);
    SmartPtr<Vst2PluginInstance> instance(new Vst2PluginInstance(mHost, this, instanceId, SmartPtr<Plugin>(this),
                                                                 shellId, sampleRate, blockSize, realtime,
                                                                 channelPurpose, creationTextA, creationTextB));
    instance->setUp(takeKeptEffect());
    out = instance;
}

SmartPtr<PluginMetadata> Vst2Plugin::scanMetadata(const String& pluginId)
{
    SmartPtr<PluginInstance> created;
    createInstance(created, 1, pluginId, 44100, 256, false, 0, String("dummy"), String("dummy"));
    auto* instance = static_cast<Vst2PluginInstance*>(created.get());
    struct ShutDownOnExit
    {
        PluginInstance* instance;
        ~ShutDownOnExit() { instance->shutDown(); }
    } shutDownOnExit{instance};

    std::vector<int32_t> kinds;
    instance->getPluginKinds(kinds);
    const bool scaling = instance->supportsViewDpiScaling();
    const String vendor = instance->getVendorName();
    const String product = instance->getProductName();
    const String id = instance->getPluginId();
    const String version = instance->getVersion();
    const String category = instance->getCategory();
    const AEffect* effect = instance->getEffect();
    const int32_t inputs = effect != nullptr ? effect->numInputs : 0;
    const int32_t outputs = effect != nullptr ? effect->numOutputs : 0;
    return SmartPtr<PluginMetadata>(new Vst2PluginMetadata(vendor, product, &Vst2PluginApi::getInstance(), id,
                                                           version, category, std::move(kinds), inputs, outputs,
                                                           scaling));
}
