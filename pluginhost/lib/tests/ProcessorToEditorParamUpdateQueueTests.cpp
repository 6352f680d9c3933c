// The three forms of the processor-to-editor queue and the choice between them: the last push of
// an index wins, whole sets are handed over once consumed, delivery order per form, the Medium
// form's words, the keep-or-replace table of chooseParamUpdateQueue, indexes outside the count,
// no allocation while pushing and publishing in any form, and a producer and a consumer
// on two threads (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocationProbe.h"
#include "vst3/ProcessorToEditorParamUpdateQueue.h"

namespace zelvor_test {
namespace {

// Tests build a queue of each form with make, which resets it to a parameter count, push index,
// value and flag triples on the producer side, publish to hand the pending set over, and drain it
// with consumeAll. consumeAll turns each callback into a Delivered record, kept in arrival order.
// isPublished tells whether a handed-over set is waiting, and consuming clears it. The Medium form
// is also checked through its word and summary accessors. chooseParamUpdateQueue is checked
// against a table of starting forms and counts, and push and publish are checked for heap use and
// for ordering across two threads.
struct Delivered
{
    int32_t index;
    double value;
    bool fromPlugin;
    bool operator==(const Delivered& other) const
    {
        // Doubles are compared exactly because delivered values are expected to arrive unchanged.
        // 0.1 * 4 equals the literal 0.4 exactly, since multiplying by four is exact in binary.
        return index == other.index && value == other.value && fromPlugin == other.fromPlugin;
    }
};

// gtest finds this overload by argument lookup and uses it to print Delivered values in failure
// messages.
void PrintTo(const Delivered& d, std::ostream* out)
{
    *out << "{" << d.index << ", " << d.value << ", " << d.fromPlugin << "}";
}

std::vector<Delivered> consumeAll(ProcessorToEditorParamUpdateQueue& queue)
{
    std::vector<Delivered> out;
    // The callback captures nothing. The vector reaches it through the context pointer, which it
    // casts back before appending.
    queue.consume(&out, [](void* context, int32_t index, double value, bool fromPlugin) {
        static_cast<std::vector<Delivered>*>(context)->push_back({index, value, fromPlugin});
    });
    return out;
}

enum class Form
{
    Small,
    Medium,
    Slow
};

std::unique_ptr<ProcessorToEditorParamUpdateQueue> make(Form form, int32_t count)
{
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue;
    switch (form) {
    case Form::Small:
        queue = std::make_unique<SmallProcessorToEditorParamUpdateQueue>();
        break;
    case Form::Medium:
        queue = std::make_unique<MediumProcessorToEditorParamUpdateQueue>();
        break;
    case Form::Slow:
        queue = std::make_unique<SlowProcessorToEditorParamUpdateQueue>();
        break;
    }
    // Every test relies on reset running before any push: the count it sets bounds the indexes
    // that push accepts.
    queue->reset(count);
    return queue;
}

class QueueForms : public testing::TestWithParam<Form>
{
};

// Index 9 receives 0.0, 0.1, 0.2, 0.3 and 0.4 with flags true, false, true, false, true, so only
// {9, 0.4, true} may arrive. Slow puts 9 first because it was pushed before 3. The other forms
// ascend, so 3 comes first.
TEST_P(QueueForms, AnIndexPushedFiveTimesArrivesOnceWithItsLastValueAndFlag)
{
    auto queue = make(GetParam(), 64);
    for (int i = 0; i < 5; ++i)
        queue->push(9, 0.1 * i, i % 2 == 0);
    queue->push(3, 0.5, false);
    queue->publish();
    EXPECT_TRUE(queue->isPublished());
    const std::vector<Delivered> got = consumeAll(*queue);
    const std::vector<Delivered> expected = GetParam() == Form::Slow
                                                ? std::vector<Delivered>{{9, 0.4, true}, {3, 0.5, false}}
                                                : std::vector<Delivered>{{3, 0.5, false}, {9, 0.4, true}};
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(queue->isPublished());
    // A second consume after the set was taken must deliver nothing.
    EXPECT_TRUE(consumeAll(*queue).empty()) << "a set is delivered once";
}

TEST_P(QueueForms, ASetWaitingForTheMainThreadIsNotReplacedAndNewPushesWaitForTheNextPublish)
{
    auto queue = make(GetParam(), 64);
    queue->publish();
    // Publishing with nothing pending must leave isPublished false.
    EXPECT_FALSE(queue->isPublished()) << "nothing pending: nothing handed over";
    queue->push(1, 0.25, false);
    queue->publish();
    queue->push(2, 0.75, true);
    // This publish finds set 1 still unconsumed, so index 2 stays pending until the publish after
    // the first consume.
    queue->publish();  // the first set still waits
    EXPECT_TRUE(queue->isPublished());
    EXPECT_EQ(consumeAll(*queue), (std::vector<Delivered>{{1, 0.25, false}}));
    queue->publish();
    EXPECT_EQ(consumeAll(*queue), (std::vector<Delivered>{{2, 0.75, true}}));
}

TEST_P(QueueForms, IndexesOutsideTheCountAreIgnoredAndResetDropsAHandOver)
{
    // Count 10 admits only indexes 0 to 9. -1, 10, 64 (the Small form's capacity) and 5000 are all
    // dropped, so the first publish hands nothing over.
    auto queue = make(GetParam(), 10);
    queue->push(-1, 0.5, false);
    queue->push(10, 0.5, false);
    queue->push(64, 0.5, false);
    queue->push(5000, 0.5, false);
    queue->publish();
    EXPECT_FALSE(queue->isPublished());
    queue->push(9, 1.0, false);
    queue->publish();
    // Index 9 was handed over, but the reset discards the waiting set before it is consumed.
    queue->reset(10);
    EXPECT_FALSE(queue->isPublished());
    EXPECT_TRUE(consumeAll(*queue).empty());
}

TEST_P(QueueForms, DeliveryOrder)
{
    auto queue = make(GetParam(), 64);
    for (int32_t index : {40, 2, 63, 0, 17})
        queue->push(index, index / 100.0, false);
    queue->publish();
    std::vector<int32_t> order;
    for (const Delivered& d : consumeAll(*queue))
        order.push_back(d.index);
    // Small and Medium ascend; Slow keeps the order of the first push.
    const std::vector<int32_t> expected =
        GetParam() == Form::Slow ? std::vector<int32_t>{40, 2, 63, 0, 17} : std::vector<int32_t>{0, 2, 17, 40, 63};
    EXPECT_EQ(order, expected);
}

// The name generator gives each instantiation a readable suffix instead of a number.
INSTANTIATE_TEST_SUITE_P(AllForms, QueueForms, testing::Values(Form::Small, Form::Medium, Form::Slow),
                         [](const testing::TestParamInfo<Form>& info) {
                             return std::string(info.param == Form::Small    ? "Small"
                                                : info.param == Form::Medium ? "Medium"
                                                                             : "Slow");
                         });

TEST(MediumQueue, WordsAndSummaryFollowTheIndexes)
{
    MediumProcessorToEditorParamUpdateQueue queue;
    // 130 indexes need three 64-bit words. Index 129 lies in word 129 / 64 = 2 at bit 129 % 64 =
    // 1, and summary bit 2 marks word 2 as non-empty.
    queue.reset(130);
    EXPECT_EQ(queue.getWordCount(), 3);
    queue.push(129, 0.5, false);
    EXPECT_EQ(queue.getPendingWord(2), uint64_t{1} << 1);
    EXPECT_EQ(queue.getPendingSummary(), uint64_t{1} << 2);
    // 4096 indexes need 64 words. Indexes 0, 64 and 4095 fall in words 0, 1 and 63, which gives
    // summary bits 0, 1 and 63.
    queue.reset(4096);
    EXPECT_EQ(queue.getWordCount(), 64);
    for (int32_t index : {0, 64, 4095})
        queue.push(index, index / 4096.0, true);
    EXPECT_EQ(queue.getPendingSummary(), (uint64_t{1} << 0) | (uint64_t{1} << 1) | (uint64_t{1} << 63));
    queue.publish();
    // After publish, the pending summary and words read as empty, because the published set no
    // longer sits in the pending words.
    EXPECT_EQ(queue.getPendingSummary(), 0u);
    EXPECT_EQ(queue.getPendingWord(63), 0u) << "the new pending words are empty";
    std::vector<int32_t> indexes;
    for (const Delivered& d : consumeAll(queue))
        indexes.push_back(d.index);
    // Delivery walks the words in ascending order, so the indexes come out sorted.
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 64, 4095}));
    // The words delivered become the pending words of the next publish, emptied then.
    queue.push(5, 0.5, false);
    queue.publish();
    EXPECT_EQ(consumeAll(queue), (std::vector<Delivered>{{5, 0.5, false}}));
    queue.reset(0);
    // reset(0) leaves no words, so even index 0 is outside the count.
    EXPECT_EQ(queue.getWordCount(), 0);
    queue.push(0, 0.5, false);  // no entries any more: ignored
    queue.publish();
    EXPECT_FALSE(queue.isPublished());
}

