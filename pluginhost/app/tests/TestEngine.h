#pragma once
// A small engine for the host program's tests: it plays the workstation's audio engine towards a
// real ZelvorPluginHost-X64-AVX2 process. It creates the server end of the main pipe, the shared
// audio memory and the audio pipes with the base library, starts the program with the engine's
// command line, writes request batches, reads response batches (replies through the requests
// that were sent, notifications through their registry) and drives audio commands.
//
// Threads: the test's thread only; the connect wait watches the child on a helper thread.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/SharedMemory.h"
#include "host/PluginAudioSlotLayout.h"
#include "host/PluginHost.h"
#include "protocol/HostControlRequests.h"
#include "protocol/InstanceLifecycleRequests.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "protocol/PluginHostResponse.h"
#include "support/TemporaryFolder.h"

extern char** environ;

namespace zelvor_test {

constexpr int32_t kSlots = 2;

// One run of the host program against this test as its engine.
class TestEngine
{
public:
    // One entry of a response batch: a reply (to the request of asyncId) or a notification.
    struct Response
    {
        int32_t asyncId = 0;
        bool ok = false;
        base::core::String error;
        base::core::SmartPtr<PluginHostReply> reply;
        base::core::SmartPtr<PluginHostNotification> notification;
    };

    TestEngine()
    {
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        static std::atomic<int> counter{0};
        mPipeId = "t" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        mMainServer = new base::core::NamedServerPipe(
            PluginHost::getMainPipeName(base::core::String(mPipeId.c_str())), true, true);
        mMemory = base::core::SharedMemory::allocate(plugin_audio_slot::blockSize(kSlots));
        mLogPath = mFolder / "host.log";
    }

    ~TestEngine() { killHost(); }

