#pragma once

// ClapOutputEventList: the clap_output_events list the host hands to a plug-in (process, and
// the parameter flush), storing copies of the events the plug-in pushes in one arena, each
// 8-byte aligned, with a SysEx event's payload copied right behind it. The same list is also
// shown as a clap_input_events view (inputView), in push order.
//
// Events are kept by offset, so the arena can be reallocated without fixing up a list; only a
// stored SysEx event points into the arena (its buffer), so an arena holding one is rebuilt
// rather than reallocated when it grows.
//
// Everything the plug-in claims is checked: a header smaller than clap_event_header or larger
// than the maximum event size is refused, and so is a SysEx payload larger than the maximum
// event size (only short messages reach the engine anyway). Growth is bounded by
// kMaxCapacity bytes and kMaxEvents events per block: a plug-in that pushes without end gets
// false, not the host's memory.
//
// Ownership: owns its arena and offsets. The address of the object is handed to the plug-in
// (ctx), so it is neither copied nor moved.
// Threads: one thread at a time: the thread that calls the plug-in's process or flush, or a
// pool thread of the plug-in while that thread waits (no lock: pushes from two threads at once
// are outside the CLAP contract). tryPush allocates only when the list outgrows what earlier
// blocks needed; clear keeps the capacities, so the steady state allocates nothing.

#include <cstdint>
#include <vector>

#include "clap/abi/Events.h"

class ClapOutputEventList
{
public:
    static constexpr uint64_t kMaxCapacity = 16u << 20;
    static constexpr uint32_t kMaxEvents = 1u << 20;

    // capacity bytes of arena (none when 0), reservedOffsets offsets reserved, events larger
    // than maxEventSize refused. Throws std::bad_alloc when the memory cannot be had.
    ClapOutputEventList(uint32_t capacity, uint32_t reservedOffsets, uint32_t maxEventSize);
    ~ClapOutputEventList();
    ClapOutputEventList(const ClapOutputEventList&) = delete;
    ClapOutputEventList& operator=(const ClapOutputEventList&) = delete;

    // The try_push of outputEvents: stores a copy, growing once when needed. False when the
    // event is refused (see above) or the memory cannot be had; never throws.
    bool tryPush(const clap_event_header* event) noexcept;
    // used := 0, no events; capacities stay.
    void clear() noexcept;

    uint32_t size() const { return static_cast<uint32_t>(mOffsets.size()); }
    // The stored event at index, or null past the end.
    const clap_event_header* get(uint32_t index) const;

    const clap_input_events* getInputView() const { return &mInputView; }
    const clap_output_events* getOutputEvents() const { return &mOutputEvents; }
    uint64_t getCapacity() const { return mCapacity; }
    uint32_t getMaxEventSize() const { return mMaxEventSize; }

private:
    // Copies the event without growing anything; false when it does not fit.
    bool tryStore(const clap_event_header& event);
    // Makes room for an event of eventBytes (payload included); false without memory or past
    // the bound.
    bool grow(uint64_t eventBytes);
    // The bytes an event takes in the arena besides alignment (header size plus SysEx payload);
    // 0 when the event is refused.
    uint64_t storedSize(const clap_event_header& event) const;

    static uint32_t clapSize(const clap_input_events* list) noexcept;
    static const clap_event_header* clapGet(const clap_input_events* list, uint32_t index) noexcept;
    static bool clapTryPush(const clap_output_events* list, const clap_event_header* event) noexcept;

    clap_input_events mInputView;
    clap_output_events mOutputEvents;
    const uint32_t mMaxEventSize;
    uint64_t mCapacity = 0;
    uint64_t mUsed = 0;
    uint8_t* mArena = nullptr;
    std::vector<uint32_t> mOffsets;
    bool mReallocInPlace = true;
};
