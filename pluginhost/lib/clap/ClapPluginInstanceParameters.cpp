// Parameters of a CLAP instance: the scan of clap.params into PluginParameterInfo records, value
// texts both ways, normalised values, the engine's mapping and automation colours for the
// plug-in's param-indication extension, and the host tables "clap.params",
// "clap.params-origin/1" and "clap.param-hovered/1".
//
// Everything the plug-in hands over is bounded: texts are read up to the end of the buffer the
// host gave, the parameter count up to kMaxClapParameters, value names up to 51 per parameter,
// ranges are converted to int32 with saturation, and a range that is empty, reversed or not
// finite normalises to 0.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/TextEncoding.h"
#include "base/core/Thread.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "protocol/AllNotifications.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// This is the buffer size given to value_to_text for a value text.
constexpr uint32_t kValueTextSize = 256;
// Stepped value names get a smaller buffer, so longer names arrive cut by the plug-in.
constexpr uint32_t kValueNameSize = 32;
// This caps the number of names per stepped parameter. With a minimum of 0 it covers the steps 0
// to 50.
constexpr int kMaxValueNames = 51;

// Events the plug-in pushes during a flush of an inactive instance: at most this large each
// and this much in all, so a plug-in that keeps pushing cannot make the host allocate without
// bound.
constexpr uint32_t kMaxFlushEventSize = 1024;
// This is 1 MiB in total for all events of one flush.
constexpr size_t kMaxFlushStorage = 1u << 20;

// A text the plug-in wrote into a buffer of capacity bytes: up to the first NUL or the end of
// the buffer, whichever comes first; the null String when it is not valid UTF-8.
String boundedUtf8(const char* text, size_t capacity)
{
    // This reads the same bounds as boundedName, but accepts only UTF-8.
    const void* end = std::memchr(text, 0, capacity);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : capacity;
    // Empty text and text that is not valid UTF-8 both give the null String. Callers turn it into
    // "" or keep it as an empty value name.
    if (length == 0)
        return String();
    try {
        // The String constructor throws on invalid UTF-8. The exception is caught here, so a bad
        // text gives the null String instead of leaving the host's code.
        return String(text, static_cast<int32_t>(length), base::core::TextEncoding::UTF8);
    } catch (const base::core::Exception&) {
        return String();
    }
}

// A name field: UTF-8, else Latin-1, so one badly encoded name neither ends a scan nor loses
// its parameter.
String boundedName(const char* text, size_t capacity)
{
    const void* end = std::memchr(text, 0, capacity);
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : capacity;
    return PluginInstance::decodePluginText(text, static_cast<int32_t>(length));
}

