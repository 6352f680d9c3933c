/*
 * Keeps one preallocated VST 2 event block per audio slot in a process-wide table. A buffer
 * appends events without allocating until a block outgrows what its slot has held before. Each
 * buffer pairs an allocated VstEvents header and pointer array with a vector of event copies.
 * Every pointer in the array points into that vector.
 */
#include "vst2/Vst2EventBuffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct BufferTable
{
    std::unique_ptr<Vst2EventBuffer> owned[Vst2EventBuffer::kMaxSlots];
    // resizeVector stores each new buffer with release order and forSlot loads it with acquire, so
    // an audio thread that sees the pointer also sees the fully constructed buffer.
    std::atomic<Vst2EventBuffer*> published[Vst2EventBuffer::kMaxSlots] = {};
};

BufferTable& table()
{
    // Never destroyed: an audio thread may still use a buffer while the process ends.
    static BufferTable* const buffers = new BufferTable();
    return *buffers;
}

size_t blockBytes(int64_t capacity)
{
    // The header's two declared pointers plus one per event.
    return sizeof(vst2::VstEvents) + static_cast<size_t>(capacity) * sizeof(vst2::VstEvent*);
}

}  // namespace

void Vst2EventBuffer::resizeVector(int32_t n)
{
    // An n above 1024 is cut to 1024, and an n of zero or below makes no buffers.
    const int32_t count = n < kMaxSlots ? n : kMaxSlots;
    BufferTable& buffers = table();
    for (int32_t k = 0; k < count; ++k) {
        if (buffers.owned[k])
            continue;
        buffers.owned[k] = std::make_unique<Vst2EventBuffer>();
        buffers.published[k].store(buffers.owned[k].get(), std::memory_order_release);
    }
}

Vst2EventBuffer* Vst2EventBuffer::forSlot(int32_t slot)
{
    if (slot < 0 || slot >= kMaxSlots)
        return nullptr;
    return table().published[slot].load(std::memory_order_acquire);
}

Vst2EventBuffer::Vst2EventBuffer()
{
    // calloc leaves numEvents and reserved at zero, so a new buffer starts empty.
    mBlock = static_cast<vst2::VstEvents*>(std::calloc(1, blockBytes(kInitialCapacity)));
    if (mBlock == nullptr)
        throw std::bad_alloc();
    mCapacity = kInitialCapacity;
    mStore.reserve(static_cast<size_t>(kInitialCapacity));
}

Vst2EventBuffer::~Vst2EventBuffer()
{
    std::free(mBlock);
}

void Vst2EventBuffer::clear()
{
    mBlock->numEvents = 0;
    mBlock->reserved = 0;
    mStore.clear();  // keeps its capacity
}

bool Vst2EventBuffer::makeRoom()
{
    if (mBlock->numEvents < mCapacity)
        return true;
    if (mCapacity >= kMaxCapacity)
        return false;
    // Capacity doubles from 512 to 1024 and so on up to 65536. After that a full block refuses
    // further events.
    const int64_t capacity = mCapacity * 2;
    auto* grown = static_cast<vst2::VstEvents*>(std::realloc(mBlock, blockBytes(capacity)));
    if (grown == nullptr)
        return false;
    mBlock = grown;
    try {
        mStore.reserve(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    mCapacity = capacity;
    // The store may have moved: point every slot at its event again.
    for (int32_t i = 0; i < mBlock->numEvents; ++i)
        vst2::eventSlots(mBlock)[i] = reinterpret_cast<vst2::VstEvent*>(&mStore[static_cast<size_t>(i)]);
    return true;
}

Vst2EventBuffer::Stored* Vst2EventBuffer::nextStored()
{
    if (!makeRoom())
        return nullptr;
    // makeRoom left the store's capacity above its size, so this emplace_back never reallocates
    // and the pointers already in the block stay valid.
    mStore.emplace_back();
    Stored* stored = &mStore.back();
    vst2::eventSlots(mBlock)[mBlock->numEvents] = reinterpret_cast<vst2::VstEvent*>(stored);
    ++mBlock->numEvents;
    return stored;
}

bool Vst2EventBuffer::pushMidi(const vst2::VstMidiEvent& event)
{
    Stored* stored = nextStored();
    if (stored == nullptr)
        return false;
    stored->midi = event;
    return true;
}

bool Vst2EventBuffer::pushSysex(const vst2::VstMidiSysexEvent& event)
{
    Stored* stored = nextStored();
    if (stored == nullptr)
        return false;
    stored->sysex = event;
    return true;
}
