#include "vst3/Vst3Host.h"

#include <cstring>

#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3PluginInstance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

Vst3Host::Vst3Host(Vst3PluginInstance* instance) : mInstance(instance) {}

Vst3Host::~Vst3Host() = default;

void Vst3Host::detach()
{
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    mInstance = nullptr;
}

tresult PLUGIN_API Vst3Host::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IHostApplication::iid)) {
        addRef();
        *object = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    if (vst3IsIid(iid, IComponentHandler::iid)) {
        addRef();
        *object = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3Host::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3Host::release()
{
    // A plug-in that releases more than it took must not free the object twice.
    uint32 current = mReferences.load();
    do {
        if (current == 0)
            return 0;
    } while (!mReferences.compare_exchange_weak(current, current - 1));
    if (current == 1)
        delete this;
    return current - 1;
}

tresult PLUGIN_API Vst3Host::getName(String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    const std::u16string text(kHostName);
    std::memset(name, 0, sizeof(String128));
    std::memcpy(name, text.data(), std::min<size_t>(text.size(), 127) * sizeof(char16_t));
    return kResultOk;
}

tresult PLUGIN_API Vst3Host::createInstance(TUID, TUID, void** object)
{
    // Messages and attribute lists are not offered yet.
    if (object != nullptr)
        *object = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API Vst3Host::beginEdit(ParamID id)
{
    try {
        withInstance([&](Vst3PluginInstance& instance) { instance.controllerBeginEdit(id); });
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::performEdit(ParamID id, ParamValue valueNormalized)
{
    try {
        withInstance([&](Vst3PluginInstance& instance) { instance.controllerPerformEdit(id, valueNormalized); });
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::endEdit(ParamID id)
{
    try {
        withInstance([&](Vst3PluginInstance& instance) { instance.controllerEndEdit(id); });
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3Host::restartComponent(int32 flags)
{
    try {
        withInstance([&](Vst3PluginInstance& instance) { instance.controllerRestart(flags); });
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}
