// Parameter context menus: the engine's entries going into a CLAP plug-in's menu builder
// (ClapContextMenuItemInfoVisitor), the host extension "clap.context-menu/1" of a real
// ClapPluginInstance with the project's test plug-in, and the format-independent instance
// operations behind it. The engine is played by a handler that sees every notification in its
// wire form and answers CreateParameterContextMenuNotification with a CreatedContextMenuRequest
// that goes through the wire form too, as the request reader hands it over.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/ClapContextMenuItemInfoVisitor.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginFeatureRequests.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/ClapTestEvents.h"
#include "support/InstanceTestFixture.h"
#include "support/MessageWire.h"
#include "support/WireBytes.h"

using base::core::SmartPtr;
using base::core::String;
using wire_test::Bytes;
using wire_test::int32LE;
using namespace zelvor::testplugin;

namespace {

// ---- A builder on the plug-in's side --------------------------------------------------------

struct BuiltItem {
    uint32_t kind;
    std::string label;
    bool enabled;
    bool checked;
    clap_id actionId;
    bool hasData;

    bool operator==(const BuiltItem& other) const
    {
        return kind == other.kind && label == other.label && enabled == other.enabled &&
               checked == other.checked && actionId == other.actionId && hasData == other.hasData;
    }
};

std::ostream& operator<<(std::ostream& out, const BuiltItem& item)
{
    return out << "{kind " << item.kind << ", \"" << item.label << "\", enabled " << item.enabled << ", checked "
               << item.checked << ", id " << item.actionId << ", data " << item.hasData << "}";
}

BuiltItem entry(const std::string& label, bool enabled, clap_id id)
{
    return {CLAP_CONTEXT_MENU_ITEM_ENTRY, label, enabled, false, id, true};
}
BuiltItem checkEntry(const std::string& label, bool enabled, bool checked, clap_id id)
{
    return {CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY, label, enabled, checked, id, true};
}
BuiltItem separator() { return {CLAP_CONTEXT_MENU_ITEM_SEPARATOR, "", false, false, 0, false}; }
BuiltItem title(const std::string& label) { return {CLAP_CONTEXT_MENU_ITEM_TITLE, label, false, false, 0, true}; }

// Records what add_item receives, copying the labels while they are valid. onAdd runs after
// each recorded item (a plug-in that calls back into the host from its builder).
class RecordingBuilder
{
public:
    RecordingBuilder() : mBuilder{this, &addItem, &supports} {}

    const clap_context_menu_builder* get() const { return &mBuilder; }

    std::vector<BuiltItem> items;
    bool answer = true;
    bool throwFromAdd = false;
    std::function<void()> onAdd;

private:
    static bool addItem(const clap_context_menu_builder* builder, clap_context_menu_item_kind_t kind,
                        const void* data)
    {
        auto& self = *static_cast<RecordingBuilder*>(builder->ctx);
        BuiltItem item{kind, "", false, false, 0, data != nullptr};
        if (kind == CLAP_CONTEXT_MENU_ITEM_ENTRY && data != nullptr) {
            const auto& e = *static_cast<const clap_context_menu_entry*>(data);
            item = {kind, e.label, e.is_enabled, false, e.action_id, true};
        } else if (kind == CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY && data != nullptr) {
            const auto& e = *static_cast<const clap_context_menu_check_entry*>(data);
            item = {kind, e.label, e.is_enabled, e.is_checked, e.action_id, true};
        } else if (kind == CLAP_CONTEXT_MENU_ITEM_TITLE && data != nullptr) {
            const auto& t = *static_cast<const clap_context_menu_item_title*>(data);
            item = {kind, t.title, t.is_enabled, false, 0, true};
        }
        self.items.push_back(item);
        if (self.throwFromAdd)
            throw std::runtime_error("plug-in builder failed");
        if (self.onAdd)
            self.onAdd();
        return self.answer;
    }
    static bool supports(const clap_context_menu_builder*, clap_context_menu_item_kind_t) { return true; }

    clap_context_menu_builder mBuilder;
};

// The engine's menu used throughout: two actions (the first disabled), a toggle, a separator
// and a title, with labels outside ASCII.
SmartPtr<ContextMenuInfo> engineMenu()
{
    SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo("Show automation", false, 7)));
    menu->items.push_back(
        SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(String("MIDI learn\u2026"), true, 8)));
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new ToggleContextMenuItemInfo("Lock value", true, 9, true)));
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo()));
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new TitleContextMenuItemInfo(String("Gain \u25B8 Zelvor"))));
    return menu;
}

