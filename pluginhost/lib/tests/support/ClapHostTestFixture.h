#pragma once

// ClapHostTestFixture: real CLAP instances (ZelvorTestPlugin.clap or a module given by path,
// loaded with dlopen) on a real PluginHost whose main thread is the test's thread, with the
// real notification sink, whose queue the tests read instead of sending it.
//
// AudioThreadClapInstance stands where the audio path would: asAudioThread runs a piece of the
// test on the calling thread with that thread recorded as the instance's audio thread, as a
// process call does, so that the plug-in's calls from there meet the host's audio-thread rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "pluginhost/testplugins/clap/TestPluginHostProbe.h"

class PluginHost;
class PluginHostProxyHandler;
class PluginHostResponse;

class AudioThreadClapInstance : public ClapPluginInstance
{
public:
    using ClapPluginInstance::ClapPluginInstance;

    // Runs work with the calling thread as the instance's audio thread; the thread-pool ring
    // starts afresh as at the start of a process call.
    template <class Work>
    void asAudioThread(Work&& work)
    {
        audioThreadId = base::core::Thread::getCurrentThreadId();
        resetThreadPoolRequests();
        work();
        audioThreadId = 0;
    }

    // The host extension table of id as the plug-in would get it.
    template <class Table>
    const Table* hostExtension(const char* id) const
    {
        return static_cast<const Table*>(getClapHost()->get_extension(getClapHost(), id));
    }
};

class ClapHostTestFixture : public ::testing::Test
{
protected:
    ClapHostTestFixture();
    ~ClapHostTestFixture() override;

    void SetUp() override;
    void TearDown() override;

    // A created, activated instance whose notifications have started (queue emptied).
    // modulePath null: the project's test plug-in.
    base::core::SmartPtr<AudioThreadClapInstance> createInstance(const char* pluginId,
                                                                 const char* modulePath = nullptr);
    // The probe's own extension (the instance must be of kHostProbeId).
    static const zelvor::testplugin::HostProbeExtension& probe(const AudioThreadClapInstance& instance);

    // Runs every action posted to the main thread so far.
    void runPostedWork();
    // Runs the main loop until something calls stopLoop() (from a unit of the loop).
    void runLoopUntilStopped();
    void stopLoop();
    // The type names of the notifications queued since the last take (emptied).
    std::vector<std::string> takeQueuedNames();
    std::vector<base::core::SmartPtr<PluginHostResponse>> takeQueued();

    PluginHost& host() { return *mHost; }

private:
    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    std::vector<base::core::SmartPtr<ClapPlugin>> mModules;
    std::vector<base::core::SmartPtr<AudioThreadClapInstance>> mInstances;
};
