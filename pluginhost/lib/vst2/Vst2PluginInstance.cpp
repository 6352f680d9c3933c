// VST 2 instance set-up, the host callback (audioMaster) with the plug-in's MIDI output and
// editor size requests, and destruction. See Vst2PluginInstance.h for the thread rules.

#include "vst2/Vst2PluginInstance.h"

#include <atomic>
#include <cstring>

#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"
#include "host/PluginAudioContext.h"
#include "host/PluginHost.h"
#include "plugin/PluginException.h"
#include "vst2/Vst2CallBoundary.h"
#include "vst2/Vst2Plugin.h"

using base::core::SmartPtr;
using base::core::String;
using namespace vst2;

namespace {

// The set-up running on this thread: callbacks made before resvd1 is set (during the entry
// function and effGetVstVersion) belong to it.
thread_local Vst2PluginInstance* instanceBeingCreated = nullptr;

// The shell id the next entry call is for. Written on the main thread before entry calls, read by
// callbacks that may come on any thread, hence atomic.
std::atomic<int32_t> currentShellId{0};

// The caller's thread id, asked of the system once per thread: the audio thread makes no system
// call per block. Equal to the id PluginInstance keeps for the audio thread.
uint32_t callerThreadId()
{
    thread_local const uint32_t id = base::core::Thread::getCurrentThreadId();
    return id;
}

// The eleven capabilities the host answers yes to (exact, case-sensitive).
constexpr const char* kHostCanDo[] = {
    "sendVstEvents",    "sendVstMidiEvent",    "sendVstSysexEvent", "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent", "receiveVstSysexEvent", "startStopProcess",
    "sizeWindow",       "supportShell",        "shellCategory",
};

// The host texts are far shorter than the 64-byte fields plug-ins pass for them.
intptr_t writeHostText(void* ptr, const char* text)
{
    if (ptr == nullptr)
        return 0;
    std::memcpy(ptr, text, std::strlen(text) + 1);
    return 1;
}

// Most events one audioMasterProcessEvents call is read for.
constexpr int32_t kMaxOutputEventsPerCall = 65536;

}  // namespace

Vst2PluginInstance::Vst2PluginInstance(PluginHost* host, Vst2Plugin* module, int32_t instanceId,
                                       const SmartPtr<Plugin>& plugin, int32_t shellId, int32_t sampleRate,
                                       int32_t blockSize, bool realtime, int32_t channelPurpose,
                                       const String& creationTextA, const String& creationTextB)
    : PluginInstance(host, instanceId, plugin, sampleRate, blockSize, realtime, channelPurpose, creationTextA,
                     creationTextB),
      module(module),
      shellId(shellId),
      inputPointers(static_cast<size_t>(kMaxVst2Channels), nullptr),
      outputPointers(static_cast<size_t>(kMaxVst2Channels), nullptr)
{
}

Vst2PluginInstance::~Vst2PluginInstance()
{
    if (AEffect* closing = effect.exchange(nullptr))
        vst2Dispatch(closing, effClose);
}

void Vst2PluginInstance::setCurrentShellId(int32_t id)
{
    currentShellId.store(id);
}

int32_t Vst2PluginInstance::getCurrentShellId()
{
    return currentShellId.load();
}

void Vst2PluginInstance::setUp(AEffect* keptEffect)
{
    struct CreationScope
    {
        explicit CreationScope(Vst2PluginInstance* instance) { instanceBeingCreated = instance; }
        ~CreationScope() { instanceBeingCreated = nullptr; }
    } scope(this);
    currentShellId.store(shellId);

    AEffect* created = keptEffect != nullptr ? keptEffect : module->callEntry();
    if (created == nullptr)
        throw PluginException(String("createAEffectInstance returned NULL"));
    effect.store(created);
    dispatch(effGetVstVersion);
    created->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(effGetPlugCategory);
    viewScalingAtSetUp = canDoAnswer("supportsViewDpiScaling") == 1;
    const std::string product = getProductName().toUtf8();
    isMdaPlugin = product.compare(0, 4, "mda ") == 0;
    initNamesAndQuirks();
    dispatch(effOpen);
}

