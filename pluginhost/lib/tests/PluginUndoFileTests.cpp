// The undo history file: golden bytes of every record and change kind, read back; the limits of
// the reader; and opening damaged files (cut at every byte of the last record, garbage tails,
// sizes and counts beyond the file, broken tree rules).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/tests/support/TemporaryFolder.h"
#include "support/UndoTestFixture.h"
#include "undo/CompletePluginUndoStateChange.h"
#include "undo/CompositePluginUndoStateChange.h"
#include "undo/PluginDeltaChange.h"
#include "undo/PluginUndoHistory.h"
#include "undo/PluginUndoState.h"
#include "undo/PluginUndoStateData.h"
#include "undo/SetParameterValueChange.h"

using base::core::SmartPtr;
using Bytes = std::vector<uint8_t>;

namespace {

// Hand-made big-endian bytes, independent of the streams under test.
struct Be {
    // The bytes built so far. Each writer appends to them and returns the builder, so calls chain.
    Bytes b;
    // Writes the most significant byte first. Negative values are passed in their uint32 form, for
    // example 0xFFFFFFFF for -1.
    Be& i32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    // The 64-bit form of i32, used here for the bit patterns of doubles.
    Be& u64(uint64_t v)
    {
        for (int s = 56; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    Be& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Appends prebuilt bytes, such as whole records or state blobs.
    Be& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

constexpr uint64_t kQuarter = 0x3FD0000000000000ull;  // 0.25
constexpr uint64_t kHalf = 0x3FE0000000000000ull;     // 0.5
constexpr uint64_t kOne = 0x3FF0000000000000ull;      // 1.0

// Record headers: format version 2, id, previous id.
Be header(uint32_t id, uint32_t previous)
{
    // Three big-endian int32: the format version 2, the id and the previous id.
    Be be;
    be.i32(2).i32(id).i32(previous);
    return be;
}

// Type 0, the parameter id, then 0.25 and 0.5 as doubles. With the header that is 12 + 4 + 4 + 8 +
// 8 = 36 bytes.
Bytes parameterRecord(uint32_t id, uint32_t previous, uint32_t parameter)
{
    return header(id, previous).i32(0).i32(parameter).u64(kQuarter).u64(kHalf).b;
}

Bytes completeRecord(uint32_t id, uint32_t previous)
{
    // 16 bytes of state: a count of 1, then {id 1, 0.5} as the test plug-in writes it.
    Bytes state = Be().i32(1).i32(1).u64(kHalf).b;
    // Type 1, a state size of 16 and the state itself, then a modulated count of 0 and a 0 flag
    // for no nested change.
    return header(id, previous).i32(1).i32(16).raw(state).i32(0).u8(0).b;
}

// Reads one record from big-endian memory and checks that the read reached its last byte, so a
// record with leftover bytes also fails the test.
SmartPtr<PluginUndoStateData> readRecord(const Bytes& bytes)
{
    base::core::MemoryInputStream in(bytes.data(), bytes.size(), nullptr, base::core::BigEndian);
    SmartPtr<PluginUndoStateData> data(new PluginUndoStateData);
    data->read(in);
    EXPECT_EQ(in.getPosition(), bytes.size());
    return data;
}

// Catches the common base exception type, so stream errors and format refusals both come back as
// text. Returns "accepted" when the read succeeds.
std::string readFailure(const Bytes& bytes)
{
    try {
        readRecord(bytes);
    } catch (const base::core::Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "accepted";
}

}  // namespace

// ---- Golden bytes -----------------------------------------------------------------------------

TEST(PluginUndoFileTest, GoldenBytesOfEveryChangeKindWriteAndReadBack)
{
    struct Case {
        const char* name;
        SmartPtr<PluginUndoStateData> record;
        Bytes golden;
    };
    // A complete state with three raw bytes, one modulated value and a nested parameter change.
    auto nestedComplete = SmartPtr<CompletePluginUndoStateChange>(new CompletePluginUndoStateChange);
    nestedComplete->state = {0xAA, 0xBB, 0xCC};
    // The golden bytes write this as the int32 5 followed by the double 1.0, the reverse of the
    // initializer's order.
    nestedComplete->modulatedValues.push_back({1.0, 5});
    nestedComplete->nestedChange =
        SmartPtr<PluginUndoStateChange>(new SetParameterValueChange(9, 0.0, 1.0));
    const uint8_t hi[] = {'h', 'i'};
    // The composite writes a count of 2 and then each child with its own type id. The delta child
    // writes size 2, 'h', 'i', the int32 4 and the flag 1.
    auto composite = SmartPtr<CompositePluginUndoStateChange>(new CompositePluginUndoStateChange(
        {SmartPtr<PluginUndoStateChange>(new SetParameterValueChange(1, 0.5, 0.25)),
         SmartPtr<PluginUndoStateChange>(new PluginDeltaChange(hi, 2, 4, true))}));
    const uint8_t seven[] = {0x7F};
    auto emptyComplete = SmartPtr<CompletePluginUndoStateChange>(new CompletePluginUndoStateChange);

    std::vector<Case> cases = {
        {"parameter",
         SmartPtr<PluginUndoStateData>(new PluginUndoStateData(
             2, 1, SmartPtr<PluginUndoStateChange>(new SetParameterValueChange(7, 0.25, 0.5)))),
         header(2, 1).i32(0).i32(7).u64(kQuarter).u64(kHalf).b},
        {"complete with nested change",
         SmartPtr<PluginUndoStateData>(new PluginUndoStateData(
             1, 0, SmartPtr<PluginUndoStateChange>(nestedComplete.get()))),
         header(1, 0)
             .i32(1)
             .i32(3)
             .u8(0xAA)
             .u8(0xBB)
             .u8(0xCC)
             .i32(1)
             .i32(5)
             .u64(kOne)
             .u8(1)
             .i32(0)
             .i32(9)
             .u64(0)
             .u64(kOne)
             .b},
        {"empty complete state",
         SmartPtr<PluginUndoStateData>(new PluginUndoStateData(
             4, 0, SmartPtr<PluginUndoStateChange>(emptyComplete.get()))),
         header(4, 0).i32(1).i32(0).i32(0).u8(0).b},
        {"composite of parameter and delta",
         SmartPtr<PluginUndoStateData>(
             new PluginUndoStateData(3, 2, SmartPtr<PluginUndoStateChange>(composite.get()))),
         header(3, 2)
             .i32(2)
             .i32(2)
             .i32(0)
             .i32(1)
             .u64(kHalf)
             .u64(kQuarter)
             .i32(3)
             .i32(2)
             .u8('h')
             .u8('i')
             .i32(4)
             .u8(1)
             .b},
        {"delta",
         SmartPtr<PluginUndoStateData>(new PluginUndoStateData(
             5, 3, SmartPtr<PluginUndoStateChange>(new PluginDeltaChange(seven, 1, 1, false)))),
         header(5, 3).i32(3).i32(1).u8(0x7F).i32(1).u8(0).b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The write must give the golden bytes. Reading those back must keep the id, previous id
        // and type id, and a second write must give the same bytes.
        EXPECT_EQ(c.record->toBytes(), c.golden);
        SmartPtr<PluginUndoStateData> back = readRecord(c.golden);
        EXPECT_EQ(back->id, c.record->id);
        EXPECT_EQ(back->previousId, c.record->previousId);
        EXPECT_EQ(back->change->getTypeId(), c.record->change->getTypeId());
        EXPECT_EQ(back->toBytes(), c.golden);
    }
}

TEST(PluginUndoFileTest, FlagsOfTheChangeKinds)
{
    const uint8_t d[] = {1};
    SmartPtr<PluginUndoStateChange> parameter(new SetParameterValueChange(1, 0, 1));
    SmartPtr<PluginUndoStateChange> delta(new PluginDeltaChange(d, 1, 1, false));
    SmartPtr<CompletePluginUndoStateChange> complete(new CompletePluginUndoStateChange);
    SmartPtr<CompositePluginUndoStateChange> empty(new CompositePluginUndoStateChange);
    SmartPtr<CompositePluginUndoStateChange> mixed(
        new CompositePluginUndoStateChange({parameter, delta}));

    // A complete state with no nested change has no delta and no redo by deltas. Nesting the mixed
    // composite gives it both, but it still cannot undo by deltas.
    EXPECT_FALSE(complete->canApplyDeltasToRedo());
    EXPECT_FALSE(complete->containsPluginDelta());
    complete->nestedChange = SmartPtr<PluginUndoStateChange>(mixed.get());
    EXPECT_TRUE(complete->containsPluginDelta());
    EXPECT_TRUE(complete->canApplyDeltasToRedo());
    EXPECT_FALSE(complete->canApplyDeltasToUndoToPreviousState());
    // An empty composite holds canApplyDeltasToUndoToPreviousState.
    EXPECT_TRUE(empty->canApplyDeltasToUndoToPreviousState());
    EXPECT_FALSE(empty->containsPluginDelta());
    EXPECT_FALSE(mixed->canApplyDeltasToUndoToPreviousState());  // the delta cannot undo
    EXPECT_TRUE(mixed->canApplyDeltasToRedo());
}

// ---- Reader limits ----------------------------------------------------------------------------

TEST(PluginUndoFileTest, MalformedRecordsAreRefusedWithTheirTexts)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    // Twenty levels of composites, each with a count of 1 and no innermost change. The depth limit
    // must fire before the bytes run out.
    Be deepNesting = header(1, 0);
    for (int i = 0; i < 20; ++i)
        deepNesting.i32(2).i32(1);  // a composite holding one composite ...
    // Apart from its version, the version 3 case is a whole parameter record. A state size of
    // 0x20000000 is the largest accepted, and one more is refused as huge.
    std::vector<Case> cases = {
        {"version 3", Be().i32(3).i32(1).i32(0).i32(0).i32(1).u64(0).u64(0).b,
         "Unsupported format version stored for change in plug-in undo history"},
        {"unknown type", header(1, 0).i32(4).b, "Invalid change type id"},
        {"negative state size", header(1, 0).i32(1).i32(0xFFFFFFFF).b,
         "Negative state size store in plug-in undo history"},
        {"huge state size", header(1, 0).i32(1).i32(0x20000001).b,
         "Huge state size stored in plug-in undo history"},
        // Accepted by the size check; the file then ends long before: no 512 MiB allocation.
        {"largest state size beyond the file", header(1, 0).i32(1).i32(0x20000000).i32(7).b,
         "End of stream"},
        {"delta of size 0", header(1, 0).i32(3).i32(0).b,
         "Negative state size store in plug-in undo history"},
        {"huge delta", header(1, 0).i32(3).i32(0x20000001).b,
         "Huge state size stored in plug-in undo history"},
        {"bool of 2", header(1, 0).i32(1).i32(0).i32(0).u8(2).b, "Unexpected value for bool"},
        {"composite count beyond the file", header(1, 0).i32(2).i32(0x7FFFFFFF).i32(0).b,
         "End of stream"},
        {"modulated count beyond the file", header(1, 0).i32(1).i32(0).i32(0x7FFFFFFF).b,
         "End of stream"},
        {"nesting too deep", deepNesting.b, "Plug-in undo change nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is matched as a prefix of the message, and the actual message is
        // printed when the match fails.
        EXPECT_EQ(readFailure(c.bytes).rfind(c.expected, 0), 0u) << readFailure(c.bytes);
    }
    // Version 1 records read like version 2, and a negative count means none.
    Bytes v1 = Be().i32(1).i32(1).i32(0).i32(2).i32(0xFFFFFFFF).b;
    // Id 1, previous 0, type 2, and a count of 0xFFFFFFFF, which is -1.
    SmartPtr<PluginUndoStateData> back = readRecord(v1);
    EXPECT_EQ(back->change->getTypeId(), 2);
    EXPECT_TRUE(static_cast<CompositePluginUndoStateChange*>(back->change.get())->changes.empty());
}

// ---- Opening damaged files ----------------------------------------------------------------------

using PluginUndoOpenTest = UndoTestFixture;

TEST_F(PluginUndoOpenTest, AFileCutInsideItsLastRecordOpensWithEveryCompleteRecord)
{
    // Record 1, the complete root, and record 2, its child.
    Be good;
    good.raw(completeRecord(1, 0)).raw(parameterRecord(2, 1, 1));
    const Bytes last = parameterRecord(3, 2, 2);
    // Appends every length of the 36-byte last record short of the whole, starting with none of
    // it.
    for (size_t cut = 0; cut < last.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes file = good.b;
        file.insert(file.end(), last.begin(), last.begin() + static_cast<long>(cut));
        writeFile(file);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(history->getNextId(), 3);
        // After opening, no state is current, wherever the file was cut.
        EXPECT_EQ(history->getCurrentState(), nullptr);
        // The partial tail is removed from the file, leaving exactly the bytes of records 1 and 2.
        EXPECT_EQ(readFile(), good.b);
    }
    // The whole file opens whole and is not touched.
    Bytes whole = good.b;
    whole.insert(whole.end(), last.begin(), last.end());
    writeFile(whole);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(readFile(), whole);
}

TEST_F(PluginUndoOpenTest, DamagedTailsAreCutBackToTheLastGoodRecord)
{
    // Each tail is appended after these three good records, and must be dropped with the file cut
    // back to them.
    const Bytes three = Be()
                            .raw(completeRecord(1, 0))
                            .raw(parameterRecord(2, 1, 1))
                            .raw(parameterRecord(3, 2, 2))
                            .b;
    struct Case {
        const char* name;
        Bytes tail;
        std::vector<int32_t> ids;
    };
    // Reading stops at the first bad record, so in the repeated-id case the valid record 5 after
    // it is lost too. A parent of 9 is unknown, a parent of 0 would make a root without a complete
    // state, and id 0x7FFFFFFF is refused.
    std::vector<Case> cases = {
        {"five stray bytes", {1, 2, 3, 4, 5}, {1, 2, 3}},
        {"garbage", Bytes(100, 0xEE), {1, 2, 3}},
        {"state size beyond the file", header(4, 3).i32(1).i32(0x1FFFFFFF).i32(0).b, {1, 2, 3}},
        {"repeated id then a valid record",
         Be().raw(parameterRecord(2, 1, 1)).raw(parameterRecord(5, 3, 1)).b, {1, 2, 3}},
        {"unknown parent", parameterRecord(4, 9, 1), {1, 2, 3}},
        {"root without complete state", parameterRecord(4, 0, 1), {1, 2, 3}},
        {"id at the end of the range", parameterRecord(0x7FFFFFFF, 3, 1), {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(Be().raw(three).raw(c.tail).b);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(ids(), c.ids);
        EXPECT_EQ(readFile(), three);
    }
}

TEST_F(PluginUndoOpenTest, ABadFirstRecordLeavesTheInstanceWithoutHistoryAndTheFileUntouched)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    const Bytes first = completeRecord(1, 0);
    // The first record itself is bad in each case: missing, cut short, with an id other than 1,
    // not a complete state, with a parent, or with a state size that reaches past the file.
    std::vector<Case> cases = {
        {"empty", {}},
        {"first record cut", Bytes(first.begin(), first.end() - 3)},
        {"first id 2", completeRecord(2, 0)},
        {"first not complete", parameterRecord(1, 0, 1)},
        {"first with a parent", completeRecord(1, 4)},
        {"first state size beyond the file", header(1, 0).i32(1).i32(0x20000000).b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        EXPECT_EQ(open(), nullptr);
        EXPECT_FALSE(instance->hasUndoHistory());
        // Unlike a damaged tail, a bad first record leaves the file exactly as it was.
        EXPECT_EQ(readFile(), c.file);
    }
}

TEST_F(PluginUndoOpenTest, NextIdFollowsTheLargestIdOfTheFile)
{
    // The ids 1, 2 and 7 give a next id of 8, so the gap is not filled.
    writeFile(Be().raw(completeRecord(1, 0)).raw(parameterRecord(2, 1, 1)).raw(parameterRecord(7, 2, 1)).b);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(history->getNextId(), 8);
    // A file holding only record 1, reopened, reports a next id of 3.
    writeFile(completeRecord(1, 0));
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(history->getNextId(), 3);
}

TEST_F(PluginUndoOpenTest, ANewHistoryWritesItsInitialStateIntoNewFolders)
{
    // Neither folder exists yet, so opening must create them and then write the first record.
    path = folder / "a/b/history.undo";
    ASSERT_NE(open(), nullptr);
    // Version 2, id 1, previous 0, a complete state of the plug-in's values, no modulated
    // values, no nested change.
    const Bytes state = Be().i32(2).i32(1).u64(kHalf).i32(2).u64(0).b;
    // The state is a count of 2, then id 1 at 0.5 and id 2 at 0.0. Its size field is 4 + 2 × 12 =
    // 28.
    EXPECT_EQ(readFile(), header(1, 0).i32(1).i32(static_cast<uint32_t>(state.size())).raw(state).i32(0).u8(0).b);
    EXPECT_EQ(history->getNextId(), 2);
    EXPECT_EQ(history->getCurrentState()->id, 1);
}

TEST_F(PluginUndoOpenTest, AMillionChainedStatesAreFoundAndReleasedWithoutRecursion)
{
    // A history kept across many sessions grows into one long chain; every state is the child
    // of the one before. Finding and releasing the tree must not need a stack frame per state.
    // The chain grows below a history opened from its file, in memory, as loading a file of
    // that length would (loading a million records is a test of its own speed, not this).
    constexpr int32_t kStates = 1000000;
    writeFile(Be().raw(completeRecord(1, 0)).raw(parameterRecord(2, 1, 1)).b);
    ASSERT_NE(open(), nullptr);
    // The chain hangs below state 2 from the file, so the states 3 to 1000000 follow the two
    // records that were read.
    PluginUndoState* parent = history->findState(2);
    ASSERT_NE(parent, nullptr);
    // Every added state shares this one change object.
    const SmartPtr<PluginUndoStateChange> change(new SetParameterValueChange(1, 0.25, 0.5));
    for (int32_t id = 3; id <= kStates; ++id) {
        SmartPtr<PluginUndoStateData> data(new PluginUndoStateData(id, parent->id, change));
        SmartPtr<PluginUndoState> state(new PluginUndoState(history.get(), data, true, 0));
        state->parent = parent;
        // The links are set by hand in both directions: the child's parent pointer and the
        // parent's list of children.
        parent->children.push_back(state);
        parent = state.get();
    }

    // The last state sits at the far end of the chain, so finding it walks every state from the
    // root.
    PluginUndoState* last = history->findState(kStates);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, parent);
    EXPECT_EQ(last->parent->id, kStates - 1);
    // An id one past the chain is not found.
    EXPECT_EQ(history->findState(kStates + 1), nullptr);

    // A state that someone still holds keeps its part of the chain after the history is gone.
    SmartPtr<PluginUndoState> held(history->findState(kStates - 2));
    // Releasing the instance releases its history and with it the whole chain.
    history = nullptr;
    // Dropping the instance also drops the history's hold on the chain. From here, only held keeps
    // the states kStates - 2 to kStates alive.
    instance = nullptr;
    // held still has its one child, and that child has its own child, id kStates.
    ASSERT_EQ(held->children.size(), 1u);
    EXPECT_EQ(held->children.front()->children.front()->id, kStates);
}

TEST_F(PluginUndoOpenTest, FindingAStateWalksBranchesInDepthFirstOrder)
{
    // 1 -> {2 -> {4}, 3 -> {5}}; a second root 6 -> {7}.
    writeFile(Be()
                  .raw(completeRecord(1, 0))
                  .raw(parameterRecord(2, 1, 1))
                  .raw(parameterRecord(3, 1, 1))
                  .raw(parameterRecord(4, 2, 1))
                  .raw(parameterRecord(5, 3, 1))
                  .raw(completeRecord(6, 0))
                  .raw(parameterRecord(7, 6, 1))
                  .b);
    ASSERT_NE(open(), nullptr);
    // Every id under both roots is found, and each found state carries its own id.
    for (int32_t id = 1; id <= 7; ++id) {
        PluginUndoState* found = history->findState(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->id, id);
    }
    EXPECT_EQ(history->findState(5)->parent->id, 3);
    // Id 0, and an id past the largest, are not found.
    EXPECT_EQ(history->findState(0), nullptr);
    EXPECT_EQ(history->findState(8), nullptr);
    PluginUndoState* root = history->getRootStates().front().get();
    // findById searches only below the state it is called on. Id 4 lies under root 1, and id 7
    // lies under the second root, 6.
    EXPECT_EQ(root->findById(4), history->findState(4));
    EXPECT_EQ(root->findById(7), nullptr);
}
