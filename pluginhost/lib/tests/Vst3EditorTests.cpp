// The VST 3 editor view and parameter context menus with the project's VST 3 test bundle: the
// window keys in the VST 3 vocabulary, the view's sizes, scale and life cycle, the run loop, the
// engine's context-menu entries in the plug-in's menu and the plug-in's choices back to the
// engine (including an answer that comes after its menu gave up), and real editors embedded in
// the host's X11 window on a private Xvfb server (the test view and a zam view), with a
// screenshot written into the test's own temporary folder.
//
// The host, the plug-in and this test talk to the X server on connections of their own: a test
// runs the host's loop until the state it expects is there (waitUntil), with a deadline that
// guards against a hang only.

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "host/DisplayConnection.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "host/PluginWindow.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/DynamicLibrary.h"
#include "plugin/PluginParameterInfo.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "support/StdoutCapture.h"
#include "support/TemporaryFolder.h"
#include "support/TextCount.h"
#include "support/XvfbEditorTest.h"
#include "support/XvfbServer.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3ContextMenu.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3KeyCodes.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"
#include "vst3/Vst3RunLoop.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using base::core::SmartPtr;
using base::core::String;
namespace modes = vst3_test_plugin;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// ---- Keys ----------------------------------------------------------------------------------------

TEST(Vst3ViewKeys, WindowKeysReachTheViewAsVst3VirtualKeys)
{
    struct Case
    {
        int32_t character;
        int32_t windowsKey;
        int32_t modifiers;  // window bits: shift 1, control 2, left alt 8
        char16_t viewCharacter;
        int16_t viewKey;
        int16_t viewModifiers;  // shift 1, alternate 2, command 4
    };
    const Case cases[] = {
        {0, 0x25, 0, 0, vst3_keys::kKeyLeft, 0},
        {0, 0x26, 0, 0, vst3_keys::kKeyUp, 0},
        {0, 0x27, 0, 0, vst3_keys::kKeyRight, 0},
        {0, 0x28, 0, 0, vst3_keys::kKeyDown, 0},
        {0, 0x21, 0, 0, vst3_keys::kKeyPageUp, 0},
        {0, 0x22, 0, 0, vst3_keys::kKeyPageDown, 0},
        {0, 0x24, 0, 0, vst3_keys::kKeyHome, 0},
        {0, 0x23, 0, 0, vst3_keys::kKeyEnd, 0},
        {0, 0x2D, 0, 0, vst3_keys::kKeyInsert, 0},
        {0, 0x2E, 0, 0, vst3_keys::kKeyDelete, 0},
        {8, 0x08, 0, 8, vst3_keys::kKeyBack, 0},
        {9, 0x09, 1, 9, vst3_keys::kKeyTab, 1},
        {13, 0x0D, 0, 13, vst3_keys::kKeyReturn, 0},
        {27, 0x1B, 0, 27, vst3_keys::kKeyEscape, 0},
        {' ', 0x20, 0, u' ', vst3_keys::kKeySpace, 0},
        {0, 0x70, 0, 0, vst3_keys::kKeyF1, 0},
        {0, 0x7B, 0, 0, vst3_keys::kKeyF1 + 11, 0},
        {0, 0x7C, 0, 0, vst3_keys::kKeyF13, 0},
        {0, 0x87, 0, 0, vst3_keys::kKeyF13 + 11, 0},
        {'0', 0x60, 0, u'0', vst3_keys::kKeyNumpad0, 0},
        {'9', 0x69, 0, u'9', vst3_keys::kKeyNumpad0 + 9, 0},
        {'*', 0x6A, 0, u'*', vst3_keys::kKeyMultiply, 0},
        {'/', 0x6F, 0, u'/', vst3_keys::kKeyDivide, 0},
        {0, 0x10, 1, 0, vst3_keys::kKeyShift, 1},
        {0, 0x11, 2, 0, vst3_keys::kKeyControl, 4},
        {0, 0x12, 8, 0, vst3_keys::kKeyAlt, 2},
        {0, 0xA2, 2, 0, vst3_keys::kKeyControl, 4},
        {0, 0x5B, 0, 0, vst3_keys::kKeySuper, 0},
        {0, 0x5D, 0, 0, vst3_keys::kKeyContextMenu, 0},
        {0, 0x90, 0, 0, vst3_keys::kKeyNumLock, 0},
        {0, 0xB3, 0, 0, vst3_keys::kKeyMediaPlay, 0},
        // Keys that type characters go as the character with key code 0.
        {'a', 'A', 0, u'a', 0, 0},
        {'A', 'A', 1, u'A', 0, 1},
        {'7', '7', 0, u'7', 0, 0},
        {';', 0xBA, 0, u';', 0, 0},
        {'=', 0xBB, 0, u'=', vst3_keys::kKeyEquals, 0},
        // With Control the window gives no character: the key still names itself.
        {0, 'S', 3, u's', 0, 5},
        {0, '4', 2, u'4', 0, 4},
        // Right alt (AltGr) and unknown bits are not modifiers of the view.
        {'@', 'Q', 16 | 32, u'@', 0, 0},
        // A character outside UTF-16 and an unknown key code give nothing.
        {0x110000, 0xFF, 0, 0, 0, 0},
        {-5, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const vst3_keys::ViewKey key = vst3_keys::viewKeyFromWindowKey(c.character, c.windowsKey, c.modifiers);
        EXPECT_EQ(int(c.viewCharacter), int(key.character)) << "key 0x" << std::hex << c.windowsKey;
        EXPECT_EQ(c.viewKey, key.keyCode) << "key 0x" << std::hex << c.windowsKey;
        EXPECT_EQ(c.viewModifiers, key.modifiers) << "key 0x" << std::hex << c.windowsKey;
    }
}

// ---- The engine --------------------------------------------------------------------------------

// The host's end of the engine connection with the engine played in the test. The notifications
// are kept; a CreateParameterContextMenuNotification is answered with `menu` from a thread of
// its own, as the request reader delivers it, unless `answerMenus` is off. `lateAnswers` are
// delivered before that answer (answers of earlier menus that come late, in pipe order).
class EngineSide : public PluginHostProxyHandler
{
public:
    explicit EngineSide(PluginHost& host) : PluginHostProxyHandler(host) {}
    ~EngineSide() override { joinReaders(); }

    void sendResponses(const ResponseQueue& queue) override
    {
        for (const auto& response : queue) {
            auto* notification = dynamic_cast<PluginHostNotification*>(response.get());
            if (notification == nullptr)
                continue;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mSent.push_back(SmartPtr<PluginHostNotification>(notification));
            }
            if (dynamic_cast<CreateParameterContextMenuNotification*>(notification) == nullptr)
                continue;
            ++menusAsked;
            if (!answerMenus)
                continue;
            std::vector<SmartPtr<ContextMenuInfo>> answers = std::exchange(lateAnswers, {});
            answers.push_back(menu);
            PluginHost* host = &getHost();
            mReaders.emplace_back([host, answers] {
                for (const auto& answer : answers)
                    host->deliverContextMenu(answer);
            });
        }
    }
    void shutdown() override {}
    void joinReaders()
    {
        for (std::thread& reader : mReaders)
            reader.join();
        mReaders.clear();
    }

    template <class T>
    std::vector<SmartPtr<T>> takeSentOf()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<SmartPtr<T>> found;
        std::vector<SmartPtr<PluginHostNotification>> rest;
        for (auto& sent : mSent) {
            if (T* typed = dynamic_cast<T*>(sent.get()))
                found.push_back(SmartPtr<T>(typed));
            else
                rest.push_back(sent);
        }
        mSent.swap(rest);
        return found;
    }

    SmartPtr<ContextMenuInfo> menu;
    std::vector<SmartPtr<ContextMenuInfo>> lateAnswers;
    bool answerMenus = true;
    int menusAsked = 0;

