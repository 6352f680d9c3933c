// The undo history of an instance of the tests' own format: recording (timing, naming, merging),
// undo and redo across a tree of three branches, by deltas and from complete states, across a
// restart of the instance, and the requests of the engine.

#include <gtest/gtest.h>

#include "protocol/PluginInstanceState.h"
#include "protocol/UndoAndDisplayNotifications.h"
#include "support/UndoTestFixture.h"
#include "undo/CompletePluginUndoStateChange.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

class PluginUndoHistoryTest : public UndoTestFixture
{
protected:
    // The made-change notifications since the last take, as "name id<-from".
    std::vector<std::string> madeChanges()
    {
        std::vector<std::string> result;
        for (const auto& n : takeQueued()) {
            if (auto* made = dynamic_cast<PluginMadeUndoableChangeNotification*>(n.get()))
                result.push_back(made->_changeName.toUtf8() + " " +
                                 std::to_string(made->_changeId) + "<-" +
                                 std::to_string(made->_fromChangeId));
            else if (dynamic_cast<PluginCanceledUndoableChangeNotification*>(n.get()))
                result.push_back("canceled");
        }
        return result;
    }
    int32_t parentOf(int32_t id)
    {
        PluginUndoState* s = history->findState(id);
        return s->parent != nullptr ? s->parent->id : 0;
    }
};

}  // namespace

