// The editor window of an instance on the headless backend: opening (size, placement, the
// failures), the placement rules, what the window reports to the engine (moves, sizes, raising,
// closing), hiding and showing, and resizes asked for by the plug-in. The X11 window is tested
// with real editors in ClapPluginInstanceGuiTests.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "host/HeadlessPluginWindow.h"
#include "host/PluginHost.h"
#include "host/WindowGeometry.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/EditorTestHost.h"
#include "support/TestPluginInstance.h"
#include "support/XvfbServer.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

// Stands for the engine's window: each open passes it as the parent, the tests expect it as the
// window's owner and as the target of posted keys, and a screen can give it a rectangle in
// ownerWindows.
constexpr int64_t kOwner = 0x5000;

// A test-format instance with a scriptable embedded editor. Its calls are recorded in order.
class EditorInstance : public TestPluginInstance
{
public:
    using TestPluginInstance::TestPluginInstance;

    // The result createGui returns; false makes an open stop right after creating.
    bool createOk = true;
    // Returned by both canResizeGui and adjustGuiSize, so one flag makes the editor fixed-size
    // everywhere.
    bool resizable = true;
    bool attachOk = true;
    bool resizeOk = true;
    // The editor's own size; getPluginSize fails while sizeKnown is false.
    bool sizeKnown = true;
    // The size getPluginSize reports; with the default display an open centres 800x600 at 560,240,
    // that is (1920 - 800) / 2 and (1080 - 600) / 2.
    int32_t editorWidth = 800;
    int32_t editorHeight = 600;
    // Every scale passed to setGuiScale, in order, so the tests can check both the engine's scale
    // and the window's.
    std::vector<double> scales;
    // Every size passed to onWindowResized; user resizes land here, resizes made for the plug-in
    // do not.
    std::vector<std::pair<int32_t, int32_t>> windowResizes;
    // The editor's key handler takes the keys it is given (else declines them).
    bool takesKeys = false;
    // Each key given to the editor as "down|up character virtualKey modifiers", also when it is
    // declined.
    std::vector<std::string> keys;

    bool hasGui() override { return true; }
    bool canResizeGui() override { return resizable; }
    bool createGui() override
    {
        calls.push_back("createGui");
        return createOk;
    }
    // Clamps to 200..1000 by 100..700 whatever it returns: 1500x50 becomes 1000x100. A fixed-size
    // editor still writes the clamped values but returns false.
    bool adjustGuiSize(int32_t& width, int32_t& height) override
    {
        width = std::clamp(width, 200, 1000);
        height = std::clamp(height, 100, 700);
        return resizable;
    }
    void setGuiScale(double scale) override { scales.push_back(scale); }
    // Writes the size even when it fails, so callers must go by the result alone.
    bool getPluginSize(int32_t& width, int32_t& height) override
    {
        width = editorWidth;
        height = editorHeight;
        return sizeKnown;
    }
    bool attachGuiToWindow() override
    {
        calls.push_back("attach");
        return attachOk;
    }
    // Resizes the window through the instance before returning resizeOk, so the window follows the
    // plug-in even if the call then reports failure; this is the path that yields the "sized ...
    // for plug-in" notification.
    bool resizePlugin(int32_t width, int32_t height) override
    {
        calls.push_back("resizePlugin " + std::to_string(width) + "x" + std::to_string(height));
        resizeWindowForPlugin(width, height);
        return resizeOk;
    }
    // Records only; the window size itself is the window's business.
    void onWindowResized(int32_t width, int32_t height) override
    {
        windowResizes.emplace_back(width, height);
    }
    bool onGuiKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override
    {
        return key("down", character, virtualKey, modifiers);
    }
    bool onGuiKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override
    {
        return key("up", character, virtualKey, modifiers);
    }
    // Shared by key-down and key-up; the return value decides whether the key stays with the
    // editor or is posted to the engine.
    bool key(const char* kind, int32_t character, int32_t virtualKey, int32_t modifiers)
    {
        keys.push_back(std::string(kind) + " " + std::to_string(character) + " " +
                       std::to_string(virtualKey) + " " + std::to_string(modifiers));
        return takesKeys;
    }
    void showGui() override { calls.push_back("showGui"); }
    void hideGui() override { calls.push_back("hideGui"); }
    // After the base cleanup the window is hidden and then deleted, so getWindow returns null
    // afterwards; the failure and close tests check exactly that.
    void destroyGui() override
    {
        TestPluginInstance::destroyGui();
        if (getWindow() != nullptr)
            getWindow()->hide();
        deleteWindow();
    }

