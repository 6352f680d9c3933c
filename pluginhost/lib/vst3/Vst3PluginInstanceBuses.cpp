// Buses, recorded bus activity, activation, processing state, latency and the restart step of
// a VST 3 instance. Main thread, except startProcessing and stopProcessing (audio thread).

#include <algorithm>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginException.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"
#include "vst3/Vst3ResultCodes.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The speaker arrangements the engine's channel model takes as they are; anything else (every
// arrangement of more than two channels) is asked for as stereo.
bool isAcceptedArrangement(SpeakerArrangement arrangement)
{
    using namespace SpeakerArr;
    switch (arrangement) {
    case kEmpty:
    case kMono:
    case kStereo:
    case kStereoCLfe:
    case kStereoSurround:
    case kStereoCenter:
    case kStereoSide:
    case kStereoTF:
    case kStereoTR:
    case kStereoTS:
    case kStereoBF:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Returns how many buses of the given media type and direction the component reports, or 0 when
// there is no component or the reported count is zero or negative. A count above
// kMaxVst3BusesPerDirection is cut down to that limit, so every caller that loops over buses uses
// the clamped value. The report is sent only once per instance, guarded by reportedTooManyBuses.
int32_t Vst3PluginInstance::busCount(MediaType type, BusDirection direction)
{
    IComponent* comp = component;
    if (comp == nullptr)
        return 0;
    const int32 count = vst3PluginCall<int32>(0, [&] { return comp->getBusCount(type, direction); });
    if (count <= 0)
        return 0;
    if (count > kMaxVst3BusesPerDirection) {
        if (!reportedTooManyBuses.isReported()) {
            StringBuilder message;
            message << "The plugin reports " << count << " buses, only the first " << kMaxVst3BusesPerDirection
                    << " are used";
            reportMisbehaviour(reportedTooManyBuses, message.toString());
        }
        return kMaxVst3BusesPerDirection;
    }
    return count;
}

bool Vst3PluginInstance::supportsViewDpiScaling()
{
    // The view's content-scale support (asked when the view was created, at set-up or with
    // the last editor); without a view there is nothing to scale.
    return contentScaleSupport[0] != nullptr || contentScaleSupport[1] != nullptr;
}

// Appends one PluginAudioBus per audio bus in the direction without clearing `buses` first.
// Channels are numbered one after another from 0 across the buses, and `first` tracks the next
// free channel. As an example, with a limit of 8 and buses of 6, 6 and 2 channels, the buses get 6
// channels at 0, then 2 at 6, then 0 at 8.
void Vst3PluginInstance::getBuses(BusDirection direction, std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    const int32_t count = busCount(kAudio, direction);
    IComponent* comp = component;
    int32_t first = 0;
    for (int32_t i = 0; i < count; ++i) {
        BusInfo info{};
        // A failed getBusInfo goes through VST3_CHECK_RESULT instead of the bus being skipped.
        VST3_CHECK_RESULT(vst3Call([&] { return comp->getBusInfo(kAudio, direction, i, info); }),
                          "\"Vst3PluginInstance::getBus(...)\"");
        const String name = vst3FixedText16(info.name, sizeof(info.name) / sizeof(info.name[0]));
        int32_t channels = info.channelCount;
        // A negative channel count is reported once per direction, using its own flag for input
        // and for output, and the bus is then kept with 0 channels.
        if (channels < 0) {
            MisbehaviourOnceFlag& once = direction == kInput ? reportedInvalidInputBus : reportedInvalidOutputBus;
            if (!once.isReported()) {
                StringBuilder message;
                message << (direction == kInput ? "Invalid audio input bus [" : "Invalid audio output bus [") << name
                        << "] with channel count: " << channels;
                reportMisbehaviour(once, message.toString());
            }
            channels = 0;
        }
        // A direction has at most as many channels as an audio context takes; the rest of an
        // oversized bus (and later buses) get none.
        channels = std::min(channels, std::max(0, kMaxVst3ChannelsPerBus - first));
        // The bus is marked as main only when the plugin reports it as kMain.
        buses.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(name, first, channels, info.busType == kMain)));
        first += channels;
    }
}

void Vst3PluginInstance::getAudioInputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    getBuses(kInput, buses);
}

void Vst3PluginInstance::getAudioOutputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    getBuses(kOutput, buses);
}

