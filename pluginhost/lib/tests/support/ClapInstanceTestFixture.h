#pragma once

// ClapInstanceTestFixture: CLAP instances of the project's test module (loaded with dlopen
// through ClapPlugin) on the real PluginHost main thread of InstanceTestFixture, with the real
// notification sink whose queue the tests read. The lab plug-ins of the module journal every
// call the host makes; journal() reads it.

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "support/InstanceTestFixture.h"

class ClapInstanceTestFixture : public InstanceTestFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates (create_plugin, init, extensions, note dialect) an instance of pluginId; throws what
    // ClapPlugin::createInstance throws.
    base::core::SmartPtr<ClapPluginInstance> create(const char* pluginId, bool realtime = true);
    // The host's creation steps after create: activate, onActivated, finishCreation with the sink,
    // startNotifications; the initial notifications are taken from the queue unless keepInitial.
    void start(ClapPluginInstance& instance, bool keepInitial = false);
    // create and start.
    base::core::SmartPtr<ClapPluginInstance> createStarted(const char* pluginId);

    // The lab plug-in's journal lines since the last clear, and clearing it.
    static std::vector<std::string> journal(const ClapPluginInstance& instance);
    static void clearJournal(const ClapPluginInstance& instance);

    base::core::SmartPtr<ClapPlugin> module;

private:
    std::vector<base::core::SmartPtr<ClapPluginInstance>> mInstances;
};
