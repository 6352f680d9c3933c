// The CLAP editor: the editor operations over the plug-in's "clap.gui" with the x11 window API,
// the host's "clap.gui" callbacks, and real editors embedded in the host's X11 window on a
// private Xvfb server (the project's test plug-in and a zam plug-in), with a screenshot written
// into the test's own temporary folder.
//
// The host, the plug-in and this test talk to the server on connections of their own, so a test
// never reads the server's state once and trusts it: it runs the host's loop until the state it
// expects is there (waitUntil), with a deadline that guards against a hang only.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/DisplayConnection.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/EditorTestHost.h"
#include "support/StdoutCapture.h"
#include "support/TextCount.h"
#include "support/TemporaryFolder.h"
#include "support/XvfbEditorTest.h"
#include "support/XvfbServer.h"
#include "pluginhost/testplugins/clap/TestPluginGui.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;
using zelvor_test::countOf;
using zelvor_test::StdoutCapture;

namespace {

const clap_host_gui& hostGui()
{
    return *static_cast<const clap_host_gui*>(ClapPluginInstance::guiHostExtension(CLAP_EXT_GUI));
}

// A CLAP instance of a module on an editor test host (headless unless DISPLAY was set first).
class ClapEditorFixture
{
public:
    explicit ClapEditorFixture(const char* modulePath) : module(new ClapPlugin(&testHost.host(), modulePath))
    {
        module->load();
    }
    ~ClapEditorFixture()
    {
        testHost.stopAll();
        testHost.runPostedWork();
        instance = nullptr;
        module->terminate();
        module->unload();
    }

    ClapPluginInstance& create(const char* pluginId, int32_t id = 1)
    {
        SmartPtr<PluginInstance> made;
        module->createInstance(made, id, String(pluginId), 48000, 256, false, 0, String(""),
                               String(""));
        instance = SmartPtr<ClapPluginInstance>(static_cast<ClapPluginInstance*>(made.get()));
        testHost.start(*instance);
        return *instance;
    }
    size_t misbehaviourReports()
    {
        size_t count = 0;
        for (const auto& response : testHost.takeQueued())
            count += response->getTypeName() == std::string("PluginMisbehavingNotification");
        return count;
    }
    const clap_host* clapHost() const { return instance->getClapHost(); }

    EditorTestHost testHost;
    SmartPtr<ClapPlugin> module;
    SmartPtr<ClapPluginInstance> instance;
};

class ClapPluginInstanceGuiTest : public ::testing::Test
{
protected:
    ScopedDisplay noDisplay{""};
    ClapEditorFixture fixture{ZELVOR_TEST_CLAP_PLUGIN_PATH};
};

TEST_F(ClapPluginInstanceGuiTest, TheHostOffersClapGuiUnderItsIdOnly)
{
    EXPECT_NE(nullptr, ClapPluginInstance::guiHostExtension("clap.gui"));
    EXPECT_EQ(nullptr, ClapPluginInstance::guiHostExtension("clap.gui.x"));
    EXPECT_EQ(nullptr, ClapPluginInstance::guiHostExtension("CLAP.GUI"));
    EXPECT_EQ(nullptr, ClapPluginInstance::guiHostExtension(nullptr));
}

TEST_F(ClapPluginInstanceGuiTest, WhichEditorAPluginHasAndWhetherItFloats)
{
    struct Case {
        const char* id;
        bool hasGui;
        bool floating;
        bool embeds;
    };
    const Case cases[] = {
        {kGainId, false, false, false},
        {kEditorId, true, false, true},
        // An editor without suggest_title is not usable: nothing of it is called.
        {kEditorNoTitleId, false, false, false},
        {kEditorFloatingOnlyId, true, true, false},
        {kEditorNoPreferenceId, true, false, true},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ClapPluginInstance& instance = fixture.create(c.id, id++);
        EXPECT_EQ(c.hasGui, instance.hasGui());
        EXPECT_EQ(c.floating, instance.usesFloatingWindow());
        EXPECT_EQ(c.embeds, instance.createGui());
        instance.destroyGui();
        EXPECT_FALSE(instance.isGuiCreated());
    }
}

TEST_F(ClapPluginInstanceGuiTest, EditorSizesOutsideTheWindowLimitsAreRefused)
{
    struct Case {
        const char* id;
        bool known;
    };
    const Case cases[] = {{kEditorId, true}, {kEditorTooNarrowId, false}, {kEditorTooTallId, false}};
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ClapPluginInstance& instance = fixture.create(c.id, id++);
        ASSERT_TRUE(instance.createGui());
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(c.known, instance.getPluginSize(width, height));
        if (c.known) {
            EXPECT_EQ(int32_t(kEditorWidth), width);
            EXPECT_EQ(int32_t(kEditorHeight), height);
        }
        instance.destroyGui();
    }
}

TEST_F(ClapPluginInstanceGuiTest, AdjustAndHintsComeFromTheEditor)
{
    ClapPluginInstance& instance = fixture.create(kEditorId);
    ASSERT_TRUE(instance.createGui());
    int32_t width = 5;
    int32_t height = 50000;
    EXPECT_TRUE(instance.adjustGuiSize(width, height));
    EXPECT_EQ(int32_t(kEditorMinSize), width);
    EXPECT_EQ(int32_t(kEditorMaxSize), height);
    bool preserve = true;
    int32_t aspectWidth = -1;
    int32_t aspectHeight = -1;
    EXPECT_TRUE(instance.getGuiResizeHints(preserve, aspectWidth, aspectHeight));
    EXPECT_FALSE(preserve);
    EXPECT_EQ(0, aspectWidth);
    instance.destroyGui();
}

