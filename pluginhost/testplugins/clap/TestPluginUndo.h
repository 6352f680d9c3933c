#pragma once
// The host-undo side of the test plug-in kHostUndoId (see TestPluginModes.h and
// TestPluginDriver.h): its clap.undo_delta, clap.undo_context and clap.preset-load, the test
// driver, and the failures a test asks for. One object per plug-in object, made in init; every
// function runs on the host's main thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "TestPluginDriver.h"
#include "clap/abi/Host.h"
#include "clap/abi/Stream.h"
#include "clap/abi/ext/Log.h"
#include "clap/abi/ext/Undo.h"

namespace zelvor::testplugin {

class TestPlugin;

class UndoSupport {
public:
    UndoSupport(TestPlugin& plugin, const clap_host* host, const clap_host_log* hostLog);

    // The plug-in extensions of this part (undo_delta, undo_context, preset-load, the driver).
    static const void* extension(const char* id) noexcept;
    // Called first by clap.state save: false (after writing 3 bytes and the log line) when a
    // test asked for a failing save.
    bool saveMayGoOn(const clap_ostream* stream);

private:
    static UndoSupport* of(const clap_plugin* plugin) noexcept;
    void logError(const std::string& text) const;
    bool applyDelta(clap_id formatVersion, const void* delta, size_t size, bool redo);

    // clap.undo_delta, clap.undo_context, clap.preset-load
    static void getDeltaProperties(const clap_plugin* plugin, clap_undo_delta_properties* properties) noexcept;
    static bool canUseDeltaFormatVersion(const clap_plugin* plugin, clap_id version) noexcept;
    static bool undo(const clap_plugin* plugin, clap_id version, const void* delta, size_t size) noexcept;
    static bool redo(const clap_plugin* plugin, clap_id version, const void* delta, size_t size) noexcept;
    static void setCanUndo(const clap_plugin* plugin, bool value) noexcept;
    static void setCanRedo(const clap_plugin* plugin, bool value) noexcept;
    static void setUndoName(const clap_plugin* plugin, const char* name) noexcept;
    static void setRedoName(const clap_plugin* plugin, const char* name) noexcept;
    static bool fromLocation(const clap_plugin* plugin, uint32_t kind, const char* location,
                             const char* loadKey) noexcept;

    // The driver.
    static bool driverBeginChange(const clap_plugin* plugin) noexcept;
    static bool driverCancelChange(const clap_plugin* plugin) noexcept;
    static bool driverChangeMade(const clap_plugin* plugin, const char* name, const void* delta, size_t size,
                                 bool canUndo) noexcept;
    static bool driverRequestUndo(const clap_plugin* plugin) noexcept;
    static bool driverRequestRedo(const clap_plugin* plugin) noexcept;
    static bool driverSetWantsContextUpdates(const clap_plugin* plugin, bool subscribed) noexcept;
    static bool driverChangeGain(const clap_plugin* plugin, const char* name, double gainDb,
                                 bool withDelta) noexcept;
    static bool driverLog(const clap_plugin* plugin, int32_t severity, const char* text) noexcept;
    static void driverFailNextDelta(const clap_plugin* plugin, const char* logText) noexcept;
    static void driverFailNextSave(const clap_plugin* plugin, const char* logText) noexcept;
    static void driverFailNextPresetLoad(const clap_plugin* plugin, const char* logText) noexcept;
    static void driverUndoContext(const clap_plugin* plugin, TestUndoContext* out) noexcept;
    static void driverLastPresetLoad(const clap_plugin* plugin, TestPresetLoad* out) noexcept;
    static uint32_t driverDeltasApplied(const clap_plugin* plugin) noexcept;

    // A pending failure: armed, with the text to log first (empty: none).
    struct Failure {
        bool armed = false;
        std::string logText;
    };
    // Takes a pending failure: true (after logging its text) when one was armed.
    bool take(Failure& failure);

    TestPlugin& plugin_;
    const clap_host* host_;
    const clap_host_log* hostLog_;
    const clap_host_undo* hostUndo_ = nullptr;
    Failure deltaFailure_;
    Failure saveFailure_;
    Failure presetFailure_;
    TestUndoContext context_{};
    TestPresetLoad presetLoad_{};
    uint32_t deltasApplied_ = 0;
};

}  // namespace zelvor::testplugin
