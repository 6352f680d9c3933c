/*
 * Builds a real host, proxy handler, audio-thread slot manager and VST 3 instance in the
 * constructor, and the destructor takes them down in reverse order. The instance's audio context
 * is attached to thread 0, and the accessors write into that thread's shared slot at the layout
 * offsets. setInputEvents, setParameterChanges, transport and input prepare what process hands to
 * the context, and outputEvents reads back what it produced. Notifications pass through
 * AudioHandler: queued ones are read from the proxy handler's queue, sent ones collect in its sent
 * list, and misbehaviour reasons found in either are kept in mMisbehaviours until
 * takeMisbehaviours answers them.
 */
#include "support/Vst3ProcessFixture.h"

#include <cstring>
#include <stdexcept>

#include "base/core/String.h"
#include "host/PluginAudioContext.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "host/RemotePluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using namespace plugin_audio_slot;

namespace zelvor_test {
namespace {

// Makes the host's remote audio contexts; responses stay queued until the test takes them.
// What the end of a main-loop event sends is kept for takeNotifications.
class AudioHandler : public PluginHostProxyHandler
{
public:
    explicit AudioHandler(PluginHost& host) : PluginHostProxyHandler(host) {}
    SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance, const PluginIOState& state) override
    {
        // Each instance gets a RemotePluginAudioContext built from its block size and IO state;
        // the fixture attaches it to thread 0 after creation.
        return new RemotePluginAudioContext(instance, instance.getBlockSize(), state);
    }
    // Appends rather than replaces, so what several sends deliver stays until a take method clears
    // it.
    void sendResponses(const ResponseQueue& queue) override { sent.insert(sent.end(), queue.begin(), queue.end()); }
    void shutdown() override {}
    ResponseQueue sent;
};

}  // namespace

Vst3ProcessFixture::Vst3ProcessFixture(const std::string& bundlePath, const std::string& pluginId,
                                       int32_t blockSize, bool startProcessing)
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(false);
    mHandler = new AudioHandler(*mHost);
    mHost->setHandler(mHandler.get());
    // The slot manager must exist before the context is attached below; slot() then reads its slot
    // 0.
    PluginAudioThreadContextManager::initServer(1);
    mModule = new Vst3Plugin(mHost.get(), String(bundlePath.c_str()));
    mModule->load();
    // The 48000 here matches the sample rate put into the transport below.
    mModule->createInstance(mInstance, 1, String(pluginId.c_str()), 48000, blockSize, true, 0, String(""),
                            String(""));
    // The host's own creation order: realtime request, activation, onActivated, finishCreation
    // with the handler, then notifications.
    mInstance->applyRequestedRealtime();
    mInstance->activate();
    mInstance->onActivated();
    mInstance->finishCreation(mHandler.get());
    mInstance->startNotifications();
    mContext = mInstance->getIOState()->audioContext.get();
    // Without an attached context none of the slot accessors or process could work, so
    // construction fails here.
    if (mContext == nullptr || !mContext->attachToThread(0))
        throw std::runtime_error("no audio context for the instance");
    PluginTransportInfo& info = transport();
    // Resetting first gives every field not set below its default value instead of what the slot
    // held before.
    info = PluginTransportInfo{};
    info.sampleRate = 48000;
    info.tempo = 120;
    info.timeSignatureNumerator = 4;
    info.timeSignatureDenominator = 4;
    if (startProcessing)
        mContext->startProcessing();
    // Sends the creation's notifications; the misbehaviours reported while the instance was made
    // stay for takeMisbehaviours.
    takeNotificationNames();
}

Vst3ProcessFixture::~Vst3ProcessFixture()
{
    // Stops only when running, because the fixture may have been built with startProcessing false
    // or stopped by a failed restart.
    if (mContext != nullptr && mContext->processing)
        mContext->stopProcessing();
    // The instance is shut down before its reference and the module are dropped, the handler is
    // detached before it goes, and the slot manager is released last.
    mInstance->shutDown();
    mInstance = nullptr;
    mModule = nullptr;
    mHost->setHandler(nullptr);
    mHandler = nullptr;
    mHost = nullptr;
    PluginAudioThreadContextManager::release();
}

Vst3PluginInstance& Vst3ProcessFixture::instance() const
{
    // The cast holds because mInstance was created by a Vst3Plugin.
    return static_cast<Vst3PluginInstance&>(*mInstance);
}

PluginAudioContext& Vst3ProcessFixture::context() const
{
    return *mContext;
}

vst3_test_plugin::Observations* Vst3ProcessFixture::observations() const
{
    using Get = vst3_test_plugin::Observations* (*)();
    // Looks up the test bundle's exported getter in the loaded module; a bundle without that
    // symbol gives null.
    auto get = reinterpret_cast<Get>(
        DynamicLibrary::findSymbol(mModule->getModuleHandle(), vst3_test_plugin::kObservationsSymbol));
    return get != nullptr ? get() : nullptr;
}

uint8_t* Vst3ProcessFixture::slot() const
{
    return PluginAudioThreadContextManager::get()->getSlot(0);
}

void Vst3ProcessFixture::setInputEvents(const std::vector<PluginAudioEvent>& events)
{
    // With an empty vector only the count of 0 is written; records left beyond the count are not
    // read.
    if (!events.empty())
        std::memcpy(slot() + kInputEventsOffset, events.data(), events.size() * sizeof(PluginAudioEvent));
    const int32_t count = static_cast<int32_t>(events.size());
    // The count sits at its own offset, apart from the records, and is what tells the reader how
    // many records to take.
    std::memcpy(slot() + kInputEventCountOffset, &count, sizeof(count));
}

