// The params classes of the VST 3 test plug-in (see Vst3TestPluginModes.h): one object that is
// component, processor, edit controller, MIDI mapping and unit information at once, with a
// parameter set that has every kind the host sorts (listed, hidden, bypass, read-only, duplicate
// ids, program change, MIDI-mapped, a failing index), a program list with names and key names,
// hostile parameter counts on demand, and output parameter changes on the audio thread.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Vst3TestPluginCounted.h"
#include "Vst3TestPluginModes.h"
#include "Vst3TestPluginStereoProcessor.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3_test_plugin;

// The record the tests read back. process(), getParameterInfo() and setParamNormalized() write
// into it, and it is shared by every instance this file creates.
Observations& paramsObservations();

namespace {

// Selects how one object behaves: its parameter count, ids and flags, and which of IMidiMapping
// and IUnitInfo it exposes. Each value is tied to one class id in createParamsPlugin.
enum class Shape
{
    Params,
    BendAutomatable,
    NegativeCount,
    HugeCount,
    Many,
};

// A null iid never matches, so queryInterface falls through to kNoInterface instead of converting
// a null TUID.
bool sameIid(const TUID iid, const FUID& wanted)
{
    return iid != nullptr && FUID::fromTUID(iid) == wanted;
}

// Copies at most 127 characters and then a terminator, so the target must hold 128 TChars, as
// String128 does. Each byte is widened as it stands. For example, "Volume" fills out[0..5] and
// writes 0 at out[6].
void putText(TChar* out, const char* text)
{
    int32 i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        out[i] = static_cast<TChar>(text[i]);
    out[i] = 0;
}

struct Definition
{
    // The same id may appear in more than one row; indexOf resolves a repeated id to its last row.
    uint32_t id;
    const char* title;
    // A nonzero count marks a stepped parameter. For example, Program has 4 steps, so its
    // normalized value maps to programs 0..4 in process().
    int32 steps;
    double defaultValue;
    int32 flags;
    // Only Volume sits in unit 1 ("Filter" in getUnitInfo); every other row is in unit 0, the
    // root.
    int32 unit;
};

constexpr int32 kAuto = ParameterInfo::kCanAutomate;
constexpr Definition kDefinitions[kParamsParameterCount] = {
    {kParamsVolume, "Volume", 0, 0.25, kAuto, 1},
    {kParamsHidden, "Hidden", 0, 0.0, kAuto | ParameterInfo::kIsHidden, 0},
    {kParamsBypass, "Bypass", 1, 0.0, kAuto | ParameterInfo::kIsBypass, 0},
    {kParamsDuplicate, "Duplicate A", 0, 0.0, ParameterInfo::kIsReadOnly, 0},
    {kParamsToggle, "Toggle", 1, 0.0, kAuto, 0},
    {kParamsDuplicate, "Duplicate B", 4, 0.0, kAuto, 0},
    {kParamsFine, "Fine", 200, 0.0, kAuto, 0},
    {kParamsProgram, "Program", 4, 0.0, ParameterInfo::kIsProgramChange | ParameterInfo::kIsList, 0},
    {kParamsCutoff, "Cutoff", 0, 0.0, kAuto, 0},
    {kParamsBroken, "Broken", 0, 0.0, kAuto, 0},
    {kParamsBend, "Bend", 0, 0.5, 0, 0},
    {kParamsMeter, "Meter", 0, 0.5, ParameterInfo::kIsReadOnly, 0},
    {kParamsAction, "Action", 0, 0.0, 0, 0},
};
// Makes sure the index at which getParameterInfo fails is the Broken row, and not some other
// parameter.
static_assert(kDefinitions[kParamsBrokenIndex].id == kParamsBroken);
// One past the table. This is why the default counts are kParamsParameterCount + 1 and why mValues
// has a slot for Pressure.
constexpr int32 kPressureIndex = kParamsParameterCount;  // listed after the table
constexpr int32 kHugeCount = 65536;

class ParamsPlugin : public StereoProcessorDefaults,
                     public IEditController,
                     public IMidiMapping,
                     public IUnitInfo, public CountedTestObject
{
public:
    // mShape must be set before valueCount() and describe() run, since both depend on it. It is,
    // because mShape is initialized in the member list.
    explicit ParamsPlugin(Shape shape) : mShape(shape)
    {
        // Uses valueCount() and not getParameterCount(). For NegativeCount this makes the array
        // size 0 rather than -1.
        const int32 n = valueCount();
        mValues = std::make_unique<std::atomic<double>[]>(static_cast<size_t>(n));
        for (int32 i = 0; i < n; ++i) {
            ParameterInfo info{};
            // describe() never takes the Broken failure path of getParameterInfo, so Broken still
            // starts at its table default. Pressure starts at 0 because ParameterInfo{} is zeroed.
            mValues[i] = describe(i, info) ? info.defaultNormalizedValue : 0.0;
        }
    }
    virtual ~ParamsPlugin() = default;

    // ---- FUnknown ----
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // FUnknown and IPluginBase are handed out through the IComponent base, so every query for
        // them yields the same pointer.
        if (sameIid(iid, FUnknown::iid) || sameIid(iid, IComponent::iid) || sameIid(iid, IPluginBase::iid))
            return answer(static_cast<IComponent*>(this), obj);
        if (sameIid(iid, IAudioProcessor::iid))
            return answer(static_cast<IAudioProcessor*>(this), obj);
        if (sameIid(iid, IEditController::iid))
            return answer(static_cast<IEditController*>(this), obj);
        // The Many shape does not expose MIDI mapping at all. IUnitInfo is exposed only by the two
        // shapes that have the table layout with units and programs.
        if (sameIid(iid, IMidiMapping::iid) && mShape != Shape::Many)
            return answer(static_cast<IMidiMapping*>(this), obj);
        if (sameIid(iid, IUnitInfo::iid) && (mShape == Shape::Params || mShape == Shape::BendAutomatable))
            return answer(static_cast<IUnitInfo*>(this), obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    // ---- IPluginBase (component and controller) ----
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    // The controller's state calls have the component's signatures: one answer serves both.
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultOk; }

    // ---- IComponent ----
    tresult PLUGIN_API getControllerClassId(TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection direction) override
    {
        // Gives one audio input and one audio output, one event input, and no event output.
        return type == kAudio || direction == kInput ? 1 : 0;
    }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) override
    {
        // Because the count is 0 for the event output, any index there is rejected. For every
        // other bus, only index 0 passes.
        if (index != 0 || index >= getBusCount(type, direction))
            return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = type;
        bus.direction = direction;
        // An audio bus is stereo, and the event input has 16 channels.
        bus.channelCount = type == kAudio ? 2 : 16;
        putText(bus.name, type == kAudio ? "Main" : "Notes");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API process(ProcessData& data) override
    {
        Observations& observed = paramsObservations();
        // Reset on every block, so the record holds only the points of the latest process() call.
        observed.pointCount = 0;
        int32_t action = 0;
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 q = 0; q < changes->getParameterCount(); ++q) {
                IParamValueQueue* queue = changes->getParameterData(q);
                if (queue == nullptr)
                    continue;
                for (int32 p = 0; p < queue->getPointCount(); ++p) {
                    int32 offset = 0;
                    ParamValue value = 0;
                    if (queue->getPoint(p, offset, value) != kResultOk)
                        continue;
                    const int32_t n = observed.pointCount;
                    // Only the first 64 points of a block are recorded. Later points are still
                    // acted on but no longer stored.
                    if (n < 64) {
                        observed.pointIds[n] = queue->getParameterId();
                        observed.pointOffsets[n] = offset;
                        observed.pointValues[n] = value;
                        observed.pointCount = n + 1;
                    }
                    if (queue->getParameterId() == kParamsAction)
                        action = static_cast<int32_t>(std::lround(value * 100.0));
                    if (queue->getParameterId() == kParamsProgram && mShape != Shape::Many)
                        mProgram = static_cast<int32_t>(std::lround(value * 4.0));
                }
            }
        }
        // Output changes are written only when this block's action points asked for them and the
        // host supplied an output list.
        if (action == kOutputParameterChanges && data.outputParameterChanges != nullptr) {
            // Uses the last of the Many parameters (id kParamsManyCount - 1); every other shape
            // uses Volume.
            const ParamID id = mShape == Shape::Many ? static_cast<ParamID>(kParamsManyCount - 1)
                                                     : static_cast<ParamID>(kParamsVolume);
            int32 index = 0;
            if (IParamValueQueue* out = data.outputParameterChanges->addParameterData(id, index)) {
                int32 point = 0;
                // Adds three points at sample offsets 0, 10 and 20. The point index returned each
                // time is overwritten and never read.
                out->addPoint(0, 0.1, point);
                out->addPoint(10, 0.5, point);
                out->addPoint(20, 0.8, point);
            }
        }
        // The program sets the gain, from the first sample of the block: 0.25 x (program + 1).
        const float gain = 0.25f * static_cast<float>(mProgram + 1);
        // Pairs input and output buses by index up to the smaller count, and channels the same
        // way. Any bus without 32-bit buffers is left untouched.
        for (int32 bus = 0; bus < data.numOutputs && bus < data.numInputs; ++bus) {
            const AudioBusBuffers& in = data.inputs[bus];
            AudioBusBuffers& out = data.outputs[bus];
            for (int32 c = 0; c < in.numChannels && c < out.numChannels; ++c) {
                if (in.channelBuffers32 == nullptr || out.channelBuffers32 == nullptr)
                    continue;
                for (int32 i = 0; i < data.numSamples; ++i)
                    out.channelBuffers32[c][i] = in.channelBuffers32[c][i] * gain;
            }
        }
        return kResultOk;
    }

    // ---- IEditController ----
    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; }
    int32 PLUGIN_API getParameterCount() override
    {
        // These counts mirror valueCount() except for NegativeCount. That shape reports -1 here
        // while holding no values.
        switch (mShape) {
        case Shape::NegativeCount:
            return -1;
        case Shape::HugeCount:
            return kHugeCount;
        case Shape::Many:
            return kParamsManyCount;
        default:
            return kParamsParameterCount + 1;
        }
    }
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override
    {
        Observations& observed = paramsObservations();
        // Keeps the highest index ever requested, including negative or out-of-range ones, so
        // tests can see how far a host walked. The load and the store are separate steps.
        if (index > observed.maxParameterInfoIndex.load())
            observed.maxParameterInfoIndex = index;
        // Only the table shapes fail at the Broken index. A host therefore sees an error in the
        // middle of an otherwise valid range.
        if (mShape == Shape::Params || mShape == Shape::BendAutomatable)
            if (index == kParamsBrokenIndex)
                return kResultFalse;
        return describe(index, info) ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue value, String128 text) override
    {
        char buffer[32];
        // Toggle is shown as "Off" below 0.5 and "On" from 0.5 up. Every other id is printed with
        // three decimals, so 0.25 reads "0.250".
        if (id == kParamsToggle)
            std::snprintf(buffer, sizeof(buffer), "%s", value < 0.5 ? "Off" : "On");
        else
            std::snprintf(buffer, sizeof(buffer), "%.3f", value);
        putText(text, buffer);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* text, ParamValue& value) override
    {
        char buffer[32] = {};
        // Keeps at most 31 characters, narrowing each UTF-16 unit to char.
        for (int32 i = 0; i < 31 && text[i] != 0; ++i)
            buffer[i] = static_cast<char>(text[i]);
        if (id == kParamsToggle && (std::strcmp(buffer, "On") == 0 || std::strcmp(buffer, "Off") == 0)) {
            // "On" and "Off" differ at their second character: 'n' gives 1.0 and 'f' gives 0.0.
            value = buffer[1] == 'n' ? 1.0 : 0.0;
            return kResultOk;
        }
        char* end = nullptr;
        value = std::strtod(buffer, &end);
        // Succeeds only if strtod used up the whole text. "0.5" passes, while "0.5x" and the empty
        // text both give kResultFalse. value has been set either way.
        return end != buffer && *end == 0 ? kResultOk : kResultFalse;
    }
    // Plain and normalized values are the same for every parameter, so both conversions return
    // their input.
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override
    {
        const int32 index = indexOf(id);
        // An unknown id reads as 0.0 and does not fail.
        return index >= 0 ? mValues[index].load() : 0.0;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override
    {
        // Each call is recorded, up to 64 calls across the object's life, before the id is
        // checked. Rejected ids therefore show up in the record too.
        Observations& observed = paramsObservations();
        const int32_t n = observed.setParamCount.load();
        if (n < 64) {
            observed.setParamIds[n] = id;
            observed.setParamValues[n] = value;
            observed.setParamCount = n + 1;
        }
        const int32 index = indexOf(id);
        if (index < 0)
            return kInvalidArgument;
        // For the repeated id, the stored slot is the last matching row ("Duplicate B"), as
        // indexOf picks.
        mValues[index] = value;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView(FIDString) override { return nullptr; }

    // ---- IMidiMapping ----
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber number,
                                                   ParamID& id) override
    {
        // Only bus 0, channel 0 is mapped. Every other bus or channel gets kResultFalse for every
        // controller.
        if (busIndex != 0 || channel != 0)
            return kResultFalse;
        if (number == kCtrlModWheel)
            id = kParamsCutoff;
        else if (number == kPitchBend)
            id = kParamsBend;
        else if (number == kAfterTouch)
            id = kParamsPressure;
        else
            return kResultFalse;
        return kResultOk;
    }

    // ---- IUnitInfo ----
    int32 PLUGIN_API getUnitCount() override { return 2; }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) override
    {
        if (unitIndex < 0 || unitIndex > 1)
            return kInvalidArgument;
        info = UnitInfo{};
        info.id = unitIndex;
        // Unit 0 is the root and has no parent. Unit 1 ("Filter") hangs under the root.
        info.parentUnitId = unitIndex == 0 ? kNoParentUnitId : kRootUnitId;
        putText(info.name, unitIndex == 0 ? "Root" : "Filter");
        // Only the root unit carries the program list; the Filter unit has none.
        info.programListId = unitIndex == 0 ? kParamsProgramListId : kNoProgramListId;
        return kResultOk;
    }
    int32 PLUGIN_API getProgramListCount() override { return 1; }
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) override
    {
        if (listIndex != 0)
            return kInvalidArgument;
        info = ProgramListInfo{};
        info.id = kParamsProgramListId;
        putText(info.name, "Factory");
        // Matches the four names in kParamsProgramNames, which getProgramName indexes from 0 to 3.
        info.programCount = 4;
        return kResultOk;
    }
    tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) override
    {
        if (listId != kParamsProgramListId || programIndex < 0 || programIndex >= 4)
            return kInvalidArgument;
        putText(name, kParamsProgramNames[programIndex]);
        return kResultOk;
    }
    tresult PLUGIN_API getProgramInfo(ProgramListID, int32, Steinberg::Vst::CString, String128) override { return kResultFalse; }
    // Claims pitch names for every list and program. getProgramPitchName then answers kResultFalse
    // for the keys it does not name.
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID, int32) override { return kResultTrue; }
    // Key 60 is named for (list 0, program 0); the drum keys 36..38 only for the root unit's list
    // with "no current program" (-1).
    tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                           String128 name) override
    {
        if (listId == 0 && programIndex == 0 && midiPitch == 60) {
            putText(name, "Middle C");
            return kResultOk;
        }
        static const char* const kDrums[3] = {"Kick", "Rim", "Snare"};
        if (listId == kParamsProgramListId && programIndex == -1 && midiPitch >= 36 && midiPitch <= 38) {
            // Pitch 36 gives "Kick", 37 gives "Rim" and 38 gives "Snare".
            putText(name, kDrums[midiPitch - 36]);
            return kResultOk;
        }
        return kResultFalse;
    }
    UnitID PLUGIN_API getSelectedUnit() override { return kRootUnitId; }
    tresult PLUGIN_API selectUnit(UnitID) override { return kResultOk; }
    tresult PLUGIN_API getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return kResultFalse; }
    tresult PLUGIN_API setUnitProgramData(int32, int32, IBStream*) override { return kResultFalse; }

