#pragma once

// PluginAudioThreadContextManager: the process's mapping of the shared audio memory, one slot per
// engine audio thread (layout in PluginAudioSlotLayout.h). The engine's side creates the block
// (initServer), the host program opens it by the name on its command line (initClient). One
// manager per process, reachable through get().
//
// Ownership: the process-wide reference holds the manager; the manager holds the SharedMemory.
// init* replace (and release) a previous manager; release() drops it (tests, exit).
// Threads: init* and release() on the main thread before the audio threads start or after they
// ended; get() and the slot accessors from any thread (a plain atomic load, no lock).

#include <atomic>
#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

class PluginAudioThreadContextManager : public base::core::Object
{
public:
    // The bound on the slot count: the count comes from the command line, and every slot is
    // almost 3 MB of mapping.
    static constexpr int32_t MAX_SLOTS = 128;

    // Creates a zero-filled block of slotCount slots under a generated name. A count outside
    // 1..MAX_SLOTS throws IOException; so does a failing SharedMemory.
    static void initServer(int32_t slotCount);
    // Opens the block of that name and size. Same refusals; the SharedMemory's IOException when
    // the block does not exist or is too small.
    static void initClient(int32_t slotCount, const base::core::String& name);
    // The installed manager, or null.
    static PluginAudioThreadContextManager* get();
    static void release();

    PluginAudioThreadContextManager(const base::core::SmartPtr<base::core::SharedMemory>& memory,
                                    int32_t slotCount);
    ~PluginAudioThreadContextManager() override;

    int32_t getSlotCount() const { return mSlotCount; }
    // The start of slot k, or null when k is not below the slot count.
    uint8_t* getSlot(int32_t k) const;
    base::core::SharedMemory& getSharedMemory() const { return *mMemory; }

    // The hand-over of the slots' bytes that the audio pipes make: whoever wrote a command or an
    // answer released the memory, whoever read one acquires it. The pipe itself orders the
    // bytes; these only tell ThreadSanitizer so (no code outside TSan builds).
    static void releaseSlots();
    static void acquireSlots();

private:
    static void install(const base::core::SmartPtr<base::core::SharedMemory>& memory,
                        int32_t slotCount);

    base::core::SmartPtr<base::core::SharedMemory> mMemory;
    uint8_t* mBase;
    int32_t mSlotCount;
};
