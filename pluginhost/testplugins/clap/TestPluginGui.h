#pragma once
// The test plug-in's editor ("clap.gui", window API "x11"; see TestPluginModes.h for the
// variants chosen by plug-in id). Every function runs on the host's main thread, as the CLAP
// interface says; the editor state of each plug-in object lives here, keyed by the object, and
// is freed by forgetEditor when the object is destroyed.
#include "clap/abi/Plugin.h"
#include "clap/abi/ext/Gui.h"

namespace zelvor::testplugin {

// The clap.gui table for the plug-in's id, or null when its id has no editor.
const clap_plugin_gui* editorExtension(const clap_plugin* plugin) noexcept;
// Closes the editor of a plug-in object that is being destroyed (nothing without one).
void forgetEditor(const clap_plugin* plugin) noexcept;

}  // namespace zelvor::testplugin