// chooseParamUpdateQueue: the outcome by the current form and the parameter count.
TEST(ChooseParamUpdateQueue, KeepsOrReplacesByForm)
{
    enum Outcome
    {
        NewSmall,
        NewMedium,
        NewSlow,
        Kept
    };
    struct Case
    {
        int current;  // -1 none, else a Form
        uint64_t n;
        Outcome outcome;
    };
    // No starting queue: counts 0 to 63 give Small, 64 to 4095 give Medium, and 4096 or more give
    // Slow. A Small queue is kept for 1 to 64, and a Medium queue for 64 to 4096. A starting Slow
    // queue is replaced in every row, by a new Slow one at 4096 and above. Count 0 always yields a
    // new Small queue.
    const Case cases[] = {
        {-1, 0, NewSmall},       {-1, 63, NewSmall},       {-1, 64, NewMedium},     {-1, 4095, NewMedium},
        {-1, 4096, NewSlow},     {-1, 65535, NewSlow},     {0, 0, NewSmall},        {0, 1, Kept},
        {0, 64, Kept},           {0, 65, NewMedium},       {0, 4096, NewSlow},      {1, 0, NewSmall},
        {1, 63, NewSmall},       {1, 64, Kept},            {1, 4095, Kept},         {1, 4096, Kept},
        {1, 4097, NewSlow},      {2, 0, NewSmall},         {2, 63, NewSmall},       {2, 64, NewMedium},
        {2, 4096, NewSlow},      {2, 65535, NewSlow},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue;
        if (c.current >= 0)
            queue = make(static_cast<Form>(c.current), 10);
        const ProcessorToEditorParamUpdateQueue* before = queue.get();
        chooseParamUpdateQueue(queue, c.n);
        ASSERT_NE(queue, nullptr);
        const std::string what = std::to_string(c.current) + " -> " + std::to_string(c.n);
        // Whatever the outcome, the queue must end up reset to n, capped at 0xFFFF.
        EXPECT_EQ(queue->getCount(), static_cast<int32_t>(std::min<uint64_t>(c.n, 0xFFFF))) << what;
        switch (c.outcome) {
        case Kept:
            // Kept means the very same object, checked by pointer.
            EXPECT_EQ(queue.get(), before) << what;
            break;
        case NewSmall:
            EXPECT_NE(queue.get(), before) << what;
            // Capacity identifies the form of a new queue: 64 for Small, 4096 for Medium and all
            // ones for Slow.
            EXPECT_EQ(queue->capacity(), 64u) << what;
            break;
        case NewMedium:
            EXPECT_NE(queue.get(), before) << what;
            EXPECT_EQ(queue->capacity(), 4096u) << what;
            break;
        case NewSlow:
            EXPECT_NE(queue.get(), before) << what;
            EXPECT_EQ(queue->capacity(), ~uint64_t{0}) << what;
            break;
        }
    }
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> none;
    // With no queue and a count of 262144, above the 0xFFFF cap, the pointer is expected to stay
    // null.
    chooseParamUpdateQueue(none, 262144);
    EXPECT_EQ(none, nullptr);
}