// Requests of a plug-in without an open editor: refused on the main thread and reported once
// per kind; from another thread accepted and dropped later without a report.
TEST_F(ClapPluginInstanceGuiTest, RequestsWithoutAnOpenEditorAreReportedOncePerKind)
{
    fixture.create(kEditorId);
    const clap_host* host = fixture.clapHost();
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(hostGui().request_resize(host, 400, 300));
        EXPECT_FALSE(hostGui().request_show(host));
        EXPECT_FALSE(hostGui().request_hide(host));
        hostGui().closed(host, true);
        EXPECT_EQ(round == 0 ? 4u : 0u, fixture.misbehaviourReports()) << round;
    }
    bool answers[3] = {};
    std::thread other([&] {
        answers[0] = hostGui().request_resize(host, 400, 300);
        answers[1] = hostGui().request_show(host);
        answers[2] = hostGui().request_hide(host);
        hostGui().resize_hints_changed(host);
    });
    other.join();
    EXPECT_TRUE(answers[0] && answers[1] && answers[2]);
    fixture.testHost.runPostedWork();
    EXPECT_EQ(0u, fixture.misbehaviourReports());
}

TEST_F(ClapPluginInstanceGuiTest, ForeignHostRecordsAreRefused)
{
    clap_host foreign{};
    EXPECT_FALSE(hostGui().request_resize(&foreign, 400, 300));
    EXPECT_FALSE(hostGui().request_show(nullptr));
    EXPECT_FALSE(hostGui().request_hide(&foreign));
    hostGui().closed(nullptr, true);
    hostGui().resize_hints_changed(&foreign);
}

TEST_F(ClapPluginInstanceGuiTest, ClosedWithoutDestroyingOnlyHidesDestroyingClosesTheEditor)
{
    ClapPluginInstance& instance = fixture.create(kEditorId);
    ASSERT_TRUE(instance.createGui());
    hostGui().closed(fixture.clapHost(), false);
    EXPECT_TRUE(instance.isGuiCreated());
    EXPECT_TRUE(instance.isWindowHidden());
    EXPECT_TRUE(fixture.testHost.takeQueuedOf<PluginWindowClosedNotification>().empty());
    // A second request to hide changes nothing and still succeeds.
    EXPECT_TRUE(hostGui().request_hide(fixture.clapHost()));
    EXPECT_TRUE(hostGui().request_hide(fixture.clapHost()));
    hostGui().closed(fixture.clapHost(), true);
    EXPECT_FALSE(instance.isGuiCreated());
    EXPECT_EQ(1u, fixture.testHost.takeQueuedOf<PluginWindowClosedNotification>().size());
}

TEST_F(ClapPluginInstanceGuiTest, ClosedFromAnotherThreadIsCarriedOutOnTheMainThread)
{
    ClapPluginInstance& instance = fixture.create(kEditorId);
    ASSERT_TRUE(instance.createGui());
    std::thread other([host = fixture.clapHost()] { hostGui().closed(host, true); });
    other.join();
    EXPECT_TRUE(instance.isGuiCreated());
    fixture.testHost.runPostedWork();
    EXPECT_FALSE(instance.isGuiCreated());
}

// Without a display no X11 editor can work, and some (those of editor toolkits) connect to the
// server inside gui.create and crash there. The open is refused before the plug-in is asked to
// create anything, with one error line; embedded and floating editors alike.
TEST_F(ClapPluginInstanceGuiTest, WithoutADisplayNoEditorIsCreatedInThePlugin)
{
    struct Case {
        const char* id;
        bool floating;
    };
    const Case cases[] = {
        {kEditorId, false},
        {kEditorToolkitId, false},
        {kEditorToolkitId, true},
        {kEditorFloatingOnlyId, true},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.floating ? " floating" : " embedded"));
        ClapPluginInstance& instance = fixture.create(c.id, id++);
        StdoutCapture capture;
        if (c.floating) {
            instance.openFloatingGui(0x1234, String("Floating"));
        } else {
            SmartPtr<OpenGUIRequest> open(new OpenGUIRequest());
            open->_displayWidth = 1920;
            open->_displayHeight = 1080;
            open->executeOnInstance(instance);
        }
        EXPECT_EQ(nullptr, instance.getWindow());
        EXPECT_FALSE(instance.isGuiCreated());
        EXPECT_FALSE(instance.isFloatingGuiOpen());
        EXPECT_EQ(1u, countOf(capture.text(), "CLAP: the editor needs an X11 display; none is open"))
            << capture.text();
    }
}

// ---- Real editors on a private X server --------------------------------------------------------

class ClapEditorOnXvfbTest : public XvfbEditorTest
{
protected:
    PluginHost* editorHost() override { return fixture ? &fixture->testHost.host() : nullptr; }
    void runEditorHostWork() override { fixture->testHost.runPostedWork(); }
    void releaseEditorHost() override { fixture.reset(); }

    ClapEditorFixture& open(const char* modulePath)
    {
        fixture = std::make_unique<ClapEditorFixture>(modulePath);
        return *fixture;
    }
    // The notifications of class T queued until count of them arrived or the deadline passed.
    template <class T>
    std::vector<SmartPtr<T>> waitForQueued(size_t count)
    {
        std::vector<SmartPtr<T>> all;
        waitUntil([&] {
            for (auto& one : fixture->testHost.takeQueuedOf<T>())
                all.push_back(one);
            return all.size() >= count;
        });
        return all;
    }
    void openEditor(ClapPluginInstance& instance, Window owner = 0)
    {
        XvfbEditorTest::openEditor(instance, int64_t(owner));
    }
    template <class R>
    void run(ClapPluginInstance& instance)
    {
        SmartPtr<R> request(new R());
        request->executeOnInstance(instance);
        settle();
    }

    std::unique_ptr<ClapEditorFixture> fixture;
};

