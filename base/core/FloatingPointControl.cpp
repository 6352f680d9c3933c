/*
 * Reads and writes the calling thread's MXCSR through the SSE intrinsics; enterRealtimeMode sets
 * bits, then clears rounding control.
 */
#include "base/core/FloatingPointControl.h"

#include <xmmintrin.h>

namespace base::core {

uint32_t FloatingPointControl::read() { return _mm_getcsr(); }

void FloatingPointControl::write(uint32_t value) { _mm_setcsr(value); }

uint32_t FloatingPointControl::enterRealtimeMode(uint32_t extraBits) {
    uint32_t saved = read();
    write(saved | extraBits | kAllExceptionMasks);
    write(read() & ~kRoundingControl);
    return saved;
}

}  // namespace base::core
