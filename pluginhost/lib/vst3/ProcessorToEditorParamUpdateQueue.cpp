// The three forms of the processor-to-editor queue and the choice between them. See the header
// for the threads; the audio-thread members of Small and Medium allocate nothing.

#include "vst3/ProcessorToEditorParamUpdateQueue.h"

#include <algorithm>
#include <new>

namespace {

void store(ParamUpdateEntry& entry, double value, bool fromPlugin)
{
    // Both stores are relaxed: each field is atomic, so consume never reads a torn value, but the
    // two are not ordered with each other. The index sets get their ordering from published
    // instead.
    entry.value.store(value, std::memory_order_relaxed);
    entry.fromPlugin.store(fromPlugin, std::memory_order_relaxed);
}

// Every set bit of mask, lowest first.
template <typename Visit>
void forEachBit(uint64_t mask, Visit&& visit)
{
    while (mask != 0) {
        // ctz gives the position of the lowest set bit, and mask & (mask - 1) clears it, e.g. mask
        // 0b10100 visits 2, then 4, then stops at 0. The loop condition keeps ctz from ever seeing
        // 0.
        const int bit = __builtin_ctzll(mask);
        visit(bit);
        mask &= mask - 1;
    }
}

}  // namespace

// ---- Small -----------------------------------------------------------------------------------

void SmallProcessorToEditorParamUpdateQueue::reset(int32_t newCount)
{
    // A count above 64 is clamped to 64 and a negative one to 0, so push's range check never lets
    // an index past entries or past bit 63.
    count = static_cast<uint16_t>(std::clamp<int32_t>(newCount, 0, static_cast<int32_t>(kCapacity)));
    pendingMask = 0;
    publishedMask = 0;
    // The exchange drops any set still waiting. Its mask is cleared along with it.
    published.exchange(0, std::memory_order_acq_rel);
}

void SmallProcessorToEditorParamUpdateQueue::push(int32_t index, double value, bool fromPlugin)
{
    if (index < 0 || index >= count)
        return;
    store(entries[index], value, fromPlugin);
    // Repeated pushes to one index rewrite only its entry and set the same bit again, so the last
    // value wins and the index is delivered once.
    pendingMask |= uint64_t{1} << index;
}

void SmallProcessorToEditorParamUpdateQueue::publish()
{
    // While the previous set waits, pending keeps collecting and is handed over by a later
    // publish. An empty pending set is never handed over.
    if (published.load(std::memory_order_acquire) != 0 || pendingMask == 0)
        return;
    // publishedMask is written before the acq_rel exchange sets the flag, so the main thread's
    // acquire load that sees 1 also sees this mask.
    publishedMask = pendingMask;
    pendingMask = 0;
    published.exchange(1, std::memory_order_acq_rel);
}

void SmallProcessorToEditorParamUpdateQueue::consume(void* context, Callback callback)
{
    if (published.load(std::memory_order_acquire) == 0)
        return;
    forEachBit(publishedMask, [&](int bit) {
        const ParamUpdateEntry& entry = entries[bit];
        callback(context, bit, entry.value.load(std::memory_order_relaxed),
                 entry.fromPlugin.load(std::memory_order_relaxed));
    });
    // Clearing the flag comes last: until then publish returns early and cannot overwrite
    // publishedMask while it is being walked.
    published.exchange(0, std::memory_order_acq_rel);
}

// ---- Medium ----------------------------------------------------------------------------------

void MediumProcessorToEditorParamUpdateQueue::reset(int32_t newCount)
{
    const int32_t n = std::clamp<int32_t>(newCount, 0, static_cast<int32_t>(kCapacity));
    // A count of 0 frees the arrays. push then refuses every index, and publish finds the summary
    // empty, so no null array is touched.
    if (n == 0) {
        entries.reset();
        pendingWords.reset();
        publishedWords.reset();
        count = 0;
        wordCount = 0;
        pendingSummary = 0;
        publishedSummary = 0;
        published.exchange(0, std::memory_order_acq_rel);
        return;
    }
    // One mask word covers each 64 indexes, rounded up, e.g. 100 parameters need 2 words and 4096
    // need 64, which fills the 64-bit summary exactly.
    const uint16_t words = static_cast<uint16_t>((n + 63) / 64);
    // new[] throws std::bad_alloc itself; the old arrays stay until all three were made.
    std::unique_ptr<ParamUpdateEntry[]> newEntries(new ParamUpdateEntry[static_cast<size_t>(n)]);
    // The trailing () zero-fills both word arrays, so no index starts out pending or published.
    std::unique_ptr<uint64_t[]> newPending(new uint64_t[words]());
    std::unique_ptr<uint64_t[]> newPublished(new uint64_t[words]());
    entries = std::move(newEntries);
    pendingWords = std::move(newPending);
    publishedWords = std::move(newPublished);
    count = static_cast<uint16_t>(n);
    wordCount = words;
    pendingSummary = 0;
    publishedSummary = 0;
    published.exchange(0, std::memory_order_acq_rel);
}

void MediumProcessorToEditorParamUpdateQueue::push(int32_t index, double value, bool fromPlugin)
{
    if (index < 0 || index >= count)
        return;
    store(entries[index], value, fromPlugin);
    const int32_t word = index / 64;
    // For example, index 130 sets bit 2 of word 2 and bit 2 of the summary.
    pendingWords[word] |= uint64_t{1} << (index % 64);
    pendingSummary |= uint64_t{1} << word;
}

