#pragma once
// TestAudioThread: the test audio engine of the test actions. It renders half a second
// (22050 frames at 44100 Hz, 86 blocks of 256) through an instance's audio context, attaching
// it to slot 0 around every call as the engine's audio threads do, with a 120 BPM 4/4 transport
// that advances per block. Any audio failure ends the run with an error message.
//
// A host that never answers an audio command (a plug-in hanging in process) would keep this
// thread in its pipe read for ever. So that the test run thread can tell, each command marks
// its start in an atomic (a clock read, no system call and no lock on the render path), and
// waitForEnd waits for the thread's end only as long as no command has been outstanding longer
// than its time-out. Ending the stalled host is the caller's part: its death closes the pipe
// and the read ends with the failure.
//
// Ownership: counted; owned by the test run thread, which joins it. Holds the context.
// Threads: run on its own thread; waitForEnd and getStalledCommand on the test run thread; the
// error text and the passed flag are read after the join.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

class PluginAudioContext;

class TestAudioThread : public base::core::Thread
{
public:
    explicit TestAudioThread(const base::core::SmartPtr<PluginAudioContext>& context);
    ~TestAudioThread() override;

    // Test run thread: waits until the render has ended (true), or answers false once one
    // audio command has waited for its answer for timeoutMillis. Not a join.
    bool waitForEnd(int32_t timeoutMillis);
    // Test run thread, after waitForEnd answered false: what the stalled command was doing
    // ("processing an audio block", "starting audio processing", ...).
    const char* getStalledCommand() const;

    // After the join.
    bool hasPassed() const { return mPassed; }
    const base::core::String& getErrorMessage() const { return mErrorMessage; }

protected:
    void run() override;

private:
    friend class TestAudioCommandClock;

    void render();

    base::core::SmartPtr<PluginAudioContext> mContext;
    bool mPassed = false;
    base::core::String mErrorMessage;
    // Steady-clock nanoseconds at which the outstanding audio command was sent; 0 when none.
    std::atomic<int64_t> mCommandStartNanos{0};
    // The outstanding (or last) command, an index into the texts of getStalledCommand.
    std::atomic<int32_t> mCommand{0};
    std::mutex mEndMutex;
    std::condition_variable mEndChanged;
    bool mEnded = false;  // under mEndMutex
};
