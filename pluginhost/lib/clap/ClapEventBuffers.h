#pragma once

// ClapEventBuffers: the CLAP events of one block on one audio slot. The input events that the
// host makes from the slot's lists (notes and MIDI from list A, parameter changes from list C)
// are copied into one arena, each 8-byte aligned, and kept by offset in two lists; when a
// block has parameter changes the two are merged by time into a third list, which the plug-in
// then sees (inputEvents). The output list takes what the plug-in pushes.
//
// One object per audio slot, in a process-wide table whose entry k serves slot k: the audio
// thread that runs a command on slot k is the only user, so nothing here is locked. The
// buffers are emptied, never freed, between blocks: their capacities only grow to what earlier
// blocks needed, so the steady state allocates nothing.
//
// Ownership: the table owns the objects until the process ends. The address of an object is
// handed to the plug-in (ctx), so it is neither copied nor moved.
// Threads: createForThreads on the main thread before the audio threads start (when the shared
// audio memory is set up); forSlot from any thread; everything else on the slot's audio thread.

#include <cstdint>
#include <vector>

#include "clap/ClapOutputEventList.h"
#include "clap/abi/Events.h"

class ClapEventBuffers
{
public:
    // The most slots the table serves (the shared memory's own bound).
    static constexpr int32_t kMaxSlots = 128;
    static constexpr uint64_t kInitialInputCapacity = 4096;
    static constexpr uint32_t kOutputCapacity = 0x6000;
    static constexpr uint32_t kOutputReservedEvents = 512;
    static constexpr uint32_t kMaxOutputEventSize = 1024;

    // Makes sure slots 0..n-1 have their buffers (n is clamped to kMaxSlots; existing buffers
    // stay). Main thread, while no audio thread runs. Throws std::bad_alloc.
    static void createForThreads(int32_t n);
    // The buffers of slot k, or null when there are none.
    static ClapEventBuffers* forSlot(int32_t k);

    ClapEventBuffers();
    ~ClapEventBuffers();
    ClapEventBuffers(const ClapEventBuffers&) = delete;
    ClapEventBuffers& operator=(const ClapEventBuffers&) = delete;

    // Empties the three lists and the output list; the plug-in sees the note list.
    void beginBlock();
    // Copy the event (header size bytes, at least a header) into the arena and append its offset
    // to the note or the parameter list. The arena doubles once when it is too small; an event
    // that still does not fit is dropped. Throws std::bad_alloc when the arena cannot grow.
    void addNoteEvent(const clap_event_header& event);
    void addParameterEvent(const clap_event_header& event);
    // Sorts the note list by time when it is not in order (stably: events of one time keep
    // their order). The engine sorts list A, but its sample offsets come from another process.
    void sortNoteEventsIfNeeded();
    // Sorts the parameter list stably by time and merges both lists by time into the merged
    // list, parameter events first on equal times; the plug-in then sees the merged list.
    void sortAndMerge();

    const clap_input_events* getInputEvents() const { return &mInputEvents; }
    ClapOutputEventList& getOutput() { return mOutput; }
    uint32_t inputEventCount() const;
    // The input event at index of the list the plug-in sees, or null past its end.
    const clap_event_header* inputEventAt(uint32_t index) const;

private:
    void addEvent(const clap_event_header& event, std::vector<uint32_t>& offsets);
    uint32_t timeAt(uint32_t offset) const;
    // Stable sort of offsets by event time through the scratch list, without allocating once
    // the scratch list has grown to the block's size.
    void stableSortByTime(std::vector<uint32_t>& offsets);
    const std::vector<uint32_t>& visibleList() const;

    static uint32_t clapSize(const clap_input_events* list) noexcept;
    static const clap_event_header* clapGet(const clap_input_events* list, uint32_t index) noexcept;

    uint64_t mInputCapacity = 0;
    uint64_t mInputUsed = 0;
    uint8_t* mInputArena = nullptr;
    std::vector<uint32_t> mParameterEventOffsets;
    std::vector<uint32_t> mNoteEventOffsets;
    std::vector<uint32_t> mMergedEventOffsets;
    std::vector<uint32_t> mSortScratch;
    ClapOutputEventList mOutput;
    bool mMergedInUse = false;
    clap_input_events mInputEvents;
};
