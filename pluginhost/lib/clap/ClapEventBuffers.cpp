/*
 * Keeps one set of CLAP event buffers per audio slot in a process-wide table. Per block, input
 * events are copied into an 8-byte-aligned arena and referenced by 32-bit offsets. The call order
 * is: beginBlock empties the lists, addNoteEvent and addParameterEvent fill them, and
 * sortNoteEventsIfNeeded and sortAndMerge order them. The plug-in reads the resulting list through
 * the clap_input_events callbacks, which route back to this object through ctx.
 */
#include "clap/ClapEventBuffers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Entry k serves slot k. Filled on the main thread before the audio threads start, read by
// them afterwards; the objects live until the process ends (the static array's destructor).
struct BufferTable
{
    // published[k] holds the same pointer as owned[k] once that entry is set; other threads read
    // only the atomic copy.
    std::unique_ptr<ClapEventBuffers> owned[ClapEventBuffers::kMaxSlots];
    std::atomic<ClapEventBuffers*> published[ClapEventBuffers::kMaxSlots] = {};
};

BufferTable& table()
{
    static BufferTable instance;
    return instance;
}

}  // namespace

void ClapEventBuffers::createForThreads(int32_t n)
{
    const int32_t count = std::min(n, kMaxSlots);
    BufferTable& buffers = table();
    // Existing entries are skipped, so a later call with a larger n only adds slots; an n of zero
    // or below creates nothing.
    for (int32_t k = 0; k < count; ++k) {
        if (buffers.owned[k])
            continue;
        buffers.owned[k] = std::make_unique<ClapEventBuffers>();
        // The release store pairs with the acquire load in forSlot, so a thread that sees the
        // pointer also sees the fully constructed object.
        buffers.published[k].store(buffers.owned[k].get(), std::memory_order_release);
    }
}

ClapEventBuffers* ClapEventBuffers::forSlot(int32_t k)
{
    if (k < 0 || k >= kMaxSlots)
        return nullptr;
    return table().published[k].load(std::memory_order_acquire);
}

ClapEventBuffers::ClapEventBuffers()
    : mOutput(kOutputCapacity, kOutputReservedEvents, kMaxOutputEventSize)
{
    mInputArena = static_cast<uint8_t*>(std::malloc(kInitialInputCapacity));
    if (mInputArena == nullptr)
        throw std::bad_alloc();
    mInputCapacity = kInitialInputCapacity;
    // If a reserve throws, the destructor does not run for this half-built object, so the arena is
    // freed here before rethrowing.
    try {
        mParameterEventOffsets.reserve(64);
        mNoteEventOffsets.reserve(256);
        mMergedEventOffsets.reserve(512);
        mSortScratch.reserve(64);
    } catch (...) {
        std::free(mInputArena);
        throw;
    }
    // ctx points at this object, which is why it must keep one address; clapSize and clapGet cast
    // it back.
    mInputEvents.ctx = this;
    mInputEvents.size = &ClapEventBuffers::clapSize;
    mInputEvents.get = &ClapEventBuffers::clapGet;
}

ClapEventBuffers::~ClapEventBuffers()
{
    std::free(mInputArena);
}

void ClapEventBuffers::beginBlock()
{
    mParameterEventOffsets.clear();
    mNoteEventOffsets.clear();
    mMergedEventOffsets.clear();
    // Only the used counts reset; the capacities of the arena and the lists are kept for the next
    // block.
    mInputUsed = 0;
    mOutput.clear();
    mMergedInUse = false;
}

void ClapEventBuffers::addNoteEvent(const clap_event_header& event)
{
    addEvent(event, mNoteEventOffsets);
}

void ClapEventBuffers::addParameterEvent(const clap_event_header& event)
{
    addEvent(event, mParameterEventOffsets);
}