TEST_F(ClapEditorOnXvfbTest, TheTestEditorOpensEmbeddedIsResizedHiddenShownAndClosed)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    PluginWindow* window = instance.getWindow();
    ASSERT_NE(nullptr, window);
    const int64_t handle = window->getHandle();

    WindowState state;
    ASSERT_TRUE(waitUntil([&] {
        state = windowState(probe, handle);
        return state.viewable && state.children.size() == 1;
    })) << "the host's window shown with the editor's own window inside";
    EXPECT_TRUE(isTopLevel(probe, handle));
    EXPECT_EQ(int(kEditorWidth), state.width);
    EXPECT_EQ(int(kEditorHeight), state.height);
    const Window editor = state.children[0];
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(instance.getPluginSize(width, height));
    EXPECT_EQ(int32_t(kEditorWidth), width);

    ASSERT_TRUE(waitUntil([&] {
        return windowState(probe, int64_t(editor)).viewable &&
               paintedNow(100, 80, int(kEditorWidth), int(kEditorHeight)) ==
                   size_t(kEditorWidth) * kEditorHeight;
    })) << "the editor's window is drawn";
    uint32_t centre = 0;
    const size_t painted = paintedPixels("TestEditorOpen", 100, 80, int(kEditorWidth),
                                         int(kEditorHeight), &centre);
    EXPECT_EQ(size_t(kEditorWidth) * kEditorHeight, painted);
    EXPECT_EQ(kEditorColour, centre);

    // The plug-in asks for a new size: editor and window follow, reported as not the user's.
    fixture->testHost.takeQueued();
    EXPECT_TRUE(hostGui().request_resize(fixture->clapHost(), 500, 260));
    EXPECT_TRUE(waitUntil([&] {
        return windowState(probe, handle).width == 500 &&
               windowState(probe, int64_t(editor)).height == 260;
    })) << "window " << windowState(probe, handle).width << ", editor "
        << windowState(probe, int64_t(editor)).height;
    auto sized = waitForQueued<PluginWindowSizedNotification>(1);
    ASSERT_EQ(1u, sized.size());
    EXPECT_FALSE(sized[0]->_wasResizedByUser);

    run<HideGUIRequest>(instance);
    EXPECT_TRUE(waitUntil([&] {
        return !windowState(probe, handle).viewable && paintedNow(100, 80, 500, 260) == 0;
    }));
    EXPECT_EQ(0u, paintedPixels("TestEditorHidden", 100, 80, 500, 260));
    run<ShowGUIRequest>(instance);
    EXPECT_TRUE(waitUntil([&] {
        return windowState(probe, handle).viewable &&
               paintedNow(100, 80, 500, 260) == size_t(500) * 260;
    }));
    EXPECT_EQ(size_t(500) * 260, paintedPixels("TestEditorShown", 100, 80, 500, 260));

    run<CloseGUIRequest>(instance);
    EXPECT_EQ(nullptr, instance.getWindow());
    EXPECT_TRUE(waitUntil([&] { return !isTopLevel(probe, handle); }));
    EXPECT_EQ(1u, fixture->testHost.takeQueuedOf<PluginWindowClosedNotification>().size());
}

TEST_F(ClapEditorOnXvfbTest, AFloatingEditorIsCreatedTransientAndShown)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorFloatingOnlyId);
    ASSERT_TRUE(instance.usesFloatingWindow());
    SmartPtr<OpenGUIRequest> request(new OpenGUIRequest());
    request->_parentWindowHandle = 0x1234;
    request->_windowTitle = "Floating";
    request->executeOnInstance(instance);
    EXPECT_TRUE(instance.isFloatingGuiOpen());
    EXPECT_TRUE(instance.isGuiCreated());
    EXPECT_EQ(nullptr, instance.getWindow());
    run<CloseGUIRequest>(instance);
    EXPECT_FALSE(instance.isFloatingGuiOpen());
    EXPECT_FALSE(instance.isGuiCreated());
}

// An editor that connects to the server inside gui.create opens as any other once there is a
// display.
TEST_F(ClapEditorOnXvfbTest, AToolkitEditorThatConnectsInCreateOpensWithADisplay)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorToolkitId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    EXPECT_TRUE(instance.isGuiCreated());
    EXPECT_EQ(1u, windowState(probe, instance.getWindow()->getHandle()).children.size());
    run<CloseGUIRequest>(instance);
    EXPECT_FALSE(instance.isGuiCreated());
}

TEST_F(ClapEditorOnXvfbTest, AFixedSizeEditorsWindowIsResizedAlthoughTheEditorIsNotAsked)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorFixedSizeId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    // set_size would refuse: the answer is true because it is not asked.
    EXPECT_TRUE(instance.resizePlugin(400, 300));
    const int64_t handle = instance.getWindow()->getHandle();
    EXPECT_TRUE(waitUntil([&] { return windowState(probe, handle).width == 400; }))
        << windowState(probe, handle).width;
}

TEST_F(ClapEditorOnXvfbTest, ResizeRequestsOutsideTheWindowLimitsAreBroughtToThem)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    const int64_t handle = instance.getWindow()->getHandle();
    // The editor refuses both sizes (its own limits are narrower), the window still follows.
    EXPECT_FALSE(hostGui().request_resize(fixture->clapHost(), UINT32_MAX, 0));
    WindowState state;
    EXPECT_TRUE(waitUntil([&] {
        state = windowState(probe, handle);
        return state.width == 16000 && state.height == 10;
    })) << state.width << " x " << state.height;
}

