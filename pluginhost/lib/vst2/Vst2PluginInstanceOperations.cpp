// The VST 2 instance's operations: buses, identity and capabilities, activation and processing
// state, programs, parameters, key names and the editor. Main thread throughout; each is a thin
// translation into dispatcher calls, with every count and text the plug-in gives bounded.

#include <cmath>
#include <cstring>

#include "base/core/Debug.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "plugin/PluginException.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "vst2/Vst2CallBoundary.h"
#include "vst2/Vst2PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace vst2;

// ---- Bounded counts --------------------------------------------------------------------------

int32_t Vst2PluginInstance::effectFlags() const
{
    // effect is read atomically because destroy swaps it to null; with no effect every flag test
    // in this file sees 0 and so answers false.
    const AEffect* current = effect.load();
    return current != nullptr ? current->flags : 0;
}

int32_t Vst2PluginInstance::numInputs() const
{
    const AEffect* current = effect.load();
    // The plug-in's raw field passes through vst2BoundedCount with kMaxVst2Channels before any
    // caller loops over it; with no effect the count is 0.
    return current != nullptr ? vst2BoundedCount(current->numInputs, kMaxVst2Channels) : 0;
}

int32_t Vst2PluginInstance::numOutputs() const
{
    const AEffect* current = effect.load();
    return current != nullptr ? vst2BoundedCount(current->numOutputs, kMaxVst2Channels) : 0;
}

int32_t Vst2PluginInstance::numParams() const
{
    const AEffect* current = effect.load();
    return current != nullptr ? vst2BoundedCount(current->numParams, kMaxVst2Parameters) : 0;
}

int32_t Vst2PluginInstance::numPrograms() const
{
    const AEffect* current = effect.load();
    return current != nullptr ? vst2BoundedCount(current->numPrograms, kMaxVst2Programs) : 0;
}

// ---- Buses -----------------------------------------------------------------------------------

void Vst2PluginInstance::getBuses(std::vector<SmartPtr<PluginAudioBus>>& buses, bool isInput)
{
    // Pins are asked for in channel order, and each answer covers one or two channels. Channels
    // left over after the first refusal get generated buses instead.
    const int32_t count = isInput ? numInputs() : numOutputs();
    const char* direction = isInput ? "In" : "Out";
    const int32_t opcode = isInput ? effGetInputProperties : effGetOutputProperties;
    int32_t next = 0;
    while (next < count) {
        // Larger than the record: a plug-in that writes past it writes into our buffer.
        alignas(8) uint8_t storage[sizeof(VstPinProperties) * 2] = {};
        auto* pin = reinterpret_cast<VstPinProperties*>(storage);
        // Any answer other than 1 ends the questioning, including a refusal for the very first
        // pin, which leaves every channel to the fallback naming below.
        if (dispatch(opcode, next, 0, pin) != 1)
            break;
        const int32_t channels = (pin->flags & kVstPinIsStereo) != 0 ? 2 : 1;
        // The label field need not be NUL-terminated, so strnlen stops at the field's size.
        const String name = decodePluginText(pin->label, static_cast<int32_t>(strnlen(pin->label, sizeof(pin->label))));
        // The last argument is true only for the bus that starts at channel 0.
        buses.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(name, next, channels, next == 0)));
        // The next pin asked for is the first channel this bus does not cover, so a stereo pin at
        // 0 makes the next question pin 2.
        next += channels;
    }
    // rest can go negative. For example, with count 3, stereo pins at 0 and 2 leave next at 4 and
    // rest at -1, and no buses are added.
    const int32_t rest = count - next;
    if (rest == 0 || rest < 0)
        return;
    // One or two leftover channels make a single bus. For example, count 2 with the first answer
    // refused gives one bus "Stereo In" at channel 0.
    if (rest == 2 || rest == 1) {
        StringBuilder name;
        name << (rest == 2 ? "Stereo " : "Mono ") << direction;
        buses.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(name.toString(), next, rest, next == 0)));
        return;
    }
    // For three or more leftovers, stereo pairs come first, then one mono bus per leftover
    // channel, starting again at next. For example, rest 5 from next 0 gives "Stereo In 1" at 0,
    // "Stereo In 2" at 2, then "Mono In 1" to "Mono In 5" at 0 to 4.
    for (int32_t i = 1; i <= rest / 2; ++i) {
        const int32_t first = next + 2 * (i - 1);
        StringBuilder name;
        name << "Stereo " << direction << " " << i;
        buses.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(name.toString(), first, 2, first == 0)));
    }
    for (int32_t j = 1; j <= rest; ++j) {
        StringBuilder name;
        name << "Mono " << direction << " " << j;
        buses.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(name.toString(), next + j - 1, 1, false)));
    }
}

