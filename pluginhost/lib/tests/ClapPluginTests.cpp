// ClapPlugin and ClapPluginApi through the real module path: the project's test plug-in, entry
// fixtures whose init fails or that lack a plug-in factory, and every installed CLAP module.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <cctype>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginMetadata.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/TextCount.h"
#include "support/StdoutCapture.h"
#include "support/ZamPluginFiles.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;

using zelvor_test::countOf;

// Converts each String with toUtf8, in order, for comparison against std::string lists.
std::vector<std::string> utf8(const std::vector<String>& texts)
{
    std::vector<std::string> out;
    for (const String& text : texts)
        out.push_back(text.toUtf8());
    return out;
}

// Constructs the plug-in with a null first argument and loads it. load() reports failure by
// throwing, so a returned plug-in is always loaded.
SmartPtr<ClapPlugin> loadClap(const char* path)
{
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, String(path)));
    plugin->load();
    return plugin;
}

TEST(ClapPluginApi, IsTheClapSlotAndLoadsTheTestPlugin)
{
    // Registers the CLAP format so the slot lookup below finds it. clearFormatForTesting at the
    // end undoes this for later tests.
    registerClapFormat();
    PluginApi& api = getPluginApiByType(PLUGIN_API_CLAP);
    EXPECT_EQ(&api, &ClapPluginApi::getInstance());
    EXPECT_EQ(api.getName().toUtf8(), "CLAP");
    EXPECT_EQ(api.getPresetExtension(), nullptr);
    // The path is only matched, never opened, so it need not exist.
    EXPECT_EQ(getPluginApiForPath(String("/x/Some.clap")), &api);

    SmartPtr<Plugin> plugin = api.loadPlugin(nullptr, String(ZELVOR_TEST_CLAP_PLUGIN_PATH));
    ASSERT_NE(plugin.get(), nullptr);
    EXPECT_EQ(plugin->getApi(), &api);
    EXPECT_EQ(plugin->getPath().toUtf8(), ZELVOR_TEST_CLAP_PLUGIN_PATH);
    EXPECT_NE(plugin->getModuleHandle(), nullptr);
    // terminate comes before unload. Once unloaded, the module handle reads null.
    plugin->terminate();
    plugin->unload();
    EXPECT_EQ(plugin->getModuleHandle(), nullptr);
    // Other tests expect the slots the way they left them.
    PluginApi::clearFormatForTesting(PLUGIN_API_CLAP);
}

TEST(ClapPlugin, ListsUsableIdsAndWarnsOncePerListingAboutOldVersions)
{
    SmartPtr<ClapPlugin> plugin = loadClap(ZELVOR_TEST_CLAP_PLUGIN_PATH);
    ASSERT_NE(plugin->getPluginFactory(), nullptr);
    EXPECT_NE(plugin->getPresetDiscoveryFactory(), nullptr);
    EXPECT_NE(plugin->getStateConverterFactory(), nullptr);

    // Captures stdout while listing, because that is where skipped versions are reported.
    StdoutCapture capture;
    std::vector<String> ids;
    EXPECT_TRUE(plugin->listPluginIds(ids));
    const std::string log = capture.text();
    // Ids in the factory's order; the descriptor with the incompatible version is left out.
    EXPECT_EQ((utf8(ids)), (std::vector<std::string>{kGainId, kInitFailsId, kActivateFailsId,
                                                      kCallsHostInCreateId, kNoStateId, kGarbageId,
                                                      kInfoId, kInfoPartialId, kInfoThrowingId, kMeteringId,
                                                      kHostUndoId, kEditorId, kEditorNoTitleId, kEditorFloatingOnlyId,
                                                      kEditorNoPreferenceId, kEditorTooNarrowId, kEditorTooTallId,
                                                      kEditorFixedSizeId, kEditorToolkitId, kEditorXEmbedId,
                                                      kEditorXEmbedNotifiedId, kEditorServedId, kEditorBlockingSocketId,
                                                      kRescanValuesInGetValueId, kRescanAllInGetValueId,
                                                      kHostProbeId, kLabId, kLabDialectMidiMpeId,
                                                      kLabDialectMidiId, kLabDialectNoneId, kLabNoNotePortsId,
                                                      kLabManyPortsId, kLabVoices84Id}));
    // The skipped version is announced exactly once per listing, and the output is marked as a
    // warning.
    EXPECT_EQ(countOf(log, "Skip incompatible plugin version: 0.9.0"), 1u) << log;
    EXPECT_NE(log.find("warning"), std::string::npos) << log;
}