TEST_F(ClapEditorOnXvfbTest, AUserResizeOfTheX11WindowReachesTheEditorAndTheEngine)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    const int64_t handle = instance.getWindow()->getHandle();
    fixture->testHost.takeQueued();
    // Another client (a window manager, the user) resizes the window.
    XResizeWindow(probe, Window(handle), 600, 400);
    XSync(probe, False);
    auto sized = waitForQueued<PluginWindowSizedNotification>(1);
    ASSERT_EQ(1u, sized.size());
    EXPECT_EQ(600, sized[0]->_width);
    EXPECT_TRUE(sized[0]->_wasResizedByUser);
    // The editor followed through set_size, on the plug-in's own connection.
    WindowState editor;
    EXPECT_TRUE(waitUntil([&] {
        const WindowState state = windowState(probe, handle);
        editor = state.children.size() == 1 ? windowState(probe, int64_t(state.children[0]))
                                            : WindowState{};
        return editor.height == 400;
    })) << "the editor's height is " << editor.height;
}

TEST_F(ClapEditorOnXvfbTest, ClosingThroughTheWindowManagersDeleteMessageClosesTheEditor)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    const int64_t handle = instance.getWindow()->getHandle();
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(handle);
    message.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(probe, "WM_DELETE_WINDOW", False));
    XSendEvent(probe, Window(handle), False, NoEventMask, &message);
    XSync(probe, False);
    EXPECT_TRUE(waitUntil([&] { return instance.getWindow() == nullptr; }));
    EXPECT_FALSE(instance.isGuiCreated());
    EXPECT_EQ(1u, fixture->testHost.takeQueuedOf<PluginWindowClosedNotification>().size());
}

// The Windows window's traits in their X11 forms, and the activation rule: a focus the window
// takes right after it was shown goes back to the engine's window.
TEST_F(ClapEditorOnXvfbTest, TheHostWindowIsAnOwnedUtilityWindowThatHandsFocusBack)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorFixedSizeId);
    const Window owner = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(probe, owner);
    XSync(probe, False);
    SmartPtr<OpenGUIRequest> request(new OpenGUIRequest());
    request->_parentWindowHandle = int64_t(owner);
    request->_displayWidth = 1280;
    request->_displayHeight = 800;
    request->executeOnInstance(instance);
    settle();
    ASSERT_NE(nullptr, instance.getWindow());
    const Window window = Window(instance.getWindow()->getHandle());

    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(probe, window, &transientFor));
    EXPECT_EQ(owner, transientFor);
    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(probe, window, &classHint));
    EXPECT_STREQ("vst3window", classHint.res_class);
    XFree(classHint.res_name);
    XFree(classHint.res_class);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(Success, XGetWindowProperty(probe, window, XInternAtom(probe, "_NET_WM_WINDOW_TYPE", False),
                                          0, 1, False, XA_ATOM, &type, &format, &count, &after, &data));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(XInternAtom(probe, "_NET_WM_WINDOW_TYPE_UTILITY", False), *reinterpret_cast<Atom*>(data));
    XFree(data);
    // A fixed-size editor: the minimum size is the maximum, the editor's own.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(probe, window, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(int(kEditorWidth), hints.min_width);
    EXPECT_EQ(int(kEditorWidth), hints.max_width);

    XSetInputFocus(probe, window, RevertToParent, CurrentTime);
    XSync(probe, False);
    Window focus = 0;
    EXPECT_TRUE(waitUntil([&] {
        int revert = 0;
        XGetInputFocus(probe, &focus, &revert);
        return focus == owner;
    })) << "the focus is on " << focus;
    XDestroyWindow(probe, owner);
    XSync(probe, False);
}