void MediumProcessorToEditorParamUpdateQueue::publish()
{
    if (published.load(std::memory_order_acquire) != 0 || pendingSummary == 0)
        return;
    // The words consumed last time become the new pending words, emptied here.
    std::swap(pendingWords, publishedWords);
    publishedSummary = pendingSummary;
    pendingSummary = 0;
    // All wordCount words are cleared, not only those the old summary named, because consume
    // leaves its bits in place.
    std::fill(pendingWords.get(), pendingWords.get() + wordCount, uint64_t{0});
    published.exchange(1, std::memory_order_acq_rel);
}

void MediumProcessorToEditorParamUpdateQueue::consume(void* context, Callback callback)
{
    if (published.load(std::memory_order_acquire) == 0)
        return;
    // The summary names only the words that have a bit set, so consume skips the empty ones. Each
    // index is rebuilt as word * 64 + bit and delivered in ascending order.
    forEachBit(publishedSummary, [&](int word) {
        const uint64_t bits = publishedWords[word];
        forEachBit(bits, [&](int bit) {
            const int32_t index = word * 64 + bit;
            const ParamUpdateEntry& entry = entries[index];
            callback(context, index, entry.value.load(std::memory_order_relaxed),
                     entry.fromPlugin.load(std::memory_order_relaxed));
        });
    });
    published.exchange(0, std::memory_order_acq_rel);
}

// ---- Slow ------------------------------------------------------------------------------------

void SlowProcessorToEditorParamUpdateQueue::reset(int32_t newCount)
{
    // Indexes stop at 0xFFFF (the host scans at most 65535 parameters): the sets are reserved
    // for that many at the most.
    limit = std::clamp<int32_t>(newCount, 0, 0xFFFF);
    count = static_cast<uint16_t>(limit);
    pending.clear();
    handedOver.clear();
    // Room for every parameter once in each set, and each parameter's place in the pending
    // set: a push on the audio thread neither allocates nor searches.
    pending.reserve(static_cast<size_t>(limit));
    handedOver.reserve(static_cast<size_t>(limit));
    // Every slot starts at -1: no parameter has a place in pending yet.
    slotOf.assign(static_cast<size_t>(limit), -1);
    published.exchange(0, std::memory_order_acq_rel);
}

void SlowProcessorToEditorParamUpdateQueue::push(int32_t index, double value, bool fromPlugin)
{
    if (index < 0 || index >= limit)
        return;
    int32_t& slot = slotOf[static_cast<size_t>(index)];
    // A parameter that is already pending is updated in place, so pending holds each index once
    // and keeps the order of the first pushes.
    if (slot >= 0) {
        Element& element = pending[static_cast<size_t>(slot)];
        element.value = value;
        element.fromPlugin = fromPlugin;
        return;
    }
    // The place is recorded before push_back. push_back cannot reallocate, because reset reserved
    // limit elements and each index enters at most once per set.
    slot = static_cast<int32_t>(pending.size());
    pending.push_back({index, value, fromPlugin});
}

void SlowProcessorToEditorParamUpdateQueue::publish()
{
    if (published.load(std::memory_order_acquire) != 0 || pending.empty())
        return;
    // Every slot is reset before the swap, so the next push of any index starts a new element in
    // the emptied set.
    for (const Element& element : pending)
        slotOf[static_cast<size_t>(element.index)] = -1;
    // The swap hands the elements over without copying them. Both vectors were reserved for limit
    // elements by reset, so either storage serves as the next pending set.
    pending.swap(handedOver);
    pending.clear();  // keeps the storage of the set consumed last time
    published.exchange(1, std::memory_order_acq_rel);
}

void SlowProcessorToEditorParamUpdateQueue::consume(void* context, Callback callback)
{
    if (published.load(std::memory_order_acquire) == 0)
        return;
    // The elements carry their own values, so consume delivers exactly the values as of publish,
    // which Small and Medium do not.
    for (const Element& element : handedOver)
        callback(context, element.index, element.value, element.fromPlugin);
    published.exchange(0, std::memory_order_acq_rel);
}

// ---- Choice ----------------------------------------------------------------------------------

void chooseParamUpdateQueue(std::unique_ptr<ProcessorToEditorParamUpdateQueue>& queue, uint64_t n)
{
    if (queue) {
        const uint64_t capacity = queue->capacity();
        // An existing queue is kept while n lies between one 64th of its capacity and the capacity
        // itself, e.g. a Medium queue is kept for 64 to 4096 parameters and replaced for 63.
        if (n <= capacity && n >= capacity / 64) {
            queue->reset(static_cast<int32_t>(n));
            return;
        }
    }
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> made;
    // A fresh choice uses strict bounds: 63 parameters get Small, 64 get Medium, and 4096 get
    // Slow.
    if (n < SmallProcessorToEditorParamUpdateQueue::kCapacity)
        made = std::make_unique<SmallProcessorToEditorParamUpdateQueue>();
    else if (n < MediumProcessorToEditorParamUpdateQueue::kCapacity)
        made = std::make_unique<MediumProcessorToEditorParamUpdateQueue>();
    else if (n < 262144)
        made = std::make_unique<SlowProcessorToEditorParamUpdateQueue>();
    // Above the last bound nothing is made, and queue becomes null, which drops any earlier queue.
    if (made)
        made->reset(static_cast<int32_t>(n));
    queue = std::move(made);
}
