#pragma once

// ProcessorToEditorParamUpdateQueue: parameter values the audio thread learns (the engine's
// automation, the plug-in's own output changes, program changes) on their way to the edit
// controller and, for the plug-in's own changes, to the engine. A bounded single-producer,
// single-consumer ring: the audio thread pushes and publishes once per block, the main thread
// drains it in the instance's idle tick. When the ring is full a push is dropped (the next
// value of the same parameter brings the controller up to date), never waited for.
//
// Threads: push and publish on the audio thread running the instance's process call (one at a
// time); drain on the main thread. No allocation, no lock.

#include <array>
#include <atomic>
#include <cstdint>

class ProcessorToEditorParamUpdateQueue
{
public:
    static constexpr uint32_t kCapacity = 4096;  // a power of two

    struct Update
    {
        int32_t pluginIndex;
        uint32_t parameterId;
        double value;
        bool fromPlugin;
    };

    // Audio thread: stages one update (visible to the main thread after publish).
    void push(const Update& update)
    {
        const uint32_t tail = mStagedTail;
        if (tail - mHead.load(std::memory_order_acquire) >= kCapacity)
            return;
        mSlots[tail & (kCapacity - 1)] = update;
        mStagedTail = tail + 1;
    }
    // Audio thread: makes the staged updates visible.
    void publish() { mTail.store(mStagedTail, std::memory_order_release); }

    // Main thread: hands every published update to consume, in order.
    template <typename Consume>
    void drain(Consume&& consume)
    {
        uint32_t head = mHead.load(std::memory_order_relaxed);
        const uint32_t tail = mTail.load(std::memory_order_acquire);
        while (head != tail) {
            const Update update = mSlots[head & (kCapacity - 1)];
            ++head;
            mHead.store(head, std::memory_order_release);
            consume(update);
        }
    }

private:
    std::array<Update, kCapacity> mSlots{};
    uint32_t mStagedTail = 0;  // audio thread only
    std::atomic<uint32_t> mTail{0};
    std::atomic<uint32_t> mHead{0};
};