TEST_F(ClapEditorOnXvfbTest, AZamEditorOpensEmbeddedIsResizedHiddenShownAndClosed)
{
    const char* zamComp = "/usr/lib/clap/ZamComp.clap";
    if (!std::filesystem::exists(zamComp))
        GTEST_SKIP() << "zam-plugins is not installed";
    // The module keeps strings of its editor in static storage past its last call; kept mapped
    // (as the other zam tests keep theirs), the leak checker still sees them referenced.
    // Its OpenGL driver (loaded by the GL library on demand) is kept mapped for the same reason.
    static void* const keepMapped = dlopen(zamComp, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(nullptr, keepMapped);
    for (const char* driver : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ClapPluginInstance& instance = open(zamComp).create("");
    // The zam editors ask for the host's "clap.gui" and "clap.timer-support" and cannot open
    // without them; the host's extension table is the host concern's, and answers them once
    // that concern offers them.
    for (const char* id : {CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT}) {
        if (ClapPluginInstance::getHostExtension(fixture->clapHost(), id) == nullptr)
            GTEST_SKIP() << "the host does not offer " << id << " yet: the zam editor needs it";
    }
    ASSERT_TRUE(instance.hasGui());
    ASSERT_FALSE(instance.usesFloatingWindow());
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
    // The editor draws from its timer, on the host's main loop: the loop runs until it has
    // drawn (a bound against a hang, not a timing).
    EXPECT_TRUE(waitUntil([&] { return paintedNow(100, 80, width, height) != 0; }));
    EXPECT_GT(paintedPixels("ZamEditorOpen", 100, 80, width, height), size_t(0));

    if (instance.canResizeGui()) {
        int32_t newWidth = width + 100;
        int32_t newHeight = height + 50;
        instance.adjustGuiSize(newWidth, newHeight);
        instance.resizePlugin(newWidth, newHeight);
        EXPECT_TRUE(waitUntil([&] { return windowState(probe, handle).width == newWidth; }));
    }
    run<HideGUIRequest>(instance);
    EXPECT_TRUE(waitUntil([&] { return !windowState(probe, handle).viewable; }));
    run<ShowGUIRequest>(instance);
    EXPECT_TRUE(waitUntil([&] { return windowState(probe, handle).viewable; }));
    run<CloseGUIRequest>(instance);
    EXPECT_TRUE(waitUntil([&] { return !isTopLevel(probe, handle); }));
}

// ---- What the user does to the X11 window, and the display's DPI -------------------------------

// Geometry another client gives the host's window (without a window manager on the test's
// server, any client moves and resizes it as a user's drag through one would) passes the rules
// of the Windows frame: the editor snaps a size, a fixed size goes back, and a window dragged
// (almost) off the work area is brought back.
TEST_F(ClapEditorOnXvfbTest, UserGeometryIsSnappedByTheEditorAndKeptOnTheScreen)
{
    struct Case {
        const char* name;
        const char* pluginId;
        int x, y, width, height;  // what the other client asks for
        int wantX, wantY, wantWidth, wantHeight;
        // The notifications, in order; a size report repeats the origin, as WM_SIZE did.
        const char* reports;
    };
    // The editor opens at (100, 80), 320 x 200, on a 1280 x 800 screen; the test editor's sizes
    // are 100..2000.
    const Case cases[] = {
        {"a resizable editor snaps the size", kEditorId, 100, 80, 50, 700, 100, 80, 100, 700,
         "moved 100,80;sized 100x700 by user;"},
        {"a size the editor accepts stays", kEditorId, 100, 80, 640, 480, 100, 80, 640, 480,
         "moved 100,80;sized 640x480 by user;"},
        {"a fixed-size editor's window goes back", kEditorFixedSizeId, 100, 80, 600, 400, 100, 80,
         320, 200, ""},
        {"30 pixels left on the right edge: pulled back", kEditorId, 1250, 80, 320, 200, 960, 80,
         320, 200, "moved 960,80;"},
        {"50 over the left edge: pulled back", kEditorId, -50, 80, 320, 200, 0, 80, 320, 200,
         "moved 0,80;"},
        {"150 over the left edge, 170 inside: stays", kEditorId, -150, 80, 320, 200, -150, 80, 320,
         200, "moved -150,80;"},
        {"below the bottom: pulled back", kEditorId, 100, 790, 320, 200, 100, 600, 320, 200,
         "moved 100,600;"},
        {"moved and resized at once", kEditorId, -60, 300, 50, 300, 0, 300, 100, 300,
         "moved 0,300;moved 0,300;sized 100x300 by user;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(c.pluginId);
        openEditor(instance);
        ASSERT_NE(nullptr, instance.getWindow());
        const int64_t handle = instance.getWindow()->getHandle();
        fixture->testHost.takeQueued();
        XMoveResizeWindow(probe, Window(handle), c.x, c.y, unsigned(c.width), unsigned(c.height));
        XSync(probe, False);
        WindowState state;
        EXPECT_TRUE(waitUntil([&] {
            state = windowState(probe, handle);
            return state.x == c.wantX && state.y == c.wantY && state.width == c.wantWidth &&
                   state.height == c.wantHeight;
        })) << "at " << state.x << "," << state.y << ", " << state.width << " x " << state.height;
        // A move of the test's own (a marker) shows that every report of the drag has arrived.
        const int markerY = c.wantY == 300 ? 301 : 300;
        XMoveWindow(probe, Window(handle), 200, markerY);
        XSync(probe, False);
        std::string reports;
        EXPECT_TRUE(waitUntil([&] {
            for (const auto& response : fixture->testHost.takeQueued()) {
                if (auto* moved = dynamic_cast<PluginWindowMovedNotification*>(response.get()))
                    reports += "moved " + std::to_string(moved->_x) + "," +
                               std::to_string(moved->_y) + ";";
                if (auto* sized = dynamic_cast<PluginWindowSizedNotification*>(response.get()))
                    reports += "sized " + std::to_string(sized->_width) + "x" +
                               std::to_string(sized->_height) +
                               (sized->_wasResizedByUser ? " by user;" : " for plug-in;");
            }
            return reports.find("moved 200," + std::to_string(markerY) + ";") != std::string::npos;
        })) << reports;
        EXPECT_EQ(std::string(c.reports) + "moved 200," + std::to_string(markerY) + ";", reports);
        fixture.reset();
    }
}

// The host window is an XEmbed embedder: a window that appears inside it after the editor and
// carries _XEMBED_INFO (here one of the test's own connection, which never maps itself) is told
// of its embedding (the host window, protocol version 0), mapped and unmapped as its
// XEMBED_MAPPED flag asks, and told when the host window gains and loses the focus.
TEST_F(ClapEditorOnXvfbTest, AnXEmbedClientInsideTheHostWindowIsToldMappedAsItsFlagAsksAndFocused)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    const Window host = Window(instance.getWindow()->getHandle());
    const Window client = XCreateSimpleWindow(probe, host, 0, 0, 50, 40, 0, 0, 0);
    const Atom info = XInternAtom(probe, "_XEMBED_INFO", False);
    const Atom xembed = XInternAtom(probe, "_XEMBED", False);
    auto setFlags = [&](long flags) {
        const long versionAndFlags[2] = {0, flags};
        XChangeProperty(probe, client, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(versionAndFlags), 2);
        XSync(probe, False);
    };
    // The XEmbed messages the client got: message, detail, data1, data2.
    std::vector<std::array<long, 4>> messages;
    auto take = [&] {
        XEvent event;
        while (XCheckTypedWindowEvent(probe, client, ClientMessage, &event))
            if (event.xclient.message_type == xembed)
                messages.push_back({event.xclient.data.l[1], event.xclient.data.l[2], event.xclient.data.l[3],
                                    event.xclient.data.l[4]});
    };

    setFlags(1);  // XEMBED_MAPPED
    EXPECT_TRUE(waitUntil([&] {
        take();
        return windowState(probe, int64_t(client)).viewable && !messages.empty();
    }));
    const std::vector<std::array<long, 4>> embedded = {{0, 0, long(host), 0}};  // EMBEDDED_NOTIFY
    EXPECT_EQ(embedded, messages);
    setFlags(0);
    EXPECT_TRUE(waitUntil([&] { return !windowState(probe, int64_t(client)).viewable; }));

    messages.clear();
    XSetInputFocus(probe, host, RevertToParent, CurrentTime);
    EXPECT_TRUE(waitUntil([&] {
        take();
        return messages.size() >= 2;
    }));
    XSetInputFocus(probe, DefaultRootWindow(probe), RevertToParent, CurrentTime);
    EXPECT_TRUE(waitUntil([&] {
        take();
        return messages.size() >= 4;
    }));
    // WINDOW_ACTIVATE, FOCUS_IN (current), then FOCUS_OUT, WINDOW_DEACTIVATE; nothing more.
    const std::vector<std::array<long, 4>> focus = {{1, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {2, 0, 0, 0}};
    EXPECT_EQ(focus, messages);
    XDestroyWindow(probe, client);
    syncProbe();
}

// The DPI the host gives editors (as their scale over 96) comes from the server: its Xft.dpi
// resource when that is a usable number, else the screen's size in millimetres.
TEST_F(ClapEditorOnXvfbTest, TheDpiFollowsXftDpiElseTheScreensSize)
{
    const int screen = DefaultScreen(probe);
    const int screenDpi = int(std::lround(DisplayWidth(probe, screen) * 25.4 /
                                          DisplayWidthMM(probe, screen)));
    auto setResources = [&](const std::string& text) {
        if (text.empty())
            XDeleteProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER);
        else
            XChangeProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER, XA_STRING, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                            int(text.size()));
        XSync(probe, False);
    };
    struct Case {
        const char* resources;
        int dpi;  // 0: the screen's
    };
    const Case cases[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xcursor.size: 24\nXft.dpi: 192\nXft.antialias: 1\n", 192},
        {"Xft.dpi: 120.4\n", 120},
        {"", 0},
        {"Xcursor.size: 24\n", 0},
        {"Xft.dpi: lots\n", 0},
        {"Xft.dpi: -96\n", 0},
        {"Xft.dpi: 1e308\n", 0},
        {"Xft.dpi: nan\n", 0},
        // The resource manager's precedence: the full name over a class, '?' or a skipped level,
        // a later line of the same name over an earlier one; comments and other names count not.
        {"*dpi: 110\nXft.dpi: 130\n", 130},
        {"Xft.dpi: 130\n*dpi: 110\n", 130},
        {"*dpi: 110\n", 110},
        {"Xft*Dpi: 100\n*dpi: 110\n", 100},
        {"?.dpi: 99\n*dpi: 110\n", 99},
        {"Xft.Dpi: 98\nXft.dpi: 97\nXft.Dpi: 96\n", 97},
        {"Xft.dpi: 100\nXft.dpi: 150\n", 150},
        {"! Xft.dpi: 300\n", 0},
        {"Xft.dpi.extra: 300\nOther.dpi: 300\nXft.dpix: 300\n", 0},
        {"  Xft.dpi  :  160\n", 160},
    };
    ClapEditorFixture& editors = open(ZELVOR_TEST_CLAP_PLUGIN_PATH);
    DisplayConnection* connection = editors.testHost.host().getDisplayConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        setResources(c.resources);
        EXPECT_EQ(c.dpi != 0 ? c.dpi : screenDpi, connection->getDpi());
    }

    // An editor opened at 144 DPI gets the scale 1.5; a change of the resource while it is
    // shown reaches it too.
    setResources("Xft.dpi:\t144\n");
    ClapPluginInstance& instance = editors.create(kEditorId);
    const clap_plugin* plugin = instance.getClapPlugin();
    const auto* editorProbe = static_cast<const zelvor::testplugin::TestEditorProbe*>(
        plugin->get_extension(plugin, zelvor::testplugin::kEditorProbeExtensionId));
    ASSERT_NE(nullptr, editorProbe);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    EXPECT_FLOAT_EQ(1.5f, instance.getWindow()->getContentScale());
    EXPECT_DOUBLE_EQ(1.5, editorProbe->scale(plugin));
    setResources("Xft.dpi:\t192\n");
    EXPECT_TRUE(waitUntil([&] { return editorProbe->scale(plugin) == 2.0; }))
        << editorProbe->scale(plugin);
}