intptr_t Vst2PluginInstance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    return vst2Dispatch(effect.load(), opcode, index, value, ptr, opt);
}

String Vst2PluginInstance::readText(int32_t opcode, int32_t index, int32_t fieldSize) const
{
    // Four times the field: a plug-in that writes past its field still writes into our buffer.
    char buffer[1024];
    const int32_t field = fieldSize < static_cast<int32_t>(sizeof(buffer)) ? fieldSize : sizeof(buffer) - 1;
    std::memset(buffer, 0, sizeof(buffer));
    dispatch(opcode, index, 0, buffer);
    return decodePluginText(buffer, static_cast<int32_t>(strnlen(buffer, static_cast<size_t>(field))));
}

intptr_t Vst2PluginInstance::canDoAnswer(const char* what) const
{
    return dispatch(effCanDo, 0, 0, const_cast<char*>(what));
}

bool Vst2PluginInstance::canDo(const char* what) const
{
    return canDoAnswer(what) == 1;
}

String Vst2PluginInstance::getProductName()
{
    String name = readText(effGetEffectName, 0, kEffectNameBufferSize);
    if (name.length() > 0)
        return name;
    // The module's file name without its last extension.
    const std::string file = plugin->getFileName().toUtf8();
    const size_t dot = file.rfind('.');
    return String(dot == std::string::npos ? file.c_str() : file.substr(0, dot).c_str());
}

bool Vst2PluginInstance::supportsViewDpiScaling()
{
    return canDo("supportsViewDpiScaling");
}

void Vst2PluginInstance::onActivated()
{
    dispatch(effMainsChanged, 0, 1);
}

// ---- The host callback --------------------------------------------------------------------------

Vst2PluginInstance* Vst2PluginInstance::instanceFor(AEffect* effect)
{
    if (effect != nullptr && effect->resvd1 != 0)
        return reinterpret_cast<Vst2PluginInstance*>(effect->resvd1);
    return instanceBeingCreated;
}

namespace {

// The answers that do not depend on an instance (also those of callbacks without one).
intptr_t answerWithoutInstance(int32_t opcode, void* ptr)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterCurrentId:
        return currentShellId.load();
    case audioMasterIOChanged:
    case audioMasterSizeWindow:
        return 1;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 256;
    case audioMasterGetCurrentProcessLevel: {
        PluginHost* host = PluginHost::getCurrent();
        return host != nullptr && host->isMainThread() ? kVstProcessLevelUser : kVstProcessLevelUnknown;
    }
    case audioMasterGetVendorString:
        return writeHostText(ptr, "Zelvor");
    case audioMasterGetProductString:
        return writeHostText(ptr, "Zelvor Studio");
    case audioMasterGetVendorVersion:
        return 6100;
    case audioMasterCanDo:
        if (ptr == nullptr)
            return 0;
        for (const char* capability : kHostCanDo) {
            if (std::strcmp(static_cast<const char*>(ptr), capability) == 0)
                return 1;
        }
        return 0;
    case audioMasterGetLanguage:
        return 1;
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return 1;
    default:
        return 0;
    }
}

}  // namespace

intptr_t Vst2PluginInstance::audioMaster(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt) noexcept
{
    try {
        if (Vst2PluginInstance* instance = instanceFor(effect))
            return instance->answerCallback(effect, opcode, index, value, ptr, opt);
        return answerWithoutInstance(opcode, ptr);
    } catch (...) {
        return 0;
    }
}