    // Null when there is no window or it is not a headless one.
    HeadlessPluginWindow* window() { return dynamic_cast<HeadlessPluginWindow*>(getWindow()); }
    using PluginInstance::resizeWindowForPlugin;
};

// The fields of an OpenGUIRequest that the tests vary.
struct Open {
    // Defaults: no position, no size (-1 by -1), scale 1.5 and a 1920x1080 display at the origin.
    bool positionKnown = false;
    int32_t x = 0;
    int32_t y = 0;
    bool sizeKnown = false;
    int32_t width = -1;
    int32_t height = -1;
    double scale = 1.5;
    // Brace-initialised WindowRects here take edges (left, top, right, bottom), not a position and
    // size.
    WindowRect display{0, 0, 1920, 1080};
};
// Each test gets a fresh host and an instance with id 7 on the test module; the headless screen is
// static, so it is reset on both construction and destruction to keep one test's screen out of the
// next.
class PluginWindowTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the empty ScopedDisplay exists before the host is
    // created and started.
    explicit PluginWindowTest(bool dpiAware = false) : noDisplay(""), testHost(dpiAware)
    {
        HeadlessPluginWindow::setScreen(HeadlessPluginWindow::Screen{});
        instance = SmartPtr<EditorInstance>(
            new EditorInstance(&testHost.host(), 7, testHost.testModule()));
        testHost.start(*instance);
        // Clears the calls made while starting, so each test sees only what its own requests
        // cause.
        instance->calls.clear();
    }
    ~PluginWindowTest() override
    {
        // The instances are stopped before the static screen is reset, while any window still sees
        // the screen it was made on.
        testHost.stopAll();
        HeadlessPluginWindow::setScreen(HeadlessPluginWindow::Screen{});
    }

    // Builds an OpenGUIRequest from the varied fields, always with kOwner as parent and the same
    // title, and runs it on the instance directly.
    void open(const Open& o = Open())
    {
        SmartPtr<OpenGUIRequest> request(new OpenGUIRequest());
        request->_parentWindowHandle = kOwner;
        request->_windowTitle = "Editor title";
        request->_isWindowPositionKnown = o.positionKnown;
        request->_x = o.x;
        request->_y = o.y;
        request->_isWindowSizeKnown = o.sizeKnown;
        request->_width = o.width;
        request->_height = o.height;
        request->_displayScalingFactor = o.scale;
        request->_displayX = o.display.left;
        request->_displayY = o.display.top;
        // The display is passed as position and extent; width() and height() are narrowed to
        // int32_t, so a negative extent reaches the request as a negative number.
        request->_displayWidth = int32_t(o.display.width());
        request->_displayHeight = int32_t(o.display.height());
        request->executeOnInstance(*instance);
    }
    // The window notifications queued since the last take, as text.
    std::vector<std::string> windowNotifications()
    {
        std::vector<std::string> texts;
        for (const auto& response : testHost.takeQueued()) {
            if (auto* moved = dynamic_cast<PluginWindowMovedNotification*>(response.get()))
                texts.push_back("moved " + std::to_string(moved->_x) + "," +
                                std::to_string(moved->_y));
            else if (auto* sized = dynamic_cast<PluginWindowSizedNotification*>(response.get()))
                texts.push_back("sized " + std::to_string(sized->_width) + "x" +
                                std::to_string(sized->_height) +
                                (sized->_wasResizedByUser ? " by user" : " for plug-in"));
            else if (dynamic_cast<PluginWindowRaisedByUserNotification*>(response.get()))
                texts.push_back("raised");
            else if (dynamic_cast<PluginWindowClosedNotification*>(response.get()))
                texts.push_back("closed");
        }
        return texts;
    }
    // Unlike brace initialisation, takes a position and a size: rect(560, 240, 800, 600) has its
    // right edge at 1360.
    static WindowRect rect(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        return WindowRect::fromPositionAndSize(x, y, w, h);
    }

    ScopedDisplay noDisplay;
    EditorTestHost testHost;
    SmartPtr<EditorInstance> instance;
};

