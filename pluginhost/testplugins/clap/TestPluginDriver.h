#pragma once
// The test plug-in's driver: a private extension (kTestDriverExtension) of the plug-in kHostUndoId
// through which a test makes the real plug-in call the host's clap.undo and clap.log, fail a
// save, a delta or a preset load, and through which it reads what the host told the plug-in.
// Tests call these functions on the host's main thread, with the clap_plugin the host created.
#include <cstddef>
#include <cstdint>

#include "clap/abi/Plugin.h"

namespace zelvor::testplugin {

inline constexpr char kTestDriverExtension[] = "com.zelvor.test.driver";

// What clap.undo_context heard from the host.
struct TestUndoContext {
    bool canUndo;
    bool canRedo;
    char undoName[128];
    char redoName[128];
    uint32_t calls;  // every call of the four functions
};

// What the last preset_load.from_location got.
struct TestPresetLoad {
    uint32_t calls;
    uint32_t locationKind;
    char location[256];
    char loadKey[256];
};

struct TestDriver {
    // clap_host_undo, passed straight on (each answers false when the host offers no clap.undo).
    bool (*beginChange)(const clap_plugin* plugin);
    bool (*cancelChange)(const clap_plugin* plugin);
    bool (*changeMade)(const clap_plugin* plugin, const char* name, const void* delta, size_t deltaSize,
                       bool deltaCanUndo);
    bool (*requestUndo)(const clap_plugin* plugin);
    bool (*requestRedo)(const clap_plugin* plugin);
    bool (*setWantsContextUpdates)(const clap_plugin* plugin, bool subscribed);
    // Sets the gain (dB) and reports the change under name, with the delta
    // (kUndoDeltaFormat: float64 gain before, float64 gain after, little-endian) when withDelta.
    bool (*changeGain)(const clap_plugin* plugin, const char* name, double gainDb, bool withDelta);
    // clap.log of the host at that severity; false when the host offers no clap.log.
    bool (*log)(const clap_plugin* plugin, int32_t severity, const char* text);
    // The next delta (undo or redo), state save or preset load answers false; when logText is
    // not null the plug-in logs it at ERROR through the host first. Save writes 3 bytes first.
    void (*failNextDelta)(const clap_plugin* plugin, const char* logText);
    void (*failNextSave)(const clap_plugin* plugin, const char* logText);
    void (*failNextPresetLoad)(const clap_plugin* plugin, const char* logText);
    void (*undoContext)(const clap_plugin* plugin, TestUndoContext* out);
    void (*lastPresetLoad)(const clap_plugin* plugin, TestPresetLoad* out);
    // Deltas applied so far (undo and redo together).
    uint32_t (*deltasApplied)(const clap_plugin* plugin);
};

}  // namespace zelvor::testplugin
