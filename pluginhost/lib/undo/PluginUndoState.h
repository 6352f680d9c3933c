#pragma once

// PluginUndoState: one node of an instance's undo tree. It keeps only what moving through the
// tree needs (id, parent, children, the flags of its change and where its record sits in the
// history file); the change itself is read back from the file when a restore needs it.
//
// Ownership: counted; a state owns its children, the history owns the roots. The history and the
// parent are not counted (both outlive the state).
// Threads: the tree belongs to the host's main thread. fileOffset is written by the undo writer
// thread (the append task) and read there by later tasks; it is atomic so that tests and logs on
// the main thread may read it too.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "undo/PluginUndoStateData.h"

class PluginUndoHistory;

class PluginUndoState : public base::core::Object
{
public:
    // Takes id and flags from the record. A record not already in the file is appended to it
    // (queued on the writer thread); a loaded one gets its file offset.
    PluginUndoState(PluginUndoHistory* history, const base::core::SmartPtr<PluginUndoStateData>& data,
                    bool alreadyInFile, int64_t fileOffset = -1);
    // Releases the subtree without recursion, however deep it is.
    ~PluginUndoState() override;

    // Main thread: reads this state's record back from the history file (waits for the writer
    // thread). Throws IOException.
    base::core::SmartPtr<PluginUndoStateData> loadStateData();
    // This state or the first state with that id in a depth-first walk of its children (no
    // recursion, however deep the tree).
    PluginUndoState* findById(int32_t stateId);
    // Main thread: apply this state's and its ancestors' changes backwards until target is the
    // history's current state / forwards from this state down to target.
    void undoToAncestor(PluginUndoState* target);
    void redoToDescendant(PluginUndoState* target);
    // Whether this state is a proper ancestor of state.
    bool isProperAncestorOf(const PluginUndoState* state) const;
    // Whether its change may be applied by deltas (a stale plug-in delta never is).
    bool canUndoNow() const;
    bool canRedoNow() const;

    PluginUndoHistory* const history;
    const int32_t id;
    const bool isCompleteState;
    const bool canUndoByDeltas;
    const bool canRedoByDeltas;
    const bool containsPluginDelta;
    PluginUndoState* parent = nullptr;
    std::vector<base::core::SmartPtr<PluginUndoState>> children;
    std::atomic<int64_t> fileOffset{-1};
};
