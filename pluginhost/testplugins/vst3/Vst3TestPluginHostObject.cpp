// The test plug-in's host-object classes: a gain whose component and controller call the host
// object when a host action asks (see Vst3TestPluginModes.h), answer the PreSonus context
// handlers and the channel-context listener by reading the channel back through the host, and
// send a message with every attribute type from the processor to the controller and back.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "Vst3TestPluginHostObject.h"
#include "Vst3TestPluginCounted.h"
#include "Vst3TestPluginModes.h"
#include "Vst3TestPluginStereoProcessor.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "vst3/Vst3ExtensionInterfaces.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3_test_plugin {

// Answers the Observations record this file writes every result to. It is dereferenced without a
// check throughout.
Observations* hostObjectObservations();

namespace {

bool sameId(const TUID iid, const FUID& wanted)
{
    return iid != nullptr && FUID::fromTUID(iid) == wanted;
}

// Parses the text into a FUID on every call and compares it with the 16 bytes at iid. A null iid
// answers false.
bool sameIdText(FIDString iid, const char* text)
{
    FUID id;
    id.fromString(text);
    return iid != nullptr && FUID::fromTUID(reinterpret_cast<const char*>(iid)) == id;
}

// Answers the interface with a reference the caller must release. A null object or a refusal
// answers null.
template <typename I>
I* queryFrom(FUnknown* object)
{
    void* answer = nullptr;
    if (object == nullptr || object->queryInterface(I::iid, &answer) != kResultOk)
        return nullptr;
    return static_cast<I*>(answer);
}

// Writes at most 127 widened characters and then a terminator at index 127 or lower, so it fits a
// String128. For example, "Gain" fills out[0..3] and out[4] = 0.
void copyTitle(char16* out, const char* text)
{
    int32 i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        out[i] = static_cast<char16>(text[i]);
    out[i] = 0;
}

// Keeps ASCII characters, turns any unit of 128 or more into '?', and stops at capacity - 1. With
// capacity 4, "Bus 1" becomes "Bus".
void toAscii(char* out, size_t capacity, const TChar* text)
{
    size_t i = 0;
    for (; i + 1 < capacity && text[i] != 0; ++i)
        out[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
    out[i] = 0;
}

// The host context of the last host-object instance initialised (the probe's way in).
std::atomic<FUnknown*> gProbeContext{nullptr};

// The component's face the controller replies to.
class Processor;

// ---- Controller ------------------------------------------------------------------------------

class HostController : public IEditController,
                       public Presonus::IContextInfoHandler2,
                       public Presonus::IContextInfoHandler,
                       public ChannelContext::IInfoListener, public CountedTestObject
{
public:
    // The flag picks the interfaces the controller shows. The handler-1 class gets only
    // IContextInfoHandler, and the other class gets IContextInfoHandler2 and IInfoListener.
    HostController(bool firstHandlerOnly, Processor& processor)
        : mFirstHandlerOnly(firstHandlerOnly), mProcessor(processor)
    {
    }
    // Releases the component handler reference the controller still holds.
    virtual ~HostController() { setComponentHandler(nullptr); }

    // Every answered face adds a reference through answer(). The id of an unlisted interface gets
    // a null *obj.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, IEditController::iid) || sameId(iid, IPluginBase::iid))
            return answer(static_cast<IEditController*>(this), obj);
        if (!mFirstHandlerOnly && sameId(iid, Presonus::IContextInfoHandler2::iid))
            return answer(static_cast<Presonus::IContextInfoHandler2*>(this), obj);
        if (mFirstHandlerOnly && sameId(iid, Presonus::IContextInfoHandler::iid))
            return answer(static_cast<Presonus::IContextInfoHandler*>(this), obj);
        if (!mFirstHandlerOnly && sameId(iid, ChannelContext::IInfoListener::iid))
            return answer(static_cast<ChannelContext::IInfoListener*>(this), obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultOk; }
    // Two parameters: the automatable gain and the host-action parameter that process() reads.
    int32 PLUGIN_API getParameterCount() override { return 2; }
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index > 1)
            return kInvalidArgument;
        info = ParameterInfo{};
        info.id = index == 0 ? kGainParameter : kHostActionParameter;
        copyTitle(info.title, index == 0 ? "Gain" : "Host Action");
        copyTitle(info.shortTitle, index == 0 ? "Gain" : "Host Action");
        // The host-action parameter has 100 steps, so a normalized value times 100 rounds to the
        // action number process() runs.
        info.stepCount = index == 0 ? 0 : 100;
        info.defaultNormalizedValue = index == 0 ? 0.5 : 0.0;
        info.flags = index == 0 ? ParameterInfo::kCanAutomate : 0;
        return kResultOk;
    }
    // Shows the normalized value with three decimals: 0.5 reads as "0.500".
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue value, String128 text) override
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.3f", value);
        copyTitle(text, buffer);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    // The plain and normalized values are the same number for both parameters.
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override
    {
        return id == kGainParameter ? mGain.load() : id == kHostActionParameter ? mAction.load() : 0.0;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override
    {
        if (id == kGainParameter)
            mGain = value;
        else if (id == kHostActionParameter)
            mAction = value;
        else
            return kInvalidArgument;
        return kResultOk;
    }
    // Adds a reference to the new handler before releasing the old one, so passing the current
    // handler again keeps it alive. The atomic exchange lets worker threads read it through
    // handler().
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override
    {
        if (handler != nullptr)
            handler->addRef();
        IComponentHandler* old = mHandler.exchange(handler);
        if (old != nullptr)
            old->release();
        return kResultOk;
    }
    IPlugView* PLUGIN_API createView(FIDString) override { return nullptr; }

    // IContextInfoHandler2 (main thread): records the key and reads the channel back.
    void PLUGIN_API notifyContextInfoChange(FIDString id) override
    {
        Observations& observed = *hostObjectObservations();
        // At most 16 keys are stored, but the count keeps rising past 16, so a test can see how
        // many notifications came.
        const int32_t n = observed.contextNotifyCount.load();
        if (n < 16 && id != nullptr)
            std::snprintf(observed.contextKeys[n], sizeof(observed.contextKeys[n]), "%s", id);
        readChannelBack(observed);
        observed.contextNotifyCount = n + 1;
    }
    // IContextInfoHandler (main thread).
    void PLUGIN_API notifyContextInfoChange() override
    {
        Observations& observed = *hostObjectObservations();
        readChannelBack(observed);
        observed.contextNotifyCount++;
    }

    // IInfoListener (main thread).
    tresult PLUGIN_API setChannelContextInfos(IAttributeList* list) override
    {
        // The result is read with a null check only after observed is fetched. A null list answers
        // kInvalidArgument and records nothing.
        Observations& observed = *hostObjectObservations();
        if (list == nullptr)
            return kInvalidArgument;
        TChar text[64] = {};
        // The size passed to getString is in bytes: 64 TChars give 128. The buffer is zeroed
        // between the two strings so a short second answer carries no leftover characters.
        if (list->getString(ChannelContext::kChannelNameKey, text, sizeof(text)) == kResultOk)
            toAscii(observed.channelInfoName, sizeof(observed.channelInfoName), text);
        // The integer keys are written straight into the Observations fields, and their results
        // are not checked.
        list->getInt(ChannelContext::kChannelNameLengthKey, observed.channelInfoNameLength);
        std::memset(text, 0, sizeof(text));
        if (list->getString(ChannelContext::kChannelUIDKey, text, sizeof(text)) == kResultOk)
            toAscii(observed.channelInfoUid, sizeof(observed.channelInfoUid), text);
        list->getInt(ChannelContext::kChannelUIDLengthKey, observed.channelInfoUidLength);
        list->getInt(ChannelContext::kChannelColorKey, observed.channelInfoColor);
        list->getInt(ChannelContext::kChannelIndexKey, observed.channelInfoIndex);
        list->getInt(ChannelContext::kChannelPluginLocationKey, observed.channelInfoLocation);
        observed.channelInfoCount++;
        return kResultOk;
    }

    // The processor's message: checks every attribute, answers with a message of its own.
    tresult receive(IMessage* message);

    // The controller does not count this reference. The Processor holds the counted one and clears
    // this pointer in terminate().
    void setHostContext(FUnknown* context) { mContext = context; }
    IComponentHandler* handler() const { return mHandler.load(); }

private:
    template <typename I>
    tresult answer(I* face, void** obj)
    {
        addRef();
        *obj = face;
        return kResultOk;
    }

    // Asks the host context for the provider on each call and releases it at the end. Without a
    // context or provider nothing is recorded.
    void readChannelBack(Observations& observed)
    {
        auto* provider = queryFrom<Presonus::IContextInfoProvider3>(mContext);
        if (provider == nullptr)
            return;
        TChar name[64] = {};
        // The 64 passed here is the capacity of name in characters.
        if (provider->getContextInfoString(name, 64, "name") == kResultOk)
            toAscii(observed.contextName, sizeof(observed.contextName), name);
        provider->getContextInfoValue(observed.contextIndex, "index");
        provider->getContextInfoValue(observed.contextColor, "color");
        provider->getContextInfoValue(observed.contextSelected, "selected");
        provider->getContextInfoValue(observed.contextVolume, "volume");
        provider->release();
    }

    const bool mFirstHandlerOnly;
    Processor& mProcessor;
    FUnknown* mContext = nullptr;
    std::atomic<IComponentHandler*> mHandler{nullptr};
    std::atomic<double> mGain{0.5};
    std::atomic<double> mAction{0.0};
};

