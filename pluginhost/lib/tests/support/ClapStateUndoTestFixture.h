#pragma once
// ClapStateUndoTestFixture: for the state, preset and undo tests, real CLAP instances (the
// project's ZelvorTestPlugin.clap or another module, loaded with dlopen) created as the host
// creates them, on the fixture's PluginHost main thread (the test's thread) with the recording
// notification sink and the manual clock of InstanceTestFixture. Every instance made here is
// shut down in TearDown.
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "pluginhost/testplugins/clap/TestPluginDriver.h"
#include "support/InstanceTestFixture.h"

class ClapStateUndoTestFixture : public InstanceTestFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a module (the test plug-in unless path is given); kept until TearDown.
    ClapPlugin& module(const std::string& path = ZELVOR_TEST_CLAP_PLUGIN_PATH);
    // create (the plug-in's init and extension cache), activation, finishCreation with the sink
    // and startNotifications; the initial notifications are taken from the queue.
    base::core::SmartPtr<ClapPluginInstance> create(const char* pluginId,
                                                    const std::string& path = ZELVOR_TEST_CLAP_PLUGIN_PATH);

    // Whether the host offers the plug-in that extension (get_extension of its clap_host).
    static bool hostOffers(ClapPluginInstance& instance, const char* extensionId);
    // The test driver of kHostUndoId (null for the other plug-ins).
    static const zelvor::testplugin::TestDriver* driver(ClapPluginInstance& instance);
    // The plug-in's gain in dB, asked through its clap.params.
    static double gain(ClapPluginInstance& instance);
    // The plug-in's state container on a big-endian memory stream.
    static std::string savedState(ClapPluginInstance& instance);
    // Loads a container from bytes.
    static void loadState(ClapPluginInstance& instance, const std::string& bytes);

private:
    std::vector<base::core::SmartPtr<ClapPlugin>> modules;
    std::vector<base::core::SmartPtr<ClapPluginInstance>> instances;
};