const std::vector<BuiltItem> kEngineMenuBuilt = {
    entry("Show automation", false, 7),
    entry("MIDI learn\u2026", true, 8),
    checkEntry("Lock value", true, true, 9),
    separator(),
    title("Gain \u25B8 Zelvor"),
};

void visitAll(ContextMenuInfo& menu, const clap_context_menu_builder* builder)
{
    ClapContextMenuItemInfoVisitor visitor(builder);
    for (const auto& item : menu.items)
        item->accept(visitor);
}

// ---- The visitor ------------------------------------------------------------------------------

TEST(ClapContextMenuItemInfoVisitor, EveryEngineItemBecomesItsClapItemInMenuOrder)
{
    RecordingBuilder builder;
    visitAll(*engineMenu(), builder.get());
    EXPECT_EQ(builder.items, kEngineMenuBuilt);
}

TEST(ClapContextMenuItemInfoVisitor, LabelsArriveAsTerminatedUtf8)
{
    struct Case {
        const char* what;
        String name;
        std::string label;
    } cases[] = {
        {"null name", String(), ""},
        {"empty", String(""), ""},
        {"beyond the basic plane", String("Tempo \xF0\x9D\x85\x9E"), "Tempo \xF0\x9D\x85\x9E"},
        {"embedded NUL ends the C text", String("ab\0cd", 5), "ab"},
        {"long", String(std::string(5000, 'x').c_str()), std::string(5000, 'x')},
    };
    for (const Case& c : cases) {
        SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
        menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(c.name, true, 1)));
        menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new ToggleContextMenuItemInfo(c.name, true, 2, false)));
        menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new TitleContextMenuItemInfo(c.name)));
        RecordingBuilder builder;
        visitAll(*menu, builder.get());
        ASSERT_EQ(builder.items.size(), 3u) << c.what;
        for (const BuiltItem& item : builder.items)
            EXPECT_EQ(item.label, c.label) << c.what << ", kind " << item.kind;
    }
}

TEST(ClapContextMenuItemInfoVisitor, BrokenBuildersGetWhatTheyCanTake)
{
    SmartPtr<ContextMenuInfo> menu = engineMenu();
    // A null builder and a builder without add_item take nothing and break nothing.
    visitAll(*menu, nullptr);
    clap_context_menu_builder noAdd{nullptr, nullptr, nullptr};
    visitAll(*menu, &noAdd);

    // Refusing an item does not stop the menu; neither does an exception out of add_item.
    RecordingBuilder refusing;
    refusing.answer = false;
    visitAll(*menu, refusing.get());
    EXPECT_EQ(refusing.items, kEngineMenuBuilt);

    RecordingBuilder throwing;
    throwing.throwFromAdd = true;
    visitAll(*menu, throwing.get());
    EXPECT_EQ(throwing.items, kEngineMenuBuilt);
}

// ---- The host extension table ------------------------------------------------------------------

TEST(ClapContextMenuHostExtension, BothIdsShareOneTableAndNothingElseMatches)
{
    const auto* table =
        static_cast<const clap_host_context_menu*>(ClapPluginInstance::contextMenuHostExtension(CLAP_EXT_CONTEXT_MENU));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ClapPluginInstance::contextMenuHostExtension(CLAP_EXT_CONTEXT_MENU_COMPAT), table);
    EXPECT_TRUE(table->populate && table->perform && table->can_popup && table->popup);
    for (const char* other : {"clap.context-menu", "CLAP.CONTEXT-MENU/1", "clap.context-menu/2",
                              "clap.context-menu/1 ", "", "clap.gui"})
        EXPECT_EQ(ClapPluginInstance::contextMenuHostExtension(other), nullptr) << other;
    EXPECT_EQ(ClapPluginInstance::contextMenuHostExtension(nullptr), nullptr);

    // A record that is not an instance's gets the refusing answers, without a dereference.
    clap_host foreign{};
    const clap_context_menu_target target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, kParamGain};
    RecordingBuilder builder;
    EXPECT_FALSE(table->populate(&foreign, &target, builder.get()));
    EXPECT_FALSE(table->populate(nullptr, &target, builder.get()));
    EXPECT_TRUE(table->perform(nullptr, &target, 1));
    EXPECT_TRUE(table->can_popup(nullptr));
    EXPECT_FALSE(table->popup(&foreign, &target, 0, 1, 1));
    EXPECT_TRUE(builder.items.empty());
}

