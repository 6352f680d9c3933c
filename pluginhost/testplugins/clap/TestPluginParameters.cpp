/*
 * Holds the test plug-in's fixed parameter table and converts parameter values to display text and
 * back. parameterAt and findParameter look entries up by index or by id, and fillParamInfo copies
 * an entry into a clap_param_info whose cookie points back at that entry. valueToText and
 * textToValue both clamp to the entry's range. Mode and Bypass use name lists, Gain uses two
 * decimals with a " dB" suffix, and the other parameters use rounded integers.
 */
#include "TestPluginParameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "TestPluginModes.h"

namespace zelvor::testplugin {

namespace {

// Flags shared by the counter parameters: the host may read them but not set them, they hold whole
// numbers and they stay out of the user's list.
constexpr uint32_t kReadOnlyCounter = CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN;

// Array order is the index order used by parameterAt, and ids are looked up separately. Mode's
// range 0 to 2 matches the three kModeNames, and Bypass's range 0 to 1 matches the two
// kBypassNames, which valueToText relies on for indexing.
const ParameterDefinition kParameters[kParamCount] = {
    {kParamGain, "Gain", CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE, -24.0, 24.0, 0.0},
    {kParamMode, "Mode", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE, 0.0, 2.0, 0.0},
    {kParamBypass, "Bypass", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE, 0.0, 1.0,
     0.0},
    {kParamAction, "Test action", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN, 0.0, double(kActionLast), 0.0},
    {kParamPoolTasks, "Pool tasks", kReadOnlyCounter, 0.0, 1000000.0, 0.0},
    {kParamCallbacks, "Main-thread callbacks", kReadOnlyCounter, 0.0, 1000000.0, 0.0},
    {kParamMenuKinds, "Context menu kinds", kReadOnlyCounter, -1.0, 999999999.0, 0.0},
    {kParamMenuPerformed, "Context menu action", kReadOnlyCounter, -1.0, 4294967295.0, -1.0},
    {kParamMenuResult, "Context menu result", kReadOnlyCounter, 0.0, double(kMaxMenuNesting), 0.0},
};

constexpr const char* kModeNames[] = {"Clean", "Warm", "Hot"};
constexpr const char* kBypassNames[] = {"Off", "On"};

// Cuts the text to capacity - 1 bytes and always NUL-terminates. For example, "Warm" into 3 bytes
// gives "Wa". A cut still returns true; only a null buffer or zero capacity fails.
bool copyText(std::string_view text, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return false;
    size_t length = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return true;
}

// Reads a number in the "C" format whatever the process locale.
bool parseNumber(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // from_chars neither skips spaces nor accepts a leading '+', so the spaces are stripped first
    // and "+3" is refused.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) return false;
    std::string_view rest(result.ptr, size_t(text.data() + text.size() - result.ptr));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // After the number, only spaces and then an exact "dB" may follow. "3.5 dB" and "3.5dB" pass,
    // while "3.5 db" fails.
    return rest.empty() || rest == "dB";
}

}  // namespace

const ParameterDefinition* parameterAt(uint32_t index) {
    return index < kParamCount ? &kParameters[index] : nullptr;
}

// Linear search, so ids need not match their index.
const ParameterDefinition* findParameter(uint32_t id) {
    for (const auto& definition : kParameters)
        if (definition.id == id) return &definition;
    return nullptr;
}

void fillParamInfo(const ParameterDefinition& definition, clap_param_info& info) {
    // Zeroes every field not set below, including the rest of the text buffers.
    std::memset(&info, 0, sizeof info);
    info.id = definition.id;
    info.flags = definition.flags;
    info.cookie = const_cast<ParameterDefinition*>(&definition);
    copyText(definition.name, info.name, sizeof info.name);
    // Only Gain and Mode get the module "Main"; the others get an empty module.
    copyText(definition.id == kParamGain || definition.id == kParamMode ? "Main" : "", info.module, sizeof info.module);
    info.min_value = definition.minValue;
    info.max_value = definition.maxValue;
    info.default_value = definition.defaultValue;
}

// Refuses unknown ids and NaN.
bool valueToText(uint32_t id, double value, char* buffer, uint32_t capacity) {
    const ParameterDefinition* definition = findParameter(id);
    if (definition == nullptr || std::isnan(value)) return false;
    // Clamping first keeps the name lookups in range: a Mode value of 7 becomes 2 and prints
    // "Hot". Infinities are clamped the same way.
    value = std::clamp(value, definition->minValue, definition->maxValue);
    if (id == kParamMode) return copyText(kModeNames[int(std::lround(value))], buffer, capacity);
    // Anything at or above 0.5 reads as "On".
    if (id == kParamBypass) return copyText(kBypassNames[value >= 0.5 ? 1 : 0], buffer, capacity);
    char text[64];
    // Writes are capped at 56 of the 64 bytes, which leaves room for the " dB" appended to Gain.
    // Gain 3.14159 prints "3.14 dB"; a counter at 2.6 prints "3".
    std::to_chars_result result = id == kParamGain
                                      ? std::to_chars(text, text + 56, value, std::chars_format::fixed, 2)
                                      : std::to_chars(text, text + 56, std::llround(value));
    if (result.ec != std::errc()) return false;
    std::string_view number(text, size_t(result.ptr - text));
    if (id != kParamGain) return copyText(number, buffer, capacity);
    // The suffix is written just after the digits without a NUL; the view below is given the added
    // length instead.
    std::memcpy(result.ptr, " dB", 3);
    return copyText(std::string_view(text, number.size() + 3), buffer, capacity);
}

// Mode and Bypass names are tried first, exactly and case-sensitively, so "warm" falls through to
// number parsing and fails. Numbers work for every id and are clamped, so Gain "30 dB" gives 24
// and Bypass "1" gives 1.
bool textToValue(uint32_t id, const char* text, double& value) {
    const ParameterDefinition* definition = findParameter(id);
    if (definition == nullptr || text == nullptr) return false;
    // Reads at most 255 bytes, so a text with no NUL is still bounded.
    std::string_view view(text, strnlen(text, 255));
    const char* const* names = id == kParamMode ? kModeNames : id == kParamBypass ? kBypassNames : nullptr;
    // The count is only used when names is set; for other ids the value 2 is never read.
    size_t nameCount = id == kParamMode ? 3 : 2;
    if (names != nullptr) {
        for (size_t i = 0; i < nameCount; ++i) {
            if (view == names[i]) {
                value = double(i);
                return true;
            }
        }
    }
    double parsed = 0;
    // from_chars can parse "nan", which is refused here rather than clamped.
    if (!parseNumber(view, parsed) || std::isnan(parsed)) return false;
    value = std::clamp(parsed, definition->minValue, definition->maxValue);
    return true;
}

}  // namespace zelvor::testplugin
