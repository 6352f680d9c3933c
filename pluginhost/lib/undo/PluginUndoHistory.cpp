/*
 * Records a plug-in's edits as a tree of undo states and moves the plug-in between them. While a
 * change is open, parameter changes, plug-in deltas and notes of whole-state changes collect in
 * recordedChanges; endUndoableChange turns them into a single change, a composite, or a complete
 * state wrapping them, adds it as a child of currentState (or as a new root) and notifies the
 * host. restoreState walks to a target by undoing and redoing deltas when every step allows it,
 * and otherwise loads the nearest complete ancestor and redoes down from there. Records are
 * appended to the history file by tasks on one process-wide writer thread, which are the ones that
 * touch outputStream, writeFailed and fileLength.
 */
#include "undo/PluginUndoHistory.h"

#include <climits>
#include <exception>
#include <mutex>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Log.h"
#include "base/core/Path.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/UndoAndDisplayNotifications.h"
#include "undo/CompositePluginUndoStateChange.h"
#include "undo/PluginDeltaChange.h"
#include "undo/PluginUndoWriterThread.h"

using base::core::IOException;
using base::core::LogSeverity;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

int64_t nowMillis()
{
    return base::core::System::getTimeMillis();
}

// The process's one writer thread. The mutex keeps a task from being queued on a thread that is
// being stopped (it would never run).
base::core::Mutex& writerMutex()
{
    static base::core::Mutex mutex;
    return mutex;
}

// The holder's end at process exit drains a writer that nobody stopped (its release would
// otherwise join a thread that sleeps on its queue for ever).
struct WriterHolder {
    SmartPtr<PluginUndoWriterThread> thread;
    ~WriterHolder()
    {
        if (thread == nullptr)
            return;
        thread->requestStop();
        // The wait is bounded by kDrainTimeoutMillis; on timeout the thread is detached and the
        // pointer released without destroying the object, so nothing joins it.
        if (!thread->waitUntilFinished(PluginUndoHistory::kDrainTimeoutMillis)) {
            // Leave it running: joining would hang the exit.
            thread->detach();
            (void)thread.release();
        }
    }
};

SmartPtr<PluginUndoWriterThread>& writerThread()
{
    // A holder of its own, apart from the abandoned writer's, so each is drained at exit.
    static WriterHolder holder;
    return holder.thread;
}

// A writer that did not finish within the exit path's bound; kept so that it is never released
// (and so joined) while it still writes.
SmartPtr<PluginUndoWriterThread>& abandonedWriterThread()
{
    static WriterHolder holder;
    return holder.thread;
}

}  // namespace

// Concatenates text and message: "Error closing undo history file: " and "disk full" give one
// string.
String PluginUndoHistory::join(const char* text, const String& message)
{
    StringBuilder builder;
    builder << text << message;
    return builder.toString();
}

PluginUndoHistory::PluginUndoHistory(PluginInstance& instance, const String& nativePath)
    : instance(&instance), path(nativePath)
{
}

PluginUndoHistory::~PluginUndoHistory() = default;

void PluginUndoHistory::onUnreferenced()
{
    // The file is closed before the base class handles the last reference.
    closeFileQuietly();
    base::core::Object::onUnreferenced();
}

void PluginUndoHistory::closeFileQuietly()
{
    if (outputStream == nullptr)
        return;
    try {
        outputStream->flush();
        outputStream->close();
    } catch (...) {
        // The release must not fail; the records were synced when they were written.
    }
    // Dropped even when flush or close threw, so a later append opens the file again.
    outputStream = nullptr;
}

void PluginUndoHistory::logInfo(const String& message) const
{
    instance->logInfo(message);
}

void PluginUndoHistory::logError(const String& message) const
{
    instance->logError(message);
}

PluginUndoState* PluginUndoHistory::findState(int32_t stateId) const
{
    // Roots are searched in insertion order; the first match is returned, null when no tree holds
    // the id.
    for (const auto& root : rootStates) {
        if (PluginUndoState* found = root->findById(stateId))
            return found;
    }
    return nullptr;
}

// ---- Recording ------------------------------------------------------------------------------

void PluginUndoHistory::beginUndoableChange()
{
    // Opening twice has no effect, so the host hears "started" once per open change.
    if (changeOpen)
        return;
    changeOpen = true;
    instance->sendNotification(SmartPtr<PluginHostNotification>(
        new PluginStartedMakingUndoableChangeNotification));
}