private:
    std::mutex mMutex;
    std::vector<SmartPtr<PluginHostNotification>> mSent;
    std::vector<std::thread> mReaders;
};

// The engine's entries of the Part's example: action "A" (enabled, id 7), a separator, toggle "B"
// (disabled, checked, id 9), title "T".
SmartPtr<ContextMenuInfo> exampleMenu()
{
    SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(String("A"), true, 7)));
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo()));
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new ToggleContextMenuItemInfo(String("B"), false, 9, true)));
    menu->items.push_back(SmartPtr<ContextMenuItemInfo>(new TitleContextMenuItemInfo(String("T"))));
    return menu;
}

std::u16string nameOf(const IContextMenu::Item& item)
{
    std::u16string name;
    for (size_t i = 0; i < 128 && item.name[i] != 0; ++i)
        name.push_back(char16_t(item.name[i]));
    return name;
}

// ---- A VST 3 instance of the test bundle, started as the host starts one ----------------------

constexpr int32_t kInstanceId = 4;

class Vst3EditorFixture
{
public:
    explicit Vst3EditorFixture(const char* bundle = ZELVOR_TEST_VST3_PLUGIN_PATH)
    {
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        host = PluginHost::create(false);
        host->initPlatform();
        engine = SmartPtr<EngineSide>(new EngineSide(*host));
        module = new Vst3Plugin(host.get(), String(bundle));
        module->load();
        if (void* symbol = DynamicLibrary::findSymbol(module->getModuleHandle(), modes::kObservationsSymbol))
            observed = reinterpret_cast<modes::Observations* (*)()>(symbol)();
    }
    ~Vst3EditorFixture()
    {
        engine->joinReaders();
        for (const SmartPtr<Vst3PluginInstance>& one : created) {
            one->shutDown();
            host->getPluginInstances().remove(one->getInstanceId());
        }
        runPostedWork();
        engine->joinReaders();
        created.clear();
        instance = nullptr;
        module = nullptr;
        engine = nullptr;
        host = nullptr;
    }

    Vst3PluginInstance& create(const char* id)
    {
        SmartPtr<PluginInstance> made;
        const int32_t instanceId = kInstanceId + static_cast<int32_t>(created.size());
        module->createInstance(made, instanceId, String(id), 48000, 256, false, 0, String(""), String(""));
        instance = SmartPtr<Vst3PluginInstance>(static_cast<Vst3PluginInstance*>(made.get()));
        created.push_back(instance);
        host->getPluginInstances().add(instanceId, instance.get());
        instance->initNamesAndQuirks();
        instance->activate();
        instance->onActivated();
        instance->finishCreation(engine.get());
        instance->startNotifications();
        engine->sendQueuedResponses();
        engine->takeSentOf<PluginHostNotification>();
        return *instance;
    }

    void runPostedWork()
    {
        host->asyncExecFunction([this] { host->stopPlatformLoop(); });
        host->runPlatformLoop();
    }
    // The notifications of one kind sent so far (after the work posted so far has run).
    template <class T>
    std::vector<SmartPtr<T>> sent()
    {
        runPostedWork();
        engine->sendQueuedResponses();
        return engine->takeSentOf<T>();
    }