void ClapEventBuffers::addEvent(const clap_event_header& event, std::vector<uint32_t>& offsets)
{
    const uint64_t size = event.size;
    if (size < sizeof(clap_event_header))
        return;
    // The 7 covers the largest possible alignment gap. Example: with 4000 of 4096 bytes used, a
    // 120-byte event needs up to 4127 bytes, so the arena doubles to 8192.
    if (mInputUsed + size + 7 > mInputCapacity && mInputCapacity > 0) {
        // Offsets are 32-bit: the arena never grows past what they can address.
        const uint64_t capacity = mInputCapacity * 2;
        // Once doubling would pass UINT32_MAX the arena stays as it is, and the fit test below
        // drops the event.
        if (capacity <= UINT32_MAX) {
            void* arena = std::realloc(mInputArena, capacity);
            if (arena == nullptr)
                throw std::bad_alloc();
            mInputArena = static_cast<uint8_t*>(arena);
            mInputCapacity = capacity;
        }
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(mInputArena) + mInputUsed;
    // 8-byte alignment, not the 4 the events' headers would need: the note, parameter and SysEx
    // events hold doubles and pointers, which a plug-in may not read misaligned.
    const uint64_t gap = (8 - (address & 7)) & 7;
    // This also drops an event that is larger than even the doubled arena, leaving the lists
    // untouched.
    if (mInputCapacity - mInputUsed < gap + size)
        return;
    const uint64_t offset = mInputUsed + gap;
    offsets.push_back(static_cast<uint32_t>(offset));
    std::memcpy(mInputArena + offset, &event, size);
    mInputUsed = offset + size;
}

uint32_t ClapEventBuffers::timeAt(uint32_t offset) const
{
    return reinterpret_cast<const clap_event_header*>(mInputArena + offset)->time;
}

void ClapEventBuffers::stableSortByTime(std::vector<uint32_t>& offsets)
{
    const size_t n = offsets.size();
    const auto byTime = [this](uint32_t a, uint32_t b) { return timeAt(a) < timeAt(b); };
    // An already ordered list returns here without touching the scratch list.
    if (std::is_sorted(offsets.begin(), offsets.end(), byTime))
        return;
    if (mSortScratch.size() < n)
        mSortScratch.resize(n);
    // Bottom-up merge sort between the list and the scratch list: stable, and no allocation
    // of its own (std::stable_sort may ask the heap for a buffer on every call).
    uint32_t* from = offsets.data();
    uint32_t* to = mSortScratch.data();
    // Each pass merges neighbouring runs of width items from one buffer into the other. std::merge
    // takes the left run first on equal times, which keeps the sort stable. For n = 5 the widths
    // are 1, 2 and 4, so three passes run, the result ends in the scratch list and is copied back.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t start = 0; start < n; start += 2 * width) {
            const size_t middle = std::min(start + width, n);
            const size_t end = std::min(start + 2 * width, n);
            std::merge(from + start, from + middle, from + middle, from + end, to + start, byTime);
        }
        std::swap(from, to);
    }
    if (from != offsets.data())
        std::copy(from, from + n, offsets.data());
}

void ClapEventBuffers::sortNoteEventsIfNeeded()
{
    stableSortByTime(mNoteEventOffsets);
}

void ClapEventBuffers::sortAndMerge()
{
    mMergedInUse = true;
    stableSortByTime(mParameterEventOffsets);
    mMergedEventOffsets.clear();
    size_t p = 0;
    size_t q = 0;
    // The note list is merged as it stands, so it should already be in time order. The strict
    // less-than on the note side puts a parameter event before a note of the same time.
    while (p < mParameterEventOffsets.size() && q < mNoteEventOffsets.size()) {
        if (timeAt(mNoteEventOffsets[q]) < timeAt(mParameterEventOffsets[p]))
            mMergedEventOffsets.push_back(mNoteEventOffsets[q++]);
        else
            mMergedEventOffsets.push_back(mParameterEventOffsets[p++]);
    }
    // At most one list still has items left, so appending both tails keeps the time order.
    mMergedEventOffsets.insert(mMergedEventOffsets.end(), mParameterEventOffsets.begin() + p,
                               mParameterEventOffsets.end());
    mMergedEventOffsets.insert(mMergedEventOffsets.end(), mNoteEventOffsets.begin() + q,
                               mNoteEventOffsets.end());
}

const std::vector<uint32_t>& ClapEventBuffers::visibleList() const
{
    return mMergedInUse ? mMergedEventOffsets : mNoteEventOffsets;
}

uint32_t ClapEventBuffers::inputEventCount() const
{
    return static_cast<uint32_t>(visibleList().size());
}

const clap_event_header* ClapEventBuffers::inputEventAt(uint32_t index) const
{
    const std::vector<uint32_t>& list = visibleList();
    if (index >= list.size())
        return nullptr;
    return reinterpret_cast<const clap_event_header*>(mInputArena + list[index]);
}

uint32_t ClapEventBuffers::clapSize(const clap_input_events* list) noexcept
{
    // A null list answers zero events; otherwise ctx is the object set up in the constructor.
    return list != nullptr ? static_cast<const ClapEventBuffers*>(list->ctx)->inputEventCount() : 0;
}

const clap_event_header* ClapEventBuffers::clapGet(const clap_input_events* list,
                                                   uint32_t index) noexcept
{
    return list != nullptr ? static_cast<const ClapEventBuffers*>(list->ctx)->inputEventAt(index)
                           : nullptr;
}