// The flag is always recorded first. While the instance is Inactive or ShutDown, the change is
// sent to the plugin at once, and a failure is only logged. In any other state only a real change
// is marked as a state change, and activateBusses later reads the recorded flag. Input bus 0 is
// always activated there, whatever its flag says.
void Vst3PluginInstance::setAudioInputBusActive(int32_t busIndex, bool active)
{
    if (busIndex < 0 || busIndex >= kRecordedBuses)
        throw PluginException((StringBuilder() << "Invalid audio input bus index: " << busIndex).toString());
    const bool old = audioInputBusActive.test(static_cast<size_t>(busIndex));
    audioInputBusActive.set(static_cast<size_t>(busIndex), active);
    const ActivationState state = getActivationState();
    if (state == Inactive || state == ShutDown) {
        IComponent* comp = component;
        if (comp != nullptr &&
            vst3Call([&] { return comp->activateBus(kAudio, kInput, busIndex, active); }) != kResultOk) {
            logError((StringBuilder() << "Failed to set activate state of plugin audio input bus " << busIndex
                                      << " to " << (active ? "active" : "not-active"))
                         .toString());
        }
    } else if (active != old) {
        markStateChanged(StateChangeFlags::IoBusesActiveState);
    }
}

// Follows the same steps as setAudioInputBusActive. activateBusses activates every audio output
// bus and does not read audioOutputBusActive.
void Vst3PluginInstance::setAudioOutputBusActive(int32_t busIndex, bool active)
{
    if (busIndex < 0 || busIndex >= kRecordedBuses)
        throw PluginException((StringBuilder() << "Invalid audio output bus index: " << busIndex).toString());
    const bool old = audioOutputBusActive.test(static_cast<size_t>(busIndex));
    audioOutputBusActive.set(static_cast<size_t>(busIndex), active);
    const ActivationState state = getActivationState();
    if (state == Inactive || state == ShutDown) {
        IComponent* comp = component;
        if (comp != nullptr &&
            vst3Call([&] { return comp->activateBus(kAudio, kOutput, busIndex, active); }) != kResultOk) {
            logError((StringBuilder() << "Error set activate state of plugin audio output bus " << busIndex << " to "
                                      << (active ? "active" : "not-active"))
                         .toString());
        }
    } else if (active != old) {
        markStateChanged(StateChangeFlags::IoBusesActiveState);
    }
}

int32_t Vst3PluginInstance::getLatency()
{
    IAudioProcessor* processor = audioProcessor;
    if (processor == nullptr)
        return 0;
    // As an example, 0x80000000 samples comes back as INT32_MAX.
    const uint32 latency = vst3PluginCall<uint32>(0, [&] { return processor->getLatencySamples(); });
    // A latency beyond int32 is no latency the engine can compensate.
    return latency > static_cast<uint32>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(latency);
}

// Reads each audio bus's current arrangement, replaces any arrangement that isAcceptedArrangement
// rejects with stereo, and then sends all the arrangements back in one setBusArrangements call.
// Every result from the plugin is ignored. A 5.1 output bus, for example, is asked for as kStereo.
void Vst3PluginInstance::applyBusArrangements()
{
    IAudioProcessor* processor = audioProcessor;
    if (processor == nullptr)
        return;
    const int32_t inputCount = busCount(kAudio, kInput);
    const int32_t outputCount = busCount(kAudio, kOutput);
    auto arrangements = [&](BusDirection direction, int32_t count) {
        // The list holds at least one entry, so data() points at real storage even when there are
        // no buses. The count passed along with it stays 0 in that case.
        std::vector<SpeakerArrangement> list(static_cast<size_t>(std::max(count, 1)), 0);
        for (int32_t i = 0; i < count; ++i) {
            SpeakerArrangement arrangement = 0;
            // If the call leaves `arrangement` untouched, it stays 0 (kEmpty), which is an
            // accepted arrangement.
            vst3Call([&] { return processor->getBusArrangement(direction, i, arrangement); });
            list[static_cast<size_t>(i)] = isAcceptedArrangement(arrangement) ? arrangement : SpeakerArr::kStereo;
        }
        return list;
    };
    std::vector<SpeakerArrangement> inputs = arrangements(kInput, inputCount);
    std::vector<SpeakerArrangement> outputs = arrangements(kOutput, outputCount);
    vst3Call([&] { return processor->setBusArrangements(inputs.data(), inputCount, outputs.data(), outputCount); });
}

// Activates every bus of the type and direction, from the last index down to 0. The first failure
// goes through VST3_CHECK_RESULT, and the buses already activated stay active.
void Vst3PluginInstance::activateBussesOfType(BusDirection direction, MediaType type)
{
    IComponent* comp = component;
    const int32_t count = busCount(type, direction);
    for (int32_t index = count - 1; index >= 0; --index) {
        VST3_CHECK_RESULT(vst3Call([&] { return comp->activateBus(type, direction, index, true); }),
                          "\"Vst3PluginInstance::activateBussesOfType(...)\"");
    }
}