void PluginUndoHistory::beginEditGesture()
{
    // Edits made while a state is being restored are not recorded.
    if (restoring)
        return;
    ++editDepth;
    // Only the gesture that opens the change sets its start time; nested gestures keep the first
    // one.
    if (!changeOpen) {
        changeStartTime = nowMillis();
        beginUndoableChange();
    }
    lastEditTime = nowMillis();
}

void PluginUndoHistory::endEditGesture()
{
    // An end without a matching begin is ignored, so editDepth never goes below zero.
    if (restoring || editDepth <= 0)
        return;
    --editDepth;
    const int64_t now = nowMillis();
    lastEditTime = now;
    // Ends the change only at the outermost gesture and only when it has lasted longer than
    // kQuietMillis; a shorter one stays open until onIdle sees enough quiet time.
    if (changeOpen && editDepth == 0 && now - changeStartTime > kQuietMillis)
        endUndoableChange();
}

void PluginUndoHistory::onIdle()
{
    const int64_t now = nowMillis();
    // lastEditTime 0 marks "no edit yet", the value endUndoableChange leaves behind.
    if (changeOpen && lastEditTime != 0) {
        const int64_t quiet = editDepth > 0 ? kQuietMillisInGesture : kQuietMillis;
        if (now - lastEditTime > quiet)
            endUndoableChange();
    }
    // After kCloseFileAfterMillis without an append the file is closed on the writer thread;
    // lastAppendTime is reset first so the close is queued only once, and the log category is read
    // here for the task to use.
    if (lastAppendTime != 0 && now - lastAppendTime > kCloseFileAfterMillis) {
        lastAppendTime = 0;
        const String category = instance->getLogCategory();
        runOnUndoWriterThread([this, category] { closeFile(category); });
    }
}

void PluginUndoHistory::recordParameterChange(int32_t parameterId, double newValue,
                                              double oldValue)
{
    // With a complete state already pending, the saved state will cover this value too.
    if (newValue == oldValue || restoring || completeStateNeeded)
        return;
    beginUndoableChange();
    lastEditTime = nowMillis();
    // With no current state endUndoableChange saves a complete state anyway, so the single change
    // is not kept.
    if (currentState == nullptr)
        return;
    auto found = parameterChanges.find(parameterId);
    // Repeated edits of one parameter merge into one change that keeps the first old value: 0.2 to
    // 0.3, then 0.3 to 0.5, is stored as 0.2 to 0.5.
    if (found != parameterChanges.end()) {
        found->second->redoValue = newValue;
        return;
    }
    SmartPtr<SetParameterValueChange> change(
        new SetParameterValueChange(parameterId, oldValue, newValue));
    parameterChanges[parameterId] = change;
    // The same object goes into both containers: the map finds it for merging, the vector keeps
    // recording order.
    recordedChanges.push_back(SmartPtr<PluginUndoStateChange>(change.get()));
}

void PluginUndoHistory::noteStateChange()
{
    if (restoring)
        return;
    beginUndoableChange();
    lastEditTime = nowMillis();
    // The fine-grained changes are dropped because the complete state taken at the end replaces
    // them; the name is cleared and recordChange sets it afterwards.
    clearRecorded();
    completeStateNeeded = true;
    changeName = String();
}

void PluginUndoHistory::recordChange(const String& name)
{
    if (restoring)
        return;
    noteStateChange();
    changeName = name;
}

void PluginUndoHistory::recordDeltaChange(const String& name, const void* delta, int32_t size,
                                          bool deltaCanUndo)
{
    if (restoring || completeStateNeeded)
        return;
    // The same bound read() enforces on PluginDeltaChange, so anything recorded here can be read
    // back.
    if (delta == nullptr || size <= 0 || size > PluginUndoStateChange::kMaxDataSize) {
        // A delta the file could not hold back: the change is kept as a complete state.
        StringBuilder text;
        text << "Plug-in undo delta of size " << size
             << " cannot be stored in the undo history; recording the complete state instead";
        logError(text.toString());
        recordChange(name);
        return;
    }
    beginUndoableChange();
    lastEditTime = nowMillis();
    if (currentState == nullptr)
        return;
    // The first delta names the change; a later delta with another name clears it, and
    // nameOfChange then returns a null name because a delta is present.
    bool holdsDelta = false;
    for (const auto& change : recordedChanges) {
        if (change->getTypeId() == PluginDeltaChange::kTypeId) {
            holdsDelta = true;
            break;
        }
    }
    if (holdsDelta) {
        if (!(changeName == name))
            changeName = String();
    } else {
        changeName = name;
    }
    recordedChanges.push_back(SmartPtr<PluginUndoStateChange>(
        new PluginDeltaChange(delta, size, instance->undoDeltaFormatVersion, deltaCanUndo)));
}

