#pragma once
// TestProxyProvider: where the test actions get the host proxy for each tested plug-in.
// SandboxedTestProxyProvider ("test") starts a new host process (a copy of this program with the
// "host" action) per plug-in; LocalTestProxyProvider ("test-local") hands out one in-process
// proxy on the current PluginHost for every plug-in.
//
// Ownership: owned by the action; proxies are counted and released by the test run thread.
// Threads: createProxy on the test run thread.
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

class PluginHostProxy;
class RemotePluginHostProxyManager;

class TestProxyProvider
{
public:
    virtual ~TestProxyProvider() = default;
    // Throws base::core::Exception when no proxy can be made.
    virtual base::core::SmartPtr<PluginHostProxy> createProxy() = 0;
};

class SandboxedTestProxyProvider : public TestProxyProvider
{
public:
    SandboxedTestProxyProvider(const base::core::String& executablePath,
                               RemotePluginHostProxyManager& manager)
        : mExecutablePath(executablePath), mManager(manager)
    {
    }
    // A started RemotePluginHostProxy: client "PluginTest", 44100 Hz, 256 frames, DPI aware.
    base::core::SmartPtr<PluginHostProxy> createProxy() override;

private:
    base::core::String mExecutablePath;
    RemotePluginHostProxyManager& mManager;
};

class PluginHost;

class LocalTestProxyProvider : public TestProxyProvider
{
public:
    // Main thread: the proxy installs its handler on the host, which the main thread reads.
    explicit LocalTestProxyProvider(PluginHost& host);
    ~LocalTestProxyProvider() override;
    base::core::SmartPtr<PluginHostProxy> createProxy() override;

private:
    base::core::SmartPtr<PluginHostProxy> mProxy;
};
