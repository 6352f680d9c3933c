/*
 * Implements the host's event lists and the per-slot table of input and output list pairs. A list
 * appends into a vector capped at kMaxEvents, answers the plug-in's reads by index, and keeps a
 * reference count that never frees it. resizeVector builds pairs on the main thread and publishes
 * each pointer with a release store. forSlot reads that pointer with an acquire load, so an audio
 * thread sees either null or a fully built pair.
 */
#include "vst3/Vst3EventList.h"

#include <algorithm>
#include <memory>

#include "vst3/Vst3CallBoundary.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Entry k serves slot k. Filled on the main thread before the audio threads start, read by them
// afterwards; the pairs live until the process ends.
struct PairTable
{
    // owned keeps the pairs alive for the rest of the process; published is the copy the audio
    // threads read without a lock.
    std::unique_ptr<Vst3EventListPair> owned[Vst3EventListPair::kMaxSlots];
    std::atomic<Vst3EventListPair*> published[Vst3EventListPair::kMaxSlots] = {};
};

PairTable& table()
{
    static PairTable instance;
    return instance;
}

}  // namespace

Vst3EventList::Vst3EventList()
{
    mEvents.reserve(kReservedEvents);
}

bool Vst3EventList::add(const Event& event)
{
    // The cap binds the host's add and the plug-in's addEvent alike: with 16384 events held, the
    // next one is refused.
    if (mEvents.size() >= static_cast<size_t>(kMaxEvents))
        return false;
    mEvents.push_back(event);
    return true;
}

tresult PLUGIN_API Vst3EventList::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IEventList::iid)) {
        addRef();
        *object = static_cast<IEventList*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3EventList::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3EventList::release()
{
    // The table owns the list (see the header): a count run to 0 frees nothing.
    uint32 current = mReferences.load();
    // Decrements only while the count is above 0, so surplus releases stop at 0 instead of
    // wrapping round.
    while (current > 0 && !mReferences.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? current - 1 : 0;
}

tresult PLUGIN_API Vst3EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= static_cast<int32>(mEvents.size()))
        return kResultFalse;
    e = mEvents[static_cast<size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API Vst3EventList::addEvent(Event& e)
{
    try {
        // Between the 256 reserved and the 16384 allowed events push_back may still allocate; a
        // failure becomes kOutOfMemory instead of an exception reaching the plug-in.
        return add(e) ? kResultOk : kResultFalse;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

void Vst3EventListPair::resizeVector(int32_t n)
{
    const int32_t count = std::min(n, kMaxSlots);
    PairTable& pairs = table();
    for (int32_t k = 0; k < count; ++k) {
        // Slots that already have a pair are skipped, so a later call with a larger n only adds
        // the missing slots.
        if (pairs.owned[k])
            continue;
        pairs.owned[k] = std::make_unique<Vst3EventListPair>();
        pairs.published[k].store(pairs.owned[k].get(), std::memory_order_release);
    }
}

Vst3EventListPair* Vst3EventListPair::forSlot(int32_t k)
{
    if (k < 0 || k >= kMaxSlots)
        return nullptr;
    return table().published[k].load(std::memory_order_acquire);
}
