// The CLAP editor: the editor operations over the plug-in's "clap.gui" with the x11 window API,
// the host's "clap.gui" callbacks, and real editors embedded in the host's X11 window on a
// private Xvfb server (the project's test plug-in and a zam plug-in), with a screenshot.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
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
#include "support/XvfbServer.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

struct WindowState {
    bool exists = false;
    bool viewable = false;
    int width = 0;
    int height = 0;
    std::vector<Window> children;
};

// What the server knows of a window, asked on a connection of the test's own.
WindowState windowState(Display* display, int64_t handle)
{
    WindowState state;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, Window(handle), &root, &parent, &children, &count))
        return state;
    state.children.assign(children, children + count);
    if (children != nullptr)
        XFree(children);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, Window(handle), &attributes))
        return state;
    state.exists = true;
    state.viewable = attributes.map_state == IsViewable;
    state.width = attributes.width;
    state.height = attributes.height;
    return state;
}

bool isTopLevel(Display* display, int64_t handle)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count; ++i)
        found = found || int64_t(children[i]) == handle;
    if (children != nullptr)
        XFree(children);
    return found;
}

class ClapEditorOnXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.available())
            GTEST_SKIP() << "Xvfb is not installed or did not start: editors on X11 not tested";
        display = std::make_unique<ScopedDisplay>(server.display());
        probe = XOpenDisplay(server.display().c_str());
        ASSERT_NE(nullptr, probe);
    }
    void TearDown() override
    {
        fixture.reset();
        if (probe != nullptr)
            XCloseDisplay(probe);
        display.reset();
    }
    ClapEditorFixture& open(const char* modulePath)
    {
        fixture = std::make_unique<ClapEditorFixture>(modulePath);
        return *fixture;
    }
    // Lets the host's and the plug-in's requests reach the server before the test asks it.
    // The host's events are handled inside the host's loop, as its display watch would.
    void settle()
    {
        PluginHost& host = fixture->testHost.host();
        DisplayConnection* connection = host.getDisplayConnection();
        auto* hostDisplay = static_cast<Display*>(connection->getNativeDisplay());
        for (int round = 0; round < 2; ++round) {
            XSync(hostDisplay, False);
            host.asyncExecFunction([connection] { connection->processPendingEvents(); });
            fixture->testHost.runPostedWork();
        }
    }
    void openEditor(ClapPluginInstance& instance)
    {
        SmartPtr<OpenGUIRequest> request(new OpenGUIRequest());
        request->_windowTitle = "Editor under test";
        request->_isWindowPositionKnown = true;
        request->_x = 100;
        request->_y = 80;
        request->_displayWidth = 1280;
        request->_displayHeight = 800;
        request->executeOnInstance(instance);
        settle();
    }
    template <class R>
    void run(ClapPluginInstance& instance)
    {
        SmartPtr<R> request(new R());
        request->executeOnInstance(instance);
        settle();
    }
    // Saves the screen beside the test and answers how many pixels of the rectangle are not
    // the screen's black background.
    size_t paintedPixels(const std::string& name, int x, int y, int width, int height,
                         uint32_t* centre = nullptr)
    {
        XvfbServer::Image shot = server.screenshot();
        EXPECT_EQ(1280, shot.width);
        if (shot.width == 0)
            return 0;
        const std::string path = (std::filesystem::current_path() / (name + ".ppm")).string();
        EXPECT_TRUE(XvfbServer::writePpm(shot, path)) << path;
        size_t painted = 0;
        for (int row = y; row < y + height && row < shot.height; ++row)
            for (int column = x; column < x + width && column < shot.width; ++column)
                painted += shot.at(column, row) != 0;
        if (centre != nullptr)
            *centre = shot.at(x + width / 2, y + height / 2);
        return painted;
    }

    // Non-black pixels of a screen rectangle, read without saving a picture.
    size_t paintedNow(int x, int y, int width, int height)
    {
        XImage* image = XGetImage(probe, DefaultRootWindow(probe), x, y, unsigned(width),
                                  unsigned(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        size_t painted = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                painted += (XGetPixel(image, column, row) & 0xFFFFFF) != 0;
        XDestroyImage(image);
        return painted;
    }

    XvfbServer server;
    std::unique_ptr<ScopedDisplay> display;
    Display* probe = nullptr;
    std::unique_ptr<ClapEditorFixture> fixture;
};

TEST_F(ClapEditorOnXvfbTest, TheTestEditorOpensEmbeddedIsResizedHiddenShownAndClosed)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    PluginWindow* window = instance.getWindow();
    ASSERT_NE(nullptr, window);
    const int64_t handle = window->getHandle();

    WindowState state = windowState(probe, handle);
    EXPECT_TRUE(isTopLevel(probe, handle));
    EXPECT_TRUE(state.viewable);
    EXPECT_EQ(int(kEditorWidth), state.width);
    EXPECT_EQ(int(kEditorHeight), state.height);
    ASSERT_EQ(1u, state.children.size()) << "the editor's own window inside the host's";
    const Window editor = state.children[0];
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(instance.getPluginSize(width, height));
    EXPECT_EQ(int32_t(kEditorWidth), width);

    uint32_t centre = 0;
    const size_t painted = paintedPixels("TestEditorOpen", 100, 80, int(kEditorWidth),
                                         int(kEditorHeight), &centre);
    EXPECT_EQ(size_t(kEditorWidth) * kEditorHeight, painted);
    EXPECT_EQ(kEditorColour, centre);

    // The plug-in asks for a new size: editor and window follow, reported as not the user's.
    fixture->testHost.takeQueued();
    EXPECT_TRUE(hostGui().request_resize(fixture->clapHost(), 500, 260));
    settle();
    EXPECT_EQ(500, windowState(probe, handle).width);
    EXPECT_EQ(260, windowState(probe, int64_t(editor)).height);
    auto sized = fixture->testHost.takeQueuedOf<PluginWindowSizedNotification>();
    ASSERT_EQ(1u, sized.size());
    EXPECT_FALSE(sized[0]->_wasResizedByUser);

    run<HideGUIRequest>(instance);
    EXPECT_FALSE(windowState(probe, handle).viewable);
    EXPECT_EQ(0u, paintedPixels("TestEditorHidden", 100, 80, 500, 260));
    run<ShowGUIRequest>(instance);
    EXPECT_TRUE(windowState(probe, handle).viewable);
    EXPECT_EQ(size_t(500) * 260, paintedPixels("TestEditorShown", 100, 80, 500, 260));

    run<CloseGUIRequest>(instance);
    EXPECT_EQ(nullptr, instance.getWindow());
    EXPECT_FALSE(isTopLevel(probe, handle));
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
    settle();
    EXPECT_EQ(400, windowState(probe, instance.getWindow()->getHandle()).width);
}

