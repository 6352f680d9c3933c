// The lab plug-ins (see TestPluginLab.h and the lab list in TestPluginModes.h).
#include "TestPluginLab.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "TestPluginModes.h"
#include "clap/abi/Events.h"
#include "clap/abi/PluginFeatures.h"
#include "clap/abi/ext/AudioPorts.h"
#include "clap/abi/ext/FlushEvents.h"
#include "clap/abi/ext/NotePorts.h"
#include "clap/abi/ext/ParamIndication.h"
#include "clap/abi/ext/Params.h"
#include "clap/abi/ext/ParamsOrigin.h"
#include "clap/abi/ext/Render.h"
#include "clap/abi/ext/VoiceInfo.h"

namespace zelvor::testplugin {

namespace {

// Each lab plug-in id picks one scenario. Lab gets every extension; the others get only note
// ports, plus audio ports (ManyPorts) or voice info (Voices84), with their own answers.
enum class Scenario { Lab, DialectMidiMpe, DialectMidi, DialectNone, NoNotePorts, ManyPorts, Voices84 };

// A null-terminated feature list shared by every lab descriptor.
const char* const kLabFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};

// createLabPlugin hands each plug-in a pointer to the descriptor inside this static table, so the
// descriptor outlives every plug-in object.
struct LabEntry {
    clap_plugin_descriptor descriptor;
    Scenario scenario;
};

// Only id and name differ between lab descriptors; the URL fields are empty strings.
constexpr clap_plugin_descriptor describe(const char* id, const char* name) {
    return clap_plugin_descriptor{CLAP_VERSION, id, name, kVendor, "", "", "", kVersion, "Lab plug-in", kLabFeatures};
}

// The order here is the lab index of labPluginDescriptor; createLabPlugin takes the first entry
// whose id matches.
const LabEntry kLabEntries[] = {
    {describe(kLabId, "Test Lab"), Scenario::Lab},
    {describe(kLabDialectMidiMpeId, "Test Lab MIDI MPE"), Scenario::DialectMidiMpe},
    {describe(kLabDialectMidiId, "Test Lab MIDI"), Scenario::DialectMidi},
    {describe(kLabDialectNoneId, "Test Lab No Dialect"), Scenario::DialectNone},
    {describe(kLabNoNotePortsId, "Test Lab No Note Ports"), Scenario::NoNotePorts},
    {describe(kLabManyPortsId, "Test Lab Many Ports"), Scenario::ManyPorts},
    {describe(kLabVoices84Id, "Test Lab Voices"), Scenario::Voices84},
};

// One row of the parameter table, addressed by index; ids may repeat between rows.
struct LabParameter {
    uint32_t id;
    const char* name;
    uint32_t flags;
    double min;
    double max;
    double defaultValue;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// By plug-in index; a null name marks an index whose get_info fails.
const LabParameter kLabParameters[kLabParamCount] = {
    {kLabParamDuplicate, "Seven", CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0, 0.25},
    {kLabParamDuplicate, "Seven again", CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0, 0.0},
    {kLabParamDuplicate, "Seven thrice", CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0, 0.0},
    {kLabParamToggle, "Toggle", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0, 1.0},
    {kLabParamWide, "Wide steps", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY, -10.0, 100.0,
     0.0},
    {kLabParamFlat, "Flat", CLAP_PARAM_IS_MODULATABLE, 5.0, 5.0, 5.0},
    {kLabParamHuge, "Huge", CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, -1e12, 1e12, 5e11},
    {kLabParamBypass, "Bypass", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS, 0.0, 1.0, 0.0},
    {0, nullptr, 0, 0.0, 0.0, 0.0},
    {kLabParamPoly, "Pol\xFF",
     CLAP_PARAM_IS_MODULATABLE | CLAP_PARAM_IS_MODULATABLE_PER_KEY | CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, 0.0, 1.0,
     0.5},
    {kLabParamNaN, "Not a range", 0, kNaN, kNaN, kNaN},
};

// Returns the first row with this id whose name is non-null, so id 7 finds index 0 ("Seven") and
// the failing index 8 is never found.
const LabParameter* labParameter(uint32_t id) {
    for (const LabParameter& parameter : kLabParameters)
        if (parameter.name != nullptr && parameter.id == id) return &parameter;
    return nullptr;
}

// Owns the clap_plugin table whose plugin_data points back to this object; every callback recovers
// the object through from(), and destroy deletes it.
class LabPlugin {
public:
    // The callbacks are captureless lambdas, so they convert to the plain function pointers the
    // table needs.
    LabPlugin(const clap_host* host, const clap_plugin_descriptor* descriptor, Scenario scenario)
        : host_(host), scenario_(scenario) {
        plugin_.desc = descriptor;
        plugin_.plugin_data = this;
        plugin_.init = [](const clap_plugin*) noexcept { return true; };
        plugin_.destroy = [](const clap_plugin* p) noexcept { delete from(p); };
        plugin_.activate = [](const clap_plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames) noexcept {
            char line[96];
            // %g prints a rate of 48000.0 as "48000", giving "activate 48000 512 512".
            std::snprintf(line, sizeof line, "activate %g %u %u", rate, minFrames, maxFrames);
            from(p)->note(line);
            return true;
        };
        plugin_.deactivate = [](const clap_plugin* p) noexcept { from(p)->note("deactivate"); };
        plugin_.start_processing = [](const clap_plugin* p) noexcept {
            from(p)->note("start_processing");
            return true;
        };
        plugin_.stop_processing = [](const clap_plugin* p) noexcept {
            LabPlugin* self = from(p);
            self->note("stop_processing");
            // Only once flushOnStop has handed over a host params table does stopping call its
            // request_flush, with the host pointer kept from construction.
            if (self->hostParams_ != nullptr) self->hostParams_->request_flush(self->host_);
        };
        plugin_.reset = [](const clap_plugin*) noexcept {};
        // Processing does nothing and always asks to continue.
        plugin_.process = [](const clap_plugin*, const clap_process*) noexcept -> clap_process_status {
            return CLAP_PROCESS_CONTINUE;
        };
        plugin_.get_extension = &getExtension;
        plugin_.on_main_thread = [](const clap_plugin*) noexcept {};
        // Values are held by index, so the three rows sharing id 7 keep three separate values.
        for (uint32_t i = 0; i < kLabParamCount; ++i) values_[i] = kLabParameters[i].defaultValue;
    }