// Truncation toward zero that saturates at the ends of int32 (NaN gives 0).
int32_t saturatingInt32(double value)
{
    // Examples: 3e9 gives INT32_MAX, -2.7 gives -2, and -inf gives INT32_MIN.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

ClapPluginInstance::ClapParamRecord recordOf(const clap_param_info& info)
{
    // The record keeps id, flags, cookie and range, but not the name. The name is read again when
    // a parameter is updated.
    return ClapPluginInstance::ClapParamRecord{info.id,        info.flags,     info.cookie,
                                               info.min_value, info.max_value, info.default_value};
}

clap_color opaqueColor(int16_t red, int16_t green, int16_t blue)
{
    // Each component is narrowed to eight bits, so only 0..255 pass through unchanged. Alpha is
    // always 255.
    return clap_color{255, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
}

// The (always empty) input list handed to a flush.
const clap_input_events kNoInputEvents = {
    nullptr, [](const clap_input_events*) noexcept -> uint32_t { return 0; },
    [](const clap_input_events*, uint32_t) noexcept -> const clap_event_header* { return nullptr; }};

// The output list of a flush: copies of the pushed events, in order (main thread only).
class FlushOutputEvents
{
public:
    FlushOutputEvents()
    {
        // The initial reserve covers a typical flush without reallocating.
        mStorage.reserve(4096);
        mOffsets.reserve(128);
    }

    const clap_output_events* list() const { return &mList; }
    size_t count() const { return mOffsets.size(); }
    const clap_event_header& at(size_t index) const
    {
        // The returned reference points into mStorage. A later push can reallocate the storage, so
        // events are only read after the flush has returned.
        return *reinterpret_cast<const clap_event_header*>(mStorage.data() + mOffsets[index]);
    }

private:
    // The plug-in calls this through mList. ctx leads back to this object.
    static bool tryPush(const clap_output_events* list, const clap_event_header* event) noexcept
    {
        if (list == nullptr || event == nullptr)
            return false;
        auto& self = *static_cast<FlushOutputEvents*>(list->ctx);
        const uint32_t size = event->size;
        // An event smaller than a header, larger than 1024 bytes, or one that would take the
        // storage past 1 MiB is refused with false. The plug-in sees the push fail.
        if (size < sizeof(clap_event_header) || size > kMaxFlushEventSize ||
            self.mStorage.size() + size > kMaxFlushStorage)
            return false;
        // Each copy starts on an 8-byte boundary so that its double fields are aligned.
        const size_t offset = (self.mStorage.size() + 7) & ~static_cast<size_t>(7);
        // If resize or push_back throws, for example on allocation failure, the push fails with
        // false instead of throwing out of the noexcept callback into the plug-in.
        try {
            self.mStorage.resize(offset + size);
            self.mOffsets.push_back(offset);
        } catch (...) {
            return false;
        }
        // The copy is made only after resize has succeeded, so offset + size lies within the
        // storage.
        std::memcpy(self.mStorage.data() + offset, event, size);
        return true;
    }

    std::vector<unsigned char> mStorage;
    std::vector<size_t> mOffsets;
    // ctx points at this object, so the list stays valid only as long as this object does not
    // move. It lives as a local for the length of one flush.
    clap_output_events mList{this, &FlushOutputEvents::tryPush};
};

// These tables are shared by all instances. Each callback finds its instance through the host
// pointer.
const clap_host_params kHostParams = {&ClapPluginInstance::clapParamsRescan, &ClapPluginInstance::clapParamsClear,
                                      &ClapPluginInstance::clapParamsRequestFlush};
const clap_host_params_origin kHostParamsOrigin = {&ClapPluginInstance::clapParamsOriginChanged};
const clap_host_param_hovered kHostParamHovered = {&ClapPluginInstance::clapParamHoveredUpdate};

}  // namespace

const void* ClapPluginInstance::parametersHostExtension(const char* id)
{
    // A null id gives nullptr, as does any id not handled below.
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kHostParams;
    if (std::strcmp(id, CLAP_EXT_PARAMS_ORIGIN) == 0)
        return &kHostParamsOrigin;
    if (std::strcmp(id, CLAP_EXT_PARAM_HOVERED) == 0)
        return &kHostParamHovered;
    return nullptr;
}

bool ClapPluginInstance::hasUsableParamsExtension()
{
    queryExtensions();
    const clap_plugin_params* params = paramsExtension;
    // All five functions must be present. flush is not required here, since
    // flushParametersWhileInactive checks for it itself.
    return clapPlugin != nullptr && params != nullptr && params->count != nullptr && params->get_info != nullptr &&
           params->get_value != nullptr && params->value_to_text != nullptr && params->text_to_value != nullptr;
}

double ClapPluginInstance::normalizeParameterValue(const ClapParamRecord& info, double value)
{
    const double min = info.min_value;
    const double max = info.max_value;
    // A zero-width range gives 0 and avoids the division.
    if (min == max)
        return 0.0;
    // Example: min -12, max 12 and value 0 give 0.5. A value of 20 gives 1.333, which is clamped
    // to 1.
    const double normalized = (value - min) / (max - min);
    // NaN arises from a NaN value or bound, or from infinite bounds. For example, min -inf with
    // max 0 gives inf/inf, which is NaN, so the result is 0.
    if (std::isnan(normalized))
        return 0.0;
    return std::clamp(normalized, 0.0, 1.0);
}

// This is a bounds-checked index into the records of the last scan, where the index is the
// plug-in's parameter index.
const ClapPluginInstance::ClapParamRecord* ClapPluginInstance::getClapParamRecord(int32_t pluginIndex) const
{
    if (pluginIndex < 0 || static_cast<size_t>(pluginIndex) >= clapParamInfos.size())
        return nullptr;
    return &clapParamInfos[static_cast<size_t>(pluginIndex)];
}

// This does the same over processParamInfos, the copy that buildParameterList makes at the end of
// each scan.
const ClapPluginInstance::ClapParamRecord* ClapPluginInstance::getProcessParamRecord(int32_t pluginIndex) const
{
    if (pluginIndex < 0 || static_cast<size_t>(pluginIndex) >= processParamInfos.size())
        return nullptr;
    return &processParamInfos[static_cast<size_t>(pluginIndex)];
}

bool ClapPluginInstance::findClapParamRecord(clap_id id, ClapParamRecord& info)
{
    // The fast path is the parameter list, when it is valid and holds the id.
    if (parameterListValid) {
        if (const PluginParameterInfo* parameter = findParameterById(id)) {
            if (const ClapParamRecord* record = getClapParamRecord(parameter->pluginIndex)) {
                info = *record;
                return true;
            }
        }
    }
    // Not (or not yet) in the list: the records of the last scan, then the plug-in itself.
    for (const ClapParamRecord& record : clapParamInfos) {
        if (record.id == id) {
            info = record;
            return true;
        }
    }
    const clap_plugin* plugin = clapPlugin;
    const clap_plugin_params* params = paramsExtension;
    // The last resort asks the plug-in itself, with at most kMaxClapParameters get_info calls. The
    // first parameter with the id wins.
    const uint32_t count =
        std::min(callOnMainThread(0u, [&] { return params->count(plugin); }), kMaxClapParameters);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info candidate{};
        if (callOnMainThread(false, [&] { return params->get_info(plugin, i, &candidate); }) && candidate.id == id) {
            info = recordOf(candidate);
            return true;
        }
    }
    return false;
}

