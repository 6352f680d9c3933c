// The project's VST 3 test plug-in: a stereo gain in several shapes (see Vst3TestPluginModes.h).
// Built as a real bundle and loaded by the host's VST 3 module code like any other plug-in. It
// uses only the published VST 3 interfaces and the SDK's interface ids.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Vst3TestPluginClassTexts.h"
#include "Vst3TestPluginHostObject.h"
#include "Vst3TestPluginEditor.h"
#include "Vst3TestPluginCounted.h"
#include "Vst3TestPluginModes.h"
#include "Vst3TestPluginPresets.h"
#include "Vst3TestPluginUnicodeFactory.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstmidilearn.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pslextensions/ipslgainreduction.h"
#include "vst3/Vst3ExtensionInterfaces.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3_test_plugin;

namespace {

// One record for the whole module, shared by every component and controller instance and by the
// params classes. Counters accumulate across instances because nothing here resets them.
Observations gObservations;

}  // namespace

// Vst3TestPluginParams.cpp: the params classes, answering iid like queryInterface.
Steinberg::tresult createParamsPlugin(const char* classId, const Steinberg::TUID iid, void** obj);
// Defined near the end of this file, where it returns the same gObservations.
vst3_test_plugin::Observations& paramsObservations();

namespace {

// Chosen per class through kClasses. It decides which interfaces a Component answers, how it
// fails, and which editor its embedded controller makes.
enum class Variant
{
    Gain,
    Separate,
    FailInitialize,
    NoProcessor,
    NoController,
    BadBuses,
    FailDeactivate,
    ChannelPurpose,
    FailAfterInitialize,
    NullComponent,
    Extensions,
    Params,  // Vst3TestPluginParams.cpp
    PresetLoading,
    FailingState,
    Editor,
    EditorNoX11,
    EditorXEmbed,
};

// One factory class: its text id, the behaviour it builds, and the name and subcategories reported
// in its class info.
struct ClassEntry
{
    const char* id;
    Variant variant;
    const char* name;
    const char* subCategories;
};

// Several Params entries share one variant. createInstance passes the entry's id on, so the params
// code tells them apart.
const ClassEntry kClasses[] = {
    {kGainId, Variant::Gain, "Zelvor Test Gain", "Fx|Dynamics"},
    {kSeparateId, Variant::Separate, "Zelvor Test Separate", "Fx"},
    {kFailInitializeId, Variant::FailInitialize, "Zelvor Test Fail Initialize", "Fx"},
    {kNoProcessorId, Variant::NoProcessor, "Zelvor Test No Processor", "Fx"},
    {kNoControllerId, Variant::NoController, "Zelvor Test No Controller", "Fx"},
    {kBadBusesId, Variant::BadBuses, "Zelvor Test Bad Buses", "Fx"},
    {kFailDeactivateId, Variant::FailDeactivate, "Zelvor Test Fail Deactivate", "Fx"},
    {kChannelPurposeId, Variant::ChannelPurpose, "Zelvor Test Channel Purpose", "Fx"},
    {kFailAfterInitializeId, Variant::FailAfterInitialize, "Zelvor Test Fail After Initialize", "Fx"},
    {kNullComponentId, Variant::NullComponent, "Zelvor Test Null Component", "Fx"},
    {kExtensionsId, Variant::Extensions, "Zelvor Test Extensions", "Fx"},
    {kParamsId, Variant::Params, "Zelvor Test Params", "Fx"},
    {kParamsBendAutomatableId, Variant::Params, "Zelvor Test Params Bend Automatable", "Fx"},
    {kParamsNegativeCountId, Variant::Params, "Zelvor Test Params Negative Count", "Fx"},
    {kParamsHugeCountId, Variant::Params, "Zelvor Test Params Huge Count", "Fx"},
    {kParamsManyId, Variant::Params, "Zelvor Test Params Many", "Fx"},
    {kPresetLoadingId, Variant::PresetLoading, "Zelvor Test Preset Loading", "Fx"},
    {kFailingStateId, Variant::FailingState, "Zelvor Test Failing State", "Fx"},
    {kEditorId, Variant::Editor, "Zelvor Test Editor", "Fx"},
    {kEditorNoX11Id, Variant::EditorNoX11, "Zelvor Test Editor No X11", "Fx"},
    {kEditorXEmbedId, Variant::EditorXEmbed, "Zelvor Test Editor XEmbed", "Fx"},
};
// The gain's classes come first; the further concerns' classes follow them.
constexpr int32_t kGainClassCount = static_cast<int32_t>(sizeof(kClasses) / sizeof(kClasses[0]));

// A null iid never matches, so queryInterface falls through to kNoInterface.
bool sameId(const TUID iid, const FUID& wanted)
{
    return iid != nullptr && FUID::fromTUID(iid) == wanted;
}

// Parses the text id on every call. A null cid never matches.
bool sameIdText(FIDString iid, const char* text)
{
    FUID id;
    id.fromString(text);
    return iid != nullptr && FUID::fromTUID(reinterpret_cast<const char*>(iid)) == id;
}

// Widens each byte to a char16 without conversion. It truncates to capacity minus one and always
// terminates, so capacity must be at least 1.
void copyText(char16* out, int32 capacity, const char* text)
{
    int32 i = 0;
    for (; text[i] != 0 && i < capacity - 1; ++i)
        out[i] = static_cast<char16>(text[i]);
    out[i] = 0;
}

struct ParameterSpec
{
    uint32_t id;
    const char* title;
    int32 stepCount;
    double defaultValue;
    int32 flags;
};

// The array order is the index that parameterIndex returns, used by mValues, the state arrays and
// the write and read helpers. A stepCount of 0 marks a continuous parameter.
const ParameterSpec kParameters[kParameterCount] = {
    {kGainParameter, "Gain", 0, 0.5, ParameterInfo::kCanAutomate},
    {kBypassParameter, "Bypass", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
    {kModeParameter, "Mode", 2, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsList},
    {kMeterParameter, "Meter", 0, 0.0, ParameterInfo::kIsReadOnly},
    {kLatencyParameter, "Latency", 0, 0.0, ParameterInfo::kCanAutomate},
    {kTailParameter, "Tail", 0, 0.0, ParameterInfo::kCanAutomate},
    {kEchoParameter, "Echo", 0, 0.0, ParameterInfo::kIsReadOnly},
    {kActionParameter, "Action", 10, 0.0, 0},
};

// Linear search by id; an unknown id gives -1, which callers treat as "not a parameter".
int32_t parameterIndex(uint32_t id)
{
    for (int32_t i = 0; i < kParameterCount; ++i)
        if (kParameters[i].id == id)
            return i;
    return -1;
}

// ---- Controller ------------------------------------------------------------------------------

// The edit controller: on its own (separate variants) or as a face of the component.
class Controller : public IEditController, public IConnectionPoint, public IMidiMapping, public IMidiLearn, public CountedTestObject
{
public:
    // Stand-alone controllers use the defaults. The Component passes failState and an editor kind
    // for its single-component variants.
    explicit Controller(bool failInitialize = false, bool failState = false,
                        EditorKind editor = EditorKind::NoEditor)
        : mFailInitialize(failInitialize), mFailState(failState), mEditor(editor)
    {
        for (int32_t i = 0; i < kParameterCount; ++i)
            mValues[i] = kParameters[i].defaultValue;
    }
    virtual ~Controller() = default;

    // FUnknown and IPluginBase are answered with the IEditController face. A successful answer
    // adds a reference through answer().
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, IEditController::iid) || sameId(iid, IPluginBase::iid))
            return answer(static_cast<IEditController*>(this), obj);
        if (sameId(iid, IConnectionPoint::iid))
            return answer(static_cast<IConnectionPoint*>(this), obj);
        if (sameId(iid, IMidiMapping::iid))
            return answer(static_cast<IMidiMapping*>(this), obj);
        if (sameId(iid, IMidiLearn::iid))
            return answer(static_cast<IMidiLearn*>(this), obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    tresult PLUGIN_API initialize(FUnknown*) override
    {
        // Counted before the outcome, so failing initializations show in the observations too.
        gObservations.controllerInitializeCount++;
        return mFailInitialize ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API terminate() override
    {
        gObservations.controllerTerminateCount++;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentState(IBStream* stream) override
    {
        gObservations.setComponentStateCount++;
        // Reads the component's tag, so only a stream written by a Component's getState is
        // accepted.
        return takeState(stream, kComponentStateTag) ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API setState(IBStream* stream) override
    {
        // A refused or unreadable state is not counted.
        if (mFailState || !takeState(stream, kControllerStateTag))
            return kResultFalse;
        gObservations.controllerSetStateCount++;
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* stream) override
    {
        return mFailState ? kResultFalse : writeTestState(stream, kControllerStateTag, mValues);
    }
    int32 PLUGIN_API getParameterCount() override { return kParameterCount; }
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index >= kParameterCount)
            return kInvalidArgument;
        const ParameterSpec& spec = kParameters[index];
        info = ParameterInfo{};
        info.id = spec.id;
        copyText(info.title, 128, spec.title);
        copyText(info.shortTitle, 128, spec.title);
        // Only the gain has a unit; the others report an empty string.
        copyText(info.units, 128, spec.id == kGainParameter ? "x" : "");
        info.stepCount = spec.stepCount;
        info.defaultNormalizedValue = spec.defaultValue;
        info.flags = spec.flags;
        return kResultOk;
    }
    // Formats the normalized value to three decimals for any id: 0.5 becomes "0.500".
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue value, String128 text) override
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.3f", value);
        copyText(text, 128, buffer);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar* text, ParamValue& value) override
    {
        char buffer[32] = {};
        // Each char16 is narrowed to a char, up to 31 of them. atof gives 0 for text that is not a
        // number, and the call still succeeds.
        for (int32 i = 0; i < 31 && text[i] != 0; ++i)
            buffer[i] = static_cast<char>(text[i]);
        value = std::atof(buffer);
        return kResultOk;
    }
    // Plain and normalized values are the same for every parameter.
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override
    {
        const int32_t index = parameterIndex(id);
        return index >= 0 ? mValues[index].load() : 0.0;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override
    {
        const int32_t index = parameterIndex(id);
        if (index < 0)
            return kInvalidArgument;
        // The exchange reads the old value and stores the new one in one step. A latency restart
        // is asked only when the value really changes and a handler is set.
        const double old = mValues[index].exchange(value);
        // A new latency needs the host to restart processing.
        if (id == kLatencyParameter && old != value && mHandler != nullptr)
            mHandler->restartComponent(kLatencyChanged);
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override
    {
        mHandler = handler;
        return kResultOk;
    }
    // The handler is fetched lazily through the lambda, so a handler set after the view was made
    // is still seen.
    IPlugView* PLUGIN_API createView(FIDString) override { return createTestEditorView(mEditor, [this] { return mHandler; }); }

    // Shares connectCount and disconnectCount with Component, so the totals cover both sides of a
    // connection.
    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        if (other == nullptr)
            return kInvalidArgument;
        gObservations.connectCount++;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override
    {
        gObservations.disconnectCount++;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage*) override { return kResultOk; }

    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber number,
                                                   ParamID& id) override
    {
        // Only bus 0, channel 0 has assignments. Volume maps to Gain, aftertouch to Mode and pitch
        // bend to Tail; anything else returns kResultFalse.
        if (busIndex != 0 || channel != 0)
            return kResultFalse;
        if (number == kCtrlVolume)
            id = kGainParameter;
        else if (number == kAfterTouch)
            id = kModeParameter;
        else if (number == kPitchBend)
            id = kTailParameter;
        else
            return kResultFalse;
        return kResultOk;
    }

    tresult PLUGIN_API onLiveMIDIControllerInput(int32 busIndex, int16 channel, CtrlNumber number) override
    {
        const int32_t n = gObservations.learnCount.load();
        if (busIndex == 0 && n < 16) {
            // Encoded as channel times 1000 plus the controller number: channel 2, controller 7 is
            // stored as 2007. At most 16 entries are kept.
            gObservations.learned[n] = channel * 1000 + number;
            gObservations.learnCount = n + 1;
        }
        return kResultOk;
    }

    // Used by the Component's audio-thread restart action.
    IComponentHandler* handler() const { return mHandler; }

private:
    // Values are replaced only after the whole state was read, so a failed read leaves the
    // parameters unchanged.
    bool takeState(IBStream* stream, const char* tag)
    {
        double values[kParameterCount];
        if (!readTestState(stream, tag, values))
            return false;
        for (int32_t i = 0; i < kParameterCount; ++i)
            mValues[i] = values[i];
        return true;
    }

    template <typename I>
    tresult answer(I* face, void** obj)
    {
        addRef();
        *obj = face;
        return kResultOk;
    }

    bool mFailInitialize;
    bool mFailState;
    EditorKind mEditor;
    IComponentHandler* mHandler = nullptr;
    // Atomic, since apply() writes through setParamNormalized during process while the host reads
    // them from other threads.
    std::atomic<double> mValues[kParameterCount];
};

// ---- Component and processor -----------------------------------------------------------------

class Component : public IComponent,
                  public IAudioProcessor,
                  public IConnectionPoint,
                  public zelvor::vst3::IChannelPurposeHandler,
                  public IAudioPresentationLatency,
                  public zelvor::vst3::ITransportStateHandler,
                  public Presonus::IGainReductionInfo, public CountedTestObject
{
public:
    // Every variant except Separate, FailAfterInitialize and NoController embeds its own
    // Controller. Those three either use a separate controller class or have none.
    explicit Component(Variant variant) : mVariant(variant)
    {
        const bool single = variant != Variant::Separate && variant != Variant::FailAfterInitialize &&
                            variant != Variant::NoController;
        // The Editor variants choose the editor kind; all other single variants get no editor.
        if (single)
            mController = new Controller(false, variant == Variant::FailingState,
                                         variant == Variant::Editor        ? EditorKind::X11
                                         : variant == Variant::EditorNoX11 ? EditorKind::NoX11
                                         : variant == Variant::EditorXEmbed ? EditorKind::XEmbed
                                                                           : EditorKind::NoEditor);
        // Only PresetLoading holds a preset loader; queryInterface hands its interfaces to it.
        if (variant == Variant::PresetLoading)
            mPresetLoader = createPresetLoader();
        for (int32_t i = 0; i < kParameterCount; ++i)
            mStateValues[i] = kParameters[i].defaultValue;
    }
    // Drops the references held for the embedded controller and preset loader.
    virtual ~Component()
    {
        if (mController != nullptr)
            mController->release();
        if (mPresetLoader != nullptr)
            mPresetLoader->release();
    }

    // Which interfaces are answered depends on the variant, so each class offers the host a
    // different set.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, IComponent::iid) || sameId(iid, IPluginBase::iid))
            return answer(static_cast<IComponent*>(this), obj);
        // NoProcessor withholds IAudioProcessor only; every other interface is still answered.
        if (sameId(iid, IAudioProcessor::iid) && mVariant != Variant::NoProcessor)
            return answer(static_cast<IAudioProcessor*>(this), obj);
        if (sameId(iid, IConnectionPoint::iid) && mVariant == Variant::Separate)
            return answer(static_cast<IConnectionPoint*>(this), obj);
        if (sameId(iid, zelvor::vst3::IChannelPurposeHandler::iid) &&
            (mVariant == Variant::ChannelPurpose || mVariant == Variant::FailAfterInitialize))
            return answer(static_cast<zelvor::vst3::IChannelPurposeHandler*>(this), obj);
        if (mVariant == Variant::Extensions) {
            if (sameId(iid, IAudioPresentationLatency::iid))
                return answer(static_cast<IAudioPresentationLatency*>(this), obj);
            if (sameId(iid, zelvor::vst3::ITransportStateHandler::iid))
                return answer(static_cast<zelvor::vst3::ITransportStateHandler*>(this), obj);
            if (sameId(iid, Presonus::IGainReductionInfo::iid))
                return answer(static_cast<Presonus::IGainReductionInfo*>(this), obj);
        }
        // The preset loader answers those interfaces itself and adds its own reference.
        if (mPresetLoader != nullptr && (sameId(iid, zelvor::vst3::IPresetFileLoading::iid) ||
                                         sameId(iid, zelvor::vst3::IPresetContainerFileLoading::iid)))
            return mPresetLoader->queryInterface(iid, obj);
        // The single-component shapes answer for their controller too.
        if (mController != nullptr && (sameId(iid, IEditController::iid) || sameId(iid, IMidiMapping::iid) ||
                                       sameId(iid, IMidiLearn::iid)))
            return mController->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown*) override
    {
        gObservations.componentInitializeCount++;
        // Counted before the outcome; only FailInitialize refuses.
        return mVariant == Variant::FailInitialize ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API terminate() override
    {
        gObservations.componentTerminateCount++;
        return kResultOk;
    }

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID classId) override
    {
        // Only Separate and FailAfterInitialize name a controller class; the others return
        // kResultFalse because they answer as their own controller.
        if (mVariant != Variant::Separate && mVariant != Variant::FailAfterInitialize)
            return kResultFalse;
        FUID id;
        id.fromString(kControllerId);
        id.toTUID(classId);
        return kResultOk;
    }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection) override
    {
        // BadBuses claims 1000 audio buses in each direction; event buses are always 1.
        if (type == kAudio)
            return mVariant == Variant::BadBuses ? 1000 : 1;
        return 1;
    }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) override
    {
        // Bounds come from getBusCount, so BadBuses accepts audio indices up to 999.
        if (index < 0 || index >= getBusCount(type, direction))
            return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = type;
        bus.direction = direction;
        // Audio buses are stereo and event buses carry 16 channels; in BadBuses audio bus 1 claims
        // -1 channels.
        bus.channelCount = type == kAudio ? 2 : 16;
        if (mVariant == Variant::BadBuses && type == kAudio && index == 1)
            bus.channelCount = -1;
        copyText(bus.name, 128, type == kAudio ? (direction == kInput ? "In" : "Out") : "Notes");
        // Bus 0 is the main bus and every further bus is aux.
        bus.busType = index == 0 ? kMain : kAux;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType type, BusDirection direction, int32 index, TBool state) override
    {
        const int32_t n = gObservations.busCallCount.load();
        if (n < 256) {
            // Packs one call into an int: type from bit 24, direction from bit 16, index shifted
            // left by one, state in bit 0. Type 1, direction 0, index 2, on gives 16777221. At
            // most 256 calls are kept.
            gObservations.busCalls[n] = (type << 24) | (direction << 16) | (index << 1) | (state ? 1 : 0);
            gObservations.busCallCount = n + 1;
        }
        return kResultOk;
    }
    tresult PLUGIN_API setActive(TBool state) override
    {
        // Only deactivation fails in FailDeactivate; activation always succeeds.
        return !state && mVariant == Variant::FailDeactivate ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API setState(IBStream* stream) override
    {
        double values[kParameterCount];
        // FailingState refuses every state, and a failed read changes nothing and is not counted.
        if (mVariant == Variant::FailingState || !readTestState(stream, kComponentStateTag, values))
            return kResultFalse;
        gObservations.componentSetStateCount++;
        for (int32_t i = 0; i < kParameterCount; ++i)
            if (kParameters[i].id != kActionParameter)
                apply(kParameters[i].id, values[i]);
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* stream) override
    {
        if (mVariant == Variant::FailingState) {
            // The tag reaches the stream before the failure, as from a plug-in failing half-way.
            int32 written = 0;
            if (stream != nullptr)
                stream->write(const_cast<char*>(kComponentStateTag), 4, &written);
            return kResultFalse;
        }
        // Writes mStateValues, the values last applied through apply().
        return writeTestState(stream, kComponentStateTag, mStateValues);
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        gObservations.setBusArrangementsCount++;
        return kResultFalse;  // keeps its layout
    }
    tresult PLUGIN_API getBusArrangement(BusDirection, int32, SpeakerArrangement& arrangement) override
    {
        // Every bus reports stereo, whatever setBusArrangements was asked.
        arrangement = SpeakerArr::kStereo;
        return kResultOk;
    }
    // Only 32-bit samples are accepted, matching the channelBuffers32-only process loop.
    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    // Set by apply() from the Latency parameter.
    uint32 PLUGIN_API getLatencySamples() override { return static_cast<uint32>(mLatency.load()); }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        gObservations.lastProcessMode = setup.processMode;
        return kResultOk;
    }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() override
    {
        const double tail = mTail.load();
        // A tail of 1.0 or more reports an infinite tail; below that it is the value times 10000,
        // rounded: 0.25 gives 2500 samples.
        return tail >= 1.0 ? kInfiniteTail : static_cast<uint32>(std::lround(tail * 10000.0));
    }
    // Parameter changes are applied first, so a gain change affects this block. The pending action
    // runs before the audio, and the events are echoed last.
    tresult PLUGIN_API process(ProcessData& data) override
    {
        readParameterChanges(data);
        observeBlock(data);
        runAction(data);
        // A stored gain of 0.5 plays at unity.
        const float gain = static_cast<float>(2.0 * mGain.load());
        // Input and output buses are paired by index, up to the smaller count; extra output buses
        // are not written.
        for (int32 bus = 0; bus < data.numOutputs && bus < data.numInputs; ++bus) {
            const AudioBusBuffers& in = data.inputs[bus];
            AudioBusBuffers& out = data.outputs[bus];
            const int32 channels = std::min(in.numChannels, out.numChannels);
            for (int32 c = 0; c < channels; ++c) {
                // Missing buffers are skipped instead of being read or written.
                if (in.channelBuffers32 == nullptr || out.channelBuffers32 == nullptr)
                    continue;
                for (int32 i = 0; i < data.numSamples; ++i)
                    out.channelBuffers32[c][i] = in.channelBuffers32[c][i] * gain;
            }
        }
        echoEvents(data);
        return kResultOk;
    }

    // IConnectionPoint (separate variant)
    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        if (other == nullptr)
            return kInvalidArgument;
        gObservations.connectCount++;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override
    {
        gObservations.disconnectCount++;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage*) override { return kResultOk; }

    // IChannelPurposeHandler (channel-purpose variant)
    tresult PLUGIN_API reserved() override { return kNotImplemented; }
    tresult PLUGIN_API setChannelPurpose(int32 purpose, const char* first, const char* reservedText,
                                         const char* second) override
    {
        // Records -2 instead of the purpose when reservedText is not null, so that case can be
        // told apart.
        gObservations.channelPurposeCode = reservedText == nullptr ? purpose : -2;
        std::snprintf(gObservations.channelPurposeFirstText, sizeof(gObservations.channelPurposeFirstText), "%s",
                      first != nullptr ? first : "(null)");
        std::snprintf(gObservations.channelPurposeSecondText, sizeof(gObservations.channelPurposeSecondText), "%s",
                      second != nullptr ? second : "(null)");
        return kResultOk;
    }
    tresult PLUGIN_API setHardwareChannelMapping(const int32*, int32, const int32*, int32) override
    {
        return kResultOk;
    }

    // IAudioPresentationLatency (extensions variant)
    tresult PLUGIN_API setAudioPresentationLatencySamples(BusDirection direction, int32 bus, uint32 samples) override
    {
        // Packs direction from bit 24, bus from bit 16, and only the low 16 bits of the sample
        // count: 70000 samples are stored as 4464.
        record(gObservations.latencyCallCount, gObservations.latencyCalls,
               static_cast<int32_t>((direction << 24) | (bus << 16) | (samples & 0xFFFF)));
        return kResultOk;
    }

    // ITransportStateHandler (extensions variant)
    void PLUGIN_API setValue(bool first, int32 value) override
    {
        // Codes: 1000 plus the value for the first setter, 2000 plus it otherwise; 3000 and 4000
        // plus 0 or 1 for the two flags.
        record(gObservations.transportCallCount, gObservations.transportCalls, (first ? 1000 : 2000) + value);
    }
    void PLUGIN_API setFlagA(bool on) override
    {
        record(gObservations.transportCallCount, gObservations.transportCalls, 3000 + (on ? 1 : 0));
    }
    void PLUGIN_API setFlagB(bool on) override
    {
        record(gObservations.transportCallCount, gObservations.transportCalls, 4000 + (on ? 1 : 0));
    }

    // IGainReductionInfo (extensions variant)
    double PLUGIN_API getGainReductionValueInDb() override { return kGainReductionDb; }

