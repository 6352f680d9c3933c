/*
 * Gives each test plug-in object an `UndoSupport` that answers the host's undo-delta, undo-context
 * and preset-load calls, and offers a driver through which tests call the host's undo functions,
 * change the gain and arm failures. The extension tables are static and shared; each static
 * callback finds its own object through `of`, which goes through `TestPlugin`'s `undo_` member.
 * Whatever the host passes in (context flags and names, the last preset load, the number of
 * applied deltas) is recorded for the driver to read back. Armed failures are one-shot: `take`
 * disarms the failure and logs its text the first time the matching call arrives, and later calls
 * behave normally.
 */
#include "TestPluginUndo.h"

#include <cstdlib>
#include <cstring>

#include "TestPlugin.h"
#include "TestPluginModes.h"
#include "clap/abi/PresetDiscoveryFactory.h"
#include "clap/abi/ext/PresetLoad.h"

namespace zelvor::testplugin {

namespace {

// Copies at most N - 1 characters and always terminates; a null text gives an empty field. For
// example, N = 4 and "hello" give "hel".
template <size_t N>
void copyText(char (&field)[N], const char* text) {
    size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    if (length > 0) std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace

// `host` must not be null. `hostUndo_` stays null when the host has no `get_extension` or no undo
// extension, and then every driver call that needs it answers false.
UndoSupport::UndoSupport(TestPlugin& plugin, const clap_host* host, const clap_host_log* hostLog)
    : plugin_(plugin), host_(host), hostLog_(hostLog) {
    if (host->get_extension != nullptr)
        hostUndo_ = static_cast<const clap_host_undo*>(host->get_extension(host, CLAP_EXT_UNDO));
}

// The tables are function-local statics shared by all instances, which is why every entry is a
// static member that looks up its object through `of`.
const void* UndoSupport::extension(const char* id) noexcept {
    static const clap_plugin_undo_delta undoDelta = {&getDeltaProperties, &canUseDeltaFormatVersion, &undo, &redo};
    static const clap_plugin_undo_context undoContext = {&setCanUndo, &setCanRedo, &setUndoName, &setRedoName};
    static const clap_plugin_preset_load presetLoad = {&fromLocation};
    static const TestDriver driver = {
        &driverBeginChange,      &driverCancelChange,   &driverChangeMade,         &driverRequestUndo,
        &driverRequestRedo,      &driverSetWantsContextUpdates, &driverChangeGain, &driverLog,
        &driverFailNextDelta,    &driverFailNextSave,   &driverFailNextPresetLoad, &driverUndoContext,
        &driverLastPresetLoad,   &driverDeltasApplied,
    };
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_UNDO_DELTA) == 0) return &undoDelta;
    if (std::strcmp(id, CLAP_EXT_UNDO_CONTEXT) == 0) return &undoContext;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &presetLoad;
    if (std::strcmp(id, kTestDriverExtension) == 0) return &driver;
    return nullptr;
}

// Answers null when `TestPlugin::from` does not recognise the plug-in, and every callback checks
// for that.
UndoSupport* UndoSupport::of(const clap_plugin* plugin) noexcept {
    TestPlugin* self = TestPlugin::from(plugin);
    return self != nullptr ? self->undo_.get() : nullptr;
}

void UndoSupport::logError(const std::string& text) const {
    if (!text.empty() && hostLog_ != nullptr && hostLog_->log != nullptr)
        hostLog_->log(host_, CLAP_LOG_ERROR, text.c_str());
}

// Disarms before logging, so only the next matching call fails; an empty log text fails the call
// without a log line.
bool UndoSupport::take(Failure& failure) {
    if (!failure.armed) return false;
    failure.armed = false;
    logError(failure.logText);
    return true;
}

// Writes three bytes before failing, so the host is left with a truncated state rather than an
// empty one. The write's answer is ignored because the save fails anyway.
bool UndoSupport::saveMayGoOn(const clap_ostream* stream) {
    if (!take(saveFailure_)) return true;
    const uint8_t partial[3] = {'Z', 'T', 'P'};
    if (stream != nullptr && stream->write != nullptr) stream->write(stream, partial, sizeof partial);
    return false;
}

bool UndoSupport::applyDelta(clap_id formatVersion, const void* delta, size_t size, bool redo) {
    // An armed failure is used up even when the other arguments would have been rejected too.
    if (take(deltaFailure_)) return false;
    if (formatVersion != kUndoDeltaFormat || delta == nullptr || size != kUndoDeltaSize) return false;
    // The delta holds two doubles, the gain before and the gain after the change, matching what
    // `driverChangeGain` sends.
    double gains[2];
    std::memcpy(gains, delta, sizeof gains);
    // For a delta of {-6, 3}, undo sets the gain to -6 and redo sets it to 3.
    plugin_.setValue(kParamGain, redo ? gains[1] : gains[0]);
    ++deltasApplied_;
    return true;
}

void UndoSupport::getDeltaProperties(const clap_plugin*, clap_undo_delta_properties* properties) noexcept {
    if (properties == nullptr) return;
    properties->has_delta = true;
    properties->are_deltas_persistent = true;
    properties->format_version = kUndoDeltaFormat;
}

bool UndoSupport::canUseDeltaFormatVersion(const clap_plugin*, clap_id version) noexcept {
    return version == kUndoDeltaFormat;
}

bool UndoSupport::undo(const clap_plugin* plugin, clap_id version, const void* delta, size_t size) noexcept {
    UndoSupport* self = of(plugin);
    return self != nullptr && self->applyDelta(version, delta, size, false);
}

bool UndoSupport::redo(const clap_plugin* plugin, clap_id version, const void* delta, size_t size) noexcept {
    UndoSupport* self = of(plugin);
    return self != nullptr && self->applyDelta(version, delta, size, true);
}

// Each of the four context setters bumps `calls`, so a test can tell a repeated value from no call
// at all.
void UndoSupport::setCanUndo(const clap_plugin* plugin, bool value) noexcept {
    if (UndoSupport* self = of(plugin)) {
        self->context_.canUndo = value;
        ++self->context_.calls;
    }
}

void UndoSupport::setCanRedo(const clap_plugin* plugin, bool value) noexcept {
    if (UndoSupport* self = of(plugin)) {
        self->context_.canRedo = value;
        ++self->context_.calls;
    }
}

void UndoSupport::setUndoName(const clap_plugin* plugin, const char* name) noexcept {
    if (UndoSupport* self = of(plugin)) {
        // A null name is stored as the text "(null)", so a test can tell it apart from an empty
        // name.
        copyText(self->context_.undoName, name != nullptr ? name : "(null)");
        ++self->context_.calls;
    }
}

void UndoSupport::setRedoName(const clap_plugin* plugin, const char* name) noexcept {
    if (UndoSupport* self = of(plugin)) {
        copyText(self->context_.redoName, name != nullptr ? name : "(null)");
        ++self->context_.calls;
    }
}

bool UndoSupport::fromLocation(const clap_plugin* plugin, uint32_t kind, const char* location,
                               const char* loadKey) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr) return false;
    // The arguments are recorded before the failure and kind checks, so a load that fails still
    // shows what the host asked for.
    ++self->presetLoad_.calls;
    self->presetLoad_.locationKind = kind;
    copyText(self->presetLoad_.location, location != nullptr ? location : "(null)");
    copyText(self->presetLoad_.loadKey, loadKey != nullptr ? loadKey : "(null)");
    if (self->take(self->presetFailure_)) return false;
    if (location == nullptr || kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE) return false;
    // The load key sets the gain only when it parses to the end. "-3.5" sets -3.5, while "3dB"
    // leaves the gain as it is, and the load still answers true.
    if (loadKey != nullptr && *loadKey != '\0') {
        char* end = nullptr;
        const double gain = std::strtod(loadKey, &end);
        if (end != nullptr && *end == '\0') self->plugin_.setValue(kParamGain, gain);
    }
    return true;
}

