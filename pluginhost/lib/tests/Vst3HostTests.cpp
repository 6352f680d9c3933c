// The VST 3 host object (Vst3Host) as a plug-in meets it: its interface table, the guarded edit
// path on the main thread and from plug-in threads, the restart flags, the resize checks, the
// answers after the instance has gone, channel context information in both directions, and the
// messages and attribute lists it hands out, including hostile sizes. Real instances of the
// project's test bundle (the gain, and the host-object classes that call the host themselves).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "host/PluginHost.h"
#include "plugin/PluginInstance.h"
#include "plugin/StateChangeFlags.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/Vst3ProcessFixture.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3PluginInstance.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
namespace modes = vst3_test_plugin;
using namespace Steinberg;
using namespace Steinberg::Vst;

using Notifications = std::vector<SmartPtr<PluginHostNotification>>;

// Exercises the host side that a VST 3 plug-in talks to. Vst3AttributeList and Vst3Message are
// tested alone, including their bounds on sizes, keys and entry counts. Vst3HostTest opens a
// Vst3ProcessFixture on a class of the test bundle and keeps its Vst3Host. Each open first drops
// the previous fixture, then discards the notifications and misbehaviour reports from loading, so
// a check sees only what its own calls send. Calls from plug-in threads take effect only when
// runPostedWork runs. ofType picks the notifications of one type by dynamic_cast, keeping their
// order.
template <typename N>
std::vector<N*> ofType(const Notifications& notifications)
{
    std::vector<N*> found;
    for (const auto& n : notifications)
        if (auto* typed = dynamic_cast<N*>(n.get()))
            found.push_back(typed);
    return found;
}

// A TUID copy of an id, for the operations that take a writable one.
struct TuidCopy
{
    // TUID is a char array, which a function cannot return by value; the wrapper lets tuidOf hand
    // one back for calls that take a writable TUID.
    TUID value;
};

TuidCopy tuidOf(const FUID& id)
{
    TuidCopy copy;
    id.toTUID(copy.value);
    return copy;
}