TEST(ClapPlugin, MetadataOfADescriptor)
{
    SmartPtr<ClapPlugin> plugin = loadClap(ZELVOR_TEST_CLAP_PLUGIN_PATH);
    SmartPtr<PluginMetadata> gain = plugin->scanMetadata(String(kGainId));
    ASSERT_NE(gain.get(), nullptr);
    EXPECT_EQ(gain->getVendor().toUtf8(), kVendor);
    EXPECT_EQ(gain->getVersion().toUtf8(), kVersion);
    EXPECT_EQ(gain->getPluginId().toUtf8(), kGainId);
    EXPECT_EQ(gain->getApi(), &ClapPluginApi::getInstance());
    // A descriptor without a category yields an empty one.
    EXPECT_EQ(gain->getCategory().length(), 0);
    EXPECT_EQ(gain->getKinds(), (std::vector<int32_t>{PLUGIN_KIND_AUDIO_EFFECT}));
    EXPECT_EQ(utf8(gain->getFeatures()), (std::vector<std::string>{"audio-effect", "stereo"}));

    // No feature list: no features, and the record's own default kind.
    SmartPtr<PluginMetadata> garbage = plugin->scanMetadata(String(kGarbageId));
    ASSERT_NE(garbage.get(), nullptr);
    EXPECT_TRUE(garbage->getFeatures().empty());
    // Without a feature list, the metadata still has the audio-effect kind.
    EXPECT_EQ(garbage->getKinds(), (std::vector<int32_t>{PLUGIN_KIND_AUDIO_EFFECT}));

    // Ids match exactly; old versions are never described.
    std::string upper = kGainId;
    // Uppercasing the id makes it unknown: the lookup is case-sensitive.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(plugin->scanMetadata(String(upper.c_str())).get(), nullptr);
    EXPECT_EQ(plugin->scanMetadata(String(kOldVersionId)).get(), nullptr);
    EXPECT_EQ(plugin->scanMetadata(String("")).get(), nullptr);
}

TEST(ClapPlugin, FeaturesToKinds)
{
    struct Case {
        std::vector<const char*> features;
        std::vector<int32_t> kinds;
    };
    // Each feature maps on its own, keeping order and duplicates; "audio-effect" and "analyzer"
    // both give 0. Unknown features and differently cased ones add nothing.
    const Case cases[] = {
        {{"instrument", "stereo"}, {1}},
        {{"audio-effect", "analyzer"}, {0, 0}},
        {{"stereo"}, {}},
        {{"Instrument"}, {}},
        {{"note-effect", "instrument", "audio-effect"}, {2, 1, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> features = c.features;
        // The descriptor's feature list is null-terminated, so a terminator is appended to each
        // case.
        features.push_back(nullptr);
        clap_plugin_descriptor descriptor{};
        descriptor.features = features.data();
        EXPECT_EQ(clapFeaturesToPluginKind(&descriptor), c.kinds) << (c.features.empty() ? "" : c.features[0]);
    }
    clap_plugin_descriptor noFeatures{};
    EXPECT_TRUE(clapFeaturesToPluginKind(&noFeatures).empty());
    // A descriptor with no feature list and a null descriptor both give no kinds.
    EXPECT_TRUE(clapFeaturesToPluginKind(nullptr).empty());
}

// What a plug-in lets escape its C functions stays out of host frames, and a feature list whose
// terminator is missing is read only up to the bound.
TEST(ClapPlugin, PluginCallsAreBoundedAndContained)
{
    // An exception escaping the callable yields the fallback value, false here. A normal return
    // passes the callable's value through, 7 here.
    EXPECT_FALSE(clapPluginCall(false, []() -> bool { throw std::runtime_error("from the plug-in"); }));
    EXPECT_EQ(7u, clapPluginCall<uint32_t>(0, [] { return 7u; }));
    bool reached = false;
    // The void form runs the callable and swallows what it throws, even a non-exception value such
    // as an int.
    clapPluginCallVoid([&] {
        reached = true;
        throw 42;
    });
    EXPECT_TRUE(reached);

    // One more instrument feature than the bound, and no terminator after it.
    std::vector<const char*> features(kMaxClapFeatures + 1, "instrument");
    clap_plugin_descriptor descriptor{};
    descriptor.features = features.data();
    EXPECT_EQ(kMaxClapFeatures, clapFeaturesToPluginKind(&descriptor).size());
}

TEST(ClapPlugin, FailedInitIsNeverDeinitialisedAndALaterLoadStartsAfresh)
{
    // Two attempts: the second must fail exactly like the first, showing that a failed init leaves
    // nothing behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, String(ZELVOR_FIXTURE_CLAP_INIT_FAILS)));
        StdoutCapture capture;
        try {
            plugin->load();
            FAIL() << "init answered false, yet the load succeeded";
        } catch (const NotAPluginException&) {
            FAIL() << "wrong exception class";
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), std::string("Failed to initialized CLAP plug-in ") +
                                                   ZELVOR_FIXTURE_CLAP_INIT_FAILS +
                                                   ": clap_plugin_entry->init() returned false");
            EXPECT_EQ(e.getErrorCode(), PLUGIN_ERROR);
        }
        // After the failed init, both the module handle and the entry are cleared.
        EXPECT_EQ(plugin->getModuleHandle(), nullptr);
        EXPECT_EQ(plugin->getEntry(), nullptr);
        plugin->terminate();
        plugin = nullptr;
        const std::string said = capture.text();
        // The fixture prints its init and deinit calls. Init runs once, and deinit never runs for
        // a failed init.
        EXPECT_EQ(countOf(said, "clap fixture init"), 1u) << said;
        EXPECT_EQ(countOf(said, "clap fixture deinit"), 0u) << said;
    }
}