    SmartPtr<PluginHost> host;
    SmartPtr<EngineSide> engine;
    SmartPtr<Vst3Plugin> module;
    SmartPtr<Vst3PluginInstance> instance;
    std::vector<SmartPtr<Vst3PluginInstance>> created;
    modes::Observations* observed = nullptr;
};

// ---- The view without a display ----------------------------------------------------------------

class Vst3EditorViewTest : public ::testing::Test
{
protected:
    ScopedDisplay noDisplay{""};
    Vst3EditorFixture fixture;
};

TEST_F(Vst3EditorViewTest, TheViewComesFromTheControllerAndOnlyAnX11ViewIsAnEditor)
{
    Vst3PluginInstance& gain = fixture.create(modes::kGainId);
    EXPECT_FALSE(gain.hasGui());
    EXPECT_FALSE(gain.createGui());
    EXPECT_FALSE(gain.supportsViewDpiScaling());

    const int created = fixture.observed->viewsCreated.load();
    Vst3PluginInstance& editor = fixture.create(modes::kEditorId);
    EXPECT_EQ(created + 1, fixture.observed->viewsCreated.load());  // once, at set-up
    EXPECT_TRUE(editor.hasGui());
    EXPECT_TRUE(editor.createGui());
    EXPECT_EQ(created + 1, fixture.observed->viewsCreated.load());
    EXPECT_TRUE(editor.supportsViewDpiScaling());
    EXPECT_FALSE(editor.usesFloatingWindow());
    {
        zelvor_test::StdoutCapture capture;
        EXPECT_FALSE(editor.canOpenEditor(true));
        // No display: the editor is refused before the plug-in is asked for anything.
        EXPECT_FALSE(editor.canOpenEditor(false));
        const std::string log = capture.text();
        EXPECT_EQ(1u, zelvor_test::countOf(log, "VST 3: the editor needs an X11 display; none is open\n")) << log;
    }

    Vst3PluginInstance& noX11 = fixture.create(modes::kEditorNoX11Id);
    EXPECT_FALSE(noX11.hasGui());
    EXPECT_FALSE(noX11.createGui());
    EXPECT_FALSE(noX11.supportsViewDpiScaling());
}

TEST_F(Vst3EditorViewTest, SizesTheViewReportsAreBoundedAndAdjustedSizesComeFromRightAndBottom)
{
    Vst3PluginInstance& editor = fixture.create(modes::kEditorId);
    struct Case
    {
        int32_t width;
        int32_t height;
        bool accepted;
    };
    const Case cases[] = {{10, 16000, true}, {300, 200, true}, {9, 500, false}, {16001, 500, false},
                          {500, 9, false}, {500, 16001, false}, {-20, 100, false}, {0, 0, false}};
    for (const Case& c : cases) {
        fixture.observed->viewWidth = c.width;
        fixture.observed->viewHeight = c.height;
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(c.accepted, editor.getPluginSize(width, height)) << c.width << "x" << c.height;
        if (c.accepted) {
            EXPECT_EQ(c.width, width);
            EXPECT_EQ(c.height, height);
        } else {
            EXPECT_EQ(-1, width);
        }
    }
    // The test view holds sizes at 100 x 80 at least.
    int32_t width = 50;
    int32_t height = 50;
    EXPECT_TRUE(editor.adjustGuiSize(width, height));
    EXPECT_EQ(100, width);
    EXPECT_EQ(80, height);
    width = 640;
    height = 480;
    editor.constrainGuiSize(width, height);
    EXPECT_EQ(640, width);
    EXPECT_TRUE(editor.canResizeGui());
}

TEST_F(Vst3EditorViewTest, ScaleKeysAndSizeReachTheView)
{
    Vst3PluginInstance& editor = fixture.create(modes::kEditorId);
    editor.setGuiScale(1.5);
    EXPECT_EQ(1500, fixture.observed->contentScaleMillis.load());
    const int scaled = fixture.observed->contentScaleCount.load();
    // Shift and control held, the left-arrow key: the view gets VST 3's code and bits.
    EXPECT_TRUE(editor.onGuiKeyDown(0, 0x25, 1 | 2));
    EXPECT_EQ(1, fixture.observed->lastKeyDown.load());
    EXPECT_EQ(vst3_keys::kKeyLeft, fixture.observed->lastKeyCode.load());
    EXPECT_EQ(5, fixture.observed->lastKeyModifiers.load());
    EXPECT_TRUE(editor.onGuiKeyUp('x', 'X', 8));
    EXPECT_EQ(0, fixture.observed->lastKeyDown.load());
    EXPECT_EQ(int('x'), fixture.observed->lastKeyCharacter.load());
    EXPECT_EQ(0, fixture.observed->lastKeyCode.load());
    EXPECT_EQ(2, fixture.observed->lastKeyModifiers.load());
    EXPECT_TRUE(editor.resizePlugin(420, 310));
    EXPECT_EQ(420, fixture.observed->lastOnSizeWidth.load());

    // A view without content-scale support gets nothing.
    Vst3PluginInstance& noX11 = fixture.create(modes::kEditorNoX11Id);
    noX11.setGuiScale(2.0);
    EXPECT_EQ(scaled, fixture.observed->contentScaleCount.load());
}

TEST_F(Vst3EditorViewTest, DestroyingWithoutAWindowReleasesTheViewWithoutRemovingIt)
{
    Vst3PluginInstance& editor = fixture.create(modes::kEditorId);
    const int destroyed = fixture.observed->viewsDestroyed.load();
    const int removed = fixture.observed->removedCount.load();
    editor.destroyGui();
    EXPECT_EQ(destroyed + 1, fixture.observed->viewsDestroyed.load());
    EXPECT_EQ(removed, fixture.observed->removedCount.load());
    EXPECT_FALSE(editor.canResizeGui());
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(editor.getPluginSize(width, height));
    EXPECT_FALSE(editor.onGuiKeyDown(0, 0x25, 0));
    // The next editor gets a new view.
    EXPECT_TRUE(editor.createGui());
    EXPECT_EQ(destroyed + 1, fixture.observed->viewsDestroyed.load());
}

