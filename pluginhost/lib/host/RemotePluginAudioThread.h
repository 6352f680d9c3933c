#pragma once

// RemotePluginAudioThread: one host audio thread. It serves one audio pipe of the engine
// connection ("<prefix><pipe id>/worker<n>") and executes the engine's one-byte commands on it:
//
//   0 startProcessing  int32 slot, int32 instance id                      -> byte 5
//   1 stopProcessing   int32 slot, int32 instance id                      -> byte 5
//   2 clearBuffers     int32 slot, int32 instance id                      -> byte 5
//   3 process          int32 slot, int32 instance id, int32 frames,
//                      bool first flag, bool second flag                  -> int32 result
//   4 shutdown         (the thread ends, no answer)
//   5..255             ignored, no answer
//
// Every field comes from another process and is checked before it is used: an instance id that
// is not registered (or has no audio context), a slot that is not one of the shared memory's
// slots, or a frame count outside 0..the instance's block size is refused. A refused command
// answers COMMAND_REFUSED (byte 0 for commands 0-2, int32 -1 for process) and touches no memory.
//
// The instance a command names is admitted through its audio gate for the command's duration
// (PluginHost::admitPluginInstanceForAudio): a destroy or restart that the engine sends while
// the command runs waits on the main thread until the command has left, so the instance, its IO
// state and its audio context are never freed or replaced under it. An instance whose gate is
// closed (being created, restarted or destroyed) refuses the command like an unknown id.
//
// The rules of the hot path: per command the thread reads the command from its pipe and writes
// the answer, and nothing else: it allocates nothing, takes no lock that another thread may hold
// (the lookup is the registry's lock-free read, the admission two atomic additions on the
// instance) and makes no other system call. Logging happens only when the connection is lost or
// a plug-in throws.
//
// Ownership: counted; the handler's ThreadGroup holds it in its slot. It points to the
// PluginHost without a reference (the handler holds the host and outlives the group). It owns
// its audio pipe.
// Threads: the constructor and shutdownPipe run on the main thread; everything else on the
// thread itself. shutdownPipe wakes a thread blocked on its pipe so the group can be joined.

#include <atomic>
#include <cstdint>

#include "base/core/NamedPipe.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadGroup.h"

class PluginHost;

enum class AudioThreadCommand : uint8_t
{
    StartProcessing = 0,
    StopProcessing = 1,
    ClearBuffers = 2,
    Process = 3,
    Shutdown = 4,
};

class RemotePluginAudioThread : public base::core::ThreadGroupThread
{
public:
    static constexpr uint8_t COMMAND_DONE = 5;
    static constexpr uint8_t COMMAND_REFUSED = 0;
    static constexpr int32_t PROCESS_REFUSED = -1;

    RemotePluginAudioThread(PluginHost& host, base::core::ThreadGroup& group,
                            const base::core::String& pipeId, int32_t audioThreadIndex);
    ~RemotePluginAudioThread() override;

    // Any thread: ends reading on the pipe, so a blocked read ends with end of stream and the
    // thread leaves its loop. Safe before the pipe is open and after the thread ended.
    void shutdownPipe();

protected:
    // Base start (name, priority, floating-point mode), then opens the audio pipe. A pipe that
    // cannot be opened ends this thread with an error line; the process goes on.
    bool onThreadStart() override;
    // Restores the floating-point mode and closes the pipe's streams.
    void onThreadExit() override;
    // One command; false after shutdown or a lost connection.
    bool runIteration() override;

private:
    void executeInstanceCommand(AudioThreadCommand command);
    void executeProcess();

    PluginHost& mHost;
    const base::core::String mPipeId;
    const int32_t mAudioThreadIndex;
    base::core::SmartPtr<base::core::NamedPipe> mPipe;
    base::core::InputStream* mInput = nullptr;
    base::core::OutputStream* mOutput = nullptr;
    std::atomic<bool> mPipeShutdown{false};
    std::atomic<base::core::InputStream*> mWakeableInput{nullptr};
};