void ClapPluginInstance::buildParameterList()
{
    // Without a usable params extension, the list is left as it is.
    if (!hasUsableParamsExtension())
        return;
    const clap_plugin* plugin = clapPlugin;
    const clap_plugin_params* params = paramsExtension;
    uint32_t count = callOnMainThread(0u, [&] { return params->count(plugin); });
    if (count > kMaxClapParameters) {
        StringBuilder line;
        line << "Plugin " << getProductName() << " reports more parameter than Zelvor can manage: ";
        line.appendUInt(count);
        line << ". Shrinking the parameter count to: ";
        line.appendUInt(kMaxClapParameters);
        logError(line.toString());
        count = kMaxClapParameters;
    }
    // There is one default record per index, so a record's position always equals the plug-in
    // index. An index whose get_info fails keeps the default record and gets no parameter.
    clapParamInfos.assign(count, ClapParamRecord{});
    // With a duplicate id, the record is still stored at its index, but only the first index with
    // that id becomes a parameter.
    std::unordered_set<clap_id> seen;
    seen.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info record{};
        if (!callOnMainThread(false, [&] { return params->get_info(plugin, i, &record); }))
            continue;
        clapParamInfos[i] = recordOf(record);
        const clap_id id = record.id;
        if (!seen.insert(id).second) {
            StringBuilder message;
            message << "The param id ";
            message.appendUInt(id);
            message << " is not unique";
            reportMisbehaviour(duplicateParamIdReported, message.toString());
            continue;
        }
        SmartPtr<PluginParameterInfo> parameter(
            new PluginParameterInfo(this, static_cast<int32_t>(i), static_cast<int32_t>(id)));
        // The info read above is passed as the fallback, so a failing second get_info in
        // updateParameterInfoFrom still uses it.
        updateParameterInfoFrom(*parameter, &record);
        addParameter(parameter);
    }
    // A scan runs while no audio thread processes the instance (creation, restart).
    processParamInfos = clapParamInfos;
}