using Calls = std::vector<std::string>;

// ---- Opening ---------------------------------------------------------------------------------

TEST_F(PluginWindowTest, OpensCentredAtTheEditorsSizeShownTitledAndWithoutReports)
{
    open();
    HeadlessPluginWindow* window = instance->window();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(rect(560, 240, 800, 600), window->getClientRect());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(String("Editor title"), window->getTitle());
    EXPECT_EQ(kOwner, window->getOwnerWindow());
    EXPECT_FALSE(instance->isWindowHidden());
    // The order of the editor's calls on a successful open: create, attach, size the plug-in, then
    // show.
    EXPECT_EQ((Calls{"createGui", "attach", "resizePlugin 800x600", "showGui"}), instance->calls);
    // The opening's own moves and sizes are not the user's: nothing reaches the engine.
    EXPECT_TRUE(windowNotifications().empty());
}

// The open finds the existing window and makes no call to the editor at all.
TEST_F(PluginWindowTest, ASecondOpenOpensNothingNew)
{
    open();
    PluginWindow* first = instance->getWindow();
    instance->calls.clear();
    open();
    EXPECT_EQ(first, instance->getWindow());
    EXPECT_TRUE(instance->calls.empty());
}

// The engine's scaling factor reaches the editor only in a DPI-aware host; the window's own
// content scale (1.0: Linux windows are not scaled by the system) follows once it exists.
TEST_F(PluginWindowTest, AHostThatIsNotDpiAwarePassesScaleOne)
{
    // Not DPI-aware: the engine's 1.75 is replaced by 1.0, then the window's own 1.0 follows.
    open(Open{.scale = 1.75});
    EXPECT_EQ((std::vector<double>{1.0, 1.0}), instance->scales);
}

// The same fixture with a DPI-aware test host, chosen through the constructor argument.
class DpiAwarePluginWindowTest : public PluginWindowTest
{
protected:
    DpiAwarePluginWindowTest() : PluginWindowTest(true) {}
};

TEST_F(DpiAwarePluginWindowTest, TheEnginesScaleComesFirstThenTheWindows)
{
    open(Open{.scale = 1.75});
    EXPECT_EQ((std::vector<double>{1.75, 1.0}), instance->scales);
}

TEST_F(PluginWindowTest, ARequestedSizeIsAdjustedByAResizableEditor)
{
    open(Open{.sizeKnown = true, .width = 1500, .height = 50});
    ASSERT_NE(nullptr, instance->window());
    // The 1000x100 that adjustGuiSize gave is centred: (1920 - 1000) / 2 = 460 and (1080 - 100) /
    // 2 = 490.
    EXPECT_EQ(rect(460, 490, 1000, 100), instance->window()->getClientRect());
}

