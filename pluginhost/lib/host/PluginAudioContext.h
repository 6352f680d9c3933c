#pragma once

// PluginAudioContext: one plug-in instance's view of the audio data of the slot it works on:
// a pointer per input and output channel, the three event lists (A input events, B output
// events, C parameter changes) and the transport block. An audio command attaches the context
// to the slot it names, runs and detaches it again; re-attaching to the slot used last costs
// one comparison, nothing is copied between the processes.
//
// Channels 0..127 of each direction live in the slot; channels from 128 on get private,
// 32-byte aligned buffers of the block size rounded up to 4 frames, which keep their contents
// between blocks and never reach the engine.
//
// The subclasses RemotePluginAudioContext (host side) and later the client's proxy add the four
// audio operations.
//
// Ownership: counted; held by the PluginIOState it was made for. It owns its private buffers.
// Threads: constructed on the main thread. attach, detach, the operations and the list
// accessors run on the one audio thread that executes a command for the instance (the client
// sends the commands of one instance one at a time); they allocate nothing and take no lock.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "host/PluginAudioSlotLayout.h"
#include "plugin/PluginNativeAudioContext.h"

class PluginIOState;

class PluginAudioContext : public base::core::Object
{
public:
    // The most channels one direction may have (each beyond 128 costs a private buffer).
    static constexpr int32_t MAX_CHANNELS = 1024;

    // Refuses (IOException) a maximum frame count outside 1..1024, the length of a slot's
    // channel buffer, and more than MAX_CHANNELS channels in a direction.
    PluginAudioContext(int32_t maximumFrames, const PluginIOState& ioState);
    ~PluginAudioContext() override;

    // Points the context into slot k of the process's shared memory. False (and nothing
    // changed) when no shared memory is installed or k is not one of its slots.
    virtual bool attachToThread(int32_t slotIndex);
    virtual void detachFromThread();
    virtual void startProcessing() = 0;
    virtual int32_t process(int32_t frames, bool firstFlag, bool secondFlag) = 0;
    virtual void stopProcessing() = 0;
    virtual void clearBuffers() = 0;

    int32_t getMaximumFrames() const { return mMaximumFrames; }
    int64_t getBufferLength() const { return mBufferLength; }
    int32_t getAttachedSlotIndex() const { return mAttachedSlot; }
    int32_t getLastAttachedSlotIndex() const { return mLastAttachedSlot; }
    float* const* getInputChannels() const { return mInputChannels.data(); }
    float* const* getOutputChannels() const { return mOutputChannels.data(); }
    int32_t getInputChannelCount() const { return static_cast<int32_t>(mInputChannels.size()); }
    int32_t getOutputChannelCount() const { return static_cast<int32_t>(mOutputChannels.size()); }

    // List A: the records and their count, clamped to the capacity (the count is the engine's).
    PluginAudioEvent* getInputEvents() const { return mInputEvents; }
    int32_t getInputEventCount() const;
    // List C likewise.
    const PluginParameterChange* getParameterChanges() const { return mParameterChanges; }
    int32_t getParameterChangeCount() const;
    // Appends to list B while it holds fewer than 4096 records; false when the event was dropped.
    bool addOutputEvent(const PluginAudioEvent& event);
    PluginTransportInfo* getTransport() const { return mTransport; }

    // Stable sort of list A by sample offset when it was marked unsorted (no allocation).
    void sortInputEventsIfMarked();
    void markInputEventsUnsorted() { mInputEventsUnsorted = true; }

    // The format's view of this context (none for formats that read the context directly).
    // Main thread, while no audio command runs for the instance: installs it (releasing an
    // earlier one) and binds it at once when the context is already attached.
    void setNativeContext(const base::core::SmartPtr<PluginNativeAudioContext>& native);
    PluginNativeAudioContext* getNativeContext() const { return mNativeContext.get(); }

    // Set after startProcessing, cleared after stopProcessing (read by other threads).
    std::atomic<bool> processing{false};

private:
    const int32_t mMaximumFrames;
    const int64_t mBufferLength;
    std::vector<float*> mInputChannels;
    std::vector<float*> mOutputChannels;
    std::vector<float*> mPrivateBuffers;
    int32_t* mInputEventCount = nullptr;
    PluginAudioEvent* mInputEvents = nullptr;
    int32_t* mOutputEventCount = nullptr;
    PluginAudioEvent* mOutputEvents = nullptr;
    int32_t* mParameterChangeCount = nullptr;
    PluginParameterChange* mParameterChanges = nullptr;
    PluginTransportInfo* mTransport = nullptr;
    int32_t mAttachedSlot = -1;
    int32_t mLastAttachedSlot = -1;
    bool mInputEventsUnsorted = false;
    base::core::SmartPtr<PluginNativeAudioContext> mNativeContext;
};
