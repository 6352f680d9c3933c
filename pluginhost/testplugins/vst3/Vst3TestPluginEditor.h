#pragma once

// The test plug-in's editor view (classes kEditorId, kEditorNoX11Id and kEditorXEmbedId of
// Vst3TestPluginModes.h).

#include <functional>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace vst3_test_plugin {

enum class EditorKind
{
    NoEditor,  // createView answers null
    X11,    // embeds into X11 windows, draws, uses the run loop, scales, resizes
    NoX11,  // a view that supports no platform type
    XEmbed, // embeds into X11 windows as an XEmbed client (Vst3TestPluginModes.h, kEditorXEmbedId)
};

// A new view with one reference, or null for EditorKind::None. handler answers the controller's
// current component handler (the view asks it for context menus).
Steinberg::IPlugView* createTestEditorView(EditorKind kind,
                                           std::function<Steinberg::Vst::IComponentHandler*()> handler);

}  // namespace vst3_test_plugin
