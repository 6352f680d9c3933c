/*
 * Checks that a mode registered with ZELVOR_CHILD_MODE runs in a new copy of the test binary and
 * that its return value becomes the exit code.
 */
#include <gtest/gtest.h>

#include "support/ChildMode.h"

ZELVOR_CHILD_MODE(exitWithArgumentCount) { return 40 + argc; }

TEST(ChildModeTest, ChildRunsRegisteredModeAndReturnsItsExitCode) {
    using zelvor_test::ChildMode;
    // Two arguments follow the mode flag, so the child returns 40 + 2 = 42.
    EXPECT_EQ(42, ChildMode::runAndWait(ChildMode::commandFor("exitWithArgumentCount", {"a", "b"})));
}

ZELVOR_CHILD_MODE(exitWithNegativeResult) { return -1; }

TEST(ChildModeTest, NegativeResultBecomesAnEightBitExitCodeInsteadOfRunningTheSuite) {
    using zelvor_test::ChildMode;
    // -1 & 0xFF gives 255.
    EXPECT_EQ(255, ChildMode::runAndWait(ChildMode::commandFor("exitWithNegativeResult")));
}
