/*
 * Copies the events a plug-in pushes into one malloc'ed arena and records each by its byte offset,
 * so the same storage serves as both the output list and the input view. tryPush checks the
 * claimed sizes, makes sure one more offset fits, then tries tryStore, which never allocates; only
 * when that fails does it call grow once and retry. grow either reallocates the arena or, when a
 * stored SysEx buffer points into it, re-pushes every event into a fresh arena. mUsed never
 * exceeds mCapacity, which keeps the unsigned room checks from wrapping.
 */
#include "clap/ClapOutputEventList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

uint64_t alignmentGap(const uint8_t* arena, uint64_t used)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(arena) + used;
    // Bytes up to the next 8-byte address: an address ending in 3 gives (8 - 3) & 7 = 5; an
    // aligned one gives 8 & 7 = 0.
    return (8 - (address & 7)) & 7;
}

}  // namespace

ClapOutputEventList::ClapOutputEventList(uint32_t capacity, uint32_t reservedOffsets,
                                         uint32_t maxEventSize)
    : mMaxEventSize(maxEventSize)
{
    mInputView.ctx = this;
    mInputView.size = &ClapOutputEventList::clapSize;
    mInputView.get = &ClapOutputEventList::clapGet;
    mOutputEvents.ctx = this;
    mOutputEvents.try_push = &ClapOutputEventList::clapTryPush;
    // With capacity 0 the arena stays null and every tryStore fails until grow, whose realloc of
    // null then allocates.
    if (capacity > 0) {
        mArena = static_cast<uint8_t*>(std::malloc(capacity));
        if (mArena == nullptr)
            throw std::bad_alloc();
        mCapacity = capacity;
    }
    try {
        mOffsets.reserve(reservedOffsets);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the arena is freed here.
        std::free(mArena);
        throw;
    }
}

ClapOutputEventList::~ClapOutputEventList()
{
    std::free(mArena);
}

void ClapOutputEventList::clear() noexcept
{
    mUsed = 0;
    mOffsets.clear();
    // No SysEx buffer points into the arena any more, so plain realloc is allowed again.
    mReallocInPlace = true;
}

const clap_event_header* ClapOutputEventList::get(uint32_t index) const
{
    if (index >= mOffsets.size())
        return nullptr;
    return reinterpret_cast<const clap_event_header*>(mArena + mOffsets[index]);
}

uint64_t ClapOutputEventList::storedSize(const clap_event_header& event) const
{
    const uint32_t size = event.size;
    if (size < sizeof(clap_event_header) || size > mMaxEventSize)
        return 0;
    if (event.space_id == CLAP_CORE_EVENT_SPACE_ID && event.type == CLAP_EVENT_MIDI_SYSEX) {
        if (size < sizeof(clap_event_midi_sysex))
            return 0;
        const auto& sysex = reinterpret_cast<const clap_event_midi_sysex&>(event);
        if (sysex.size > mMaxEventSize || (sysex.size > 0 && sysex.buffer == nullptr))
            return 0;
        // Example: a header claiming 40 bytes with a 100-byte payload takes 140 bytes.
        return uint64_t(size) + sysex.size;
    }
    return size;
}

bool ClapOutputEventList::tryStore(const clap_event_header& event)
{
    const uint64_t size = event.size;
    // Requiring a free offset slot here keeps the push_back below from allocating.
    if (storedSize(event) == 0 || mOffsets.size() >= mOffsets.capacity() || mArena == nullptr)
        return false;
    const uint64_t gap = alignmentGap(mArena, mUsed);
    if (mCapacity - mUsed < gap + size)
        return false;
    const uint64_t offset = mUsed + gap;
    std::memcpy(mArena + offset, &event, size);
    // Writes the checked size into the copy's header.
    reinterpret_cast<clap_event_header*>(mArena + offset)->size = static_cast<uint32_t>(size);
    if (event.space_id == CLAP_CORE_EVENT_SPACE_ID && event.type == CLAP_EVENT_MIDI_SYSEX) {
        auto* copy = reinterpret_cast<clap_event_midi_sysex*>(mArena + offset);
        const uint32_t payload = copy->size;
        if (mCapacity - (offset + size) < payload)
            return false;  // nothing was counted yet: the copied header is simply overwritten
        if (payload > 0)
            std::memcpy(mArena + offset + size, copy->buffer, payload);
        // The copy now points into the arena, so moving the arena would leave its buffer stale.
        copy->buffer = mArena + offset + size;
        mUsed = offset + size + payload;
        mReallocInPlace = false;
    } else {
        mUsed = offset + size;
    }
    mOffsets.push_back(static_cast<uint32_t>(offset));
    return true;
}