// The resources text may name other files with "#include": the host follows none, so a FIFO
// named there cannot stop it, and no local file's resources are read.
TEST_F(ClapEditorOnXvfbTest, TheDpiIsReadWithoutFollowingIncludes)
{
    const int screen = DefaultScreen(probe);
    const int screenDpi = int(std::lround(DisplayWidth(probe, screen) * 25.4 /
                                          DisplayWidthMM(probe, screen)));
    const std::string fifo = shots.path() + "/resources-fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string file = shots.path() + "/resources";
    zelvor_test::TemporaryFolder::writeFile(file, "Xft.dpi: 200\n");
    struct Case {
        std::string resources;
        int dpi;  // 0: the screen's
    };
    const Case cases[] = {
        {"#include \"" + fifo + "\"\nXft.dpi:\t144\n", 144},
        {"#include \"" + file + "\"\n", 0},
    };
    DisplayConnection* connection = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).testHost.host().getDisplayConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        XChangeProperty(probe, DefaultRootWindow(probe), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.resources.data()), int(c.resources.size()));
        XSync(probe, False);
        // On a thread of its own: a read that followed the include into the FIFO would never end
        // by itself. The deadline guards against that hang only; a writer that comes and goes
        // then lets the read end, so the test can report it.
        std::future<int32_t> dpi = std::async(std::launch::async, [connection] { return connection->getDpi(); });
        if (dpi.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the DPI read waits on the FIFO named by the include";
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_EQ(c.dpi != 0 ? c.dpi : screenDpi, dpi.get());
    }
}

// ---- Keys typed into an editor ------------------------------------------------------------------

