#pragma once

// ClapInfoInstanceFixture: one real ClapPluginInstance of the project's test plug-in
// (ZelvorTestPlugin.clap, loaded with dlopen) on a real PluginHost whose main thread is the
// test's thread, created the way the host creates instances (activation, sink, initial
// notifications), with the sink's queue read by the test instead of being sent. The plug-in's
// probe extension (TestPluginProbe.h) scripts its answers and shows what it was told.

#include <gtest/gtest.h>

#include <vector>

#include "base/core/SmartPtr.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "pluginhost/testplugins/clap/TestPluginProbe.h"
#include "protocol/PluginHostResponse.h"

class ClapInfoInstanceFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates, activates and starts an instance of the plug-in with that id; the initial
    // notifications stay queued only with keepInitial. Shuts down the previous instance.
    ClapPluginInstance& create(const char* pluginId, int32_t channelPurpose = 0, bool keepInitial = false,
                               bool realtime = true);
    // The created instance's plug-in, its host record and its probe (null for plug-ins without).
    const clap_plugin* plugin() const { return mInstance->getClapPlugin(); }
    const clap_host* clapHost() const { return mInstance->getClapHost(); }
    const zelvor::testplugin::TestPluginProbe* probe() const;

    // Runs every action posted to the main thread so far.
    void runPostedWork();
    std::vector<base::core::SmartPtr<PluginHostResponse>> takeQueued();
    template <class T>
    std::vector<base::core::SmartPtr<T>> takeQueuedOf()
    {
        std::vector<base::core::SmartPtr<T>> result;
        for (const auto& response : takeQueued()) {
            if (T* typed = dynamic_cast<T*>(response.get()))
                result.push_back(base::core::SmartPtr<T>(typed));
        }
        return result;
    }
    // The reasons of the queued misbehaviour notifications (taken from the queue).
    std::vector<std::string> takeMisbehaviours();

    PluginHost& host() { return *mHost; }

private:
    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    base::core::SmartPtr<ClapPlugin> mModule;
    base::core::SmartPtr<ClapPluginInstance> mInstance;
};
