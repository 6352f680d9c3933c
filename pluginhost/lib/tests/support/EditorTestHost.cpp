/*
 * Builds a PluginHost on the calling thread whose handler keeps responses queued, so tests can
 * start instances, drain posted work and read that queue. The manual clock is installed before the
 * host exists and removed only after it is released. start, stopAll and the destructor each take
 * the queue, so a later read sees only what came after.
 */
#include "support/EditorTestHost.h"

#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/Plugin.h"
#include "plugin/PluginInstance.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "support/TestPluginFormat.h"

using base::core::SmartPtr;

namespace {

class QueueOnlyHandler : public PluginHostProxyHandler
{
public:
    explicit QueueOnlyHandler(PluginHost& host) : PluginHostProxyHandler(host) {}
    // Both overrides are no-ops, so nothing queued is delivered anywhere outside the test.
    void sendResponses(const ResponseQueue&) override {}
    void shutdown() override {}
};

TestPluginApi& editorTestApi()
{
    // One api shared by every EditorTestHost of the process, built on first use.
    static TestPluginApi api;
    return api;
}

}  // namespace

EditorTestHost::EditorTestHost(bool dpiAware)
{
    base::core::System::setClockForTesting(&clock);
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(dpiAware);
    mHost->initPlatform();
    mHandler = SmartPtr<PluginHostProxyHandler>(new QueueOnlyHandler(*mHost));
}

EditorTestHost::~EditorTestHost()
{
    // Instances are shut down while the host still exists. The clock pointer is cleared last
    // because clock is a member, destroyed after this body runs.
    stopAll();
    runPostedWork();
    mTestModule = nullptr;
    mHandler = nullptr;
    mHost = nullptr;
    base::core::System::setClockForTesting(nullptr);
}

SmartPtr<Plugin> EditorTestHost::testModule()
{
    if (!mTestModule)
        mTestModule = editorTestApi().loadPlugin(mHost.get(), "/test/EditorModule.clap");
    return mTestModule;
}

void EditorTestHost::start(PluginInstance& instance)
{
    mHost->getPluginInstances().add(instance.getInstanceId(), &instance);
    mStarted.push_back(SmartPtr<PluginInstance>(&instance));
    instance.initNamesAndQuirks();
    instance.activate();
    instance.onActivated();
    instance.finishCreation(mHandler.get());
    instance.startNotifications();
    takeQueued();
}

void EditorTestHost::stopAll()
{
    for (const SmartPtr<PluginInstance>& instance : mStarted) {
        instance->shutDown();
        // Unregisters only if the id still maps to this very instance, so another instance
        // registered under the same id is left in place.
        if (mHost->getPluginInstance(instance->getInstanceId()) == instance.get())
            mHost->getPluginInstances().remove(instance->getInstanceId());
    }
    mStarted.clear();
    takeQueued();
}

void EditorTestHost::runPostedWork()
{
    // The posted stop ends the loop after the work posted before it.
    mHost->asyncExecFunction([this] { mHost->stopPlatformLoop(); });
    mHost->runPlatformLoop();
}

std::vector<SmartPtr<PluginHostResponse>> EditorTestHost::takeQueued()
{
    std::vector<SmartPtr<PluginHostResponse>> queued = mHandler->getQueuedResponses();
    mHandler->sendQueuedResponses();
    return queued;
}