TEST_F(Vst3EditorViewTest, ResizeRequestsWithoutAWindowOrAfterShutdownChangeNothing)
{
    Vst3PluginInstance& editor = fixture.create(modes::kEditorId);
    std::thread plugin([&] { editor.requestWindowResize(500, 400); });
    plugin.join();
    fixture.runPostedWork();
    EXPECT_EQ(nullptr, editor.getWindow());
    // Posted from a plug-in thread, then the instance is shut down before the main thread runs
    // it: nothing happens (and nothing reaches the released view).
    std::thread late([&] { editor.requestWindowResize(600, 400); });
    late.join();
    editor.shutDown();
    fixture.runPostedWork();
    EXPECT_EQ(nullptr, editor.getWindow());
}

// ---- The run loop ------------------------------------------------------------------------------

class CountingTimer final : public Linux::ITimerHandler
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }
    void PLUGIN_API onTimer() override
    {
        ++fired;
        if (onFire)
            onFire();
    }
    std::atomic<uint32> references{1};
    int fired = 0;
    std::function<void()> onFire;
};

class CountingEvents : public Linux::IEventHandler
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override
    {
        char byte = 0;
        if (::read(fd, &byte, 1) == 1)
            ++fired;
    }
    std::atomic<uint32> references{1};
    int fired = 0;
};

class Vst3RunLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = PluginHost::create(false);
        host->initPlatform();
        loop = new Vst3RunLoop(host.get());
        ASSERT_EQ(0, ::pipe(fds));
    }
    void TearDown() override
    {
        if (loop != nullptr)
            loop->release();
        ::close(fds[0]);
        ::close(fds[1]);
        host = nullptr;
    }
    template <class Condition>
    bool runUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            host->asyncExecFunction([this] { host->stopPlatformLoop(); });
            host->runPlatformLoop();
            std::this_thread::yield();
        }
        return true;
    }

    SmartPtr<PluginHost> host;
    Vst3RunLoop* loop = nullptr;
    int fds[2] = {-1, -1};
};

TEST_F(Vst3RunLoopTest, TimersAndDescriptorsAreServedByTheMainLoopAndTheirHandlersHeld)
{
    CountingTimer timer;
    CountingEvents events;
    EXPECT_EQ(kResultTrue, loop->registerTimer(&timer, 1));
    EXPECT_EQ(kResultTrue, loop->registerEventHandler(&events, fds[0]));
    EXPECT_EQ(2u, timer.references.load());
    EXPECT_EQ(2u, events.references.load());
    EXPECT_TRUE(runUntil([&] { return timer.fired >= 3; }));
    ASSERT_EQ(1, ::write(fds[1], "x", 1));
    EXPECT_TRUE(runUntil([&] { return events.fired == 1; }));

    // A handler that unregisters itself inside its call.
    timer.onFire = [&] { loop->unregisterTimer(&timer); };
    const int before = timer.fired;
    EXPECT_TRUE(runUntil([&] { return timer.fired == before + 1; }));
    EXPECT_EQ(1u, timer.references.load());
    EXPECT_EQ(0u, loop->getTimerCount());
    EXPECT_EQ(kResultFalse, loop->unregisterTimer(&timer));

    // Detaching releases what is still registered and refuses what comes later.
    loop->detach();
    EXPECT_EQ(1u, events.references.load());
    EXPECT_EQ(kResultFalse, loop->registerTimer(&timer, 10));
    EXPECT_EQ(kResultFalse, loop->registerEventHandler(&events, fds[0]));
}

TEST_F(Vst3RunLoopTest, HostileRegistrationsAreRefused)
{
    CountingTimer timer;
    CountingEvents events;
    EXPECT_EQ(kInvalidArgument, loop->registerTimer(nullptr, 10));
    EXPECT_EQ(kInvalidArgument, loop->registerTimer(&timer, 0));
    EXPECT_EQ(kInvalidArgument, loop->registerEventHandler(&events, -1));
    EXPECT_EQ(kInvalidArgument, loop->unregisterTimer(nullptr));
    EXPECT_EQ(kResultFalse, loop->registerEventHandler(&events, 1 << 20));  // no such descriptor
    EXPECT_EQ(kResultTrue, loop->registerTimer(&timer, ~uint64_t(0)));    // held at a day
    EXPECT_EQ(kResultFalse, loop->registerTimer(&timer, 10));               // one per handler
    // Off the main thread nothing is registered.
    CountingTimer other;
    tresult offMain = kResultOk;
    std::thread plugin([&] { offMain = loop->registerTimer(&other, 10); });
    plugin.join();
    EXPECT_EQ(kResultFalse, offMain);
    EXPECT_EQ(1u, other.references.load());
    // A plug-in that registers without end is stopped at the bound.
    std::vector<std::unique_ptr<CountingTimer>> many;
    tresult last = kResultTrue;
    while (last == kResultTrue && many.size() < 2 * Vst3RunLoop::kMaxTimers) {
        many.push_back(std::make_unique<CountingTimer>());
        last = loop->registerTimer(many.back().get(), 1000);
    }
    EXPECT_EQ(kResultFalse, last);
    EXPECT_EQ(Vst3RunLoop::kMaxTimers, loop->getTimerCount());
    loop->detach();
    for (const auto& one : many)
        EXPECT_EQ(1u, one->references.load());
}