    // Ends the program at once (an engine giving up on a host that stopped answering, or a
    // test that failed half-way and must not wait on it any more); waitForExit then answers
    // how it ended.
    void killHost()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            int status = 0;
            waitpid(mPid, &status, 0);
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            mPid = -1;
        }
    }

    // Starts the program; its standard output and error (the log) go to a file.
    void start(const std::string& slotArgument = std::to_string(kSlots))
    {
        std::vector<std::string> args{ZELVOR_PLUGIN_HOST_PROGRAM, "host", "Engine", mPipeId,
                                      slotArgument, "48000", "256", "not-dpi-aware",
                                      mMemory->getName().toUtf8()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, mLogPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(0, posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits for the program to connect; false when it ended first.
    bool connect() { return waitForClient(*mMainServer, mMain); }

    int waitForExit()
    {
        if (mPid > 0) {
            int status = 0;
            waitpid(mPid, &status, 0);
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            mPid = -1;
        }
        return mExitCode;
    }

    std::string log() const
    {
        std::ifstream in(mLogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    base::core::OutputStream& out() { return *mMain->getOutputStream(); }
    base::core::InputStream& in() { return *mMain->getInputStream(); }

    // Writes one request (type id, async id when it awaits a reply, fields).
    void writeRequest(PluginHostRequest& request, int32_t asyncId)
    {
        out().writeInt32(request.getTypeId());
        if (request.awaitsReply())
            out().writeInt32(asyncId);
        request.writeFields(out());
    }

    void sendPing(int32_t asyncId)
    {
        PingRequest ping;
        out().writeInt32(1);
        writeRequest(ping, asyncId);
        out().flush();
    }

    // Reads one response batch that must hold exactly one successful reply to asyncId.
    void expectVoidReply(int32_t asyncId)
    {
        EXPECT_EQ(1, in().readInt32());
        EXPECT_EQ(asyncId, in().readInt32());
        EXPECT_TRUE(in().readBool());
    }

    void closeEngineEnd()
    {
        mMain = nullptr;
        mMainServer->close();
    }

    // Sends one request alone in its batch; a request that awaits a reply is remembered under
    // a fresh async id so that its reply can be read.
    int32_t send(const base::core::SmartPtr<PluginHostRequest>& request)
    {
        const int32_t asyncId = ++mLastAsyncId;
        if (request->awaitsReply()) {
            request->_asyncRequestId = asyncId;
            mWaiting[asyncId] = request;
        }
        out().writeInt32(1);
        writeRequest(*request, asyncId);
        out().flush();
        return asyncId;
    }

    // The engine's creation request for a CLAP plug-in (an empty id takes the module's first),
    // 48 kHz, 256 frames, realtime, served by audio thread 0.
    static base::core::SmartPtr<CreatePluginInstanceRequest> clapCreation(int32_t instanceId,
                                                                          const char* path,
                                                                          const char* pluginId)
    {
        base::core::SmartPtr<CreatePluginInstanceRequest> create(new CreatePluginInstanceRequest());
        create->_pluginInstanceId = instanceId;
        create->_pluginApi = 2;  // CLAP
        create->_pluginLocation = base::core::String(path);
        create->_pluginId = base::core::String(pluginId);
        create->_sampleRate = 48000;
        create->_blockSize = 256;
        create->_realtime = true;
        create->_audioThreadIndex = 0;
        return create;
    }

    // Reads one response batch.
    std::vector<Response> readBatch()
    {
        std::vector<Response> batch;
        const int32_t count = in().readInt32();
        for (int32_t i = 0; i < count; ++i) {
            Response response;
            response.asyncId = in().readInt32();
            if (response.asyncId == 0) {
                response.notification = PluginHostNotification::read(in());
                mNotifications.push_back(response.notification);
            } else {
                response.ok = in().readBool();
                auto request = mWaiting.find(response.asyncId);
                if (!response.ok)
                    response.error = in().readString();
                else if (request != mWaiting.end())
                    response.reply = request->second->createReply(in());
                if (request != mWaiting.end())
                    mWaiting.erase(request);
            }
            batch.push_back(response);
        }
        return batch;
    }

    // Reads batches until the reply to asyncId arrives; notifications on the way are kept.
    Response waitForReply(int32_t asyncId)
    {
        for (;;) {
            for (Response& response : readBatch())
                if (response.asyncId == asyncId)
                    return response;
        }
    }

    const std::vector<base::core::SmartPtr<PluginHostNotification>>& notifications() const
    {
        return mNotifications;
    }

    // ---- Audio ----

    // Creates the server end of audio pipe n before a creation request names that audio thread.
    void listenOnAudioPipe(int32_t n)
    {
        mAudioServer = new base::core::NamedServerPipe(
            PluginHost::getWorkerPipeName(base::core::String(mPipeId.c_str()), n), true, true);
    }

    bool connectAudio() { return waitForClient(*mAudioServer, mAudio); }

    uint8_t* slot(int32_t index)
    {
        return static_cast<uint8_t*>(mMemory->getBaseAddress()) + plugin_audio_slot::kSlotSize * index;
    }

    float* inputChannel(int32_t slotIndex, int32_t channel)
    {
        return reinterpret_cast<float*>(slot(slotIndex) + plugin_audio_slot::kInputChannelsOffset +
                                        plugin_audio_slot::kChannelStride * channel);
    }

    float* outputChannel(int32_t slotIndex, int32_t channel)
    {
        return reinterpret_cast<float*>(slot(slotIndex) + plugin_audio_slot::kOutputChannelsOffset +
                                        plugin_audio_slot::kChannelStride * channel);
    }

    // Commands 0 (start), 1 (stop), 2 (clear): the one-byte answer.
    uint8_t audioCommand(uint8_t command, int32_t slotIndex, int32_t instanceId)
    {
        base::core::OutputStream& out = *mAudio->getOutputStream();
        out.writeByte(command);
        out.writeInt32(slotIndex);
        out.writeInt32(instanceId);
        out.flush();
        return static_cast<uint8_t>(mAudio->getInputStream()->readByte());
    }

    // Command 3: the process result.
    int32_t processBlock(int32_t slotIndex, int32_t instanceId, int32_t frames, bool first)
    {
        base::core::OutputStream& out = *mAudio->getOutputStream();
        out.writeByte(3);
        out.writeInt32(slotIndex);
        out.writeInt32(instanceId);
        out.writeInt32(frames);
        out.writeBool(first);
        out.writeBool(false);
        out.flush();
        return mAudio->getInputStream()->readInt32();
    }

    void shutdownAudio()
    {
        mAudio->getOutputStream()->writeByte(4);
        mAudio->getOutputStream()->flush();
    }

    // What a run of sine blocks left on the output channels.
    struct SineRun
    {
        bool finite = true;
        double outputEnergy = 0.0;
    };

    // Starts processing of an instance on audio pipe 0, processes `blocks` blocks of `frames`
    // frames of a 440 Hz sine at half amplitude (48 kHz) on the first two channels of slot 0,
    // each answered without an error, and stops processing again. The process command's first
    // flag is set on the first block, or on every block when firstOnEveryBlock.
    SineRun processSine(int32_t instanceId, int32_t blocks, int32_t frames, bool firstOnEveryBlock = false)
    {
        SineRun run;
        EXPECT_EQ(5, audioCommand(0, 0, instanceId));
        double phase = 0.0;
        for (int32_t block = 0; block < blocks; ++block) {
            for (int32_t channel = 0; channel < 2; ++channel) {
                float* input = inputChannel(0, channel);
                for (int32_t i = 0; i < frames; ++i)
                    input[i] = static_cast<float>(0.5 * std::sin(phase + 2.0 * M_PI * 440.0 * i / 48000.0));
            }
            phase += 2.0 * M_PI * 440.0 * frames / 48000.0;
            const int32_t result = processBlock(0, instanceId, frames, firstOnEveryBlock || block == 0);
            EXPECT_GE(result, 0) << "block " << block;
            for (int32_t channel = 0; channel < 2; ++channel) {
                const float* output = outputChannel(0, channel);
                for (int32_t i = 0; i < frames; ++i) {
                    run.finite = run.finite && std::isfinite(output[i]);
                    run.outputEnergy += static_cast<double>(output[i]) * output[i];
                }
            }
        }
        EXPECT_EQ(5, audioCommand(1, 0, instanceId));
        return run;
    }

    // Destroys an instance (a ping behind the destruction, which has no reply of its own, is
    // answered once it ran), ends the audio pipe and shuts the host down, which ends with 0.
    void destroyAndShutDown(int32_t instanceId)
    {
        base::core::SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
        destroy->_pluginInstanceId = instanceId;
        send(destroy);
        EXPECT_TRUE(waitForReply(send(new PingRequest())).ok);
        shutdownAudio();
        send(base::core::SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, waitForExit()) << log();
    }

    // A parameterised test's name for a plug-in name: every character but letters and digits
    // becomes '_'.
    static std::string testName(std::string name)
    {
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }

private:
    bool waitForClient(base::core::NamedServerPipe& server, base::core::SmartPtr<base::core::NamedPipe>& client)
    {
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done.load()) {
                int status = 0;
                if (waitpid(mPid, &status, WNOHANG) == mPid) {
                    mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    mPid = -1;
                    server.close();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        try {
            client = server.waitForConnection(nullptr);
        } catch (const base::core::IOException&) {
        }
        done = true;
        watcher.join();
        return client != nullptr;
    }

    TemporaryFolder mFolder;
    std::string mPipeId;
    std::string mLogPath;
    base::core::SmartPtr<base::core::NamedServerPipe> mMainServer;
    base::core::SmartPtr<base::core::NamedPipe> mMain;
    base::core::SmartPtr<base::core::NamedServerPipe> mAudioServer;
    base::core::SmartPtr<base::core::NamedPipe> mAudio;
    base::core::SmartPtr<base::core::SharedMemory> mMemory;
    std::map<int32_t, base::core::SmartPtr<PluginHostRequest>> mWaiting;
    std::vector<base::core::SmartPtr<PluginHostNotification>> mNotifications;
    int32_t mLastAsyncId = 0;
    pid_t mPid = -1;
    int mExitCode = -1;
};

}  // namespace zelvor_test