// Like the driver calls that follow, answers false only when there is no object or no host undo
// extension; otherwise it forwards the call and answers true whatever the host does.
bool UndoSupport::driverBeginChange(const clap_plugin* plugin) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    self->hostUndo_->begin_change(self->host_);
    return true;
}

bool UndoSupport::driverCancelChange(const clap_plugin* plugin) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    self->hostUndo_->cancel_change(self->host_);
    return true;
}

bool UndoSupport::driverChangeMade(const clap_plugin* plugin, const char* name, const void* delta, size_t size,
                                   bool canUndo) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    self->hostUndo_->change_made(self->host_, name, delta, size, canUndo);
    return true;
}

bool UndoSupport::driverRequestUndo(const clap_plugin* plugin) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    self->hostUndo_->request_undo(self->host_);
    return true;
}

bool UndoSupport::driverRequestRedo(const clap_plugin* plugin) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    self->hostUndo_->request_redo(self->host_);
    return true;
}

bool UndoSupport::driverSetWantsContextUpdates(const clap_plugin* plugin, bool subscribed) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    self->hostUndo_->set_wants_context_updates(self->host_, subscribed);
    return true;
}

bool UndoSupport::driverChangeGain(const clap_plugin* plugin, const char* name, double gainDb,
                                   bool withDelta) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostUndo_ == nullptr) return false;
    // The old gain is read before `setValue`, so the delta is {old, new}, the layout `applyDelta`
    // expects. Without a delta, a null pointer and size 0 are sent.
    const double gains[2] = {self->plugin_.value(kParamGain), gainDb};
    self->plugin_.setValue(kParamGain, gainDb);
    self->hostUndo_->change_made(self->host_, name, withDelta ? gains : nullptr, withDelta ? sizeof gains : 0,
                                 true);
    return true;
}