// ---- Component and processor -----------------------------------------------------------------

class Processor : public StereoProcessorDefaults, public CountedTestObject
{
public:
    // The processor owns the controller through the one reference the controller starts with, and
    // releases it in the destructor.
    explicit Processor(bool firstHandlerOnly) : mController(new HostController(firstHandlerOnly, *this)) {}
    virtual ~Processor()
    {
        // Joins any worker first, because the worker uses the controller and the context released
        // next.
        endWorker();
        mController->release();
        if (mContext != nullptr)
            mContext->release();
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, IComponent::iid) || sameId(iid, IPluginBase::iid))
            return answer(static_cast<IComponent*>(this), obj);
        if (sameId(iid, IAudioProcessor::iid))
            return answer(static_cast<IAudioProcessor*>(this), obj);
        // The controller's faces (one object for the host).
        return mController->queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    // Keeps a counted reference to the context and shares it with the controller. gProbeContext
    // then points at the context of the last instance initialised.
    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        if (context != nullptr)
            context->addRef();
        mContext = context;
        mController->setHostContext(context);
        gProbeContext = context;
        return kResultOk;
    }
    tresult PLUGIN_API terminate() override
    {
        // Joins the worker before clearing the handler and context it may still use.
        endWorker();
        mController->setComponentHandler(nullptr);
        mController->setHostContext(nullptr);
        FUnknown* expected = mContext;
        // Clears gProbeContext only when it still holds this instance's context, so terminating an
        // older instance keeps a newer instance's pointer.
        gProbeContext.compare_exchange_strong(expected, nullptr);
        if (mContext != nullptr)
            mContext->release();
        mContext = nullptr;
        return kResultOk;
    }
    // There is no separate controller class. The host reaches the controller through
    // queryInterface on the component.
    tresult PLUGIN_API getControllerClassId(TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    // One audio bus in each direction, each with two channels. No other media type has buses.
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = type;
        bus.direction = direction;
        bus.channelCount = 2;
        copyTitle(bus.name, direction == kInput ? "In" : "Out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    // Reads the last point of each host-action queue. The value times 100 is rounded, so 0.07
    // gives action 7. A later matching queue overrides an earlier one.
    tresult PLUGIN_API process(ProcessData& data) override
    {
        int32_t action = 0;
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 q = 0; q < changes->getParameterCount(); ++q) {
                IParamValueQueue* queue = changes->getParameterData(q);
                int32 offset = 0;
                ParamValue value = 0;
                if (queue != nullptr && queue->getParameterId() == kHostActionParameter &&
                    queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                    action = static_cast<int32_t>(std::lround(value * 100.0));
            }
        }
        // Runs only numbers in the range from kHostEditFromAudioThread to kHostMessageRoundTrip.
        // Zero and any other value do nothing.
        if (action >= kHostEditFromAudioThread && action <= kHostMessageRoundTrip)
            run(action);
        // Copies each input channel to the matching output for as many buses and channels as both
        // sides have. This happens only when both have 32-bit buffers.
        for (int32 bus = 0; bus < data.numOutputs && bus < data.numInputs; ++bus) {
            const AudioBusBuffers& in = data.inputs[bus];
            AudioBusBuffers& out = data.outputs[bus];
            for (int32 c = 0; c < std::min(in.numChannels, out.numChannels); ++c)
                if (in.channelBuffers32 != nullptr && out.channelBuffers32 != nullptr)
                    std::memcpy(out.channelBuffers32[c], in.channelBuffers32[c], sizeof(float) * data.numSamples);
        }
        return kResultOk;
    }

    // The controller's reply.
    tresult receive(IMessage* message)
    {
        // The result is true only for a message with the reply id whose received attribute reads
        // 1. Any other message sets it false.
        int64 received = 0;
        hostObjectObservations()->replyMatched =
            message != nullptr && message->getMessageID() != nullptr &&
            std::strcmp(message->getMessageID(), kHostReplyId) == 0 && message->getAttributes() != nullptr &&
            message->getAttributes()->getInt("received", received) == kResultOk && received == 1;
        return kResultOk;
    }

    FUnknown* hostContext() const { return mContext; }

private:
    template <typename I>
    tresult answer(I* face, void** obj)
    {
        addRef();
        *obj = face;
        return kResultOk;
    }

    void endWorker()
    {
        if (mWorker.joinable())
            mWorker.join();
    }

    // Runs a host action: on this thread for the audio-thread edit, else on a worker.
    void run(int32_t action)
    {
        if (action == kHostEditFromAudioThread) {
            Observations& observed = *hostObjectObservations();
            observed.hostCallCount = 0;
            edits(observed, kGainParameter, 0.75, true);
            observed.hostActionsDone++;
            return;
        }
        endWorker();
        mWorker = std::thread([this, action] {
            Observations& observed = *hostObjectObservations();
            observed.hostCallCount = 0;
            runOnWorker(observed, action);
            observed.hostActionsDone++;
        });
    }

    // Keeps the first 8 results in order and drops later ones. hostCallCount is reset at the start
    // of each action.
    static void note(Observations& observed, tresult result)
    {
        if (observed.hostCallCount < 8)
            observed.hostCallResults[observed.hostCallCount++] = result;
    }

    // Without a handler nothing is called or noted. Without a gesture only performEdit is noted.
    void edits(Observations& observed, ParamID id, double value, bool withGesture)
    {
        IComponentHandler* handler = mController->handler();
        if (handler == nullptr)
            return;
        if (withGesture)
            note(observed, handler->beginEdit(id));
        note(observed, handler->performEdit(id, value));
        if (withGesture)
            note(observed, handler->endEdit(id));
    }

    // Each case notes the result of every host call it makes, in order. Cases that need a missing
    // interface note nothing.
    void runOnWorker(Observations& observed, int32_t action)
    {
        IComponentHandler* handler = mController->handler();
        switch (action) {
        case kHostEditFromWorker:
            edits(observed, kGainParameter, 0.25, true);
            break;
        case kHostEditNotANumber:
            edits(observed, kGainParameter, std::numeric_limits<double>::quiet_NaN(), true);
            break;
        case kHostEditAboveRange:
            // A value above the normalized range, sent without beginEdit and endEdit.
            edits(observed, kGainParameter, 1.5, false);
            break;
        case kHostEditUnmappedId:
            edits(observed, 12345, 0.5, true);
            break;
        case kHostRestartValues:
            if (handler != nullptr)
                note(observed, handler->restartComponent(kParamValuesChanged));
            break;
        case kHostSetDirty:
            if (auto* handler2 = queryFrom<IComponentHandler2>(handler)) {
                note(observed, handler2->setDirty(true));
                handler2->release();
            }
            break;
        case kHostVolumeGesture:
            // Brackets a volume change of 2.0 with beginChanges and endChanges on the host's
            // provider, noting three results.
            if (auto* provider = queryFrom<Presonus::IContextInfoProvider3>(mContext)) {
                note(observed, provider->beginChanges("volume"));
                note(observed, provider->setContextInfoValue("volume", 2.0));
                note(observed, provider->endChanges("volume"));
                provider->release();
            }
            break;
        case kHostSelectAndMute:
            if (auto* provider = queryFrom<Presonus::IContextInfoProvider3>(mContext)) {
                note(observed, provider->setContextInfoValue("selected", int32(1)));
                note(observed, provider->setContextInfoValue("mute", int32(5)));
                provider->release();
            }
            break;
        case kHostMessageRoundTrip:
            sendMessage(observed);
            break;
        default:
            break;
        }
    }

    void sendMessage(Observations& observed)
    {
        // Asks the host application, through the context, to create the message.
        auto* application = queryFrom<IHostApplication>(mContext);
        if (application == nullptr)
            return;
        void* object = nullptr;
        TUID messageId;
        IMessage::iid.toTUID(messageId);
        // The IMessage id serves as both class id and interface id. The host's answer is noted,
        // and object stays null if nothing was made.
        note(observed, application->createInstance(messageId, messageId, &object));
        application->release();
        auto* message = static_cast<IMessage*>(object);
        if (message == nullptr)
            return;
        // Sets the id and one attribute of each type: int, float, string and binary.
        message->setMessageID(kHostMessageId);
        IAttributeList* attributes = message->getAttributes();
        attributes->setInt("int", kHostMessageInt);
        attributes->setFloat("float", kHostMessageFloat);
        attributes->setString("text", reinterpret_cast<const TChar*>(kHostMessageText));
        attributes->setBinary("bytes", kHostMessageBytes, sizeof(kHostMessageBytes));
        // Hands the message straight to the controller, not through a connection. The controller's
        // answer is noted, and its reply has already reached Processor::receive by the time this
        // returns.
        note(observed, mController->receive(message));
        message->release();
    }

    HostController* mController;
    FUnknown* mContext = nullptr;
    std::thread mWorker;
};

