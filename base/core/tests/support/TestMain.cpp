#include <gtest/gtest.h>

#include "support/ChildMode.h"

int main(int argc, char** argv) {
    int childResult = zelvor_test::ChildMode::dispatch(argc, argv);
    if (childResult >= 0) return childResult;
    // Death tests fork a threaded process: re-executing the binary is the safe style.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