// No form allocates on the producer's side (the audio thread), the vector form included: its
// room is reserved when the queue is reset.
TEST(QueueAllocation, EveryFormPushesAndPublishesWithoutTheHeap)
{
    for (Form form : {Form::Small, Form::Medium, Form::Slow}) {
        // Small and Medium are filled to their capacities. Slow gets 8192, a size its reserved
        // room is expected to cover.
        auto queue = make(form, form == Form::Small ? 64 : form == Form::Medium ? 4096 : 8192);
        // The SIZE_MAX starting value makes the check fail if the thread never stores its count.
        std::size_t allocations = SIZE_MAX;
        std::thread producer([&] {
            // Only allocations on the producer thread are counted. The reset inside make ran
            // earlier on the main thread, so only push and publish are measured.
            wire_test::AllocationProbe::countAllocationsOnThisThread();
            const std::size_t before = wire_test::AllocationProbe::countedAllocations();
            for (int round = 0; round < 100; ++round) {
                // Each round pushes every seventh index and then publishes, which exercises merges
                // and hand-overs alike.
                for (int32_t i = 0; i < queue->getCount(); i += 7)
                    queue->push(i, round / 100.0, round % 2 == 0);
                queue->publish();
            }
            allocations = wire_test::AllocationProbe::countedAllocations() - before;
        });
        // Joining before the check also makes the thread's write to allocations visible here.
        producer.join();
        EXPECT_EQ(allocations, 0u);
    }
}

