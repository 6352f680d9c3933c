/*
 * Keeps private copies of CLAP events and exposes them through clap_input_events and
 * clap_output_events tables whose ctx points back at the owning object, so these objects must not
 * be copied or moved.
 */
#include "support/ClapTestEvents.h"

#include <cstring>

namespace zelvor_test {

namespace {

constexpr uint32_t kMaxEventSize = 4096;

std::unique_ptr<uint64_t[]> copyEvent(const clap_event_header& event) {
    // Rounded up to whole 8-byte words, which also gives 8-byte alignment: a 20-byte event takes 3
    // words (24 bytes).
    auto copy = std::make_unique<uint64_t[]>((event.size + 7) / 8);
    std::memcpy(copy.get(), &event, event.size);
    return copy;
}

}  // namespace

ClapTestInputEvents::ClapTestInputEvents() {
    list_.ctx = this;
    // Captureless lambdas convert to the plain function pointers the table needs; each finds its
    // object through ctx.
    list_.size = [](const clap_input_events* list) -> uint32_t {
        return uint32_t(static_cast<const ClapTestInputEvents*>(list->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events* list, uint32_t index) -> const clap_event_header* {
        const auto& events = static_cast<const ClapTestInputEvents*>(list->ctx)->events_;
        // An index past the end yields null.
        return index < events.size() ? reinterpret_cast<const clap_event_header*>(events[index].get()) : nullptr;
    };
}

void ClapTestInputEvents::add(const clap_event_header& event) { events_.push_back(copyEvent(event)); }

void ClapTestInputEvents::addParamValue(uint32_t time, clap_id id, double value) {
    clap_event_param_value event{};
    // Header order is size, time, space id, type, flags; add copies the event, so this local may
    // go out of scope.
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    // In CLAP, -1 leaves port, channel and key unspecified as wildcards.
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    add(event.header);
}

void ClapTestInputEvents::addNote(uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity) {
    clap_event_note event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    event.note_id = -1;
    event.port_index = 0;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    add(event.header);
}

ClapTestOutputEvents::ClapTestOutputEvents() {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events* list, const clap_event_header* event) -> bool {
        // Null events, events shorter than a header and events above 4096 bytes are refused with
        // false and nothing is copied.
        if (event == nullptr || event->size < sizeof(clap_event_header) || event->size > kMaxEventSize) return false;
        static_cast<ClapTestOutputEvents*>(list->ctx)->events_.push_back(copyEvent(*event));
        return true;
    };
}

}  // namespace zelvor_test