void PluginUndoHistory::clearRecorded()
{
    recordedChanges.clear();
    parameterChanges.clear();
}

String PluginUndoHistory::nameOfChange() const
{
    // An explicit name always wins.
    if (!changeName.isNull())
        return changeName;
    // A generated name only when every recorded change is a parameter change; any delta, or
    // nothing recorded, gives a null name.
    if (parameterChanges.empty() || parameterChanges.size() != recordedChanges.size())
        return String();
    if (parameterChanges.size() > 1)
        return String("Change Parameters");
    // One parameter gives "Change " plus its name, for example "Change Gain"; an id the instance
    // does not know gives "Change Parameter".
    const uint32_t id = static_cast<uint32_t>(parameterChanges.begin()->first);
    PluginParameterInfo* parameter = instance->findParameterById(id);
    if (parameter == nullptr)
        return String("Change Parameter");
    StringBuilder text;
    text << "Change " << parameter->name;
    return text.toString();
}

void PluginUndoHistory::endUndoableChange()
{
    if (!changeOpen)
        return;
    changeOpen = false;
    lastEditTime = 0;
    changeStartTime = 0;
    // With no current state the recorded pieces are dropped; a complete state is taken below
    // instead.
    if (currentState == nullptr)
        clearRecorded();

    const String name = nameOfChange();

    SmartPtr<PluginUndoStateChange> change;
    // One change is used as it is, several are wrapped in a composite in recording order, and none
    // leaves change null.
    if (recordedChanges.size() == 1)
        change = recordedChanges.front();
    else if (recordedChanges.size() > 1)
        change = SmartPtr<PluginUndoStateChange>(
            new CompositePluginUndoStateChange(recordedChanges));
    clearRecorded();

    // A delta can stand on its own only when the instance has undo integration and persistent
    // deltas; otherwise a complete state is taken around it.
    const bool deltaNeedsCompleteState =
        change != nullptr && change->containsPluginDelta() &&
        !(instance->undoIntegration && instance->undoDeltasPersistent);
    // The complete state keeps the recorded change as its nested change so redo can still replay
    // it; when saving fails, nothing is recorded.
    if (currentState == nullptr || completeStateNeeded || deltaNeedsCompleteState) {
        SmartPtr<CompletePluginUndoStateChange> complete = saveState(*instance, false);
        if (complete != nullptr) {
            complete->nestedChange = change;
            change = SmartPtr<PluginUndoStateChange>(complete.get());
        } else {
            change = nullptr;
        }
    }

    // Root states get 0 as their previous id.
    const int32_t previousId = currentState != nullptr ? currentState->id : 0;
    // Checked before nextId++ so the id can never overflow.
    if (nextId == INT32_MAX) {
        logError("Plug-in undo history has no state ids left; the change is not recorded");
        change = nullptr;
    }
    PluginUndoState* made = nullptr;
    if (change != nullptr) {
        const int32_t id = nextId++;
        SmartPtr<PluginUndoStateData> data(new PluginUndoStateData(id, previousId, change));
        // The new state is added as a further child of the current one, so earlier branches stay
        // in the tree.
        SmartPtr<PluginUndoState> state(new PluginUndoState(this, data, false));
        if (currentState != nullptr) {
            state->parent = currentState;
            currentState->children.push_back(state);
        } else {
            rootStates.push_back(state);
        }
        currentState = state.get();
        made = state.get();
    }

    clearRecorded();
    changeName = String();
    completeStateNeeded = false;

    // -1 means no restore was requested while the change was open.
    if (pendingRestoreId == -1) {
        if (made != nullptr)
            instance->sendNotification(SmartPtr<PluginHostNotification>(
                new PluginMadeUndoableChangeNotification(name, made->id, previousId)));
        else
            instance->sendNotification(SmartPtr<PluginHostNotification>(
                new PluginCanceledUndoableChangeNotification));
        return;
    }
    // With a restore pending the host always hears "canceled", even when a state was made, and the
    // deferred restore runs now.
    instance->sendNotification(
        SmartPtr<PluginHostNotification>(new PluginCanceledUndoableChangeNotification));
    const int32_t restoreId = pendingRestoreId;
    // Cleared before restoreState, which with the change now closed performs the restore instead
    // of deferring it again.
    pendingRestoreId = -1;
    String error;
    if (!restoreState(restoreId, error)) {
        StringBuilder text;
        text << "Error restoring undo or redo state after finishing making change: " << error;
        logError(text.toString());
    }
}