private:
    template <typename I>
    tresult answer(I* face, void** obj)
    {
        addRef();
        *obj = face;
        return kResultOk;
    }

    // Keeps the first 64 values; later calls are dropped but do no harm.
    static void record(std::atomic<int32_t>& count, int32_t* calls, int32_t value)
    {
        const int32_t n = count.load();
        if (n < 64) {
            calls[n] = value;
            count = n + 1;
        }
    }

    // Resets the point log for each block, logs and applies every readable point in order, and
    // mirrors the gain's points onto Echo.
    void readParameterChanges(ProcessData& data)
    {
        gObservations.pointCount = 0;
        IParameterChanges* changes = data.inputParameterChanges;
        if (changes == nullptr)
            return;
        int32 echoIndex = 0;
        IParamValueQueue* echo = nullptr;
        for (int32 q = 0; q < changes->getParameterCount(); ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr)
                continue;
            const ParamID id = queue->getParameterId();
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                int32 offset = 0;
                ParamValue value = 0;
                // A point that cannot be read is skipped and neither logged nor applied.
                if (queue->getPoint(p, offset, value) != kResultOk)
                    continue;
                const int32_t n = gObservations.pointCount;
                if (n < 64) {
                    gObservations.pointIds[n] = id;
                    gObservations.pointOffsets[n] = offset;
                    gObservations.pointValues[n] = value;
                    gObservations.pointCount = n + 1;
                }
                apply(id, value);
                // The gain's points come back on "Echo" at the same offsets.
                if (id == kGainParameter && data.outputParameterChanges != nullptr) {
                    // The Echo queue is added once per block, at the first gain point, and then
                    // reused.
                    if (echo == nullptr)
                        echo = data.outputParameterChanges->addParameterData(kEchoParameter, echoIndex);
                    int32 pointIndex = 0;
                    if (echo != nullptr)
                        echo->addPoint(offset, value, pointIndex);
                }
            }
        }
    }

    // Stores the value for getState, updates the value the audio path uses, and mirrors it to an
    // embedded controller.
    void apply(ParamID id, ParamValue value)
    {
        const int32_t index = parameterIndex(id);
        if (index >= 0)
            mStateValues[index] = value;
        switch (id) {
        case kGainParameter:
            mGain = value;
            break;
        case kLatencyParameter:
            // The normalized value is scaled by 1000 and rounded: 0.048 gives 48 samples.
            mLatency = static_cast<int32_t>(std::lround(value * 1000.0));
            break;
        case kTailParameter:
            mTail = value;
            break;
        case kActionParameter:
            // Scaled by 10 to match the parameter's ten steps: 0.3 selects action 3.
            mAction = static_cast<int32_t>(std::lround(value * 10.0));
            break;
        default:
            break;
        }
        // The mirror can itself call restartComponent for a latency change, from whichever thread
        // is applying, including the audio thread.
        if (mController != nullptr)
            mController->setParamNormalized(id, value);
    }

    void observeBlock(const ProcessData& data)
    {
        gObservations.numSamples = data.numSamples;
        gObservations.numInputs = data.numInputs;
        gObservations.numOutputs = data.numOutputs;
        // Only the first input bus's silence flags are kept, and 0 when there are no inputs.
        gObservations.inputSilenceFlags = data.numInputs > 0 ? data.inputs[0].silenceFlags : 0;
        gObservations.lastProcessMode = data.processMode;
        // A block without a context leaves the earlier tempo and signature in the observations.
        if (const ProcessContext* context = data.processContext) {
            gObservations.tempo = context->tempo;
            gObservations.contextState = context->state;
            gObservations.timeSigNumerator = context->timeSigNumerator;
            gObservations.timeSigDenominator = context->timeSigDenominator;
        }
    }

    void runAction(ProcessData& data)
    {
        // The exchange consumes the action, so each request runs in one block only.
        const int32_t action = mAction.exchange(kNoAction);
        switch (action) {
        case kThrowInProcess:
            // Throws an int, not a std::exception, out of process.
            throw 7;
        case kCrashInProcess:
            std::abort();
        case kHangInProcess:
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        case kBadOutputEvents:
            if (data.outputEvents != nullptr)
                addBadOutputEvents(*data.outputEvents);
            break;
        case kRestartFromAudioThread:
            if (mController != nullptr && mController->handler() != nullptr)
                mController->handler()->restartComponent(kLatencyChanged);
            break;
        default:
            break;
        }
    }

    static void addBadOutputEvents(IEventList& out)
    {
        Event event{};
        event.type = Event::kNoteOnEvent;
        event.noteOn = NoteOnEvent{0, 200, 0.0f, 0.5f, -1, 1};
        out.addEvent(event);  // pitch 200: dropped, reported
        event.noteOn = NoteOnEvent{0, 60, 0.0f, 100.0f, -1, 2};
        out.addEvent(event);  // velocity 100: taken as MIDI, reported
        event.noteOn = NoteOnEvent{16, 60, 0.0f, 0.5f, -1, 3};
        out.addEvent(event);  // channel 16: dropped silently
        event = Event{};
        event.type = Event::kPolyPressureEvent;
        event.polyPressure = PolyPressureEvent{0, 61, 3.0f, -1};
        out.addEvent(event);  // pressure 3: reported, rescaled
        event = Event{};
        event.type = Event::kNoteExpressionValueEvent;
        event.noteExpressionValue = NoteExpressionValueEvent{kVolumeTypeID, 12345, 0.5};
        out.addEvent(event);  // unknown note: dropped
    }

    // Copies each readable input event to the output list unchanged.
    void echoEvents(ProcessData& data)
    {
        if (data.inputEvents == nullptr || data.outputEvents == nullptr)
            return;
        const int32 count = data.inputEvents->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event event{};
            if (data.inputEvents->getEvent(i, event) == kResultOk)
                data.outputEvents->addEvent(event);
        }
    }

    Variant mVariant;
    Controller* mController = nullptr;
    // The same default as the Gain parameter, so a fresh instance plays at unity.
    std::atomic<double> mGain{0.5};
    std::atomic<int32_t> mLatency{0};
    std::atomic<double> mTail{0.0};
    // Set by apply() and consumed by runAction() in the next process call.
    std::atomic<int32_t> mAction{kNoAction};
    FUnknown* mPresetLoader = nullptr;
    // The values getState writes; apply() keeps them current.
    std::atomic<double> mStateValues[kParameterCount];
};

