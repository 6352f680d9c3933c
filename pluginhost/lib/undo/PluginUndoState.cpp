/*
 * Each node of a plug-in's undo tree keeps only flags taken from its record, plus the record's
 * offset in the history file. The record itself is read back on demand, on the writer thread, so
 * the read comes after every append queued before it. A node built from a new record queues that
 * record's append, and its offset stays -1 until the writer side sets it. Undo walks up through
 * parent links and applies each record's undo deltas; redo walks down the children toward the
 * target and applies redo deltas. Both move the history's current state one step at a time, and
 * the destructor and the search use explicit stacks because the tree can be very deep.
 */
#include "undo/PluginUndoState.h"

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"
#include "undo/PluginUndoHistory.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

PluginUndoState::PluginUndoState(PluginUndoHistory* history,
                                 const SmartPtr<PluginUndoStateData>& data, bool alreadyInFile,
                                 int64_t offset)
    : history(history), id(data->id), isCompleteState(data->change->isCompleteState()),
      canUndoByDeltas(data->change->canApplyDeltasToUndoToPreviousState()),
      canRedoByDeltas(data->change->canApplyDeltasToRedo()),
      containsPluginDelta(data->change->containsPluginDelta())
{
    // -1 marks the offset as unknown, which makes loadStateData fail for this state.
    fileOffset.store(alreadyInFile ? offset : -1);
    if (!alreadyInFile)
        history->scheduleAppendUndoStateDataToHistoryFile(this, data);
}

SmartPtr<PluginUndoStateData> PluginUndoState::loadStateData()
{
    SmartPtr<PluginUndoStateData> loaded;
    String error;
    const String path = history->getPath();
    const String category = history->getInstance()->getLogCategory();
    // execOnUndoWriterThread waits until the task has run, so capturing the locals by reference is
    // sound. An error is carried back as text and rethrown on the calling thread.
    history->execOnUndoWriterThread([this, &loaded, &error, path, category] {
        try {
            const int64_t offset = fileOffset.load();
            if (offset < 0)
                throw base::core::IOException(
                    "Could not load undo history state for plug-in as state offset is not known");
            SmartPtr<base::core::FileInputStream> in(
                new base::core::FileInputStream(path, nullptr));
            in->seek(static_cast<uint64_t>(offset));
            SmartPtr<PluginUndoStateData> data(new PluginUndoStateData);
            data->read(*in);
            in->close();
            // Guards against an offset that points at a different record.
            if (data->id != id)
                throw base::core::IOException("Record in undo history file has another state id");
            loaded = data;
        } catch (const base::core::Exception& e) {
            StringBuilder text;
            text << "Error loading plug-in undo state data with id " << id << ": "
                 << e.getMessage();
            error = text.toString();
            base::core::log(category, base::core::LogSeverity::Error, error);
        }
    });
    // error is only assigned in the catch, so if it is still null the read succeeded.
    if (!error.isNull())
        throw base::core::IOException(error);
    StringBuilder text;
    text << "Plug-in state " << id << " successfully loaded from undo history";
    history->getInstance()->logInfo(text.toString());
    return loaded;
}

PluginUndoState::~PluginUndoState()
{
    // A history kept across sessions can be one chain of a million states: releasing it child
    // by child through the destructors would take a stack frame per state. Instead the subtree
    // is taken apart here, a level at a time: a child released as its last reference goes
    // hands its own children over first, so every destructor below finds nothing to release.
    // A child that someone else still holds keeps its subtree; its own destructor does the
    // same when that reference goes.
    std::vector<SmartPtr<PluginUndoState>> pending = std::move(children);
    while (!pending.empty()) {
        SmartPtr<PluginUndoState> state = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means pending holds the only reference, so releasing this state would
        // recurse into its children. They are moved into pending first.
        if (state->getRefCount() == 1) {
            for (SmartPtr<PluginUndoState>& child : state->children)
                pending.push_back(std::move(child));
            state->children.clear();
        }
    }
}

PluginUndoState* PluginUndoState::findById(int32_t stateId)
{
    // Depth first in creation order, with a stack of its own (the tree may be very deep).
    std::vector<PluginUndoState*> stack{this};
    while (!stack.empty()) {
        PluginUndoState* state = stack.back();
        stack.pop_back();
        if (state->id == stateId)
            return state;
        // Children are pushed in reverse so that the first child is popped first, which keeps the
        // search in creation order.
        for (auto child = state->children.rbegin(); child != state->children.rend(); ++child)
            stack.push_back(child->get());
    }
    return nullptr;
}

bool PluginUndoState::isProperAncestorOf(const PluginUndoState* state) const
{
    // The walk starts at the parent, so a state is never its own proper ancestor. A null argument
    // yields false.
    for (const PluginUndoState* s = state != nullptr ? state->parent : nullptr; s != nullptr;
         s = s->parent) {
        if (s == this)
            return true;
    }
    return false;
}

bool PluginUndoState::canUndoNow() const
{
    // Plug-in deltas that the plug-in does not keep across sessions cannot be applied once the
    // tree has been loaded from a file.
    const bool stale = containsPluginDelta && history->isLoadedFromFile() &&
                       !history->getInstance()->hasPersistentUndoDeltas();
    return canUndoByDeltas && !stale;
}

bool PluginUndoState::canRedoNow() const
{
    const bool stale = containsPluginDelta && history->isLoadedFromFile() &&
                       !history->getInstance()->hasPersistentUndoDeltas();
    return canRedoByDeltas && !stale;
}

void PluginUndoState::undoToAncestor(PluginUndoState* target)
{
    PluginUndoState* state = this;
    // The target must be this state or one of its ancestors. The current state is updated after
    // every step, so if a load throws midway, the current state is left at the last state actually
    // reached.
    while (state != target && state != nullptr) {
        SmartPtr<PluginUndoStateData> data = state->loadStateData();
        data->change->applyDeltasToUndoToPreviousState(*history->getInstance());
        state = state->parent;
        history->setCurrentState(state);
    }
}

void PluginUndoState::redoToDescendant(PluginUndoState* target)
{
    PluginUndoState* state = this;
    while (state != target) {
        PluginUndoState* next = nullptr;
        for (const auto& child : state->children) {
            // Follows the single child on the path to the target. If no child leads there, an
            // exception is thrown, and the current state stays wherever the walk had reached.
            if (child.get() == target || child->isProperAncestorOf(target)) {
                next = child.get();
                break;
            }
        }
        if (next == nullptr)
            throw base::core::IOException("Plug-in undo state is not below the current state");
        SmartPtr<PluginUndoStateData> data = next->loadStateData();
        data->change->applyDeltasToRedo(*history->getInstance());
        history->setCurrentState(next);
        state = next;
    }
}
