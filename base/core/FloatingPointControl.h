#pragma once
// The processor's SSE floating-point control and status register (MXCSR) as the
// audio threads and the thread-pool workers set it: denormals flushed to zero
// and read as zero, every floating-point exception masked, rounding to nearest.
// Plug-ins then pay nothing for denormal numbers and never trap.
//
// Every function acts on the calling thread's register only; any thread may call.
#include <cstdint>

namespace base::core {

struct FloatingPointControl {
    static constexpr uint32_t kFlushToZero = 0x8000;
    static constexpr uint32_t kDenormalsAreZero = 0x0040;
    static constexpr uint32_t kAllExceptionMasks = 0x1F80;
    static constexpr uint32_t kRoundingControl = 0x6000;

    static uint32_t read();
    static void write(uint32_t value);

    // Adds extraBits and the six exception masks to the current value, then
    // clears the rounding-control bits (round to nearest). Answers the value the
    // register held before, for `write` to restore when the thread ends.
    static uint32_t enterRealtimeMode(uint32_t extraBits = kFlushToZero | kDenormalsAreZero);
};

}  // namespace base::core