TEST(ClapContextMenuHostExtension, AnInstanceOutsideAHostRefusesEveryMenu)
{
    // A tool that creates an instance without a PluginHost has no main thread and no engine.
    SmartPtr<ClapPlugin> module(new ClapPlugin(nullptr, ZELVOR_TEST_CLAP_PLUGIN_PATH));
    module->load();
    SmartPtr<PluginInstance> instance;
    module->createInstance(instance, 1, kGainId, 48000, 512, false, 0, String(""), String(""));
    const clap_host* host = static_cast<ClapPluginInstance&>(*instance).getClapHost();
    const auto* table =
        static_cast<const clap_host_context_menu*>(ClapPluginInstance::contextMenuHostExtension(CLAP_EXT_CONTEXT_MENU));
    const clap_context_menu_target target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, kParamGain};
    RecordingBuilder builder;
    EXPECT_FALSE(table->populate(host, &target, builder.get()));
    EXPECT_TRUE(table->perform(host, &target, 1));
    EXPECT_TRUE(table->can_popup(host));
    EXPECT_FALSE(table->popup(host, &target, 0, 1, 1));
    EXPECT_TRUE(builder.items.empty());
    instance->shutDown();
}

// ---- The engine ------------------------------------------------------------------------------

// The host's end of the engine connection with the engine played in the test: every batch is
// kept in the wire form the engine reads. A CreateParameterContextMenuNotification is answered
// with `menu` as a CreatedContextMenuRequest in wire form, read back as the request reader does
// and handed to the host, on the main thread (the semaphore is raised before the host waits)
// or, with answerFromReaderThread, on a thread of its own.
class EngineSide : public PluginHostProxyHandler
{
public:
    explicit EngineSide(PluginHost& host) : PluginHostProxyHandler(host) {}
    ~EngineSide() override { joinReader(); }

    void sendResponses(const ResponseQueue& queue) override
    {
        for (const auto& response : queue) {
            auto* notification = dynamic_cast<PluginHostNotification*>(response.get());
            if (notification == nullptr)
                continue;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mSent.push_back(wire_test::notificationBytes(*notification));
                mSentNames.push_back(notification->getTypeName());
                if (auto* misbehaving = dynamic_cast<PluginMisbehavingNotification*>(notification))
                    mMisbehaviours.push_back(misbehaving->_reason.toUtf8());
            }
            if (dynamic_cast<CreateParameterContextMenuNotification*>(notification) != nullptr)
                answer(notification->_pluginInstanceId);
        }
    }
    void shutdown() override {}

    // The notifications sent so far (wire bytes), emptied.
    std::vector<Bytes> takeSent()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSentNames.clear();
        return std::exchange(mSent, {});
    }
    std::vector<std::string> sentNames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSentNames;
    }
    std::vector<std::string> misbehaviours()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMisbehaviours;
    }
    int32_t menusAsked() const { return mMenusAsked.load(); }

    void joinReader()
    {
        for (std::thread& reader : mReaders)
            reader.join();
        mReaders.clear();
    }

    SmartPtr<ContextMenuInfo> menu = engineMenu();
    bool answerFromReaderThread = false;

private:
    void answer(int32_t instanceId)
    {
        ++mMenusAsked;
        SmartPtr<CreatedContextMenuRequest> request(new CreatedContextMenuRequest());
        request->_pluginInstanceId = instanceId;
        request->_contextMenuInfo = menu;
        Bytes bytes = wire_test::requestBytes(*request);
        auto deliver = [this, bytes] {
            wire_test::LittleEndianInput in(bytes);
            SmartPtr<PluginHostRequest> read = PluginHostRequest::read(this, in);
            getHost().deliverContextMenu(static_cast<CreatedContextMenuRequest&>(*read).getContextMenuInfo());
        };
        if (answerFromReaderThread)
            mReaders.emplace_back(deliver);
        else
            deliver();
    }

    std::mutex mMutex;
    std::vector<Bytes> mSent;
    std::vector<std::string> mSentNames;
    std::vector<std::string> mMisbehaviours;
    std::atomic<int32_t> mMenusAsked{0};
    std::vector<std::thread> mReaders;
};