// Counts every call, with or without data (it never waits for a byte).
class CallCountingEvents : public CountingEvents
{
public:
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override
    {
        ++calls;
        char byte = 0;
        (void)!::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (onCall)
            onCall();
    }
    int calls = 0;
    std::function<void()> onCall;
};

// A toolkit may have read its connection's events into a queue of its own before it registered
// the connection, or during a call into its view: a socket's handler is also called once right
// after its registration and after a call into the view (serveEventHandlersSoon), however often
// that is asked for before the call comes, and never again while the host is idle. A pipe's
// handler is called only when the pipe is ready (a handler may read it without checking).
TEST_F(Vst3RunLoopTest, ASocketsHandlerIsServedAfterItsRegistrationAndAfterViewCallsButNotWhileIdle)
{
    int sockets[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets));
    CallCountingEvents display;
    CallCountingEvents pipe;
    auto idleTurns = [&] {
        int turns = 0;
        EXPECT_TRUE(runUntil([&] { return ++turns > 20; }));
    };
    EXPECT_EQ(kResultTrue, loop->registerEventHandler(&pipe, fds[0]));
    EXPECT_EQ(kResultTrue, loop->registerEventHandler(&display, sockets[0]));
    idleTurns();
    EXPECT_EQ(1, display.calls);

    loop->serveEventHandlersSoon();
    loop->serveEventHandlersSoon();
    display.onCall = [&] { loop->serveEventHandlersSoon(); };  // a call into the view from inside
    idleTurns();
    EXPECT_EQ(2, display.calls);
    EXPECT_EQ(0, pipe.calls);

    loop->detach();
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// ---- Parameter context menus -------------------------------------------------------------------

class Vst3ContextMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = &fixture.create(modes::kEditorId);
        fixture.engine->menu = exampleMenu();
    }
    int32_t listIndexOf(uint32_t id) { return instance->findParameterById(id)->listIndex; }

    ScopedDisplay noDisplay{""};
    Vst3EditorFixture fixture;
    Vst3PluginInstance* instance = nullptr;
};

TEST_F(Vst3ContextMenuTest, TheEnginesEntriesBecomeVst3ItemsAndTheirTargetsReportTheChoice)
{
    IContextMenu* menu = instance->createParameterContextMenu(modes::kLatencyParameter);
    ASSERT_NE(nullptr, menu);
    auto asked = fixture.sent<CreateParameterContextMenuNotification>();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(listIndexOf(modes::kLatencyParameter), asked[0]->_parameterIndex);

    struct Expected
    {
        std::u16string name;
        int32 flags;
        bool target;
    };
    const Expected expected[] = {{u"A", 0, true}, {u"", 1, false}, {u"B", 6, true}, {u"T", 1, false}};
    ASSERT_EQ(4, menu->getItemCount());
    IContextMenuTarget* targetOfA = nullptr;
    for (int32 i = 0; i < 4; ++i) {
        IContextMenu::Item item{};
        IContextMenuTarget* target = nullptr;
        ASSERT_EQ(kResultOk, menu->getItem(i, item, &target));
        EXPECT_EQ(expected[i].name, nameOf(item)) << i;
        EXPECT_EQ(0, item.tag) << i;
        EXPECT_EQ(expected[i].flags, item.flags) << i;
        EXPECT_EQ(expected[i].target, target != nullptr) << i;
        if (i == 0)
            targetOfA = target;
    }
    IContextMenu::Item untouched{};
    IContextMenuTarget* noTarget = nullptr;
    EXPECT_EQ(kInvalidArgument, menu->getItem(4, untouched, &noTarget));
    EXPECT_EQ(kInvalidArgument, menu->getItem(-1, untouched, &noTarget));
    EXPECT_EQ(kNotImplemented, menu->removeItem(untouched, nullptr));

    // The plug-in's own entries are counted; its target is held while the menu lives.
    struct OwnTarget : IContextMenuTarget
    {
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return ++references; }
        uint32 PLUGIN_API release() override { return --references; }
        tresult PLUGIN_API executeMenuItem(int32) override { return kResultOk; }
        std::atomic<uint32> references{1};
    } own;
    IContextMenu::Item mine{};
    mine.name[0] = u'M';
    EXPECT_EQ(kResultOk, menu->addItem(mine, &own));
    EXPECT_EQ(5, menu->getItemCount());
    EXPECT_EQ(2u, own.references.load());

    // Running "A" with any tag reports its id 7; releasing the menu reports -1.
    ASSERT_NE(nullptr, targetOfA);
    EXPECT_EQ(kResultOk, targetOfA->executeMenuItem(12345));
    auto chosen = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(1u, chosen.size());
    EXPECT_EQ(7, chosen[0]->_actionId);
    EXPECT_EQ(listIndexOf(modes::kLatencyParameter), chosen[0]->_parameterIndex);
    EXPECT_EQ(0u, menu->release());
    EXPECT_EQ(1u, own.references.load());
    auto closed = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(1u, closed.size());
    EXPECT_EQ(-1, closed[0]->_actionId);
}

