#pragma once
#include <cstdint>
// The test plug-in's editor ("clap.gui", window API "x11"; see TestPluginModes.h for the
// variants chosen by plug-in id). Every function runs on the host's main thread, as the CLAP
// interface says; the editor state of each plug-in object lives here, keyed by the object, and
// is freed by forgetEditor when the object is destroyed.
#include "clap/abi/Plugin.h"
#include "clap/abi/ext/Gui.h"
#include "clap/abi/ext/PosixFdSupport.h"

namespace zelvor::testplugin {

// The clap.gui table for the plug-in's id, or null when its id has no editor.
const clap_plugin_gui* editorExtension(const clap_plugin* plugin) noexcept;
// The clap.posix-fd-support table of the editors that register a descriptor with the host (their
// X connection, or kEditorBlockingSocketId's socket), null for the others.
const clap_plugin_posix_fd_support* editorFdExtension(const clap_plugin* plugin) noexcept;

// What the editor was told, read back by tests (extension kEditorProbeExtensionId of the editor
// variants). Main thread only, like the editor.
inline constexpr char kEditorProbeExtensionId[] = "com.zelvor.test.editor-probe";
struct TestEditorProbe {
    // The scale of the last set_scale, 0 before the first (or without an editor).
    double (*scale)(const clap_plugin* plugin);
    // How many set_scale calls the editor had.
    uint32_t (*scale_calls)(const clap_plugin* plugin);
};
const TestEditorProbe* editorProbeExtension(const clap_plugin* plugin) noexcept;
// Closes the editor of a plug-in object that is being destroyed (nothing without one).
void forgetEditor(const clap_plugin* plugin) noexcept;

}  // namespace zelvor::testplugin