// Notification type ids on the wire (the engine's registry order).
constexpr int32_t kCreateMenuTypeId = 7;
constexpr int32_t kShowMenuTypeId = 8;
constexpr int32_t kInvokeMenuActionTypeId = 9;

Bytes createMenuBytes(int32_t instanceId, int32_t listIndex)
{
    return wire_test::concat({int32LE(kCreateMenuTypeId), int32LE(instanceId), int32LE(listIndex)});
}
Bytes invokeActionBytes(int32_t instanceId, int32_t listIndex, int32_t actionId)
{
    return wire_test::concat(
        {int32LE(kInvokeMenuActionTypeId), int32LE(instanceId), int32LE(listIndex), int32LE(actionId)});
}
Bytes showMenuBytes(int32_t instanceId, int32_t listIndex, int32_t x, int32_t y)
{
    return wire_test::concat(
        {int32LE(kShowMenuTypeId), int32LE(instanceId), int32LE(listIndex), int32LE(x), int32LE(y)});
}

clap_context_menu_target paramTarget(clap_id id) { return {CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, id}; }

// ---- A real CLAP instance of the test plug-in --------------------------------------------------

constexpr int32_t kInstanceId = 3;

class ClapContextMenuInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        mHost = PluginHost::create(false);
        mHost->initPlatform();
        mEngine = SmartPtr<EngineSide>(new EngineSide(*mHost));
        mModule = SmartPtr<ClapPlugin>(new ClapPlugin(mHost.get(), ZELVOR_TEST_CLAP_PLUGIN_PATH));
        mModule->load();
        SmartPtr<PluginInstance> created;
        mModule->createInstance(created, kInstanceId, kGainId, 48000, 512, true, 0, String(""), String(""));
        mInstance = SmartPtr<ClapPluginInstance>(static_cast<ClapPluginInstance*>(created.get()));
        mInstance->initNamesAndQuirks();
        mInstance->activate();
        mInstance->onActivated();
        mInstance->finishCreation(mEngine.get());
        // The menus are about the plug-in's gain and mode; where the parameter list has not
        // brought their records, the test enters them itself.
        for (clap_id id : {clap_id(kParamGain), clap_id(kParamMode)}) {
            if (mInstance->findParameterById(id) == nullptr) {
                const int32_t index = static_cast<int32_t>(mInstance->getParameters().size());
                mInstance->addParameter(SmartPtr<PluginParameterInfo>(
                    new PluginParameterInfo(mInstance.get(), index, static_cast<int32_t>(id))));
            }
        }
        mInstance->startNotifications();
        mEngine->sendQueuedResponses();
        mEngine->takeSent();
        mTable = static_cast<const clap_host_context_menu*>(
            ClapPluginInstance::contextMenuHostExtension(CLAP_EXT_CONTEXT_MENU));
    }

    void TearDown() override
    {
        mEngine->joinReader();
        if (mInstance)
            mInstance->shutDown();
        runPostedWork();
        mInstance = nullptr;
        mModule = nullptr;
        mEngine = nullptr;
        mHost = nullptr;
    }

    void runPostedWork()
    {
        mHost->asyncExecFunction([this] { mHost->stopPlatformLoop(); });
        mHost->runPlatformLoop();
    }
    // Sends what is queued and answers what the engine received since the last take.
    std::vector<Bytes> flushAndTakeSent()
    {
        mEngine->sendQueuedResponses();
        return mEngine->takeSent();
    }
    int32_t listIndexOf(clap_id id) { return mInstance->findParameterById(id)->listIndex; }
    const clap_host* clapHost() { return mInstance->getClapHost(); }

    // Runs fn on a thread of the plug-in's own while the main thread runs its loop; the loop
    // ends once fn has returned.
    void callFromPluginThread(const std::function<void()>& fn)
    {
        std::thread pluginThread([&] {
            fn();
            mHost->asyncExecFunction([this] { mHost->stopPlatformLoop(); });
        });
        mHost->runPlatformLoop();
        pluginThread.join();
    }

    SmartPtr<PluginHost> mHost;
    SmartPtr<EngineSide> mEngine;
    SmartPtr<ClapPlugin> mModule;
    SmartPtr<ClapPluginInstance> mInstance;
    const clap_host_context_menu* mTable = nullptr;
};