SmartPtr<CompletePluginUndoStateChange> PluginUndoHistory::saveState(PluginInstance& instance,
                                                                     bool initial)
{
    SmartPtr<CompletePluginUndoStateChange> complete(new CompletePluginUndoStateChange);
    try {
        // The state bytes are written big-endian into complete->state, the byte order
        // restoreCompleteState reads them back in.
        base::core::VectorOutputStream out(complete->state, nullptr, base::core::BigEndian);
        instance.saveState(out);
    } catch (const base::core::Exception& e) {
        StringBuilder text;
        // For the initial state a failed save still yields an object with empty state (the warning
        // below is logged); for later changes it yields null and the change is dropped.
        if (initial) {
            text << "Error saving initial state of plug-in for undo history: " << e.getMessage();
            instance.logError(text.toString());
            complete->state.clear();
        } else {
            text << "Error saving state change of plug-in for undo history: " << e.getMessage();
            instance.logError(text.toString());
            return nullptr;
        }
    }
    if (complete->state.size() > static_cast<size_t>(PluginUndoStateChange::kMaxDataSize)) {
        // Written, such a record could never be read back, and every record after it would be
        // cut away with it when the file is opened again.
        StringBuilder text;
        text << "Plug-in state of " << static_cast<double>(complete->state.size())
             << " bytes is too large for the undo history; the change is not recorded";
        instance.logError(text.toString());
        return nullptr;
    }
    if (complete->state.empty())
        instance.log(LogSeverity::Warning,
                     "Plug-in state bytes are empty when saving state to plug-in undo history");
    // Each modulated parameter's last known value is stored, or the checked normalized value when
    // none is known.
    for (uint32_t id : instance.modulatedParameterIds) {
        auto known = instance.lastKnownValues.find(id);
        const double value = known != instance.lastKnownValues.end()
                                 ? known->second
                                 : instance.getCheckedNormalizedValue(id);
        complete->modulatedValues.push_back({value, static_cast<int32_t>(id)});
    }
    return complete;
}

// ---- Restoring ------------------------------------------------------------------------------

bool PluginUndoHistory::restoreState(int32_t stateId, String& error)
{
    // While a change is open the restore is deferred to endUndoableChange; only the latest request
    // is kept, and true is returned at once.
    if (changeOpen) {
        pendingRestoreId = stateId;
        return true;
    }
    PluginUndoState* target = findState(stateId);
    if (target == nullptr) {
        StringBuilder text;
        text << "State not found with id " << stateId;
        error = text.toString();
        return false;
    }
    if (target == currentState)
        return true;

    // PutBack resets the flag on every return and exception, but only when this call set it, so a
    // nested restore leaves an outer one marked.
    const bool wasRestoring = restoring;
    restoring = true;
    struct PutBack {
        PluginUndoHistory& history;
        bool wasRestoring;
        ~PutBack()
        {
            if (!wasRestoring)
                history.restoring = false;
        }
    } putBack{*this, wasRestoring};

    const uint32_t idText = static_cast<uint32_t>(stateId);
    {
        StringBuilder text;
        text << "Restoring plug-in undo state with id " << idText << "...";
        logInfo(text.toString());
    }
    // On failure currentState is cleared, so the retry goes straight to a complete state; with no
    // current state the first attempt already went that way and is not repeated.
    const bool hadCurrentState = currentState != nullptr;
    try {
        goToState(target);
        instance->processStateChanges();
        StringBuilder text;
        text << "Successfull restored plug-in state with id " << idText;
        logInfo(text.toString());
        return true;
    } catch (const IOException& e) {
        StringBuilder text;
        text << "Error restoring plug-in undo state " << idText << ": " << e.getMessage();
        logError(text.toString());
        currentState = nullptr;
    }
    if (!hadCurrentState)
        return false;
    try {
        goToState(target);
        instance->processStateChanges();
        StringBuilder text;
        text << "Successfull restored plug-in state id " << idText;
        logInfo(text.toString());
        return true;
    } catch (const IOException& e) {
        StringBuilder text;
        text << "Error restoring plug-in undo state from unknown state: " << e.getMessage();
        logError(text.toString());
        currentState = nullptr;
    }
    return false;
}