void ClapPluginInstance::updateParameterInfo(PluginParameterInfo& parameter)
{
    // Without a fallback, a failing get_info falls back to the stored record and the parameter's
    // current name.
    updateParameterInfoFrom(parameter, nullptr);
}

void ClapPluginInstance::updateParameterInfoFrom(PluginParameterInfo& parameter, const clap_param_info* fallback)
{
    if (!hasUsableParamsExtension())
        return;
    // The index must lie within the records of the last scan before the reference below is taken.
    if (getClapParamRecord(parameter.pluginIndex) == nullptr)
        return;
    ClapParamRecord& stored = clapParamInfos[static_cast<size_t>(parameter.pluginIndex)];
    const clap_plugin* plugin = clapPlugin;
    const clap_plugin_params* params = paramsExtension;
    clap_param_info info{};
    const uint32_t index = static_cast<uint32_t>(parameter.pluginIndex);
    // The info is read again so that the plug-in's latest range and flags are used. On success the
    // stored record is updated too.
    if (callOnMainThread(false, [&] { return params->get_info(plugin, index, &info); })) {
        stored = recordOf(info);
    } else if (fallback != nullptr) {
        info = *fallback;
    } else {
        // The stored record stays; the name is the one the parameter already has.
        info.id = stored.id;
        // info was zeroed, so the name copied below, cut one byte short of the field, keeps its
        // terminator.
        info.flags = stored.flags;
        info.min_value = stored.min_value;
        info.max_value = stored.max_value;
        info.default_value = stored.default_value;
        if (!parameter.name.isNull()) {
            const std::string name = parameter.name.toUtf8();
            std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
        }
    }
    // The range comes from the same info that the values below are read from, so the default and
    // the origin normalise alike.
    const ClapParamRecord range = recordOf(info);
    const uint32_t flags = info.flags;
    // Bypass parameters return here, so setParameterInfo is never called for them and their info
    // stays as it was.
    if ((flags & CLAP_PARAM_IS_BYPASS) != 0)
        return;

    const bool stepped = (flags & CLAP_PARAM_IS_STEPPED) != 0;
    std::vector<String> valueNames;
    if (stepped) {
        // Whole numbers from the minimum, at most 51 of them.
        const double last = std::min(info.max_value, info.min_value + (kMaxValueNames - 1));
        double k = std::trunc(info.min_value);
        for (int n = 0; n < kMaxValueNames && k <= last; ++n, k += 1.0) {
            char buffer[kValueNameSize] = {};
            // A failed call adds an empty name, so each name's position still matches its step.
            if (callOnMainThread(false, [&] { return params->value_to_text(plugin, info.id, k, buffer, kValueNameSize); }))
                valueNames.push_back(boundedUtf8(buffer, kValueNameSize));
            else
                valueNames.push_back(String());
        }
    }

    queryExtensions();
    // -1 stands for no origin. It stays -1 when the extension is missing or its get fails.
    double origin = -1.0;
    const clap_plugin_params_origin* originExtension = paramsOriginExtension;
    if (originExtension != nullptr && originExtension->get != nullptr) {
        double value = info.min_value;
        if (callOnMainThread(false, [&] { return originExtension->get(plugin, info.id, &value); }))
            origin = normalizeParameterValue(range, value);
    }

    const String name = boundedName(info.name, sizeof info.name);
    // A toggle is a stepped parameter whose range is exactly 0 to 1.
    const bool toggle = stepped && info.min_value == 0.0 && info.max_value == 1.0;
    // The plain range is passed as saturated int32 values. The default and the origin are passed
    // normalised.
    setParameterInfo(parameter, name, name, String(""), String(""), (flags & CLAP_PARAM_IS_READONLY) != 0,
                     (flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, toggle, stepped, saturatingInt32(info.min_value),
                     saturatingInt32(info.max_value), normalizeParameterValue(range, info.default_value), origin,
                     valueNames);
    parameter.setHidden((flags & CLAP_PARAM_IS_HIDDEN) != 0);
    parameter.setModulatable((flags & CLAP_PARAM_IS_MODULATABLE) != 0);
    const uint32_t perKeyAndChannel = CLAP_PARAM_IS_MODULATABLE_PER_KEY | CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL;
    // Modulation per note id counts on its own. Per key counts only together with per channel, so
    // per key alone gives false.
    parameter.setPolyphonicModulatable((flags & CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID) != 0 ||
                                       (flags & perKeyAndChannel) == perKeyAndChannel);
}

double ClapPluginInstance::getParameterNormalizedValue(uint32_t id)
{
    if (!hasUsableParamsExtension())
        return 0.0;
    ClapParamRecord info;
    // An unknown id gives 0, as does a failing get_value.
    if (!findClapParamRecord(id, info))
        return 0.0;
    const clap_plugin* plugin = clapPlugin;
    const clap_plugin_params* params = paramsExtension;
    double value = 0.0;
    if (!callOnMainThread(false, [&] { return params->get_value(plugin, id, &value); }))
        return 0.0;
    return normalizeParameterValue(info, value);
}

double ClapPluginInstance::getParameterNormalizedValueFromText(PluginParameterInfo& parameter, const String& text)
{
    if (!hasUsableParamsExtension())
        return 0.0;
    ClapParamRecord info;
    const clap_id id = static_cast<clap_id>(parameter.id);
    // The fast path uses the record at the parameter's index when it still carries the same id.
    // Otherwise the record is looked up by id, for example after a rescan moved the parameters.
    if (const ClapParamRecord* record = getClapParamRecord(parameter.pluginIndex); record != nullptr && record->id == id)
        info = *record;
    else if (!findClapParamRecord(id, info))
        return parameter.defaultValue;
    // A null text is sent as an empty string, so the plug-in never gets a null pointer.
    const std::string utf8 = text.isNull() ? std::string() : text.toUtf8();
    const clap_plugin* plugin = clapPlugin;
    const clap_plugin_params* params = paramsExtension;
    double value = 0.0;
    if (!callOnMainThread(false, [&] { return params->text_to_value(plugin, id, utf8.c_str(), &value); }))
        return parameter.defaultValue;
    return normalizeParameterValue(info, value);
}

String ClapPluginInstance::getCurrentParameterValueText(PluginParameterInfo& parameter)
{
    if (!hasUsableParamsExtension())
        return String("");
    return getParameterValueText(parameter, getCheckedNormalizedValue(static_cast<uint32_t>(parameter.id)));
}

String ClapPluginInstance::getParameterValueText(PluginParameterInfo& parameter, double normalized)
{
    if (!hasUsableParamsExtension())
        return String("");
    ClapParamRecord info;
    const clap_id id = static_cast<clap_id>(parameter.id);
    if (const ClapParamRecord* record = getClapParamRecord(parameter.pluginIndex); record != nullptr && record->id == id)
        info = *record;
    else if (!findClapParamRecord(id, info))
        return String("");
    // Example: normalized 0.5 with min -12 and max 12 gives 0.5 × 24 - 12 = 0.
    const double plain = std::fma(normalized, info.max_value - info.min_value, info.min_value);
    const clap_plugin* plugin = clapPlugin;
    const clap_plugin_params* params = paramsExtension;
    char buffer[kValueTextSize] = {};
    if (!callOnMainThread(false, [&] { return params->value_to_text(plugin, id, plain, buffer, kValueTextSize); }))
        return String("");
    const String text = boundedUtf8(buffer, kValueTextSize);
    // Empty text, a failed call and text that is not UTF-8 all give "", so callers never get the
    // null String.
    return text.isNull() ? String("") : text;
}

void ClapPluginInstance::setParameterMappingIndication(int32_t parameterId, bool mapped, int16_t red, int16_t green,
                                                       int16_t blue, const String& label, const String& description)
{
    queryExtensions();
    const clap_plugin_param_indication* indication = paramIndicationExtension;
    const clap_plugin* plugin = clapPlugin;
    // Both functions are required, even though this method calls only set_mapping.
    if (plugin == nullptr || indication == nullptr || indication->set_mapping == nullptr ||
        indication->set_automation == nullptr)
        return;
    const clap_color color = opaqueColor(red, green, blue);
    // The UTF-8 copies live until the call has returned, so the c_str pointers stay valid inside
    // it.
    const std::string labelText = label.isNull() ? std::string() : label.toUtf8();
    const std::string descriptionText = description.isNull() ? std::string() : description.toUtf8();
    callOnMainThreadVoid([&] {
        indication->set_mapping(plugin, static_cast<clap_id>(parameterId), mapped, &color, labelText.c_str(),
                                descriptionText.c_str());
    });
}

void ClapPluginInstance::setParameterAutomationIndication(int32_t parameterId, int32_t automationState, int16_t red,
                                                          int16_t green, int16_t blue)
{
    queryExtensions();
    const clap_plugin_param_indication* indication = paramIndicationExtension;
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr || indication == nullptr || indication->set_mapping == nullptr ||
        indication->set_automation == nullptr)
        return;
    const clap_color color = opaqueColor(red, green, blue);
    callOnMainThreadVoid([&] {
        // The engine's automation state is passed on as uint32 without a range check.
        indication->set_automation(plugin, static_cast<clap_id>(parameterId), static_cast<uint32_t>(automationState),
                                   &color);
    });
}