private:
    template <typename I>
    tresult answer(I* face, void** obj)
    {
        // The reference is added before the pointer is handed out, so the caller owns one
        // reference for each successful query.
        addRef();
        *obj = face;
        return kResultOk;
    }

    // The number of slots in mValues and the range that describe() accepts. NegativeCount has 0
    // here, so its values array is empty.
    int32 valueCount() const
    {
        switch (mShape) {
        case Shape::NegativeCount:
            return 0;
        case Shape::HugeCount:
            return kHugeCount;
        case Shape::Many:
            return kParamsManyCount;
        default:
            return kParamsParameterCount + 1;
        }
    }

    bool describe(int32 index, ParameterInfo& info) const
    {
        // Rejects negative and too-large indexes. In the NegativeCount shape this rejects every
        // index.
        if (index < 0 || index >= valueCount())
            return false;
        info = ParameterInfo{};
        if (mShape == Shape::HugeCount || mShape == Shape::Many) {
            // HugeCount ids start at 100000, so index 5 has id 100005. Many ids equal their index.
            info.id = mShape == Shape::HugeCount ? 100000 + static_cast<uint32_t>(index) : static_cast<uint32_t>(index);
            putText(info.title, "Many");
            info.flags = mShape == Shape::HugeCount ? ParameterInfo::kIsHidden : kAuto;
            return true;
        }
        // Pressure gets only an id and a title. Its flags, steps and unit stay zero, so it is not
        // automatable.
        if (index == kPressureIndex) {
            info.id = kParamsPressure;
            putText(info.title, "Pressure");
            return true;
        }
        const Definition& definition = kDefinitions[index];
        info.id = definition.id;
        putText(info.title, definition.title);
        putText(info.shortTitle, definition.title);
        putText(info.units, definition.id == kParamsVolume ? "dB" : "");
        info.stepCount = definition.steps;
        info.defaultNormalizedValue = definition.defaultValue;
        info.unitId = definition.unit;
        info.flags = definition.flags;
        // Bend is automatable only in the BendAutomatable shape; its table row has no flags.
        if (definition.id == kParamsBend && mShape == Shape::BendAutomatable)
            info.flags |= kAuto;
        return true;
    }

    // The index whose value an id holds: the last parameter with that id.
    int32 indexOf(ParamID id) const
    {
        if (mShape == Shape::HugeCount)
            return id >= 100000 && id < 100000u + kHugeCount ? static_cast<int32>(id - 100000) : -1;
        if (mShape == Shape::Many)
            return id < static_cast<ParamID>(kParamsManyCount) ? static_cast<int32>(id) : -1;
        if (id == kParamsPressure)
            return kPressureIndex;
        int32 found = -1;
        // The loop goes on past the first match, so the later of two rows with the same id wins.
        for (int32 i = 0; i < kParamsParameterCount; ++i)
            if (kDefinitions[i].id == id)
                found = i;
        return found;
    }

    const Shape mShape;
    std::unique_ptr<std::atomic<double>[]> mValues;
    // Written and read only in process(). It keeps the last program change between blocks.
    int32_t mProgram = 0;  // audio thread
};

}  // namespace

tresult createParamsPlugin(const char* classId, const TUID iid, void** obj)
{
    struct Entry
    {
        const char* id;
        Shape shape;
    };
    static const Entry kEntries[] = {
        {kParamsId, Shape::Params},
        {kParamsBendAutomatableId, Shape::BendAutomatable},
        {kParamsNegativeCountId, Shape::NegativeCount},
        {kParamsHugeCountId, Shape::HugeCount},
        {kParamsManyId, Shape::Many},
    };
    // Matches the requested class id against each entry. An unknown id gives kInvalidArgument and
    // leaves obj as it was.
    for (const Entry& entry : kEntries) {
        if (std::strcmp(entry.id, classId) != 0)
            continue;
        ParamsPlugin* plugin = new ParamsPlugin(entry.shape);
        // On success, queryInterface adds the caller's reference through answer(). The release
        // that follows drops the reference this function held on the new object.
        const tresult result = plugin->queryInterface(iid, obj);
        plugin->release();
        return result;
    }
    return kInvalidArgument;
}
