#pragma once

// Vst3ProcessFixture: a real VST 3 instance (the project's test bundle or an installed bundle,
// loaded through the host's module code) on a real PluginHost, created as the host creates
// instances, with the shared audio memory of one slot that the fixture fills as the engine would
// (list A, list C, transport, input channels) before it runs the process command through the
// instance's audio context. Not a GoogleTest fixture, so child modes can use it too.
//
// Threads: construct, destroy and read notifications on the thread that made it (the host's main
// thread); process on any one thread at a time.

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "host/PluginAudioSlotLayout.h"
#include "protocol/PluginHostNotification.h"
#include "Vst3TestPluginModes.h"

class PluginAudioContext;
class PluginHost;
class PluginHostNotification;
class PluginHostProxyHandler;
class PluginInstance;
class Vst3Plugin;
class Vst3PluginInstance;

namespace zelvor_test {

class Vst3ProcessFixture
{
public:
    Vst3ProcessFixture(const std::string& bundlePath, const std::string& pluginId, int32_t blockSize = 256,
                       bool startProcessing = true);
    ~Vst3ProcessFixture();
    Vst3ProcessFixture(const Vst3ProcessFixture&) = delete;
    Vst3ProcessFixture& operator=(const Vst3ProcessFixture&) = delete;

    Vst3PluginInstance& instance() const;
    PluginAudioContext& context() const;
    PluginHost& host() const { return *mHost; }
    // The test plug-in's observation record (null for other bundles).
    vst3_test_plugin::Observations* observations() const;

    void setInputEvents(const std::vector<PluginAudioEvent>& events);
    void setParameterChanges(const std::vector<PluginParameterChange>& changes);
    PluginTransportInfo& transport();
    float* input(int32_t channel);
    float* output(int32_t channel);

    // The engine's side of a restart: stops processing, lets the instance restart (new IO state
    // and audio context), attaches the new context and starts processing again.
    void restartProcessing();
    // Empties list B, runs the process command and answers its result.
    int32_t process(int32_t frames, bool hasInput = true);
    std::vector<PluginAudioEvent> outputEvents();
    // The type names of the notifications since the last call (queued misbehaviours sent first).
    std::vector<std::string> takeNotificationNames();
    // The misbehaviour texts since the last call.
    std::vector<std::string> takeMisbehaviours();
    // The notifications since the last call (queued misbehaviours sent first); their
    // misbehaviour texts are kept for takeMisbehaviours.
    std::vector<base::core::SmartPtr<PluginHostNotification>> takeNotifications();
    // Runs the work posted to the main thread so far (call on the main thread).
    void runPostedWork();

private:
    uint8_t* slot() const;

    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    base::core::SmartPtr<Vst3Plugin> mModule;
    base::core::SmartPtr<PluginInstance> mInstance;
    PluginAudioContext* mContext = nullptr;
    std::vector<std::string> mMisbehaviours;
};

}  // namespace zelvor_test