// One producer publishing while the main thread consumes: every index arrives, the values of an
// index never go back in time, and the last value of each index is delivered at the end.
TEST(QueueThreads, AProducerAndAConsumerHandOverEverySetWithoutRaces)
{
    for (Form form : {Form::Small, Form::Medium, Form::Slow}) {
        constexpr int32_t kCount = 48;
        constexpr int kRounds = 2000;
        auto queue = make(form, kCount);
        std::atomic<bool> done{false};
        std::thread producer([&] {
            for (int round = 1; round <= kRounds; ++round) {
                // Round r pushes the indexes i with i % 3 == r % 3, using the value r. Each index
                // therefore changes every third round, and its values only rise.
                for (int32_t i = round % 3; i < kCount; i += 3)
                    queue->push(i, round, false);
                queue->publish();
            }
            done.store(true, std::memory_order_release);
        });
        std::vector<double> last(kCount, 0.0);
        bool backwards = false;
        // take drains only a waiting set. A delivered value below the last one seen for its index
        // marks the run as going backwards.
        auto take = [&] {
            if (!queue->isPublished())
                return;
            for (const Delivered& d : consumeAll(*queue)) {
                if (d.value < last[static_cast<size_t>(d.index)])
                    backwards = true;
                last[static_cast<size_t>(d.index)] = d.value;
            }
        };
        while (!done.load(std::memory_order_acquire))
            take();
        producer.join();
        // After the join, take first drains the set that was waiting. The extra publish then hands
        // over what was pushed meanwhile, and the final take drains that.
        take();
        queue->publish();  // what was pushed while the last set waited
        take();
        EXPECT_FALSE(backwards);
        for (int32_t i = 0; i < kCount; ++i) {
            // The last round that pushed i.
            int round = kRounds;
            // For i = 0 the loop steps from 2000 (2000 % 3 == 2) down to 1998. Index 1 gets 1999
            // and index 2 gets 2000.
            while (round % 3 != i % 3)
                --round;
            EXPECT_EQ(last[static_cast<size_t>(i)], round) << "index " << i;
        }
    }
}

}  // namespace
}  // namespace zelvor_test