TEST_F(PluginUndoHistoryTest, ChangesAreGatheredNamedAndTimed)
{
    ASSERT_NE(open(), nullptr);
    takeQueued();

    // Three values of one parameter within 300 ms: one state from the first old value to the
    // last new one.
    instance->edit(1, 0.6);
    clock.advanceMillis(100);
    instance->edit(1, 0.7);
    clock.advanceMillis(100);
    instance->edit(1, 0.8);
    clock.advanceMillis(200);
    history->onIdle();
    EXPECT_TRUE(history->isMakingUndoableChange());
    clock.advanceMillis(101);
    history->onIdle();
    EXPECT_EQ(madeChanges(), (std::vector<std::string>{"Change Gain 2<-1"}));

    // Two parameters: a composite named for both.
    instance->edit(1, 0.1);
    instance->edit(2, 0.2);
    clock.advanceMillis(301);
    history->onIdle();
    EXPECT_EQ(madeChanges(), (std::vector<std::string>{"Change Parameters 3<-2"}));

    // An edit to the same value opens nothing; a gesture without change is canceled.
    instance->edit(1, 0.1);
    EXPECT_FALSE(history->isMakingUndoableChange());
    instance->beginGesture(1);
    clock.advanceMillis(1000);
    history->onIdle();  // inside a gesture the quiet time is 2000 ms
    EXPECT_TRUE(history->isMakingUndoableChange());
    instance->endGesture(1);  // older than 300 ms: ends at once
    EXPECT_EQ(madeChanges(), (std::vector<std::string>{"canceled"}));

    // A state change that is no value: a complete state without name.
    instance->parameterValuesChanged(false);
    clock.advanceMillis(301);
    history->onIdle();
    EXPECT_EQ(madeChanges(), (std::vector<std::string>{" 4<-3"}));
    EXPECT_TRUE(history->findState(4)->isCompleteState);

    // Undo of the composite applies the old values by deltas, without loading a complete state.
    const int32_t loadsBefore = instance->loadStateCalls;
    ASSERT_TRUE(restore(2));
    EXPECT_EQ(values(), (std::vector<double>{0.8, 0.0}));
    EXPECT_EQ(instance->loadStateCalls, loadsBefore + 1);  // across the complete state 4 only
    ASSERT_TRUE(restore(3));
    EXPECT_EQ(values(), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(instance->loadStateCalls, loadsBefore + 1);
}

TEST_F(PluginUndoHistoryTest, UndoAndRedoAcrossThreeBranchesAndARestart)
{
    ASSERT_NE(open(), nullptr);
    userEdit(1, 0.6);  // 2 <- 1
    userEdit(1, 0.7);  // 3 <- 2
    ASSERT_TRUE(restore(2));
    EXPECT_EQ(values(), (std::vector<double>{0.6, 0.0}));
    userEdit(2, 0.3);  // 4 <- 2: second branch
    ASSERT_TRUE(restore(1));
    EXPECT_EQ(values(), (std::vector<double>{0.5, 0.0}));
    userEdit(2, 0.9);  // 5 <- 1: third branch
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(parentOf(4), 2);
    EXPECT_EQ(parentOf(5), 1);

    struct Step {
        int32_t target;
        std::vector<double> expected;
    };
    const std::vector<Step> walk = {
        {3, {0.7, 0.0}}, {4, {0.6, 0.3}}, {5, {0.5, 0.9}}, {1, {0.5, 0.0}},
        {4, {0.6, 0.3}}, {3, {0.7, 0.0}}, {3, {0.7, 0.0}}, {2, {0.6, 0.0}},
    };
    for (const Step& step : walk) {
        SCOPED_TRACE(step.target);
        ASSERT_TRUE(restore(step.target));
        EXPECT_EQ(values(), step.expected);
        EXPECT_EQ(history->getCurrentState()->id, step.target);
    }
    String error;
    EXPECT_FALSE(instance->restoreUndoState(42, error));
    EXPECT_EQ(error.toUtf8(), "State not found with id 42");

    // A restart: a new instance with its default values opens the same file and recovers state 4
    // (complete state 1, then the changes 2 and 4 forwards).
    history = nullptr;
    instance = makeInstance();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(history->getCurrentState(), nullptr);
    ASSERT_TRUE(instance->recoverFromUndoHistory(4));
    engineAppliesUndoValues();
    EXPECT_EQ(values(), (std::vector<double>{0.6, 0.3}));
    ASSERT_TRUE(restore(5));
    EXPECT_EQ(values(), (std::vector<double>{0.5, 0.9}));
    userEdit(1, 0.2);  // 6 <- 5, appended after the loaded records
    EXPECT_EQ(parentOf(6), 5);
    ASSERT_TRUE(restore(3));
    EXPECT_EQ(values(), (std::vector<double>{0.7, 0.0}));
    ASSERT_TRUE(restore(6));
    EXPECT_EQ(values(), (std::vector<double>{0.2, 0.9}));
}

TEST_F(PluginUndoHistoryTest, ARestoreAskedForDuringAChangeRunsWhenItEnds)
{
    ASSERT_NE(open(), nullptr);
    userEdit(1, 0.6);  // 2
    takeQueued();
    instance->beginGesture(1);
    instance->edit(1, 0.9);
    String error;
    EXPECT_TRUE(instance->restoreUndoState(2, error));  // kept while the change is open
    EXPECT_TRUE(instance->restoreUndoState(1, error));  // the later one wins
    EXPECT_EQ(history->getPendingRestoreId(), 1);
    clock.advanceMillis(400);
    instance->endGesture(1);
    engineAppliesUndoValues();
    EXPECT_EQ(madeChanges(), (std::vector<std::string>{"canceled"}));
    EXPECT_EQ(history->getCurrentState()->id, 1);
    EXPECT_EQ(values(), (std::vector<double>{0.5, 0.0}));
    EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(instance->recoverFromUndoHistory(42));
}

TEST_F(PluginUndoHistoryTest, DeltasAreAppliedWhenFreshAndReplacedByCompleteStatesWhenStale)
{
    instance->enableDeltas(false);
    ASSERT_NE(open(), nullptr);
    history->recordDeltaChange("Draw", "d1", 2, true);
    history->endUndoableChange();  // not persistent: kept with a complete state around it
    EXPECT_TRUE(history->findState(2)->isCompleteState);
    history->recordDeltaChange("Draw", "d2", 2, true);
    history->recordDeltaChange("Erase", "d3", 2, true);
    history->endUndoableChange();
    EXPECT_EQ(madeChanges().back(), " 3<-2");  // two names: no name

    // Undo across complete states loads state 1; redo applies the fresh nested deltas in order.
    instance->appliedDeltas.clear();
    ASSERT_TRUE(restore(1));
    EXPECT_TRUE(instance->appliedDeltas.empty());
    ASSERT_TRUE(restore(3));
    EXPECT_EQ(instance->appliedDeltas, (std::vector<std::string>{"redo d1", "redo d2", "redo d3"}));
    // A plug-in that no longer takes that delta version: the redo falls back to state 3 whole.
    instance->deltaVersionSupported = false;
    instance->appliedDeltas.clear();
    ASSERT_TRUE(restore(1));
    const int32_t loads = instance->loadStateCalls;
    ASSERT_TRUE(restore(3));
    EXPECT_TRUE(instance->appliedDeltas.empty());
    EXPECT_EQ(instance->loadStateCalls, loads + 1);
    EXPECT_EQ(history->getCurrentState()->id, 3);

    // After a restart the deltas are stale for a plug-in whose deltas do not persist.
    history = nullptr;
    instance = makeInstance();
    instance->enableDeltas(false);
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(history->findState(3)->canRedoNow());
    ASSERT_TRUE(instance->recoverFromUndoHistory(3));
    EXPECT_TRUE(instance->appliedDeltas.empty());
}

TEST_F(PluginUndoHistoryTest, ACompleteStateRestoredIsWhatTheEngineHearsAfterwards)
{
    // The values the instance knew from the plug-in's edits are stale once a complete state is
    // loaded: the engine must hear the restored values, not re-apply the old ones.
    ASSERT_NE(open(), nullptr);
    userEdit(1, 0.6);
    const SmartPtr<CompletePluginUndoStateChange> saved = PluginUndoHistory::saveState(*instance, false);
    ASSERT_NE(saved, nullptr);
    userEdit(1, 0.9);
    ASSERT_EQ(values()[0], 0.9);

    history->restoreCompleteState(*saved, *instance);
    EXPECT_EQ(values()[0], 0.6);
    const SmartPtr<PluginInstanceState> state = instance->captureState();
    ASSERT_FALSE(state->parameterStates.empty());
    EXPECT_EQ(state->parameterStates[0]->value, 0.6);
    engineAppliesUndoValues();
    EXPECT_EQ(values()[0], 0.6);
}