// messageMatched is true only when the id and all four attributes come back unchanged, and getInt
// on the float attribute answers kInvalidArgument.
tresult HostController::receive(IMessage* message)
{
    Observations& observed = *hostObjectObservations();
    observed.messagesReceived++;
    IAttributeList* attributes = message->getAttributes();
    int64 integer = 0;
    double real = 0;
    TChar text[16] = {};
    const void* bytes = nullptr;
    uint32 size = 0;
    const std::u16string sent(kHostMessageText);
    observed.messageMatched =
        std::strcmp(message->getMessageID(), kHostMessageId) == 0 && attributes != nullptr &&
        attributes->getInt("int", integer) == kResultOk && integer == kHostMessageInt &&
        attributes->getFloat("float", real) == kResultOk && real == kHostMessageFloat &&
        attributes->getString("text", text, sizeof(text)) == kResultOk &&
        std::u16string(reinterpret_cast<const char16_t*>(text)) == sent &&
        attributes->getBinary("bytes", bytes, size) == kResultOk && size == sizeof(kHostMessageBytes) &&
        std::memcmp(bytes, kHostMessageBytes, size) == 0 &&
        attributes->getInt("float", integer) == kInvalidArgument;
    // The answer goes back through a message of the host as well.
    auto* application = queryFrom<IHostApplication>(mContext);
    if (application == nullptr)
        return kResultFalse;
    void* object = nullptr;
    TUID messageId;
    IMessage::iid.toTUID(messageId);
    // The reply is made by the host the same way as the message. Its result is not kept, and a
    // null object answers kResultFalse.
    application->createInstance(messageId, messageId, &object);
    application->release();
    auto* reply = static_cast<IMessage*>(object);
    if (reply == nullptr)
        return kResultFalse;
    reply->setMessageID(kHostReplyId);
    reply->getAttributes()->setInt("received", 1);
    mProcessor.receive(reply);
    reply->release();
    return kResultOk;
}

