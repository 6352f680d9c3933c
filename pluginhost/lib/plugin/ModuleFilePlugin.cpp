/*
 * Builds the id list from the format's appending listPluginIds overload.
 */
#include "plugin/ModuleFilePlugin.h"

std::vector<base::core::String> ModuleFilePlugin::listPluginIds()
{
    std::vector<base::core::String> ids;
    listPluginIds(ids);
    return ids;
}
