#pragma once
// SharedMemory: a named block of memory that two processes map at the same time.
//
//   creating side                                opening side
//   SmartPtr<SharedMemory> block =               SmartPtr<SharedMemory> block =
//       SharedMemory::allocate(size);                new SharedMemory(name, size);
//   send block->getName() to the peer            block->open();
//
// The creating side generates a fresh name ("counter-random-pid", each number in
// upper-case hexadecimal, e.g. 1-5A0C93F2-2A18), creates the block (readable and
// writable by this user only) and fills it with zeros; the opening side maps it
// by that name and the same size. The opening side can open the block as long
// as the creator holds it; once the creator closes it, the memory stays mapped
// by whoever has it mapped, but nobody can open it any more.
//
// No process end leaves anything behind in the system (a killed host or engine
// used to leave its 3 MB block in /dev/shm): the system's name of the block is
// removed as soon as the creator has mapped it, and the opener keeps no handle
// once it has mapped it. An opener that finds no name reaches the block through
// the creator's own handle (the name carries the creator's process id); see the
// platform backend.
//
// Every mapped base address is a multiple of 32 bytes (asserted); users that lay
// out aligned data inside ask for 31 bytes more than they need.
//
// Threads: one SharedMemory object is used by one thread at a time. The bytes
// inside are shared between processes without any lock of this class; their
// users synchronise through their own command pipes. Name generation is safe
// from any thread.
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class SharedMemory : public Object {
public:
    // Creates a new block of size bytes under a generated name, zero-filled.
    // Throws IOException as `create`.
    static SmartPtr<SharedMemory> allocate(uint64_t size);

    // For the opening side: remembers name and size; `open` maps it.
    SharedMemory(const String& name, uint64_t size);
    ~SharedMemory() override;

    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Generates a name, creates the block and maps it. Throws IOException
    // "Could not create shared memory with name \"N\" and size of S: " + error text
    // (": Already exists" when the name is taken), or
    // "Could not map shared memory with name \"N\" and size of S: " + error text.
    void create();

    // Maps the existing block of this name. Throws IOException
    // "Could not open shared memory with name ..." when there is none, and
    // "Could not map shared memory with name ..." (leaving this object closed)
    // when it cannot be mapped, also when the block is smaller than the size.
    void open();

    // Unmaps and releases the block. A second call does nothing.
    void close();

    void* getBaseAddress() const { return mBaseAddress; }
    const String& getName() const { return mName; }
    // The mapped size; 0 when nothing is mapped.
    uint64_t getSize() const { return mSize; }
    bool isOpened() const { return mOpened; }

private:
    String mName;
    intptr_t mMappingHandle = -1;
    void* mBaseAddress = nullptr;
    uint64_t mSize;
    bool mOpened = false;
    bool mCreated = false;  // the name exists and is this object's to remove (until mapped)
};

}  // namespace base::core