void Vst2PluginInstance::getAudioInputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    getBuses(buses, true);
}

void Vst2PluginInstance::getAudioOutputBuses(std::vector<SmartPtr<PluginAudioBus>>& buses)
{
    getBuses(buses, false);
}

// ---- Identity and capabilities ---------------------------------------------------------------

String Vst2PluginInstance::getVendorName()
{
    return readText(effGetVendorString, 0, kVendorBufferSize);
}

String Vst2PluginInstance::getPluginId()
{
    const AEffect* current = effect.load();
    // The unique id is shown in decimal, and 0 stands in when no effect exists.
    return String::fromInt(current != nullptr ? current->uniqueID : 0, 10);
}

String Vst2PluginInstance::getVersion()
{
    // The dispatcher's intptr_t answer is narrowed to 32 bits before it is formatted.
    return String::fromInt(static_cast<int32_t>(dispatch(effGetVendorVersion)), 10);
}

String Vst2PluginInstance::getCategory()
{
    // The table's 12 names are indexed directly by the category answer, so only 0 to 11 may reach
    // it.
    static const char* const kNames[] = {"Unknown",        "Effect",   "Synth",       "Analysis",
                                         "Mastering",      "Spacializer", "Delay / Reverb", "Surround",
                                         "Restoration",    "Offline",  "Shell",       "Generator"};
    const intptr_t category = dispatch(effGetPlugCategory);
    // Any other answer, negative or too large, becomes "Other" rather than an index outside the
    // table.
    if (category < 0 || category > 11)
        return String("Other");
    return String(kNames[category]);
}

int32_t Vst2PluginInstance::getLatency()
{
    const AEffect* current = effect.load();
    // initialDelay is returned as the plug-in set it, without bounding.
    return current != nullptr ? current->initialDelay : 0;
}

bool Vst2PluginInstance::hasNoteInput()
{
    // receivesMidi is only set by activate, so before the first activation only the synth flag can
    // make this true.
    return receivesMidi.load() || (effectFlags() & effFlagsIsSynth) != 0;
}

bool Vst2PluginInstance::supportsMpe()
{
    return canDoAnswer("MPE") > 0;
}

void Vst2PluginInstance::getPluginKinds(std::vector<int32_t>& kinds)
{
    // Kinds are appended to whatever the caller's vector already holds. Several may apply: a synth
    // with inputs and outputs gives both instrument and audio effect.
    const int32_t flags = effectFlags();
    if ((flags & effFlagsIsSynth) != 0)
        kinds.push_back(PLUGIN_KIND_INSTRUMENT);
    if (numInputs() > 0 && numOutputs() > 0)
        kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
    if (receivesMidi.load() && sendsMidi.load())
        kinds.push_back(PLUGIN_KIND_NOTE_EFFECT);
    if (numInputs() > 0 && sendsMidi.load())
        kinds.push_back(3);  // audio in, notes out
    // The emptiness test covers the whole vector, so a caller passing a non-empty vector gets no
    // default added.
    if (kinds.empty())
        kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
}

// ---- Activation and processing state ---------------------------------------------------------