    const clap_plugin* plugin() const { return &plugin_; }

private:
    // Takes a void pointer so the journal callbacks, which receive the plug-in untyped, can use it
    // too.
    static LabPlugin* from(const void* plugin) {
        return static_cast<LabPlugin*>(static_cast<const clap_plugin*>(plugin)->plugin_data);
    }

    void note(const std::string& line) {
        journal_ += line;
        journal_ += '\n';
    }

    bool isLab() const { return scenario_ == Scenario::Lab; }

    // The tables are function-local statics shared by every lab instance; per-plug-in state is
    // reached through from(p). Journal and note ports are offered in every scenario, audio ports
    // and their activation only for Lab and ManyPorts, voice info only for Lab and Voices84, and
    // everything else only for Lab.
    static const void* getExtension(const clap_plugin* p, const char* id) noexcept {
        static const LabJournal journal = {
            [](const void* plugin, char* buffer, uint32_t capacity) noexcept -> uint32_t {
                const std::string& text = from(plugin)->journal_;
                if (buffer != nullptr && capacity > 0)
                    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), capacity));
                return uint32_t(text.size());
            },
            [](const void* plugin) noexcept { from(plugin)->journal_.clear(); },
            [](const void* plugin, const void* hostParams) noexcept {
                from(plugin)->hostParams_ = static_cast<const clap_host_params*>(hostParams);
            }};
        static const clap_plugin_note_ports notePorts = {&notePortsCount, &notePortsGet};
        static const clap_plugin_audio_ports audioPorts = {&audioPortsCount, &audioPortsGet};
        static const clap_plugin_audio_ports_activation activation = {
            [](const clap_plugin*) noexcept { return false; }, &setActive};
        static const clap_plugin_voice_info voiceInfo = {&voiceInfoGet};
        // The first entry answers false; set journals the mode as an integer, e.g. "render 0".
        static const clap_plugin_render render = {[](const clap_plugin*) noexcept { return false; },
                                                  [](const clap_plugin* plugin, clap_plugin_render_mode mode) noexcept {
                                                      from(plugin)->note("render " + std::to_string(mode));
                                                      return true;
                                                  }};
        // The sixth entry of the params table is left null.
        static const clap_plugin_params params = {&paramsCount,       &paramsGetInfo,     &paramsGetValue,
                                                  &paramsValueToText, &paramsTextToValue, nullptr};
        // Only kLabParamHuge has an origin, 0.0; every other id answers false and leaves value
        // untouched.
        static const clap_plugin_params_origin origin = {
            [](const clap_plugin*, clap_id param, double* value) noexcept {
                if (param != kLabParamHuge) return false;
                *value = 0.0;
                return true;
            }};
        static const clap_plugin_param_indication indication = {&setMapping, &setAutomation};
        static const clap_plugin_flush_events flushEvents = {&flush};