TEST_F(ClapContextMenuInstanceTest, PopulateAsksTheEngineAndFillsTheBuilderWithItsAnswer)
{
    const clap_context_menu_target target = paramTarget(kParamMode);
    RecordingBuilder builder;
    EXPECT_TRUE(mTable->populate(clapHost(), &target, builder.get()));
    EXPECT_EQ(builder.items, kEngineMenuBuilt);
    // The engine saw exactly one request for the mode's menu, sent at once.
    EXPECT_EQ(mEngine->takeSent(), std::vector<Bytes>{createMenuBytes(kInstanceId, listIndexOf(kParamMode))});
    EXPECT_EQ(mEngine->menusAsked(), 1);
}

TEST_F(ClapContextMenuInstanceTest, EmptyAnswersGiveAnEmptyMenu)
{
    // An empty list, a negative count on the wire and a request without a menu all read as an
    // empty menu; populate still answers true for a parameter.
    for (int32_t count : {0, -5}) {
        Bytes bytes = wire_test::concat({int32LE(count)});
        wire_test::LittleEndianInput in(bytes);
        mEngine->menu = ContextMenuInfo::read(in);
        const clap_context_menu_target target = paramTarget(kParamGain);
        RecordingBuilder builder;
        EXPECT_TRUE(mTable->populate(clapHost(), &target, builder.get())) << count;
        EXPECT_TRUE(builder.items.empty()) << count;
    }
    mEngine->menu = nullptr;
    const clap_context_menu_target target = paramTarget(kParamGain);
    RecordingBuilder builder;
    EXPECT_TRUE(mTable->populate(clapHost(), &target, builder.get()));
    EXPECT_TRUE(builder.items.empty());
    EXPECT_EQ(mEngine->menusAsked(), 3);
}

TEST_F(ClapContextMenuInstanceTest, OnlyParameterTargetsAreServed)
{
    struct Case {
        const char* what;
        const clap_context_menu_target* target;
    };
    const clap_context_menu_target global{CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL, kParamGain};
    const clap_context_menu_target unknownKind{2, kParamGain};
    const clap_context_menu_target hugeKind{UINT32_MAX, kParamGain};
    const Case cases[] = {
        {"null target (the global menu)", nullptr},
        {"global", &global},
        {"unknown kind", &unknownKind},
        {"kind UINT32_MAX", &hugeKind},
    };
    for (const Case& c : cases) {
        RecordingBuilder builder;
        EXPECT_FALSE(mTable->populate(clapHost(), c.target, builder.get())) << c.what;
        EXPECT_FALSE(mTable->popup(clapHost(), c.target, 0, 10, 20)) << c.what;
        EXPECT_TRUE(builder.items.empty()) << c.what;
        EXPECT_TRUE(flushAndTakeSent().empty()) << c.what;
    }
    // perform always answers true; a null target names no parameter, so nothing is sent.
    EXPECT_TRUE(mTable->perform(clapHost(), nullptr, 8));
    EXPECT_TRUE(flushAndTakeSent().empty());
    EXPECT_EQ(mEngine->menusAsked(), 0);
}

TEST_F(ClapContextMenuInstanceTest, UnknownParametersAskTheEngineNothing)
{
    const clap_context_menu_target target = paramTarget(4711);
    RecordingBuilder builder;
    EXPECT_TRUE(mTable->populate(clapHost(), &target, builder.get()));
    EXPECT_TRUE(builder.items.empty());
    EXPECT_TRUE(mTable->perform(clapHost(), &target, 8));
    EXPECT_FALSE(mTable->popup(clapHost(), &target, 0, 10, 20));
    EXPECT_TRUE(flushAndTakeSent().empty());
    EXPECT_EQ(mEngine->menusAsked(), 0);
}

TEST_F(ClapContextMenuInstanceTest, PerformHandsTheChosenIdToTheEngine)
{
    // The id is the engine's own number; the host passes every bit through unread.
    for (clap_id actionId : {clap_id(8), clap_id(0), clap_id(0x80000000u), CLAP_INVALID_ID}) {
        const clap_context_menu_target target = paramTarget(kParamGain);
        EXPECT_TRUE(mTable->perform(clapHost(), &target, actionId));
        EXPECT_EQ(flushAndTakeSent(), std::vector<Bytes>{invokeActionBytes(kInstanceId, listIndexOf(kParamGain),
                                                                           static_cast<int32_t>(actionId))})
            << actionId;
    }
}