TEST_F(Vst3ContextMenuTest, NamesAreCutTo127UnitsAndUnknownParametersGetAnEmptyMenuWithoutAsking)
{
    SmartPtr<ContextMenuInfo> longName(new ContextMenuInfo());
    longName->items.push_back(
        SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(String(std::string(200, 'n').c_str()), true, 1)));
    fixture.engine->menu = longName;
    IContextMenu* menu = instance->createParameterContextMenu(modes::kLatencyParameter);
    ASSERT_NE(nullptr, menu);
    IContextMenu::Item item{};
    IContextMenuTarget* target = nullptr;
    ASSERT_EQ(kResultOk, menu->getItem(0, item, &target));
    EXPECT_EQ(std::u16string(127, u'n'), nameOf(item));
    EXPECT_EQ(0, item.name[127]);
    menu->release();
    fixture.sent<PluginHostNotification>();

    const int asked = fixture.engine->menusAsked;
    IContextMenu* unknown = instance->createParameterContextMenu(4711);
    ASSERT_NE(nullptr, unknown);
    EXPECT_EQ(0, unknown->getItemCount());
    EXPECT_EQ(kResultOk, unknown->popup(1, 2));
    unknown->release();
    EXPECT_EQ(asked, fixture.engine->menusAsked);
    EXPECT_TRUE(fixture.sent<PluginHostNotification>().empty());
}

TEST_F(Vst3ContextMenuTest, AnAnswerThatComesAfterItsMenuGaveUpIsNeverAppliedToALaterMenu)
{
    // The engine does not answer the first menu in time.
    fixture.host->setContextMenuTimeoutMillis(30);
    fixture.engine->answerMenus = false;
    IContextMenu* first = instance->createParameterContextMenu(modes::kLatencyParameter);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, first->getItemCount());
    first->release();

    // Its answer (one entry "Late") comes on the pipe before the answer of the next menu.
    SmartPtr<ContextMenuInfo> late(new ContextMenuInfo());
    late->items.push_back(SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(String("Late"), true, 1)));
    fixture.host->setContextMenuTimeoutMillis(60000);
    fixture.engine->answerMenus = true;
    fixture.engine->lateAnswers = {late};
    IContextMenu* second = instance->createParameterContextMenu(modes::kLatencyParameter);
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(4, second->getItemCount());
    IContextMenu::Item item{};
    IContextMenuTarget* target = nullptr;
    ASSERT_EQ(kResultOk, second->getItem(0, item, &target));
    EXPECT_EQ(u"A", nameOf(item));
    second->release();
    EXPECT_EQ(0u, fixture.host->getLateContextMenuAnswersOwed());
}

TEST_F(Vst3ContextMenuTest, APluginThreadGetsTheMenuBuiltOnTheMainThread)
{
    IContextMenu* menu = nullptr;
    std::thread plugin([&] { menu = instance->createParameterContextMenu(modes::kLatencyParameter); });
    // The main thread runs its loop until the plug-in thread has its menu.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        fixture.runPostedWork();
        if (fixture.engine->menusAsked > 0 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::yield();
    }
    plugin.join();
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(4, menu->getItemCount());
    // Released on the plug-in's thread: the engine still learns it on the main thread.
    std::thread releaser([&] { menu->release(); });
    releaser.join();
    auto closed = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(1u, closed.size());
    EXPECT_EQ(-1, closed[0]->_actionId);
}

TEST_F(Vst3ContextMenuTest, APluginThreadWaitsForTheMainThreadOnlyUpToTheBound)
{
    fixture.host->setContextMenuTimeoutMillis(20);
    IContextMenu* menu = reinterpret_cast<IContextMenu*>(1);
    std::thread plugin([&] { menu = instance->createParameterContextMenu(modes::kLatencyParameter); });
    plugin.join();  // the main thread runs no loop meanwhile
    EXPECT_EQ(nullptr, menu);
    // The main thread builds the menu later, finds nobody waiting and releases it: the engine
    // was asked and learns that the menu is gone.
    fixture.host->setContextMenuTimeoutMillis(60000);
    auto asked = fixture.sent<CreateParameterContextMenuNotification>();
    EXPECT_EQ(1u, asked.size());
    auto closed = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(1u, closed.size());
    EXPECT_EQ(-1, closed[0]->_actionId);
}

TEST_F(Vst3ContextMenuTest, AMenuOrTargetKeptPastShutdownSendsNothingAndKeepsItsInstance)
{
    IContextMenu* menu = instance->createParameterContextMenu(modes::kLatencyParameter);
    ASSERT_NE(nullptr, menu);
    IContextMenu::Item item{};
    IContextMenuTarget* target = nullptr;
    ASSERT_EQ(kResultOk, menu->getItem(0, item, &target));
    target->addRef();
    fixture.sent<PluginHostNotification>();
    instance->shutDown();
    fixture.sent<PluginHostNotification>();
    // After shutdown nothing reaches the engine, and no shut-down instance builds a menu.
    EXPECT_EQ(nullptr, instance->createParameterContextMenu(modes::kLatencyParameter));
    EXPECT_EQ(kResultOk, target->executeMenuItem(0));
    EXPECT_EQ(kResultOk, menu->popup(3, 4));
    menu->release();
    target->release();
    EXPECT_TRUE(fixture.sent<PluginHostNotification>().empty());
}

TEST_F(Vst3ContextMenuTest, TheDebugActionsRunTheFirstParametersMenu)
{
    instance->invokeDebugAction(String("invoke-first-item-in-first-param-context-menu"));
    auto chosen = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(2u, chosen.size());
    EXPECT_EQ(7, chosen[0]->_actionId);
    EXPECT_EQ(-1, chosen[1]->_actionId);
    EXPECT_EQ(0, chosen[0]->_parameterIndex);

    // Without an editor window the engine's menu cannot be placed: only the close is reported.
    instance->invokeDebugAction(String("show-first-param-context-menu"));
    EXPECT_TRUE(fixture.sent<ShowParameterContextMenuNotification>().empty());
    chosen = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(1u, chosen.size());
    EXPECT_EQ(-1, chosen[0]->_actionId);

    // A menu whose first entry has no target runs nothing.
    SmartPtr<ContextMenuInfo> separatorFirst(new ContextMenuInfo());
    separatorFirst->items.push_back(SmartPtr<ContextMenuItemInfo>(new SeparatorContextMenuItemInfo()));
    fixture.engine->menu = separatorFirst;
    instance->invokeDebugAction(String("invoke-first-item-in-first-param-context-menu"));
    chosen = fixture.sent<InvokeParameterMenuItemActionNotification>();
    ASSERT_EQ(1u, chosen.size());
    EXPECT_EQ(-1, chosen[0]->_actionId);
}