void Vst2PluginInstance::activate()
{
    // The sample rate goes out on every activation. The block size is sent only when it differs
    // from the last one sent, and lastBlockSize remembers that value.
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    if (blockSize != lastBlockSize) {
        lastBlockSize = blockSize;
        dispatch(effSetBlockSize, 0, blockSize);
    }
    // Capabilities are asked again on each activation, and hasNoteInput, getPluginKinds and the
    // event code read these flags.
    receivesMidi.store(canDo("receiveVstMidiEvent"));
    sendsMidi.store(canDo("sendVstMidiEvent"));
    receivesSysex.store(canDo("receiveVstSysexEvent"));
    isGenerator.store(dispatch(effGetPlugCategory) == kPlugCategGenerator);
    // Mains are switched on only after rate, block size and capabilities are settled.
    dispatch(effMainsChanged, 0, 1);
    activationState = Active;
    // The answer is narrowed to 32 unsigned bits, so a tail of -1 (0xFFFFFFFF) and every value
    // from 0x7FFFFFFF up ask the host for continued processing.
    const uint32_t tail = static_cast<uint32_t>(dispatch(effGetTailSize));
    if (tail >= 0x7FFFFFFFu)
        sendNotification(SmartPtr<PluginHostNotification>(new PluginProcessRequest));
}

void Vst2PluginInstance::deactivate()
{
    dispatch(effMainsChanged, 0, 0);
    activationState = Inactive;
}

void Vst2PluginInstance::destroy()
{
    // Mains go off only when the instance is active. exchange makes effClose reach the plug-in
    // once even if destroy runs twice, and the call goes through vst2Dispatch with the taken
    // pointer because the member now holds null.
    if (activationState.load() == Active)
        dispatch(effMainsChanged, 0, 0);
    if (AEffect* closing = effect.exchange(nullptr))
        vst2Dispatch(closing, effClose);
}

void Vst2PluginInstance::startProcessing()
{
    dispatch(effStartProcess);
}

void Vst2PluginInstance::stopProcessing()
{
    dispatch(effStopProcess);
}

void Vst2PluginInstance::onRestartProcessing()
{
    // A restart is off then on. It leaves activationState and the sample rate and block size as
    // they were.
    dispatch(effMainsChanged, 0, 0);
    dispatch(effMainsChanged, 0, 1);
}

// ---- Programs --------------------------------------------------------------------------------

int32_t Vst2PluginInstance::getProgramCount()
{
    return numPrograms();
}

String Vst2PluginInstance::getProgramName(int32_t index)
{
    // An index outside the bounded program count gives an empty name without asking the plug-in.
    if (index < 0 || index >= numPrograms())
        return String("");
    return readText(effGetProgramNameIndexed, index, kProgramNameBufferSize);
}

int32_t Vst2PluginInstance::getCurrentProgram()
{
    // The answer is narrowed but not range-checked.
    return static_cast<int32_t>(dispatch(effGetProgram));
}

void Vst2PluginInstance::queueProgramChange(int32_t, int32_t)
{
    // Programs of VST 2 change through setCurrentProgram; the host never queues one.
    base::core::abortProcess("Unreachable", __FILE__, __LINE__);
}

void Vst2PluginInstance::setCurrentProgram(int32_t index)
{
    // The index comes from the engine: plug-ins index their program tables with it unchecked.
    if (index < 0 || index >= numPrograms()) {
        StringBuilder text;
        text << "VST 2: program " << index << " does not exist; the plug-in has " << numPrograms();
        logError(text.toString());
        return;
    }
    // The program index goes in the value argument; the index argument stays 0.
    dispatch(effSetProgram, 0, index);
}

// ---- Parameters ------------------------------------------------------------------------------

void Vst2PluginInstance::buildParameterList()
{
    const int32_t count = numParams();
    for (int32_t i = 0; i < count; ++i) {
        // Parameters the plug-in says cannot be automated are left out of the list, except when
        // isMdaPlugin is set, in which case every index up to the bounded count is listed.
        if (!isMdaPlugin && dispatch(effCanBeAutomated, i) == 0)
            continue;
        SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(this, i, i));
        updateParameterInfo(*info);
        addParameter(info);
    }
}

