#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "plugin/PluginObjectRegistry.h"

namespace {

using base::core::SmartPtr;

struct Entry : base::core::Object
{
    explicit Entry(int32_t entryId, std::atomic<int32_t>* deletions = nullptr)
        : id(entryId), deleted(deletions)
    {
    }
    ~Entry() override
    {
        if (deleted != nullptr)
            ++*deleted;
    }
    const int32_t id;
    std::atomic<int32_t>* const deleted;
};

using Registry = PluginObjectRegistry<Entry>;

std::vector<int32_t> idsOf(const Registry& registry)
{
    std::vector<int32_t> ids;
    for (const auto& entry : registry.getObjects())
        ids.push_back(entry->id);
    return ids;
}

TEST(PluginObjectRegistry, TableGrowsToTwiceItsSizeOrTheIdPlusFive)
{
    const struct
    {
        std::vector<int32_t> ids;
        int32_t capacity;
    } cases[] = {
        {{0, 1, 2, 3}, 4},
        {{0, 1, 2, 3, 4}, 9},
        {{3, 4, 20}, 25},
        {{0, 1, 2, 3, 4, 100}, 105},
        {{100}, 105},
    };
    for (const auto& c : cases) {
        Registry registry(4);
        std::vector<SmartPtr<Entry>> entries;
        for (int32_t id : c.ids) {
            entries.push_back(new Entry(id));
            ASSERT_TRUE(registry.add(id, entries.back().get()));
        }
        EXPECT_EQ(registry.getCapacity(), c.capacity);
        for (const auto& entry : entries)
            EXPECT_EQ(registry.get(entry->id), entry.get());
        // Nobody was reading: the replaced tables are gone.
        EXPECT_EQ(registry.getRetiredTableCount(), 0u);
    }
}

TEST(PluginObjectRegistry, LookupsOfIdsWithoutAnObjectAnswerNull)
{
    Registry registry(4);
    SmartPtr<Entry> entry(new Entry(2));
    registry.add(2, entry.get());
    for (int32_t id : {0, 1, 3, 4, 1000, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(registry.get(id), nullptr) << id;
}

// Ids come from the client: a refused add leaves everything as it was and the caller answers
// with an error reply.
TEST(PluginObjectRegistry, RefusesBadIds)
{
    Registry registry(4);
    SmartPtr<Entry> first(new Entry(1));
    SmartPtr<Entry> other(new Entry(1));
    ASSERT_TRUE(registry.add(1, first.get()));
    EXPECT_FALSE(registry.add(1, other.get()));
    EXPECT_FALSE(registry.add(-1, other.get()));
    EXPECT_FALSE(registry.add(INT32_MIN, other.get()));
    EXPECT_FALSE(registry.add(Registry::MAX_ID + 1, other.get()));
    EXPECT_FALSE(registry.add(INT32_MAX, other.get()));
    EXPECT_FALSE(registry.add(2, nullptr));
    EXPECT_EQ(registry.get(1), first.get());
    EXPECT_EQ(registry.getCapacity(), 4);
    EXPECT_EQ(other->getRefCount(), 1);
    EXPECT_EQ(idsOf(registry), std::vector<int32_t>{1});
}

TEST(PluginObjectRegistry, HoldsOneReferenceFromAddToRemove)
{
    SmartPtr<Entry> entry(new Entry(5));
    {
        Registry registry(4);
        registry.add(5, entry.get());
        EXPECT_EQ(entry->getRefCount(), 2);
        registry.remove(5);
        EXPECT_EQ(entry->getRefCount(), 1);
        EXPECT_EQ(registry.get(5), nullptr);
        registry.remove(5);  // no longer registered: nothing happens
        registry.remove(-3);
        registry.add(5, entry.get());
    }
    // The destructor released it.
    EXPECT_EQ(entry->getRefCount(), 1);
}

TEST(PluginObjectRegistry, KeepsRegistrationOrderAcrossRemovals)
{
    Registry registry(4);
    for (int32_t id : {7, 2, 9, 0})
        registry.add(id, new Entry(id));
    registry.remove(2);
    registry.add(2, new Entry(2));
    EXPECT_EQ(idsOf(registry), (std::vector<int32_t>{7, 9, 0, 2}));
}

// An idle call may run a nested event loop that destroys instances: the tick walks a snapshot.
TEST(PluginObjectRegistry, SnapshotSurvivesRemovalsInTheLoop)
{
    Registry registry(4);
    for (int32_t id = 0; id < 6; ++id)
        registry.add(id, new Entry(id));
    std::vector<int32_t> visited;
    for (const SmartPtr<Entry>& entry : registry.snapshot()) {
        visited.push_back(entry->id);
        registry.remove(entry->id);
        registry.remove(entry->id + 1);
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(registry.getObjects().empty());
}

// Audio threads look objects up while the main thread registers and unregisters, growing the
// table several times. Each reader checks that what it finds is the object of that id; the
// objects themselves outlive the test's threads, as the protocol guarantees for real instances.
TEST(PluginObjectRegistryConcurrency, ReadersNeverSeeATornOrFreedTable)
{
    constexpr int32_t kIds = 300;
    std::vector<SmartPtr<Entry>> entries;
    for (int32_t id = 0; id < kIds; ++id)
        entries.push_back(new Entry(id));

    Registry registry(4);
    std::atomic<bool> done{false};
    std::atomic<int64_t> found{0};
    std::atomic<int32_t> mismatches{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            int64_t hits = 0;
            int32_t id = r;
            while (!done.load()) {
                id = (id + 7) % (kIds + 10);
                if (const Entry* entry = registry.get(id)) {
                    ++hits;
                    if (entry->id != id)
                        mismatches.fetch_add(1);
                }
            }
            found.fetch_add(hits);
        });
    }
    for (int round = 0; round < 3; ++round) {
        for (int32_t id = 0; id < kIds; ++id)
            ASSERT_TRUE(registry.add(id, entries[static_cast<size_t>(id)].get()));
        for (int32_t id = 0; id < kIds; id += 2)
            registry.remove(id);
        for (int32_t id = 1; id < kIds; id += 2)
            registry.remove(id);
        registry.reclaimRetiredTables();
    }
    for (int32_t id = 0; id < kIds; ++id)
        registry.add(id, entries[static_cast<size_t>(id)].get());
    done.store(true);
    for (auto& reader : readers)
        reader.join();
    registry.reclaimRetiredTables();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(registry.getRetiredTableCount(), 0u);
    for (int32_t id = 0; id < kIds; ++id)
        EXPECT_EQ(registry.get(id), entries[static_cast<size_t>(id)].get());
}

// An admitted lookup may be inside while the main thread removes the object it is admitting:
// the registry's reference then waits (the main thread does not) until no lookup is inside,
// so the object is never freed under the admission check.
TEST(PluginObjectRegistry, AnObjectRemovedDuringAnAdmittedLookupOutlivesTheLookup)
{
    std::atomic<int32_t> deletions{0};
    Registry registry(4);
    registry.add(2, SmartPtr<Entry>(new Entry(2, &deletions)).get());
    std::atomic<bool> checking{false};
    std::atomic<bool> release{false};
    std::atomic<int32_t> seenId{-1};
    std::thread reader([&] {
        const Entry* admitted = registry.getAdmitted(2, [&](Entry* entry) {
            checking = true;
            while (!release.load())
                std::this_thread::yield();
            seenId = entry->id;  // the object is still whole here
            return true;
        });
        EXPECT_NE(nullptr, admitted);
    });
    while (!checking.load())
        std::this_thread::yield();
    registry.remove(2);
    EXPECT_EQ(nullptr, registry.get(2));
    EXPECT_EQ(0, deletions.load());
    EXPECT_EQ(1u, registry.getRetiredObjectCount());
    registry.reclaimRetiredTables();  // the lookup is still inside: nothing is dropped
    EXPECT_EQ(0, deletions.load());
    release = true;
    reader.join();
    EXPECT_EQ(2, seenId.load());
    registry.reclaimRetiredTables();
    EXPECT_EQ(1, deletions.load());
    EXPECT_EQ(0u, registry.getRetiredObjectCount());
    // Without a lookup inside, remove drops the reference at once; a refused admission answers
    // null.
    registry.add(3, SmartPtr<Entry>(new Entry(3, &deletions)).get());
    EXPECT_EQ(nullptr, registry.getAdmitted(3, [](Entry*) { return false; }));
    registry.remove(3);
    EXPECT_EQ(2, deletions.load());
}

}  // namespace
