#pragma once

// The engine's request to open an instance's editor, as the editor tests send it (in process
// and to the host program): at (100, 80) on a 1280 x 800 display, owned by the engine's window
// owner (0: none).

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "protocol/EditorWindowRequests.h"

namespace zelvor_test {

inline base::core::SmartPtr<OpenGUIRequest> openEditorRequest(int32_t instanceId, int64_t owner = 0)
{
    base::core::SmartPtr<OpenGUIRequest> open(new OpenGUIRequest());
    open->_pluginInstanceId = instanceId;
    open->_parentWindowHandle = owner;
    open->_windowTitle = "Editor";
    open->_isWindowPositionKnown = true;
    open->_x = 100;
    open->_y = 80;
    open->_displayWidth = 1280;
    open->_displayHeight = 800;
    return open;
}

}  // namespace zelvor_test