void Vst2PluginInstance::updateParameterInfo(PluginParameterInfo& parameter)
{
    const int32_t index = parameter.pluginIndex;
    // The plug-in writes into a zeroed buffer twice the record's size, and only the record's own
    // bytes are copied out. A refusal therefore leaves properties all zero.
    auto askProperties = [&](VstParameterProperties& properties) {
        alignas(8) uint8_t storage[sizeof(VstParameterProperties) * 2] = {};
        const bool answered = dispatch(effGetParameterProperties, index, 0, storage) == 1;
        std::memcpy(&properties, storage, sizeof(properties));
        return answered;
    };
    auto fieldText = [](const char* field, size_t size) {
        return decodePluginText(field, static_cast<int32_t>(strnlen(field, size)));
    };

    VstParameterProperties properties{};
    String name;
    // The name comes from the properties label first, then from effGetParamName, and last from the
    // "Param <id>" fallback below.
    if (askProperties(properties))
        name = fieldText(properties.label, sizeof(properties.label));
    if (name.isNull() || name.length() == 0)
        name = readText(effGetParamName, index, kParamTextBufferSize);
    // Uses the same rule as buildParameterList, so a parameter refreshed later keeps the flag it
    // was listed with.
    const bool automatable = isMdaPlugin || dispatch(effCanBeAutomated, index) != 0;

    bool toggle = false;
    bool stepped = false;
    int32_t minimum = 0;
    int32_t maximum = 0;
    String category;
    // The properties are asked for again, and flags, integer range and category are taken only
    // when the plug-in answers 1; otherwise they stay false, 0 and empty.
    if (askProperties(properties)) {
        toggle = (properties.flags & kVstParameterIsSwitch) != 0;
        stepped = (properties.flags & kVstParameterUsesIntegerMinMax) != 0;
        minimum = properties.minInteger;
        maximum = properties.maxInteger;
        if ((properties.flags & kVstParameterSupportsDisplayCategory) != 0)
            category = fieldText(properties.categoryLabel, sizeof(properties.categoryLabel));
    }
    const String units = readText(effGetParamLabel, index, kParamTextBufferSize);
    // An empty or null name from both sources becomes, for example, "Param 7" for id 7.
    if (name.isNull() || name.length() == 0) {
        StringBuilder fallback;
        fallback << "Param " << parameter.id;
        name = fallback.toString();
    }
    setParameterInfo(parameter, name, String(""), category, units, false, automatable, toggle, stepped, minimum,
                     maximum, -1.0, -1.0, {});
}

String Vst2PluginInstance::getCurrentParameterValueText(PluginParameterInfo& parameter)
{
    // The display text is the plug-in's own for the current value, so no other value can be
    // rendered (see getParameterValueText).
    return readText(effGetParamDisplay, parameter.pluginIndex, kParamTextBufferSize);
}

String Vst2PluginInstance::getParameterValueText(PluginParameterInfo&, double)
{
    throw PluginException(String("VST 2 does not support converting a normalized value to parameter text"));
}

double Vst2PluginInstance::getParameterNormalizedValue(uint32_t id)
{
    // The id is cast to the plug-in index; getNormalizedParameter range-checks it, so an unknown
    // id reads as 0.
    return getNormalizedParameter(static_cast<int32_t>(id));
}

double Vst2PluginInstance::getParameterNormalizedValueFromText(PluginParameterInfo&, const String&)
{
    throw PluginException(String("VST 2 does not support converting parameter text to a normalized value"));
}

