/*
 * Keeps one instance of the test plug-in at a time on a real PluginHost. The module is loaded once
 * in SetUp, and each create call replaces the previous instance. Instances come from the module's
 * own createInstance and go through the host's start-up steps. The handler queues notifications
 * for the test to take instead of sending them.
 */
#include "support/ClapInfoInstanceFixture.h"

#include "base/core/String.h"
#include "support/QueueOnlyProxyHandler.h"
#include "protocol/AllNotifications.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

using zelvor_test::QueueOnlyProxyHandler;

}  // namespace

void ClapInfoInstanceFixture::SetUp()
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(false);
    mHost->initPlatform();
    mHandler = SmartPtr<PluginHostProxyHandler>(new QueueOnlyProxyHandler(*mHost));
    mModule = SmartPtr<ClapPlugin>(new ClapPlugin(mHost.get(), String(ZELVOR_TEST_CLAP_PLUGIN_PATH)));
    mModule->load();
}

void ClapInfoInstanceFixture::TearDown()
{
    // Only one instance can exist, so a single check covers teardown. Posted work then runs while
    // the host is still alive.
    if (mInstance != nullptr)
        mInstance->shutDown();
    runPostedWork();
    mInstance = nullptr;
    mModule = nullptr;
    mHandler = nullptr;
    mHost = nullptr;
}

ClapPluginInstance& ClapInfoInstanceFixture::create(const char* pluginId, int32_t channelPurpose, bool keepInitial,
                                                   bool realtime)
{
    // One instance at a time: the previous one goes the way the host ends instances.
    if (mInstance != nullptr)
        mInstance->shutDown();
    SmartPtr<PluginInstance> created;
    // 48000 and 512 are fixed for every instance, while realtime and channelPurpose come from the
    // test.
    mModule->createInstance(created, 1, String(pluginId), 48000, 512, realtime, channelPurpose, String(), String());
    // dynamic_cast gives null when the module made something other than a ClapPluginInstance; that
    // case is thrown rather than returned.
    mInstance = SmartPtr<ClapPluginInstance>(dynamic_cast<ClapPluginInstance*>(created.get()));
    if (mInstance == nullptr)
        throw std::runtime_error("not a CLAP instance");
    // The realtime choice given at creation is applied before activation.
    mInstance->applyRequestedRealtime();
    mInstance->activate();
    mInstance->onActivated();
    mInstance->finishCreation(mHandler.get());
    mInstance->startNotifications();
    // With keepInitial, the startup notifications stay queued for the test to inspect.
    if (!keepInitial)
        takeQueued();
    return *mInstance;
}

const zelvor::testplugin::TestPluginProbe* ClapInfoInstanceFixture::probe() const
{
    const clap_plugin* p = plugin();
    return static_cast<const zelvor::testplugin::TestPluginProbe*>(
        p->get_extension(p, zelvor::testplugin::kProbeExtensionId));
}

void ClapInfoInstanceFixture::runPostedWork()
{
    // Posted work runs in FIFO order, so the stop posted here ends the loop after everything
    // queued before it.
    mHost->asyncExecFunction([this] { mHost->stopPlatformLoop(); });
    mHost->runPlatformLoop();
}

std::vector<SmartPtr<PluginHostResponse>> ClapInfoInstanceFixture::takeQueued()
{
    std::vector<SmartPtr<PluginHostResponse>> queued = mHandler->getQueuedResponses();
    mHandler->sendQueuedResponses();
    return queued;
}

std::vector<std::string> ClapInfoInstanceFixture::takeMisbehaviours()
{
    std::vector<std::string> reasons;
    // takeQueuedOf drains the whole queue, so any other kinds of notification queued are dropped,
    // not kept.
    for (const auto& n : takeQueuedOf<PluginMisbehavingNotification>())
        reasons.push_back(n->_reason.toUtf8());
    return reasons;
}
