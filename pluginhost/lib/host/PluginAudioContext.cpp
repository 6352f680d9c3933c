/*
 * Gives one plug-in instance its channel and event views for the audio thread. Up to kSlotChannels
 * channels per direction point into the shared slot of the thread it is attached to; any further
 * channels get private, zeroed, 32-byte-aligned buffers made once in the constructor.
 * attachToThread rewrites the slot pointers only when the slot index changes, then rebinds the
 * native context. Counts are read from the slot through clampCount.
 */
#include "host/PluginAudioContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "host/PluginAudioThreadContextManager.h"
#include "plugin/PluginIOState.h"

using namespace plugin_audio_slot;

namespace {

int32_t totalChannels(const std::vector<base::core::SmartPtr<PluginAudioBus>>& buses)
{
    // Summed in 64 bits so many large buses cannot wrap; the count shown in the message is capped
    // at INT32_MAX.
    int64_t total = 0;
    for (const auto& bus : buses)
        total += static_cast<int64_t>(bus->channelIndexes.size());
    if (total > PluginAudioContext::MAX_CHANNELS) {
        total = total > INT32_MAX ? INT32_MAX : total;
        base::core::StringBuilder text;
        text << "Too many audio channels for one plug-in instance: " << static_cast<int32_t>(total);
        throw base::core::IOException(text.toString());
    }
    return static_cast<int32_t>(total);
}

}  // namespace

PluginAudioContext::PluginAudioContext(int32_t maximumFrames, const PluginIOState& ioState)
    : mMaximumFrames(maximumFrames), mBufferLength((static_cast<int64_t>(maximumFrames) + 3) & ~3)
{
    if (maximumFrames < 1 || maximumFrames > kMaxFrames) {
        base::core::StringBuilder text;
        text << "Invalid block size " << maximumFrames << ": a block has 1 to " << kMaxFrames
             << " frames";
        throw base::core::IOException(text.toString());
    }
    mInputChannels.assign(static_cast<size_t>(totalChannels(ioState.inputBuses)), nullptr);
    mOutputChannels.assign(static_cast<size_t>(totalChannels(ioState.outputBuses)), nullptr);
    auto makePrivate = [&](std::vector<float*>& channels) {
        for (size_t i = kSlotChannels; i < channels.size(); ++i) {
            const size_t bytes = static_cast<size_t>(mBufferLength) * sizeof(float);
            // aligned_alloc takes a size that is a multiple of the alignment: 9 frames give a
            // length of 12, so 48 bytes, rounded up to 64; only the 48 used bytes are zeroed.
            void* buffer = std::aligned_alloc(32, (bytes + 31) & ~size_t(31));
            if (buffer == nullptr)
                throw std::bad_alloc();
            std::memset(buffer, 0, bytes);
            mPrivateBuffers.push_back(static_cast<float*>(buffer));
            channels[i] = static_cast<float*>(buffer);
        }
    };
    try {
        // The reserve means no push_back reallocates, so a buffer just allocated is always
        // recorded before anything else can throw. A throwing constructor runs no destructor, so
        // the catch frees them all and rethrows.
        mPrivateBuffers.reserve(mInputChannels.size() + mOutputChannels.size());
        makePrivate(mInputChannels);
        makePrivate(mOutputChannels);
    } catch (...) {
        for (float* buffer : mPrivateBuffers)
            std::free(buffer);
        throw;
    }
}

PluginAudioContext::~PluginAudioContext()
{
    for (float* buffer : mPrivateBuffers)
        std::free(buffer);
}

