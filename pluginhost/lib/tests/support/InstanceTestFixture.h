#pragma once

// InstanceTestFixture: a plug-in instance of the test format on a real PluginHost main thread
// (the test's own thread) with the real notification sink, whose queue the tests read instead of
// sending it. The wall clock is a manual one, so time-dependent rules (the restart throttle,
// the undo quiet time) are tested without sleeping.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/System.h"
#include "protocol/PluginHostResponse.h"
#include "support/TestPluginInstance.h"

class PluginHost;
class PluginHostProxyHandler;
class Plugin;

// Wall clock under the test's control; the monotonic clock moves with it.
class ManualClock : public base::core::System::ClockSource
{
public:
    int64_t unixWallNanos() override { return nanos.load(); }
    int64_t monotonicNanos() override { return nanos.load(); }
    void advanceMillis(int64_t millis) { nanos += millis * 1000000; }

    std::atomic<int64_t> nanos{1700000000000000000};
};

class InstanceTestFixture : public ::testing::Test
{
protected:
    InstanceTestFixture();
    ~InstanceTestFixture() override;

    void SetUp() override;
    void TearDown() override;

    // A new instance of the test format (id 1); the test scripts it before createInstance.
    base::core::SmartPtr<TestPluginInstance> newInstance(int32_t sampleRate = 48000,
                                                         int32_t blockSize = 512);
    // The creation steps of the host in their order: names and quirks, activation,
    // onActivated, finishCreation with the sink, then startNotifications. The initial
    // notifications are taken from the queue unless keepInitial.
    void createInstance(TestPluginInstance& instance, bool keepInitial = false);

    // Runs every action posted to the main thread so far.
    void runPostedWork();
    // The notifications and replies queued on the sink since the last take, emptied.
    std::vector<base::core::SmartPtr<PluginHostResponse>> takeQueued();
    // Their type names.
    std::vector<std::string> takeQueuedNames();
    // The queued responses of one class (the reason this header includes PluginHostResponse's).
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

    PluginHost& host() { return *mHost; }
    PluginHostProxyHandler& handler() { return *mHandler; }

    ManualClock clock;

private:
    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    base::core::SmartPtr<Plugin> mPlugin;
};
