#pragma once

// StateChangeFlags: the seven dirty flags of a plug-in instance. A plug-in reports changes of
// its own shape (parameter values, names or defaults, the parameter list, its buses, their names
// or activation, its latency) at any moment; the instance only marks itself dirty here, and
// PluginInstance::processStateChanges later turns the marks into one notification or a restart
// of processing.
//
// The flags are one atomic bit mask: the latency and bus reports of some formats set their flag
// on the plug-in's calling thread (possibly an audio thread), while only the main thread tests
// and clears them. A restart clears exactly the flags it saw when it began (clear(mask) with the
// snapshot), so a report that arrives while it runs stays set for the next pass.
//
// Threads: set from any thread; snapshot, test and clear on the main thread.

#include <atomic>
#include <cstdint>

namespace base::core {
class StringBuilder;
}

class StateChangeFlags
{
public:
    // One bit each, in the order of the trace line.
    enum Flag : uint32_t {
        ParamValues = 1u << 0,
        ParamList = 1u << 1,
        IoBuses = 1u << 2,
        IoBusesActiveState = 1u << 3,
        IoBusNames = 1u << 4,
        Latency = 1u << 5,
        ParamsNameOrDefaultValue = 1u << 6,
    };
    static constexpr uint32_t kAll = (1u << 7) - 1;
    // The flags that can only be handled by a restart of processing.
    static constexpr uint32_t kRestartFlags = ParamList | IoBuses | IoBusesActiveState | Latency;

    void set(uint32_t flags) { mBits.fetch_or(flags, std::memory_order_acq_rel); }
    void clear(uint32_t flags) { mBits.fetch_and(~flags, std::memory_order_acq_rel); }
    // True when any of the given flags is set.
    bool isSet(uint32_t flags) const { return (mBits.load(std::memory_order_acquire) & flags) != 0; }
    bool any() const { return snapshot() != 0; }
    uint32_t snapshot() const { return mBits.load(std::memory_order_acquire); }

    // Appends the trace word of each flag set in mask (" param-values", " param-list", ...) in
    // the order of the enumeration.
    static void appendTraceWords(base::core::StringBuilder& builder, uint32_t mask);

private:
    std::atomic<uint32_t> mBits{0};
};