// Input audio bus 0 is always activated, and a failure there is checked. Other input audio buses
// follow the recorded flags, with indices at or beyond kRecordedBuses switched off and their
// results ignored. All event inputs, audio outputs and event outputs are then switched on. Both
// cached presentation latencies are reset to -1 at the end of every pass.
void Vst3PluginInstance::activateBusses()
{
    IComponent* comp = component;
    const int32_t inputs = busCount(kAudio, kInput);
    if (inputs > 0) {
        VST3_CHECK_RESULT(vst3Call([&] { return comp->activateBus(kAudio, kInput, 0, true); }),
                          "\"Could not activate first audio input\"");
    }
    for (int32_t index = inputs - 1; index >= 1; --index) {
        const bool active = index < kRecordedBuses && audioInputBusActive.test(static_cast<size_t>(index));
        vst3Call([&] { return comp->activateBus(kAudio, kInput, index, active); });
    }
    activateBussesOfType(kInput, kEvent);
    activateBussesOfType(kOutput, kAudio);
    activateBussesOfType(kOutput, kEvent);
    lastInputPresentationLatency = -1;
    lastOutputPresentationLatency = -1;
}

// Follows the VST 3 order: setupProcessing, then the bus arrangements and bus activation, and only
// then setActive(true). Without a component or processor, none of this is done, yet the state
// still becomes Active.
void Vst3PluginInstance::activate()
{
    IComponent* comp = component;
    IAudioProcessor* processor = audioProcessor;
    if (comp != nullptr && processor != nullptr) {
        ProcessSetup setup{};
        setup.processMode = getAppliedRealtime() ? kRealtime : kOffline;
        setup.symbolicSampleSize = kSample32;
        setup.maxSamplesPerBlock = blockSize;
        // The value is converted to uint32_t before becoming a double, so any fractional part of
        // the sample rate is dropped.
        setup.sampleRate = static_cast<double>(static_cast<uint32_t>(sampleRate));
        VST3_CHECK_RESULT(vst3Call([&] { return processor->setupProcessing(setup); }),
                          "\"Vst3PluginInstance::activate()#setupProcessing\"");
        applyBusArrangements();
        activateBusses();
        VST3_CHECK_RESULT(vst3Call([&] { return comp->setActive(true); }),
                          "\"Vst3PluginInstance::activate()#setActive\"");
    }
    activationState = Active;
    // Sends a process request only once notifications have started and the processor reports an
    // infinite tail.
    if (hasNotificationsStarted() && processor != nullptr &&
        vst3PluginCall<uint32>(0, [&] { return processor->getTailSamples(); }) == kInfiniteTail)
        sendNotification(SmartPtr<PluginHostNotification>(new PluginProcessRequest()));
}

void Vst3PluginInstance::deactivate()
{
    // The state becomes Inactive even when there is no component to deactivate.
    if (IComponent* comp = component) {
        VST3_CHECK_RESULT(vst3Call([&] { return comp->setActive(false); }), "\"Vst3PluginInstance::deactivate()\"");
    }
    activationState = Inactive;
}

void Vst3PluginInstance::startProcessing()
{
    // Runs on the audio thread, and the plugin's result is ignored.
    if (IAudioProcessor* processor = audioProcessor)
        vst3Call([&] { return processor->setProcessing(true); });
}

void Vst3PluginInstance::stopProcessing()
{
    if (IAudioProcessor* processor = audioProcessor)
        vst3Call([&] { return processor->setProcessing(false); });
}

// Goes through the same deactivate, arrange, reactivate sequence as activate, but skips
// setupProcessing and ignores every result. The state is Inactive while the buses are re-applied
// and Active again after setActive(true). Nothing is done unless both the component and the
// processor are present.
void Vst3PluginInstance::onRestartProcessing()
{
    IComponent* comp = component;
    if (comp == nullptr || audioProcessor == nullptr)
        return;
    vst3Call([&] { return comp->setActive(false); });
    activationState = Inactive;
    applyBusArrangements();
    activateBusses();
    vst3Call([&] { return comp->setActive(true); });
    activationState = Active;
}

void Vst3PluginInstance::updateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight)
{
    zelvor::vst3::IChannelPurposeHandler* handler = channelPurposeHandler;
    if (handler == nullptr)
        return;
    // Only the two input channels are mapped, and both output entries are passed as -1.
    const int32 inputs[2] = {inputLeft, inputRight};
    const int32 outputs[2] = {-1, -1};
    vst3Call([&] { return handler->setHardwareChannelMapping(inputs, 2, outputs, 2); });
}
