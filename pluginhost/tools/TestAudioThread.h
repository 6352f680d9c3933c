#pragma once
// TestAudioThread: the test audio engine of the test actions. It renders half a second
// (22050 frames at 44100 Hz, 86 blocks of 256) through an instance's audio context, attaching
// it to slot 0 around every call as the engine's audio threads do, with a 120 BPM 4/4 transport
// that advances per block. Any audio failure ends the run with an error message.
//
// Ownership: counted; owned by the test run thread, which joins it. Holds the context.
// Threads: run on its own thread; the error text and the passed flag are read after the join.
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

class PluginAudioContext;

class TestAudioThread : public base::core::Thread
{
public:
    explicit TestAudioThread(const base::core::SmartPtr<PluginAudioContext>& context);
    ~TestAudioThread() override;

    // After the join.
    bool hasPassed() const { return mPassed; }
    const base::core::String& getErrorMessage() const { return mErrorMessage; }

protected:
    void run() override;

private:
    base::core::SmartPtr<PluginAudioContext> mContext;
    bool mPassed = false;
    base::core::String mErrorMessage;
};