// ---- Host callbacks ----------------------------------------------------------------------------

void ClapPluginInstance::clapParamsRescan(const clap_host* host, uint32_t flags) noexcept
{
    hostCallbackVoid(host, [flags](ClapPluginInstance& instance) {
        // Off the main thread, the rescan is posted there. Without a host, the request is dropped.
        if (instance.checkMainThread("clap_host_params.rescan"))
            instance.paramsRescanOnMainThread(flags);
        else if (instance.getHost() != nullptr)
            instance.runOnMainThread([self = &instance, flags] { self->paramsRescanOnMainThread(flags); });
    });
}

namespace {

// These are the value-level rescans. Any one of them, while it runs, also covers the others.
constexpr uint32_t kValueRescanFlags = CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO;

// Whether handling the rescan of inProgress also does what flags ask: the whole list covers
// everything, any value rescan covers the value rescans.
bool rescanCovers(uint32_t inProgress, uint32_t flags)
{
    // Examples: when ALL is in progress, every request is covered. When VALUES is in progress,
    // INFO is covered but ALL is not. When nothing is in progress, nothing is covered.
    if ((inProgress & CLAP_PARAM_RESCAN_ALL) != 0)
        return true;
    return inProgress != 0 && (flags & CLAP_PARAM_RESCAN_ALL) == 0;
}

}  // namespace

