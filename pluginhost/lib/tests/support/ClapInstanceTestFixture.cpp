/*
 * Builds CLAP instances of the test plug-in on top of InstanceTestFixture's host and handler, with
 * the module loaded once in SetUp. create and start are separate steps so a test can act between
 * creation and activation; createStarted does both. Every instance created is tracked so TearDown
 * can shut down any left running before the base teardown and the module release. journal reads
 * the plug-in's lab-journal extension as a list of lines.
 */
#include "support/ClapInstanceTestFixture.h"

#include "base/core/String.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor::testplugin::LabJournal;

void ClapInstanceTestFixture::SetUp()
{
    InstanceTestFixture::SetUp();
    // The module is built on the base fixture's host, so the base SetUp must run first.
    module = SmartPtr<ClapPlugin>(new ClapPlugin(&host(), String(ZELVOR_TEST_CLAP_PLUGIN_PATH)));
    module->load();
}

void ClapInstanceTestFixture::TearDown()
{
    // Live instances are shut down before the base TearDown, and the module is released only after
    // that.
    for (const SmartPtr<ClapPluginInstance>& instance : mInstances) {
        if (instance->getActivationState() != PluginInstance::ShutDown)
            instance->shutDown();
    }
    mInstances.clear();
    InstanceTestFixture::TearDown();
    module = nullptr;
}

SmartPtr<ClapPluginInstance> ClapInstanceTestFixture::create(const char* pluginId, bool realtime)
{
    SmartPtr<PluginInstance> created;
    module->createInstance(created, 1, String(pluginId), 48000, 512, realtime, 0, String(), String());
    SmartPtr<ClapPluginInstance> instance(dynamic_cast<ClapPluginInstance*>(created.get()));
    // Only CLAP instances are tracked; when the cast fails, null is returned and nothing needs
    // shutting down.
    if (instance)
        mInstances.push_back(instance);
    return instance;
}

void ClapInstanceTestFixture::start(ClapPluginInstance& instance, bool keepInitial)
{
    // The order matches the host's start-up; with keepInitial unset, the startup notifications are
    // then discarded.
    instance.applyRequestedRealtime();
    instance.activate();
    instance.onActivated();
    instance.finishCreation(&handler());
    instance.startNotifications();
    if (!keepInitial)
        takeQueued();
}

SmartPtr<ClapPluginInstance> ClapInstanceTestFixture::createStarted(const char* pluginId)
{
    SmartPtr<ClapPluginInstance> instance = create(pluginId);
    start(*instance);
    return instance;
}

namespace {

const LabJournal* journalOf(const ClapPluginInstance& instance)
{
    const clap_plugin* plugin = instance.getClapPlugin();
    if (plugin == nullptr)
        return nullptr;
    return static_cast<const LabJournal*>(plugin->get_extension(plugin, zelvor::testplugin::kLabJournalExtension));
}

}  // namespace

std::vector<std::string> ClapInstanceTestFixture::journal(const ClapPluginInstance& instance)
{
    std::vector<std::string> lines;
    const LabJournal* journal = journalOf(instance);
    if (journal == nullptr)
        return lines;
    // The first read, given no buffer and size 0, is used as the length to size text; the second
    // read fills text.
    std::string text(journal->read(instance.getClapPlugin(), nullptr, 0), '\0');
    journal->read(instance.getClapPlugin(), text.data(), static_cast<uint32_t>(text.size()));
    size_t start = 0;
    // Each piece ending in '\n' becomes one line, and text after the last newline is not returned.
    // For example, "a\nb" gives just "a", and an empty journal gives no lines.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void ClapInstanceTestFixture::clearJournal(const ClapPluginInstance& instance)
{
    // Does nothing for plug-ins without the journal extension.
    if (const LabJournal* journal = journalOf(instance))
        journal->clear(instance.getClapPlugin());
}
