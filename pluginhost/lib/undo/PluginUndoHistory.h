#pragma once

// PluginUndoHistory: one plug-in instance's undo tree of plug-in states, backed by an
// append-only history file (records of PluginUndoStateData, see there), so that the engine can
// undo and redo across a restart of the host process and recover an instance after a crash.
//
// Edits of the plug-in (parameter changes, gestures, plug-in deltas, state changes the instance
// notices) are gathered into one open change; when it ends it becomes a new state of the tree,
// whose record is appended to the file by the writer thread, and the engine is told. Restoring
// moves the plug-in to any state: the recorded changes are applied backwards or forwards where
// that is possible, else the nearest complete state is loaded and the changes re-applied.
//
// Ownership: counted; the instance holds its history, and every task queued on the writer thread
// holds it too, so a history lives until its file work is done. The instance is not counted:
// the history's main-thread operations are only called by a live instance, and the writer-side
// code never touches the instance (tasks carry a copy of its log category).
//
// Threads: everything below runs on the host's main thread, except the writer-side fields
// (output stream, append to existing, write failed, file length, states' file offsets), which
// only the undo writer thread touches; their order is that of the queue. stopWriterThread and
// drainWriterThread may be called from any thread but the writer's.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "undo/CompletePluginUndoStateChange.h"
#include "undo/PluginUndoState.h"
#include "undo/PluginUndoStateData.h"
#include "undo/SetParameterValueChange.h"

namespace base::core {
class OutputStream;
}

class PluginInstance;

class PluginUndoHistory : public base::core::Object
{
public:
    // How long an open change waits after its last edit before it ends, with and without an
    // edit gesture open; how long a gesture must have lasted to end its change at once; how long
    // the file stays open without appends.
    static constexpr int64_t kQuietMillis = 300;
    static constexpr int64_t kQuietMillisInGesture = 2000;
    static constexpr int64_t kCloseFileAfterMillis = 3000;
    // How long the exit path waits for queued appends by default.
    static constexpr uint32_t kDrainTimeoutMillis = 5000;

    // Creates the instance's history: a new file gets the instance's current state as state 1
    // (appended by the writer thread); an existing file is read, checked and cut back to its last
    // sound record. Null on failure (logged); the instance then runs without undo.
    static base::core::SmartPtr<PluginUndoHistory> open(PluginInstance& instance,
                                                        const base::core::String& nativePath);

    ~PluginUndoHistory() override;

    // ---- Recording ----
    void beginUndoableChange();
    void endUndoableChange();
    void beginEditGesture();
    void endEditGesture();
    void recordParameterChange(int32_t parameterId, double newValue, double oldValue);
    void recordChange(const base::core::String& name);
    void recordDeltaChange(const base::core::String& name, const void* delta, int32_t size,
                           bool deltaCanUndo);
    void noteStateChange();
    void onIdle();

    // The plug-in's complete state with the unmodulated values of modulated parameters; null
    // when the plug-in fails or its state is too large for a record (both logged).
    static base::core::SmartPtr<CompletePluginUndoStateChange> saveState(PluginInstance& instance,
                                                                         bool initial);

    // ---- Restoring ----
    // Moves the plug-in to the state with that id; false with error set when there is no such
    // state; false with error unset when every way to get there failed (logged).
    bool restoreState(int32_t stateId, base::core::String& error);
    void restoreCompleteState(CompletePluginUndoStateChange& state, PluginInstance& instance);

    bool isRestoring() const { return restoring; }
    void setRestoring(bool on) { restoring = on; }
    bool isMakingUndoableChange() const { return changeOpen; }
    void clearCurrentState() { currentState = nullptr; }

    // ---- Inspection (main thread) ----
    PluginUndoState* getCurrentState() const { return currentState; }
    void setCurrentState(PluginUndoState* state) { currentState = state; }
    const std::vector<base::core::SmartPtr<PluginUndoState>>& getRootStates() const
    {
        return rootStates;
    }
    PluginUndoState* findState(int32_t stateId) const;
    int32_t getNextId() const { return nextId; }
    bool isLoadedFromFile() const { return loadedFromFile; }
    int32_t getPendingRestoreId() const { return pendingRestoreId; }
    const base::core::String& getPath() const { return path; }
    PluginInstance* getInstance() const { return instance; }

    // ---- Writer thread ----
    void scheduleAppendUndoStateDataToHistoryFile(PluginUndoState* state,
                                                  const base::core::SmartPtr<PluginUndoStateData>& data);
    // Queues a task without waiting; the task holds this history.
    void runOnUndoWriterThread(std::function<void()> task);
    // Queues a task and waits until it has run. Not on the writer thread.
    void execOnUndoWriterThread(std::function<void()> task);
    // Runs the queued tasks, then stops, joins and releases the writer thread; waits at most
    // timeoutMillis and logs the loss when the queue was not done by then (the thread is then
    // left to finish on its own). True when everything queued was written.
    static bool stopWriterThread(uint32_t timeoutMillis = kDrainTimeoutMillis);
    // The exit path's call: the same as stopWriterThread.
    static bool drainWriterThread(uint32_t timeoutMillis = kDrainTimeoutMillis)
    {
        return stopWriterThread(timeoutMillis);
    }

protected:
    // Flushes and closes an open history file, then deletes the history.
    void onUnreferenced() override;

private:
    friend class PluginUndoState;

    PluginUndoHistory(PluginInstance& instance, const base::core::String& nativePath);

    void goToState(PluginUndoState* target);
    void restoreFromCompleteState(PluginUndoState* target);
    base::core::String nameOfChange() const;
    void clearRecorded();
    static base::core::String join(const char* text, const base::core::String& message);
    void logInfo(const base::core::String& message) const;
    void logError(const base::core::String& message) const;

    // Writer thread.
    void appendRecord(PluginUndoState* state, const PluginUndoStateData& data,
                      const base::core::String& category);
    void closeFile(const base::core::String& category);
    void closeFileQuietly();

    PluginInstance* instance;
    const base::core::String path;
    std::vector<base::core::SmartPtr<PluginUndoState>> rootStates;
    PluginUndoState* currentState = nullptr;
    int32_t nextId = 1;
    base::core::String changeName;
    int32_t editDepth = 0;
    bool changeOpen = false;
    bool completeStateNeeded = false;
    bool loadedFromFile = false;
    int64_t lastEditTime = 0;
    int64_t changeStartTime = 0;
    int32_t pendingRestoreId = -1;
    bool restoring = false;
    int64_t lastAppendTime = 0;
    std::vector<base::core::SmartPtr<PluginUndoStateChange>> recordedChanges;
    std::map<int32_t, base::core::SmartPtr<SetParameterValueChange>> parameterChanges;

    // Writer side.
    base::core::SmartPtr<base::core::OutputStream> outputStream;
    bool appendToExisting = false;
    bool writeFailed = false;
    int64_t fileLength = 0;
    base::core::Semaphore semaphore{0};
};
