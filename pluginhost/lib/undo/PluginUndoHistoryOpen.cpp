// PluginUndoHistory::open: creating a history for a new file, or reading, checking and cutting
// back an existing one (main thread).

#include <climits>
#include <cstdint>
#include <unordered_map>

#include "base/core/Exception.h"
#include "base/core/BufferedInputStream.h"
#include "base/core/FileInputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginInstance.h"
#include "undo/PluginUndoHistory.h"

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

// Checks whether the file exists before building the history, then takes one of two paths. A
// missing file gets a fresh tree whose root is the instance's current complete state. An existing
// file is parsed record by record into a tree that is linked up by id. Every failure is logged
// through the instance and returns null.
SmartPtr<PluginUndoHistory> PluginUndoHistory::open(PluginInstance& instance,
                                                    const String& nativePath)
{
    SmartPtr<PluginUndoHistory> history;
    bool exists = false;
    try {
        // An exception from the existence check or from the constructor is caught below, logged
        // and turned into a null result.
        exists = base::core::LocalFileSystem::instance.exists(
            base::core::LocalFileSystem::fromNativePath(nativePath));
        history = SmartPtr<PluginUndoHistory>(new PluginUndoHistory(instance, nativePath));
    } catch (const base::core::Exception& e) {
        instance.logError(join("Error initializing plug-in undo history: ", e.getMessage()));
        return nullptr;
    }

    if (!exists) {
        try {
            // A null result (the plug-in failed, or its state is too large for a record) is turned
            // into an exception so that it takes the same log-and-return-null path.
            SmartPtr<CompletePluginUndoStateChange> initial = saveState(instance, true);
            if (initial == nullptr)
                throw IOException("The plug-in state cannot be stored in an undo history");
            // The root record always has id 1 and previous id 0, the same rules the loading path
            // below enforces on the first record of an existing file.
            SmartPtr<PluginUndoStateData> data(new PluginUndoStateData(
                1, 0, SmartPtr<PluginUndoStateChange>(initial.get())));
            // Passing false as alreadyInFile makes the state's constructor queue the record's
            // append on the writer thread, so the file is only created there. The id 1 is now
            // used, which is why nextId becomes 2.
            SmartPtr<PluginUndoState> state(new PluginUndoState(history.get(), data, false));
            history->rootStates.push_back(state);
            history->currentState = state.get();
            history->nextId = 2;
        } catch (const base::core::Exception& e) {
            instance.logError(join("Error initializing plug-in undo history: ", e.getMessage()));
            return nullptr;
        }
        return history;
    }

    try {
        // The records are read field by field: a buffer in front of the file turns the many small
        // reads into one system call per 64 KiB.
        SmartPtr<base::core::InputStream> file(new base::core::FileInputStream(nativePath, nullptr));
        SmartPtr<base::core::BufferedInputStream> in(new base::core::BufferedInputStream(file, 65536));
        std::unordered_map<int32_t, PluginUndoState*> byId;

        SmartPtr<PluginUndoStateData> first(new PluginUndoStateData);
        // A bad first record leaves no usable tree, so the stream is closed and the error goes to
        // the outer catch, which returns null. Later records are handled differently: a bad one
        // only ends the file.
        try {
            first->read(*in);
        } catch (...) {
            in->close();
            throw;
        }
        if (first->id != 1)
            throw IOException("Initial plug-in state is not 1");
        if (!first->change->isCompleteState())
            throw IOException("Initial plug-in state in plug-in history file is not a complete state");
        if (first->previousId != 0) {
            StringBuilder text;
            text << "Initial plug-in state does not have previous state id of 0 but instead "
                 << static_cast<uint32_t>(first->previousId);
            throw IOException(text.toString());
        }
        // The first record always starts at offset 0. Its offset is kept so that loadStateData can
        // seek to it later.
        SmartPtr<PluginUndoState> root(new PluginUndoState(history.get(), first, true, 0));
        history->rootStates.push_back(root);
        byId[1] = root.get();
        // lastGood is the end of the last accepted record. fileLength keeps the writer's idea of
        // the file's end in step with it.
        uint64_t lastGood = in->getPosition();
        history->fileLength = static_cast<int64_t>(lastGood);
        // nextId becomes maxId + 1. For example, records with ids 1, 4 and 7 give 8.
        int32_t maxId = 2;

        // The loop's only exit is the IOException catch, so the end of the file and a damaged
        // record stop it the same way. Any other exception escapes to the outer catch and fails
        // the whole open.
        for (;;) {
            const uint64_t start = in->getPosition();
            try {
                SmartPtr<PluginUndoStateData> record(new PluginUndoStateData);
                record->read(*in);
                // Id 0 means "no previous state". Rejecting INT32_MAX keeps nextId = maxId + 1
                // from overflowing.
                if (record->id <= 0 || record->id == INT32_MAX)
                    throw IOException("Invalid plug-in state id in plug-in undo history");
                if (byId.count(record->id) != 0)
                    throw IOException("Multiple plug-in states with the same id");
                PluginUndoState* parent = nullptr;
                // A parent must appear earlier in the file than its child. A record with previous
                // id 0 starts another root, and a root has to be a complete state.
                if (record->previousId != 0) {
                    auto found = byId.find(record->previousId);
                    if (found == byId.end()) {
                        StringBuilder text;
                        text << "Error loading plug-in undo history because previous state id "
                                "not found: "
                             << static_cast<uint32_t>(record->previousId);
                        throw IOException(text.toString());
                    }
                    parent = found->second;
                } else if (!record->change->isCompleteState()) {
                    throw IOException("Root state is not a complete state");
                }
                SmartPtr<PluginUndoState> state(new PluginUndoState(
                    history.get(), record, true, static_cast<int64_t>(start)));
                if (parent != nullptr) {
                    state->parent = parent;
                    parent->children.push_back(state);
                } else {
                    history->rootStates.push_back(state);
                }
                byId[record->id] = state.get();
                if (record->id > maxId)
                    maxId = record->id;
                // lastGood moves only after the record has been fully read, checked and linked in,
                // so a rejected record is never counted.
                lastGood = in->getPosition();
                history->fileLength = static_cast<int64_t>(lastGood);
            } catch (const IOException& e) {
                base::core::log(instance.getLogCategory(), base::core::LogSeverity::Info,
                                join("Plug-in undo history file ends: ", e.getMessage()));
                break;
            }
        }
        const uint64_t endPosition = in->getPosition();
        const uint64_t fileSize = in->getLength();
        in->close();

        // A failed read may leave the position inside the bad record, or (when the record's
        // first field was cut) at the end: whatever lies past the last good record goes.
        if (endPosition != lastGood || fileSize != lastGood) {
            base::core::log(instance.getLogCategory(), base::core::LogSeverity::Error,
                            String("Plug-in undo history file is only partially complete so "
                                   "truncating to last successful state"));
            try {
                base::core::LocalFileSystem::instance.truncateFile(nativePath,
                                                                   static_cast<int64_t>(lastGood));
            } catch (const base::core::Exception& e) {
                instance.logError(
                    join("Error truncating plug-in undo state file to correct length: ",
                         e.getMessage()));
                throw;
            }
            instance.logInfo("Plug-in undo history file successfully truncated");
        }
        history->loadedFromFile = true;
        // appendToExisting tells the writer side to add new records after the sound prefix instead
        // of starting a new file.
        history->appendToExisting = true;
        history->nextId = maxId + 1;
        return history;
    } catch (const base::core::Exception& e) {
        instance.logError(join("Error loading plug-in undo history: ", e.getMessage()));
        return nullptr;
    }
}