float Vst2PluginInstance::clampedParameterValue(MisbehaviourOnceFlag& onceFlag, const char* call,
                                                const char* verb, int32_t index, float value)
{
    // NaN fails both comparisons, so it falls through to the clamp below along with any
    // out-of-range value.
    if (value >= 0.0f && value <= 1.0f)
        return value;
    // NaN is outside as well and becomes 0, as the instance base's checked values do: neither the
    // engine nor the undo history ever gets one.
    if (!onceFlag.isReported()) {
        StringBuilder text;
        text << call << "(";
        text.appendUInt(static_cast<uint32_t>(index), 10);
        text << ") " << verb << " ";
        if (std::isnan(value))
            text << "nan";
        else if (std::isinf(value))
            text << (value < 0.0f ? "-inf" : "inf");
        else
            text << value;
        text << " which is not normalized (must be between 0 and 1)";
        reportMisbehaviour(onceFlag, text.toString());
    }
    // For example, 1.5 and +inf give 1, while -0.2, -inf and NaN give 0.
    return value > 1.0f ? 1.0f : 0.0f;
}

float Vst2PluginInstance::checkedParameterValue(int32_t index, float value)
{
    // Reads and automation each keep their own once flag, so one misbehaving path does not silence
    // the other's report.
    return clampedParameterValue(parameterOutOfRangeReported, "AudioEffect::getParameter", "returned", index,
                                 value);
}

float Vst2PluginInstance::checkedAutomationValue(int32_t index, float value)
{
    return clampedParameterValue(automationOutOfRangeReported, "audioMasterAutomate", "sent", index, value);
}

float Vst2PluginInstance::getNormalizedParameter(int32_t index)
{
    AEffect* current = effect.load();
    // No effect, no getParameter entry, or an index outside the bounded count gives 0 without
    // calling into the plug-in.
    if (current == nullptr || current->getParameter == nullptr || index < 0 || index >= numParams())
        return 0.0f;
    const float value = vst2PluginCall(0.0f, [&] { return current->getParameter(current, index); });
    return checkedParameterValue(index, value);
}

// ---- Key names -------------------------------------------------------------------------------

String Vst2PluginInstance::getKeyName(int32_t channel, int32_t key)
{
    // Key names are asked for the current program; a negative program answer is sent as 0.
    const intptr_t program = dispatch(effGetProgram);
    // The oversized zeroed buffer keeps a plug-in that writes past the record inside our storage.
    alignas(8) uint8_t storage[sizeof(MidiKeyName) * 2] = {};
    auto* record = reinterpret_cast<MidiKeyName*>(storage);
    record->thisProgramIndex = program > 0 ? static_cast<int32_t>(program) : 0;
    record->thisKeyNumber = key;
    const intptr_t answer = dispatch(effGetMidiKeyName, channel, 0, record);
    // Forcing the terminator at index 63 keeps strcmp and strlen inside the field however the
    // plug-in filled it.
    record->keyName[63] = '\0';
    // Both a zero answer and the text "---" mean the key has no name.
    if (std::strcmp(record->keyName, "---") == 0 || answer == 0)
        return String("");
    return decodePluginText(record->keyName, static_cast<int32_t>(std::strlen(record->keyName)));
}

// ---- Editor ----------------------------------------------------------------------------------

bool Vst2PluginInstance::hasGui()
{
    return (effectFlags() & effFlagsHasEditor) != 0;
}

bool Vst2PluginInstance::attachGuiToWindow()
{
    if (!window)
        return false;
    // An X11 editor given a handle that names no X11 window would hand it to Xlib calls of its own;
    // refuse before the plug-in sees it.
    if (!window->isNativeWindow()) {
        logError(String("VST 2: the editor needs an X11 display; none is open"));
        return false;
    }
    // The window handle travels as a pointer-sized integer in the ptr argument.
    dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<intptr_t>(window->getHandle())));
    // editorOpen gates effEditIdle in onEditorIdle and effEditClose in destroyGui.
    editorOpen = true;
    return true;
}