void ClapPluginInstance::paramsRescanOnMainThread(uint32_t flags)
{
    // Bits other than ALL and the value rescans are ignored, so a request with only such bits
    // returns at once.
    const uint32_t wanted = flags & (CLAP_PARAM_RESCAN_ALL | kValueRescanFlags);
    if (wanted == 0 || rescanCovers(rescanInProgress, wanted))
        return;  // nothing asked, or merged with the rescan being handled
    // Asked from inside a call of ours into the plug-in: handling it here would call the plug-in
    // again from inside its own call (a rescan from get_value would recurse until the stack runs
    // out). The main loop runs it once that call has returned.
    if (mainThreadCallDepth > 0 || rescanInProgress != 0) {
        // Requests are merged with OR, and one posted task handles all of them. For example,
        // VALUES followed by ALL runs once as ALL together with VALUES.
        deferredRescanFlags |= wanted;
        // Without a host nothing is posted. The flags stay set until a later request can post the
        // task.
        if (deferredRescanPosted || getHost() == nullptr)
            return;
        deferredRescanPosted = true;
        runOnMainThread([this] { runDeferredParamsRescan(); });
        return;
    }
    handleParamsRescan(wanted, false);
}

void ClapPluginInstance::runDeferredParamsRescan()
{
    // The posted mark and the flags are cleared first, so a request made while this runs and not
    // covered by it posts a new task.
    deferredRescanPosted = false;
    const uint32_t flags = deferredRescanFlags;
    deferredRescanFlags = 0;
    // Sent at once: the state-change pass reads the values again, and a rescan the plug-in asks
    // for meanwhile joins this one instead of being deferred anew.
    if (flags != 0)
        handleParamsRescan(flags, true);
}