bool ClapOutputEventList::grow(uint64_t eventBytes)
{
    // Doubles the arena, but at least room for 16 events this size with their gaps: from 0 bytes,
    // a 32-byte event gives 16 * 40 = 640.
    const uint64_t wanted = mCapacity + std::max<uint64_t>(mCapacity, 16 * (eventBytes + 8));
    const uint64_t capacity = std::min(wanted, kMaxCapacity);
    // Already at kMaxCapacity: nothing more can be had.
    if (capacity <= mCapacity)
        return false;
    if (mReallocInPlace) {
        void* arena = std::realloc(mArena, capacity);
        if (arena == nullptr)
            return false;
        mArena = static_cast<uint8_t*>(arena);
        mCapacity = capacity;
        return true;
    }
    // A stored SysEx event points into the arena: push every event again into a fresh one.
    uint8_t* fresh = static_cast<uint8_t*>(std::malloc(capacity));
    if (fresh == nullptr)
        return false;
    std::vector<uint32_t> offsets;
    try {
        // The fresh offsets need the old capacity so that every re-stored event passes tryStore's
        // slot check.
        offsets.reserve(mOffsets.capacity());
    } catch (...) {
        std::free(fresh);
        return false;
    }
    uint8_t* old = mArena;
    offsets.swap(mOffsets);
    mArena = fresh;
    mCapacity = capacity;
    mUsed = 0;
    mReallocInPlace = true;
    bool complete = true;
    for (uint32_t offset : offsets)
        complete = tryStore(*reinterpret_cast<const clap_event_header*>(old + offset)) && complete;
    std::free(old);
    return complete;
}

bool ClapOutputEventList::tryPush(const clap_event_header* event) noexcept
{
    if (event == nullptr)
        return false;
    const uint64_t bytes = storedSize(*event);
    if (bytes == 0)
        return false;
    try {
        if (mOffsets.size() >= mOffsets.capacity()) {
            if (mOffsets.size() >= kMaxEvents)
                return false;
            // Offset slots double from at least 16 up to kMaxEvents; reserve may throw, which this
            // noexcept method turns into false.
            mOffsets.reserve(std::min<size_t>(kMaxEvents, std::max<size_t>(16, 2 * mOffsets.size())));
        }
    } catch (...) {
        return false;
    }
    if (tryStore(*event))
        return true;
    // Grows at most once per push; the new arena is sized from this event's bytes.
    return grow(bytes) && tryStore(*event);
}

uint32_t ClapOutputEventList::clapSize(const clap_input_events* list) noexcept
{
    // ctx was set to this object in the constructor.
    return list != nullptr ? static_cast<const ClapOutputEventList*>(list->ctx)->size() : 0;
}

const clap_event_header* ClapOutputEventList::clapGet(const clap_input_events* list,
                                                      uint32_t index) noexcept
{
    return list != nullptr ? static_cast<const ClapOutputEventList*>(list->ctx)->get(index) : nullptr;
}

bool ClapOutputEventList::clapTryPush(const clap_output_events* list,
                                      const clap_event_header* event) noexcept
{
    return list != nullptr && static_cast<ClapOutputEventList*>(list->ctx)->tryPush(event);
}
