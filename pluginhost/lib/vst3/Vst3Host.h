#pragma once

// Vst3Host: the host object a VST 3 plug-in calls back into: its IHostApplication face (given
// to IPluginBase::initialize) and its IComponentHandler face (given to the edit controller).
// This is the part every instance needs to run; the further host interfaces (messages and
// attribute lists, context menus, context information, the run loop) join it as they are built.
//
// Ownership: counted with the VST 3 reference count (addRef / release, atomic). The instance
// holds the first reference; the plug-in may hold more and outlive the instance. The back
// reference to the instance is not counted: the instance clears it (detach) under the host's
// recursive mutex before it is deleted, and every callback that reaches the instance holds that
// mutex for the call, so a callback either completes before the detach or finds no instance.
//
// Threads: callbacks from any thread. restartComponent and the edit gestures are meant for the
// main thread; what they change on the instance is posted there by PluginInstance.

#include <atomic>
#include <mutex>

#include "base/core/RecursiveMutex.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

class Vst3PluginInstance;

class Vst3Host : public Steinberg::Vst::IHostApplication, public Steinberg::Vst::IComponentHandler
{
public:
    // The name the host gives plug-ins (IHostApplication::getName).
    static constexpr const char16_t* kHostName = u"Zelvor Studio";

    explicit Vst3Host(Vst3PluginInstance* instance);
    virtual ~Vst3Host();
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    // Main thread, from the instance's last release: callbacks find no instance from now on.
    void detach();
    // Runs work with the instance under the host's mutex; nothing when detached.
    template <typename Work>
    void withInstance(Work&& work)
    {
        std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
        if (mInstance != nullptr)
            work(*mInstance);
    }

    // FUnknown (both faces share one count).
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IHostApplication
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** object) override;

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::Vst::IHostApplication* asHostApplication() { return this; }
    Steinberg::Vst::IComponentHandler* asComponentHandler() { return this; }

private:
    std::atomic<Steinberg::uint32> mReferences{1};
    base::core::RecursiveMutex mMutex;
    Vst3PluginInstance* mInstance;
};