// Waits (with a deadline) until the counter reaches at least wanted.
bool waitForCount(const std::atomic<int32_t>& counter, int32_t wanted)
{
    // A 20-second deadline turns a plug-in thread that never finishes into a false result instead
    // of a hung run; the 1 ms sleep keeps the poll from spinning.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter.load() < wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ==== Attribute lists and messages ===============================================================

class Vst3AttributeListTest : public testing::Test
{
protected:
    void TearDown() override { list->release(); }
    // A new list for each test, given up through release in TearDown rather than delete.
    Vst3AttributeList* list = new Vst3AttributeList;
};

TEST_F(Vst3AttributeListTest, AValueOfAnotherTypeIsInvalidAndASetReplacesWhateverTypeWasThere)
{
    // Both outputs start at -1, so a failing get can be seen to leave them alone.
    int64 integer = -1;
    double real = -1;
    EXPECT_EQ(kResultFalse, list->getInt("k", integer)) << "never set";
    EXPECT_EQ(-1, integer);
    ASSERT_EQ(kResultOk, list->setInt("k", 5));
    EXPECT_EQ(kInvalidArgument, list->getFloat("k", real));
    EXPECT_EQ(-1, real) << "outputs untouched";
    EXPECT_EQ(kResultOk, list->getInt("k", integer));
    EXPECT_EQ(5, integer);
    // A set of another type replaces the entry under the same key, so the old integer can no
    // longer be read.
    ASSERT_EQ(kResultOk, list->setFloat("k", 1.5));
    EXPECT_EQ(kInvalidArgument, list->getInt("k", integer));
    EXPECT_EQ(kResultOk, list->getFloat("k", real));
    EXPECT_EQ(1.5, real);
    const void* data = nullptr;
    uint32 size = 7;
    EXPECT_EQ(kInvalidArgument, list->getBinary("k", data, size));
    // A null pointer with size 0 is accepted as empty binary; after three types the key is still
    // one entry.
    ASSERT_EQ(kResultOk, list->setBinary("k", nullptr, 0));
    EXPECT_EQ(kResultOk, list->getBinary("k", data, size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(1u, list->getEntryCount());
}

TEST_F(Vst3AttributeListTest, GetStringCopiesWhatTheBufferHoldsAndAlwaysTerminates)
{
    const std::u16string stored = u"0123456789";
    ASSERT_EQ(kResultOk, list->setString("text", reinterpret_cast<const TChar*>(stored.c_str())));
    struct Case
    {
        uint32 bytes;
        tresult result;
        std::u16string expected;  // empty with kResultOk: nothing written
    };
    // Sizes are in bytes, two per TChar. 12 bytes is 6 units: 5 characters plus the terminator. 2
    // bytes holds only the terminator. 1 and 0 hold no unit, so nothing is written, yet kResultOk
    // comes back.
    const Case cases[] = {{12, kResultOk, u"01234"}, {1, kResultOk, u""}, {0, kResultOk, u""},
                          {100, kResultOk, u"0123456789"}, {2, kResultOk, u""}};
    for (const Case& c : cases) {
        std::vector<TChar> buffer(64, u'#');
        EXPECT_EQ(c.result, list->getString("text", buffer.data(), c.bytes)) << c.bytes;
        if (c.bytes < 2) {
            EXPECT_EQ(u'#', buffer[0]) << c.bytes << ": written";
            continue;
        }
        EXPECT_EQ(c.expected, std::u16string(reinterpret_cast<const char16_t*>(buffer.data()))) << c.bytes;
        // With 100 bytes there is room for 50 units, but only 11 are written; the one after the
        // terminator must still be '#'.
        EXPECT_EQ(u'#', buffer[c.expected.size() + 1]) << c.bytes << ": written past the terminator";
    }
    TChar buffer[8];
    EXPECT_EQ(kResultFalse, list->getString("absent", buffer, sizeof(buffer)));
    // A null string is stored as empty and reads back as a lone terminator.
    ASSERT_EQ(kResultOk, list->setString("empty", nullptr));
    buffer[0] = u'#';
    EXPECT_EQ(kResultOk, list->getString("empty", buffer, sizeof(buffer)));
    EXPECT_EQ(0, buffer[0]);
}

TEST_F(Vst3AttributeListTest, HostileSizesAreRefusedWithoutReadingOrAllocatingBeyondTheBounds)
{
    // A size far beyond the bound with a pointer to a few bytes: refused before any byte is
    // read (the address sanitizer would catch the read).
    const uint8_t few[4] = {1, 2, 3, 4};
    EXPECT_EQ(kResultFalse, list->setBinary("big", few, 0xFFFFFFFFu));
    EXPECT_EQ(kResultFalse, list->setBinary("null", nullptr, 16));
    // A text without a terminator within the bound: refused after reading bound + 1 units.
    std::vector<TChar> unterminated(Vst3AttributeList::kMaxStringUnits + 1, u'x');
    // kMaxStringUnits + 1 units with no zero are refused. With the zero moved into the last unit,
    // exactly kMaxStringUnits characters remain, and these are kept.
    EXPECT_EQ(kResultFalse, list->setString("long", unterminated.data()));
    unterminated.back() = 0;
    EXPECT_EQ(kResultOk, list->setString("long", unterminated.data())) << "exactly the bound is kept";
    // A key without a terminator within the bound.
    std::string longKey(Vst3AttributeList::kMaxKeyBytes + 1, 'k');
    // A key of kMaxKeyBytes + 1 characters is refused for set and for get alike.
    EXPECT_EQ(kResultFalse, list->setInt(longKey.c_str(), 1));
    int64 integer = 0;
    EXPECT_EQ(kResultFalse, list->getInt(longKey.c_str(), integer));
    // The entry count is bounded; existing keys still take new values.
    for (size_t i = list->getEntryCount(); i < Vst3AttributeList::kMaxEntries; ++i)
        ASSERT_EQ(kResultOk, list->setInt(("key" + std::to_string(i)).c_str(), 1));
    // The loop filled the list from its current count (1, from long) up to kMaxEntries, so a new
    // key is refused. key10 already exists, so it can still be overwritten.
    EXPECT_EQ(kResultFalse, list->setInt("one too many", 1));
    EXPECT_EQ(kResultOk, list->setInt("key10", 2));
    EXPECT_EQ(kResultOk, list->getInt("key10", integer));
    EXPECT_EQ(2, integer);
    EXPECT_EQ(Vst3AttributeList::kMaxEntries, list->getEntryCount());
}

TEST_F(Vst3AttributeListTest, StringWithLengthCountsUtf16UnitsAndNullIdsAreTheEmptyKey)
{
    // U+1F600 takes two UTF-16 units, so a, the emoji and b count as 4; an empty String stores
    // length 0.
    list->setStringWithLength("name", "name length", String(u"a\U0001F600b"));
    int64 length = 0;
    EXPECT_EQ(kResultOk, list->getInt("name length", length));
    EXPECT_EQ(4, length);
    TChar buffer[16] = {};
    EXPECT_EQ(kResultOk, list->getString("name", buffer, sizeof(buffer)));
    EXPECT_EQ(std::u16string(u"a\U0001F600b"), std::u16string(reinterpret_cast<const char16_t*>(buffer)));
    list->setStringWithLength("empty", "empty length", String());
    EXPECT_EQ(kResultOk, list->getInt("empty length", length));
    EXPECT_EQ(0, length);
    // A null key is taken as the empty key, so getInt("") finds it.
    ASSERT_EQ(kResultOk, list->setInt(nullptr, 9));
    EXPECT_EQ(kResultOk, list->getInt("", length));
    EXPECT_EQ(9, length);
}

TEST(Vst3MessageTest, IdAttributesReferencesAndInterfaces)
{
    auto* message = new Vst3Message;
    ASSERT_NE(nullptr, message->getMessageID());
    // A new message's id is an empty string, not null.
    EXPECT_STREQ("", message->getMessageID());
    message->setMessageID("ping");
    EXPECT_STREQ("ping", message->getMessageID());
    // The source and destination of the copy are the same buffer, and ping must survive it.
    message->setMessageID(message->getMessageID());
    EXPECT_STREQ("ping", message->getMessageID()) << "its own id given back";
    message->setMessageID(nullptr);
    EXPECT_STREQ("", message->getMessageID());
    std::string longId(5000, 'i');
    message->setMessageID(longId.c_str());
    // A 5000-character id is cut to kMaxKeyBytes characters.
    EXPECT_EQ(Vst3AttributeList::kMaxKeyBytes, std::strlen(message->getMessageID()));
    IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(nullptr, attributes);
    EXPECT_EQ(attributes, message->getAttributes());
    attributes->setInt("n", 1);  // destroyed with the message (the leak checker watches)

    void* answer = nullptr;
    EXPECT_EQ(kResultOk, message->queryInterface(tuidOf(IMessage::iid).value, &answer));
    EXPECT_EQ(static_cast<IMessage*>(message), answer);
    // A message is not an attribute list; the refused query also nulls the answer.
    EXPECT_EQ(kNoInterface, message->queryInterface(tuidOf(IAttributeList::iid).value, &answer));
    EXPECT_EQ(nullptr, answer);
    EXPECT_EQ(kResultOk, attributes->queryInterface(tuidOf(FUnknown::iid).value, &answer));
    EXPECT_EQ(1u, attributes->release()) << "the message keeps its own";
    EXPECT_EQ(1u, message->release()) << "queryInterface added one";
    EXPECT_EQ(0u, message->release());
}

// ==== The host object on a real instance ==========================================================

class Vst3HostTest : public testing::Test
{
protected:
    // Rebuilds the fixture for classId and takes the host object and the bundle's observation
    // block from it. It then drains what loading sent, so each test starts with no notifications
    // and no reports.
    void open(const char* classId)
    {
        fixture.reset();  // one fixture at a time: it owns the process-wide audio contexts
        fixture = std::make_unique<Vst3ProcessFixture>(ZELVOR_TEST_VST3_PLUGIN_PATH, classId);
        host = fixture->instance().getVst3Host();
        observed = fixture->observations();
        fixture->takeNotifications();
        fixture->takeMisbehaviours();
    }
    // Most tests run on the gain class; tests that need the host-object classes call open again.
    void SetUp() override { open(modes::kGainId); }

    Notifications take() { return fixture->takeNotifications(); }
    // The notifications since the last take, kept until the next call (for pointers into them).
    const Notifications& takeKept()
    {
        kept = take();
        return kept;
    }

    std::unique_ptr<Vst3ProcessFixture> fixture;
    Vst3Host* host = nullptr;
    modes::Observations* observed = nullptr;
    Notifications kept;
};

TEST_F(Vst3HostTest, QueryInterfaceAnswersItsTableAndInterfaceSupportAgrees)
{
    const FUID answered[] = {IPlugInterfaceSupport::iid, IComponentHandler::iid, IComponentHandler2::iid,
                             IComponentHandler3::iid, IHostApplication::iid, Presonus::IContextInfoProvider::iid,
                             Presonus::IContextInfoProvider2::iid, Presonus::IContextInfoProvider3::iid,
                             FUnknown::iid, IPlugFrame::iid, IAttributeList::iid};
    for (const FUID& id : answered) {
        void* object = nullptr;
        // Each listed interface is answered, and isPlugInterfaceSupported agrees for the same id.
        EXPECT_EQ(kResultOk, host->queryInterface(tuidOf(id).value, &object));
        ASSERT_NE(nullptr, object);
        // Gives back the reference the query added.
        static_cast<FUnknown*>(object)->release();
        EXPECT_EQ(kResultOk, host->isPlugInterfaceSupported(tuidOf(id).value));
    }
    const FUID refused[] = {zelvor::vst3::ITransportControl::iid, IMessage::iid, IEditController::iid};
    for (const FUID& id : refused) {
        // Starting at 1 shows that a refusal writes null rather than leaving the pointer as it
        // was.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(kNoInterface, host->queryInterface(tuidOf(id).value, &object));
        EXPECT_EQ(nullptr, object);
        EXPECT_EQ(kResultFalse, host->isPlugInterfaceSupported(tuidOf(id).value));
    }
    // The shared list: the same object every time, counted on the list, not on the host.
    const uint32 references = host->getReferenceCount();
    void* first = nullptr;
    void* second = nullptr;
    host->queryInterface(tuidOf(IAttributeList::iid).value, &first);
    host->queryInterface(tuidOf(IAttributeList::iid).value, &second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, static_cast<IAttributeList*>(host->getSharedAttributeList()));
    // Both queries returned the one shared list, and the host's count did not move; the two
    // releases below go to the list.
    EXPECT_EQ(references, host->getReferenceCount());
    static_cast<IAttributeList*>(first)->release();
    static_cast<IAttributeList*>(second)->release();
    // Every face answers for the one object.
    void* fromProvider = nullptr;
    static_cast<Presonus::IContextInfoProvider3*>(host)->queryInterface(tuidOf(IHostApplication::iid).value, &fromProvider);
    EXPECT_EQ(static_cast<IHostApplication*>(host), fromProvider);
    // Gives back the reference taken by the query through fromProvider.
    host->release();
}

TEST_F(Vst3HostTest, NameAndCreateInstance)
{
    String128 name;
    // The 0xFF fill shows that a terminator was written, since the comparison stops at the first
    // zero.
    std::memset(name, 0xFF, sizeof(name));
    EXPECT_EQ(kResultOk, host->getName(name));
    EXPECT_EQ(std::u16string(u"Zelvor Studio"), std::u16string(reinterpret_cast<const char16_t*>(name)));
    struct Case
    {
        const FUID* cid;
        const FUID* iid;
        tresult result;
    };
    // Only a matching class and interface for IMessage or IAttributeList create an object. A
    // mismatched interface, another class or a null class id all give kResultFalse.
    const Case cases[] = {{&IMessage::iid, &IMessage::iid, kResultOk},
                          {&IAttributeList::iid, &IAttributeList::iid, kResultOk},
                          {&IMessage::iid, &FUnknown::iid, kResultFalse},
                          {&IAttributeList::iid, &IMessage::iid, kResultFalse},
                          {&IComponent::iid, &IComponent::iid, kResultFalse},
                          {nullptr, &IMessage::iid, kResultFalse}};
    for (const Case& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        TUID cid;
        if (c.cid != nullptr)
            c.cid->toTUID(cid);
        EXPECT_EQ(c.result, host->createInstance(c.cid != nullptr ? cid : nullptr, tuidOf(*c.iid).value, &object));
        // Success and a non-null object go together; on failure the pointer is set to null.
        EXPECT_EQ(c.result == kResultOk, object != nullptr);
        if (object != nullptr) {
            EXPECT_EQ(0u, static_cast<FUnknown*>(object)->release()) << "one reference, the caller's";
        }
    }
}

TEST_F(Vst3HostTest, MainThreadEditsReachTheEngineWithTheValueClampedAndNaNTakenAsZero)
{
    struct Case
    {
        double value;
        double sent;
        const char* report;  // null: none
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only 1.5 brings a report, because -2.0 and NaN are the same kind. Every value is still sent,
    // clamped to 0..1, with NaN sent as 0.
    const Case cases[] = {
        {0.25, 0.25, nullptr},
        {1.5, 1.0, "IComponentHandler::performEdit() was called with an invalid value: 1.5 the value must be normalized, [0..1]"},
        {-2.0, 0.0, nullptr},  // the same kind: reported once per host
        {nan, 0.0, nullptr},
    };
    // "Latency" is the one parameter of the test gain the engine lists (the others are driven by
    // MIDI controllers or not automatable).
    for (const Case& c : cases) {
        EXPECT_EQ(kResultOk, host->beginEdit(modes::kLatencyParameter));
        EXPECT_EQ(kResultOk, host->performEdit(modes::kLatencyParameter, c.value));
        EXPECT_EQ(kResultOk, host->endEdit(modes::kLatencyParameter));
        const Notifications sent = take();
        const auto updates = ofType<UpdateParameterNotification>(sent);
        ASSERT_EQ(1u, updates.size()) << c.value;
        EXPECT_EQ(c.sent, updates[0]->_parameterValue) << c.value;
        // Each round makes exactly one update plus its begin and end gestures.
        EXPECT_EQ(2u, ofType<BeginOrEndEditParameterNotification>(sent).size()) << c.value;
        const auto reports = fixture->takeMisbehaviours();
        if (c.report != nullptr) {
            ASSERT_EQ(1u, reports.size());
            EXPECT_EQ(c.report, reports[0]);
        } else {
            EXPECT_TRUE(reports.empty()) << reports[0];
        }
    }
}

TEST_F(Vst3HostTest, UnmappedIdsAreInvalidOnEveryCallAndReportedOncePerOperation)
{
    // Two rounds: every call is refused both times, but the three reports come from the first
    // round only.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(kInvalidArgument, host->beginEdit(12345));
        EXPECT_EQ(kInvalidArgument, host->performEdit(12345, 0.5));
        EXPECT_EQ(kInvalidArgument, host->endEdit(12345));
    }
    const Notifications sent = take();
    EXPECT_TRUE(ofType<UpdateParameterNotification>(sent).empty());
    const std::vector<std::string> expected = {
        "IComponentHandler::beginEdit() was called with an invalid parameter ID: 12345",
        "IComponentHandler::performEdit() was called with an invalid parameter ID: 12345",
        "IComponentHandler::endEdit() was called with an invalid parameter ID: 12345"};
    EXPECT_EQ(expected, fixture->takeMisbehaviours());
}

TEST_F(Vst3HostTest, EditsFromAPluginThreadAnswerAtOnceAndHappenOnTheMainThread)
{
    tresult results[4] = {};
    std::thread worker([&] {
        results[0] = host->beginEdit(modes::kLatencyParameter);
        results[1] = host->performEdit(modes::kLatencyParameter, 0.625);
        results[2] = host->endEdit(modes::kLatencyParameter);
        results[3] = host->performEdit(777, 0.5);  // unmapped: found out on the main thread
    });
    worker.join();
    // Every call answers kResultOk, the unmapped id included, because from a plug-in thread the
    // call only queues the work.
    for (tresult result : results)
        EXPECT_EQ(kResultOk, result);
    EXPECT_TRUE(ofType<UpdateParameterNotification>(takeKept()).empty()) << "nothing before the main thread runs it";
    // Runs the queued work. Only now do the update, the begin-then-end gestures and the report for
    // 777 appear.
    fixture->runPostedWork();
    const Notifications sent = take();
    const auto updates = ofType<UpdateParameterNotification>(sent);
    ASSERT_EQ(1u, updates.size());
    EXPECT_EQ(0.625, updates[0]->_parameterValue);
    const auto gestures = ofType<BeginOrEndEditParameterNotification>(sent);
    ASSERT_EQ(2u, gestures.size());
    EXPECT_TRUE(gestures[0]->_isBegin);
    EXPECT_FALSE(gestures[1]->_isBegin);
    EXPECT_EQ(std::vector<std::string>{"IComponentHandler::performEdit() was called with an invalid parameter ID: 777"},
              fixture->takeMisbehaviours());
}

TEST_F(Vst3HostTest, RestartFlagsHaveTheirEffectsAndReloadHasThemAll)
{
    using F = StateChangeFlags;
    struct Case
    {
        int32 flags;
        uint32_t effects;
    };
    // kMidiCCAssignmentChanged is the one single flag with two effects: parameter values and the
    // parameter list.
    const Case cases[] = {
        {kIoChanged, F::IoBuses},
        {kLatencyChanged, F::Latency},
        {kIoTitlesChanged, F::IoBusNames},
        {kParamTitlesChanged, F::ParamsNameOrDefaultValue},
        {kParamValuesChanged, F::ParamValues},
        {kMidiCCAssignmentChanged, F::ParamValues | F::ParamList},
        {0x100, 0},
        {kReloadComponent, F::IoBuses | F::Latency | F::IoBusNames | F::ParamsNameOrDefaultValue | F::ParamValues |
                               F::ParamList},
        {kIoTitlesChanged | kParamTitlesChanged, F::IoBusNames | F::ParamsNameOrDefaultValue},
    };
    for (const Case& c : cases) {
        // Reopens the gain, so no flag from an earlier case remains.
        open(modes::kGainId);
        // IoBusesActiveState is left out of the check; every other flag must be clear before the
        // restart.
        const uint32_t watched = F::kAll & ~F::IoBusesActiveState;
        const uint32_t before = fixture->instance().getStateChangeFlags().isSet(watched) ? 1 : 0;
        ASSERT_EQ(0u, before) << "flags before the restart";
        EXPECT_EQ(kResultOk, host->restartComponent(c.flags)) << c.flags;
        // Walks each single bit up to ParamsNameOrDefaultValue and expects it set exactly when the
        // case lists it. 0x100 sets none, and kReloadComponent sets all six.
        for (uint32_t bit = 1; bit <= F::ParamsNameOrDefaultValue; bit <<= 1) {
            if ((watched & bit) == 0)
                continue;
            EXPECT_EQ((c.effects & bit) != 0, fixture->instance().getStateChangeFlags().isSet(bit))
                << "flags " << c.flags << " effect bit " << bit;
        }
    }
}

TEST_F(Vst3HostTest, RestartFromTheAudioThreadIsReportedOnceAndStillHandled)
{
    // The gain's action 5 restarts with kLatencyChanged from inside process.
    for (int round = 0; round < 2; ++round) {
        PluginParameterChange change{};
        change.parameterIndex = 7;  // "Action"
        change.value = 0.5;
        fixture->setParameterChanges({change});
        fixture->process(64);
        fixture->setParameterChanges({});
        fixture->process(64);
    }
    // Two rounds restart from the audio thread. The Latency flag is set, yet the single report
    // shows the second call was not reported again.
    EXPECT_TRUE(fixture->instance().getStateChangeFlags().isSet(StateChangeFlags::Latency));
    EXPECT_EQ(std::vector<std::string>{"IComponentHandler::restartComponent() cannot be called from the audio thread"},
              fixture->takeMisbehaviours());
}

TEST_F(Vst3HostTest, ResizeRejectsANullOrForeignViewBeforeLookingAtTheSize)
{
    // The gain has no editor: no view is the expected one.
    ViewRect good(0, 0, 300, 200);
    ViewRect bad(0, 0, 5, 99999);
    // A null view is refused even with a sound rectangle. A foreign pointer is refused with an
    // oversized rectangle or none at all.
    EXPECT_EQ(kInvalidArgument, host->resizeView(nullptr, &good));
    auto* foreign = reinterpret_cast<IPlugView*>(uintptr_t(0xABCDEF12));
    EXPECT_EQ(kInvalidArgument, host->resizeView(foreign, &bad));
    EXPECT_EQ(kInvalidArgument, host->resizeView(foreign, nullptr));
    // Three refusals bring one report.
    EXPECT_EQ(std::vector<std::string>{"IPlugFrame::resizeView() was called with a view pointer different than "
                                       "expected: 0x0000000000000000 != 0x0000000000000000"},
              fixture->takeMisbehaviours());
    // Without a parameter id there is no menu.
    EXPECT_EQ(nullptr, host->createContextMenu(nullptr, nullptr));
    // The instance builds the menu; "Gain" is not a parameter the engine lists, so the menu
    // comes without the engine's entries and nothing is asked.
    const ParamID id = modes::kGainParameter;
    IContextMenu* menu = host->createContextMenu(nullptr, &id);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(0, menu->getItemCount());
    menu->release();
}

TEST_F(Vst3HostTest, DirtyTransportAndGroupEdits)
{
    EXPECT_EQ(kResultOk, host->setDirty(false));
    EXPECT_EQ(kResultOk, host->setDirty(true));
    // Its only visible effect is the TransportActionRequest with action 0 counted below.
    host->requestTransportStart();
    // Opening an editor by name is refused.
    EXPECT_EQ(kResultFalse, host->requestOpenEditor("editor"));
    EXPECT_EQ(kResultOk, host->startGroupEdit());
    EXPECT_EQ(kResultOk, host->finishGroupEdit());
    const Notifications sent = take();
    // Two setDirty calls give one PluginModifiedNotification.
    EXPECT_EQ(1u, ofType<PluginModifiedNotification>(sent).size());
    const auto transport = ofType<TransportActionRequest>(sent);
    ASSERT_EQ(1u, transport.size());
    EXPECT_EQ(0, transport[0]->_action);
}

TEST_F(Vst3HostTest, AfterTheInstanceHasGoneEveryOperationAnswersAsForAMissingInstance)
{
    // The extra reference keeps the host object alive after the fixture, and the instance with it,
    // are destroyed.
    host->addRef();
    fixture.reset();
    // Without an instance, edits, setDirty and resizeView still answer kResultOk, while restart
    // and setting a context value answer kResultFalse. The getters give fixed answers: type 0,
    // maxVolume 2.0, and no index.
    EXPECT_EQ(kResultOk, host->beginEdit(modes::kGainParameter));
    EXPECT_EQ(kResultOk, host->performEdit(modes::kGainParameter, 0.5));
    EXPECT_EQ(kResultOk, host->endEdit(modes::kGainParameter));
    EXPECT_EQ(kResultFalse, host->restartComponent(kReloadComponent));
    EXPECT_EQ(kResultOk, host->setDirty(true));
    const ParamID id = 0;
    EXPECT_EQ(nullptr, host->createContextMenu(nullptr, &id));
    ViewRect rect(0, 0, 100, 100);
    EXPECT_EQ(kResultOk, host->resizeView(nullptr, &rect));
    host->requestTransportStart();
    int32 value = -1;
    EXPECT_EQ(kResultOk, host->getContextInfoValue(value, "type"));
    EXPECT_EQ(0, value);
    EXPECT_EQ(kResultFalse, host->getContextInfoValue(value, "index"));
    double real = 0;
    EXPECT_EQ(kResultOk, host->getContextInfoValue(real, "maxVolume"));
    EXPECT_EQ(2.0, real);
    EXPECT_EQ(kResultFalse, host->setContextInfoValue("volume", 0.5));
    void* object = nullptr;
    EXPECT_EQ(kResultOk, host->queryInterface(tuidOf(IComponentHandler::iid).value, &object));
    // The query and the addRef each added one reference; these two releases bring the count to
    // zero.
    EXPECT_EQ(1u, host->release());
    EXPECT_EQ(0u, host->release());
}

// ==== Context information: the plug-in asks and moves ==========================================

TEST_F(Vst3HostTest, ContextGettersReadTheChannel)
{
    Vst3PluginInstance& instance = fixture->instance();
    instance.setChannelIndex(4);
    instance.setChannelColor(0x00112233);
    instance.setIsChannelSelected(true);
    instance.setChannelName(String("Drums"));
    instance.setChannelId(String("channel-7"));
    // Host parameters 0, 2 and 4 are the volume, mute and first send level read back below. The
    // setters test maps the same keys to these ids.
    instance.applyHostParameterValue(0, 1.0);
    instance.applyHostParameterValue(2, 1.0);
    instance.applyHostParameterValue(4, 0.5);
    struct IntCase
    {
        const char* key;
        tresult result;
        int32 value;
    };
    // Colour 0x00112233 reads back as 0xFF332211: the byte order turned round and the top byte
    // set. Integer forms truncate, so volume, just under 2.0, gives 1, and send level 0.125 gives
    // 0. Keys are case-sensitive, and an unknown or null key leaves the output at -5.
    const IntCase ints[] = {{"type", kResultOk, 0},     {"indexMode", kResultOk, 0},
                            {"index", kResultOk, 4},    {"color", kResultOk, int32(0xFF332211)},
                            {"selected", kResultOk, 1}, {"focused", kResultOk, 0},
                            {"mute", kResultOk, 1},     {"volume", kResultOk, 1},
                            {"sendlevel0", kResultOk, 0}, {"visibility", kResultOk, 1},
                            {"Volume", kNotImplemented, -5}, {nullptr, kNotImplemented, -5}};
    for (const IntCase& c : ints) {
        int32 value = -5;
        EXPECT_EQ(c.result, host->getContextInfoValue(value, c.key)) << (c.key ? c.key : "(null)");
        EXPECT_EQ(c.value, value) << (c.key ? c.key : "(null)");
    }
    struct DoubleCase
    {
        const char* key;
        tresult result;
        double value;
    };
    // Host parameter 0 at 1.0 reads as volume just under 2.0, and at 0.5 as about 0.25 (below).
    // Send level parameter 0.5 reads as 0.125. selected has no double form.
    const DoubleCase doubles[] = {{"maxVolume", kResultOk, 2.0},   {"maxSendlevel", kResultOk, 1.0},
                                  {"volume", kResultOk, 1.999999999999999}, {"mute", kResultOk, 1.0},
                                  {"sendlevel0", kResultOk, 0.125}, {"selected", kNotImplemented, -5}};
    for (const DoubleCase& c : doubles) {
        double value = -5;
        EXPECT_EQ(c.result, host->getContextInfoValue(value, c.key)) << c.key;
        EXPECT_EQ(c.value, value) << c.key;
    }
    instance.applyHostParameterValue(0, 0.5);
    double volume = 0;
    host->getContextInfoValue(volume, "volume");
    EXPECT_EQ(0.24999999999999986, volume);
}

TEST_F(Vst3HostTest, ContextStringsFitTheBufferAndACountOfZeroOrLessWritesNothing)
{
    fixture->instance().setChannelName(String("Lead Vocals"));
    struct Case
    {
        int32 count;
        tresult result;
        std::u16string expected;  // "#": untouched
    };
    // The count is in TChar units, terminator included: 5 gives Lead, and 1 gives only the
    // terminator. Zero, negative counts and the lowest int32 are refused before anything is
    // written.
    const Case cases[] = {{64, kResultOk, u"Lead Vocals"}, {5, kResultOk, u"Lead"},
                          {1, kResultOk, u""},             {0, kInvalidArgument, u"#"},
                          {-1, kInvalidArgument, u"#"},    {-2147483647 - 1, kInvalidArgument, u"#"}};
    for (const Case& c : cases) {
        std::vector<TChar> buffer(80, u'#');
        // The plug-in's buffer is exactly as large as it says (the sanitizer sees a write past it).
        std::vector<TChar> exact(static_cast<size_t>(std::max(c.count, 1)), u'#');
        EXPECT_EQ(c.result, host->getContextInfoString(c.count > 0 ? exact.data() : buffer.data(), c.count, "name"))
            << c.count;
        const TChar* written = c.count > 0 ? exact.data() : buffer.data();
        if (c.expected == u"#")
            EXPECT_EQ(u'#', written[0]) << c.count;
        else
            EXPECT_EQ(c.expected, std::u16string(reinterpret_cast<const char16_t*>(written))) << c.count;
    }
    TChar buffer[8] = {u'#'};
    EXPECT_EQ(kResultOk, host->getContextInfoString(buffer, 8, "id"));
    EXPECT_EQ(0, buffer[0]) << "an empty id writes the terminator";
    // color has only a numeric form, and no string key can be set.
    EXPECT_EQ(kNotImplemented, host->getContextInfoString(buffer, 8, "color"));
    EXPECT_EQ(kNotImplemented, host->setContextInfoString("name", buffer));
}

TEST_F(Vst3HostTest, ContextSettersSendHostParameterNotifications)
{
    struct Case
    {
        const char* key;
        bool isInt;
        double value;
        tresult result;
        int32_t sentId;  // -1: nothing sent
        double sent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Volume 2.0 is sent as 1.0 and 0.25 as 0.5. A negative volume is refused, but a NaN volume is
    // sent as 0, while a NaN solo is refused. sendlevelN goes to host parameter N + 4 (sendlevel7
    // to 11), pan to 1, mute to 2 and solo to 3. A mute integer of 5 sends 1.0.
    const Case cases[] = {
        {"volume", false, 2.0, kResultOk, 0, 1.0},
        {"volume", false, 0.25, kResultOk, 0, 0.5},
        {"volume", false, -0.1, kInvalidArgument, -1, 0},
        {"volume", false, nan, kResultOk, 0, 0.0},
        {"sendlevel7", false, 8.0, kResultOk, 11, 1.0},
        {"sendlevel2", false, 0.125, kResultOk, 6, 0.5},
        {"pan", false, 0.25, kResultOk, 1, 0.25},
        {"pan", false, 1.5, kInvalidArgument, -1, 0},
        {"solo", false, nan, kInvalidArgument, -1, 0},
        {"maxVolume", false, 1.0, kNotImplemented, -1, 0},
        {"mute", true, 5, kResultOk, 2, 1.0},
        {"solo", true, 0, kResultOk, 3, 0.0},
        {"selected", true, 0, kResultOk, -1, 0},
        {"index", true, 3, kNotImplemented, -1, 0},
    };
    for (const Case& c : cases) {
        const tresult result = c.isInt ? host->setContextInfoValue(c.key, static_cast<int32>(c.value))
                                       : host->setContextInfoValue(c.key, c.value);
        EXPECT_EQ(c.result, result) << c.key << " " << c.value;
        // Each round drains the notifications, so the next case sees only its own.
        const auto updates = ofType<UpdateHostParameterNotification>(takeKept());
        if (c.sentId < 0) {
            EXPECT_TRUE(updates.empty()) << c.key << " " << c.value;
            continue;
        }
        ASSERT_EQ(1u, updates.size()) << c.key << " " << c.value;
        EXPECT_EQ(c.sentId, updates[0]->_hostParameterId) << c.key;
        EXPECT_DOUBLE_EQ(c.sent, updates[0]->_parameterValue) << c.key << " " << c.value;
    }
    // Selecting sends a SelectMixerChannerNotification, not a host parameter update.
    EXPECT_EQ(kResultOk, host->setContextInfoValue("selected", int32(1)));
    EXPECT_EQ(1u, ofType<SelectMixerChannerNotification>(takeKept()).size());
    // Gestures on sendlevel3 go to host parameter 7, as with its value; selected and a null key
    // have no gesture.
    EXPECT_EQ(kResultOk, host->beginChanges("sendlevel3"));
    EXPECT_EQ(kResultOk, host->endChanges("sendlevel3"));
    EXPECT_EQ(kNotImplemented, host->beginChanges("selected"));
    EXPECT_EQ(kNotImplemented, host->endChanges(nullptr));
    const auto gestures = ofType<BeginOrEndEditHostParameterNotification>(takeKept());
    ASSERT_EQ(2u, gestures.size());
    EXPECT_EQ(7, gestures[0]->_hostParameterId);
    EXPECT_TRUE(gestures[0]->_isBegin);
    EXPECT_EQ(7, gestures[1]->_hostParameterId);
    EXPECT_FALSE(gestures[1]->_isBegin);
}

TEST_F(Vst3HostTest, SimulatedMixerControlEchoesTheVolumeAsHostParameterOne)
{
    Vst3PluginInstance& instance = fixture->instance();
    instance.applyHostParameterValue(0, 0.7);
    EXPECT_TRUE(ofType<UpdateHostParameterNotification>(takeKept()).empty()) << "no echo while the switch is off";
    // The debug action turns the echo on; take drops whatever it sent.
    instance.invokeDebugAction(String("simulate-mixer-control"));
    take();
    instance.applyHostParameterValue(0, 0.3);
    instance.applyHostParameterValue(1, 0.9);
    // Only the volume change echoes, as host parameter 1 with the same 0.3; setting parameter 1
    // directly sends nothing.
    const auto updates = ofType<UpdateHostParameterNotification>(takeKept());
    ASSERT_EQ(1u, updates.size());
    EXPECT_EQ(1, updates[0]->_hostParameterId);
    EXPECT_EQ(0.3, updates[0]->_parameterValue);
}

// The host makes calls into the plug-in while it answers the plug-in (here the module factory's
// getFactoryInfo, asked for the colour). The plug-in asks the host from another thread inside
// that call; a host that kept its lock across the call would block that thread until it returns.
TEST_F(Vst3HostTest, NoHostLockIsHeldWhileTheHostCallsThePlugin)
{
    open(modes::kHostObjectId);
    // probeResult starts at -1, so a probe that never ran also fails the check.
    observed->probeResult = -1;
    observed->probeHostOnFactoryInfo = true;
    int32 color = 0;
    EXPECT_EQ(kResultOk, host->getContextInfoValue(color, "color"));
    EXPECT_EQ(1, observed->probeResult.load()) << "the other thread did not get an answer while the host called out";
}

// ==== Context information: the host tells ==========================================================

TEST_F(Vst3HostTest, ChannelChangesInOneEventReachTheHandlerByKeyAndTheListenerOnce)
{
    open(modes::kHostObjectId);
    Vst3PluginInstance& instance = fixture->instance();
    PluginHost& pluginHost = fixture->host();
    const int32_t notified = observed->contextNotifyCount.load();
    const int32_t listened = observed->channelInfoCount.load();
    pluginHost.beginEvent();
    instance.setChannelName(String("Bass"));
    instance.setChannelColor(0x00ABCDEF);
    instance.setChannelIndex(0);
    instance.setChannelName(String("Bass 2"));  // the same key again: once
    EXPECT_EQ(notified, observed->contextNotifyCount.load()) << "nothing before the event ends";
    pluginHost.endEvent();
    // Three keys changed, so three notifications arrive, ordered as first changed: name, color,
    // index.
    ASSERT_EQ(notified + 3, observed->contextNotifyCount.load());
    EXPECT_STREQ("name", observed->contextKeys[notified]);
    EXPECT_STREQ("color", observed->contextKeys[notified + 1]);
    EXPECT_STREQ("index", observed->contextKeys[notified + 2]);
    EXPECT_STREQ("Bass 2", observed->contextName) << "read back through the provider";
    EXPECT_EQ(0, observed->contextIndex);
    // The provider gives 0x00ABCDEF as 0xFFEFCDAB, while the channel-info listener below gets the
    // value as set.
    EXPECT_EQ(int32(0xFFEFCDAB), observed->contextColor);
    // One listener call covers the whole event, with length 6 for Bass 2, an empty uid of length
    // 0, and index 0 given as 1.
    ASSERT_EQ(listened + 1, observed->channelInfoCount.load());
    EXPECT_STREQ("Bass 2", observed->channelInfoName);
    EXPECT_EQ(6, observed->channelInfoNameLength);
    EXPECT_STREQ("", observed->channelInfoUid);
    EXPECT_EQ(0, observed->channelInfoUidLength);
    EXPECT_EQ(0x00ABCDEF, observed->channelInfoColor);
    EXPECT_EQ(1, observed->channelInfoIndex) << "counted from 1";
    EXPECT_EQ(0, observed->channelInfoLocation);

    pluginHost.beginEvent();
    instance.setIsChannelSelected(true);
    instance.applyHostParameterValue(0, 0.5);
    instance.applyHostParameterValue(13, 0.5);  // no key
    instance.applyHostSendCount(2);
    instance.setIsCursorChannel(true);
    instance.setIsChannelVisible(false);
    pluginHost.endEvent();
    // Six changes give five keys, since parameter 13 has none; volume 0.5 reads back as about
    // 0.25.
    ASSERT_EQ(notified + 8, observed->contextNotifyCount.load());
    const char* keys[] = {"selected", "volume", "sendcount", "focused", "visibility"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(keys[i], observed->contextKeys[notified + 3 + i]);
    EXPECT_EQ(1, observed->contextSelected);
    EXPECT_EQ(0.24999999999999986, observed->contextVolume);
    EXPECT_EQ(listened + 1, observed->channelInfoCount.load()) << "no channel-context change";
}

TEST_F(Vst3HostTest, TheFirstHandlerHearsOncePerEvent)
{
    open(modes::kHostObjectHandler1Id);
    const int32_t notified = observed->contextNotifyCount.load();
    fixture->host().beginEvent();
    fixture->instance().setChannelName(String("Keys"));
    fixture->instance().setChannelIndex(3);
    fixture->instance().setIsChannelSelected(true);
    fixture->host().endEvent();
    // With this class, three changed keys still bring one notify per event, and the values read
    // are the latest.
    EXPECT_EQ(notified + 1, observed->contextNotifyCount.load());
    EXPECT_STREQ("Keys", observed->contextName);
    EXPECT_EQ(3, observed->contextIndex);
}

// ==== The plug-in's own calls ======================================================================

class Vst3HostActionTest : public Vst3HostTest
{
protected:
    // Opens the host-object class, whose host actions call the host themselves.
    void SetUp() override { open(modes::kHostObjectId); }
    // Runs a host action through process and waits until its calls have returned.
    void run(int32_t action)
    {
        // The count before the action; the wait needs one more.
        const int32_t done = observed->hostActionsDone.load();
        PluginParameterChange change{};
        change.parameterIndex = 1;  // "Host Action"
        // The action number travels as a normalized value, action / 100, on parameter index 1.
        change.value = action / 100.0;
        fixture->setParameterChanges({change});
        fixture->process(64);
        fixture->setParameterChanges({});
        // The action may finish on another thread after process returns, so this waits up to 20 s
        // for the done count.
        ASSERT_TRUE(waitForCount(observed->hostActionsDone, done + 1)) << "action " << action;
    }
    std::vector<tresult> results() const
    {
        // The results the plug-in recorded, hostCallCount of them, in call order.
        return std::vector<tresult>(observed->hostCallResults, observed->hostCallResults + observed->hostCallCount);
    }
};

TEST_F(Vst3HostActionTest, EditsOfThePluginReachTheEngineFromEveryThread)
{
    struct Case
    {
        int32_t action;
        std::vector<tresult> results;
        int32_t gestures;
        std::vector<double> values;
        std::vector<std::string> reports;
    };
    // Audio-thread edits are still carried out, with one report per call. NaN is sent as 0 with an
    // invalid-value report. The above-range case runs later on the same host, so it is clamped to
    // 1.0 with no report, since that kind was already reported. An unmapped id answers kResultOk
    // three times and is reported once the work runs.
    const Case cases[] = {
        {modes::kHostEditFromAudioThread,
         {kResultOk, kResultOk, kResultOk},
         2,
         {0.75},
         {"IComponentHandler::beginEdit() was called on the AudioThread while it should be called on the MainThread! "
          "This is really bad and can cause audio drop outs.",
          "IComponentHandler::performEdit(0, 0.75 was called on the AudioThread while it should be called on the "
          "MainThread! This is really bad and can cause audio drop outs.",
          "IComponentHandler::endEdit() was called on the AudioThread while it should be called on the MainThread! "
          "This is really bad and can cause audio drop outs."}},
        {modes::kHostEditFromWorker, {kResultOk, kResultOk, kResultOk}, 2, {0.25}, {}},
        {modes::kHostEditNotANumber,
         {kResultOk, kResultOk, kResultOk},
         2,
         {0.0},
         {"IComponentHandler::performEdit() was called with an invalid value: nan.0 the value must be normalized, "
          "[0..1]"}},
        {modes::kHostEditAboveRange, {kResultOk}, 0, {1.0}, {}},
        {modes::kHostEditUnmappedId,
         {kResultOk, kResultOk, kResultOk},
         0,
         {},
         {"IComponentHandler::beginEdit() was called with an invalid parameter ID: 12345",
          "IComponentHandler::performEdit() was called with an invalid parameter ID: 12345",
          "IComponentHandler::endEdit() was called with an invalid parameter ID: 12345"}},
    };
    for (const Case& c : cases) {
        run(c.action);
        EXPECT_EQ(c.results, results()) << c.action;
        // Edits from plug-in threads wait here; notifications are taken only after the queued work
        // has run.
        fixture->runPostedWork();
        const Notifications sent = take();
        std::vector<double> values;
        for (auto* update : ofType<UpdateParameterNotification>(sent))
            values.push_back(update->_parameterValue);
        EXPECT_EQ(c.values, values) << c.action;
        EXPECT_EQ(c.gestures, static_cast<int32_t>(ofType<BeginOrEndEditParameterNotification>(sent).size()))
            << c.action;
        EXPECT_EQ(c.reports, fixture->takeMisbehaviours()) << c.action;
    }
}

TEST_F(Vst3HostActionTest, RestartDirtyChannelMovesAndMessagesFromAPluginThread)
{
    run(modes::kHostRestartValues);
    EXPECT_EQ(std::vector<tresult>{kResultOk}, results());
    // The restart was queued; only after this run is ParamValues set.
    fixture->runPostedWork();
    EXPECT_TRUE(fixture->instance().getStateChangeFlags().isSet(StateChangeFlags::ParamValues));
    run(modes::kHostSetDirty);
    EXPECT_EQ(std::vector<tresult>{kResultOk}, results());
    run(modes::kHostVolumeGesture);
    EXPECT_EQ((std::vector<tresult>{kResultOk, kResultOk, kResultOk}), results());
    run(modes::kHostSelectAndMute);
    EXPECT_EQ((std::vector<tresult>{kResultOk, kResultOk}), results());
    fixture->runPostedWork();
    // Gathers what the later actions sent. That is one modified notification, a volume gesture on
    // host parameter 0 with value 1.0, mute (2) at 1.0 and one selection.
    const Notifications sent = take();
    EXPECT_EQ(1u, ofType<PluginModifiedNotification>(sent).size());
    const auto gestures = ofType<BeginOrEndEditHostParameterNotification>(sent);
    ASSERT_EQ(2u, gestures.size());
    EXPECT_TRUE(gestures[0]->_isBegin);
    EXPECT_EQ(0, gestures[0]->_hostParameterId);
    EXPECT_FALSE(gestures[1]->_isBegin);
    const auto updates = ofType<UpdateHostParameterNotification>(sent);
    ASSERT_EQ(2u, updates.size());
    EXPECT_EQ(0, updates[0]->_hostParameterId);
    EXPECT_EQ(1.0, updates[0]->_parameterValue);
    EXPECT_EQ(2, updates[1]->_hostParameterId) << "mute";
    EXPECT_EQ(1.0, updates[1]->_parameterValue);
    EXPECT_EQ(1u, ofType<SelectMixerChannerNotification>(sent).size());

    run(modes::kHostMessageRoundTrip);
    EXPECT_EQ((std::vector<tresult>{kResultOk, kResultOk}), results());
    // Both flags are set by the plug-in after comparing the message and the reply it received.
    EXPECT_TRUE(observed->messageMatched);
    EXPECT_TRUE(observed->replyMatched);
}

}  // namespace
}  // namespace zelvor_test