        LabPlugin* self = from(p);
        // Checked before building the string, since constructing a std::string from a null pointer
        // is undefined.
        if (id == nullptr) return nullptr;
        const std::string name = id;
        const bool lab = self->isLab();
        if (name == kLabJournalExtension) return &journal;
        if (name == CLAP_EXT_NOTE_PORTS) return &notePorts;
        if (name == CLAP_EXT_AUDIO_PORTS && (lab || self->scenario_ == Scenario::ManyPorts)) return &audioPorts;
        if (name == CLAP_EXT_AUDIO_PORTS_ACTIVATION && (lab || self->scenario_ == Scenario::ManyPorts))
            return &activation;
        if (name == CLAP_EXT_VOICE_INFO && (lab || self->scenario_ == Scenario::Voices84)) return &voiceInfo;
        // Non-Lab scenarios offer nothing beyond the tables above.
        if (!lab) return nullptr;
        if (name == CLAP_EXT_RENDER) return &render;
        if (name == CLAP_EXT_PARAMS) return &params;
        if (name == CLAP_EXT_PARAMS_ORIGIN) return &origin;
        if (name == CLAP_EXT_PARAM_INDICATION) return &indication;
        if (name == CLAP_EXT_FLUSH_EVENTS) return &flushEvents;
        return nullptr;
    }

    // NoNotePorts offers the extension but reports zero ports; the others report one input and no
    // outputs.
    static uint32_t notePortsCount(const clap_plugin* p, bool isInput) noexcept {
        return from(p)->scenario_ == Scenario::NoNotePorts ? 0 : isInput ? 1 : 0;
    }

    static bool notePortsGet(const clap_plugin* p, uint32_t index, bool isInput, clap_note_port_info* info) noexcept {
        // Only input index 0 exists.
        if (index != 0 || !isInput) return false;
        // Zeroing first gives id 0 and flags 0; in DialectMidi the preferred dialect stays 0 from
        // here.
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->name, "Notes");
        // DialectNone supports no dialect yet names MIDI as preferred. The default case covers
        // Lab, NoNotePorts, ManyPorts and Voices84.
        switch (from(p)->scenario_) {
        case Scenario::DialectMidiMpe:
            info->supported_dialects = CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE;
            info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
            break;
        case Scenario::DialectMidi:
            info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
            break;
        case Scenario::DialectNone:
            info->supported_dialects = 0;
            info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
            break;
        default:
            info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
            break;
        }
        return true;
    }

    static uint32_t audioPortsCount(const clap_plugin* p, bool isInput) noexcept {
        // ManyPorts: kLabManyPortsCount inputs and no outputs; every other scenario reports 4
        // inputs and 1 output.
        if (from(p)->scenario_ == Scenario::ManyPorts) return isInput ? kLabManyPortsCount : 0;
        return isInput ? 4 : 1;
    }

    static bool audioPortsGet(const clap_plugin* p, uint32_t index, bool isInput, clap_audio_port_info* info) noexcept {
        // Zeroing first means even a refused index leaves info zeroed, with id set to index and no
        // in-place pair.
        std::memset(info, 0, sizeof *info);
        info->in_place_pair = CLAP_INVALID_ID;
        info->id = index;
        if (from(p)->scenario_ == Scenario::ManyPorts) {
            if (!isInput || index >= kLabManyPortsCount) return false;
            std::snprintf(info->name, sizeof info->name, "Mono %u", index);
            info->channel_count = 1;
            return true;
        }
        if (!isInput) {
            if (index != 0) return false;
            std::strcpy(info->name, "Out");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            return true;
        }
        // Index 2 falls to default and fails although the count says 4; In B carries the main flag
        // like In A.
        switch (index) {
        case 0:
            std::strcpy(info->name, "In A");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            return true;
        case 1:
            std::strcpy(info->name, "In B");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            return true;
        case 3:
            std::strcpy(info->name, "In D");
            info->channel_count = 1;
            return true;
        default:
            return false;
        }
    }

    // Journals every request, e.g. "set_active in 1 0 32", and then refuses only input index 3 of
    // Lab; ManyPorts accepts every index.
    static bool setActive(const clap_plugin* p, bool isInput, uint32_t index, bool active, uint32_t sampleSize) noexcept {
        char line[96];
        std::snprintf(line, sizeof line, "set_active %s %u %d %u", isInput ? "in" : "out", index, active ? 1 : 0,
                      sampleSize);
        from(p)->note(line);
        return !(from(p)->isLab() && isInput && index == 3);
    }

    static bool voiceInfoGet(const clap_plugin* p, clap_voice_info* info) noexcept {
        // Voices84 answers {8, 4, overlapping notes}; Lab answers {0, 0, 0}. Both succeed.
        if (from(p)->scenario_ == Scenario::Voices84) {
            *info = clap_voice_info{8, 4, CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES};
        } else {
            *info = clap_voice_info{0, 0, 0};
        }
        return true;
    }

    static uint32_t paramsCount(const clap_plugin*) noexcept { return kLabParamCount; }

    // Fails for an index of 11 or more and for index 8. snprintf with "%s" cuts a long name to the
    // buffer and always ends it with a NUL.
    static bool paramsGetInfo(const clap_plugin*, uint32_t index, clap_param_info* info) noexcept {
        if (index >= kLabParamCount || kLabParameters[index].name == nullptr) return false;
        const LabParameter& parameter = kLabParameters[index];
        std::memset(info, 0, sizeof *info);
        info->id = parameter.id;
        info->flags = parameter.flags;
        std::snprintf(info->name, sizeof info->name, "%s", parameter.name);
        info->min_value = parameter.min;
        info->max_value = parameter.max;
        info->default_value = parameter.defaultValue;
        return true;
    }

    // The first matching row wins, so id 7 always answers values_[0]. Nothing in this class writes
    // values_ after construction, so the answers are the defaults.
    static bool paramsGetValue(const clap_plugin* p, clap_id id, double* value) noexcept {
        for (uint32_t i = 0; i < kLabParamCount; ++i) {
            if (kLabParameters[i].name != nullptr && kLabParameters[i].id == id) {
                *value = from(p)->values_[i];
                return true;
            }
        }
        return false;
    }

    // Fails for an unknown id or a zero capacity. The toggle reads 0.5 as "On" and 0.49 as "Off";
    // others print with %g, e.g. 40 gives "v=40" and 1e12 gives "v=1e+12".
    static bool paramsValueToText(const clap_plugin*, clap_id id, double value, char* buffer,
                                  uint32_t capacity) noexcept {
        if (labParameter(id) == nullptr || capacity == 0) return false;
        if (id == kLabParamToggle)
            std::snprintf(buffer, capacity, "%s", value >= 0.5 ? "On" : "Off");
        else
            std::snprintf(buffer, capacity, "v=%g", value);
        return true;
    }

    // The whole text must be a number: "12" passes, "12 dB" stops at the space and fails, and ""
    // fails because end stays at text. The parsed value is not clamped to the parameter's range.
    static bool paramsTextToValue(const clap_plugin*, clap_id id, const char* text, double* value) noexcept {
        if (labParameter(id) == nullptr || text == nullptr) return false;
        char* end = nullptr;
        const double parsed = std::strtod(text, &end);
        if (end == text || *end != '\0') return false;
        *value = parsed;
        return true;
    }

    // Journals lines such as "mapping 13 1 255,10,20,30 label desc", cut at 511 characters by
    // snprintf.
    static void setMapping(const clap_plugin* p, clap_id id, bool mapped, const clap_color* color, const char* label,
                           const char* description) noexcept {
        char line[512];
        std::snprintf(line, sizeof line, "mapping %u %d %u,%u,%u,%u %s %s", id, mapped ? 1 : 0, color->alpha,
                      color->red, color->green, color->blue, label, description);
        from(p)->note(line);
    }

    // Journals lines such as "automation 13 2 255,1,2,3".
    static void setAutomation(const clap_plugin* p, clap_id id, uint32_t state, const clap_color* color) noexcept {
        char line[128];
        std::snprintf(line, sizeof line, "automation %u %u %u,%u,%u,%u", id, state, color->alpha, color->red,
                      color->green, color->blue);
        from(p)->note(line);
    }

    // Journals "flush" first, then pushes, all at time 0: a gesture begin for kLabParamWide, value
    // 40 for kLabParamWide (inside its -10..100 range), value 40 for id 99 (which no row has), and
    // a note-on. try_push results are ignored.
    static void flush(const clap_plugin* p, const clap_input_events*, const clap_output_events* out) noexcept {
        from(p)->note("flush");
        clap_event_param_gesture gesture{};
        // Header order: size, time 0, space, type, flags 0.
        gesture.header = {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
        gesture.param_id = kLabParamWide;
        out->try_push(out, &gesture.header);
        for (clap_id id : {uint32_t(kLabParamWide), uint32_t(99)}) {
            clap_event_param_value value{};
            value.header = {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            value.param_id = id;
            // The -1 fields are the CLAP wildcards, so the value applies to every note, port,
            // channel and key.
            value.note_id = -1;
            value.port_index = -1;
            value.channel = -1;
            value.key = -1;
            value.value = 40.0;
            out->try_push(out, &value.header);
        }
        // Apart from key 60, the zero-initialisation leaves note id, port, channel and velocity at
        // 0.
        clap_event_note noteOn{};
        noteOn.header = {sizeof noteOn, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
        noteOn.key = 60;
        out->try_push(out, &noteOn.header);
    }

    // Zero-initialised, so every entry stays null until the constructor sets it.
    clap_plugin plugin_{};
    const clap_host* host_;
    Scenario scenario_;
    double values_[kLabParamCount] = {};
    std::string journal_;
    // Null until the test calls the journal's flushOnStop.
    const clap_host_params* hostParams_ = nullptr;
};

}  // namespace

uint32_t labPluginCount() { return uint32_t(std::size(kLabEntries)); }

// Any index past the table answers null.
const clap_plugin_descriptor* labPluginDescriptor(uint32_t index) {
    return index < std::size(kLabEntries) ? &kLabEntries[index].descriptor : nullptr;
}

// pluginId must not be null for strcmp. The new object is released only through its destroy; init
// is not called here.
const clap_plugin* createLabPlugin(const clap_host* host, const char* pluginId) {
    for (const LabEntry& entry : kLabEntries) {
        if (std::strcmp(entry.descriptor.id, pluginId) == 0)
            return (new LabPlugin(host, &entry.descriptor, entry.scenario))->plugin();
    }
    return nullptr;
}

}  // namespace zelvor::testplugin