void PluginUndoHistory::goToState(PluginUndoState* target)
{
    PluginUndoState* current = currentState;
    // Walks parent links from from up to upTo; reaching null means upTo is not above from, and any
    // state that refuses ends the walk with false.
    auto undoable = [](PluginUndoState* from, PluginUndoState* upTo) {
        for (PluginUndoState* s = from; s != upTo; s = s->parent) {
            if (s == nullptr || !s->canUndoNow())
                return false;
        }
        return true;
    };
    auto redoable = [](PluginUndoState* from, PluginUndoState* upTo) {
        for (PluginUndoState* s = from; s != upTo; s = s->parent) {
            if (s == nullptr || !s->canRedoNow())
                return false;
        }
        return true;
    };
    if (current != nullptr) {
        if (target->isProperAncestorOf(current)) {
            if (undoable(current, target)) {
                current->undoToAncestor(target);
                return;
            }
        } else if (current->isProperAncestorOf(target)) {
            if (redoable(target, current)) {
                current->redoToDescendant(target);
                return;
            }
        } else {
            // The nearest ancestor of current that is also a proper ancestor of target: with
            // current C under B under A and target D under A, B is skipped and A is chosen.
            PluginUndoState* common = current->parent;
            while (common != nullptr && !common->isProperAncestorOf(target))
                common = common->parent;
            if (common != nullptr && undoable(current, common) && redoable(target, common)) {
                current->undoToAncestor(common);
                common->redoToDescendant(target);
                return;
            }
        }
    }
    // Reached when there is no current state or any step refused.
    restoreFromCompleteState(target);
}

void PluginUndoHistory::restoreFromCompleteState(PluginUndoState* target)
{
    PluginUndoState* complete = target;
    // The nearest complete state on the path up, target itself included.
    while (complete != nullptr && !complete->isCompleteState)
        complete = complete->parent;
    if (complete == nullptr)
        throw IOException("No complete plug-in state to restore from in undo history");
    SmartPtr<PluginUndoStateData> data = complete->loadStateData();
    auto* state = dynamic_cast<CompletePluginUndoStateChange*>(data->change.get());
    if (state == nullptr)
        throw IOException("Plug-in undo state is not a complete state");
    restoreCompleteState(*state, *instance);
    // Set before redoing down, so the redo starts from the loaded state.
    currentState = complete;
    if (complete != target)
        complete->redoToDescendant(target);
}

void PluginUndoHistory::restoreCompleteState(CompletePluginUndoStateChange& state,
                                             PluginInstance& target)
{
    {
        StringBuilder text;
        text << "Restoring complete plug-in state with size "
             << static_cast<int32_t>(state.state.size()) << " and "
             << static_cast<int32_t>(state.modulatedValues.size())
             << " modulated parameter values...";
        target.logInfo(text.toString());
    }
    // Set to 250 ms from now before the plug-in loads the state.
    target.undoQuietUntil = nowMillis() + 250;
    String failure;
    // Every kind of exception becomes one message, logged and thrown as an IOException for
    // restoreState to handle.
    try {
        base::core::VectorInputStream in(state.state, nullptr, base::core::BigEndian);
        target.loadState(in);
        target.logInfo("Succesfully restored complete plug-in state");
    } catch (const base::core::Exception& e) {
        failure = join("Error loading plug-in state stored in undo history: ", e.getMessage());
    } catch (const std::exception& e) {
        failure = join("Error loading plug-in state stored in undo history due to "
                       "std::exception: ",
                       String(e.what()));
    } catch (...) {
        failure = String("Error loading plug-in state stored in undo history due to unknown "
                         "exception");
    }
    if (!failure.isNull()) {
        target.logError(failure);
        throw IOException(failure);
    }
    // The plug-in's values are now those of the state: what the host knew of them from the
    // plug-in's edits is stale and is read again (the engine would otherwise hear, and apply,
    // the values from before the restore). The stored modulated values then take their place.
    target.applyParameterValuesChanged(true);
    // Stored modulated values go in after the re-read so they take the place of the values read
    // back.
    for (const auto& entry : state.modulatedValues)
        target.lastKnownValues[static_cast<uint32_t>(entry.parameterId)] = entry.value;
}

// ---- Writer thread --------------------------------------------------------------------------

void PluginUndoHistory::scheduleAppendUndoStateDataToHistoryFile(
    PluginUndoState* state, const SmartPtr<PluginUndoStateData>& data)
{
    // The time onIdle measures the close delay from.
    lastAppendTime = nowMillis();
    const String category = instance->getLogCategory();
    // data is held by its smart pointer; the history itself is kept alive by the reference
    // runOnUndoWriterThread adds.
    runOnUndoWriterThread([this, state, data, category] { appendRecord(state, *data, category); });
}

