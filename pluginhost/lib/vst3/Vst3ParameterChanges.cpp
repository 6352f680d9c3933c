/*
 * Implements the host side of VST 3 parameter changes: a list of per-parameter queues, each
 * holding a fixed array of points. The list keeps every queue it ever made and reuses the entries
 * past mCount after clear. Both classes share answerQuery and the same reference counting, which
 * stops at zero.
 */
#include "vst3/Vst3ParameterChanges.h"

#include <cstring>

#include "vst3/Vst3CallBoundary.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Gives out an addRef'd pointer for FUnknown or the given interface; any other id gets null and
// kNoInterface.
template <typename Interface, typename Self>
tresult answerQuery(Self* self, const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, Interface::iid)) {
        self->addRef();
        *object = static_cast<Interface*>(self);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

}  // namespace

bool Vst3ParamValueQueue::addHostPoint(int32_t sampleOffset, double value)
{
    int32 index = 0;
    // The index is discarded, and true also covers a value replaced at the last point's offset.
    return addPoint(sampleOffset, value, index) == kResultOk;
}

tresult PLUGIN_API Vst3ParamValueQueue::queryInterface(const TUID iid, void** object)
{
    return answerQuery<IParamValueQueue>(this, iid, object);
}

uint32 PLUGIN_API Vst3ParamValueQueue::addRef()
{
    // fetch_add returns the old count, so adding 1 gives the new one.
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3ParamValueQueue::release()
{
    // The owner keeps the memory (see the header); a count run to 0 stays there.
    uint32 current = mReferences.load();
    // compare_exchange_weak may fail spuriously and reloads current on failure, so the loop
    // retries. Example: from 1 it returns 0; from 0 the count stays 0 and 0 is returned.
    while (current > 0 && !mReferences.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? current - 1 : 0;
}

tresult PLUGIN_API Vst3ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    // The bound is mPointCount, so points left from before a reset cannot be read.
    if (index < 0 || index >= mPointCount)
        return kInvalidArgument;
    sampleOffset = mPoints[static_cast<size_t>(index)].sampleOffset;
    value = mPoints[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API Vst3ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // The full check comes first, so a full queue refuses even a point at the last point's offset.
    if (mPointCount >= kMaxPoints)
        return kOutOfMemory;
    // Only the last point is compared, and points are not sorted. With points at 0 and 10, a point
    // at 10 replaces the second value and leaves index unset; a point at 5 is appended after 10.
    if (mPointCount > 0 && mPoints[static_cast<size_t>(mPointCount - 1)].sampleOffset == sampleOffset) {
        mPoints[static_cast<size_t>(mPointCount - 1)].value = value;
        return kResultOk;
    }
    mPoints[static_cast<size_t>(mPointCount)] = Point{sampleOffset, value};
    index = mPointCount;
    ++mPointCount;
    return kResultOk;
}

Vst3ParameterChanges::Vst3ParameterChanges(int32_t initialQueues)
{
    mQueues.reserve(static_cast<size_t>(initialQueues));
    for (int32_t i = 0; i < initialQueues; ++i)
        mQueues.push_back(std::make_unique<Vst3ParamValueQueue>());
}

Vst3ParameterChanges::~Vst3ParameterChanges() = default;

void Vst3ParameterChanges::clear()
{
    // Queues keep their old id and points until reset on reuse.
    mCount = 0;
}

Vst3ParamValueQueue* Vst3ParameterChanges::findOrAddQueue(ParamID id, int32_t& index)
{
    for (int32_t i = 0; i < mCount; ++i) {
        if (mQueues[static_cast<size_t>(i)]->getParameterId() == id) {
            index = i;
            return mQueues[static_cast<size_t>(i)].get();
        }
    }
    // The cap is checked only after the search, so ids already in the list are still found at the
    // cap.
    if (mCount >= kMaxQueues)
        return nullptr;
    // A new queue is made only when every made queue is in use; a failed allocation becomes a null
    // answer.
    if (static_cast<size_t>(mCount) == mQueues.size()) {
        try {
            mQueues.push_back(std::make_unique<Vst3ParamValueQueue>());
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    Vst3ParamValueQueue* queue = mQueues[static_cast<size_t>(mCount)].get();
    queue->reset(id);
    index = mCount;
    ++mCount;
    return queue;
}

tresult PLUGIN_API Vst3ParameterChanges::queryInterface(const TUID iid, void** object)
{
    return answerQuery<IParameterChanges>(this, iid, object);
}

uint32 PLUGIN_API Vst3ParameterChanges::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3ParameterChanges::release()
{
    uint32 current = mReferences.load();
    while (current > 0 && !mReferences.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? current - 1 : 0;
}

IParamValueQueue* PLUGIN_API Vst3ParameterChanges::getParameterData(int32 index)
{
    return queueAt(index);
}

IParamValueQueue* PLUGIN_API Vst3ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    return findOrAddQueue(id, index);
}
