// ClapPluginInstance: the plug-in's own undo. The host's "clap.undo/4" hands the plug-in's undo
// steps to the undo integration of PluginInstance; the plug-in's clap.undo_delta applies the
// deltas the history kept, and clap.undo_context hears the engine's undo and redo state.
//
// Threads: the host callbacks come on any thread (PluginInstance checks it, and reports a
// wrong one); everything that calls the plug-in runs on the main thread.

#include <cstring>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"

using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;

namespace {

// A name longer than this is cut: a plug-in that forgets the terminator must not keep the
// host reading.
constexpr size_t kMaxUndoNameBytes = 1024;

const clap_host_undo kHostUndo = {
    &ClapPluginInstance::clapUndoBeginChange,  &ClapPluginInstance::clapUndoCancelChange,
    &ClapPluginInstance::clapUndoChangeMade,   &ClapPluginInstance::clapUndoRequestUndo,
    &ClapPluginInstance::clapUndoRequestRedo,  &ClapPluginInstance::clapUndoSetWantsContextUpdates,
};

// The name of a change: UTF-8 as the interface says; bytes that are not fall back to Latin-1
// (decodePluginText), so a bad name never fails the call. Null counts as empty.
String undoName(const char* name)
{
    if (name == nullptr)
        return String("");
    const size_t length = strnlen(name, kMaxUndoNameBytes);
    const String decoded = PluginInstance::decodePluginText(name, static_cast<int32_t>(length));
    return decoded.isNull() ? String("") : decoded;
}

}  // namespace

const void* ClapPluginInstance::undoHostExtension(ClapPluginInstance& instance, const char* id)
{
    if (id == nullptr || std::strcmp(id, CLAP_EXT_UNDO) != 0)
        return nullptr;
    instance.wantsHostUndo.store(true);
    return &kHostUndo;
}

void ClapPluginInstance::clapUndoBeginChange(const clap_host* host)
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.beginLongRunningUndoChange(); });
}

void ClapPluginInstance::clapUndoCancelChange(const clap_host* host)
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.cancelLongRunningUndoChange(); });
}

void ClapPluginInstance::clapUndoChangeMade(const clap_host* host, const char* name, const void* delta,
                                            size_t deltaSize, bool deltaCanUndo)
{
    hostCallbackVoid(host, [&](ClapPluginInstance& instance) {
        instance.undoableChangeMade(undoName(name), delta, deltaSize, deltaCanUndo);
    });
}

void ClapPluginInstance::clapUndoRequestUndo(const clap_host* host)
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.requestUndo(); });
}

void ClapPluginInstance::clapUndoRequestRedo(const clap_host* host)
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) { instance.requestRedo(); });
}

void ClapPluginInstance::clapUndoSetWantsContextUpdates(const clap_host* host, bool isSubscribed)
{
    // PluginInstance carries a call from another thread over to the main thread.
    hostCallbackVoid(host, [isSubscribed](ClapPluginInstance& instance) {
        instance.setWantsUndoContextUpdates(isSubscribed);
    });
}

bool ClapPluginInstance::supportUndoDeltas(int32_t formatVersion)
{
    const clap_plugin_undo_delta* undoDelta = undoDeltaExtension;
    if (undoDelta == nullptr || undoDelta->can_use_delta_format_version == nullptr)
        return false;
    const clap_plugin* plugin = clapPlugin;
    return clapPluginCall(false, [&] {
        return undoDelta->can_use_delta_format_version(plugin, static_cast<clap_id>(formatVersion));
    });
}

void ClapPluginInstance::askPluginToApplyRedoDelta(const void* delta, int32_t size, int32_t formatVersion)
{
    applyUndoDelta(true, delta, size, formatVersion);
}

void ClapPluginInstance::askPluginToApplyUndoDelta(const void* delta, int32_t size, int32_t formatVersion)
{
    applyUndoDelta(false, delta, size, formatVersion);
}

void ClapPluginInstance::applyUndoDelta(bool redo, const void* delta, int32_t size, int32_t formatVersion)
{
    // The log callback keeps the plug-in's ERROR and FATAL texts of the main thread here, so
    // what is set after this point was said during the call.
    lastErrorText = String();
    const clap_plugin_undo_delta* undoDelta = undoDeltaExtension;
    if (undoDelta == nullptr)
        throw IOException("Plug-in does not implement the undo delta interface");
    const auto apply = redo ? undoDelta->redo : undoDelta->undo;
    if (apply == nullptr)
        throw IOException(redo ? "Plug-in redo delta callback not specified"
                               : "Plug-in undo delta callback not specified");
    const clap_plugin* plugin = clapPlugin;
    const size_t deltaSize = size > 0 ? static_cast<size_t>(size) : 0;
    const bool applied = clapPluginCall(false, [&] {
        return apply(plugin, static_cast<clap_id>(formatVersion), delta, deltaSize);
    });
    if (applied)
        return;
    StringBuilder text;
    text << (redo ? "Error applying redo delta" : "Error applying undo delta");
    if (!lastErrorText.isNull() && lastErrorText.length() > 0)
        text << ": " << lastErrorText;
    throw IOException(text.toString());
}

void ClapPluginInstance::setUndoName(const String& name)
{
    const clap_plugin_undo_context* context = undoContextExtension;
    if (context == nullptr || context->set_undo_name == nullptr)
        return;
    const std::string text = name.isNull() ? std::string() : name.toUtf8();
    const clap_plugin* plugin = clapPlugin;
    clapPluginCallVoid([&] { context->set_undo_name(plugin, text.c_str()); });
}

void ClapPluginInstance::setCanUndo(bool canUndo)
{
    const clap_plugin_undo_context* context = undoContextExtension;
    if (context == nullptr || context->set_can_undo == nullptr)
        return;
    const clap_plugin* plugin = clapPlugin;
    clapPluginCallVoid([&] { context->set_can_undo(plugin, canUndo); });
}

void ClapPluginInstance::setRedoName(const String& name)
{
    const clap_plugin_undo_context* context = undoContextExtension;
    if (context == nullptr || context->set_redo_name == nullptr)
        return;
    const std::string text = name.isNull() ? std::string() : name.toUtf8();
    const clap_plugin* plugin = clapPlugin;
    clapPluginCallVoid([&] { context->set_redo_name(plugin, text.c_str()); });
}

void ClapPluginInstance::setCanRedo(bool canRedo)
{
    const clap_plugin_undo_context* context = undoContextExtension;
    if (context == nullptr || context->set_can_redo == nullptr)
        return;
    const clap_plugin* plugin = clapPlugin;
    clapPluginCallVoid([&] { context->set_can_redo(plugin, canRedo); });
}