bool PluginAudioContext::attachToThread(int32_t slotIndex)
{
    PluginAudioThreadContextManager* manager = PluginAudioThreadContextManager::get();
    uint8_t* slot = manager ? manager->getSlot(slotIndex) : nullptr;
    if (slot == nullptr)
        return false;
    mAttachedSlot = slotIndex;
    // mAttachedSlot is set on every attach, but detachFromThread leaves mLastAttachedSlot alone,
    // so attaching again to the same slot skips the pointer rewrite.
    if (slotIndex == mLastAttachedSlot)
        return true;
    mLastAttachedSlot = slotIndex;
    // Slot channels are min(count, kSlotChannels); channels past that keep their private buffers.
    const size_t inSlot = [](size_t n) { return n < size_t(kSlotChannels) ? n : kSlotChannels; }(
        mInputChannels.size());
    for (size_t i = 0; i < inSlot; ++i)
        mInputChannels[i] =
            reinterpret_cast<float*>(slot + kInputChannelsOffset + i * kChannelStride);
    const size_t outSlot = mOutputChannels.size() < size_t(kSlotChannels) ? mOutputChannels.size()
                                                                          : kSlotChannels;
    for (size_t i = 0; i < outSlot; ++i)
        mOutputChannels[i] =
            reinterpret_cast<float*>(slot + kOutputChannelsOffset + i * kChannelStride);
    mInputEventCount = reinterpret_cast<int32_t*>(slot + kInputEventCountOffset);
    mInputEvents = reinterpret_cast<PluginAudioEvent*>(slot + kInputEventsOffset);
    mOutputEventCount = reinterpret_cast<int32_t*>(slot + kOutputEventCountOffset);
    mOutputEvents = reinterpret_cast<PluginAudioEvent*>(slot + kOutputEventsOffset);
    mParameterChangeCount = reinterpret_cast<int32_t*>(slot + kParameterChangeCountOffset);
    mParameterChanges = reinterpret_cast<PluginParameterChange*>(slot + kParameterChangesOffset);
    mTransport = reinterpret_cast<PluginTransportInfo*>(slot + kTransportOffset);
    if (mNativeContext)
        mNativeContext->bindChannelBuffers();
    return true;
}

void PluginAudioContext::setNativeContext(const base::core::SmartPtr<PluginNativeAudioContext>& native)
{
    mNativeContext = native;
    // Binding waits for the first attach when no slot has been attached yet, since the slot
    // channel pointers are still null then.
    if (mNativeContext && mLastAttachedSlot >= 0)
        mNativeContext->bindChannelBuffers();
}

void PluginAudioContext::detachFromThread()
{
    mAttachedSlot = -1;
}

int32_t PluginAudioContext::getInputEventCount() const
{
    // 0 while the count pointer is null.
    return mInputEventCount ? clampCount(mInputEventCount, kInputEventCapacity) : 0;
}

int32_t PluginAudioContext::getParameterChangeCount() const
{
    return mParameterChangeCount ? clampCount(mParameterChangeCount, kParameterChangeCapacity) : 0;
}

bool PluginAudioContext::addOutputEvent(const PluginAudioEvent& event)
{
    if (mOutputEventCount == nullptr)
        return false;
    const int32_t count = clampCount(mOutputEventCount, kOutputEventCapacity);
    if (count >= kOutputEventCapacity)
        return false;
    std::memcpy(&mOutputEvents[count], &event, sizeof(event));
    // The event is copied first and the count published after it: with a count of 3 the event
    // lands at index 3 and the count becomes 4. With no slot or a full buffer the result is false.
    std::atomic_ref<int32_t>(*mOutputEventCount).store(count + 1, std::memory_order_relaxed);
    return true;
}

void PluginAudioContext::sortInputEventsIfMarked()
{
    if (!mInputEventsUnsorted)
        return;
    // The mark is cleared before sorting, so each marking sorts once.
    mInputEventsUnsorted = false;
    // Insertion sort: stable (events at one offset keep the engine's order) and in place.
    const int32_t count = getInputEventCount();
    for (int32_t i = 1; i < count; ++i) {
        PluginAudioEvent moving;
        std::memcpy(&moving, &mInputEvents[i], sizeof(moving));
        int32_t j = i;
        // The strict > keeps equal offsets in order: offsets 5, 2, 5 become 2, 5, 5, with the two
        // 5s as they came.
        while (j > 0 && mInputEvents[j - 1].sampleOffset > moving.sampleOffset) {
            std::memcpy(&mInputEvents[j], &mInputEvents[j - 1], sizeof(moving));
            --j;
        }
        std::memcpy(&mInputEvents[j], &moving, sizeof(moving));
    }
}
