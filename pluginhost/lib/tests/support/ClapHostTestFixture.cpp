/*
 * Runs real CLAP instances on a real PluginHost that is driven from the test thread, with a
 * handler that queues notifications instead of sending them. SetUp must come first, because each
 * instance is built on the host pointer and attached to the handler. createInstance takes an
 * instance through the host's lifecycle and drains the startup notifications. TearDown shuts down
 * the live instances and pumps the loop before releasing instances, modules, handler and host, in
 * that order.
 */
#include "support/ClapHostTestFixture.h"

#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "support/QueueOnlyProxyHandler.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

using zelvor_test::QueueOnlyProxyHandler;

}  // namespace

ClapHostTestFixture::ClapHostTestFixture() = default;

ClapHostTestFixture::~ClapHostTestFixture() = default;

void ClapHostTestFixture::SetUp()
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(false);
    mHost->initPlatform();
    mHost->setRealtime(false);
    mHandler = SmartPtr<PluginHostProxyHandler>(new QueueOnlyProxyHandler(*mHost));
}

void ClapHostTestFixture::TearDown()
{
    // Instances that a test already shut down are skipped, so shutDown runs at most once per
    // instance.
    for (const SmartPtr<AudioThreadClapInstance>& instance : mInstances) {
        if (instance->getActivationState() != PluginInstance::ShutDown)
            instance->shutDown();
    }
    // Runs the main-thread work posted by the shutdowns while the host still exists. The instances
    // are then released before the modules they were created from.
    runPostedWork();
    mInstances.clear();
    mModules.clear();
    mHandler = nullptr;
    mHost = nullptr;
}

SmartPtr<AudioThreadClapInstance> ClapHostTestFixture::createInstance(const char* pluginId, const char* modulePath)
{
    // A null modulePath selects the project's test plug-in, set at build time.
    SmartPtr<ClapPlugin> module(
        new ClapPlugin(mHost.get(), String(modulePath != nullptr ? modulePath : ZELVOR_TEST_CLAP_PLUGIN_PATH)));
    module->load();
    mModules.push_back(module);
    const String id = pluginId != nullptr ? String(pluginId) : String("");
    // The instance number is one more than the count so far, so the first instance is 1.
    SmartPtr<AudioThreadClapInstance> instance(new AudioThreadClapInstance(
        mHost.get(), module.get(), static_cast<int32_t>(mInstances.size()) + 1, SmartPtr<Plugin>(module.get()), id,
        48000, 512, false, 0, String(), String()));
    // The steps follow the host's creation order. The queue is drained at the end so that tests
    // see only notifications that come afterwards.
    instance->create();
    instance->activate();
    instance->onActivated();
    instance->finishCreation(mHandler.get());
    instance->startNotifications();
    mInstances.push_back(instance);
    takeQueued();
    return instance;
}

const zelvor::testplugin::HostProbeExtension& ClapHostTestFixture::probe(const AudioThreadClapInstance& instance)
{
    const clap_plugin* plugin = instance.getClapPlugin();
    const void* extension = plugin->get_extension(plugin, zelvor::testplugin::kHostProbeExtension);
    EXPECT_NE(extension, nullptr);
    // The cast assumes the instance was created with the probe plug-in's id.
    return *static_cast<const zelvor::testplugin::HostProbeExtension*>(extension);
}

void ClapHostTestFixture::runPostedWork()
{
    // Posted work runs in FIFO order, so the stop posted last ends the run after it.
    mHost->asyncExecFunction([this] { mHost->stopPlatformLoop(); });
    mHost->runPlatformLoop();
}

void ClapHostTestFixture::runLoopUntilStopped()
{
    mHost->runPlatformLoop();
}

void ClapHostTestFixture::stopLoop()
{
    mHost->stopPlatformLoop();
}

std::vector<SmartPtr<PluginHostResponse>> ClapHostTestFixture::takeQueued()
{
    // The list is copied before sending. sendQueuedResponses empties the handler's queue, so the
    // next take returns only newer notifications.
    std::vector<SmartPtr<PluginHostResponse>> queued = mHandler->getQueuedResponses();
    mHandler->sendQueuedResponses();
    return queued;
}

std::vector<std::string> ClapHostTestFixture::takeQueuedNames()
{
    std::vector<std::string> names;
    for (const auto& response : takeQueued())
        names.push_back(response->getTypeName());
    return names;
}
