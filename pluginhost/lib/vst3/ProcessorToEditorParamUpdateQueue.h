#pragma once

// ProcessorToEditorParamUpdateQueue: parameter values the audio thread learns (the engine's
// automation, program changes, MIDI controllers mapped to parameters, the plug-in's own output
// changes) on their way to the edit controller and, for values that started on the plug-in side,
// to the engine. The edit controller may only be called on the main thread, hence the hand-over.
//
// The queue keeps at most one value per parameter index per hand-over (the last push wins) and
// hands a whole set over at a time: pushes collect in the pending set; publish hands it over
// when the main thread has consumed the previous one; consume delivers it and releases it. Three
// forms by parameter count, picked by chooseParamUpdateQueue at every parameter-list build:
//   Small   up to 64 indexes: one 64-bit mask, entries inside the object.
//   Medium  up to 4096 indexes: a summary word over up to 64 mask words.
//   Slow    any count (used for 4096 parameters and more): vectors with room for every
//           parameter, reserved when the queue is reset, and each parameter's place in them.
// No form allocates, locks or calls the system on the audio thread.
//
// Threads: one producer, the audio thread processing the instance, calls push and publish; the
// main thread calls isPublished and consume, and reset / chooseParamUpdateQueue only while the
// producer is idle (the instance does not process during a parameter-list build).
//
// Small and Medium do not double-buffer the values: consume reads the entry array that push
// writes, so the main thread may see a value pushed after the hand-over (a newer value of a
// handed-over index; never a torn one, the entries are atomics of their own). The sets of
// indexes themselves are handed over under the published flag (release / acquire).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ProcessorToEditorParamUpdateQueue
{
public:
    // callback(context, plug-in index, normalized value, fromPlugin).
    using Callback = void (*)(void* context, int32_t index, double value, bool fromPlugin);

    virtual ~ProcessorToEditorParamUpdateQueue() = default;

    // The largest parameter count the form serves.
    virtual uint64_t capacity() const = 0;
    // Main thread, producer idle: prepares for indexes 0..count-1 and drops any hand-over.
    virtual void reset(int32_t count) = 0;
    // Audio thread. An index outside 0..count-1 is ignored (the producers skip ids without an
    // index; this guard keeps a wrong caller from writing outside the entries).
    virtual void push(int32_t index, double value, bool fromPlugin) = 0;
    // Audio thread: hands the pending set over unless the previous one waits to be consumed.
    virtual void publish() = 0;
    // Main thread: callback once per update of the handed-over set, then releases the set.
    // Nothing when no set is handed over.
    virtual void consume(void* context, Callback callback) = 0;

    // Main thread: a handed-over set waits (acquire).
    bool isPublished() const { return published.load(std::memory_order_acquire) != 0; }
    int32_t getCount() const { return count; }

protected:
    // 1 while a handed-over set waits for the main thread; written with exchanges only.
    std::atomic<int32_t> published{0};
    uint16_t count = 0;
};

// One parameter's latest value in the Small and Medium forms. The value is an atomic of its own
// (lock-free on every target we build for), so the main thread never reads a torn double.
struct ParamUpdateEntry
{
    std::atomic<double> value{0.0};
    std::atomic<bool> fromPlugin{false};
};

class SmallProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue
{
public:
    static constexpr uint64_t kCapacity = 64;

    uint64_t capacity() const override { return kCapacity; }
    void reset(int32_t count) override;
    void push(int32_t index, double value, bool fromPlugin) override;
    void publish() override;
    void consume(void* context, Callback callback) override;

private:
    ParamUpdateEntry entries[kCapacity];
    uint64_t pendingMask = 0;    // producer only
    uint64_t publishedMask = 0;  // written by publish while published is 0; read by consume
};

class MediumProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue
{
public:
    static constexpr uint64_t kCapacity = 4096;

    uint64_t capacity() const override { return kCapacity; }
    // Throws std::bad_alloc when the arrays cannot be allocated.
    void reset(int32_t count) override;
    void push(int32_t index, double value, bool fromPlugin) override;
    void publish() override;
    void consume(void* context, Callback callback) override;

    // Tests: the words of the pending set.
    uint16_t getWordCount() const { return wordCount; }
    uint64_t getPendingSummary() const { return pendingSummary; }
    uint64_t getPendingWord(int32_t word) const { return pendingWords[word]; }

private:
    uint16_t wordCount = 0;
    std::unique_ptr<ParamUpdateEntry[]> entries;
    std::unique_ptr<uint64_t[]> pendingWords;    // producer only
    std::unique_ptr<uint64_t[]> publishedWords;  // see publishedMask of the Small form
    uint64_t pendingSummary = 0;
    uint64_t publishedSummary = 0;
};

class SlowProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue
{
public:
    uint64_t capacity() const override { return ~uint64_t{0}; }
    void reset(int32_t count) override;
    void push(int32_t index, double value, bool fromPlugin) override;
    void publish() override;
    void consume(void* context, Callback callback) override;

private:
    struct Element
    {
        int32_t index;
        double value;
        bool fromPlugin;
    };
    int32_t limit = 0;               // the count, at most 0xFFFF
    std::vector<Element> pending;    // producer only, in the order of the first push
    std::vector<Element> handedOver; // whole elements: no shared entries in this form
    std::vector<int32_t> slotOf;     // producer only: each parameter's place in pending, or -1
};

// Main thread, producer idle: keeps queue (reset to n) when n fits its form well, else replaces
// it with the form for n (Small below 64, Medium below 4096, Slow below 262144, none above).
void chooseParamUpdateQueue(std::unique_ptr<ProcessorToEditorParamUpdateQueue>& queue, uint64_t n);