TEST_F(ClapContextMenuInstanceTest, AfterShutDownNothingIsAskedOrSent)
{
    mInstance->shutDown();
    flushAndTakeSent();
    const clap_context_menu_target target = paramTarget(kParamGain);
    RecordingBuilder builder;
    // Without this the main thread would wait for an answer the engine never sends.
    EXPECT_TRUE(mTable->populate(clapHost(), &target, builder.get()));
    EXPECT_TRUE(builder.items.empty());
    EXPECT_TRUE(mTable->perform(clapHost(), &target, 8));
    EXPECT_TRUE(flushAndTakeSent().empty());
    EXPECT_EQ(mEngine->menusAsked(), 0);
}

TEST_F(ClapContextMenuInstanceTest, PopupWithoutAnEditorWindowIsRefused)
{
    const clap_context_menu_target target = paramTarget(kParamGain);
    EXPECT_TRUE(mTable->can_popup(clapHost()));
    EXPECT_FALSE(mTable->popup(clapHost(), &target, 0, 10, 20));
    EXPECT_TRUE(flushAndTakeSent().empty());
}

TEST_F(ClapContextMenuInstanceTest, CallsFromOtherThreadsAreReportedAndServedOnTheMainThread)
{
    // The engine answers from its reader thread while the main thread waits, as it does over
    // the pipe.
    mEngine->answerFromReaderThread = true;
    const clap_context_menu_target target = paramTarget(kParamGain);
    RecordingBuilder builder;
    bool populated = false;
    bool shown = true;
    callFromPluginThread([&] {
        populated = mTable->populate(clapHost(), &target, builder.get());
        mTable->perform(clapHost(), &target, 9);
        shown = mTable->popup(clapHost(), &target, 0, 1, 2);
        mTable->can_popup(clapHost());
    });
    runPostedWork();
    EXPECT_TRUE(populated);
    EXPECT_FALSE(shown);
    EXPECT_EQ(builder.items, kEngineMenuBuilt);
    mInstance->sendQueuedMisbehaviours();
    std::vector<Bytes> sent = flushAndTakeSent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], createMenuBytes(kInstanceId, listIndexOf(kParamGain)));
    EXPECT_EQ(sent[1], invokeActionBytes(kInstanceId, listIndexOf(kParamGain), 9));
    std::vector<std::string> expected;
    for (const char* name : {"populate", "perform", "popup", "can_popup"})
        expected.push_back(std::string("Plugin called clap_host_context_menu.") + name +
                           "() on the wrong thread, is must be called on the main thraed.");
    EXPECT_EQ(mEngine->misbehaviours(), expected);
}

// A main thread that does not come to the work (busy, or waiting for the plug-in's thread)
// must not keep the plug-in's thread waiting for ever: the call gives up after the bound.
TEST_F(ClapContextMenuInstanceTest, APluginThreadWaitsForTheMainThreadOnlyUpToTheBound)
{
    mHost->setContextMenuTimeoutMillis(20);
    const clap_context_menu_target target = paramTarget(kParamGain);
    RecordingBuilder builder;
    bool populated = false;
    bool shown = true;
    std::thread pluginThread([&] {
        populated = mTable->populate(clapHost(), &target, builder.get());
        shown = mTable->popup(clapHost(), &target, 0, 1, 2);
    });
    pluginThread.join();  // the main thread runs no loop meanwhile
    EXPECT_TRUE(populated);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(builder.items.empty());
    // The work runs later on the main thread and finds nobody waiting.
    mHost->setContextMenuTimeoutMillis(60000);
    mEngine->answerFromReaderThread = true;
    runPostedWork();
    EXPECT_TRUE(builder.items.empty());
}

TEST_F(ClapContextMenuInstanceTest, MainThreadCallsAreNotReported)
{
    const clap_context_menu_target target = paramTarget(kParamGain);
    RecordingBuilder builder;
    mTable->populate(clapHost(), &target, builder.get());
    mTable->perform(clapHost(), &target, 9);
    mTable->can_popup(clapHost());
    mTable->popup(clapHost(), &target, 0, 1, 2);
    mInstance->sendQueuedMisbehaviours();
    flushAndTakeSent();
    EXPECT_TRUE(mEngine->misbehaviours().empty());
}

