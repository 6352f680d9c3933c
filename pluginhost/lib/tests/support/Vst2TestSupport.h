/*
 * Gives GoogleTest fixtures VST 2 instances made from two loaded modules, the test plug-in module
 * and the shell, plus two free functions that reach the test plug-in through effVendorSpecific
 * calls. A test calls create for an instance that is only set up, or createStarted for one taken
 * through the host's creation steps. Either way it is kept in instances, so TearDown can shut it
 * down before the base fixture's TearDown runs and before the modules are dropped. createStarted
 * discards what its creation queued, so misbehaviours sees only what comes later.
 */
#pragma once

// Support for the VST 2 tests: instances of the project's VST 2 test modules (loaded with dlopen
// through Vst2Plugin) on the real PluginHost main thread of InstanceTestFixture, and the test
// plug-in's probe (what it was told) and lab actions.

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "pluginhost/testplugins/vst2/TestVst2Ids.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/InstanceTestFixture.h"
#include "vst2/Vst2CallBoundary.h"
#include "vst2/Vst2Plugin.h"
#include "vst2/Vst2PluginInstance.h"

namespace zelvor_test {

// The probe index makes the dispatcher return the address of the plug-in's Probe, so the reference
// reads the plug-in's own record, not a copy.
inline const zelvor::testvst2::Probe& probeOf(const Vst2PluginInstance& instance)
{
    return *reinterpret_cast<const zelvor::testvst2::Probe*>(
        vst2Dispatch(instance.getEffect(), vst2::effVendorSpecific, zelvor::testvst2::kProbeIndex));
}

// The action goes as the dispatcher's value argument and argument as its float, with a null
// pointer; the dispatcher's return is ignored.
inline void labAction(const Vst2PluginInstance& instance, zelvor::testvst2::Action action, float argument = 0.0f)
{
    vst2Dispatch(instance.getEffect(), vst2::effVendorSpecific, zelvor::testvst2::kActionIndex, action, nullptr,
                 argument);
}

class Vst2InstanceFixture : public InstanceTestFixture
{
protected:
    void SetUp() override
    {
        InstanceTestFixture::SetUp();
        module = load(ZELVOR_TEST_VST2_PLUGIN_PATH);
        shell = load(ZELVOR_TEST_VST2_SHELL_PATH);
    }

    void TearDown() override
    {
        // Instances that a test already shut down are skipped; the rest are shut down while the
        // base fixture's host still exists.
        for (const base::core::SmartPtr<Vst2PluginInstance>& instance : instances) {
            if (instance->getActivationState() != PluginInstance::ShutDown)
                instance->shutDown();
        }
        instances.clear();
        InstanceTestFixture::TearDown();
        // The modules are dropped last, after every instance made from them has been released.
        module = nullptr;
        shell = nullptr;
    }

    base::core::SmartPtr<Vst2Plugin> load(const char* path)
    {
        base::core::SmartPtr<Vst2Plugin> loaded(new Vst2Plugin(&host(), base::core::String(path)));
        loaded->load();
        return loaded;
    }

    // Set up (not activated) from the module; an id of the shell's variants through the shell.
    base::core::SmartPtr<Vst2PluginInstance> create(int32_t pluginId, Vst2Plugin* from = nullptr)
    {
        // With no module given the shell creates the instance and picks the variant by pluginId;
        // pass module to create from the plug-in module itself.
        Vst2Plugin& source = from != nullptr ? *from : *shell;
        base::core::SmartPtr<PluginInstance> created;
        source.createInstance(created, 1, base::core::String::fromInt(pluginId, 10), 48000, 512, true, 0,
                              base::core::String(), base::core::String());
        // createInstance fills a PluginInstance pointer; the static cast relies on a Vst2Plugin
        // making Vst2PluginInstance objects.
        base::core::SmartPtr<Vst2PluginInstance> instance(static_cast<Vst2PluginInstance*>(created.get()));
        instances.push_back(instance);
        return instance;
    }

    // The host's creation steps: activation, onActivated, finishCreation, notifications.
    base::core::SmartPtr<Vst2PluginInstance> createStarted(int32_t pluginId)
    {
        base::core::SmartPtr<Vst2PluginInstance> instance = create(pluginId);
        instance->applyRequestedRealtime();
        instance->activate();
        instance->onActivated();
        instance->finishCreation(&handler());
        instance->startNotifications();
        // Drops the notifications that the creation steps queued, so a test's later takes see only
        // what it caused.
        takeQueued();
        return instance;
    }

    std::vector<std::string> misbehaviours()
    {
        std::vector<std::string> reasons;
        // The reasons come back as UTF-8 in queue order, one for each misbehaviour notification
        // taken.
        for (const auto& n : takeQueuedOf<PluginMisbehavingNotification>())
            reasons.push_back(n->_reason.toUtf8());
        return reasons;
    }

    base::core::SmartPtr<Vst2Plugin> module;
    base::core::SmartPtr<Vst2Plugin> shell;
    std::vector<base::core::SmartPtr<Vst2PluginInstance>> instances;
};

}  // namespace zelvor_test
