// Requests take their storage from the short-lived pools once the host has installed them.

#include <gtest/gtest.h>

#include "base/core/ConcurrentFixedSizeAllocator.h"
#include "base/core/SizeClassPools.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/LambdaPluginHostAction.h"

using base::core::shortLivedObjectPools;
using base::core::SizeClassPools;
using base::core::SmartPtr;

TEST(PluginHostAction, RequestsComeFromAndReturnToTheShortLivedPools)
{
    // sizeClassOf maps an object size to a pool index. A non-negative result means the request
    // fits one of the size classes.
    int32_t sizeClass = SizeClassPools::sizeClassOf(sizeof(ShowGUIRequest));
    ASSERT_GE(sizeClass, 0);
    // A pool is installed only when none exists for this class yet, so a pool another test set up
    // is reused.
    if (!shortLivedObjectPools.pool(sizeClass))
        shortLivedObjectPools.setPool(8 << sizeClass, 64);
    base::core::ConcurrentFixedSizeAllocator* pool = shortLivedObjectPools.pool(sizeClass);
    // Creating the request takes one block from the pool, and releasing it at the end of the block
    // returns that block.
    uint32_t freeBefore = pool->freeCount();
    {
        SmartPtr<ShowGUIRequest> request(new ShowGUIRequest());
        EXPECT_TRUE(pool->owns(request.get()));
        EXPECT_EQ(freeBefore - 1, pool->freeCount());
    }
    EXPECT_EQ(freeBefore, pool->freeCount());
}

TEST(PluginHostAction, LambdaActionRunsItsFunction)
{
    int calls = 0;
    SmartPtr<LambdaPluginHostAction> action(new LambdaPluginHostAction([&calls] { ++calls; }));
    action->run();
    action->run();
    EXPECT_EQ(2, calls);
    // A lambda action is not urgent.
    EXPECT_FALSE(action->isUrgent());
}