// The severity and text reach the host as given, without the empty-text check of `logError`.
bool UndoSupport::driverLog(const clap_plugin* plugin, int32_t severity, const char* text) noexcept {
    UndoSupport* self = of(plugin);
    if (self == nullptr || self->hostLog_ == nullptr || self->hostLog_->log == nullptr) return false;
    self->hostLog_->log(self->host_, severity, text);
    return true;
}

void UndoSupport::driverFailNextDelta(const clap_plugin* plugin, const char* logText) noexcept {
    // A null log text arms the failure with an empty text, so it fails without logging. The same
    // holds for the save and preset-load failures below.
    if (UndoSupport* self = of(plugin)) self->deltaFailure_ = {true, logText != nullptr ? logText : ""};
}

void UndoSupport::driverFailNextSave(const clap_plugin* plugin, const char* logText) noexcept {
    if (UndoSupport* self = of(plugin)) self->saveFailure_ = {true, logText != nullptr ? logText : ""};
}

void UndoSupport::driverFailNextPresetLoad(const clap_plugin* plugin, const char* logText) noexcept {
    if (UndoSupport* self = of(plugin)) self->presetFailure_ = {true, logText != nullptr ? logText : ""};
}

// Copies the recorded context into the caller's record; a null `out` is ignored.
void UndoSupport::driverUndoContext(const clap_plugin* plugin, TestUndoContext* out) noexcept {
    UndoSupport* self = of(plugin);
    if (self != nullptr && out != nullptr) *out = self->context_;
}

void UndoSupport::driverLastPresetLoad(const clap_plugin* plugin, TestPresetLoad* out) noexcept {
    UndoSupport* self = of(plugin);
    if (self != nullptr && out != nullptr) *out = self->presetLoad_;
}

// Counts only successful applications; rejected or failed deltas leave the count unchanged.
uint32_t UndoSupport::driverDeltasApplied(const clap_plugin* plugin) noexcept {
    UndoSupport* self = of(plugin);
    return self != nullptr ? self->deltasApplied_ : 0;
}

}  // namespace zelvor::testplugin
