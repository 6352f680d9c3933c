#include "tools/PluginTestRunner.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "base/core/platform/FileSystemCalls.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "plugin/Plugin.h"
#include "plugin/PluginApi.h"
#include "tools/PluginErrors.h"
#include "vst2/Vst2ModuleExports.h"
#include "tools/TestProxyProvider.h"
#include "tools/TestRemotePluginHostProxyManager.h"
#include "tools/TestRunThread.h"

using base::core::FileSystemCalls;
using base::core::LocalFileSystem;
using base::core::Path;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace plugin_test_runner {

namespace {

String lastComponent(const String& path)
{
    const std::string text = path.toUtf8();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? path : String(text.substr(slash + 1).c_str());
}

// The folders a search has entered, by device and file id, so that a link back into one of
// them (or a second link to one) ends there instead of searching it again.
using VisitedFolders = std::set<std::pair<uint64_t, uint64_t>>;

// Depth first, in listing order. Links are followed, but a folder is entered once, however it
// is reached, and never deeper than MAX_FOLDER_DEPTH. Native paths all along: the tree's root
// and its pseudo-folders never come into it.
void collect(PluginHost& host, const String& nativePath, int32_t depth, VisitedFolders& visited,
             std::vector<PluginTestCase>& testCases, TestResults& results)
{
    PluginApi* api = getPluginApiForPath(lastComponent(nativePath));
    if (!api) {
        FileSystemCalls::EntryStatus status;
        if (depth >= MAX_FOLDER_DEPTH || FileSystemCalls::status(nativePath, true, status) != 0 ||
            status.type != FileSystemCalls::EntryType::Directory ||
            !visited.insert({status.device, status.fileId}).second)
            return;
        std::vector<String> names;
        FileSystemCalls::listDirectory(nativePath, names);
        const char* separator = nativePath.charAt(nativePath.length() - 1) == '/' ? "" : "/";
        for (const String& name : names) {
            StringBuilder child;
            child << nativePath << separator << name;
            collect(host, child.toString(), depth + 1, visited, testCases, results);
        }
        return;
    }
    // Plug-in folders on Linux hold helper libraries beside the VST 2 modules, both ending in
    // ".so": in a folder search a module without a VST 2 entry is skipped without a record.
    if (depth > 0 && api->getType() == PLUGIN_API_VST2 && !vst2ModuleExportsEntry(nativePath))
        return;
    try {
        SmartPtr<Plugin> plugin = api->loadPlugin(&host, nativePath);
        const std::vector<String> ids = plugin->listPluginIds();
        if (ids.empty()) {
            testCases.push_back({nativePath, String(), api});
            return;
        }
        for (const String& id : ids)
            testCases.push_back({nativePath, id, api});
    } catch (const base::core::Exception& failure) {
        recordTestError(results, PluginTestCase{nativePath, String(), api}, failure.getMessage());
    }
}

}  // namespace

void collectTestCases(PluginHost& host, const String& nativePath,
                      std::vector<PluginTestCase>& testCases, TestResults& results)
{
    try {
        VisitedFolders visited;
        collect(host, nativePath, 0, visited, testCases, results);
    } catch (const base::core::Exception& failure) {
        recordTestError(results, PluginTestCase{nativePath, String(), nullptr},
                        failure.getMessage());
    }
}

int32_t runTests(bool sandboxed, const String& executablePath, const String& nativePath,
                 int32_t replyTimeoutMillis)
{
    PluginAudioThreadContextManager::initServer(1);
    SmartPtr<PluginHost> host = PluginHost::create(false);
    const String resultsFolder =
        LocalFileSystem::fromNativePath(LocalFileSystem::getCurrentDirectory()).getText();

    std::vector<PluginTestCase> testCases;
    TestResults results;
    collectTestCases(*host, nativePath, testCases, results);

    SmartPtr<TestRemotePluginHostProxyManager> manager = new TestRemotePluginHostProxyManager();
    std::unique_ptr<TestProxyProvider> provider;
    if (sandboxed)
        provider = std::make_unique<SandboxedTestProxyProvider>(executablePath, *manager);
    else
        provider = std::make_unique<LocalTestProxyProvider>(*host);

    SmartPtr<TestRunThread> runner = new TestRunThread(*host, *provider, testCases, resultsFolder,
                                                       results, replyTimeoutMillis);
    runner->start();
    host->runPlatformLoop();
    runner->join();
    runner = nullptr;
    // Work the proxies posted last (a failure of a dying host) runs before they go. A plain
    // run of the loop: the platform loop has finished (and said so) already.
    host->asyncExecFunction([&host] { host->stopPlatformLoop(); });
    host->runNestedLoop();
    provider.reset();

    printTestReport(results, *base::core::System::out());
    try {
        Path file(resultsFolder);
        file.appendChild(String("test-results.txt"));
        SmartPtr<base::core::OutputStream> out =
            LocalFileSystem::instance.createOutputStream(file, &base::core::TextEncoding::UTF8);
        printTestReport(results, *out);
        out->close();
    } catch (const base::core::IOException& failure) {
        base::core::StringBuilder text;
        text << "Error saving test results: " << failure.getMessage();
        base::core::System::err()->println(text.toString());
    }

    host->unloadUnusedPlugins();
    host = nullptr;
    PluginAudioThreadContextManager::release();
    return static_cast<int32_t>(std::min<size_t>(results.failed.size(), 255));
}

}  // namespace plugin_test_runner
