#pragma once

// PluginObjectRegistry<T>: the host's objects (plug-in instances) by their 32-bit id. The main
// thread registers and unregisters; audio threads look objects up by id for every audio
// command, in constant time, without a lock and without allocating.
//
// Ownership: the registry holds one reference to each registered object (in objects, in order
// of registration). The id-indexed table holds plain pointers; get() hands out no reference:
// a caller must only name an object that is registered and stays registered while it uses it.
// getAdmitted() is for callers that cannot promise that (audio threads serving the engine): the
// object's own admission check runs while the object cannot be freed, and an object that
// admitted the caller keeps it admitted until the caller leaves (PluginInstance's audio gate).
//
// Growing: a table never changes size. An id beyond it makes a new table of
// max(2 x capacity, id + 5) entries, which receives the old entries before it is published
// with one atomic store. The replaced table is retired, not freed: readers that loaded it just
// before keep reading valid memory (and may miss the object registered in that moment).
// Removing works the same way for the object: its entry is cleared at once, and the registry's
// reference is retired with it when a reader is inside a lookup at that moment (that reader
// may have loaded the pointer just before). Retired tables and references are dropped on the
// main thread at a moment when no reader is inside a lookup (a count of active readers,
// checked after the entry was cleared or the new table published, so a reader that comes later
// can only see the new state); otherwise at the next add, remove or reclaimRetiredTables, and
// at the latest by the destructor. The main thread never waits for a reader.
//
// Ids come from the client: a negative id, an id above MAX_ID (it would make the table
// unboundedly large) or an id already registered is refused by add().
//
// Threads: get() and getAdmitted() from any thread; everything else on the main thread.
// Iterate over snapshot() when the loop body may unregister objects (an idle call may run a
// nested event loop).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"

template <class T>
class PluginObjectRegistry
{
public:
    static constexpr int32_t MAX_ID = (1 << 22) - 1;

    explicit PluginObjectRegistry(int32_t initialCapacity)
        : mTable(new ObjectArray(std::max(initialCapacity, 1)))
    {
        mObjects.reserve(static_cast<size_t>(std::max(initialCapacity, 0)));
    }

    ~PluginObjectRegistry()
    {
        mObjects.clear();
        mRetiredObjects.clear();
        delete mTable.load();
        for (ObjectArray* table : mRetired)
            delete table;
    }

    PluginObjectRegistry(const PluginObjectRegistry&) = delete;
    PluginObjectRegistry& operator=(const PluginObjectRegistry&) = delete;

    // Registers object under id and takes a reference. False (nothing changed) when the id is
    // negative, above MAX_ID or already registered, or the object is null.
    bool add(int32_t id, T* object)
    {
        if (object == nullptr || id < 0 || id > MAX_ID || get(id) != nullptr)
            return false;
        ObjectArray* table = mTable.load();
        if (id >= table->capacity) {
            const int64_t grown = std::max<int64_t>(2 * int64_t{table->capacity}, int64_t{id} + 5);
            std::unique_ptr<ObjectArray> bigger(new ObjectArray(static_cast<int32_t>(grown)));
            for (int32_t i = 0; i < table->capacity; ++i)
                bigger->entries[i].store(table->entries[i].load());
            mRetired.push_back(table);  // reserve before publishing: push_back may throw
            table = bigger.release();
            mTable.store(table);
        }
        mObjects.push_back(base::core::SmartPtr<T>(object));
        table->entries[id].store(object);
        reclaimRetiredTables();
        return true;
    }

    // Unregisters the object of id and releases the registry's reference; an id that is not
    // registered is ignored.
    void remove(int32_t id)
    {
        T* object = get(id);
        if (object == nullptr)
            return;
        // Retired tables still hold the pointer for readers that loaded them earlier; clear it
        // there too, so that no reader finds an unregistered object.
        mRetiredObjects.reserve(mRetiredObjects.size() + 1);  // the only step that may throw
        mTable.load()->entries[id].store(nullptr);
        for (ObjectArray* table : mRetired) {
            if (id < table->capacity)
                table->entries[id].store(nullptr);
        }
        const auto found = std::find_if(mObjects.begin(), mObjects.end(),
                                        [object](const auto& held) { return held.get() == object; });
        if (found != mObjects.end()) {
            mRetiredObjects.push_back(std::move(*found));
            mObjects.erase(found);
        }
        // Drops the reference at once unless a reader is inside a lookup: the reference goes
        // last, after the bookkeeping is consistent, since the object's destruction may
        // re-enter the registry.
        reclaimRetiredTables();
    }

    // The object registered under id, or null (also for ids outside the table). Any thread;
    // takes no lock and allocates nothing.
    T* get(int32_t id) const noexcept
    {
        return getAdmitted(id, [](T*) { return true; });
    }

    // The object registered under id when admit(object) answers true, else null. admit runs
    // while the object cannot be freed (it stays allocated at least until this lookup has
    // ended); what it takes on the object (an audio gate's entry) keeps the object in use after
    // that. Any thread; lock-free, allocates nothing as long as admit does not.
    template <class Admit>
    T* getAdmitted(int32_t id, Admit&& admit) const noexcept
    {
        if (id < 0)
            return nullptr;
        mActiveReaders.fetch_add(1);
        const ObjectArray* table = mTable.load();
        T* object = id < table->capacity ? table->entries[id].load() : nullptr;
        if (object != nullptr && !admit(object))
            object = nullptr;
        mActiveReaders.fetch_sub(1);
        return object;
    }

    // The registered objects in order of registration (main thread).
    const std::vector<base::core::SmartPtr<T>>& getObjects() const { return mObjects; }
    // A copy to iterate over while the loop body may add or remove objects (main thread).
    std::vector<base::core::SmartPtr<T>> snapshot() const { return mObjects; }

    // Size of the current table (main thread; diagnostics and tests).
    int32_t getCapacity() const { return mTable.load()->capacity; }
    // Tables replaced but not yet freed (main thread; diagnostics and tests).
    size_t getRetiredTableCount() const { return mRetired.size(); }
    // Removed objects whose reference is not yet dropped (main thread; diagnostics and tests).
    size_t getRetiredObjectCount() const { return mRetiredObjects.size(); }

    // Frees the retired tables and drops the retired references when no reader is inside a
    // lookup at this moment (main thread).
    void reclaimRetiredTables()
    {
        if ((mRetired.empty() && mRetiredObjects.empty()) || mActiveReaders.load() != 0)
            return;
        for (ObjectArray* table : mRetired)
            delete table;
        mRetired.clear();
        // Moved out first: dropping a reference may destroy an object, which may re-enter.
        std::vector<base::core::SmartPtr<T>> released;
        released.swap(mRetiredObjects);
    }

private:
    struct ObjectArray
    {
        explicit ObjectArray(int32_t size) : capacity(size), entries(new std::atomic<T*>[size]())
        {
        }
        const int32_t capacity;
        std::unique_ptr<std::atomic<T*>[]> entries;
    };

    std::vector<base::core::SmartPtr<T>> mObjects;
    std::atomic<ObjectArray*> mTable;
    std::vector<ObjectArray*> mRetired;
    std::vector<base::core::SmartPtr<T>> mRetiredObjects;
    mutable std::atomic<int32_t> mActiveReaders{0};
};
