#include "tools/TestRunThread.h"

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "host/PluginAudioContext.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxy.h"
#include "host/RemotePluginHostProxy.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginIOState.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginInstanceState.h"
#include "tools/PluginErrors.h"
#include "tools/TestAudioThread.h"
#include "tools/TestProxyProvider.h"
#include "tools/TestReplyHandler.h"
#include "tools/TestingNotificationListener.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

void printOut(const String& text)
{
    base::core::System::out()->println(text);
}

void printOut(const char* text)
{
    base::core::System::out()->println(text);
}

String concat(const char* prefix, const String& text)
{
    StringBuilder builder;
    builder << prefix << text;
    return builder.toString();
}

// The extension of a saved preset: the one the format loads a preset file by. CLAP's format
// names none (its instances load a preset file by the ".clap-preset" ending).
const char* presetExtension(const PluginApi& api)
{
    const char* extension = api.getPresetExtension();
    return extension ? extension : "clap-preset";
}

}  // namespace

TestRunThread::TestRunThread(PluginHost& host, TestProxyProvider& provider,
                             const std::vector<PluginTestCase>& testCases,
                             const String& resultsFolder, TestResults& results,
                             int32_t replyTimeoutMillis)
    : Thread(String("Test run thread"), base::core::ThreadPriority::Normal),
      mHost(&host),
      mProvider(provider),
      mTestCases(testCases),
      mResultsFolder(resultsFolder),
      mResults(results),
      mReplyTimeoutMillis(replyTimeoutMillis)
{
}

TestRunThread::~TestRunThread() = default;

void TestRunThread::run()
{
    for (const PluginTestCase& testCase : mTestCases)
        testPlugin(testCase);
    mHost->stopPlatformLoop();
}

void TestRunThread::testPlugin(const PluginTestCase& testCase)
{
    SmartPtr<PluginHostProxy> proxy = testPluginWithProxy(testCase);
    // A sandbox ends with its plug-in: its response thread would otherwise keep the proxy, and
    // the host process, until this process ends. The shared in-process proxy stays.
    if (proxy && !proxy->isInProcess())
        proxy->shutdown();
}

