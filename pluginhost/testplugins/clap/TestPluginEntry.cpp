// The module's exported clap_entry and its one plug-in factory with the descriptors listed in
// TestPluginModes.h. Everything here is constant data or stateless; the host calls init and
// deinit on its main thread, the factory from any thread.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "TestPlugin.h"
#include "TestPluginFactories.h"
#include "TestPluginLab.h"
#include "TestPluginHostProbe.h"
#include "TestPluginModes.h"
#include "clap/abi/Entry.h"
#include "clap/abi/PluginFactory.h"
#include "clap/abi/PluginFeatures.h"
#include "clap/abi/PresetDiscoveryFactory.h"
#include "clap/abi/StateConverterFactory.h"
#include "clap/abi/ext/Log.h"

namespace zelvor::testplugin {

namespace {

// Null-terminated feature list shared by every entry except Garbage, which passes null features.
const char* const kEffectFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Entries differ only in version, id, name and features. Vendor, url, version string and
// description are the same for all, and the manual and support urls are empty strings.
constexpr clap_plugin_descriptor describe(const char* id, const char* name, clap_version version,
                                          const char* const* features) {
    return clap_plugin_descriptor{version, id,       name,     kVendor, "https://example.invalid/test",
                                  "",      "",       kVersion, "Test plug-in of the Zelvor host", features};
}

// Pairs a descriptor with the Variant that TestPlugin::create gets, and with whether createPlugin
// calls the host before creating.
struct Entry {
    clap_plugin_descriptor descriptor;
    Variant variant;
    bool callsHostInCreate;
};

// getPluginDescriptor serves these by index, and index 0 also serves unknown ids when
// kAnyIdVariable is set. kOldVersionId differs from kGainId only in declaring CLAP 0.9.0.
const Entry kEntries[] = {
    {describe(kGainId, "Test Gain", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kOldVersionId, "Test Old Version", clap_version{0, 9, 0}, kEffectFeatures), Variant::Gain, false},
    {describe(kInitFailsId, "Test Init Fails", CLAP_VERSION, kEffectFeatures), Variant::InitFails, false},
    {describe(kActivateFailsId, "Test Activate Fails", CLAP_VERSION, kEffectFeatures), Variant::ActivateFails,
     false},
    {describe(kCallsHostInCreateId, "Test Calls Host In Create", CLAP_VERSION, kEffectFeatures), Variant::Gain,
     true},
    {describe(kNoStateId, "Test No State", CLAP_VERSION, kEffectFeatures), Variant::NoState, false},
    {describe(kGarbageId, "Test Garbage", CLAP_VERSION, nullptr), Variant::Garbage, false},
    {describe(kInfoId, "Test Info", CLAP_VERSION, kEffectFeatures), Variant::Info, false},
    {describe(kInfoPartialId, "Test Info Partial", CLAP_VERSION, kEffectFeatures), Variant::InfoPartial, false},
    {describe(kInfoThrowingId, "Test Info Throwing", CLAP_VERSION, kEffectFeatures), Variant::InfoThrowing, false},
    {describe(kMeteringId, "Test Metering", CLAP_VERSION, kEffectFeatures), Variant::Metering, false},
    {describe(kHostUndoId, "Test Host Undo", CLAP_VERSION, kEffectFeatures), Variant::HostUndo, false},
    {describe(kEditorId, "Test Editor", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorNoTitleId, "Test Editor No Title", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorFloatingOnlyId, "Test Editor Floating Only", CLAP_VERSION, kEffectFeatures), Variant::Gain,
     false},
    {describe(kEditorNoPreferenceId, "Test Editor No Preference", CLAP_VERSION, kEffectFeatures), Variant::Gain,
     false},
    {describe(kEditorTooNarrowId, "Test Editor Too Narrow", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorTooTallId, "Test Editor Too Tall", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorFixedSizeId, "Test Editor Fixed Size", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorToolkitId, "Test Editor Toolkit", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorXEmbedId, "Test Editor XEmbed", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorXEmbedNotifiedId, "Test Editor XEmbed Notified", CLAP_VERSION, kEffectFeatures), Variant::Gain,
     false},
    {describe(kEditorServedId, "Test Editor Served", CLAP_VERSION, kEffectFeatures), Variant::Gain, false},
    {describe(kEditorBlockingSocketId, "Test Editor Blocking Socket", CLAP_VERSION, kEffectFeatures), Variant::Gain,
     false},
    {describe(kRescanValuesInGetValueId, "Test Rescan Values In Get Value", CLAP_VERSION, kEffectFeatures),
     Variant::RescanValuesInGetValue, false},
    {describe(kRescanAllInGetValueId, "Test Rescan All In Get Value", CLAP_VERSION, kEffectFeatures),
     Variant::RescanAllInGetValue, false},
};

// The host probe (TestPluginHostProbe.h) is listed after the entries above, then the lab
// plug-ins (TestPluginLab.h).
uint32_t getPluginCount(const clap_plugin_factory*) noexcept
{
    // The table comes first, then one host probe, then the lab plug-ins. With the 26 entries here
    // and, say, 3 lab plug-ins, the count is 30.
    return uint32_t(std::size(kEntries)) + 1 + labPluginCount();
}

// Index 26 is the host probe, and index 27 becomes lab index 0. Indexes past that are passed on to
// labPluginDescriptor unchecked here.
const clap_plugin_descriptor* getPluginDescriptor(const clap_plugin_factory*, uint32_t index) noexcept {
    if (index < std::size(kEntries)) return &kEntries[index].descriptor;
    if (index == std::size(kEntries)) return hostProbeDescriptor();
    return labPluginDescriptor(index - uint32_t(std::size(kEntries)) - 1);
}

// A null host or id, or an incompatible host version, gets no plug-in. The probe id is matched
// first, then the table, then the lab plug-ins. Only when all of these miss does kAnyIdVariable,
// set to any value, turn the id into the first entry.
const clap_plugin* createPlugin(const clap_plugin_factory*, const clap_host* host, const char* pluginId) noexcept {
    if (host == nullptr || pluginId == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    if (std::strcmp(pluginId, kHostProbeId) == 0) return createHostProbe(host);
    for (const Entry& entry : kEntries) {
        if (std::strcmp(entry.descriptor.id, pluginId) != 0) continue;
        // Both calls run before any plug-in object exists, and their results are discarded.
        if (entry.callsHostInCreate) {
            // Forbidden before create_plugin has returned: hosts must cope with it.
            if (host->get_extension != nullptr) host->get_extension(host, CLAP_EXT_LOG);
            if (host->request_callback != nullptr) host->request_callback(host);
        }
        return TestPlugin::create(host, &entry.descriptor, entry.variant);
    }
    if (const clap_plugin* lab = createLabPlugin(host, pluginId)) return lab;
    if (std::getenv(kAnyIdVariable) != nullptr)
        return TestPlugin::create(host, &kEntries[0].descriptor, kEntries[0].variant);
    return nullptr;
}

// Fields in clap_plugin_factory order: count, descriptor, create.
const clap_plugin_factory kFactory = {&getPluginCount, &getPluginDescriptor, &createPlugin};

// Any non-null path succeeds. Nothing is loaded or kept, so deinit has nothing to undo.
bool entryInit(const char* path) noexcept { return path != nullptr; }

void entryDeinit() noexcept {}

// Three factories are served by id; a null or other id gets null.
const void* entryGetFactory(const char* factoryId) noexcept {
    if (factoryId == nullptr) return nullptr;
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
    if (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0) return presetDiscoveryFactory();
    if (std::strcmp(factoryId, CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID) == 0) return stateConverterFactory();
    return nullptr;
}

}  // namespace

}  // namespace zelvor::testplugin

extern "C" {
// extern gives the const object external linkage, which a namespace-scope const lacks in C++.
// Default visibility keeps clap_entry exported even when the module hides its symbols.
__attribute__((visibility("default"))) extern const clap_plugin_entry clap_entry;
const clap_plugin_entry clap_entry = {CLAP_VERSION, &zelvor::testplugin::entryInit,
                                      &zelvor::testplugin::entryDeinit, &zelvor::testplugin::entryGetFactory};
}
