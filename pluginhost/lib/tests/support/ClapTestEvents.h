#pragma once
// Test helpers: a CLAP input event list filled by the test and an output event list that keeps
// a copy of every event the plug-in pushes (bounded to 4096 bytes per event). Events are
// stored 8-byte aligned. Used by one thread at a time (the thread that calls process).
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/abi/Events.h"

namespace zelvor_test {

class ClapTestInputEvents {
public:
    ClapTestInputEvents();
    ClapTestInputEvents(const ClapTestInputEvents&) = delete;
    ClapTestInputEvents& operator=(const ClapTestInputEvents&) = delete;

    void add(const clap_event_header& event);
    void addParamValue(uint32_t time, clap_id id, double value);
    void addNote(uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity);
    void clear() { events_.clear(); }
    const clap_input_events* list() const { return &list_; }

private:
    std::vector<std::unique_ptr<uint64_t[]>> events_;
    clap_input_events list_;
};

class ClapTestOutputEvents {
public:
    ClapTestOutputEvents();
    ClapTestOutputEvents(const ClapTestOutputEvents&) = delete;
    ClapTestOutputEvents& operator=(const ClapTestOutputEvents&) = delete;

    const clap_output_events* list() const { return &list_; }
    size_t size() const { return events_.size(); }
    const clap_event_header& at(size_t index) const {
        return *reinterpret_cast<const clap_event_header*>(events_.at(index).get());
    }
    template <typename Event>
    const Event& as(size_t index) const {
        return *reinterpret_cast<const Event*>(events_.at(index).get());
    }
    void clear() { events_.clear(); }

private:
    std::vector<std::unique_ptr<uint64_t[]>> events_;
    clap_output_events list_;
};

}  // namespace zelvor_test
