// The host's IParameterChanges and IParamValueQueue: the 16-point rule, the queue lookup, the
// bounds a plug-in cannot push past, and reuse without allocation.

#include <gtest/gtest.h>

#include "support/AllocationProbe.h"
#include "vst3/Vst3ParameterChanges.h"

namespace zelvor_test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One queue point as these tests compare it: the offset inside the block and the value at that
// offset.
struct Point
{
    int32 offset;
    double value;
};

// Reads each point back through getPoint in index order and checks that every read returns
// kResultOk, so a test sees what the queue holds rather than what it was given.
std::vector<Point> pointsOf(IParamValueQueue& queue)
{
    std::vector<Point> points;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        Point point{};
        EXPECT_EQ(queue.getPoint(i, point.offset, point.value), kResultOk);
        points.push_back(point);
    }
    return points;
}

TEST(Vst3ParamValueQueue, AddsPointsReplacingOnlyAtTheLastOffsetAndRefusesTheSeventeenth)
{
    struct Case
    {
        const char* name;
        std::vector<Point> added;
        std::vector<Point> kept;
    };
    // The second case shows that replacing checks only the last point: offset 0 after offset 5
    // becomes a third point and does not overwrite the first one.
    const Case cases[] = {
        {"same offset replaces", {{0, 0.1}, {0, 0.2}}, {{0, 0.2}}},
        {"an earlier equal offset is a new point", {{0, 0.1}, {5, 0.2}, {0, 0.3}}, {{0, 0.1}, {5, 0.2}, {0, 0.3}}},
    };
    for (const Case& c : cases) {
        Vst3ParamValueQueue queue;
        // Every case starts from a freshly reset queue, so points from an earlier case cannot
        // carry over.
        queue.reset(9);
        for (const Point& point : c.added) {
            int32 index = -1;
            EXPECT_EQ(queue.addPoint(point.offset, point.value, index), kResultOk) << c.name;
        }
        const std::vector<Point> kept = pointsOf(queue);
        ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].offset, c.kept[i].offset) << c.name;
            EXPECT_EQ(kept[i].value, c.kept[i].value) << c.name;
        }
    }

    Vst3ParamValueQueue full;
    full.reset(1);
    // Sixteen distinct rising offsets fill the queue, and each returned index equals its offset
    // because every point is appended at the end.
    for (int32 offset = 0; offset < 16; ++offset) {
        int32 index = -1;
        ASSERT_EQ(full.addPoint(offset, 0.5, index), kResultOk);
        EXPECT_EQ(index, offset);
    }
    int32 index = -1;
    // Offset 15 matches the last point and would replace it, yet the full queue still answers
    // kOutOfMemory, so the count check runs before the replace check.
    EXPECT_EQ(full.addPoint(15, 0.9, index), kOutOfMemory) << "the 16-point rule comes first";
    // The host path reports the same refusal as false instead of a result code.
    EXPECT_FALSE(full.addHostPoint(16, 0.9));
    // Both refused calls left the last point at 0.5 rather than 0.9.
    EXPECT_EQ(pointsOf(full).back().value, 0.5);
    int32 offset = 0;
    ParamValue value = 0;
    // Indexes past the count and below zero are both refused without writing a point.
    EXPECT_EQ(full.getPoint(16, offset, value), kInvalidArgument);
    EXPECT_EQ(full.getPoint(-1, offset, value), kInvalidArgument);
}

TEST(Vst3ParameterChanges, FindsQueuesByIdInOrderAndClearsForReuse)
{
    Vst3ParameterChanges changes(0);
    int32 index = -1;
    IParamValueQueue* first = changes.addParameterData(7, index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    IParamValueQueue* second = changes.addParameterData(3, index);
    EXPECT_EQ(index, 1);
    // Adding id 7 again returns the existing queue and its first index, so the parameter count
    // stays at 2.
    EXPECT_EQ(changes.addParameterData(7, index), first);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes.getParameterCount(), 2);
    EXPECT_EQ(changes.getParameterData(1), second);
    EXPECT_EQ(changes.getParameterData(2), nullptr);
    EXPECT_EQ(changes.getParameterData(-1), nullptr);

    // After clear, the next id takes index 0 again, and its queue reports the new id and no
    // points.
    changes.clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    IParamValueQueue* reused = changes.addParameterData(11, index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(reused->getParameterId(), 11u);
    EXPECT_EQ(reused->getPointCount(), 0);
}

TEST(Vst3ParameterChanges, APluginAddingEverNewIdsIsStoppedAtTheBound)
{
    Vst3ParameterChanges changes(0);
    int32 index = -1;
    for (int32 id = 0; id < Vst3ParameterChanges::kMaxQueues; ++id)
        ASSERT_NE(changes.addParameterData(static_cast<ParamID>(id), index), nullptr);
    // Once kMaxQueues distinct ids are held, a further id gets null instead of growing the list.
    EXPECT_EQ(changes.addParameterData(999999, index), nullptr);
    EXPECT_EQ(changes.getParameterCount(), Vst3ParameterChanges::kMaxQueues);
}

TEST(Vst3ParameterChanges, AReleaseItNeverTookFreesNothingAndReuseAllocatesNothing)
{
    // Three releases with no matching addRef, after which the object and its queue are still used,
    // show that release does not free memory the owner holds.
    Vst3ParameterChanges changes(4);
    // A plug-in that releases more than it took: the owner's memory stays.
    for (int i = 0; i < 3; ++i)
        changes.release();
    int32 index = -1;
    IParamValueQueue* queue = changes.addParameterData(1, index);
    for (int i = 0; i < 3; ++i)
        queue->release();
    EXPECT_EQ(queue->getParameterId(), 1u);

    changes.clear();
    // From here on, ten rounds that fill four queues with one host point each and clear them must
    // make no heap request.
    wire_test::AllocationProbe probe;
    for (int block = 0; block < 10; ++block) {
        for (ParamID id = 0; id < 4; ++id)
            changes.findOrAddQueue(id, index)->addHostPoint(block, 0.5);
        changes.clear();
    }
    EXPECT_EQ(probe.largestRequest(), 0u);
}

}  // namespace
}  // namespace zelvor_test