void PluginUndoHistory::runOnUndoWriterThread(std::function<void()> task)
{
    // The reference travels with the queued task, so the history outlives every task queued for
    // it.
    SmartPtr<PluginUndoHistory> self(this);
    std::lock_guard<base::core::Mutex> lock(writerMutex());
    SmartPtr<PluginUndoWriterThread>& thread = writerThread();
    // The thread is created and started on first use, and again after stopWriterThread has cleared
    // it.
    if (thread == nullptr) {
        thread = SmartPtr<PluginUndoWriterThread>(new PluginUndoWriterThread);
        thread->start();
    }
    thread->queue([self, task = std::move(task)] { task(); });
}

void PluginUndoHistory::execOnUndoWriterThread(std::function<void()> task)
{
    // The caller blocks until its task has run; called from a task on the writer thread, it would
    // wait for a task queued behind itself.
    runOnUndoWriterThread([this, task = std::move(task)] {
        task();
        semaphore.release();
    });
    semaphore.acquire();
}

bool PluginUndoHistory::stopWriterThread(uint32_t timeoutMillis)
{
    std::lock_guard<base::core::Mutex> lock(writerMutex());
    SmartPtr<PluginUndoWriterThread>& abandoned = abandonedWriterThread();
    // A writer abandoned after an earlier timeout is joined only once it has finished; a wait of 0
    // only checks.
    if (abandoned != nullptr && abandoned->waitUntilFinished(0)) {
        abandoned->join();
        abandoned = nullptr;
    }
    SmartPtr<PluginUndoWriterThread>& thread = writerThread();
    if (thread == nullptr)
        return true;
    thread->requestStop();
    // On timeout the thread moves to the abandoned slot instead of being released and joined, and
    // the next task starts a new one.
    if (!thread->waitUntilFinished(timeoutMillis)) {
        StringBuilder text;
        text << "Undo history writer did not finish within " << timeoutMillis
             << " ms; undo states still queued may be missing from their history files";
        base::core::log(String(), LogSeverity::Error, text.toString());
        abandoned = thread;
        thread = nullptr;
        return false;
    }
    thread->join();
    thread = nullptr;
    return true;
}

void PluginUndoHistory::appendRecord(PluginUndoState* state, const PluginUndoStateData& data,
                                     const String& category)
{
    // After the first failed write every later append is skipped.
    if (writeFailed)
        return;
    try {
        if (outputStream == nullptr) {
            base::core::Path file = base::core::LocalFileSystem::fromNativePath(path);
            // Parent folders are created only when the file does not exist yet.
            if (!base::core::LocalFileSystem::instance.isFile(file)) {
                base::core::Path parent = file;
                parent.removeLastComponent();
                if (!parent.isEmpty())
                    base::core::LocalFileSystem::instance.createDirectories(parent);
            }
            outputStream = base::core::FileOutputStream::create(path, appendToExisting, nullptr,
                                                                4096, base::core::BigEndian);
        }
        // Every later open, after closeFile, appends instead of using the first open's mode.
        appendToExisting = true;
        const std::vector<uint8_t> bytes = data.toBytes();
        outputStream->write(bytes.data(), bytes.size());
        outputStream->flush();
        // Each record is synced as it is written, which closeFileQuietly relies on.
        outputStream->sync();
        // The state's offset is where its record starts: records of 100 and 40 bytes, starting
        // from a fileLength of 0, get offsets 0 and 100 and leave fileLength at 140.
        state->fileOffset.store(fileLength);
        fileLength += static_cast<int64_t>(bytes.size());
    } catch (const base::core::Exception& e) {
        writeFailed = true;
        base::core::log(category, LogSeverity::Error,
                        join("Error writing plug-in undo state to history file: ",
                             e.getMessage()));
    }
}

void PluginUndoHistory::closeFile(const String& category)
{
    if (outputStream != nullptr) {
        base::core::log(category, LogSeverity::Info, String("Closing plug-in undo history file"));
        try {
            outputStream->flush();
            outputStream->close();
        } catch (const base::core::Exception& e) {
            base::core::log(category, LogSeverity::Error,
                            join("Error closing undo history file: ", e.getMessage()));
            // A failed close also stops later writes.
            writeFailed = true;
        }
    }
    // The stream is dropped even after an error, so a later append opens the file again.
    outputStream = nullptr;
}