TEST_F(ClapContextMenuInstanceTest, ABuilderThatAsksAgainFromInsideIsStoppedAtABoundedDepth)
{
    // Each add_item asks for the same menu again; without a bound the calls nest until the
    // stack runs out, each one waiting for the engine.
    const clap_context_menu_target target = paramTarget(kParamGain);
    std::vector<std::unique_ptr<RecordingBuilder>> builders;
    std::vector<bool> answers;
    std::function<void()> nest = [&] {
        auto inner = std::make_unique<RecordingBuilder>();
        RecordingBuilder* raw = inner.get();
        builders.push_back(std::move(inner));
        raw->onAdd = [&nest, raw] {
            if (raw->items.size() == 1)  // once per level
                nest();
        };
        answers.push_back(mTable->populate(clapHost(), &target, raw->get()));
    };
    nest();
    const int32_t bound = ClapPluginInstance::kMaxContextMenuPopulateNesting;
    ASSERT_EQ(answers.size(), static_cast<size_t>(bound + 1));
    // answers are recorded innermost first: the one past the bound is refused.
    EXPECT_FALSE(answers.front());
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_TRUE(answers[i]) << i;
    EXPECT_EQ(mEngine->menusAsked(), bound);
    // The nesting ended with the calls: a new populate is served again.
    RecordingBuilder again;
    EXPECT_TRUE(mTable->populate(clapHost(), &target, again.get()));
    EXPECT_EQ(again.items, kEngineMenuBuilt);
    flushAndTakeSent();
    ASSERT_EQ(mEngine->misbehaviours().size(), 1u);
    EXPECT_EQ(mEngine->misbehaviours()[0], "Plugin called clap_host_context_menu.populate() from inside populate");
}

// ---- The test plug-in drives the menu itself ---------------------------------------------------

class ClapContextMenuTestPluginTest : public ClapContextMenuInstanceTest
{
protected:
    void SetUp() override
    {
        ClapContextMenuInstanceTest::SetUp();
        if (ClapPluginInstance::getHostExtension(clapHost(), CLAP_EXT_CONTEXT_MENU) != mTable)
            GTEST_SKIP() << "the instance's clap_host does not offer clap.context-menu/1 (host extensions "
                            "are answered elsewhere)";
    }

    // Delivers the action event through the plug-in's params.flush, on the calling thread.
    void runAction(int action)
    {
        const clap_plugin* plugin = mInstance->getClapPlugin();
        const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        zelvor_test::ClapTestInputEvents in;
        zelvor_test::ClapTestOutputEvents out;
        in.addParamValue(0, kParamAction, action);
        params->flush(plugin, in.list(), out.list());
    }
    double valueOf(clap_id id)
    {
        const clap_plugin* plugin = mInstance->getClapPlugin();
        const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        double value = -1000;
        EXPECT_TRUE(params->get_value(plugin, id, &value));
        return value;
    }
};

TEST_F(ClapContextMenuTestPluginTest, ThePluginFillsItsMenuFromTheEngineAndRunsTheEntryItChose)
{
    runAction(kActionMenuPopulate);
    // entry, entry, check entry, separator, title
    EXPECT_EQ(valueOf(kParamMenuKinds), 11236.0);
    EXPECT_EQ(flushAndTakeSent(), std::vector<Bytes>{createMenuBytes(kInstanceId, listIndexOf(kParamGain))});

    // The plug-in runs the first enabled entry: the engine's id 8 travels back.
    runAction(kActionMenuPerform);
    EXPECT_EQ(valueOf(kParamMenuPerformed), 8.0);
    EXPECT_EQ(flushAndTakeSent(), std::vector<Bytes>{invokeActionBytes(kInstanceId, listIndexOf(kParamGain), 8)});
}

TEST_F(ClapContextMenuTestPluginTest, PopupAndNestingGiveTheDesignedAnswers)
{
    runAction(kActionMenuPopup);
    EXPECT_EQ(valueOf(kParamMenuResult), 0.0);  // no editor window
    EXPECT_TRUE(flushAndTakeSent().empty());

    runAction(kActionMenuNested);
    EXPECT_EQ(valueOf(kParamMenuResult), double(ClapPluginInstance::kMaxContextMenuPopulateNesting));
    EXPECT_EQ(mEngine->menusAsked(), ClapPluginInstance::kMaxContextMenuPopulateNesting);
}

