#pragma once

// Vst2EventBuffer: the VST 2 events of one block handed to an effect (effProcessEvents), one
// buffer per audio-thread slot of the shared memory. The events block (VstEvents with its pointer
// array) and the event store keep their memory between blocks; a block allocates only when it
// carries more events than any block before on that slot, and then the store grows to twice its
// size and every pointer is re-pointed, so no event handed out so far moves under the plug-in
// (the block is handed over only once it is complete).
//
// Ownership: the process-wide table owns the buffers; they live until the process ends (an audio
// thread may still hold one while the process shuts down).
//
// Threads: resizeVector on the main thread before any audio thread serves the slots; a slot's
// buffer is used by the one audio thread serving that slot.

#include <atomic>
#include <cstdint>
#include <vector>

#include "vst2/abi/Vst2Abi.h"

class Vst2EventBuffer
{
public:
    static constexpr int64_t kInitialCapacity = 512;
    // A block never carries more (list A holds far fewer); beyond it events are dropped.
    static constexpr int64_t kMaxCapacity = 1 << 16;
    static constexpr int32_t kMaxSlots = 1024;

    Vst2EventBuffer();
    ~Vst2EventBuffer();
    Vst2EventBuffer(const Vst2EventBuffer&) = delete;
    Vst2EventBuffer& operator=(const Vst2EventBuffer&) = delete;

    // Makes the buffers of slots 0..n-1 that do not exist yet (existing ones are kept whole).
    static void resizeVector(int32_t n);
    // The buffer of a slot, or null.
    static Vst2EventBuffer* forSlot(int32_t slot);

    // Audio thread.
    void clear();
    // Appends one event (a copy) and its pointer; false when the block is at its largest.
    bool pushMidi(const vst2::VstMidiEvent& event);
    bool pushSysex(const vst2::VstMidiSysexEvent& event);
    vst2::VstEvents* getEvents() const { return mBlock; }
    int32_t size() const { return mBlock->numEvents; }
    int64_t capacity() const { return mCapacity; }

private:
    // One stored event, room for either kind.
    union Stored
    {
        vst2::VstMidiEvent midi;
        vst2::VstMidiSysexEvent sysex;
    };
    bool makeRoom();
    Stored* nextStored();

    int64_t mCapacity = 0;
    vst2::VstEvents* mBlock = nullptr;
    std::vector<Stored> mStore;
};