intptr_t Vst2PluginInstance::answerCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                            void* ptr, float opt)
{
    if (isShuttingDown())
        return 0;
    // An instance of a tool action may have no host: what would be posted to its main thread is
    // dropped, the plain answers still come.
    if (host == nullptr && (opcode == audioMasterAutomate || opcode == audioMasterBeginEdit ||
                            opcode == audioMasterEndEdit || opcode == audioMasterSizeWindow ||
                            opcode == audioMasterUpdateDisplay || opcode == audioMasterIOChanged))
        return answerWithoutInstance(opcode, ptr);
    switch (opcode) {
    case audioMasterAutomate:
        // The engine takes normalized values only: an automation value outside 0..1 (or NaN,
        // which becomes 0) is clamped as getParameter's is, and reported once.
        if (index >= 0)
            pluginChangedNormalizedValue(index, static_cast<uint32_t>(index),
                                         static_cast<double>(checkedAutomationValue(index, opt)));
        return 0;
    case audioMasterGetTime:
        // Only once the effect is ours (resvd1 set); not during the entry function.
        return effect != nullptr && effect->resvd1 != 0 ? reinterpret_cast<intptr_t>(&timeInfo) : 0;
    case audioMasterProcessEvents:
        processEventsFromPlugin(static_cast<const VstEvents*>(ptr));
        return 1;
    case audioMasterIOChanged:
        ioBusesChanged();
        latencyChanged();
        return 1;
    case audioMasterNeedIdle:
        needsIdle.store(true);
        return 0;
    case audioMasterSizeWindow:
        requestWindowResize(index, static_cast<int32_t>(value));
        return 1;
    case audioMasterGetSampleRate:
        return sampleRate;
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetInputLatency:
        return inputLatency.load();
    case audioMasterGetOutputLatency:
        return outputLatency.load();
    case audioMasterGetCurrentProcessLevel:
        return processLevel();
    case audioMasterUpdateDisplay:
        parameterValuesChanged(true);
        return 1;
    case audioMasterBeginEdit:
        if (index >= 0)
            pluginBeginEditParameter(index, static_cast<uint32_t>(index));
        return 1;
    case audioMasterEndEdit:
        if (index >= 0)
            pluginEndEditParameter(index, static_cast<uint32_t>(index));
        return 1;
    default:
        return answerWithoutInstance(opcode, ptr);
    }
}

bool Vst2PluginInstance::isAudioThreadOfCaller() const
{
    const uint32_t audioThread = audioThreadId.load();
    return audioThread != 0 && audioThread == callerThreadId();
}

int32_t Vst2PluginInstance::processLevel() const
{
    if (isAudioThreadOfCaller())
        return realtimeProcessLevel ? kVstProcessLevelRealtime : kVstProcessLevelOffline;
    return isOnMainThread() ? kVstProcessLevelUser : kVstProcessLevelUnknown;
}

void Vst2PluginInstance::processEventsFromPlugin(const VstEvents* events)
{
    if (!isAudioThreadOfCaller()) {
        if (!eventsOffAudioThreadReported.isReported())
            reportMisbehaviour(eventsOffAudioThreadReported, String(kEventsOffAudioThreadText));
        return;
    }
    PluginAudioContext* context = currentAudioContext;
    if (!processing.load(std::memory_order_relaxed) || context == nullptr || events == nullptr)
        return;
    if (!sendsMidi.load(std::memory_order_relaxed)) {
        if (!eventsWithoutOutputReported.isReported())
            reportMisbehaviour(eventsWithoutOutputReported, String(kEventsWithoutOutputText));
        return;
    }
    const int32_t count = vst2BoundedCount(events->numEvents, kMaxOutputEventsPerCall);
    const int32_t lastFrame = blockSize > 0 ? blockSize - 1 : 0;
    for (int32_t i = 0; i < count; ++i) {
        const VstEvent* event = eventSlots(events)[i];
        if (event == nullptr || event->type != kVstMidiType)
            continue;  // SysEx output is not passed on
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        PluginAudioEvent record{};
        record.type = static_cast<int16_t>(PluginAudioEventType::Midi);
        const int32_t delta = midi->deltaFrames;
        record.sampleOffset = static_cast<int16_t>(delta < 0 ? 0 : (delta > lastFrame ? lastFrame : delta));
        std::memcpy(record.payload, midi->midiData, 3);
        if (!context->addOutputEvent(record))
            return;  // the output list is full
    }
}

void Vst2PluginInstance::requestWindowResize(int32_t width, int32_t height)
{
    if (width < 10 || width > 16000 || height < 10 || height > 16000)
        return;
    if (!isOnMainThread()) {
        SmartPtr<Vst2PluginInstance> self(this);
        host->asyncExecFunction([self, width, height] {
            if (self->getActivationState() != ShutDown)
                self->requestWindowResize(width, height);
        });
        return;
    }
    if (window)
        resizeWindowForPlugin(width, height);
}
