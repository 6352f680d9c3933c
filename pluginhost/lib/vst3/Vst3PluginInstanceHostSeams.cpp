// Stand-ins for the editor's side of the host object until the editor's resize and context-menu
// paths are in place: a resize request changes nothing and no context menu is offered.

#include "vst3/Vst3PluginInstance.h"

void Vst3PluginInstance::requestWindowResize(int32_t, int32_t) {}

Steinberg::Vst::IContextMenu* Vst3PluginInstance::createParameterContextMenu(Steinberg::Vst::ParamID)
{
    return nullptr;
}