TEST_F(ClapContextMenuTestPluginTest, APluginThreadGetsTheMenuThroughTheMainThread)
{
    mEngine->answerFromReaderThread = true;
    callFromPluginThread([&] { runAction(kActionMenuPopulate); });
    EXPECT_EQ(valueOf(kParamMenuKinds), 11236.0);
}

// ---- The format-independent operations -----------------------------------------------------------

// A test-format instance with an editor window whose client area starts at a given point.
class WindowedTestInstance : public TestPluginInstance
{
public:
    using TestPluginInstance::TestPluginInstance;

    bool getEditorClientScreenOrigin(int32_t& x, int32_t& y) override
    {
        if (!hasWindow)
            return false;
        x = originX;
        y = originY;
        return true;
    }

    bool hasWindow = true;
    int32_t originX = 100;
    int32_t originY = 200;
};

class PluginInstanceContextMenuTest : public InstanceTestFixture
{
protected:
    SmartPtr<WindowedTestInstance> makeInstance()
    {
        SmartPtr<WindowedTestInstance> instance(new WindowedTestInstance(&host(), 1, nullptr));
        instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}, {1, 20, "Pan", 0.5, 0.5}};
        return instance;
    }
};

TEST_F(PluginInstanceContextMenuTest, ThePopupPointIsTheClientOriginPlusThePluginsPoint)
{
    SmartPtr<WindowedTestInstance> instance = makeInstance();
    createInstance(*instance);
    struct Case {
        int32_t originX, originY, x, y, screenX, screenY;
    } cases[] = {
        {100, 200, 10, 20, 110, 220},
        {-1920, 0, 5, -3, -1915, -3},  // a monitor left of the main one
        {100, 200, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 200},  // held at the int32 edge
        {-100, -200, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX - 200},
    };
    for (const Case& c : cases) {
        instance->originX = c.originX;
        instance->originY = c.originY;
        EXPECT_TRUE(instance->showParameterContextMenu(20, c.x, c.y));
        auto shown = takeQueuedOf<ShowParameterContextMenuNotification>();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(wire_test::notificationBytes(*shown[0]), showMenuBytes(1, 1, c.screenX, c.screenY))
            << c.x << "," << c.y;
    }
    instance->hasWindow = false;
    EXPECT_FALSE(instance->showParameterContextMenu(20, 10, 20));
    EXPECT_FALSE(instance->showParameterContextMenu(99, 10, 20));
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceContextMenuTest, NoMenuIsAwaitedWhenTheRequestCannotLeave)
{
    // Nothing answers here: a request that wrongly waits ends at the (short) time-out and shows
    // up as an answer owed.
    host().setContextMenuTimeoutMillis(20);
    SmartPtr<ContextMenuInfo> early = engineMenu();
    host().deliverContextMenu(early);

    // Before notifications start the request would be dropped and the wait never end.
    SmartPtr<WindowedTestInstance> instance = makeInstance();
    instance->initNamesAndQuirks();
    instance->activate();
    instance->onActivated();
    instance->finishCreation(&handler());
    EXPECT_EQ(instance->requestParameterContextMenu(10).get(), nullptr);
    EXPECT_FALSE(instance->showParameterContextMenu(10, 1, 1));
    EXPECT_EQ(host().getLateContextMenuAnswersOwed(), 0u);
    instance->startNotifications();
    takeQueued();

    // A menu the engine sent while nobody asked is no answer to the next request that leaves:
    // that request waits for its own answer (none comes here) and gives up.
    EXPECT_EQ(instance->requestParameterContextMenu(10).get(), nullptr);
    EXPECT_EQ(host().getLateContextMenuAnswersOwed(), 1u);
    EXPECT_EQ(instance->requestParameterContextMenu(99).get(), nullptr);
    EXPECT_EQ(host().getLateContextMenuAnswersOwed(), 1u);

    // Once shut down, the engine no longer knows the instance and would never answer.
    instance->shutDown();
    takeQueued();
    host().deliverContextMenu(engineMenu());  // pays the answer owed above
    EXPECT_EQ(host().getLateContextMenuAnswersOwed(), 0u);
    EXPECT_EQ(instance->requestParameterContextMenu(10).get(), nullptr);
    EXPECT_EQ(host().getLateContextMenuAnswersOwed(), 0u);
    instance->invokeParameterMenuItemAction(10, 3);
    EXPECT_TRUE(takeQueued().empty());
}

}  // namespace