TEST(ClapPlugin, ModuleWithoutPluginFactoryLoadsAndOffersNothingButItsOtherFactories)
{
    StdoutCapture capture;
    {
        SmartPtr<ClapPlugin> plugin = loadClap(ZELVOR_FIXTURE_CLAP_NO_FACTORY);
        EXPECT_EQ(plugin->getPluginFactory(), nullptr);
        EXPECT_NE(plugin->getStateConverterFactory(), nullptr);
        std::vector<String> ids;
        EXPECT_FALSE(plugin->listPluginIds(ids));
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(plugin->scanMetadata(String("any")).get(), nullptr);

        SmartPtr<PluginInstance> instance;
        // Asked for an instance anyway, it says why there is none.
        EXPECT_THROW(plugin->createInstance(instance, 1, String("any"), 48000, 512, false, 0, String(), String()),
                     PluginException);
        EXPECT_EQ(instance.get(), nullptr);

        // terminate, then the destructor: de-initialised once.
        plugin->terminate();
        plugin->terminate();
    }
    const std::string said = capture.text();
    EXPECT_EQ(countOf(said, "clap fixture init"), 1u) << said;
    EXPECT_EQ(countOf(said, "clap fixture deinit"), 1u) << said;
}

TEST(ClapPlugin, NullDescriptorsAndTextsOfAFactoryAreSurvived)
{
    SmartPtr<ClapPlugin> plugin = loadClap(ZELVOR_FIXTURE_CLAP_ODD_DESCRIPTORS);
    std::vector<String> ids;
    EXPECT_TRUE(plugin->listPluginIds(ids));
    EXPECT_EQ(utf8(ids), (std::vector<std::string>{"fixture.odd"}));

    SmartPtr<PluginMetadata> odd = plugin->scanMetadata(String("fixture.odd"));
    ASSERT_NE(odd.get(), nullptr);
    EXPECT_EQ(odd->getName().toUtf8(), "Odd");
    EXPECT_EQ(odd->getVendor().length(), 0);
    EXPECT_EQ(odd->getVersion().length(), 0);
    EXPECT_TRUE(odd->getFeatures().empty());
    EXPECT_EQ(odd->getKinds(), (std::vector<int32_t>{PLUGIN_KIND_AUDIO_EFFECT}));
    EXPECT_EQ(plugin->scanMetadata(String("No id")).get(), nullptr);
}

TEST(ClapPlugin, DestructorDeinitialisesAModuleNobodyTerminated)
{
    StdoutCapture capture;
    // The returned temporary is destroyed at the end of the statement without terminate, and its
    // destructor performs the deinit.
    loadClap(ZELVOR_FIXTURE_CLAP_NO_FACTORY);
    EXPECT_EQ(countOf(capture.text(), "clap fixture deinit"), 1u);
}

TEST(ClapPlugin, ModuleWithoutEntryIsNotAPlugin)
{
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, String(ZELVOR_FIXTURE_GOOD_MODULE)));
    // The module loads but has no CLAP entry, which gives NotAPluginException. A path that does
    // not exist gives a PluginException from loadPlugin.
    EXPECT_THROW(plugin->load(), NotAPluginException);
    EXPECT_NE(plugin->getModuleHandle(), nullptr);  // freed with the object
    EXPECT_THROW(ClapPluginApi::getInstance().loadPlugin(nullptr, String("/nonexistent/None.clap")),
                 PluginException);
}

std::vector<std::string> installedClapModules()
{
    // zam-plugins' modules only: the folder may hold any other package's.
    return zelvor_test::zamPluginFiles("/usr/lib/clap", ".clap");
}

TEST(ClapPlugin, EveryInstalledModuleListsAndDescribesItsPlugins)
{
    const std::vector<std::string> paths = installedClapModules();
    if (paths.empty())
        GTEST_SKIP() << "no CLAP modules installed in /usr/lib/clap";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Some zam modules keep buffers in static storage past deinit; once the module is
        // unmapped the leak checker would report them. A resident reference keeps the mapping
        // (the module still goes through init, deinit and dlclose of ClapPlugin).
        ASSERT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE), nullptr) << dlerror();
        SmartPtr<ClapPlugin> plugin = loadClap(path.c_str());
        std::vector<String> ids;
        ASSERT_TRUE(plugin->listPluginIds(ids));
        ASSERT_FALSE(ids.empty());
        for (const String& id : ids) {
            SmartPtr<PluginMetadata> metadata = plugin->scanMetadata(id);
            // Every listed id must be describable, with a non-empty name and at least one kind.
            ASSERT_NE(metadata.get(), nullptr);
            EXPECT_GT(metadata->getName().length(), 0);
            EXPECT_FALSE(metadata->getKinds().empty());
        }
        // Each module is terminated and unloaded before the next one is opened.
        plugin->terminate();
        plugin->unload();
    }
}

}  // namespace
}  // namespace zelvor_test
