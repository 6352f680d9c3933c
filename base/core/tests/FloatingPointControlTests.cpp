#include "base/core/FloatingPointControl.h"

#include <gtest/gtest.h>

using base::core::FloatingPointControl;

TEST(FloatingPointControlTest, RealtimeModeFlushesDenormalsMasksAllAndRoundsToNearest) {
    const uint32_t original = FloatingPointControl::read();
    // Start from round-toward-zero with the divide-by-zero exception unmasked,
    // so every bit that the mode must change is visibly changed.
    FloatingPointControl::write((original & ~0x0200u) | 0x6000u);
    const uint32_t before = FloatingPointControl::read();
    const uint32_t saved = FloatingPointControl::enterRealtimeMode();
    const uint32_t inside = FloatingPointControl::read();
    FloatingPointControl::write(saved);
    const uint32_t after = FloatingPointControl::read();
    FloatingPointControl::write(original);

    EXPECT_EQ(before, saved);
    EXPECT_EQ(0x8040u, inside & 0x8040u);
    EXPECT_EQ(0x1F80u, inside & 0x1F80u);
    EXPECT_EQ(0u, inside & 0x6000u);
    EXPECT_EQ(before, after);
}
