// PluginInstance under reports from several plug-in threads at once while the main thread runs
// posted work and state-change passes (run under ThreadSanitizer too): every report arrives
// once, the flags set on other threads are seen, and a misbehaviour kind is reported once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "protocol/AllNotifications.h"
#include "support/InstanceTestFixture.h"

using base::core::SmartPtr;

namespace {

class PluginInstanceConcurrencyTest : public InstanceTestFixture
{
};

TEST_F(PluginInstanceConcurrencyTest, ReportsFromManyThreadsArriveOnTheMainThread)
{
    SmartPtr<TestPluginInstance> instance = newInstance();
    instance->scriptedParameters = {
        {0, 10, "A", 0.5, 0.5}, {1, 11, "B", 0.5, 0.5}, {2, 12, "C", 0.5, 0.5}, {3, 13, "D", 0.5, 0.5}};
    createInstance(*instance);

    constexpr int kThreads = 4;
    constexpr int kReports = 50;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    MisbehaviourOnceFlag sharedKind;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kReports; ++i) {
                const int32_t index = t;  // one parameter per thread: no crossed gestures
                instance->pluginBeginEditParameter(index, 10 + index);
                instance->pluginChangedNormalizedValue(index, 10 + index, i / 100.0);
                instance->pluginEndEditParameter(index, 10 + index);
                instance->latencyChanged();
                instance->modified();
                instance->reportMisbehaviour(sharedKind, "Called from the wrong thread");
            }
            running.fetch_sub(1);
        });
    }
    // The main thread keeps serving while the plug-in threads report.
    while (running.load() > 0) {
        runPostedWork();
        instance->processStateChanges();
    }
    for (std::thread& thread : threads)
        thread.join();
    runPostedWork();
    instance->sendQueuedMisbehaviours();

    size_t values = 0;
    size_t modified = 0;
    size_t misbehaviours = 0;
    for (const auto& response : takeQueued()) {
        if (dynamic_cast<UpdateParameterNotification*>(response.get()))
            ++values;
        else if (dynamic_cast<PluginModifiedNotification*>(response.get()))
            ++modified;
        else if (dynamic_cast<PluginMisbehavingNotification*>(response.get()))
            ++misbehaviours;
    }
    // Value changes inside a gesture are never swallowed by a pending update.
    EXPECT_EQ(values, static_cast<size_t>(kThreads * kReports));
    EXPECT_EQ(modified, static_cast<size_t>(kThreads * kReports));
    EXPECT_EQ(misbehaviours, 1u);
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::Latency) ||
                instance->isRestartCued());
}

}  // namespace