void ClapPluginInstance::handleParamsRescan(uint32_t flags, bool sendChanges)
{
    // The outer value is saved and restored by Restore, also when an exception leaves, so nested
    // rescans see the right state.
    const uint32_t outer = rescanInProgress;
    rescanInProgress = flags;
    struct Restore {
        uint32_t& field;
        uint32_t value;
        ~Restore() { field = value; }
    } restore{rescanInProgress, outer};
    // ALL rebuilds the whole list. The value rescans only refresh the values.
    if ((flags & CLAP_PARAM_RESCAN_ALL) != 0)
        parameterListChanged(true);
    else
        parameterValuesChanged(true);
    // Only a deferred rescan pushes the changes on at once. The direct path leaves that to its
    // caller.
    if (sendChanges)
        processStateChanges();
}

void ClapPluginInstance::clapParamsClear(const clap_host* host, clap_id id, uint32_t flags) noexcept
{
    hostCallbackVoid(host, [id, flags](ClapPluginInstance& instance) {
        // The parameter lookups belong to the main thread; a call from elsewhere looks up there.
        if (instance.checkMainThread("clap_host_params.clear"))
            instance.clearParameterById(id, flags);
        else
            instance.runOnMainThread([self = &instance, id, flags] { self->clearParameterById(id, flags); });
    });
}

void ClapPluginInstance::clearParameterById(clap_id id, uint32_t flags)
{
    // Nothing is cleared while the list is being rebuilt, or for an id the list does not hold.
    if (!parameterListValid)
        return;
    const PluginParameterInfo* parameter = findParameterById(id);
    if (parameter == nullptr)
        return;
    // CLEAR_ALL sets both kinds of clearing.
    const bool clearModulations = (flags & (CLAP_PARAM_CLEAR_ALL | CLAP_PARAM_CLEAR_MODULATIONS)) != 0;
    const bool clearAutomations = (flags & (CLAP_PARAM_CLEAR_ALL | CLAP_PARAM_CLEAR_AUTOMATIONS)) != 0;
    clearParameterReferences(parameter->pluginIndex, clearModulations, clearAutomations);
}

void ClapPluginInstance::clapParamsRequestFlush(const clap_host* host) noexcept
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.requestParameterFlush(); });
}

