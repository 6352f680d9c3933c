#include "plugin/Plugin.h"

#include "base/core/StringBuilder.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginModuleRegistry.h"

bool Plugin::shouldDeleteWhenUnreferenced()
{
    if (getInstanceCount() != 0)
        return true;
    // A module whose loading threw lacks its entry points: it must never be revived, so it
    // does not wait for the unload delay either.
    if (!isLoadCompleted())
        return true;
    PluginModuleRegistry* registry = PluginModuleRegistry::current();
    if (registry == nullptr || !registry->isMainThread())
        return true;
    registry->addUnloadCandidate(*this);
    return false;
}

base::core::String Plugin::getFileName() const
{
    const base::core::String path = getPath();
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        const int32_t c = path.charAt(i);
        if (c == '/' || c == '\\')
            return path.substring(static_cast<uint32_t>(i + 1));
    }
    return path;
}

DynamicLibrary::Handle Plugin::loadLibrary(const Plugin& plugin, const base::core::String& path)
{
    DynamicLibrary::OpenResult result = DynamicLibrary::open(path);
    if (result.handle != nullptr)
        return result.handle;

    const base::core::String apiName = plugin.getApi()->getName();
    base::core::StringBuilder message;
    switch (result.failure) {
    case DynamicLibrary::Failure::WRONG_ARCHITECTURE:
        throw WrongPluginArchitectureException();
    case DynamicLibrary::Failure::FILE_MISSING:
    case DynamicLibrary::Failure::DEPENDENCY_MISSING:
        message << apiName << " plug-in " << path
                << " could not be loaded because a library it depends on is missing.\n\n"
                << "Check that the plug-in is properly installed.";
        break;
    case DynamicLibrary::Failure::DEPENDENCY_BAD_FORMAT:
        message << apiName << " plug-in " << path
                << " could not be loaded because a library it has a bad executable format.";
        break;
    case DynamicLibrary::Failure::NOT_AN_EXECUTABLE:
        // The loader refused the file as no executable and its header could not be read as
        // one either; what exactly failed in the reading is not reported.
        message << "getImageFileMachineForBinary for " << apiName << " plug-in " << path
                << " failed.";
        break;
    case DynamicLibrary::Failure::NONE:
    case DynamicLibrary::Failure::FILE_UNREADABLE:
    case DynamicLibrary::Failure::OTHER:
        message << "LoadLibrary for " << apiName << " plug-in " << path
                << " return NULL. Error code: " << result.errorCode << ". " << result.systemText;
        break;
    }
    throw PluginException(message.toString());
}