SmartPtr<PluginHostProxy> TestRunThread::testPluginWithProxy(const PluginTestCase& testCase)
{
    printOut("\n\n--------------------------------------------------------------------\n");
    printOut(concat("Testing plugin ", testCase.path));
    SmartPtr<PluginHostProxy> proxy;
    try {
        proxy = mProvider.createProxy();
    } catch (const base::core::Exception& failure) {
        recordTestError(mResults, testCase,
                        concat("Could not create a plugin host proxy: ", failure.getMessage()));
        return nullptr;
    }

    SmartPtr<TestReplyHandler> replies = new TestReplyHandler();
    SmartPtr<TestingNotificationListener> listener;
    SmartPtr<TestAudioThread> audio;
    SmartPtr<PluginHostReply> reply;
    try {
        printOut("Creating plug-in instance");
        listener = new TestingNotificationListener(testCase, mResults);
        // The id the module listed: with an empty id a module of several plug-ins would create
        // its first one for every case.
        const int32_t instanceId = proxy->createPluginInstance(
            testCase.api->getType(), testCase.path, testCase.pluginId, String(), String(), 0,
            false, 44100, 256, false, 0, String("Dummy"), String("Dummy"),
            SmartPtr<PluginHostAsyncReplyHandler>(replies.get()), listener.get());
        reply = replies->waitForReply(mReplyTimeoutMillis);
        auto* created = dynamic_cast<CreatePluginInstanceReply*>(reply.get());
        if (!created || !created->_ioState)
            throw PluginException(String("The plug-in host sent no instance creation reply"));
        printOut("Successfully created plug-in instance");
        printOut(created->toString());

        SmartPtr<PluginAudioContext> context =
            proxy->createAudioContext(instanceId, *created->_ioState, 256);
        if (!context)
            throw PluginException(String("The instance has no audio context"));
        audio = new TestAudioThread(context);
        audio->start();

        if (created->_hasGUI) {
            printOut("Opening plug-in GUI");
            proxy->openGUI(instanceId, 0, String("Test"), false, 0, 0, false, 0, 0, 1.0, 0, 0,
                           1024, 1024);
            // Sent now, so that the editor is open while the audio renders and the preset is
            // saved; queued, it would reach the host only with the next flushing request.
            proxy->flushRequests();
            printOut("Plugin GUI is open");
            base::core::Thread::sleep(0.5);
        }

        StringBuilder presetName;
        presetName << "test-preset." << presetExtension(*testCase.api);
        String presetPath;
        try {
            base::core::Path preset(mResultsFolder);
            preset.appendChild(presetName.toString());
            presetPath = base::core::LocalFileSystem::toNativePath(preset.getText());
        } catch (const base::core::Exception&) {
            presetPath = String();
        }
        base::core::Thread::sleep(0.1);
        printOut("Saving preset");
        proxy->savePreset(instanceId, presetPath,
                          SmartPtr<PluginHostAsyncReplyHandler>(replies.get()));
        // A saved preset waits in the queue like every ordinary request; without the flush the
        // host would never see it and the wait below could only time out.
        proxy->flushRequests();
        replies->waitForReply(mReplyTimeoutMillis);

        const size_t programs =
            created->_instanceState ? created->_instanceState->programs.size() : 0;
        for (size_t i = 0; i < programs; ++i) {
            base::core::Thread::sleep(0.05);
            StringBuilder line;
            line << "Setting current program number " << static_cast<int32_t>(i);
            printOut(line.toString());
            proxy->setCurrentProgram(instanceId, static_cast<int32_t>(i));
            // Each program in its turn, not all of them with the destruction.
            proxy->flushRequests();
        }

        if (!finishAudio(*audio, *proxy, testCase))
            return proxy;  // the host has been ended: nothing more to ask it
        const String audioError = audio->getErrorMessage();
        const bool passed = audio->hasPassed();

        if (created->_hasGUI) {
            printOut("Closing plug-in GUI");
            proxy->closeGUI(instanceId);
            printOut("Plugin GUI is closed");
        }

        printOut("Destroying plug-in instance");
        proxy->destroyPluginInstance(instanceId);
        proxy->ping(SmartPtr<PluginHostAsyncReplyHandler>(replies.get()));
        replies->waitForReply(mReplyTimeoutMillis);
        printOut("Plugin instance destroyed");

        if (passed) {
            mResults.passed.push_back(testCase);
            printOut(concat(testCase.path.toUtf8().c_str(), String(" passed!")));
        } else {
            recordTestError(mResults, testCase, concat("Error rendering audio :", audioError));
        }
    } catch (const base::core::Exception& failure) {
        base::core::System::err()->println(concat("Could not test plug-in: ", failure.getMessage()));
        recordTestError(mResults, testCase, failure.getMessage());
        // Only a host that stopped answering is killed, so that nothing waits on it any more
        // (the audio thread's pipe included). An error reply comes from a healthy host: it ends
        // in order when its proxy shuts down, and a dead one has been declared so already.
        auto* remote = dynamic_cast<RemotePluginHostProxy*>(proxy.get());
        if (remote && dynamic_cast<const PluginHostTimeoutException*>(&failure))
            remote->pluginHostDied(failure.getMessage());
        if (audio) {
            printOut("Test failed waiting for test audio engine to complete");
            finishAudio(*audio, *proxy, testCase);
        }
    }
    return proxy;
}

bool TestRunThread::finishAudio(TestAudioThread& audio, PluginHostProxy& proxy,
                                const PluginTestCase& testCase)
{
    auto* remote = dynamic_cast<RemotePluginHostProxy*>(&proxy);
    // In process nothing could end a plug-in that hangs: the join waits as long as it does.
    if (!remote || audio.waitForEnd(mReplyTimeoutMillis)) {
        audio.join();
        return true;
    }
    StringBuilder reason;
    reason << "The plug-in host did not answer within " << mReplyTimeoutMillis << " ms while "
           << audio.getStalledCommand() << "; the host was ended";
    // The death closes the audio pipe under the audio thread's read and kills the process.
    remote->pluginHostDied(reason.toString());
    audio.join();
    // As the audio thread words its own failures.
    recordTestError(mResults, testCase,
                    concat("Error rendering audio :Error rendering audio: ", reason.toString()));
    return false;
}