bool Vst2PluginInstance::getPluginSize(int32_t& width, int32_t& height)
{
    // Zeroing first means a plug-in that leaves rect null reports 0 x 0, which the range test
    // rejects.
    width = 0;
    height = 0;
    ERect* rect = nullptr;
    // The plug-in stores a pointer to its own rectangle through &rect; nothing is copied into our
    // memory.
    dispatch(effEditGetRect, 0, 0, &rect);
    if (rect != nullptr) {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
    }
    // Each side must lie in 10 to 16000. A 0 x 0 answer or a 20000-wide editor is logged and
    // reported as false.
    if (width >= 10 && width <= 16000 && height >= 10 && height <= 16000)
        return true;
    StringBuilder text;
    text << "vstGetGUISize returned invalid size: " << width << ", " << height;
    logError(text.toString());
    return false;
}

void Vst2PluginInstance::setGuiScale(double scale)
{
    // The scale is sent only when viewScalingAtSetUp is set; otherwise the call does nothing.
    if (viewScalingAtSetUp)
        dispatch(effVendorSpecific, kVendorContentScaleIndex, kVendorContentScaleValue, nullptr,
                 static_cast<float>(scale));
}

void Vst2PluginInstance::destroyGui()
{
    if (!window)
        return;
    if (editorOpen) {
        // The flag is cleared before the close call, so onEditorIdle sends no effEditIdle after
        // it. deleteWindow runs whether or not the editor was open.
        editorOpen = false;
        dispatch(effEditClose);
    }
    deleteWindow();
}

int32_t Vst2PluginInstance::vst2KeyCode(int32_t virtualKey)
{
    struct Mapping
    {
        int32_t virtualKey;
        int32_t code;
    };
    static constexpr Mapping kKeys[] = {
        {8, 1},   {9, 2},   {12, 3},  {13, 4},  {16, 54}, {17, 55}, {18, 56}, {19, 5},  {27, 6},
        {32, 7},  {34, 8},  {35, 9},  {36, 10}, {37, 11}, {38, 12}, {39, 13}, {40, 14}, {41, 17},
        {42, 18}, {44, 20}, {45, 21}, {46, 22}, {47, 23}, {106, 34}, {107, 35}, {108, 36}, {109, 37},
        {110, 38}, {111, 39}, {144, 52}, {145, 53},
    };
    // For example, virtual key 100 gives 24 + 4 = 28, and 114 gives 40 + 2 = 42.
    if (virtualKey >= 96 && virtualKey <= 105)
        return 24 + (virtualKey - 96);  // numpad 0-9
    if (virtualKey >= 112 && virtualKey <= 123)
        return 40 + (virtualKey - 112);  // F1-F12
    // The ranges are checked first, then the table is searched in order; a key in neither gives 0.
    for (const Mapping& mapping : kKeys) {
        if (mapping.virtualKey == virtualKey)
            return mapping.code;
    }
    return 0;
}

int32_t Vst2PluginInstance::vst2Modifiers(int32_t modifiers)
{
    // Each input bit maps to one output bit. For example, modifiers 3 (bits 1 and 2) give mask 1 |
    // 8 = 9.
    int32_t mask = 0;
    if ((modifiers & 1) != 0)
        mask |= 1;  // shift
    if ((modifiers & 8) != 0)
        mask |= 2;  // alt
    if ((modifiers & 2) != 0)
        mask |= 8;  // control
    return mask;
}

bool Vst2PluginInstance::onGuiKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    // The modifier mask goes in the float argument, and a nonzero answer means the plug-in used
    // the key.
    return dispatch(effEditKeyDown, character, vst2KeyCode(virtualKey), nullptr,
                    static_cast<float>(vst2Modifiers(modifiers))) != 0;
}

bool Vst2PluginInstance::onGuiKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    return dispatch(effEditKeyUp, character, vst2KeyCode(virtualKey), nullptr,
                    static_cast<float>(vst2Modifiers(modifiers))) != 0;
}

void Vst2PluginInstance::onIdle()
{
    // The base class idles first; effIdle goes out only while needsIdle is set.
    PluginInstance::onIdle();
    if (needsIdle.load())
        dispatch(effIdle);
}

void Vst2PluginInstance::onEditorIdle()
{
    // Editor idle needs both a window and an open editor, so it stops once destroyGui has run.
    if (window && editorOpen)
        dispatch(effEditIdle);
}