void Vst3ProcessFixture::setParameterChanges(const std::vector<PluginParameterChange>& changes)
{
    if (!changes.empty())
        std::memcpy(slot() + kParameterChangesOffset, changes.data(), changes.size() * sizeof(PluginParameterChange));
    const int32_t count = static_cast<int32_t>(changes.size());
    std::memcpy(slot() + kParameterChangeCountOffset, &count, sizeof(count));
}

PluginTransportInfo& Vst3ProcessFixture::transport()
{
    // The reference points straight into the slot, so changes made through it reach the next
    // process call without a copy.
    return *reinterpret_cast<PluginTransportInfo*>(slot() + kTransportOffset);
}

float* Vst3ProcessFixture::input(int32_t channel)
{
    // Channels lie kChannelStride bytes apart: channel 1 starts at kInputChannelsOffset plus one
    // stride.
    return reinterpret_cast<float*>(slot() + kInputChannelsOffset + channel * kChannelStride);
}

float* Vst3ProcessFixture::output(int32_t channel)
{
    return reinterpret_cast<float*>(slot() + kOutputChannelsOffset + channel * kChannelStride);
}

void Vst3ProcessFixture::restartProcessing()
{
    mContext->stopProcessing();
    // Cleared so that, if the restart throws, the destructor's null check does not stop the old
    // context a second time.
    mContext = nullptr;
    bool parametersRebuilt = false;
    // The instance fills parametersRebuilt; it is not used here.
    mInstance->readyToRestartProcessing(parametersRebuilt);
    mContext = mInstance->getIOState()->audioContext.get();
    if (mContext == nullptr || !mContext->attachToThread(0))
        throw std::runtime_error("no audio context after the restart");
    mContext->startProcessing();
}

int32_t Vst3ProcessFixture::process(int32_t frames, bool hasInput)
{
    // Zeroing the output event count before each run makes outputEvents show only what this block
    // produced.
    std::memset(slot() + kOutputEventCountOffset, 0, sizeof(int32_t));
    return mContext->process(frames, hasInput, false);
}

std::vector<PluginAudioEvent> Vst3ProcessFixture::outputEvents()
{
    int32_t count;
    // Copies count records from the output area, as the context left them after the last process
    // call.
    std::memcpy(&count, slot() + kOutputEventCountOffset, sizeof(count));
    const auto* records = reinterpret_cast<const PluginAudioEvent*>(slot() + kOutputEventsOffset);
    return std::vector<PluginAudioEvent>(records, records + count);
}

std::vector<std::string> Vst3ProcessFixture::takeNotificationNames()
{
    // Queued misbehaviours are put into the queue first, so this read includes them.
    mInstance->sendQueuedMisbehaviours();
    std::vector<std::string> names;
    // Names come from the queued responses only; what was already sent is cleared below without
    // being named.
    for (const auto& response : mHandler->getQueuedResponses()) {
        if (auto* n = dynamic_cast<PluginHostNotification*>(response.get())) {
            names.push_back(n->getTypeName());
            if (auto* m = dynamic_cast<PluginMisbehavingNotification*>(n))
                mMisbehaviours.push_back(m->_reason.toUtf8());
        }
    }
    // After sending, sent is cleared so the next take starts from nothing.
    mHandler->sendQueuedResponses();
    static_cast<AudioHandler&>(*mHandler).sent.clear();
    return names;
}

std::vector<SmartPtr<PluginHostNotification>> Vst3ProcessFixture::takeNotifications()
{
    mInstance->sendQueuedMisbehaviours();
    std::vector<SmartPtr<PluginHostNotification>> taken;
    auto& handler = static_cast<AudioHandler&>(*mHandler);
    PluginHostProxyHandler::ResponseQueue responses;
    // Already-sent notifications come first, then the still-queued ones, in the order they were
    // produced.
    responses.swap(handler.sent);
    const auto& queued = mHandler->getQueuedResponses();
    responses.insert(responses.end(), queued.begin(), queued.end());
    for (const auto& response : responses) {
        if (auto* n = dynamic_cast<PluginHostNotification*>(response.get())) {
            taken.push_back(SmartPtr<PluginHostNotification>(n));
            if (auto* m = dynamic_cast<PluginMisbehavingNotification*>(n))
                mMisbehaviours.push_back(m->_reason.toUtf8());
        }
    }
    // The queued ones are already in taken; sending them and clearing sent keeps the next take
    // from returning them again.
    mHandler->sendQueuedResponses();
    handler.sent.clear();
    return taken;
}

void Vst3ProcessFixture::runPostedWork()
{
    // Posted work runs in order, so the stop posted last ends the run after it.
    PluginHost* host = mHost.get();
    host->asyncExecFunction([host] { host->stopPlatformLoop(); });
    host->runPlatformLoop();
}

std::vector<std::string> Vst3ProcessFixture::takeMisbehaviours()
{
    // Taking names first collects the misbehaviours still queued; the swap hands them over and
    // leaves mMisbehaviours empty.
    takeNotificationNames();
    std::vector<std::string> texts;
    texts.swap(mMisbehaviours);
    return texts;
}

}  // namespace zelvor_test