// The engine's window: a window of the test's own connection that keeps the keys it gets.
class EngineWindow
{
public:
    explicit EngineWindow(Display* display) : mDisplay(display)
    {
        mWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 900, 500, 300, 200, 0, 0, 0);
        XSelectInput(display, mWindow, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, mWindow);
        XSync(display, False);
    }
    ~EngineWindow() { XDestroyWindow(mDisplay, mWindow); }
    Window window() const { return mWindow; }

    struct Key {
        bool press;
        KeySym symbol;
        unsigned state;
        bool forwarded = true;  // sent by the host, not typed into the window itself
        bool operator==(const Key&) const = default;
    };
    // The keys that arrived so far (taken from the connection's queue).
    const std::vector<Key>& keys()
    {
        XEvent event;
        while (XCheckWindowEvent(mDisplay, mWindow, KeyPressMask | KeyReleaseMask, &event))
            mKeys.push_back({event.type == KeyPress, XLookupKeysym(&event.xkey, 0),
                             event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | LockMask),
                             event.xkey.send_event != 0});
        return mKeys;
    }

private:
    Display* mDisplay;
    Window mWindow = 0;
    std::vector<Key> mKeys;
};

class ClapEditorKeysOnXvfbTest : public ClapEditorOnXvfbTest
{
protected:
    void SetUp() override
    {
        ClapEditorOnXvfbTest::SetUp();
        if (IsSkipped())
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(probe, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
        engine = std::make_unique<EngineWindow>(probe);
        beforeEditorOpens();
        instance = &open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
        openEditor(*instance, engine->window());
        ASSERT_NE(nullptr, instance->getWindow());
        hostWindow = Window(instance->getWindow()->getHandle());
        // The focus that moves into the editor below is the user's, not the system's activation
        // right after the show (which would go back to the engine's window).
        fixture->testHost.clock.advanceMillis(1000);
        ASSERT_TRUE(waitUntil([&] {
            const WindowState state = windowState(probe, int64_t(hostWindow));
            if (state.children.size() != 1)
                return false;
            editor = state.children[0];
            // The host follows the editor's window: it selects its keys too.
            XWindowAttributes attributes{};
            return XGetWindowAttributes(probe, editor, &attributes) &&
                   (attributes.all_event_masks & KeyPressMask) != 0;
        })) << "the host does not follow the editor's window";
        // What the editor gets: the test listens on the editor's window as well.
        XSelectInput(probe, editor, KeyPressMask | KeyReleaseMask);
        XSync(probe, False);
    }
    void TearDown() override
    {
        engine.reset();
        ClapEditorOnXvfbTest::TearDown();
    }
    virtual void beforeEditorOpens() {}

    // Presses (true) or releases a key through XTest, as the keyboard would.
    void key(KeySym symbol, bool press)
    {
        XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, symbol), press ? True : False, CurrentTime);
        XSync(probe, False);
    }
    void tap(KeySym symbol)
    {
        key(symbol, true);
        key(symbol, false);
    }
    void focus(Window window)
    {
        // The pointer away from the windows, so the focus window alone takes the keys.
        XTestFakeMotionEvent(probe, DefaultScreen(probe), 1270, 790, CurrentTime);
        XSetInputFocus(probe, window, RevertToParent, CurrentTime);
        XSync(probe, False);
    }
    // Waits until the engine's window has count keys.
    std::vector<EngineWindow::Key> engineKeys(size_t count)
    {
        waitUntil([&] { return engine->keys().size() >= count; });
        return engine->keys();
    }
    // The key presses the editor's window got (the test's own selection sees them).
    std::vector<KeySym> editorPresses(size_t count)
    {
        waitUntil([&] {
            XEvent event;
            while (XCheckWindowEvent(probe, editor, KeyPressMask | KeyReleaseMask, &event))
                if (event.type == KeyPress)
                    editorKeys.push_back(XLookupKeysym(&event.xkey, 0));
            return editorKeys.size() >= count;
        });
        return editorKeys;
    }

    std::unique_ptr<EngineWindow> engine;
    ClapPluginInstance* instance = nullptr;
    Window hostWindow = 0;
    Window editor = 0;
    std::vector<KeySym> editorKeys;
};

// A plain key stays with the editor; Shift+A reaches the engine's window as its key-down and
// key-up with the Shift state, the Shift key itself around them; space passes too.
TEST_F(ClapEditorKeysOnXvfbTest, KeysTheEngineHandlesReachItAndTheOthersStayWithTheEditor)
{
    using Key = EngineWindow::Key;
    focus(editor);
    tap(XK_b);
    key(XK_Shift_L, true);
    tap(XK_a);
    key(XK_Shift_L, false);
    tap(XK_space);
    const std::vector<Key> expected = {
        {true, XK_Shift_L, 0},          {true, XK_a, ShiftMask}, {false, XK_a, ShiftMask},
        {false, XK_Shift_L, ShiftMask}, {true, XK_space, 0},     {false, XK_space, 0},
    };
    EXPECT_EQ(expected, engineKeys(expected.size()));
    // The editor's window had every key (X11 gives it to each client that listens).
    EXPECT_EQ((std::vector<KeySym>{XK_b, XK_Shift_L, XK_a, XK_space}), editorPresses(4));

    // With computer-keyboard note input, a letter alone passes as well.
    fixture->testHost.host().setComputerKeyboardNoteInputEnabled(true);
    tap(XK_q);
    tap(XK_1);  // not a letter: stays
    tap(XK_w);
    const std::vector<Key> notes = {{true, XK_q, 0}, {false, XK_q, 0}, {true, XK_w, 0}, {false, XK_w, 0}};
    std::vector<Key> all = engineKeys(expected.size() + notes.size());
    all.erase(all.begin(), all.begin() + std::ptrdiff_t(expected.size()));
    EXPECT_EQ(notes, all);
}

