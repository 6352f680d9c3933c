#pragma once

// Vst3ParameterChanges and Vst3ParamValueQueue: the host's IParameterChanges and
// IParamValueQueue. Each instance owns two (input and output); both are filled, handed to the
// plug-in in ProcessData and cleared within each process call.
//
// A queue holds at most 16 points inside itself: a point at the offset of the last point
// replaces its value, a seventeenth point is refused (kOutOfMemory to a plug-in, dropped
// silently for the host's own points). Queues are kept by their parameter-changes object after
// a clear and reused, so once the first blocks have made as many queues as a block needs, a
// block allocates nothing; at most kMaxQueues queues exist per object, so a plug-in adding ever
// new ids cannot grow it without bound (addParameterData answers null beyond).
//
// Reference counts are atomic because plug-ins may call addRef / release from any thread, but
// they are not what keeps the memory: the instance owns both objects and they own their queues.
// A plug-in that releases references it never took cannot free them.
//
// Threads: filled and read by the one audio thread running the instance's process call.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

class Vst3ParamValueQueue : public Steinberg::Vst::IParamValueQueue
{
public:
    static constexpr int32_t kMaxPoints = 16;

    Vst3ParamValueQueue() = default;
    virtual ~Vst3ParamValueQueue() = default;
    Vst3ParamValueQueue(const Vst3ParamValueQueue&) = delete;
    Vst3ParamValueQueue& operator=(const Vst3ParamValueQueue&) = delete;

    void reset(Steinberg::Vst::ParamID id)
    {
        mParameterId = id;
        mPointCount = 0;
    }
    // The 16-point rule without an index (host points); false when the point was dropped.
    bool addHostPoint(int32_t sampleOffset, double value);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mParameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return mPointCount; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

private:
    struct Point
    {
        int32_t sampleOffset;
        double value;
    };
    std::atomic<Steinberg::uint32> mReferences{1};
    Steinberg::Vst::ParamID mParameterId = 0;
    int32_t mPointCount = 0;
    std::array<Point, kMaxPoints> mPoints{};
};

class Vst3ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int32_t kMaxQueues = 4096;

    // Reserves room for initialQueues queues (made now, so the first blocks need not allocate).
    explicit Vst3ParameterChanges(int32_t initialQueues = 32);
    virtual ~Vst3ParameterChanges();
    Vst3ParameterChanges(const Vst3ParameterChanges&) = delete;
    Vst3ParameterChanges& operator=(const Vst3ParameterChanges&) = delete;

    // Empties the list; the queues stay for reuse.
    void clear();
    // The queue of id, made (or reused) at the end when missing; null past kMaxQueues.
    Vst3ParamValueQueue* findOrAddQueue(Steinberg::Vst::ParamID id, int32_t& index);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::int32 PLUGIN_API getParameterCount() override { return mCount; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Host-side reads (the queue at index or null), the same as getParameterData.
    Vst3ParamValueQueue* queueAt(int32_t index) const
    {
        return index >= 0 && index < mCount ? mQueues[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    std::atomic<Steinberg::uint32> mReferences{1};
    // mQueues[0 .. mCount) are in use, in the order they were added; the rest wait for reuse.
    std::vector<std::unique_ptr<Vst3ParamValueQueue>> mQueues;
    int32_t mCount = 0;
};