void ClapPluginInstance::requestParameterFlush()
{
    // An id of 0 means that no audio thread has been recorded, so the check is then skipped.
    const uint32_t audioThread = audioThreadId.load();
    if (audioThread != 0 && audioThread == base::core::Thread::getCurrentThreadId()) {
        reportMisbehaviour(requestFlushOnAudioThreadReported,
                           String("plugin called clap_host_params.request_flush() on the AudioThread which implies "
                                  "that the plugin is either being called in clap_plugin.process() or being called "
                                  "by clap_plugin_params.flush()."));
        return;
    }
    const ActivationState state = getActivationState();
    // An active instance flushes in its next process call, so only the engine is asked to process.
    // The request is sent from the main thread.
    if (state == Active || state == Processing) {
        // The plug-in flushes in its next process call; the engine is asked for one.
        auto askForProcessing = [this] {
            sendNotification(SmartPtr<PluginHostNotification>(new PluginProcessRequest));
        };
        if (isOnMainThread())
            askForProcessing();
        else
            runOnMainThread(askForProcessing);
        return;
    }
    // A shut-down instance is not flushed.
    if (state == ShutDown)
        return;
    if (!isOnMainThread()) {
        // The request is reposted to the main thread, where the state is checked again before
        // flushing.
        runOnMainThread([this] { requestParameterFlush(); });
        return;
    }
    flushParametersWhileInactive();
}

void ClapPluginInstance::flushParametersWhileInactive()
{
    queryExtensions();
    const clap_plugin* plugin = clapPlugin;
    if (plugin == nullptr)
        return;
    FlushOutputEvents output;
    const clap_plugin_flush_events* flushEvents = flushEventsExtension;
    const clap_plugin_params* params = paramsExtension;
    // flush_events is preferred over the params flush. With neither, the request does nothing.
    if (flushEvents != nullptr && flushEvents->flush != nullptr)
        callOnMainThreadVoid([&] { flushEvents->flush(plugin, &kNoInputEvents, output.list()); });
    else if (params != nullptr && params->flush != nullptr)
        callOnMainThreadVoid([&] { params->flush(plugin, &kNoInputEvents, output.list()); });
    else
        return;
    for (size_t i = 0; i < output.count(); ++i) {
        const clap_event_header& header = output.at(i);
        // Only core param-value events of full size are read. Every other pushed event is skipped.
        if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE ||
            header.size < sizeof(clap_event_param_value))
            continue;
        clap_event_param_value event;
        // The event is copied into a local of the right type, so it is read as a whole struct and
        // not through the header reference.
        std::memcpy(&event, &header, sizeof event);
        if (!parameterListValid)
            continue;
        const PluginParameterInfo* parameter = findParameterById(event.param_id);
        if (parameter == nullptr)
            continue;
        const ClapParamRecord* record = getClapParamRecord(parameter->pluginIndex);
        if (record == nullptr)
            continue;
        // The value is normalised with the record of the last scan and reported as a change made
        // by the plug-in.
        pluginChangedNormalizedValue(parameter->pluginIndex, event.param_id,
                                     normalizeParameterValue(*record, event.value));
    }
}

void ClapPluginInstance::clapParamsOriginChanged(const clap_host* host) noexcept
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        // The thread check here only reports a wrong thread. The list is updated on the calling
        // thread.
        instance.checkMainThread("clap_host_params_origin.changed");
        instance.parameterListChanged(false);
    });
}

void ClapPluginInstance::clapParamHoveredUpdate(const clap_host* host, clap_id id) noexcept
{
    hostCallbackVoid(host, [id](ClapPluginInstance& instance) {
        if (instance.checkMainThread("clap_host_param_hovered.update"))
            instance.parameterHovered(id);
        else
            instance.runOnMainThread([self = &instance, id] { self->parameterHovered(id); });
    });
}

void ClapPluginInstance::parameterHovered(clap_id id)
{
    std::optional<int32_t> listIndex;
    // CLAP_INVALID_ID sends a notification with no index, meaning nothing is hovered. An id the
    // list does not hold sends nothing.
    if (id != CLAP_INVALID_ID) {
        const PluginParameterInfo* parameter = parameterListValid ? findParameterById(id) : nullptr;
        if (parameter == nullptr)
            return;
        listIndex = parameter->listIndex;
    }
    sendNotification(SmartPtr<PluginHostNotification>(new ParameterHoveredNotification(listIndex)));
}