// A key of the host's own window goes to the editor's key handler first; a CLAP editor takes
// none there, so the key reaches the engine, modifiers or not.
TEST_F(ClapEditorKeysOnXvfbTest, KeysOfTheHostsOwnWindowThatTheEditorDeclinesReachTheEngine)
{
    using Key = EngineWindow::Key;
    focus(hostWindow);
    tap(XK_c);
    const std::vector<Key> expected = {{true, XK_c, 0}, {false, XK_c, 0}};
    EXPECT_EQ(expected, engineKeys(expected.size()));
}

// A key held for the engine while the focus went away was released into another window; its
// next press in the editor reaches the engine again instead of being taken for a repeat of the
// stale hold (and lost).
TEST_F(ClapEditorKeysOnXvfbTest, AKeyReleasedWhileTheFocusWasAwayReachesTheEngineOnItsNextPress)
{
    using Key = EngineWindow::Key;
    focus(editor);
    key(XK_Shift_L, true);
    ASSERT_EQ(1u, engineKeys(1).size());
    focus(engine->window());
    key(XK_Shift_L, false);
    ASSERT_EQ(2u, engineKeys(2).size());
    focus(editor);
    tap(XK_Shift_L);
    const std::vector<Key> expected = {{true, XK_Shift_L, 0, true},
                                       {false, XK_Shift_L, ShiftMask, false},
                                       {true, XK_Shift_L, 0, true},
                                       {false, XK_Shift_L, ShiftMask, true}};
    EXPECT_EQ(expected, engineKeys(expected.size()));
}

// Each key in an editor window carries the caps-lock state; the engine hears of each change.
TEST_F(ClapEditorKeysOnXvfbTest, TheCapsLockStateReachesTheEngineWhenItChanges)
{
    focus(editor);
    tap(XK_b);
    EXPECT_EQ((std::vector<KeySym>{XK_b}), editorPresses(1));
    fixture->testHost.takeQueued();

    std::vector<bool> states;
    auto waitForState = [&](bool on) {
        return waitUntil([&] {
            for (const auto& change : fixture->testHost.takeQueuedOf<CapsLockStateChangedNotification>())
                states.push_back(change->_isOn);
            return !states.empty() && states.back() == on;
        });
    };
    tap(XK_Caps_Lock);
    EXPECT_TRUE(waitForState(true));
    tap(XK_b);  // no change: nothing new
    tap(XK_Caps_Lock);
    EXPECT_TRUE(waitForState(false));
    EXPECT_EQ((std::vector<bool>{true, false}), states);
}

// ---- A window the editor creates while the host reads its tree ------------------------------

// What the host's XQueryTree calls the test wants to act on: run on the calling thread right after
// the server answered, until it answers true once. Test thread only (the host's main thread is
// the test's here).
std::function<bool(Display*, Window window, Window root, Window parent)> gAfterQueryTree;

}  // namespace

// Every XQueryTree of this test program comes here first (the program's own definition is found
// before Xlib's) and goes on to Xlib's; gAfterQueryTree, when set, then sees the answer. So a
// test can act at a fixed point inside the host's walk of an editor's windows.
extern "C" Status XQueryTree(Display* display, Window window, Window* root, Window* parent, Window** children,
                             unsigned int* count)
{
    using Query = Status (*)(Display*, Window, Window*, Window*, Window**, unsigned int*);
    static const Query xlib = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "XQueryTree"));
    if (xlib == nullptr)
        return 0;
    const Status status = xlib(display, window, root, parent, children, count);
    if (status != 0 && gAfterQueryTree) {
        // Taken out first: the hook may ask the server itself.
        auto hook = std::move(gAfterQueryTree);
        gAfterQueryTree = nullptr;
        if (!hook(display, window, *root, *parent))
            gAfterQueryTree = std::move(hook);
    }
    return status;
}

namespace {

// The editor puts a window of its own into its window right after the host read that window's
// children, before anything else of the host's reaches the server (forced here from the test's
// connection, at the moment the host's XQueryTree of the editor's window returns). The host must
// follow it all the same: keys typed into it, which the editor's toolkit listens for there too,
// reach the engine's window.
class ClapEditorGrandchildKeysTest : public ClapEditorKeysOnXvfbTest
{
protected:
    void beforeEditorOpens() override
    {
        gAfterQueryTree = [this](Display* display, Window window, Window root, Window parent) {
            // The host's query of a window directly inside its own editor window ("vst3window").
            if (display == probe || parent == root)
                return false;
            XClassHint hint{};
            if (!XGetClassHint(probe, parent, &hint))
                return false;
            const bool hostsEditor = hint.res_class != nullptr && std::string(hint.res_class) == "vst3window";
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (!hostsEditor)
                return false;
            XSetWindowAttributes attributes{};
            attributes.event_mask = KeyPressMask | KeyReleaseMask;
            grandchild = XCreateWindow(probe, window, 10, 10, 100, 80, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &attributes);
            XMapWindow(probe, grandchild);
            XSync(probe, False);
            return true;
        };
    }
    void TearDown() override
    {
        gAfterQueryTree = nullptr;
        ClapEditorKeysOnXvfbTest::TearDown();
    }

    Window grandchild = 0;
};

TEST_F(ClapEditorGrandchildKeysTest, KeysOfAWindowMadeWhileTheHostReadTheEditorsTreeReachTheEngine)
{
    using Key = EngineWindow::Key;
    ASSERT_NE(0u, grandchild) << "the host never read the children of the editor's window";
    focus(grandchild);
    key(XK_Shift_L, true);
    tap(XK_a);
    key(XK_Shift_L, false);
    const std::vector<Key> expected = {
        {true, XK_Shift_L, 0}, {true, XK_a, ShiftMask}, {false, XK_a, ShiftMask}, {false, XK_Shift_L, ShiftMask}};
    EXPECT_EQ(expected, engineKeys(expected.size()));
}

}  // namespace