// Index 1, the handler-1 class, builds a Processor with firstHandlerOnly set.
const char* const kClassIds[kHostObjectClassCount] = {kHostObjectId, kHostObjectHandler1Id};
const char* const kClassNames[kHostObjectClassCount] = {"Zelvor Test Host Object",
                                                        "Zelvor Test Host Object Handler 1"};

}  // namespace

void probeHostFromOtherThread()
{
    Observations& observed = *hostObjectObservations();
    // Exchanges the flag back to false, so each set flag runs the probe once.
    if (!observed.probeHostOnFactoryInfo.exchange(false))
        return;
    auto* provider = queryFrom<Presonus::IContextInfoProvider3>(gProbeContext.load());
    if (provider == nullptr) {
        // Records -2 when no instance context offers the provider. Otherwise the result is 1 when
        // the host answered within the wait, and 0 when it did not.
        observed.probeResult = -2;
        return;
    }
    // The asking thread owns the provider reference and the flag; it ends by itself once the
    // host answers, also when this wait gave up.
    auto* answered = new std::atomic<bool>(false);
    std::thread([provider, answered] {
        int32 index = 0;
        provider->getContextInfoValue(index, "index");
        provider->release();
        answered->store(true);
    }).detach();
    // Polls every millisecond for up to 10 seconds for the answer from the other thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool came = answered->load();
    observed.probeResult = came ? 1 : 0;
    if (came)
        delete answered;  // else the blocked thread still writes it: left to the process
}

