/*
 * Exercises the intrusive reference counting of Object and RefCountable through SmartPtr. Counts
 * start at zero, each owning pointer adds one, and the last release either deletes the object or,
 * when shouldDeleteWhenUnreferenced returns false, leaves it alive. Probe records each destructor
 * run in a counter owned by the test, so each test checks deletion by reading that counter after a
 * scope ends. Holder and the threaded test cover the order and atomicity of count changes. Death
 * tests run in child processes to check the report for releasing a destroyed object, and that a
 * size-class pool installed in Object's table serves and takes back allocations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "base/core/ConcurrentFixedSizeAllocator.h"
#include "base/core/Debug.h"
#include "base/core/Object.h"
#include "base/core/RefCountable.h"
#include "base/core/SizeClassPools.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

using base::core::Object;
using base::core::ObjectBase;
using base::core::RefCountable;
using base::core::SmartPtr;
using base::core::String;

namespace objecttest {

// Counts its own destruction and end-of-life calls.
class Probe : public Object
{
public:
    // A null counter makes the destructor count nothing; passing false for deleteWhenUnreferenced
    // makes the last release leave the object alive.
    explicit Probe(int* destroyed = nullptr, bool deleteWhenUnreferenced = true)
        : mDestroyed(destroyed), mDeleteWhenUnreferenced(deleteWhenUnreferenced)
    {
    }
    ~Probe() override
    {
        if (mDestroyed)
            ++*mDestroyed;
    }
    bool shouldDeleteWhenUnreferenced() override { return mDeleteWhenUnreferenced; }
    // Counts each call before deferring to Object's own handling; the tests only read this count
    // while it is still zero.
    void onUnreferenced() override
    {
        ++unreferencedCalls;
        Object::onUnreferenced();
    }

    int unreferencedCalls = 0;

private:
    int* mDestroyed;
    bool mDeleteWhenUnreferenced;
};

// Keeps its child alive only through its own reference.
class Holder : public Object
{
public:
    // The raw child is adopted by the SmartPtr member, which then holds its only reference, so the
    // child lives exactly as long as this holder keeps it.
    explicit Holder(Probe* child) : child(child) {}
    SmartPtr<Probe> child;
};

// RefCountable counterpart of Probe: every destruction, on the heap or the stack, increments the
// counter, so the pointer must not be null.
class Buffer : public RefCountable
{
public:
    explicit Buffer(int* destroyed) : mDestroyed(destroyed) {}
    ~Buffer() override { ++*mDestroyed; }

private:
    int* mDestroyed;
};

}  // namespace objecttest

using objecttest::Buffer;
using objecttest::Holder;
using objecttest::Probe;

// The count stays 0 until the first SmartPtr adopts the object; owner and copy raise it to 2, and
// leaving the scope drops both, deleting exactly once.
TEST(ObjectTest, NewObjectIsUnownedAndTheLastSmartPtrDeletesIt)
{
    int destroyed = 0;
    Probe* probe = new Probe(&destroyed);
    EXPECT_EQ(0, probe->getRefCount());
    {
        SmartPtr<Probe> owner(probe);
        EXPECT_EQ(1, probe->getRefCount());
        SmartPtr<Probe> copy(owner);
        EXPECT_EQ(2, probe->getRefCount());
    }
    EXPECT_EQ(1, destroyed);
}

TEST(ObjectTest, ATryReferenceIsTakenOnlyWhileAnotherIsHeld)
{
    // A thread that meets an object whose last reference is going must not revive it.
    int destroyed = 0;
    Probe* probe = new Probe(&destroyed);
    // With no owner the count is 0, so a try-reference must fail and leave the count at 0.
    EXPECT_FALSE(probe->tryIncrementRefCount());
    EXPECT_EQ(0, probe->getRefCount());
    {
        SmartPtr<Probe> owner(probe);
        ASSERT_TRUE(probe->tryIncrementRefCount());
        EXPECT_EQ(2, probe->getRefCount());
        // Gives back the tried reference, so the count is 1 again before whileReferenced is
        // checked.
        probe->decrementRefCount();
        // whileReferenced yields a temporary SmartPtr that holds a reference only until the end of
        // this statement.
        EXPECT_EQ(probe, SmartPtr<Probe>::whileReferenced(probe).get());
        EXPECT_EQ(1, probe->getRefCount()) << "the counted pointer gave its reference back";
    }
    EXPECT_EQ(1, destroyed);
    // A null input gives a null SmartPtr and touches no count.
    EXPECT_EQ(nullptr, SmartPtr<Probe>::whileReferenced(nullptr).get());
}

TEST(ObjectTest, CopySurvivesTheFirstOwner)
{
    int destroyed = 0;
    auto* first = new SmartPtr<Probe>(new Probe(&destroyed));
    SmartPtr<Probe> second = *first;
    // Deleting the heap-held first owner drops the count from 2 to 1, so the object survives and
    // onUnreferenced has not run.
    delete first;
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1, second->getRefCount());
    EXPECT_EQ(0, second->unreferencedCalls);
}

TEST(ObjectTest, AssigningTheSamePointeeLeavesTheCountUnchanged)
{
    SmartPtr<Probe> owner(new Probe());
    SmartPtr<Probe> other(owner);
    SmartPtr<Probe>& alias = owner;
    // Self-assignment through an alias, assignment from another owner of the same object, and
    // assignment from its own raw pointer must each keep the count at 2 (owner and other).
    owner = alias;
    EXPECT_EQ(2, owner->getRefCount());
    owner = other;
    EXPECT_EQ(2, owner->getRefCount());
    owner = owner.get();
    EXPECT_EQ(2, owner->getRefCount());
}

TEST(ObjectTest, AssignmentTakesTheNewReferenceBeforeReleasingTheOld)
{
    // The only owner of the new pointee is the old pointee: releasing first would free it.
    int destroyed = 0;
    // The holder has count 1, and the child has count 1 held only by the holder's member.
    SmartPtr<Object> pointer(new Holder(new Probe(&destroyed)));
    Probe* child = static_cast<Holder*>(pointer.get())->child.get();
    // The child must first go to 2; releasing the holder then deletes it, and its member drops the
    // child back to 1. Releasing first would delete the child along with the holder.
    pointer = child;
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1, child->getRefCount());
    pointer.reset();
    EXPECT_EQ(1, destroyed);
    EXPECT_TRUE(pointer.isNull());
}

TEST(ObjectTest, MoveAndConversionKeepOneReference)
{
    int destroyed = 0;
    SmartPtr<Probe> source(new Probe(&destroyed));
    // A move hands over the reference: the source becomes null and the count stays 1, even across
    // the Probe-to-Object conversion.
    SmartPtr<Object> moved(std::move(source));
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(1, moved->getRefCount());
    SmartPtr<Object> converted = SmartPtr<Probe>(new Probe(&destroyed));
    EXPECT_EQ(1, converted->getRefCount());
    // Move-assignment releases the first probe (destroyed becomes 1) and takes over the converted
    // pointer's reference without adding one.
    moved = std::move(converted);
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1, moved->getRefCount());
}

TEST(ObjectTest, ObjectKeptAfterLastReferenceSurvivesAndCanBeOwnedAgain)
{
    int destroyed = 0;
    Probe* probe = new Probe(&destroyed, false);
    // The temporary adopts and then resets, taking the count 1 to 0; with deletion turned off
    // there is no destruction and no onUnreferenced call.
    SmartPtr<Probe>(probe).reset();
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(0, probe->getRefCount());
    EXPECT_EQ(0, probe->unreferencedCalls);
    {
        SmartPtr<Probe> again(probe);
        EXPECT_EQ(1, probe->getRefCount());
    }
    EXPECT_EQ(0, destroyed);
    // Nothing else will free a kept-alive object, so the test deletes it itself.
    delete probe;
    EXPECT_EQ(1, destroyed);
}

TEST(ObjectTest, LastReleaseRunsOnUnreferencedAndReturnsTheNewCount)
{
    int destroyed = 0;
    Probe* probe = new Probe(&destroyed);
    probe->incrementRefCount();
    probe->incrementRefCount();
    // decrementRefCount returns the new count: 2 becomes 1 here, and the next call takes 1 to 0,
    // which deletes the probe, so it must not be touched afterwards.
    EXPECT_EQ(1, probe->decrementRefCount());
    EXPECT_EQ(0, probe->unreferencedCalls);
    EXPECT_EQ(0, probe->decrementRefCount());
    EXPECT_EQ(1, destroyed);
}

TEST(ObjectTest, DestructorWritesTheDeadMark)
{
    // Placement new into stack storage keeps the memory readable after the destructor runs, so the
    // count can be read from the dead object.
    alignas(Probe) unsigned char storage[sizeof(Probe)];
    Probe* probe = ::new (storage) Probe();
    const ObjectBase* base = probe;
    probe->incrementRefCount();
    probe->~Probe();
    // The destructor overwrites the count with this mark regardless of the reference still held.
    EXPECT_EQ(static_cast<int32_t>(0xFF000000u), base->getRefCount());
}

TEST(ObjectTest, CopiedObjectStartsUnowned)
{
    SmartPtr<Probe> owner(new Probe());
    // Copy construction and copy assignment do not carry the count over: the copy starts at 0 and
    // keeps 0, so a stack copy is never treated as owned.
    Probe copy(*owner);
    EXPECT_EQ(0, copy.getRefCount());
    copy = *owner;
    EXPECT_EQ(0, copy.getRefCount());
}

TEST(ObjectTest, ToStringShowsClassKeywordQualifiedNameAndAddress)
{
    SmartPtr<Probe> probe(new Probe());
    char address[32];
    // PRIXPTR prints uppercase hex with no prefix; the expected form is the class keyword, the
    // dynamic class's qualified name, '@' and the address.
    std::snprintf(address, sizeof address, "%" PRIXPTR, reinterpret_cast<uintptr_t>(probe.get()));
    EXPECT_EQ(std::string("class objecttest::Probe@") + address, probe->toString().toUtf8());

    Object plain;
    std::snprintf(address, sizeof address, "%" PRIXPTR, reinterpret_cast<uintptr_t>(&plain));
    EXPECT_EQ(std::string("class base::core::Object@") + address, plain.toString().toUtf8());
}

TEST(RefCountableTest, LastReleaseDeletesAndCopiesStartUnowned)
{
    int destroyed = 0;
    {
        SmartPtr<Buffer> owner(new Buffer(&destroyed));
        SmartPtr<Buffer> copy = owner;
        EXPECT_EQ(2, owner->getRefCount());
        // The stack copy starts unowned and is destroyed at scope end, as is the heap object when
        // both SmartPtrs go, so the counter reaches 2.
        Buffer value(*owner);
        EXPECT_EQ(0, value.getRefCount());
    }
    EXPECT_EQ(2, destroyed);  // the heap object and the stack copy
}

namespace {

String gReportedCondition;
String gReportedMessage;
std::string gReportedFunction;
std::string gReportedFile;
int32_t gReportedLine = 0;
int gReports = 0;

// Stores every argument in globals so the child process can compare them after the failing call
// returns.
int32_t recordingHandler(const String& condition, const String& message, const char* function,
                         const char* file, int32_t line, bool*)
{
    ++gReports;
    gReportedCondition = condition;
    gReportedMessage = message;
    gReportedFunction = function;
    gReportedFile = file;
    gReportedLine = line;
    return 0;
}

// Releases an object whose destructor already ran; exits 0 when the failure was reported with
// the fixed site data and the decrement still happened. The sanitizer's own check of member
// calls on destroyed objects would stop the call before the library's check could run.
[[noreturn]] __attribute__((no_sanitize("vptr"))) void releaseDeadObjectAndCheckReport()
{
    base::core::pushAssertionHandler(&recordingHandler);
    alignas(Probe) unsigned char storage[sizeof(Probe)];
    Probe* probe = ::new (storage) Probe();
    const Object* dead = probe;
    probe->~Probe();
    // The decrement still runs after the report: the dead mark 0xFF000000 minus one gives the
    // expected 0xFEFFFFFF.
    const int32_t result = dead->decrementRefCount();
    const bool ok = gReports == 1 && result == static_cast<int32_t>(0xFEFFFFFFu) &&
                    gReportedCondition == String("(mRefCount & OBJECT_WAS_DELETED_MASK) == 0") &&
                    gReportedMessage == String("Trying to call decrementRefCount() on an object "
                                               "which is already deleted (or junk)") &&
                    gReportedFunction == "int base::core::Object::decrementRefCount() const" &&
                    gReportedFile == "base/core/Object" && gReportedLine == 245;
    // The exit code carries the verdict, because expectations made in the child process cannot
    // reach the parent test.
    std::exit(ok ? 0 : 1);
}

}  // namespace

TEST(ObjectDeathTest, ReleasingADestroyedObjectIsReportedAndStillDecrements)
{
    // The child must exit with 0, and its stderr must match the report text; parentheses are
    // escaped because the pattern is a regex.
    EXPECT_EXIT(releaseDeadObjectAndCheckReport(), testing::ExitedWithCode(0),
                "Condition: \\(mRefCount & OBJECT_WAS_DELETED_MASK\\) == 0\n"
                "Trying to call decrementRefCount\\(\\) on an object which is already deleted "
                "\\(or junk\\)\n\nLocation: base/core/Object:245\n"
                "Function: int base::core::Object::decrementRefCount\\(\\) const");
}

namespace {

// Larger than Object, so its size class differs from Object's own.
class SizedProbe : public Probe
{
public:
    using Probe::Probe;
    // The payload makes SizedProbe large enough to land in a different size class from Object.
    char payload[100]{};
};

// Gives Object's table a pool for SizedProbe's class; exits 0 when a new SizedProbe came from
// that pool and its last release (through an Object pointer) gave the block back.
[[noreturn]] void allocateObjectsFromAnInstalledPool()
{
    using base::core::SizeClassPools;
    const int32_t sizeClass = SizeClassPools::sizeClassOf(sizeof(SizedProbe));
    // Installs a pool of 64 blocks for SizedProbe's class in Object's own table; this only affects
    // the child process.
    Object::classPools().setPool(8 << sizeClass, 64);
    const base::core::ConcurrentFixedSizeAllocator* pool = Object::classPools().pool(sizeClass);
    int destroyed = 0;
    auto* probe = new SizedProbe(&destroyed);
    // After one allocation the block belongs to the pool and 63 of 64 remain free.
    const bool pooled = pool->owns(probe) && pool->freeCount() == 63;
    // The release goes through an Object pointer, so giving the block back depends on the deleting
    // destructor passing SizedProbe's size; the free count must return to 64.
    SmartPtr<Object>(static_cast<Object*>(probe)).reset();
    const bool returned = destroyed == 1 && pool->freeCount() == 64;
    std::exit(pooled && returned ? 0 : 1);
}

}  // namespace

// Runs in the parent process, so no pool installed by a death-test child is visible here; Object's
// table is distinct from shortLivedObjectPools and has no pool in any class.
TEST(ObjectAllocationTest, OwnTableHasNoPoolsSoTheHeapServesEveryObject)
{
    EXPECT_NE(&Object::classPools(), &base::core::shortLivedObjectPools);
    for (int32_t sizeClass = 0; sizeClass < base::core::SizeClassPools::CLASS_COUNT; ++sizeClass)
        EXPECT_EQ(nullptr, Object::classPools().pool(sizeClass)) << sizeClass;
}

// The pooled path: the deleting destructor must pass the dynamic class's size, or the block
// would be looked for in Object's class and freed to the heap.
TEST(ObjectAllocationDeathTest, PoolInstalledInTheOwnTableServesAndTakesBackObjects)
{
    EXPECT_EXIT(allocateObjectsFromAnInstalledPool(), testing::ExitedWithCode(0), "");
}

TEST(ObjectConcurrencyTest, ReferencesTakenAndDroppedOnManyThreadsBalance)
{
    int destroyed = 0;
    SmartPtr<Probe> shared(new Probe(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread's lambda holds its own copy of shared, so the count is 5 during the run;
        // each iteration adds two references and drops both.
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                SmartPtr<Probe> copy = shared;
                SmartPtr<Probe> another(copy.get());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Joined threads have destroyed their captured copies, so only shared remains; any lost update
    // from a non-atomic change would leave a different count.
    EXPECT_EQ(1, shared->getRefCount());
    shared.reset();
    EXPECT_EQ(1, destroyed);
}