// ---- Real editors on a private X server --------------------------------------------------------

// The component handler a VST 3 host gives the controller, as far as context menus go: its
// IComponentHandler3 face asks the instance for the parameter's menu.
class MenuHandler : public IComponentHandler, public IComponentHandler3
{
public:
    explicit MenuHandler(Vst3PluginInstance& instance) : mInstance(instance) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUID::fromTUID(iid) == IComponentHandler3::iid) {
            *obj = static_cast<IComponentHandler3*>(this);
            return kResultOk;
        }
        if (FUID::fromTUID(iid) == IComponentHandler::iid || FUID::fromTUID(iid) == FUnknown::iid) {
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 2; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    IContextMenu* PLUGIN_API createContextMenu(IPlugView*, const ParamID* id) override
    {
        return id == nullptr ? nullptr : mInstance.createParameterContextMenu(*id);
    }

private:
    Vst3PluginInstance& mInstance;
};

class Vst3EditorOnXvfbTest : public XvfbEditorTest
{
protected:
    PluginHost* editorHost() override { return fixture ? fixture->host.get() : nullptr; }
    void runEditorHostWork() override { fixture->runPostedWork(); }
    void releaseEditorHost() override { fixture.reset(); }

    // The host opens its display connection when it is made: after DISPLAY names the server.
    Vst3EditorFixture& open(const char* bundle = ZELVOR_TEST_VST3_PLUGIN_PATH)
    {
        fixture = std::make_unique<Vst3EditorFixture>(bundle);
        return *fixture;
    }
    void closeEditor(Vst3PluginInstance& instance)
    {
        SmartPtr<CloseGUIRequest> request(new CloseGUIRequest());
        request->executeOnInstance(instance);
        settle();
    }

    std::unique_ptr<Vst3EditorFixture> fixture;
};

TEST_F(Vst3EditorOnXvfbTest, TheTestViewOpensEmbeddedDrawsThroughTheRunLoopResizesAndCloses)
{
    Vst3EditorFixture& f = open();
    modes::Observations& seen = *f.observed;
    seen.viewWidth = 300;
    seen.viewHeight = 200;
    Vst3PluginInstance& instance = f.create(modes::kEditorId);
    const int attached = seen.attachedCount.load();
    const int removed = seen.removedCount.load();
    openEditor(instance);
    PluginWindow* window = instance.getWindow();
    ASSERT_NE(nullptr, window) << "the editor did not open";
    const int64_t handle = window->getHandle();
    EXPECT_EQ(attached + 1, seen.attachedCount.load());
    EXPECT_EQ(uint64_t(handle), seen.parentWindow.load());
    EXPECT_EQ(1, seen.gotRunLoop.load());

    // The view's child window sits in the host's window, which has the view's size; the view
    // draws when its X connection (watched by the run loop) brings the Expose event.
    WindowState state;
    EXPECT_TRUE(waitUntil([&] {
        state = windowState(probe, handle);
        return state.viewable && state.children.size() == 1 && seen.exposed.load() > 0 && seen.timerFired.load() > 0;
    }));
    EXPECT_EQ(uint64_t(state.children.empty() ? 0 : state.children[0]), seen.childWindow.load());
    EXPECT_EQ(300, state.width);
    EXPECT_EQ(200, state.height);
    EXPECT_GT(seen.fdFired.load(), 0);
    EXPECT_TRUE(waitUntil([&] { return paintedNow(100, 80, 300, 200) != 0; }));
    EXPECT_GT(paintedPixels("Vst3TestEditorOpen", 100, 80, 300, 200), size_t(0));

    // The view asks its frame for new sizes: from its timer on the main thread, from a thread of
    // its own (carried out later on the main thread), and a size the window cannot take.
    struct Resize
    {
        int32_t width;
        int32_t height;
        bool fromThread;
        tresult answer;
        int windowWidth;
    };
    const Resize resizes[] = {
        {500, 350, false, kResultOk, 500},
        {420, 300, true, kResultOk, 420},
        {9, 300, false, kInvalidArgument, 420},
        {420, 16001, true, kInvalidArgument, 420},
    };
    for (const Resize& r : resizes) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        const int answers = seen.resizeAnswerCount.load();
        seen.resizeFromThread = r.fromThread ? 1 : 0;
        seen.resizeRequestHeight = r.height;
        seen.resizeRequestWidth = r.width;
        EXPECT_TRUE(waitUntil([&] { return seen.resizeAnswerCount.load() > answers; }));
        EXPECT_EQ(r.answer, seen.lastResizeAnswer.load());
        EXPECT_TRUE(waitUntil([&] { return windowState(probe, handle).width == r.windowWidth; }));
        if (r.answer == kResultOk) {
            EXPECT_EQ(r.width, seen.lastOnSizeWidth.load());
            EXPECT_EQ(r.height, windowState(probe, handle).height);
        }
    }

    closeEditor(instance);
    EXPECT_EQ(nullptr, instance.getWindow());
    EXPECT_EQ(removed + 1, seen.removedCount.load());
    EXPECT_TRUE(waitUntil([&] { return !isTopLevel(probe, handle); }));
    // The view unregistered its timer and watch in removed(): nothing fires any more.
    const int fired = seen.timerFired.load();
    settle();
    settle();
    EXPECT_EQ(fired, seen.timerFired.load());
}

