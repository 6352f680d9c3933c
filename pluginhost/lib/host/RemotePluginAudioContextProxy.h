#pragma once
// RemotePluginAudioContextProxy: the client side of an instance's audio context in a host
// program. attachToThread points the context into the client audio thread's slot and claims a
// free host audio thread (its audio pipe); each operation is one command on that pipe and one
// answer; detachFromThread frees the host thread again.
//
// A pipe failure declares the host dead (with the command's text, slot and host thread) and the
// exception reaches the caller. The claim is a busy scan, as the audio thread may not sleep; it
// gives up (attachToThread answers false) once the host is dead or shut down, where the designed
// scan would spin for ever.
//
// Ownership: counted; held by the client. Holds a reference to its proxy.
// Threads: one client audio thread at a time (attach, the operations, detach); no heap
// allocation, no lock, only the pipe's system calls.
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "host/PluginAudioContext.h"

class RemotePluginHostProxy;
namespace base::core {
class Exception;
}  // namespace base::core

class RemotePluginAudioContextProxy : public PluginAudioContext
{
public:
    RemotePluginAudioContextProxy(RemotePluginHostProxy& proxy, int32_t instanceId,
                                  int32_t maximumFrames, const PluginIOState& ioState);
    ~RemotePluginAudioContextProxy() override;

    bool attachToThread(int32_t slotIndex) override;
    void detachFromThread() override;
    // Each answers what the host answered; IOException when the pipe fails. Called without an
    // attached host thread they throw IOException too.
    void startProcessing() override;
    int32_t process(int32_t frames, bool firstFlag, bool secondFlag) override;
    void stopProcessing() override;
    void clearBuffers() override;

    int32_t getInstanceId() const { return mInstanceId; }
    int32_t getClaimedAudioThreadIndex() const { return mClaimedIndex; }

private:
    int32_t simpleCommand(int command, const char* failureText);
    void declareHostDead(const char* failureText, const base::core::Exception& failure);

    base::core::SmartPtr<RemotePluginHostProxy> mProxy;
    const int32_t mInstanceId;
    int32_t mClaimedIndex = -1;
};
