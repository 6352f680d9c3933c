#pragma once

// Vst3EventList: the host's IEventList, the VST 3 events of one block in one direction.
// Vst3EventListPair: the input and output list of one audio-thread slot; instances processed on
// the same slot share it one after the other.
//
// A list keeps its storage between blocks (room for 256 events is made at construction) and
// holds at most kMaxEvents events: addEvent beyond answers kResultFalse, so a plug-in cannot
// make the host allocate without bound.
//
// Ownership: the pairs live in a process-wide table until the program ends. The reference count
// is atomic (plug-ins may call from any thread) but does not free anything.
// Threads: resizeVector on the main thread before the audio threads serve their slots; a pair
// only on the audio thread of its slot.

#include <atomic>
#include <cstdint>
#include <vector>

#include "pluginterfaces/vst/ivstevents.h"

class Vst3EventList : public Steinberg::Vst::IEventList
{
public:
    static constexpr int32_t kReservedEvents = 256;
    static constexpr int32_t kMaxEvents = 16384;

    Vst3EventList();
    virtual ~Vst3EventList() = default;
    Vst3EventList(const Vst3EventList&) = delete;
    Vst3EventList& operator=(const Vst3EventList&) = delete;

    void clear() { mEvents.clear(); }
    // The host's own appends: false when the list is full.
    bool add(const Steinberg::Vst::Event& event);
    const std::vector<Steinberg::Vst::Event>& events() const { return mEvents; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32>(mEvents.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

private:
    std::atomic<Steinberg::uint32> mReferences{1};
    std::vector<Steinberg::Vst::Event> mEvents;
};

struct Vst3EventListPair
{
    static constexpr int32_t kMaxSlots = 128;

    Vst3EventList input;
    Vst3EventList output;

    // Makes sure slots 0..n-1 have their pair (n clamped to kMaxSlots; existing pairs stay, so
    // an audio thread never sees its pair go).
    static void resizeVector(int32_t n);
    // The pair of slot k, or null.
    static Vst3EventListPair* forSlot(int32_t k);
};