// Values from the engine that no window can have never overflow and never reach the system.
TEST_F(PluginWindowTest, HostileSizesAndDisplaysOpenAtTheEditorsSizeOnTheScreen)
{
    struct Case {
        const char* name;
        Open open;
    };
    // Each case varies one field; the checks use the fixture's default screen, so whatever the
    // request says the window lands at 800x600 within 0..1920 by 0..1080.
    const Case cases[] = {
        {"negative size", Open{.sizeKnown = true, .width = -5, .height = -5}},
        {"huge size", Open{.sizeKnown = true, .width = INT32_MAX, .height = INT32_MAX}},
        {"display at the end of the range", Open{.display = {INT32_MAX - 10, INT32_MAX - 10,
                                                             INT32_MAX, INT32_MAX}}},
        {"display of negative extent", Open{.display = {INT32_MIN, 0, INT32_MIN + 1, -100}}},
        {"position at the end of the range",
         Open{.positionKnown = true, .x = INT32_MAX, .y = INT32_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.open);
        HeadlessPluginWindow* window = instance->window();
        ASSERT_NE(nullptr, window);
        const WindowRect client = window->getClientRect();
        EXPECT_EQ(800, client.width());
        EXPECT_EQ(600, client.height());
        EXPECT_GE(client.left, 0);
        EXPECT_LE(client.right, 1920);
        EXPECT_GE(client.top, 0);
        EXPECT_LE(client.bottom, 1080);
        // Closing between cases makes the next open create a new window instead of finding the old
        // one.
        instance->closeWindow();
    }
}

TEST_F(PluginWindowTest, AnOpenThatCannotGoOnLeavesNoEditorBehind)
{
    struct Case {
        const char* name;
        // A captureless lambda converts to this function pointer; each script sets up one way for
        // the open to fail.
        void (*script)(EditorInstance&);
        Calls calls;
    };
    const Case cases[] = {
        {"editor not created", [](EditorInstance& e) { e.createOk = false; }, Calls{"createGui"}},
        {"editor refuses the window", [](EditorInstance& e) { e.attachOk = false; },
         Calls{"createGui", "attach", "destroyGui"}},
        {"no size before or after attaching",
         [](EditorInstance& e) {
             // With no size from the editor and no resizing either, the open has no size to use
             // and gives up after attaching.
             e.sizeKnown = false;
             e.resizable = false;
         },
         Calls{"createGui", "attach", "destroyGui"}},
        // The window system refuses the window: the editor made for it is destroyed again
        // instead of being attached to a window that does not exist.
        {"window refused",
         [](EditorInstance&) {
             HeadlessPluginWindow::Screen screen;
             screen.refuseWindows = true;
             HeadlessPluginWindow::setScreen(screen);
         },
         Calls{"createGui", "destroyGui"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "window refused" case leaves a refusing screen set, so every case starts from the
        // default one.
        HeadlessPluginWindow::setScreen(HeadlessPluginWindow::Screen{});
        instance->calls.clear();
        c.script(*instance);
        open();
        EXPECT_EQ(nullptr, instance->getWindow());
        EXPECT_EQ(c.calls, instance->calls);
        EXPECT_TRUE(windowNotifications().empty());
        // The chained assignment restores all four flags for the next case; takesKeys is not
        // touched by any script.
        instance->createOk = instance->attachOk = instance->sizeKnown = instance->resizable = true;
    }
}

TEST_F(PluginWindowTest, AfterARefusedWindowTheNextOpenWorksAndReportsMoves)
{
    HeadlessPluginWindow::Screen refusing;
    refusing.refuseWindows = true;
    HeadlessPluginWindow::setScreen(refusing);
    open();
    ASSERT_EQ(nullptr, instance->getWindow());
    HeadlessPluginWindow::setScreen(HeadlessPluginWindow::Screen{});
    open();
    ASSERT_NE(nullptr, instance->window());
    instance->window()->userDrag(10, 20);
    // userDrag moves by an offset: 560 + 10 and 240 + 20.
    EXPECT_EQ((Calls{"moved 570,260"}), windowNotifications());
}

// ---- Placement --------------------------------------------------------------------------------

TEST_F(PluginWindowTest, AnEditorAsWideAsTheDisplayAtXZeroIsPlacedInsideItsOwner)
{
    HeadlessPluginWindow::Screen screen;
    screen.ownerWindows[kOwner] = rect(200, 100, 1600, 900);
    HeadlessPluginWindow::setScreen(screen);
    instance->editorWidth = 1200;
    instance->editorHeight = 600;
    // The 1200-pixel editor is wider than this 1000-pixel display, so it is placed inside the
    // owner's rectangle instead.
    open(Open{.display = rect(0, 0, 1000, 800)});
    ASSERT_NE(nullptr, instance->window());
    // 200 + (1600 - 1200) * 0.8, 100 + (900 - 600) * 0.4
    EXPECT_EQ(rect(520, 220, 1200, 600), instance->window()->getClientRect());
}

TEST_F(PluginWindowTest, TheFramedWindowIsFittedIntoTheWorkAreaOfItsMonitor)
{
    HeadlessPluginWindow::Screen screen;
    screen.workAreas = {rect(0, 0, 1920, 1050), rect(1920, 0, 1280, 1024)};
    // From the expected rectangles the extents are 4 left, 4 right, 24 top and 4 bottom: the
    // framed window is 408x328.
    screen.frame = FrameExtents{4, 4, 24, 4};
    HeadlessPluginWindow::setScreen(screen);
    instance->editorWidth = 400;
    instance->editorHeight = 300;
    // Mostly on the first monitor, sticking out at its bottom.
    open(Open{.positionKnown = true, .x = 1400, .y = 900});
    ASSERT_NE(nullptr, instance->window());
    // The frame would reach 900 + 300 + 4 = 1204, past the work area's bottom of 1050, so the
    // frame top becomes 1050 - 328 = 722 and the client top 722 + 24 = 746; horizontally
    // 1396..1804 already fits.
    EXPECT_EQ(rect(1400, 746, 400, 300), instance->window()->getClientRect());
    EXPECT_EQ(rect(1396, 722, 408, 328), instance->window()->getWindowRect());
    int32_t x = 0;
    int32_t y = 0;
    instance->window()->getScreenPosition(x, y);
    EXPECT_EQ(1396, x);
    EXPECT_EQ(722, y);
    // A context menu of the editor is placed from the client area's origin, not the frame's.
    ASSERT_TRUE(instance->getEditorClientScreenOrigin(x, y));
    EXPECT_EQ(1400, x);
    EXPECT_EQ(746, y);
}

TEST(WindowGeometry, FitKeepsTheRelativePlaceInTheFreeSpace)
{
    struct Case {
        const char* name;
        WindowRect rect;
        WindowRect expected;
    };
    const WindowRect area{0, 0, 1000, 800};
    // A rectangle keeps its size and is shifted in; one larger than the area in a direction starts
    // at the area's edge there, as the last case shows with 1210x850 in 1000x800.
    const Case cases[] = {
        {"inside stays", {100, 100, 300, 300}, {100, 100, 300, 300}},
        {"over the right edge", {900, 100, 1100, 300}, {800, 100, 1000, 300}},
        {"over the top edge", {100, -50, 300, 150}, {100, 0, 300, 200}},
        {"larger than the area starts at its edges", {-10, 50, 1200, 900}, {0, 0, 1210, 850}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRect r = c.rect;
        fitRectToWorkArea(r, area);
        EXPECT_EQ(c.expected, r);
    }
}

TEST(WindowGeometry, KeepOnScreenSnapsSmallOverhangsAndWindowsAlmostOutOfSight)
{
    struct Case {
        const char* name;
        WindowRect rect;
        WindowRect expected;
    };
    const WindowRect area{0, 0, 1920, 1080};
    // The cases fix the bounds: 99 pixels over the bottom snaps back and 100 stays, 50 over the
    // left snaps and 150 stays, while a window with only 30 pixels in sight is pulled fully inside
    // at the right edge.
    const Case cases[] = {
        {"30 pixels left visible on the right", {1890, 100, 2290, 400}, {1520, 100, 1920, 400}},
        {"150 over the left edge, more than 40 visible", {-150, 100, 250, 400},
         {-150, 100, 250, 400}},
        {"50 over the left edge", {-50, 100, 350, 400}, {0, 100, 400, 400}},
        {"99 over the bottom edge", {100, 779, 500, 1179}, {100, 680, 500, 1080}},
        {"100 over the bottom edge", {100, 780, 500, 1180}, {100, 780, 500, 1180}},
        {"inside", {10, 10, 410, 310}, {10, 10, 410, 310}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRect r = c.rect;
        keepWindowOnScreen(r, area);
        EXPECT_EQ(c.expected, r);
    }
}

TEST_F(PluginWindowTest, ADraggedWindowIsKeptOnTheScreenAndItsMoveReported)
{
    open(Open{.positionKnown = true, .x = 100, .y = 100});
    ASSERT_NE(nullptr, instance->window());
    // From x 100 the drag gives -50, pulled back to 0; the second drag from 0 gives -150, which
    // stays. Each move is reported at the place the window ends up.
    instance->window()->userDrag(-150, 0);  // 50 over the left edge: pulled back
    instance->window()->userDrag(-150, 0);  // 150 over it: stays
    EXPECT_EQ((Calls{"moved 0,100", "moved -150,100"}), windowNotifications());
}

// ---- Reports to the engine ---------------------------------------------------------------------

TEST_F(PluginWindowTest, WindowSizesOutsideTheLimitsAreNotReported)
{
    open();
    struct Case {
        int32_t width;
        int32_t height;
        bool reported;
    };
    // Both dimensions must lie within 10..16000, ends included; outside that, neither the engine
    // nor the editor hears of the size.
    const Case cases[] = {{9, 300, false}, {10, 300, true},     {16000, 300, true},
                          {16001, 300, false}, {300, 9, false}, {300, 16001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        instance->windowResizes.clear();
        instance->windowSized(c.width, c.height);
        const std::vector<std::string> sent = windowNotifications();
        EXPECT_EQ(c.reported ? 1u : 0u, sent.size());
        EXPECT_EQ(c.reported ? 1u : 0u, instance->windowResizes.size());
    }
}

TEST_F(PluginWindowTest, AUserResizeIsAdjustedByTheEditorAndReportedAsTheUsers)
{
    open();
    // adjustGuiSize clamps the width to 1000, while 650 is inside 100..700 and stays; the editor
    // is told of the adjusted size.
    instance->window()->userResize(1500, 650);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1000, 650}}), instance->windowResizes);
    // The size report repeats the client origin as a move, as the window system's does.
    EXPECT_EQ((Calls{"moved 560,240", "sized 1000x650 by user"}), windowNotifications());
    EXPECT_EQ(rect(560, 240, 1000, 650), instance->window()->getClientRect());
}

TEST_F(PluginWindowTest, AResizeForThePluginIsReportedAsNotTheUsersAndNotPassedBack)
{
    open();
    // Called as the plug-in would, through the instance's own resizePlugin, which records the call
    // and resizes the window.
    instance->resizePlugin(640, 480);
    EXPECT_TRUE(instance->windowResizes.empty());
    EXPECT_EQ((Calls{"moved 560,240", "sized 640x480 for plug-in"}), windowNotifications());
    EXPECT_EQ(rect(560, 240, 640, 480), instance->window()->getClientRect());
}

TEST_F(PluginWindowTest, AFixedSizeEditorsWindowCannotBeResizedByTheUser)
{
    // canResizeGui now returns false, so the user's resize is refused and nothing is reported.
    instance->resizable = false;
    open();
    ASSERT_NE(nullptr, instance->window());
    instance->window()->userResize(1000, 650);
    EXPECT_EQ(rect(560, 240, 800, 600), instance->window()->getClientRect());
    EXPECT_TRUE(windowNotifications().empty());
}

TEST_F(PluginWindowTest, AClickRaisesTheWindowAndASystemActivationRightAfterShowGoesBack)
{
    open();
    HeadlessPluginWindow* window = instance->window();
    window->userClick();
    EXPECT_EQ((Calls{"raised"}), windowNotifications());
    // Posted work runs the activation handling; a click by the user keeps the activation.
    testHost.runPostedWork();
    EXPECT_FALSE(window->hasReturnedActivationToOwner());

    // A system activation this soon after show is handed back to the owner, and it is not reported
    // as raising.
    window->systemActivate();
    testHost.runPostedWork();
    EXPECT_TRUE(window->hasReturnedActivationToOwner());
    EXPECT_TRUE(windowNotifications().empty());
}

TEST_F(PluginWindowTest, ASystemActivationLongAfterShowIsKept)
{
    open();
    // One millisecond past the grace period the activation is no longer taken as a side effect of
    // showing.
    testHost.clock.advanceMillis(PluginWindow::kActivationGraceMillis + 1);
    instance->window()->systemActivate();
    testHost.runPostedWork();
    EXPECT_FALSE(instance->window()->hasReturnedActivationToOwner());
}

TEST_F(PluginWindowTest, ClosingByTheUserDestroysTheEditorAndTellsTheEngine)
{
    open();
    instance->calls.clear();
    // The user's close goes through destroyGui, so the window is gone and the engine hears
    // "closed".
    instance->window()->userClose();
    EXPECT_EQ(nullptr, instance->getWindow());
    EXPECT_EQ((Calls{"destroyGui"}), instance->calls);
    EXPECT_EQ((Calls{"closed"}), windowNotifications());
}

TEST_F(PluginWindowTest, HideAndShowRequestsActOnlyOnTheOtherState)
{
    open();
    instance->calls.clear();
    SmartPtr<HideGUIRequest> hide(new HideGUIRequest());
    SmartPtr<ShowGUIRequest> show(new ShowGUIRequest());
    // Shown already, so nothing happens; likewise the second hide, which is why the calls hold one
    // hideGui and one showGui.
    show->executeOnInstance(*instance);  // shown already
    hide->executeOnInstance(*instance);
    hide->executeOnInstance(*instance);
    EXPECT_FALSE(instance->window()->isVisible());
    EXPECT_TRUE(instance->isWindowHidden());
    // Hiding resets the last show time to zero.
    EXPECT_EQ(0, instance->window()->getLastShowTime());
    // A hidden window's moves are not reported.
    instance->window()->move(10, 10);
    EXPECT_TRUE(windowNotifications().empty());
    show->executeOnInstance(*instance);
    EXPECT_TRUE(instance->window()->isVisible());
    EXPECT_FALSE(instance->isWindowHidden());
    EXPECT_EQ((Calls{"hideGui", "showGui"}), instance->calls);
}

TEST_F(PluginWindowTest, TheTitleRequestRetitlesAnOpenWindowOnly)
{
    SmartPtr<SetWindowTitleRequest> title(new SetWindowTitleRequest());
    title->_value = "New title";
    // Without a window the request is dropped; it is not kept for the window opened next, which is
    // titled by the open instead.
    title->executeOnInstance(*instance);  // no window: nothing
    open();
    title->executeOnInstance(*instance);
    EXPECT_EQ(String("New title"), instance->window()->getTitle());
}

TEST_F(PluginWindowTest, EventsOfAWindowWithoutInstanceAreIgnored)
{
    open();
    // The handle outlives the window; after the close each static event entry point finds no
    // instance for it and does nothing.
    const int64_t handle = instance->window()->getHandle();
    instance->closeWindow();
    windowNotifications();
    PluginWindow::onMoved(handle, 1, 1);
    PluginWindow::onSized(handle, 1, 1, 100, 100);
    PluginWindow::onActivated(handle, true);
    PluginWindow::onCloseRequested(handle);
    PluginWindow::onIdleTimer(handle);
    EXPECT_TRUE(windowNotifications().empty());
}

// ---- Keys of the window ----------------------------------------------------------------------

// A key of the host's window goes to the editor's key handler unless the workstation wants it
// (modifiers, space); one the editor declines is posted to the engine's window, and its key-up
// follows it there.
TEST_F(PluginWindowTest, KeysTheEditorTakesStayAndTheOnesItDeclinesGoToTheEngine)
{
    using Posted = HeadlessPluginWindow::PostedKey;
    open();
    // The posted-key queue is static and is emptied before the test.
    HeadlessPluginWindow::takePostedKeys();
    auto key = [](bool down, int32_t scanCode, int32_t virtualKey) {
        KeyPassThrough::KeyMessage message;
        message.isKeyDown = down;
        message.scanCode = scanCode;
        message.virtualKey = virtualKey;
        return message;
    };
    const KeyPassThrough::Modifiers none;
    KeyPassThrough::Modifiers shift;
    shift.leftShift = true;
    // Drops the notifications of the open so the caps-lock check later sees only what these keys
    // cause.
    testHost.takeQueued();

    instance->takesKeys = true;
    instance->window()->userKey(key(true, 0x30, 'B'), none, 'b', false);
    instance->window()->userKey(key(false, 0x30, 'B'), none, 'b', false);
    // The editor hears 'b' and 'B' as character 98 and virtual key 66, with no modifiers, on both
    // down and up.
    EXPECT_EQ((Calls{"down 98 66 0", "up 98 66 0"}), instance->keys);
    EXPECT_TRUE(HeadlessPluginWindow::takePostedKeys().empty());

    instance->takesKeys = false;
    instance->keys.clear();
    instance->window()->userKey(key(true, 0x2E, 'C'), none, 'c', false);
    instance->window()->userKey(key(false, 0x2E, 'C'), none, 'c', false);
    // The key-up follows its key-down to the engine without passing the editor.
    EXPECT_EQ((Calls{"down 99 67 0"}), instance->keys);
    EXPECT_EQ((std::vector<Posted>{{kOwner, true, 'C'}, {kOwner, false, 'C'}}),
              HeadlessPluginWindow::takePostedKeys());

    // Shift+A and space go to the engine before the editor sees them.
    instance->takesKeys = true;
    instance->keys.clear();
    // Shift is a modifier the workstation wants, so the key goes to the engine at once; its key-up
    // follows it there even though it carries no modifiers.
    instance->window()->userKey(key(true, 0x1E, 'A'), shift, 'a', false);
    instance->window()->userKey(key(false, 0x1E, 'A'), none, 'a', false);
    instance->window()->userKey(key(true, 0x39, 0x20), none, ' ', false);
    EXPECT_TRUE(instance->keys.empty());
    EXPECT_EQ((std::vector<Posted>{{kOwner, true, 'A'}, {kOwner, false, 'A'}, {kOwner, true, 0x20}}),
              HeadlessPluginWindow::takePostedKeys());
    // The space key-up is sent and the posted keys discarded so the caps-lock part starts with an
    // empty queue.
    instance->window()->userKey(key(false, 0x39, 0x20), none, ' ', false);
    HeadlessPluginWindow::takePostedKeys();

    // Each key carries the caps-lock state; the engine hears of changes only (the last state is
    // the process's: a first key sets a known one).
    instance->window()->userKey(key(true, 0x30, 'B'), none, 'b', false);
    testHost.takeQueued();
    std::vector<bool> states;
    // Down and up both carry the state; from off, the first true is a change, the second true is
    // not and the false is, hence true then false.
    for (bool on : {true, true, false}) {
        instance->window()->userKey(key(true, 0x30, 'B'), none, 'b', on);
        instance->window()->userKey(key(false, 0x30, 'B'), none, 'b', on);
        for (const auto& change : testHost.takeQueuedOf<CapsLockStateChangedNotification>())
            states.push_back(change->_isOn);
    }
    EXPECT_EQ((std::vector<bool>{true, false}), states);
}

}  // namespace
