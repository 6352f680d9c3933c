#pragma once
// TestRunThread: tests the collected plug-ins one after another as the engine would use them:
// a proxy per plug-in, instance creation, half a second of audio on a TestAudioThread, the
// editor when the plug-in has one, a saved preset, every program selected, destruction. Every
// failure is recorded and the run goes on with the next plug-in. A host that does not answer a
// request or an audio command in time (the reply time-out) fails the plug-in and is killed; a
// host that answers with an error ends in order. At the end the thread stops the host's main
// loop.
//
// Ownership: counted; owned by runTests, which joins it. Holds the host, refers to the provider
// and the results that runTests owns.
// Threads: its own; the host's main loop runs the proxies' responses meanwhile.
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "tools/PluginTestCase.h"

class PluginHost;
class PluginHostProxy;
class TestAudioThread;
class TestProxyProvider;

class TestRunThread : public base::core::Thread
{
public:
    TestRunThread(PluginHost& host, TestProxyProvider& provider,
                  const std::vector<PluginTestCase>& testCases,
                  const base::core::String& resultsFolder, TestResults& results,
                  int32_t replyTimeoutMillis);
    ~TestRunThread() override;

protected:
    void run() override;

private:
    void testPlugin(const PluginTestCase& testCase);
    // The steps of one case; answers the proxy it used (null when none could be made).
    base::core::SmartPtr<PluginHostProxy> testPluginWithProxy(const PluginTestCase& testCase);
    // Waits for the audio thread's end and joins it. When one audio command of a sandbox stays
    // unanswered for the reply time-out, its host is ended (which ends the command), the case
    // is failed with that and false is answered.
    bool finishAudio(TestAudioThread& audio, PluginHostProxy& proxy,
                     const PluginTestCase& testCase);

    base::core::SmartPtr<PluginHost> mHost;
    TestProxyProvider& mProvider;
    const std::vector<PluginTestCase> mTestCases;
    const base::core::String mResultsFolder;
    TestResults& mResults;
    const int32_t mReplyTimeoutMillis;
};