// ---- Factory ---------------------------------------------------------------------------------

class Factory : public IPluginFactory2
{
public:
    // Answers the three factory interfaces with one face and adds a reference to it.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, IPluginFactory::iid) || sameId(iid, IPluginFactory2::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory2*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory is a static object of the module: counting only.
    uint32 PLUGIN_API addRef() override { return ++mReferences; }
    uint32 PLUGIN_API release() override { return --mReferences; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        probeHostFromOtherThread();
        // The whole struct is cleared before filling, so unused bytes are zero.
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        copyFactoryVendor(info->vendor, sizeof(info->vendor));
        std::snprintf(info->url, sizeof(info->url), "https://zelvor.invalid");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    // The audio classes plus one controller class, which takes the last index.
    int32 PLUGIN_API countClasses() override { return kAudioClassCount + 1; }
    // Derived from getClassInfo2, so both describe the same class. An index that getClassInfo2
    // refuses is refused here too.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        PClassInfo2 info2;
        const tresult result = getClassInfo2(index, &info2);
        if (result != kResultOk)
            return result;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        std::memcpy(info->cid, info2.cid, sizeof(TUID));
        info->cardinality = info2.cardinality;
        std::memcpy(info->category, info2.category, sizeof(info->category));
        std::memcpy(info->name, info2.name, sizeof(info->name));
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        // Valid indices run from 0 to kAudioClassCount; the last one is the controller.
        if (index < 0 || index > kAudioClassCount)
            return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        info->cardinality = PClassInfo::kManyInstances;
        FUID id;
        if (index == kAudioClassCount) {
            id.fromString(kControllerId);
            std::snprintf(info->category, sizeof(info->category), "%s", kVstComponentControllerClass);
            std::snprintf(info->name, sizeof(info->name), "Zelvor Test Controller");
        } else {
            // Indices past kClasses are passed to the host-object classes with the offset removed,
            // so the first such class gets index 0.
            if (index >= kGainClassCount)
                return hostObjectClassInfo(index - kGainClassCount, *info);
            id.fromString(kClasses[index].id);
            std::snprintf(info->category, sizeof(info->category), "%s", kVstAudioEffectClass);
            copyClassName(info->name, sizeof(info->name), kClasses[index].name);
            copyClassSubCategories(info->subCategories, sizeof(info->subCategories), kClasses[index].subCategories);
        }
        id.toTUID(info->cid);
        std::snprintf(info->vendor, sizeof(info->vendor), "Zelvor Tests");
        std::snprintf(info->version, sizeof(info->version), "1.2.3");
        std::snprintf(info->sdkVersion, sizeof(info->sdkVersion), "%s", kVstVersionString);
        return kResultOk;
    }
    // The controller class is checked first, then the host-object classes, then kClasses. An
    // unknown cid gives kInvalidArgument.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        if (sameIdText(cid, kControllerId)) {
            // The flag is set when a FailAfterInitialize component is created and consumed here.
            // The next controller fails only if the host creates the component first.
            Controller* controller = new Controller(mNextControllerFailsInitialize);
            mNextControllerFailsInitialize = false;
            // queryInterface adds the caller's reference; release then drops the creating one, so
            // the caller's interface holds what remains.
            const tresult result = controller->queryInterface(reinterpret_cast<const char*>(iid), obj);
            controller->release();
            return result;
        }
        if (tresult made = kResultOk; createHostObjectClass(cid, iid, obj, made))
            return made;
        for (const ClassEntry& entry : kClasses) {
            if (!sameIdText(cid, entry.id))
                continue;
            // NullComponent reports success but leaves obj null.
            if (entry.variant == Variant::NullComponent)
                return kResultOk;
            if (entry.variant == Variant::Params)
                return createParamsPlugin(entry.id, reinterpret_cast<const char*>(iid), obj);
            // Any other variant clears the flag again, so only the controller made right after a
            // FailAfterInitialize component fails.
            mNextControllerFailsInitialize = entry.variant == Variant::FailAfterInitialize;
            Component* component = new Component(entry.variant);
            const tresult result = component->queryInterface(reinterpret_cast<const char*>(iid), obj);
            component->release();
            return result;
        }
        return kInvalidArgument;
    }

private:
    std::atomic<uint32> mReferences{0};
    bool mNextControllerFailsInitialize = false;
};

// Module-lifetime factory; its reference count never frees it.
Factory gFactory;

}  // namespace

namespace vst3_test_plugin {
// Hands the host-object code the module's one observation record.
Observations* hostObjectObservations()
{
    return &gObservations;
}
}  // namespace vst3_test_plugin

vst3_test_plugin::Observations& paramsObservations()
{
    return gObservations;
}

extern "C" {

// Entry and exit keep no module state and always report success.
__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    return true;
}

__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    return exportedFactory(&gFactory);
}

__attribute__((visibility("default"))) Observations* zelvorVst3TestObservations()
{
    // Lets a test that loaded the module read the observations directly.
    return &gObservations;
}

}  // extern "C"