TEST_F(Vst3EditorOnXvfbTest, AViewWithoutX11EmbeddingIsRefusedWithAClearError)
{
    Vst3EditorFixture& f = open();
    Vst3PluginInstance& instance = f.create(modes::kEditorNoX11Id);
    const int attached = f.observed->attachedCount.load();
    openEditor(instance);
    EXPECT_EQ(nullptr, instance.getWindow());
    EXPECT_EQ(attached, f.observed->attachedCount.load());
}

TEST_F(Vst3EditorOnXvfbTest, ContextMenusGoBothWaysBetweenThePluginsMenuAndTheEngine)
{
    Vst3EditorFixture& f = open();
    modes::Observations& seen = *f.observed;
    Vst3PluginInstance& instance = f.create(modes::kEditorId);
    f.engine->menu = exampleMenu();
    MenuHandler handler(instance);
    IEditController* controller = instance.getEditController();
    controller->setComponentHandler(&handler);
    openEditor(instance);
    PluginWindow* window = instance.getWindow();
    ASSERT_NE(nullptr, window);
    int32_t originX = 0;
    int32_t originY = 0;
    window->getClientScreenPosition(originX, originY);
    f.sent<PluginHostNotification>();

    // 1: the plug-in runs the engine's first entry; 2: it asks the engine to show its menu at
    // (10, 20) of the view; 3: it runs its own entry, which stays inside the plug-in.
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        seen.menuDone = 0;
        seen.pluginMenuExecutedTag = 0;
        seen.menuRequest = mode;
        EXPECT_TRUE(waitUntil([&] { return seen.menuDone.load() != 0; }));
        ASSERT_EQ(1, seen.menuDone.load());
        EXPECT_EQ(4, seen.menuItemCount.load());
        EXPECT_STREQ("A", seen.menuFirstName);
        EXPECT_EQ(0, seen.menuFirstFlags.load());
        auto chosen = f.sent<InvokeParameterMenuItemActionNotification>();
        auto shown = f.sent<ShowParameterContextMenuNotification>();
        std::vector<int32_t> actions;
        for (const auto& one : chosen)
            actions.push_back(one->_actionId);
        if (mode == 1) {
            EXPECT_EQ(std::vector<int32_t>({7, -1}), actions);
            EXPECT_TRUE(shown.empty());
        } else if (mode == 2) {
            EXPECT_EQ(std::vector<int32_t>({-1}), actions);
            ASSERT_EQ(1u, shown.size());
            EXPECT_EQ(originX + 10, shown[0]->_screenX);
            EXPECT_EQ(originY + 20, shown[0]->_screenY);
            EXPECT_EQ(0, shown[0]->_parameterIndex);
        } else {
            EXPECT_EQ(std::vector<int32_t>({-1}), actions);
            EXPECT_EQ(modes::kPluginMenuTag, seen.pluginMenuExecutedTag.load());
        }
    }
    closeEditor(instance);
    controller->setComponentHandler(instance.getVst3Host()->asComponentHandler());
}

TEST_F(Vst3EditorOnXvfbTest, AZamViewOpensEmbeddedDrawsResizesAndCloses)
{
    const std::string bundle = "/usr/lib/vst3/ZamComp.vst3";
    const std::string code = bundle + "/Contents/x86_64-linux/ZamComp.so";
    if (!std::filesystem::exists(code))
        GTEST_SKIP() << "zam-plugins is not installed";
    // The module keeps strings of its editor in static storage past its last call; kept mapped,
    // the leak checker still sees them referenced. Its OpenGL driver likewise.
    static void* const keepMapped = dlopen(code.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(nullptr, keepMapped);
    for (const char* driver : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    Vst3EditorFixture& f = open(bundle.c_str());
    Vst3PluginInstance& instance = f.create("");
    ASSERT_TRUE(instance.hasGui());
    openEditor(instance);
    PluginWindow* window = instance.getWindow();
    ASSERT_NE(nullptr, window) << "the zam editor did not open";
    const int64_t handle = window->getHandle();
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(instance.getPluginSize(width, height));
    WindowState state;
    EXPECT_TRUE(waitUntil([&] {
        state = windowState(probe, handle);
        return state.viewable && !state.children.empty();
    }));
    EXPECT_EQ(width, state.width);
    EXPECT_EQ(height, state.height);
    EXPECT_TRUE(waitUntil([&] { return paintedNow(100, 80, width, height) != 0; }));
    EXPECT_GT(paintedPixels("Vst3ZamEditorOpen", 100, 80, width, height), size_t(0));
    if (instance.canResizeGui()) {
        int32_t newWidth = width + 100;
        int32_t newHeight = height + 50;
        instance.adjustGuiSize(newWidth, newHeight);
        // The resize path of IPlugFrame::resizeView on the instance's side, then the view.
        instance.requestWindowResize(newWidth, newHeight);
        instance.resizePlugin(newWidth, newHeight);
        EXPECT_TRUE(waitUntil([&] { return windowState(probe, handle).width == newWidth; }));
    }
    closeEditor(instance);
    EXPECT_EQ(nullptr, instance.getWindow());
    EXPECT_TRUE(waitUntil([&] { return !isTopLevel(probe, handle); }));
}

}  // namespace
