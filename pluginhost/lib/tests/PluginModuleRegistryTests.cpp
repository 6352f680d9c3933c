/*
 * Exercises the registry that keeps loaded plugin modules by format and path and holds back the
 * unloading of a module released on the main thread. The fixture builds a fake format, a clock
 * field the tests move by hand, and a registry that reads that clock. Each test loads modules
 * through the format or the registry, releases them, then drives either the periodic tick
 * (unloadExpiredPlugins) or the shutdown step (unloadUnusedPlugins). The fake format's journal
 * records each terminate, unload and delete in order, so the tests can check that order. The
 * REAL-mode tests ask the dynamic loader whether the module file is still mapped.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

#include "plugin/PluginModuleRegistry.h"
#include "support/FakePluginFormat.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using plugin_test::FakePluginApi;
using plugin_test::Journal;

// The format, a clock the test sets, and the registry under test (in this order, so the
// registry goes first and still finds its format).
struct ModuleLife : ::testing::Test
{
    FakePluginApi api{PLUGIN_API_CLAP, "CLAP"};
    int64_t now = 13'000'000'000'000;  // milliseconds since 1601, some day in 2012
    // The lambda reads `now` on every call, so a test moves time just by changing the field.
    PluginModuleRegistry registry{[this] { return now; }};

    Journal& journal() { return *api.journal; }

    // A module released by a holder other than the registry (say a scan that loaded it).
    Plugin* releasedModule(const char* path)
    {
        // Loading goes through the format, not the registry, and the load is marked completed
        // first; a module whose load never completed is dropped at once instead (see
        // FailedLoadIsDroppedAtOnceAndNeverRevived).
        SmartPtr<Plugin> held = api.loadPlugin(nullptr, path);
        held->markLoadCompleted();
        Plugin* plugin = held.get();
        // This drops the only reference on the main thread, so the registry takes the module as an
        // unload candidate and the returned pointer stays usable.
        held.reset();
        return plugin;
    }
};

TEST_F(ModuleLife, ModuleReleasedOnTheMainThreadIsUnloadedAt3001MillisecondsOrLater)
{
    Plugin* plugin = releasedModule("/x/A.clap");
    EXPECT_EQ(plugin->getRefCount(), 0);
    EXPECT_EQ(plugin->getReleaseTime(), now);
    ASSERT_EQ(registry.getUnloadCandidates(), std::vector<Plugin*>{plugin});

    // Exactly 3000 ms after release is not yet expired; only 3001 ms, one step further, passes the
    // delay.
    now += 3000;
    registry.unloadExpiredPlugins();
    EXPECT_TRUE(journal().empty());

    now += 1;
    registry.unloadExpiredPlugins();
    // Unloading a module journals its terminate, then its unload, then its deletion.
    EXPECT_EQ(journal(), (Journal{"terminate /x/A.clap", "unload /x/A.clap", "deleted /x/A.clap"}));
    EXPECT_TRUE(registry.getUnloadCandidates().empty());
}

TEST_F(ModuleLife, TickUnloadsOnlyTheExpiredCandidates)
{
    releasedModule("/x/A.clap");
    // A is released at t and B at t+2000; the tick runs at t+3500, so A is 3500 ms old and
    // unloaded, while B is 1500 ms old and stays.
    now += 2000;
    Plugin* b = releasedModule("/x/B.clap");
    now += 1500;
    registry.unloadExpiredPlugins();
    EXPECT_EQ(journal(), (Journal{"terminate /x/A.clap", "unload /x/A.clap", "deleted /x/A.clap"}));
    EXPECT_EQ(registry.getUnloadCandidates(), std::vector<Plugin*>{b});
}

TEST_F(ModuleLife, ClockSetBackPastTheReleaseUnloadsAtTheNextTick)
{
    releasedModule("/x/A.clap");
    // The clock now reads 60 s before the release time, yet the tick still treats the module as
    // expired.
    now -= 60'000;
    registry.unloadExpiredPlugins();
    EXPECT_EQ(journal().back(), "deleted /x/A.clap");
}

TEST_F(ModuleLife, AskingAgainWithinTheDelayRevivesTheSameModule)
{
    Plugin* released = releasedModule("/x/A.clap");
    now += 2999;
    // Released 2999 ms ago, one step inside the delay, so the registry hands back the same object
    // rather than loading the file again.
    Plugin* found = registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/A.clap");
    EXPECT_EQ(found, released);
    EXPECT_EQ(api.loadCount, 1);
    EXPECT_EQ(found->getReleaseTime(), 0);
    EXPECT_EQ(found->getRefCount(), 1);
    EXPECT_TRUE(registry.getUnloadCandidates().empty());
    // Reviving took the module off the candidate list, so even 10 s later the tick leaves it
    // alone.
    now += 10'000;
    registry.unloadExpiredPlugins();
    EXPECT_TRUE(journal().empty());
}

TEST_F(ModuleLife, ModulesInUseAreFoundByFormatAndPath)
{
    FakePluginApi vst3(PLUGIN_API_VST3, "VST 3");
    Plugin* a = registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/A");
    EXPECT_EQ(registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/A"), a);
    Plugin* sameFileOtherFormat = registry.findOrLoadPlugin(nullptr, PLUGIN_API_VST3, "/x/A");
    EXPECT_NE(sameFileOtherFormat, a);
    EXPECT_EQ(sameFileOtherFormat->getApi(), &vst3);
    EXPECT_NE(registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/a"), a);  // case counts
    // Only two loads go through the CLAP format, "/x/A" and "/x/a"; the VST 3 load goes through
    // its own format.
    EXPECT_EQ(api.loadCount, 2);
    EXPECT_EQ(registry.getLoadedPlugins().size(), 3u);
    registry.unloadUnusedPlugins();  // the VST 3 modules go before their format
}

TEST_F(ModuleLife, UnknownFormatIsRefused)
{
    try {
        // 7 is not the type of any format created in this test.
        registry.findOrLoadPlugin(nullptr, 7, "/x/A.clap");
        FAIL() << "accepted";
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage(), String("Unknown plugin API type: 7"));
    }
}

// A module whose loading threw lacks its entry points; reviving it within the delay would hand
// out a module that cannot work. It is dropped at once instead.
TEST_F(ModuleLife, FailedLoadIsDroppedAtOnceAndNeverRevived)
{
    api.mode = FakePluginApi::Mode::FAIL;
    // In FAIL mode the load throws, and the module is deleted without a terminate or unload entry
    // in the journal.
    EXPECT_THROW(registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/A.clap"), NotAPluginException);
    EXPECT_EQ(journal(), Journal{"deleted /x/A.clap"});
    EXPECT_TRUE(registry.getUnloadCandidates().empty());
    EXPECT_TRUE(registry.getLoadedPlugins().empty());

    api.mode = FakePluginApi::Mode::FAKE;
    Plugin* loaded = registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/A.clap");
    EXPECT_EQ(api.loadCount, 2);
    EXPECT_TRUE(loaded->isLoadCompleted());
}

TEST_F(ModuleLife, ReleaseOffTheMainThreadOrWithInstancesDeletesAtOnce)
{
    SmartPtr<Plugin> held = api.loadPlugin(nullptr, "/x/Other-thread");
    held->markLoadCompleted();
    // The last release happens on another thread, so the module is deleted at once with no
    // terminate or unload entry.
    std::thread([&held] { held.reset(); }).join();
    EXPECT_EQ(journal(), Journal{"deleted /x/Other-thread"});

    SmartPtr<Plugin> withInstance = api.loadPlugin(nullptr, "/x/With-instance");
    withInstance->markLoadCompleted();
    // A live instance at the last release also forces deletion at once instead of a deferred
    // unload.
    withInstance->incrementInstanceCount();
    withInstance.reset();
    EXPECT_EQ(journal().back(), "deleted /x/With-instance");
    EXPECT_TRUE(registry.getUnloadCandidates().empty());
}

TEST(ModuleLifeWithoutRegistry, LastReleaseDeletesAtOnce)
{
    FakePluginApi api(PLUGIN_API_CLAP);
    // No registry exists in this test, so there is nobody to hand the module to.
    ASSERT_EQ(PluginModuleRegistry::current(), nullptr);
    SmartPtr<Plugin> held = api.loadPlugin(nullptr, "/x/A.clap");
    held->markLoadCompleted();
    held.reset();
    EXPECT_EQ(*api.journal, Journal{"deleted /x/A.clap"});
}

TEST_F(ModuleLife, UnloadUnusedTerminatesEveryModuleBeforeFreeingTheFirst)
{
    releasedModule("/x/Earlier");
    Plugin* used = registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/Used");
    used->incrementInstanceCount();
    registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/Unused");

    // Earlier (a candidate) and Unused (loaded, no instances) both go; Used keeps its instance and
    // stays loaded.
    registry.unloadUnusedPlugins();
    EXPECT_EQ(journal(), (Journal{"terminate /x/Earlier", "terminate /x/Unused", "unload /x/Earlier",
                                  "deleted /x/Earlier", "unload /x/Unused", "deleted /x/Unused"}));
    EXPECT_EQ(registry.getLoadedPlugins().size(), 1u);
    EXPECT_TRUE(registry.getUnloadCandidates().empty());

    // Its instance gone, the module waits for the next shutdown step, not for the tick.
    used->decrementInstanceCount();
    // 10 s is far past the delay, yet the tick does not unload the module.
    now += 10'000;
    registry.unloadExpiredPlugins();
    EXPECT_EQ(registry.getLoadedPlugins().size(), 1u);
    registry.unloadUnusedPlugins();
    EXPECT_EQ(journal().back(), "deleted /x/Used");
}

TEST(ModuleLifeShutdown, DestroyingTheRegistryUnloadsEverythingUnused)
{
    FakePluginApi api(PLUGIN_API_CLAP);
    {
        PluginModuleRegistry registry([] { return int64_t{1}; });
        EXPECT_EQ(PluginModuleRegistry::current(), &registry);
        registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, "/x/A");
        SmartPtr<Plugin> held = api.loadPlugin(nullptr, "/x/B");
        held->markLoadCompleted();
        held.reset();
    }
    EXPECT_EQ(PluginModuleRegistry::current(), nullptr);
    // As in the shutdown step, every terminate comes before the first unload; the released B is
    // handled before A.
    EXPECT_EQ(*api.journal, (Journal{"terminate /x/B", "terminate /x/A", "unload /x/B", "deleted /x/B",
                                     "unload /x/A", "deleted /x/A"}));
}

// Whether the process still has the module file mapped (asks the loader without loading).
bool isMapped(const char* path)
{
    // RTLD_NOLOAD returns a handle only if the file is already loaded, and that handle holds a
    // reference, so it is closed again at once.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose(handle);
    return handle != nullptr;
}

TEST_F(ModuleLife, RealModulesAreFreedWhenTheirTimeComes)
{
    api.mode = FakePluginApi::Mode::REAL;
    const char* path = ZELVOR_FIXTURE_GOOD_MODULE;
    ASSERT_FALSE(isMapped(path));

    Plugin* plugin = registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, path);
    EXPECT_NE(plugin->getModuleHandle(), nullptr);
    EXPECT_TRUE(isMapped(path));

    SmartPtr<Plugin> holder(plugin);
    registry.unloadUnusedPlugins();  // the holder keeps it: neither a candidate nor freed
    EXPECT_TRUE(isMapped(path));
    holder.reset();  // the last holder lets go on the main thread: a candidate, still mapped
    EXPECT_TRUE(isMapped(path));
    // 3001 ms is the first moment past the delay, as the first test shows.
    now += 3001;
    registry.unloadExpiredPlugins();
    EXPECT_FALSE(isMapped(path));
}

TEST_F(ModuleLife, RealModuleWithoutEntryIsFreedAtOnce)
{
    api.mode = FakePluginApi::Mode::REAL;
    const char* path = ZELVOR_FIXTURE_DEPENDENCY;  // a library, but no module of the format
    // The library loads but lacks the format's entry, so it is unmapped at once rather than kept
    // as a candidate.
    EXPECT_THROW(registry.findOrLoadPlugin(nullptr, PLUGIN_API_CLAP, path), NotAPluginException);
    EXPECT_FALSE(isMapped(path));
    EXPECT_TRUE(registry.getUnloadCandidates().empty());
}

}  // namespace
