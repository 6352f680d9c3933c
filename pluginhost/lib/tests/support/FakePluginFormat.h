#pragma once

// A plug-in format for tests of the format-independent model: FakePluginApi registers itself in
// one format slot for the life of the object (the slot is emptied again afterwards), and its
// modules (FakePlugin) write what happens to them into a shared journal, so tests can check
// which module was terminated, freed and deleted, and in which order.
//
// Modes of loadPlugin:
//   FAKE    builds a module without loading any file (module life and registry tests);
//   REAL    loads the file through Plugin::loadLibrary and looks up zelvor_fixture_entry
//           (missing: NotAPluginException after the module was built, like a real format);
//   FAIL    builds the module, then throws NotAPluginException (a half-built module).

#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/Plugin.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginMetadata.h"

namespace plugin_test {

using Journal = std::vector<std::string>;

class FakePlugin : public Plugin
{
public:
    FakePlugin(PluginApi* api, const base::core::String& path, std::shared_ptr<Journal> journal)
        : mApi(api), mPath(path), mJournal(std::move(journal))
    {
    }
    ~FakePlugin() override
    {
        // A real format frees its module here when nobody unloaded it.
        DynamicLibrary::close(mHandle);
        note("deleted");
    }

    void terminate() override { note("terminate"); }
    void unload() override
    {
        note("unload");
        DynamicLibrary::close(mHandle);
        mHandle = nullptr;
    }
    void createInstance(base::core::SmartPtr<PluginInstance>&, int32_t, const base::core::String&,
                        int32_t, int32_t, bool, int32_t, const base::core::String&,
                        const base::core::String&) override
    {
        throw PluginException("no instances in the fake format");
    }
    std::vector<base::core::String> listPluginIds() override { return {}; }
    base::core::String getPath() const override { return mPath; }
    PluginApi* getApi() const override { return mApi; }
    base::core::SmartPtr<PluginMetadata> scanMetadata(const base::core::String&) override
    {
        return nullptr;
    }
    DynamicLibrary::Handle getModuleHandle() const override { return mHandle; }

    DynamicLibrary::Handle mHandle = nullptr;

private:
    void note(const char* what) { mJournal->push_back(std::string(what) + " " + mPath.toUtf8()); }

    PluginApi* mApi;
    base::core::String mPath;
    std::shared_ptr<Journal> mJournal;
};

class FakePluginApi : public PluginApi
{
public:
    enum class Mode { FAKE, REAL, FAIL };

    explicit FakePluginApi(PluginApiType type, const char* name = "Fake")
        : mType(type), mName(name)
    {
        PluginApi::registerFormat(*this);
    }
    ~FakePluginApi() override { PluginApi::clearFormatForTesting(mType); }

    PluginApiType getType() const override { return mType; }
    base::core::String getName() const override { return mName; }
    const char* getPresetExtension() const override { return nullptr; }

    base::core::SmartPtr<Plugin> loadPlugin(PluginHost*, const base::core::String& path) override
    {
        ++loadCount;
        base::core::SmartPtr<FakePlugin> plugin(new FakePlugin(this, path, journal));
        if (mode == Mode::FAIL)
            throw NotAPluginException();
        if (mode == Mode::REAL) {
            plugin->mHandle = Plugin::loadLibrary(*plugin, path);
            if (DynamicLibrary::findSymbol(plugin->mHandle, "zelvor_fixture_entry") == nullptr)
                throw NotAPluginException();
        }
        return plugin;
    }

    Mode mode = Mode::FAKE;
    int loadCount = 0;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

private:
    PluginApiType mType;
    base::core::String mName;
};

}  // namespace plugin_test
