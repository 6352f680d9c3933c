/*
 * Maps the shared audio memory and publishes it as the process's one manager. Both init paths
 * check the slot count, then either create the block or open it by name, and hand it to install.
 * install first sizes the per-slot CLAP, VST 2 and VST 3 event stores, then builds the manager,
 * whose constructor checks alignment and size. Audio threads reach slots through get() and
 * getSlot. releaseSlots and acquireSlots only mark the pipe hand-over for ThreadSanitizer.
 */
#include "host/PluginAudioThreadContextManager.h"

#include <cstdint>

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "clap/ClapEventBuffers.h"
#include "vst2/Vst2EventBuffer.h"
#include "vst3/Vst3EventList.h"
#include "host/PluginAudioSlotLayout.h"

using base::core::SharedMemory;
using base::core::SmartPtr;
using base::core::String;

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

#if defined(__SANITIZE_THREAD__)
// The one address the slot hand-over annotations name.
char gSlotHandOff;
#endif

// The counted reference keeps the manager alive; the atomic raw pointer lets get() read it without
// touching the count.
SmartPtr<PluginAudioThreadContextManager> gManagerReference;
std::atomic<PluginAudioThreadContextManager*> gManager{nullptr};

// Accepts 1..128, so 0 or 129 throws before any memory is mapped.
void checkSlotCount(int32_t slotCount)
{
    if (slotCount < 1 || slotCount > PluginAudioThreadContextManager::MAX_SLOTS) {
        base::core::StringBuilder text;
        text << "Invalid number of audio threads for shared memory: " << slotCount;
        throw base::core::IOException(text.toString());
    }
}

}  // namespace

void PluginAudioThreadContextManager::initServer(int32_t slotCount)
{
    checkSlotCount(slotCount);
    // For example, 2 slots ask for 2 × 2,949,280 + 31 = 5,898,591 bytes.
    install(SharedMemory::allocate(plugin_audio_slot::blockSize(slotCount)), slotCount);
}

void PluginAudioThreadContextManager::initClient(int32_t slotCount, const String& name)
{
    checkSlotCount(slotCount);
    SmartPtr<SharedMemory> memory(new SharedMemory(name, plugin_audio_slot::blockSize(slotCount)));
    memory->open();
    install(memory, slotCount);
}

void PluginAudioThreadContextManager::install(const SmartPtr<SharedMemory>& memory,
                                              int32_t slotCount)
{
    // Each slot's CLAP event buffers and VST 2 and VST 3 event lists exist before any audio
    // thread can serve the slot.
    ClapEventBuffers::createForThreads(slotCount);
    Vst2EventBuffer::resizeVector(slotCount);
    Vst3EventListPair::resizeVector(slotCount);
    SmartPtr<PluginAudioThreadContextManager> manager(
        new PluginAudioThreadContextManager(memory, slotCount));
    // The pointer switches before the reference is replaced, so a previous manager is released
    // only after get() stops returning it.
    gManager.store(manager.get());
    gManagerReference = manager;
}

PluginAudioThreadContextManager* PluginAudioThreadContextManager::get()
{
    return gManager.load(std::memory_order_acquire);
}

void PluginAudioThreadContextManager::release()
{
    // Same order as install: get() returns null before the manager can be released.
    gManager.store(nullptr);
    gManagerReference = nullptr;
}

PluginAudioThreadContextManager::PluginAudioThreadContextManager(
    const SmartPtr<SharedMemory>& memory, int32_t slotCount)
    : mMemory(memory), mBase(static_cast<uint8_t*>(memory->getBaseAddress())),
      mSlotCount(slotCount)
{
    // Every slot size is a multiple of 32, so an aligned base keeps each slot's start aligned.
    if (mBase == nullptr || (reinterpret_cast<uintptr_t>(mBase) & 31) != 0)
        throw base::core::IOException(String("Shared audio memory is not 32-byte aligned"));
    if (memory->getSize() < plugin_audio_slot::blockSize(slotCount))
        throw base::core::IOException(String("Shared audio memory is smaller than its slots"));
}

PluginAudioThreadContextManager::~PluginAudioThreadContextManager() = default;

uint8_t* PluginAudioThreadContextManager::getSlot(int32_t k) const
{
    if (k < 0 || k >= mSlotCount)
        return nullptr;
    // For example, k = 3 starts at mBase + 8,847,840.
    return mBase + static_cast<uint64_t>(k) * plugin_audio_slot::kSlotSize;
}

void PluginAudioThreadContextManager::releaseSlots()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&gSlotHandOff);
#endif
}

void PluginAudioThreadContextManager::acquireSlots()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&gSlotHandOff);
#endif
}