tresult hostObjectClassInfo(int32 index, PClassInfo2& info)
{
    if (index < 0 || index >= kHostObjectClassCount)
        return kInvalidArgument;
    // Zeroes the whole structure first, so every text field the code does not fill stays empty.
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    info.cardinality = PClassInfo::kManyInstances;
    FUID id;
    id.fromString(kClassIds[index]);
    id.toTUID(info.cid);
    std::snprintf(info.category, sizeof(info.category), "%s", kVstAudioEffectClass);
    std::snprintf(info.name, sizeof(info.name), "%s", kClassNames[index]);
    std::snprintf(info.subCategories, sizeof(info.subCategories), "Fx");
    std::snprintf(info.vendor, sizeof(info.vendor), "Zelvor Tests");
    std::snprintf(info.version, sizeof(info.version), "1.2.3");
    std::snprintf(info.sdkVersion, sizeof(info.sdkVersion), "%s", kVstVersionString);
    return kResultOk;
}

// Answers false when the cid names neither class of this file. On a match it answers true, and
// result carries queryInterface's answer. The release drops the creation reference, so on success
// *obj holds the only reference, and on failure the processor is deleted.
bool createHostObjectClass(FIDString cid, FIDString iid, void** obj, tresult& result)
{
    for (int32_t i = 0; i < kHostObjectClassCount; ++i) {
        if (!sameIdText(cid, kClassIds[i]))
            continue;
        auto* processor = new Processor(i == 1);
        result = processor->queryInterface(reinterpret_cast<const char*>(iid), obj);
        processor->release();
        return true;
    }
    return false;
}

}  // namespace vst3_test_plugin
