/*
 * Gives each test a fresh PluginHost, a queue-only handler and one module of the test format from
 * SetUp. TearDown releases them after the posted work has run. newInstance, createInstance and the
 * take functions are meant for the span between the two, while the manual clock is installed.
 */
#include "support/InstanceTestFixture.h"

#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "support/QueueOnlyProxyHandler.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "support/TestPluginFormat.h"

using base::core::SmartPtr;

namespace {

using zelvor_test::QueueOnlyProxyHandler;

TestPluginApi& testApi()
{
    // Function-local static: one api for every test in the process, built on first use.
    static TestPluginApi api;
    return api;
}

}  // namespace

InstanceTestFixture::InstanceTestFixture() = default;

InstanceTestFixture::~InstanceTestFixture() = default;

void InstanceTestFixture::SetUp()
{
    base::core::System::setClockForTesting(&clock);
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(false);
    mHost->initPlatform();
    mHandler = SmartPtr<PluginHostProxyHandler>(new QueueOnlyProxyHandler(*mHost));
    mPlugin = testApi().loadPlugin(mHost.get(), "/test/TestModule.clap");
}

void InstanceTestFixture::TearDown()
{
    runPostedWork();
    mPlugin = nullptr;
    mHandler = nullptr;
    mHost = nullptr;
    // Cleared after the host is released, so the System never keeps a pointer to the clock member
    // once the fixture is gone.
    base::core::System::setClockForTesting(nullptr);
}

SmartPtr<TestPluginInstance> InstanceTestFixture::newInstance(int32_t sampleRate,
                                                              int32_t blockSize)
{
    // Every instance gets id 1, so two instances from one fixture share the same id.
    return SmartPtr<TestPluginInstance>(
        new TestPluginInstance(mHost.get(), 1, mPlugin, sampleRate, blockSize, true));
}

void InstanceTestFixture::createInstance(TestPluginInstance& instance, bool keepInitial)
{
    instance.initNamesAndQuirks();
    instance.activate();
    instance.onActivated();
    instance.finishCreation(mHandler.get());
    instance.startNotifications();
    if (!keepInitial)
        takeQueued();
}

void InstanceTestFixture::runPostedWork()
{
    // Posted work runs in FIFO order, so the stop posted last ends the run after it.
    mHost->asyncExecFunction([this] { mHost->stopPlatformLoop(); });
    mHost->runPlatformLoop();
}

std::vector<SmartPtr<PluginHostResponse>> InstanceTestFixture::takeQueued()
{
    // Copied before sendQueuedResponses, so the caller keeps what the flush empties.
    std::vector<SmartPtr<PluginHostResponse>> queued = mHandler->getQueuedResponses();
    mHandler->sendQueuedResponses();
    return queued;
}

std::vector<std::string> InstanceTestFixture::takeQueuedNames()
{
    std::vector<std::string> names;
    for (const auto& response : takeQueued())
        names.push_back(response->getTypeName());
    return names;
}