TEST_F(ClapEditorOnXvfbTest, ResizeRequestsOutsideTheWindowLimitsAreBroughtToThem)
{
    ClapPluginInstance& instance = open(ZELVOR_TEST_CLAP_PLUGIN_PATH).create(kEditorId);
    openEditor(instance);
    ASSERT_NE(nullptr, instance.getWindow());
    const int64_t handle = instance.getWindow()->getHandle();
    // The editor refuses both sizes (its own limits are narrower), the window still follows.
    EXPECT_FALSE(hostGui().request_resize(fixture->clapHost(), UINT32_MAX, 0));
    settle();
    WindowState state = windowState(probe, handle);
    EXPECT_EQ(16000, state.width);
    EXPECT_EQ(10, state.height);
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
    settle();
    auto sized = fixture->testHost.takeQueuedOf<PluginWindowSizedNotification>();
    ASSERT_EQ(1u, sized.size());
    EXPECT_EQ(600, sized[0]->_width);
    EXPECT_TRUE(sized[0]->_wasResizedByUser);
    // The editor followed through set_size.
    const WindowState state = windowState(probe, handle);
    ASSERT_EQ(1u, state.children.size());
    EXPECT_EQ(400, windowState(probe, int64_t(state.children[0])).height);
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
    settle();
    EXPECT_EQ(nullptr, instance.getWindow());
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
    settle();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(probe, &focus, &revert);
    EXPECT_EQ(owner, focus);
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
    WindowState state = windowState(probe, handle);
    EXPECT_TRUE(state.viewable);
    EXPECT_EQ(width, state.width);
    EXPECT_EQ(height, state.height);
    EXPECT_GE(state.children.size(), 1u);
    // The editor draws from its timer, on the host's main loop: the loop runs until it has
    // drawn (a bound against a hang, not a timing).
    for (int turn = 0; turn < 500 && paintedNow(100, 80, width, height) == 0; ++turn)
        settle();
    EXPECT_GT(paintedPixels("ZamEditorOpen", 100, 80, width, height), size_t(0));

    if (instance.canResizeGui()) {
        int32_t newWidth = width + 100;
        int32_t newHeight = height + 50;
        instance.adjustGuiSize(newWidth, newHeight);
        instance.resizePlugin(newWidth, newHeight);
        settle();
        EXPECT_EQ(newWidth, windowState(probe, handle).width);
    }
    run<HideGUIRequest>(instance);
    EXPECT_FALSE(windowState(probe, handle).viewable);
    run<ShowGUIRequest>(instance);
    EXPECT_TRUE(windowState(probe, handle).viewable);
    run<CloseGUIRequest>(instance);
    EXPECT_FALSE(isTopLevel(probe, handle));
}

}  // namespace
